// Page 2: the destination folder, its connection, folder creation and the destination check.
#include "pages/FolderPage.h"

#include <wx/app.h>
#include <wx/imaglist.h>
#include <wx/utils.h>

#include "app/InstallerApp.h"
#include "app/MessageBox.h"
#include "ftp/FtpFolderTree.h"
#include "ftp/InternetSession.h"
#include "ftp/ParseUrl.h"
#include "pages/CreateFolderDlg.h"
#include "pages/SiteInfoPage.h"
#include "verify/FolderUrlDlg.h"
#include "verify/TestScriptProbe.h"
#include "wizard/WizardDialog.h"

namespace {

constexpr const char* kNoConnection = "An FTP connection has not been established.";

// The probe's view of the folder page: its status line, message boxes, the URL prompt, the site
// page's address and the wait cursor.
class CFolderPageProbeView : public IProbeView {
public:
    CFolderPageProbeView(CFolderPage& page, CSiteInfoPage* site) : m_page(page), m_site(site) {}
    ~CFolderPageProbeView() override
    {
        while (m_waits-- > 0)
            wxEndBusyCursor();
    }
    void SetStatusText(const std::string& strText) override
    {
        m_page.SetDlgItemText(1026, strText);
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
    void SiteAddressReplaced() override
    {
        if (m_site)
            m_site->UpdateData(false);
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
    CSiteInfoPage* m_site;
    CFolderUrlDlg m_prompt;
    int m_waits = 0;
};

} // namespace

std::function<std::unique_ptr<CInternetSession>()> CFolderPage::s_sessionFactory = [] {
    return std::make_unique<CInternetSession>("AppUnknown", 1, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
};

CFolderPage::CFolderPage() : CWizardPage(136) {}

CFolderPage::~CFolderPage()
{
    ReleaseConnection();
}

wxWindow* CFolderPage::CreateCustomControl(const ControlTemplate& c, wxWindow* parent, const wxRect& r)
{
    if (c.id != 1023)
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
    if (wxWindow* button = GetDlgItem(1024))
        button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCreateFolder(); });
    return true;
}

void CFolderPage::DoDataExchange(CDataExchange& dx)
{
    CWizardPage::DoDataExchange(dx);
    DDX_Text(dx, 1017, m_strFolderPath);
    DDX_Text(dx, 1026, m_strStatus);
}

CSiteInfoPage* CFolderPage::SitePage() const
{
    if (!m_pWizard || m_pWizard->m_pages.empty())
        return nullptr;
    return dynamic_cast<CSiteInfoPage*>(m_pWizard->m_pages.front());
}

void CFolderPage::Repaint()
{
    if (m_hWnd)
        m_hWnd->Update();
}

void CFolderPage::ReleaseConnection()
{
    // The connection goes before the session it was opened from.
    if (m_pConnection) {
        m_pConnection->Close();
        m_pConnection.reset();
    }
    m_pSession.reset();
}

void CFolderPage::OnSetActive()
{
    if (m_tree)
        m_tree->DeleteAllItems();
    SetDlgItemText(1017, "Connecting ...");
    Repaint();

    CSiteInfoPage* site = SitePage();
    const std::string host = site ? site->m_strFtpHost : std::string();
    const std::string user = site ? site->m_strUserName : std::string();
    const std::string password = site ? site->m_strPassword : std::string();
    theApp.Log("Connecting to " + host + " as " + user + "...");

    ReleaseConnection();
    try {
        m_pSession = s_sessionFactory();
    } catch (const std::exception&) {
        m_pSession.reset();
    }
    bool ok = false;
    if (!m_pSession) {
        AfxMessageBox(CResourceScript::Installer().LoadString(1).value_or(""), MB_OK);
    } else {
        if (m_tree)
            m_tree->AssignImageList(CFtpFolderTree::CreateFolderImages());
        ok = Connect(host, user, password);
    }
    if (wxWindow* button = GetDlgItem(1024))
        button->Enable(m_pConnection != nullptr);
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
        SetDlgItemText(1017, "");
        Repaint();
        return false;
    }

    try {
        // Port 21 whatever the host text says, and active data connections.
        m_pConnection = m_pSession->GetFtpConnection(server, strUserName, strPassword, INTERNET_INVALID_PORT_NUMBER,
                                                     false);
        SetDlgItemText(1017, "Connected. Loading folders ....");
        theApp.Log("Connected. Loading folders ....");
        Repaint();
    } catch (const CInternetException& e) {
        SetDlgItemText(1017, kNoConnection);
        Repaint();
        std::string text;
        const bool hasText = e.GetErrorMessage(text);
        AfxMessageBox(hasText && !text.empty() ? text : "Exception", MB_OK);
        theApp.Log(text);
        theApp.Log(kNoConnection);
        return false;
    }

    if (m_tree)
        m_tree->LoadFolders(&object, m_pConnection.get());
    theApp.Log("Folders loaded");
    return true;
}

void CFolderPage::OnSelChangedTree(wxTreeEvent& event)
{
    const wxTreeItemId item = event.GetItem();
    if (!m_tree || !item.IsOk() || item == m_tree->GetRootItem())
        return;
    // Each folder's text followed by "/", from the root's "/" down, and the first "/" dropped.
    std::string path;
    for (wxTreeItemId it = item; it.IsOk() && it != m_tree->GetRootItem(); it = m_tree->GetItemParent(it))
        path.insert(0, m_tree->GetItemText(it).utf8_string() + "/");
    if (!path.empty())
        path.erase(0, 1);
    m_strFolderPath = path;
    UpdateData(false);
}

void CFolderPage::OnCreateFolder()
{
    CCreateFolderDlg dlg;
    if (dlg.DoModal() != IDOK || !m_pConnection || !m_tree)
        return;
    const std::string& name = dlg.m_strText;

    // A failed change of folder would create the folder somewhere else: that is a failure too.
    const bool created = m_pConnection->SetCurrentDirectory(m_strFolderPath) && m_pConnection->CreateDirectory(name);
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
        wxTreeItemId item;
        wxTreeItemIdValue cookie;
        for (wxTreeItemId child = m_tree->GetFirstChild(parent, cookie); child.IsOk();
             child = m_tree->GetNextChild(parent, cookie))
            if (m_tree->GetItemText(child).utf8_string() == name) {
                item = child;
                break;
            }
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
    theApp.Log(text);
}

int CFolderPage::OnWizardNext()
{
    UpdateData(true);
    CSiteInfoPage* site = SitePage();
    std::string noSite;
    CFolderPageProbeView view(*this, site);
    CTestScriptProbe probe(view, m_pSession.get(), m_pConnection.get(), site ? site->m_strSiteAddress : noSite);
    const int result = probe.OnWizardNext(m_strFolderPath);
    m_strTypedFolderUrl = probe.TypedFolderUrl();
    m_strTypedUrlFolder = m_strFolderPath;
    return result;
}

void CFolderPage::OnDestroy()
{
    ReleaseConnection();
    CWizardPage::OnDestroy();
}
