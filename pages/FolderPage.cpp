// Page 2: the destination folder, its connection, folder creation and the destination check.
#include "pages/FolderPage.h"

#include <chrono>
#include <utility>

#include <wx/app.h>
#include <wx/imaglist.h>
#include <wx/utils.h>

#include "core/InstallerCore.h"
#include "ftp/InternetSession.h"
#include "ftp/ParseUrl.h"
#include "pages/CreateFolderDlg.h"
#include "pages/FolderUrlDlg.h"
#include "pages/FtpFolderTree.h"
#include "pages/HostSecurity.h"
#include "res/ResourceIds.h"
#include "verify/TestScriptProbe.h"
#include "wizard/MessageBox.h"
#include "wizard/UiThread.h"
#include "wizard/WizardDialog.h"

namespace {

// The probe's view of the folder page, for a probe that runs off the window thread: each call is
// carried out on the window thread while the probe waits, and given up once the step is stopped.
class CFolderPageProbeView : public IProbeView {
public:
    CFolderPageProbeView(CFolderPage& page, const std::atomic<bool>& stop) : m_page(page), m_stop(stop) {}

    void SetStatusText(const std::string& strText) override
    {
        Run([this, strText] {
            m_page.SetDlgItemText(IDC_FOLDER_STATUS, strText);
            if (wxWindow* w = m_page.GetSafeHwnd())
                w->Update();
        });
    }
    void ShowMessage(const std::string& strMessage) override
    {
        Run([strMessage] { AfxMessageBox(strMessage, MB_OK); });
    }
    bool AskFolderUrl(std::string& strText) override
    {
        bool ok = false;
        Run([this, &strText, &ok] {
            // The user types here: the step's busy cursor waits until the prompt is gone (wx has the
            // suspender on GTK only).
#ifdef __WXGTK__
            wxBusyCursorSuspender typing;
#endif
            // One prompt for the whole sequence of retries: it shows what was typed last, shortened.
            m_prompt.m_strText = strText;
            if (m_prompt.DoModal() == IDOK) {
                strText = m_prompt.m_strText;
                ok = true;
            }
        });
        return ok;
    }
    // The page shows a busy cursor for as long as the whole step runs.
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}

private:
    // Every call gives up once the step is being stopped: the window thread may then be waiting for
    // this step to end, and nothing here may wait for it in turn.
    void Run(const std::function<void()>& fn) { RunOnWindowThread(fn, &m_stop); }

    CFolderPage& m_page;
    const std::atomic<bool>& m_stop;
    CFolderUrlDlg m_prompt;
};

std::string ReplyText(const std::string& strReply)
{
    return strReply.empty() ? "Exception" : strReply;
}

} // namespace

std::function<std::unique_ptr<CInternetSession>()> CFolderPage::s_sessionFactory = [] {
    return std::make_unique<CInternetSession>("AppUnknown", 1, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
};

int CFolderPage::s_nStepSeconds = 60;

CFolderPage::CFolderPage(CWizardState& state) : CWizardPage(IDD_FOLDER), m_state(state) {}

CFolderPage::~CFolderPage()
{
    StopStep();
}

wxWindow* CFolderPage::CreateCustomControl(const ControlTemplate& c, wxWindow* parent, const wxRect& r)
{
    if (c.id != IDC_FOLDER_TREE)
        return nullptr;
    auto* tree = new CFtpFolderTree(parent, c.id, r.GetPosition(), r.GetSize(), TreeStyle(c));
    m_tree = tree;
    tree->Bind(wxEVT_DESTROY, [this, tree](wxWindowDestroyEvent& e) {
        if (e.GetEventObject() == tree)
            m_tree = nullptr;
        e.Skip();
    });
    tree->Bind(wxEVT_TREE_SEL_CHANGED, &CFolderPage::OnSelChangedTree, this);
    tree->m_onListFolder = [this](const wxTreeItemId& item) { ListFolder(item); };
    return tree;
}

bool CFolderPage::OnInitDialog()
{
    CWizardPage::OnInitDialog();
    if (wxWindow* button = GetDlgItem(IDC_FOLDER_CREATE))
        button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCreateFolder(); });
    return true;
}

void CFolderPage::DoDataExchange(CDataExchange& dx)
{
    CWizardPage::DoDataExchange(dx);
    DDX_Text(dx, IDC_FOLDER_PATH, m_state.m_strFolderPath);
    DDX_Text(dx, IDC_FOLDER_STATUS, m_strStatus);
}

void CFolderPage::Repaint()
{
    if (m_hWnd)
        m_hWnd->Update();
}

CRemoteFolderTree::Limits CFolderPage::StepLimits() const
{
    CRemoteFolderTree::Limits limits;
    limits.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(s_nStepSeconds);
    limits.stop = &m_step.StopFlag();
    return limits;
}

bool CFolderPage::BeginStep(std::function<void()> work, std::function<void()> done)
{
    if (!m_step.Start(std::move(work), [this, done = std::move(done)] {
            EndStep();
            done();
        }))
        return false;
    if (!m_bCursorBusy) {
        wxBeginBusyCursor();
        m_bCursorBusy = true;
    }
    if (wxWindow* button = GetDlgItem(IDC_FOLDER_CREATE))
        button->Enable(false);
    if (m_pWizard) {
        m_pWizard->EnableBack(false);
        m_pWizard->EnableNext(false);
    }
    return true;
}

void CFolderPage::EndStep()
{
    if (m_bCursorBusy) {
        wxEndBusyCursor();
        m_bCursorBusy = false;
    }
    const bool connected = m_state.m_pConnection && m_state.m_pConnection->IsConnected();
    if (wxWindow* button = GetDlgItem(IDC_FOLDER_CREATE))
        button->Enable(connected);
    if (m_pWizard && m_bActive) {
        m_pWizard->EnableBack(true);
        m_pWizard->EnableNext(connected);
    }
}

void CFolderPage::StopStep()
{
    if (m_step.IsBusy()) {
        // Whatever the step waits on is cut off, so that it ends at once.
        m_step.RequestStop();
        if (m_state.m_pConnection)
            m_state.m_pConnection->Abort();
        if (m_state.m_pSession)
            m_state.m_pSession->Abort();
    }
    m_step.Stop();
    if (m_bCursorBusy) {
        wxEndBusyCursor();
        m_bCursorBusy = false;
    }
}

void CFolderPage::OnSetActive()
{
    m_bVerified = false;
    if (m_tree)
        m_tree->DeleteAllItems();
    m_pModel.reset();
    SetDlgItemText(IDC_FOLDER_PATH, "Connecting ...");
    Repaint();
    theCore.Log("Connecting to " + m_state.m_strFtpHost + " as " + m_state.m_strUserName + "...");

    StopStep();
    m_state.ReleaseConnection();
    try {
        m_state.m_pSession = s_sessionFactory();
    } catch (const CInternetException&) {
        m_state.m_pSession.reset();
    }
    if (wxWindow* button = GetDlgItem(IDC_FOLDER_CREATE))
        button->Enable(false);
    if (!m_state.m_pSession) {
        AfxMessageBox(CResourceScript::Installer().LoadString(IDS_NO_INTERNET_SESSION).value_or(""), MB_OK);
        if (m_pWizard)
            m_pWizard->EnableNext(false);
        return;
    }
    if (m_tree)
        m_tree->AssignImageList(CFtpFolderTree::CreateFolderImages());
    // The frame sets its buttons for this page once this returns; the step starts after that, so
    // that it has the last word on them.
    std::weak_ptr<int> alive = m_lifetime;
    wxTheApp->CallAfter([this, alive] {
        if (alive.lock() && m_bActive && m_hWnd)
            Connect();
    });
    if (m_pWizard)
        m_pWizard->EnableNext(false);
}

void CFolderPage::Connect()
{
    unsigned long service = 0;
    std::string server, object;
    unsigned short port = 0;
    if (!AfxParseURL(m_state.m_strFtpHost, service, server, object, port) &&
        !AfxParseURL("ftp://" + m_state.m_strFtpHost, service, server, object, port)) {
        AfxMessageBox("Invalid url", MB_OK);
        if (m_tree)
            m_tree->ShowNoConnection();
        return;
    }
    const bool encryptionRequired = service == AFX_INET_SERVICE_FTPS;
    if ((service != AFX_INET_SERVICE_FTP && !encryptionRequired) || server.empty()) {
        AfxMessageBox("Invalid URL", MB_OK);
        SetDlgItemText(IDC_FOLDER_PATH, "");
        Repaint();
        return;
    }

    // What the step finds; the window thread takes it over once the step has ended.
    struct Found {
        std::shared_ptr<CFtpConnection> connection;
        std::string error;
        std::unique_ptr<CRemoteFolderTree> model;
        CRemoteFolderTree::LoadResult result;
    };
    auto found = std::make_shared<Found>();
    std::shared_ptr<CInternetSession> session = m_state.m_pSession;
    // TLS whenever the server offers it; "ftps://" demands it. Doubts are the user's to settle.
    auto security = std::make_shared<CHostSecurity>(m_state.m_pHostTrust, server, m_step.StopFlag());
    session->SetFtpEncryption(
        encryptionRequired ? FtpEncryption::Required : FtpEncryption::IfOffered,
        [security](const TlsCertificateFacts& facts) { return security->OnCertificate(facts); },
        [security](const std::string& reply) { return security->OnPlain(reply); });
    const std::string user = m_state.m_strUserName;
    const std::string password = m_state.m_strPassword;
    CRemoteFolderTree::Limits limits = StepLimits();
    std::weak_ptr<int> alive = m_lifetime;
    BeginStep(
        [this, alive, found, session, server, object, user, password, limits, security]() mutable {
            try {
                // Port 21 whatever the host text says, and active data connections.
                found->connection = session->GetFtpConnection(server, user, password, INTERNET_INVALID_PORT_NUMBER,
                                                              false);
            } catch (const CInternetException& e) {
                std::string text;
                e.GetErrorMessage(text);
                found->error = text;
                return;
            }
            theCore.Log("Connected. Loading folders ....");
            wxTheApp->CallAfter([this, alive] {
                if (alive.lock() && m_hWnd) {
                    SetDlgItemText(IDC_FOLDER_PATH, "Connected. Loading folders ....");
                    Repaint();
                }
            });
            // The time the user took to answer a question is not the server's: the loading gets
            // the step's whole time from here.
            if (security->Asked())
                limits.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(s_nStepSeconds);
            found->model = std::make_unique<CRemoteFolderTree>();
            found->result = found->model->Load(*found->connection, &object, limits);
        },
        [this, found, security] {
            if (!found->connection) {
                SetDlgItemText(IDC_FOLDER_PATH, kNoConnectionMessage);
                Repaint();
                // A user who said no has been asked already; a downgrade is told as what it is.
                if (!security->Refusal().empty())
                    AfxMessageBox(security->Refusal(), MB_OK);
                else if (!security->Declined())
                    AfxMessageBox(ReplyText(found->error), MB_OK);
                theCore.Log(found->error);
                theCore.Log(kNoConnectionMessage);
                EndStep();
                return;
            }
            m_state.m_pConnection = found->connection;
            if (!found->result.ok) {
                ConnectionLost(found->result.error);
                return;
            }
            if (m_tree) {
                m_tree->DeleteAllItems();
                m_pModel = std::move(found->model);
                m_tree->ShowFolders(*m_pModel, found->result);
            }
            if (found->result.unreachable) {
                AfxMessageBox("Unfortunately, Installer cannot reach at " + found->result.loginFolder +
                                  " because of the way your FTP account is setup. \n\nYou will need to perform a "
                                  "manual installation instead!",
                              MB_OK);
            } else if (!found->result.rootError.empty()) {
                // An account whose root the server will not list looks empty: the user is told why.
                CannotList(found->result.rootError);
            }
            theCore.Log("Folders loaded");
            EndStep();
        });
}

void CFolderPage::ConnectionLost(const std::string& strReply)
{
    AfxMessageBox(ReplyText(strReply), MB_OK);
    theCore.Log(strReply);
    theCore.Log(kNoConnectionMessage);
    SetDlgItemText(IDC_FOLDER_PATH, kNoConnectionMessage);
    if (m_tree)
        m_tree->ShowNoConnection();
    m_pModel.reset();
    m_state.ReleaseConnection();
    EndStep();
}

void CFolderPage::CannotList(const std::string& strReply)
{
    const std::string text = "The folder cannot be listed: " + ReplyText(strReply);
    theCore.Log(text);
    AfxMessageBox(text, MB_OK);
}

void CFolderPage::ListFolder(const wxTreeItemId& item)
{
    if (!m_tree || !m_pModel || IsBusy() || !m_state.m_pConnection)
        return;
    CRemoteFolderTree::Folder* folder = m_tree->FolderOf(item);
    if (!folder)
        return;
    auto listing = std::make_shared<CRemoteFolderTree::Listing>();
    std::shared_ptr<CFtpConnection> connection = m_state.m_pConnection;
    const std::string path = CRemoteFolderTree::RemotePath(*folder);
    const CRemoteFolderTree::Limits limits = StepLimits();
    const wxTreeItemId target = item;
    BeginStep([listing, connection, path, limits] { *listing = CRemoteFolderTree::List(*connection, path, limits); },
              [this, listing, connection, target] {
                  if (!listing->ok && !connection->IsConnected()) {
                      ConnectionLost(listing->error);
                      return;
                  }
                  if (!listing->ok) {
                      CannotList(listing->error);
                      return;
                  }
                  if (m_tree && m_pModel)
                      m_tree->ShowListing(target, *m_pModel, std::move(*listing));
              });
}

void CFolderPage::OnSelChangedTree(wxTreeEvent& event)
{
    const wxTreeItemId item = event.GetItem();
    if (!m_tree || !item.IsOk() || item == m_tree->GetRootItem())
        return;
    // The placeholder under a folder that was never listed has no folder of its own.
    if (CRemoteFolderTree::Folder* folder = m_tree->FolderOf(item)) {
        m_state.m_strFolderPath = CRemoteFolderTree::FolderPath(*folder);
        UpdateData(false);
    }
}

void CFolderPage::OnCreateFolder()
{
    if (IsBusy())
        return;
    CCreateFolderDlg dlg;
    if (dlg.DoModal() != IDOK || !m_state.m_pConnection || !m_tree || !m_pModel)
        return;
    const std::string name = dlg.m_strText;

    wxTreeItemId parent = m_tree->GetSelection();
    if (!parent.IsOk() || !m_tree->FolderOf(parent))
        parent = m_tree->GetFolderRoot();
    CRemoteFolderTree::Folder* parentFolder = m_tree->FolderOf(parent);
    if (!parentFolder)
        return;
    // A collapsed parent is opened to make the new folder visible, and opening lists it anew: that
    // listing (which holds the new folder) is part of this step.
    const bool listParent = !m_tree->IsExpanded(parent);
    struct Made {
        bool created = false;
        CRemoteFolderTree::Listing listing;
    };
    auto made = std::make_shared<Made>();
    std::shared_ptr<CFtpConnection> connection = m_state.m_pConnection;
    const std::string folderPath = m_state.m_strFolderPath;
    const std::string parentPath = CRemoteFolderTree::RemotePath(*parentFolder);
    const CRemoteFolderTree::Limits limits = StepLimits();
    BeginStep(
        [made, connection, folderPath, name, listParent, parentPath, limits] {
            // A failed change of folder would create the folder somewhere else: that is a failure too.
            made->created = connection->SetCurrentDirectory(folderPath) && connection->CreateDirectory(name);
            if (made->created && listParent)
                made->listing = CRemoteFolderTree::List(*connection, parentPath, limits);
        },
        [this, made, name, parent, listParent] {
            std::string text;
            if (made->created && m_tree && m_pModel) {
                if (listParent && made->listing.ok)
                    m_tree->ShowListing(parent, *m_pModel, std::move(made->listing));
                wxTreeItemId item = m_tree->FindChild(parent, name);
                if (!item.IsOk()) {
                    if (CRemoteFolderTree::Folder* folder = m_tree->FolderOf(parent)) {
                        item = m_tree->AppendFolder(parent, m_pModel->AddChild(*folder, name));
                        m_tree->SetItemHasChildren(parent, true);
                        m_tree->Expand(parent);
                    }
                }
                // The parent is open by now; scrolling never expands anything (which would list again).
                if (item.IsOk()) {
                    m_tree->ScrollTo(item);
                    m_tree->SelectItem(item);
                }
                text = "Created " + name + " directory";
            } else {
                text = "Failed to create " + name + " directory";
                AfxMessageBox(text, MB_OK);
            }
            theCore.Log(text);
            if (m_state.m_pConnection && !m_state.m_pConnection->IsConnected())
                ConnectionLost(m_state.m_pConnection->GetLastResponseInfo());
        });
}

int CFolderPage::OnWizardNext()
{
    if (m_bVerified) {
        m_bVerified = false;
        return 0;
    }
    if (IsBusy())
        return -1;
    UpdateData(true);

    // What the probe found; the window thread takes it over once the step has ended.
    struct Verdict {
        int result = -1;
        bool replaced = false;
        std::string siteAddress;
        std::string typedFolderUrl;
    };
    auto verdict = std::make_shared<Verdict>();
    std::shared_ptr<CInternetSession> session = m_state.m_pSession;
    std::shared_ptr<CFtpConnection> connection = m_state.m_pConnection;
    const std::string siteAddress = m_state.m_strSiteAddress;
    const std::string folderPath = m_state.m_strFolderPath;
    BeginStep(
        [this, verdict, session, connection, siteAddress, folderPath] {
            CFolderPageProbeView view(*this, m_step.StopFlag());
            CTestScriptProbe probe(view, session.get(), connection.get(), siteAddress);
            verdict->result = probe.OnWizardNext(folderPath);
            verdict->replaced = probe.SiteAddressReplaced();
            verdict->siteAddress = probe.SiteAddress();
            verdict->typedFolderUrl = probe.TypedFolderUrl();
        },
        [this, verdict, folderPath] {
            if (verdict->replaced)
                m_state.m_strSiteAddress = verdict->siteAddress;
            m_state.m_strTypedFolderUrl = verdict->typedFolderUrl;
            m_state.m_strTypedUrlFolder = folderPath;
            if (verdict->result == 0 && m_pWizard && m_bActive) {
                // The frame asks again, and this time the page lets it go on.
                m_bVerified = true;
                m_pWizard->OnNext();
                m_bVerified = false;
            }
        });
    return -1;
}

int CFolderPage::OnWizardBack()
{
    return IsBusy() ? -1 : 0;
}

bool CFolderPage::OnWizardFinish()
{
    // The wizard does not end under a network step that is still going on.
    return !IsBusy();
}

void CFolderPage::OnDestroy()
{
    StopStep();
    if (m_tree)
        m_tree->DeleteAllItems();
    m_pModel.reset();
    m_state.ReleaseConnection();
    CWizardPage::OnDestroy();
}
