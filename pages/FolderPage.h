// Page 2: the destination folder on the FTP account. Showing the page connects and lists the
// folders; "Create Folder" makes one on the server; "Next >" proves that CGI scripts run there.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "wizard/WizardPage.h"

class CFtpConnection;
class CFtpFolderTree;
class CInternetSession;
class CSiteInfoPage;
class wxTreeEvent;

class CFolderPage : public CWizardPage {
public:
    CFolderPage();
    ~CFolderPage() override;

    void OnSetActive() override;
    int OnWizardNext() override;
    bool Connect(const std::string& strFtpHost, const std::string& strUserName, const std::string& strPassword);

    // The tree control 1023, while the window exists.
    CFtpFolderTree* m_tree = nullptr;
    // The chosen remote folder: "/" for the FTP root, otherwise "/" and each folder name followed
    // by "/".
    std::string m_strFolderPath;
    std::string m_strStatus;
    std::unique_ptr<CInternetSession> m_pSession;
    std::unique_ptr<CFtpConnection> m_pConnection;
    // The web address the user typed for m_strTypedUrlFolder at the URL prompt, when a probe adopted
    // one; the setup script's address is then built from it.
    std::string m_strTypedFolderUrl;
    std::string m_strTypedUrlFolder;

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
    CSiteInfoPage* SitePage() const;
    void ReleaseConnection();
    void Repaint();
};
