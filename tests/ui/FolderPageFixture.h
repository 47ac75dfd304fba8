// The wizard's first two pages over a real hosting account: the test types page 1, presses Next, and
// the folder page connects to the account's vsftpd as it would for a user.
#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <wx/textctrl.h>
#include <wx/treectrl.h>

#include "app/HostTrustStore.h"
#include "app/InstallerApp.h"
#include "core/InstallerCore.h"
#include "app/InstallerWizard.h"
#include "ftp/InternetSession.h"
#include "pages/FolderPage.h"
#include "pages/FtpFolderTree.h"
#include "pages/SiteInfoPage.h"
#include "res/ResourceIds.h"
#include "servers/NetworkTest.h"
#include "support/LogLines.h"
#include "support/ReadAll.h"
#include "support/UiTest.h"

class FolderPageTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(theCore.m_log.Open(logPath));
        theApp.SetRegistryKey("Velmora LLC.");
    }
    void TearDown() override
    {
        if (m_open)
            wizard.DestroyWindow();
        PumpEvents(1);
        theCore.m_log.Close();
    }

    // Starts the account (tests call SKIP_WITHOUT_PRIVATE_NETWORK first).
    bool StartAccount(AccountOptions options = {})
    {
        account = std::make_unique<HostingAccount>(options);
        if (!account->Start()) {
            ADD_FAILURE() << account->Error();
            return false;
        }
        // The user let this host go without encryption before, and asked for that to be kept:
        // tests of what follows the login see no question.
        if (options.tls == Tls::None)
            AllowPlainFtp(account->Host());
        return true;
    }

    // A remembered consent to plain FTP for host, as the question leaves it.
    void AllowPlainFtp(const std::string& host)
    {
        HostRecord record;
        record.plainAllowed = true;
        ASSERT_TRUE(hostTrust.Save(HostTrustKey(host), record));
    }

    // Opens the wizard on page 1 with the account's values typed in; ftpHost replaces the account's
    // host when given.
    void OpenWizard(const std::string& ftpHost = {}, const std::string& password = {})
    {
        wizard.m_pages = {&site, &folder, thirdPage};
        ASSERT_TRUE(wizard.CreateModeless());
        m_open = true;
        PumpEvents();
        Type(IDC_SITE_ADDRESS, siteAddress.empty() && account ? account->SiteAddress() : siteAddress);
        Type(IDC_SITE_FTP_HOST, ftpHost.empty() && account ? account->Host() : ftpHost);
        Type(IDC_SITE_USER_NAME, account ? account->User() : "nobody");
        Type(IDC_SITE_PASSWORD, password.empty() && account ? account->Password() : password);
    }

    void Type(int id, const std::string& text)
    {
        dynamic_cast<wxTextCtrl*>(site.GetDlgItem(id))->SetValue(wxString::FromUTF8(text));
    }
    void Press(int id)
    {
        wxCommandEvent click(wxEVT_BUTTON, id);
        wxWindow* button = wizard.GetDlgItem(id);
        click.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(click);
        EXPECT_TRUE(WaitForSteps(folder));
    }
    void PressCreateFolder()
    {
        wxCommandEvent click(wxEVT_BUTTON, IDC_FOLDER_CREATE);
        folder.GetDlgItem(IDC_FOLDER_CREATE)->GetEventHandler()->ProcessEvent(click);
        EXPECT_TRUE(WaitForSteps(folder));
    }
    // Expands the item as a click on its button does, and waits for the listing it starts.
    void ExpandAndWait(const wxTreeItemId& item)
    {
        Tree().Expand(item);
        EXPECT_TRUE(WaitForSteps(folder));
    }
    unsigned Active() const { return wizard.GetActivePage() ? wizard.GetActivePage()->m_nTemplateID : 0; }
    bool Enabled(CDialog& dlg, int id) const { return dlg.GetDlgItem(id)->IsEnabled(); }

    CFtpFolderTree& Tree() { return *folder.m_tree; }
    // Item texts of the children of an item (the tree's top level for an invalid one).
    std::vector<std::string> Children(wxTreeItemId item = {})
    {
        if (!item.IsOk())
            item = Tree().GetRootItem();
        std::vector<std::string> texts;
        if (!item.IsOk())
            return texts;
        wxTreeItemIdValue cookie;
        for (wxTreeItemId c = Tree().GetFirstChild(item, cookie); c.IsOk(); c = Tree().GetNextChild(item, cookie))
            texts.push_back(Tree().GetItemText(c).utf8_string());
        return texts;
    }
    // The item of a remote folder by its path ("/" the root, "/public_html/apps"), or none.
    wxTreeItemId Find(const std::string& path)
    {
        wxTreeItemId item = Tree().GetFolderRoot();
        std::size_t start = 1;
        while (item.IsOk() && start < path.size()) {
            std::size_t end = path.find('/', start);
            if (end == std::string::npos)
                end = path.size();
            const std::string name = path.substr(start, end - start);
            wxTreeItemIdValue cookie;
            wxTreeItemId next;
            for (wxTreeItemId c = Tree().GetFirstChild(item, cookie); c.IsOk(); c = Tree().GetNextChild(item, cookie))
                if (Tree().GetItemText(c).utf8_string() == name) {
                    next = c;
                    break;
                }
            item = next;
            start = end + 1;
        }
        return item;
    }

    // The messages of the log's lines, without their timestamps.
    std::vector<std::string> Log() const { return LogMessages(logPath); }
    void ClearLog() { std::filesystem::resize_file(logPath, 0); }

    // The FTP verbs the server was sent from command number `from` on.
    std::vector<std::string> CommandsSince(std::size_t from) const
    {
        const std::vector<std::string> all = account->Commands();
        return {all.begin() + static_cast<long>(std::min(from, all.size())), all.end()};
    }

    ScratchFolder scratch;
    const std::string logPath = scratch.Path() + "/QVInstaller.log";
    std::unique_ptr<HostingAccount> account;
    std::string siteAddress;
    CHostTrustStore hostTrust;
    CWizardState state{&theApp.SiteSettings(), &hostTrust};
    CFolderPage folder{state};
    CSiteInfoPage site{state};
    CWizardPage third{IDD_INSTALL};
    // The last page: a plain one, or (end-to-end tests) the installation page.
    CWizardPage* thirdPage = &third;
    CInstallerWizard wizard;

private:
    bool m_open = false;
};
