// Renders the wizard's pages and dialogs to PNG files for the documentation, with the wizard connected
// to a hosting account of the test servers (vsftpd and lighttpd in a private network), so the pictures
// show what a user sees: the folder tree of a real account, the URL prompt, an installation that ran.
// Usage: kestrune-screenshots OUTDIR   (as root, on a display; scripts/screenshots uses Xvfb)
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/textctrl.h>

#include "app/HostTrustStore.h"
#include "app/InstallerApp.h"
#include "res/ResourceIds.h"
#include "core/InstallerCore.h"
#include "app/InstallerWizard.h"
#include "wizard/Platform.h"
#include "pages/FtpFolderTree.h"
#include "pages/CreateFolderDlg.h"
#include "pages/FolderPage.h"
#include "pages/HostSecurity.h"
#include "pages/InstallPage.h"
#include "pages/SiteInfoPage.h"
#include "servers/HostingAccount.h"
#include "tools/RenderWindow.h"
#include "pages/FolderUrlDlg.h"
#include "wizard/WizardDialog.h"

namespace {

// Absolute output folder, set once in main before Run; Save joins it with each picture's file
// name.
std::string g_out;

// GTK maps windows and paints them on its frame clock: let a few frames pass.
void Settle(int rounds = 40)
{
    // Each round yields, dispatches whatever the active loop still has pending, then sleeps 10 ms,
    // so the default 40 rounds give GTK at least 400 ms of frames.
    for (int i = 0; i < rounds; ++i) {
        wxYield();
        if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
            while (loop->Pending())
                loop->Dispatch();
        wxMilliSleep(10);
    }
}

// Queues a repaint and lets it run before rendering; prints a "wrote" or "FAILED" line either way
// and returns false when the image is invalid or the PNG cannot be written.
bool Save(wxWindow* w, const std::string& name)
{
    w->Refresh();
    Settle();
    const wxImage image = RenderWindow(w);
    const std::string path = g_out + "/" + name;
    const bool ok = image.IsOk() && image.SaveFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG);
    std::printf("%s %s (%dx%d)\n", ok ? "wrote" : "FAILED", path.c_str(), image.GetWidth(), image.GetHeight());
    return ok;
}

// Sends the button event straight to the button's handler, as a click would, then settles briefly
// so the page change is painted.
void Press(CWizardDialog& wizard, int id)
{
    wxCommandEvent click(wxEVT_BUTTON, id);
    wizard.GetDlgItem(id)->GetEventHandler()->ProcessEvent(click);
    Settle(5);
}

// The control must be a wxTextCtrl; its whole text is replaced.
void Type(CDialog& page, int id, const std::string& text)
{
    dynamic_cast<wxTextCtrl*>(page.GetDlgItem(id))->SetValue(wxString::FromUTF8(text));
}

// A modal dialog is shown without its loop: rendered, and closed with Cancel.
class RenderModals : public wxModalDialogHook {
protected:
    // A wxModalDialogHook whose Enter returns anything but wxID_NONE makes ShowModal return that
    // value without running the modal loop, so each dialog is shown, saved and answered with
    // m_answer.
    int Enter(wxDialog* dlg) override
    {
        dlg->Show();
        // Each dialog takes the front name; once the list is empty every further dialog overwrites
        // modal.png.
        Save(dlg, m_names.empty() ? "modal.png" : m_names.front());
        if (!m_names.empty())
            m_names.erase(m_names.begin());
        dlg->Hide();
        return m_answer;
    }
    void Exit(wxDialog*) override {}

public:
    std::vector<std::string> m_names;
    // Cancel unless a caller sets another answer, as the certificate question does with IDYES.
    int m_answer = wxID_CANCEL;
};

class ShotsApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

// Fills the site page and shoots it, moves on to the folder tree, shoots three dialogs, then
// installs into public_html and shoots the result; true only if every picture was saved and the
// installation ended with "Done".
bool Run(HostingAccount& account)
{
    bool ok = true;
    theApp.SetRegistryKey("Velmora LLC.");
    CHostTrustStore hostTrust;
    CWizardState state{&theApp.SiteSettings(), &hostTrust};
    CFolderPage folder{state};
    CSiteInfoPage site{state};
    CInstallPage install{state};
    CInstallerWizard wizard;
    // The order decides where each ID_WIZNEXT leads: site information, then folder, then
    // installation.
    wizard.m_pages = {&site, &folder, &install};
    // Modeless, so this function keeps control and drives the pages itself instead of sitting in a
    // modal loop.
    wizard.CreateModeless();
    wxWindow* frame = wizard.GetSafeHwnd();
    frame->Move(40, 40);
    Type(site, IDC_SITE_ADDRESS, account.SiteAddress());
    Type(site, IDC_SITE_FTP_HOST, account.Host());
    Type(site, IDC_SITE_USER_NAME, account.User());
    Type(site, IDC_SITE_PASSWORD, account.Password());
    ok &= Save(frame, "1-site-information.png");

    {
        // The account's certificate is self-signed: the question is shown, and answered yes.
        RenderModals modals;
        modals.m_names = {"6-server-certificate.png"};
        modals.m_answer = IDYES;
        modals.Register();
        Press(wizard, ID_WIZNEXT);
        // At most 60 s for the folder listing; if it is still busy the run goes on and the picture
        // shows whatever is there.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (folder.IsBusy() && std::chrono::steady_clock::now() < end)
            Settle(1);
        modals.Unregister();
    }
    CFtpFolderTree& tree = *folder.m_tree;
    // A few folders open, one of them chosen.
    wxTreeItemIdValue cookie;
    const wxTreeItemId root = tree.GetFolderRoot();
    wxTreeItemId web;
    // Finds public_html among the top folders; the next loops open "blog" and "shop" below it and
    // select "shop".
    for (wxTreeItemId c = tree.GetFirstChild(root, cookie); c.IsOk(); c = tree.GetNextChild(root, cookie))
        if (tree.GetItemText(c) == "public_html")
            web = c;
    for (wxTreeItemId c = tree.GetFirstChild(web, cookie); c.IsOk(); c = tree.GetNextChild(web, cookie))
        if (tree.GetItemText(c) == "blog" || tree.GetItemText(c) == "shop")
            tree.Expand(c);
    for (wxTreeItemId c = tree.GetFirstChild(web, cookie); c.IsOk(); c = tree.GetNextChild(web, cookie))
        if (tree.GetItemText(c) == "shop")
            tree.SelectItem(c);
    ok &= Save(frame, "2-destination-folder.png");

    {
        RenderModals modals;
        modals.m_names = {"4-create-folder.png"};
        modals.Register();
        folder.OnCreateFolder();
        modals.Unregister();
        CFolderUrlDlg url;
        url.m_strText = account.SiteAddress();
        // Names are set while the hook is still registered; Enter reads them only when a dialog
        // opens, so each DoModal gets the name set just before it.
        modals.m_names = {"5-folder-url.png"};
        modals.Register();
        url.DoModal();
        // The unencrypted-connection question is only pictured here and answered with the default
        // Cancel.
        CSecurityQuestionDlg plain(IDD_PLAIN_FTP);
        plain.m_strQuestion = CHostSecurity::PlainQuestion(account.Host());
        modals.m_names = {"7-unencrypted-connection.png"};
        plain.DoModal();
        modals.Unregister();
    }

    // public_html itself becomes the destination before Next starts the installation.
    tree.SelectItem(web);
    Press(wizard, ID_WIZNEXT);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (install.IsRunning() && std::chrono::steady_clock::now() < end)
        Settle(1);
    // Requires the installation to finish within 120 s with the status reading exactly "Done"; the
    // last picture is saved even when this fails.
    ok &= !install.IsRunning() && install.GetDlgItemText(IDC_INSTALL_STATUS) == "Done";
    ok &= Save(frame, "3-installation.png");
    wizard.DestroyWindow();
    theApp.CloseSettings();
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: kestrune-screenshots OUTDIR   (as root)\n");
        return 2;
    }
    // Holds the absolute form of the output folder.
    g_out = std::filesystem::absolute(argv[1]).string();
    std::string why;
    if (!EnterPrivateNetwork(&why)) {
        std::fprintf(stderr, "kestrune-screenshots: cannot start the hosting account: %s\n", why.c_str());
        return 1;
    }
    // The end of the installation opens the setup page in "the browser": here nothing is opened.
    char scratch[] = "/tmp/kestrune-shots-XXXXXX";
    const std::string dir = mkdtemp(scratch);
    std::filesystem::create_directories(dir + "/bin");
    // A stub xdg-open that exits 0, placed first on PATH, so opening the setup page succeeds
    // without a browser; "/usr/bin:/bin" is used when PATH is unset.
    std::ofstream(dir + "/bin/xdg-open") << "#!/bin/sh\nexit 0\n";
    chmod((dir + "/bin/xdg-open").c_str(), 0755);
    setenv("PATH", (dir + "/bin:" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")).c_str(), 1);
    // Data, configuration and temporary files of programs that honour these variables land in the
    // scratch folder, which is removed at the end.
    setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    setenv("TMPDIR", dir.c_str(), 1);
    theCore.m_log.Open(dir + "/QVInstaller.log");

    // Stays 1 when the account cannot start.
    int rc = 1;
    {
        AccountOptions options;
        options.tls = Tls::Required;
        // A self-signed certificate makes the wizard ask the certificate question pictured as
        // 6-server-certificate.png.
        options.certificate = Certificate::SelfSigned;
        HostingAccount account(options);
        if (!account.Start()) {
            std::fprintf(stderr, "kestrune-screenshots: %s\n", account.Error().c_str());
        } else {
            // wxWidgets is started by hand because main must first enter the network and start the
            // account; OnInit does nothing.
            wxApp::SetInstance(new ShotsApp);
            wxEntryStart(argc, argv);
            wxTheApp->SetAppName("kestrune-installer");
            wxTheApp->CallOnInit();
            ApplyPlatformLook();
            // Save writes PNG files, which needs the image handlers registered.
            wxInitAllImageHandlers();
            rc = Run(account) ? 0 : 1;
            wxEntryCleanup();
        }
    }
    theCore.m_log.Close();
    // The log is closed first, since it lives inside the scratch folder.
    std::filesystem::remove_all(dir);
    return rc;
}
