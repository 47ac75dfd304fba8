// Page 2: the destination folder, its connection, folder creation and the destination check.
#include "pages/FolderPage.h"

#include <wx/app.h>
#include <wx/imaglist.h>
#include <wx/utils.h>

#include "core/InstallerCore.h"
#include "ftp/InternetSession.h"
#include "ftp/ParseUrl.h"
#include "pages/CreateFolderDlg.h"
#include "pages/FolderUrlDlg.h"
#include "pages/FtpFolderTree.h"
#include "res/ResourceIds.h"
#include "verify/TestScriptProbe.h"
#include "wizard/MessageBox.h"
#include "wizard/WizardDialog.h"

namespace {

// The probe's view of the folder page: its status line, message boxes, the URL prompt, the site
// page's address and the wait cursor.
class CFolderPageProbeView : public IProbeView {
public:
    explicit CFolderPageProbeView(CFolderPage& page) : m_page(page) {}
    ~CFolderPageProbeView() override
    {
        while (m_waits-- > 0)
            wxEndBusyCursor();
    }
    void SetStatusText(const std::string& strText) override
    {
        m_page.SetDlgItemText(IDC_FOLDER_STATUS, strText);
        if (wxWindow* w = m_page.GetSafeHwnd())
            w->Update();
    }
    void ShowMessage(const std::string& strMessage) override { AfxMessageBox(strMessage, MB_OK); }
    bool AskFolderUrl(std::string& strText) override
    {
        // One prompt for the whole sequence of retries: it shows what was typed last, shortened.
        m_prompt.m_strText = strText;
        if (m_prompt.DoModal() != IDOK)
            return false;
        strText = m_prompt.m_strText;
        return true;
    }
    void BeginWaitCursor() override
    {
        wxBeginBusyCursor();
        ++m_waits;
    }
    void EndWaitCursor() override
    {
        if (m_waits > 0) {
            wxEndBusyCursor();
            --m_waits;
        }
    }

private:
    CFolderPage& m_page;
    CFolderUrlDlg m_prompt;
    int m_waits = 0;
};

} // namespace

std::function<std::unique_ptr<CInternetSession>()> CFolderPage::s_sessionFactory = [] {
    return std::make_unique<CInternetSession>("AppUnknown", 1, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
};

CFolderPage::CFolderPage(CWizardState& state) : CWizardPage(IDD_FOLDER), m_state(state) {}

CFolderPage::~CFolderPage() = default;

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

void CFolderPage::OnSetActive()
{
    if (m_tree)
        m_tree->DeleteAllItems();
    SetDlgItemText(IDC_FOLDER_PATH, "Connecting ...");
    Repaint();

    const std::string host = m_state.m_strFtpHost;
    const std::string user = m_state.m_strUserName;
    const std::string password = m_state.m_strPassword;
    theCore.Log("Connecting to " + host + " as " + user + "...");

    m_state.ReleaseConnection();
    try {
        m_state.m_pSession = s_sessionFactory();
    } catch (const CInternetException&) {
        m_state.m_pSession.reset();
    }
    bool ok = false;
    if (!m_state.m_pSession) {
        AfxMessageBox(CResourceScript::Installer().LoadString(IDS_NO_INTERNET_SESSION).value_or(""), MB_OK);
    } else {
        if (m_tree)
            m_tree->AssignImageList(CFtpFolderTree::CreateFolderImages());
        ok = Connect(host, user, password);
    }
    if (wxWindow* button = GetDlgItem(IDC_FOLDER_CREATE))
        button->Enable(m_state.m_pConnection != nullptr);
    if (m_pWizard)
        m_pWizard->EnableNext(ok);
}

bool CFolderPage::Connect(const std::string& strFtpHost, const std::string& strUserName,
                          const std::string& strPassword)
{
    unsigned long service = 0;
    std::string server, object;
    unsigned short port = 0;
    if (!AfxParseURL(strFtpHost, service, server, object, port) &&
        !AfxParseURL("ftp://" + strFtpHost, service, server, object, port)) {
        AfxMessageBox("Invalid url", MB_OK);
        if (m_tree)
            m_tree->LoadFolders(nullptr, nullptr);
        return false;
    }

    wxBusyCursor wait;
    if (service != AFX_INET_SERVICE_FTP || server.empty()) {
        AfxMessageBox("Invalid URL", MB_OK);
        SetDlgItemText(IDC_FOLDER_PATH, "");
        Repaint();
        return false;
    }

    try {
        // Port 21 whatever the host text says, and active data connections.
        m_state.m_pConnection = m_state.m_pSession->GetFtpConnection(server, strUserName, strPassword, INTERNET_INVALID_PORT_NUMBER,
                                                     false);
        SetDlgItemText(IDC_FOLDER_PATH, "Connected. Loading folders ....");
        theCore.Log("Connected. Loading folders ....");
        Repaint();
    } catch (const CInternetException& e) {
        SetDlgItemText(IDC_FOLDER_PATH, kNoConnectionMessage);
        Repaint();
        std::string text;
        const bool hasText = e.GetErrorMessage(text);
        AfxMessageBox(hasText && !text.empty() ? text : "Exception", MB_OK);
        theCore.Log(text);
        theCore.Log(kNoConnectionMessage);
        return false;
    }

    if (m_tree)
        m_tree->LoadFolders(&object, m_state.m_pConnection.get());
    theCore.Log("Folders loaded");
    return true;
}

void CFolderPage::OnSelChangedTree(wxTreeEvent& event)
{
    const wxTreeItemId item = event.GetItem();
    if (!m_tree || !item.IsOk() || item == m_tree->GetRootItem())
        return;
    m_state.m_strFolderPath = m_tree->FolderPath(item);
    UpdateData(false);
}

void CFolderPage::OnCreateFolder()
{
    CCreateFolderDlg dlg;
    if (dlg.DoModal() != IDOK || !m_state.m_pConnection || !m_tree)
        return;
    const std::string& name = dlg.m_strText;

    // A failed change of folder would create the folder somewhere else: that is a failure too.
    CFtpConnection& connection = *m_state.m_pConnection;
    const bool created = connection.SetCurrentDirectory(m_state.m_strFolderPath) && connection.CreateDirectory(name);
    std::string text;
    if (created) {
        wxTreeItemId parent = m_tree->GetSelection();
        if (!parent.IsOk())
            parent = m_tree->GetFolderRoot();
        // A collapsed parent is expanded to make the new folder visible, and expanding lists it anew:
        // that listing (which holds the new folder) comes first, so that no item is used after a
        // listing has replaced it. The new folder's item is then the listed one of its name. A folder
        // that held nothing has no expand button yet: it gets one for this.
        if (!m_tree->IsExpanded(parent)) {
            m_tree->SetItemHasChildren(parent, true);
            m_tree->Expand(parent);
        }
        wxTreeItemId item = m_tree->FindChild(parent, name);
        if (!item.IsOk())
            item = m_tree->AppendItem(parent, wxString::FromUTF8(name), CFtpFolderTree::IMAGE_FOLDER,
                                      CFtpFolderTree::IMAGE_FOLDER);
        // The parent is open by now; scrolling never expands anything (which would list again).
        m_tree->ScrollTo(item);
        m_tree->SelectItem(item);
        text = "Created " + name + " directory";
    } else {
        text = "Failed to create " + name + " directory";
        AfxMessageBox(text, MB_OK);
    }
    theCore.Log(text);
}

int CFolderPage::OnWizardNext()
{
    UpdateData(true);
    CFolderPageProbeView view(*this);
    CTestScriptProbe probe(view, m_state.m_pSession.get(), m_state.m_pConnection.get(), m_state.m_strSiteAddress);
    const int result = probe.OnWizardNext(m_state.m_strFolderPath);
    if (probe.SiteAddressReplaced())
        m_state.m_strSiteAddress = probe.SiteAddress();
    m_state.m_strTypedFolderUrl = probe.TypedFolderUrl();
    m_state.m_strTypedUrlFolder = m_state.m_strFolderPath;
    return result;
}

void CFolderPage::OnDestroy()
{
    m_state.ReleaseConnection();
    CWizardPage::OnDestroy();
}
