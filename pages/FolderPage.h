// Page 2: the destination folder on the FTP account. Showing the page connects and lists the
// folders; "Create Folder" makes one on the server; "Next >" proves that CGI scripts run there.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "pages/WizardState.h"
#include "wizard/WizardPage.h"

class CFtpFolderTree;
class CInternetSession;
class wxTreeEvent;

class CFolderPage : public CWizardPage {
public:
    explicit CFolderPage(CWizardState& state);
    ~CFolderPage() override;

    void OnSetActive() override;
    int OnWizardNext() override;
    bool Connect(const std::string& strFtpHost, const std::string& strUserName, const std::string& strPassword);

    // The folder tree, while the window exists.
    CFtpFolderTree* m_tree = nullptr;
    std::string m_strStatus;

    // Makes the Internet session of each activation; throws CInternetException when none can be
    // opened. Tests replace it to see that case.
    static std::function<std::unique_ptr<CInternetSession>()> s_sessionFactory;

    void OnCreateFolder();
    void OnSelChangedTree(wxTreeEvent& event);

protected:
    void DoDataExchange(CDataExchange& dx) override;
    bool OnInitDialog() override;
    void OnDestroy() override;
    wxWindow* CreateCustomControl(const ControlTemplate& c, wxWindow* parent, const wxRect& r) override;

private:
    void Repaint();

    CWizardState& m_state;
};
