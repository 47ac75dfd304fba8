// Page 2: the destination folder on the FTP account. Showing the page connects and lists the
// folders; "Create Folder" makes one on the server; "Next >" proves that CGI scripts run there. Every
// network step runs off the window thread, one at a time: meanwhile the page shows what it does, the
// cursor is busy and "< Back", "Next >" and "Create Folder" are disabled.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "ftp/RemoteFolderTree.h"
#include "pages/WizardState.h"
#include "wizard/BackgroundStep.h"
#include "wizard/WizardPage.h"

class CFtpFolderTree;
class CInternetSession;
class wxTreeEvent;
class wxTreeItemId;

class CFolderPage : public CWizardPage {
public:
    explicit CFolderPage(CWizardState& state);
    ~CFolderPage() override;

    void OnSetActive() override;
    int OnWizardNext() override;
    int OnWizardBack() override;
    bool OnWizardFinish() override;

    // A network step is going on.
    bool IsBusy() const { return m_step.IsBusy(); }

    // The folder tree, while the window exists.
    CFtpFolderTree* m_tree = nullptr;
    std::string m_strStatus;

    // Makes the Internet session of each activation; throws CInternetException when none can be
    // opened. Tests replace it to see that case.
    static std::function<std::unique_ptr<CInternetSession>()> s_sessionFactory;
    // The longest any one network step may take, in seconds; tests shorten it.
    static int s_nStepSeconds;

    void OnCreateFolder();
    void OnSelChangedTree(wxTreeEvent& event);

protected:
    void DoDataExchange(CDataExchange& dx) override;
    bool OnInitDialog() override;
    void OnDestroy() override;
    wxWindow* CreateCustomControl(const ControlTemplate& c, wxWindow* parent, const wxRect& r) override;

private:
    // Starts a step: the buttons off, a busy cursor; done runs on the window thread afterwards.
    bool BeginStep(std::function<void()> work, std::function<void()> done);
    // After a step: the buttons as the connection allows.
    void EndStep();
    void Connect();
    void ListFolder(const wxTreeItemId& item);
    // The connection failed in a step: the message with the server's reply, the log, and no
    // connection from here on.
    // A listing the server refused on a live connection: said and logged.
    void CannotList(const std::string& strReply);
    void ConnectionLost(const std::string& strReply);
    // Aborts whatever the step waits on and waits for it to end.
    void StopStep();
    CRemoteFolderTree::Limits StepLimits() const;
    void Repaint();

    CWizardState& m_state;
    CBackgroundStep m_step;
    std::unique_ptr<CRemoteFolderTree> m_pModel;
    bool m_bCursorBusy = false;
    // The probe verified the folder: the next "Next >" goes on without another probe.
    bool m_bVerified = false;
    // Expires with the page, so that a call queued for it never reaches a page that is gone.
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
};
