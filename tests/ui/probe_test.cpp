// "Next >" on the folder page against the real vsftpd and lighttpd: the test script is uploaded,
// marked executable, requested over HTTP and removed; the URL prompt when the derived address leads
// nowhere. Every message box is asserted as the user sees it.
#include <filesystem>
#include <fstream>

#include "FolderPageFixture.h"

namespace fs = std::filesystem;

namespace {

const std::string kCgiBinError = "Verification failed.\nError: Script will need to be installed under cgi-bin directory.";

std::string Verifying(const std::string& url)
{
    return "Verifying directory at " + url + "....       ";
}

class ProbeTest : public FolderPageTest {
protected:
    // Connects through page 1 and selects the folder at path ("/public_html/apps").
    void ConnectAndSelect(const std::string& path)
    {
        OpenWizard();
        Press(ID_WIZNEXT);
        ASSERT_EQ(Active(), 136u);
        const wxTreeItemId item = Find(path);
        ASSERT_TRUE(item.IsOk()) << path;
        Tree().SelectItem(item);
        ASSERT_EQ(state.m_strFolderPath, path == "/" ? "/" : path + "/");
        ClearLog();
    }
    bool RemoteTestScriptExists(const std::string& folderPath)
    {
        return fs::exists(account->LocalPath(folderPath + "test.cgi"));
    }
};

TEST_F(ProbeTest, ScriptThatRunsVerifiesTheFolderAndIsRemovedAfterwards)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    // The script travels with CR LF line ends and must run whether or not the server converts ASCII
    // uploads (vsftpd does not by default).
    for (const bool conversion : {false, true}) {
        SCOPED_TRACE(conversion ? "server converts ASCII uploads" : "server stores ASCII uploads as sent");
        AccountOptions options;
        options.asciiConversion = conversion;
        ASSERT_TRUE(StartAccount(options));
        siteAddress = account->SiteAddress() + "//";
        ConnectAndSelect("/public_html/apps");

        Press(ID_WIZNEXT);
        EXPECT_EQ(Active(), 140u);
        const std::string url = account->SiteAddress() + "/apps/test.cgi";
        EXPECT_EQ(Log(), (std::vector<std::string>{Verifying(url), "SITE chmod 755 test.cgi OK.", "Directory verified."}));
        EXPECT_EQ(folder.GetDlgItemText(1026), "");
        EXPECT_FALSE(RemoteTestScriptExists("/public_html/apps/"));
        // The address was used without its trailing "/" characters; what the user typed is kept.
        EXPECT_EQ(state.m_strSiteAddress, account->SiteAddress() + "//");
        EXPECT_TRUE(state.m_strTypedFolderUrl.empty());
        // The local copy stays, byte for byte the installer's own.
        EXPECT_EQ(fs::file_size(scratch.TempPath() + "/test.cgi"), 66u);
        wizard.DestroyWindow();
        account.reset();
    }
}

// Replies that are found but do not begin with "1", and a chmod the server refuses: the cgi-bin
// error, without the prompt; the request is still made. A not-found page that does not say "404" is
// still not found (its status says so): the prompt.
TEST_F(ProbeTest, FoundButNotRunEndsWithTheCgiBinErrorWithoutAPrompt)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    const struct {
        const char* label;
        bool chmodAllowed;
        const char* folder;
        const char* urlPath;
        const char* chmodLine;
        bool prompted;
    } cases[] = {
        {"CGI does not run in the folder: the script comes back as text", true, "/public_html/nocgi", "/nocgi/test.cgi",
         "SITE chmod 755 test.cgi OK.", false},
        {"a folder outside the web root: the server's own not-found page never says 404", true, "/logs",
         "/logs/test.cgi", "SITE chmod 755 test.cgi OK.", true},
        {"chmod refused: the script cannot run", false, "/public_html/apps", "/apps/test.cgi",
         "SITE chmod 755 test.cgi FALED.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        AccountOptions options;
        options.chmodAllowed = c.chmodAllowed;
        ASSERT_TRUE(StartAccount(options));
        ConnectAndSelect(c.folder);
        const std::string path = std::string(c.folder) + "/";
        const std::string url = account->SiteAddress() + c.urlPath;
        std::vector<std::string> expected{Verifying(url), c.chmodLine};
        if (c.prompted) {
            wxTEST_DIALOG(Press(ID_WIZNEXT), ExpectTemplateDialog(IDD_FOLDER_URL, IDCANCEL), ExpectMessage(kCgiBinError));
            expected.push_back(url + "  is not valid  URL, asking  user for correct one...");
        } else {
            wxTEST_DIALOG(Press(ID_WIZNEXT), ExpectMessage(kCgiBinError));
        }
        expected.push_back(kCgiBinError);
        EXPECT_EQ(Active(), 136u);
        EXPECT_EQ(Log(), expected);
        EXPECT_EQ(folder.GetDlgItemText(1026), "");
        EXPECT_FALSE(RemoteTestScriptExists(path));
        wizard.DestroyWindow();
        account.reset();
    }
}

// A folder outside the web root: its derived address gets the server's not-found page, which says
// 404, so the user is asked for the folder's address until one is found or the user gives up. The
// address found replaces the site address.
TEST_F(ProbeTest, FolderOutsideTheWebRootLeadsToThePromptUntilATypedAddressIsFound)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    AccountOptions options;
    options.notFoundSays404 = true;
    options.webAliases = {{"/~logs/", "logs"}};
    ASSERT_TRUE(StartAccount(options));
    const std::string base = account->SiteAddress();
    ConnectAndSelect("/logs");
    const std::string derived = base + "/logs/test.cgi";

    // An empty entry is asked again (the prompt then shows what was typed); a wrong one too; the
    // right one verifies.
    std::string shown[3];
    wxTEST_DIALOG(Press(ID_WIZNEXT), ExpectTemplateDialog(146, IDOK, 1017, "", &shown[0]),
                  ExpectTemplateDialog(146, IDOK, 1017, base + "/nothing///", &shown[1]),
                  ExpectTemplateDialog(146, IDOK, 1017, base + "/~logs/", &shown[2]));
    EXPECT_EQ(shown[0], base);
    EXPECT_EQ(shown[1], "");
    EXPECT_EQ(shown[2], base + "/nothing");
    EXPECT_EQ(Active(), 140u);
    EXPECT_EQ(Log(), (std::vector<std::string>{
                         Verifying(derived), "SITE chmod 755 test.cgi OK.",
                         derived + "  is not valid  URL, asking  user for correct one...", "User typed ",
                         Verifying("/test.cgi"), "Request of /test.cgi failed: Invalid URL",
                         "User typed " + base + "/nothing///",
                         Verifying(base + "/nothing/test.cgi"), "User typed " + base + "/~logs/",
                         Verifying(base + "/~logs/test.cgi"), "Directory verified."}));
    EXPECT_FALSE(RemoteTestScriptExists("/logs/"));

    // The typed address is the site address from now on: page 1 shows it when it is shown, and it is
    // what is saved.
    EXPECT_EQ(state.m_strSiteAddress, base + "/~logs");
    site.OnSetActive();
    EXPECT_EQ(site.GetDlgItemText(IDC_SITE_ADDRESS), base + "/~logs");
    EXPECT_EQ(state.m_strTypedFolderUrl, base + "/~logs");
    wizard.DestroyWindow();
    EXPECT_NE(ReadAll(scratch.SettingsFile()).find("HTTP=" + base + "/~logs\n"), std::string::npos)
        << ReadAll(scratch.SettingsFile());
}

TEST_F(ProbeTest, CancelAtThePromptEndsWithTheCgiBinError)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    ASSERT_TRUE(StartAccount());
    siteAddress = account->SiteAddress() + "/missing404";
    ConnectAndSelect("/public_html/apps");
    wxTEST_DIALOG(Press(ID_WIZNEXT), ExpectTemplateDialog(146, IDCANCEL), ExpectMessage(kCgiBinError));
    EXPECT_EQ(Active(), 136u);
    EXPECT_EQ(Log().back(), kCgiBinError);
    EXPECT_EQ(state.m_strSiteAddress, account->SiteAddress() + "/missing404");
    EXPECT_FALSE(RemoteTestScriptExists("/public_html/apps/"));
}

// Next with nothing to verify: no folder, or no connection after a failed reconnection. Nothing is
// uploaded, and nothing is removed: a "test.cgi" of the user's own stays where it is.
TEST_F(ProbeTest, NothingToVerifyStaysOnThePageAndTouchesNothing)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    ASSERT_TRUE(StartAccount());
    std::ofstream(account->LocalPath("/test.cgi")) << "the user's own";
    ConnectAndSelect("/public_html/apps");
    std::size_t mark = account->Commands().size();

    folder.SetDlgItemText(1017, "");
    wxTEST_DIALOG(Press(ID_WIZNEXT), ExpectMessage("You must select destination folder"));
    EXPECT_EQ(Active(), 136u);
    EXPECT_EQ(Log(), std::vector<std::string>{});
    EXPECT_EQ(CommandsSince(mark), std::vector<std::string>{});

    // A folder that cannot be entered: the probe stops before anything is uploaded, and removes
    // nothing from the folder the connection is in.
    folder.SetDlgItemText(1017, "/no-such-folder/");
    ASSERT_TRUE(state.m_pConnection->SetCurrentDirectory("/"));
    mark = account->Commands().size();
    wxTEST_DIALOG(Press(ID_WIZNEXT),
                  ExpectMessage("Verification failed.\nError:Failed to set current directory on server"));
    for (const std::string& c : CommandsSince(mark))
        EXPECT_TRUE(c.rfind("STOR", 0) != 0 && c.rfind("DELE", 0) != 0) << c;
    EXPECT_EQ(ReadAll(account->LocalPath("/test.cgi")), "the user's own");

    // The connection is gone (as after a failed reconnection on coming back from page 3).
    state.m_pConnection.reset();
    ClearLog();
    wxTEST_DIALOG(Press(ID_WIZNEXT), ExpectMessage("An FTP connection has not been established."));
    EXPECT_EQ(Active(), 136u);
    EXPECT_EQ(Log(), std::vector<std::string>{"An FTP connection has not been established."});
}

} // namespace
