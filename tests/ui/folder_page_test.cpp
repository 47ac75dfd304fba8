// The folder page against a real vsftpd: connecting as the user's values say, the lazily listed
// tree, the path display and folder creation.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <chrono>
#include <thread>

#include "FolderPageFixture.h"
#include "ftp/InternetSession.h"
#include "ftp/net/ScriptedFtpServer.h"
#include "servers/selftest/Clients.h"

namespace fs = std::filesystem;

namespace {

// The folders of a remote folder in the server's own order, listed by a client of the test's own.
std::vector<std::string> ServerFolders(const HostingAccount& account, const std::string& path)
{
    std::vector<std::string> folders;
    FtpClient ftp(account.Host());
    if (!ftp.LogIn(account))
        return folders;
    for (const std::string& name : ftp.Names(path)) {
        const std::string remote = (path == "/" ? "/" : path + "/") + name;
        // A link may lead to a folder: the tree shows links too, and opening one tells.
        const fs::file_status status = fs::symlink_status(account.LocalPath(remote));
        if (fs::is_directory(status) || fs::is_symlink(status))
            folders.push_back(name);
    }
    return folders;
}

// The commands with the data-connection command as one word (EPRT or PORT, as the server takes them).
std::vector<std::string> Normalized(std::vector<std::string> commands)
{
    for (std::string& c : commands)
        if (c.rfind("PORT", 0) == 0 || c.rfind("EPRT", 0) == 0)
            c = "PORT";
    return commands;
}

TEST_F(FolderPageTest, BareHostNameOpensPublicHtmlOfTheLoginFolder)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    for (const bool chroot : {true, false}) {
        SCOPED_TRACE(chroot ? "login folder /" : "login folder /home/<user>");
        AccountOptions options;
        options.chroot = chroot;
        ASSERT_TRUE(StartAccount(options));
        ClearLog();
        OpenWizard();
        Press(ID_WIZNEXT);
        ASSERT_EQ(Active(), IDD_FOLDER);

        const std::string login = account->LoginFolder();
        const std::string web = chroot ? "/public_html" : login + "/public_html";
        EXPECT_EQ(state.m_strFolderPath, web + "/");
        EXPECT_EQ(folder.GetDlgItemText(IDC_FOLDER_PATH), web + "/");
        EXPECT_TRUE(Enabled(folder, IDC_FOLDER_CREATE));
        EXPECT_TRUE(Enabled(wizard, ID_WIZNEXT));

        // The root holds the server's folders in its order; the walk listed each folder on the way.
        EXPECT_EQ(Children(), std::vector<std::string>{"/"});
        EXPECT_EQ(Children(Tree().GetFolderRoot()), ServerFolders(*account, "/"));
        const wxTreeItemId webItem = Find(web);
        ASSERT_TRUE(webItem.IsOk());
        EXPECT_EQ(Tree().GetSelection(), webItem);
        EXPECT_TRUE(Tree().IsExpanded(webItem));
        EXPECT_EQ(Children(webItem), ServerFolders(*account, web));
        // A subfolder that holds anything has an expand button (a placeholder child); an empty one none.
        for (const std::string& sub : Children(webItem)) {
            const bool holdsSomething = !fs::is_empty(account->LocalPath(web + "/" + sub));
            EXPECT_EQ(Children(Find(web + "/" + sub)), holdsSomething ? std::vector<std::string>{"1"} : std::vector<std::string>{})
                << sub;
        }
        EXPECT_EQ(Tree().GetItemImage(Tree().GetFolderRoot()), CFtpFolderTree::IMAGE_FOLDER);

        const std::vector<std::string> expectedLog = {"Connecting to " + account->Host() + " as " + account->User() + "...",
                                                      "Connected. Loading folders ....", "Folders loaded"};
        EXPECT_EQ(Log(), expectedLog);
        EXPECT_EQ(ReadAll(logPath).find(account->Password()), std::string::npos);
        // The page lets its connection go when its window goes.
        wizard.DestroyWindow();
        EXPECT_FALSE(state.m_pConnection);
        EXPECT_FALSE(state.m_pSession);
        EXPECT_EQ(account->Commands().back(), "QUIT");
        account.reset();
    }
}

TEST_F(FolderPageTest, AddressWithAPathOpensItAsFarAsItExists)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    ASSERT_TRUE(StartAccount());
    const struct {
        const char* host;
        const char* path;
        bool bold;
    } cases[] = {
        {"ftp://127.0.0.1/public_html/blog/2024/images", "/public_html/blog/2024/images/", true},
        {"ftp://127.0.0.1/public_html/blog/not-there/2024", "/public_html/blog/", false},
        // The port is not used (the server listens on 21 only); doubled and trailing "/" name nothing.
        {"ftp://127.0.0.1:2121//public_html//apps/", "/public_html/apps/", false},
        {"ftp://joe@127.0.0.1/public_html/My Folder", "/public_html/My Folder/", false},
        // A folder that holds nothing ends the walk in bold, whatever names are left.
        {"ftp://127.0.0.1/public_html/empty/deeper", "/public_html/empty/", true},
        {"ftp://127.0.0.1/public_html/apps", "/public_html/apps/", false},
        {"127.0.0.1/logs", "/logs/", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        OpenWizard(c.host);
        Press(ID_WIZNEXT);
        ASSERT_EQ(Active(), IDD_FOLDER);
        EXPECT_EQ(state.m_strFolderPath, c.path);
        std::string itemPath = c.path;
        itemPath.pop_back();
        const wxTreeItemId item = Find(itemPath);
        ASSERT_TRUE(item.IsOk());
        EXPECT_EQ(Tree().GetSelection(), item);
        EXPECT_EQ(Tree().IsBold(item), c.bold);
        EXPECT_TRUE(Enabled(wizard, ID_WIZNEXT));
        wizard.DestroyWindow();
    }
}

// Host texts and logins the page refuses, as the user sees them and as the log keeps them.
TEST_F(FolderPageTest, RefusedAddressesAndLogins)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    ASSERT_TRUE(StartAccount());
    const std::string connecting = "Connecting to %s as " + account->User() + "...";
    const struct {
        const char* label;
        std::string host;
        std::string password;
        const char* message;
        const char* edit;
        std::vector<std::string> tree;
        std::vector<std::string> logAfterConnecting;
    } cases[] = {
        {"http scheme", "http://127.0.0.1/", "", "Invalid URL", "", {}, {}},
        {"no address at all", "127.0.0.1:abc", "", "Invalid url", "Connecting ...", {std::string(" ") + kNoConnectionMessage}, {}},
        {"no server", "ftp://", "", "Invalid URL", "", {}, {}},
        {"wrong password", "127.0.0.1", "wrong", "530 Login incorrect.", "An FTP connection has not been established.", {},
         {"530 Login incorrect.", "An FTP connection has not been established."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ClearLog();
        OpenWizard(c.host, c.password);
        const std::size_t mark = account->Commands().size();
        wxTEST_DIALOG(Press(ID_WIZNEXT), ExpectMessage(c.message));
        ASSERT_EQ(Active(), IDD_FOLDER);
        EXPECT_EQ(folder.GetDlgItemText(IDC_FOLDER_PATH), c.edit);
        EXPECT_EQ(Children(), c.tree);
        EXPECT_FALSE(Enabled(wizard, ID_WIZNEXT));
        EXPECT_FALSE(Enabled(folder, IDC_FOLDER_CREATE));
        EXPECT_FALSE(state.m_pConnection);
        std::vector<std::string> expected = {"Connecting to " + c.host + " as " + account->User() + "..."};
        expected.insert(expected.end(), c.logAfterConnecting.begin(), c.logAfterConnecting.end());
        EXPECT_EQ(Log(), expected);
        if (c.tree.size() == 1) {
            wxTreeItemIdValue cookie;
            EXPECT_EQ(Tree().GetItemImage(Tree().GetFirstChild(Tree().GetRootItem(), cookie)),
                      CFtpFolderTree::IMAGE_ALERT);
            EXPECT_FALSE(Tree().HasFlag(wxTR_LINES_AT_ROOT)) << "no lines at the root without a connection";
        }
        if (std::string(c.label) != "wrong password") {
            EXPECT_EQ(CommandsSince(mark), std::vector<std::string>{}) << "nothing may reach the server";
        }
        wizard.DestroyWindow();
    }
    (void)connecting;
}

TEST_F(FolderPageTest, LoginFolderWithoutPublicHtmlIsWhereTheWalkStops)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    AccountOptions options;
    options.chroot = false;
    options.publicHtml = false;
    ASSERT_TRUE(StartAccount(options));
    OpenWizard();
    Press(ID_WIZNEXT);
    EXPECT_EQ(state.m_strFolderPath, account->LoginFolder() + "/");
    EXPECT_EQ(Tree().GetSelection(), Find(account->LoginFolder()));
    EXPECT_TRUE(Enabled(wizard, ID_WIZNEXT));
}

// Each expansion lists the folder once and each subfolder it found once (to know whether it gets an
// expand button); collapsing lists nothing, and expanding again lists again.
TEST_F(FolderPageTest, ExpansionCostsOneListingAndOneProbePerSubfolder)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    ASSERT_TRUE(StartAccount());
    OpenWizard();
    Press(ID_WIZNEXT);
    const wxTreeItemId apps = Find("/public_html/apps");
    ASSERT_TRUE(apps.IsOk());
    ASSERT_FALSE(Tree().IsExpanded(apps));

    std::size_t mark = account->Commands().size();
    ExpandAndWait(apps);
    const std::vector<std::string> expected = {"PORT", "LIST /public_html/apps", "PORT", "LIST /public_html/apps/forum",
                                               "PORT", "LIST /public_html/apps/wiki"};
    EXPECT_EQ(Normalized(CommandsSince(mark)), expected);
    EXPECT_EQ(Children(apps), (std::vector<std::string>{"forum", "wiki"}));

    mark = account->Commands().size();
    Tree().Collapse(apps);
    EXPECT_EQ(CommandsSince(mark), std::vector<std::string>{});
    ExpandAndWait(apps);
    EXPECT_EQ(Normalized(CommandsSince(mark)), expected);

    // A folder with only files has an expand button, and nothing under it once expanded.
    const wxTreeItemId files = Find("/public_html/files-only");
    EXPECT_EQ(Children(files), std::vector<std::string>{"1"});
    mark = account->Commands().size();
    ExpandAndWait(files);
    EXPECT_EQ(Children(files), std::vector<std::string>{});
    EXPECT_EQ(Normalized(CommandsSince(mark)), (std::vector<std::string>{"PORT", "LIST /public_html/files-only"}))
        << "one listing, no probe";
}

TEST_F(FolderPageTest, SelectionShowsThePathAndCreateFolderMakesTheFolderThere)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    ASSERT_TRUE(StartAccount());
    OpenWizard();
    Press(ID_WIZNEXT);

    Tree().SelectItem(Tree().GetFolderRoot());
    EXPECT_EQ(folder.GetDlgItemText(IDC_FOLDER_PATH), "/");
    Tree().SelectItem(Find("/public_html/apps"));
    EXPECT_EQ(folder.GetDlgItemText(IDC_FOLDER_PATH), "/public_html/apps/");

    struct Case {
        const char* label;
        const char* selected;
        const char* name;
        int answer;
        const char* message;  // empty: created
        const char* logLine;  // empty: nothing logged
    } cases[] = {
        {"created under a collapsed folder", "/public_html/apps", "site", IDOK, "", "Created site directory"},
        {"created in a folder that held nothing", "/public_html/nocgi", "first", IDOK, "", "Created first directory"},
        {"name taken", "/public_html", "apps", IDOK, "Failed to create apps directory", "Failed to create apps directory"},
        {"empty name", "/public_html", "", IDOK, "Failed to create  directory", "Failed to create  directory"},
        {"dialog cancelled", "/public_html", "ignored", IDCANCEL, "", ""},
        // The selected folder was removed on the server meanwhile: the change into it fails, and the
        // new folder must not be made wherever the connection happens to be.
        {"selected folder gone", "/public_html/empty", "gone", IDOK, "Failed to create gone directory",
         "Failed to create gone directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const wxTreeItemId parent = Find(c.selected);
        ASSERT_TRUE(parent.IsOk());
        Tree().SelectItem(parent);
        if (std::string(c.label) == "selected folder gone")
            fs::remove_all(account->LocalPath(c.selected));
        const std::size_t made0 = account->Commands().size();
        const std::vector<std::string> before = Children(parent);
        ClearLog();
        if (*c.message) {
            wxTEST_DIALOG(PressCreateFolder(), ExpectTemplateDialog(IDD_CREATE_FOLDER, c.answer, IDC_CREATE_FOLDER_NAME, c.name),
                          ExpectMessage(c.message));
        } else {
            wxTEST_DIALOG(PressCreateFolder(), ExpectTemplateDialog(IDD_CREATE_FOLDER, c.answer, IDC_CREATE_FOLDER_NAME, c.name));
        }
        EXPECT_EQ(Log(), *c.logLine ? std::vector<std::string>{c.logLine} : std::vector<std::string>{});

        const std::string made = std::string(c.selected) + "/" + c.name;
        if (!*c.message && c.answer == IDOK) {
            EXPECT_TRUE(fs::is_directory(account->LocalPath(made)));
            const wxTreeItemId item = Find(made);
            ASSERT_TRUE(item.IsOk());
            // The selected item is the listed one, the last of its name under the parent.
            EXPECT_EQ(Tree().GetSelection(), item);
            EXPECT_EQ(state.m_strFolderPath, made + "/");
            EXPECT_EQ(folder.GetDlgItemText(IDC_FOLDER_PATH), made + "/");
            EXPECT_EQ(Children(item), std::vector<std::string>{}) << "a new folder has no expand button";
            const std::vector<std::string> siblings = Children(parent);
            EXPECT_EQ(std::count(siblings.begin(), siblings.end(), std::string(c.name)), 1);
        } else {
            EXPECT_EQ(Children(parent), before);
            EXPECT_EQ(Tree().GetSelection(), parent);
            for (const std::string& sent : CommandsSince(made0))
                EXPECT_TRUE(std::string(c.label) != "selected folder gone" || sent.rfind("MKD", 0) != 0) << sent;
        }
    }
}

TEST_F(FolderPageTest, SessionThatCannotBeOpenedEndsTheActivationWithNothingEnabled)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    ASSERT_TRUE(StartAccount());
    const auto saved = CFolderPage::s_sessionFactory;
    CFolderPage::s_sessionFactory = []() -> std::unique_ptr<CInternetSession> {
        throw CInternetException(0, "no session");
    };
    OpenWizard();
    const std::size_t mark = account->Commands().size();
    wxTEST_DIALOG(Press(ID_WIZNEXT),
                  ExpectMessage("Cannot open an Internet Session.  Please check your internet configuration."));
    CFolderPage::s_sessionFactory = saved;
    EXPECT_EQ(Active(), IDD_FOLDER);
    EXPECT_EQ(Children(), std::vector<std::string>{});
    EXPECT_FALSE(Enabled(wizard, ID_WIZNEXT));
    EXPECT_FALSE(Enabled(folder, IDC_FOLDER_CREATE));
    EXPECT_EQ(CommandsSince(mark), std::vector<std::string>{});
}

} // namespace

namespace {

using Data = ScriptedReply::Data;

// The greeting, a refusal of TLS as a server without it answers, and a login. The tests that use it
// start with the user's remembered consent to plain FTP (AllowPlainFtp).
std::vector<ScriptedReply> PlainServerLogin()
{
    std::vector<ScriptedReply> replies = ScriptedFtpServer::Login();
    replies.insert(replies.begin() + 1, ScriptedReply{"500 'AUTH TLS': command not understood."});
    return replies;
}

std::vector<ScriptedReply> LoginThen(std::vector<ScriptedReply> more)
{
    std::vector<ScriptedReply> replies = PlainServerLogin();
    replies.insert(replies.end(), more.begin(), more.end());
    replies.push_back({"221 Goodbye."});
    return replies;
}

// A PWD reply, then one active listing (EPRT, LIST) with each of the listings' data in turn.
std::vector<ScriptedReply> PwdThenListings(const std::string& pwd, const std::vector<std::string>& listings)
{
    std::vector<ScriptedReply> replies = {{pwd}};
    for (const std::string& data : listings) {
        replies.push_back({"200 EPRT command successful."});
        replies.push_back({"150 Here comes the directory listing.", Data::Send, data, "226 Directory send OK."});
    }
    return replies;
}

// What no real server here does: an account whose root cannot be listed, whose login folder is not
// "/". The user is told where the installer cannot reach, and may still go on.
TEST_F(FolderPageTest, RootThatCannotBeListedShowsTheReachabilityMessage)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    AllowPlainFtp("127.0.0.1");
    ScriptedFtpServer server(LoginThen({{"257 \"/home/joe\" is the current directory"},
                                        {"200 EPRT command successful."},
                                        {"550 Permission denied."}}),
                             21);
    siteAddress = "http://127.0.0.1";
    OpenWizard("127.0.0.1", "secret");
    wxTEST_DIALOG(Press(ID_WIZNEXT),
                  ExpectMessage("Unfortunately, Installer cannot reach at /home/joe because of the way your FTP "
                                "account is setup. \n\nYou will need to perform a manual installation instead!"));
    EXPECT_EQ(Children(), std::vector<std::string>{"/"});
    EXPECT_EQ(Children(Tree().GetFolderRoot()), std::vector<std::string>{});
    EXPECT_EQ(Tree().GetSelection(), Tree().GetFolderRoot());
    EXPECT_EQ(state.m_strFolderPath, "/");
    EXPECT_TRUE(Enabled(wizard, ID_WIZNEXT));
    EXPECT_TRUE(Enabled(folder, IDC_FOLDER_CREATE));
    ASSERT_FALSE(Log().empty());
    EXPECT_EQ(Log().back(), "Folders loaded");
    // The connection ends before the server does.
    wizard.DestroyWindow();
}

// "." and ".." are not folders to show (one would open itself without end, the other leads above the
// web root); of two folders of one name the walk takes the first; the server's order is kept.
TEST_F(FolderPageTest, ListingKeepsTheServersNamesAndOrderAndTheWalkTakesTheFirstOfAName)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    const std::string root = "drwxr-xr-x 2 0 0 4096 Jan 01 2026 .\n"
                             "drwxr-xr-x 2 0 0 4096 Jan 01 2026 ..\n"
                             "drwxr-xr-x 2 0 0 4096 Jan 01 2026 web\n"
                             "-rw-r--r-- 1 0 0   12 Jan 01 2026 public_html\n"
                             "drwxr-xr-x 2 0 0 4096 Jan 01 2026 public_html\n"
                             "drwxr-xr-x 2 0 0 4096 Jan 01 2026 public_html\n";
    const std::string web = "drwxr-xr-x 2 0 0 4096 Jan 01 2026 site\n";
    // The root, a probe of each of its folders, then public_html as the walk opens it and a probe of
    // its folder.
    AllowPlainFtp("127.0.0.1");
    ScriptedFtpServer server(
        LoginThen(PwdThenListings("257 \"/\" is the current directory", {root, "", web, web, web, ""})), 21);
    siteAddress = "http://127.0.0.1";
    OpenWizard("127.0.0.1", "secret");
    Press(ID_WIZNEXT);
    const std::vector<std::string> names = {"web", "public_html", "public_html"};
    EXPECT_EQ(Children(Tree().GetFolderRoot()), names);
    // The first public_html: listed (site), the second still waiting with its placeholder.
    std::vector<wxTreeItemId> items;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId c = Tree().GetFirstChild(Tree().GetFolderRoot(), cookie); c.IsOk();
         c = Tree().GetNextChild(Tree().GetFolderRoot(), cookie))
        items.push_back(c);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(Tree().GetSelection(), items[1]);
    EXPECT_EQ(Children(items[1]), std::vector<std::string>{"site"});
    EXPECT_EQ(Children(items[2]), std::vector<std::string>{"1"});
    EXPECT_EQ(state.m_strFolderPath, "/public_html/");
    const std::vector<std::string> sent = server.Commands();
    const std::vector<std::string> lists = [&] {
        std::vector<std::string> l;
        for (const std::string& c : sent)
            if (c.rfind("LIST", 0) == 0)
                l.push_back(c);
        return l;
    }();
    EXPECT_EQ(lists, (std::vector<std::string>{"LIST /", "LIST /web", "LIST /public_html", "LIST /public_html",
                                               "LIST /public_html", "LIST /public_html/site"}));
    // The connection ends before the server does.
    wizard.DestroyWindow();
}

} // namespace

namespace {

// A server that answers the login and then misbehaves while the tree loads: what the user is told,
// whether the page can go on, and the line the log keeps with the server's own words.
struct LoadFault {
    const char* name;
    std::vector<ScriptedReply> afterLogin;
    std::string message;   // the one message box
    bool connected;        // the connection lives on: Next and Create Folder stay usable
    std::string logLine;   // a line the log must hold
};

void PrintTo(const LoadFault& f, std::ostream* os)
{
    *os << f.name;
}

std::vector<LoadFault> LoadFaults()
{
    const ScriptedReply pwd{"257 \"/\" is the current directory"};
    const ScriptedReply eprt{"200 EPRT command successful."};
    const std::string folder = "drwxr-xr-x    2 1000     1000         4096 Dec 12 14:24 site\n";
    std::string lines;
    for (int i = 0; i < 40; ++i)
        lines += "-rw-r--r--    1 0        0               1 Dec 12 14:24 f" + std::to_string(i) + "\n";
    return {
        {"root refused", {pwd, eprt, {"550 Permission denied."}},
         "The folder cannot be listed: 550 Permission denied.", true,
         "The folder cannot be listed: 550 Permission denied."},
        {"200 to LIST", {pwd, eprt, {"200 Command okay."}},
         "The folder cannot be listed: Unexpected reply: 200 Command okay.", true,
         "Cannot list /: Unexpected reply: 200 Command okay."},
        {"data from another address, then 226", {pwd, eprt, {"226 Transfer complete.", Data::Stranger, folder}},
         "The folder cannot be listed: Refused a data connection from 127.0.0.2", true,
         "Refused a data connection from 127.0.0.2"},
        {"421 after the data", {pwd, eprt, {"150 Here comes the directory listing.", Data::Send, folder, "421 Timeout."}},
         "421 Timeout.", false, "421 Timeout."},
        {"closed in the middle of the listing",
         {pwd, eprt, {"150 Here comes the directory listing.", Data::SendAndDrop, lines}},
         "Connection closed by the server", false, "Connection closed by the server"},
        {"silent PWD", {{""}}, "Connection timed out", false, "Connection timed out"},
    };
}

class FolderPageLoadFault : public FolderPageTest, public ::testing::WithParamInterface<LoadFault> {};

TEST_P(FolderPageLoadFault, IsSaidLoggedAndLeavesThePageAsTheConnectionIs)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    const LoadFault& f = GetParam();
    std::vector<ScriptedReply> replies = PlainServerLogin();
    replies.insert(replies.end(), f.afterLogin.begin(), f.afterLogin.end());
    AllowPlainFtp("127.0.0.1");
    ScriptedFtpServer server(replies, 21);
    const auto saved = CFolderPage::s_sessionFactory;
    CFolderPage::s_sessionFactory = [] {
        auto session = std::make_unique<CInternetSession>();
        session->SetTimeout(1);
        return session;
    };
    siteAddress = "http://127.0.0.1";
    OpenWizard("127.0.0.1", "secret");
    wxTEST_DIALOG(Press(ID_WIZNEXT), ExpectMessage(f.message));
    CFolderPage::s_sessionFactory = saved;
    EXPECT_EQ(Active(), IDD_FOLDER);
    EXPECT_EQ(Enabled(wizard, ID_WIZNEXT), f.connected);
    EXPECT_EQ(Enabled(folder, IDC_FOLDER_CREATE), f.connected);
    EXPECT_TRUE(Enabled(wizard, ID_WIZBACK));
    const std::vector<std::string> log = Log();
    EXPECT_NE(std::find(log.begin(), log.end(), f.logLine), log.end()) << ::testing::PrintToString(log);
    if (!f.connected) {
        EXPECT_EQ(folder.GetDlgItemText(IDC_FOLDER_PATH), kNoConnectionMessage);
        EXPECT_EQ(log.back(), kNoConnectionMessage);
    }
    wizard.DestroyWindow();
}

INSTANTIATE_TEST_SUITE_P(Faults, FolderPageLoadFault, ::testing::ValuesIn(LoadFaults()),
                         [](const ::testing::TestParamInfo<LoadFault>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// A long login folder (a reply of more than 4 KiB) is a login folder like any other: the walk starts
// from it.
TEST_F(FolderPageTest, LongLoginFolderIsWalkedLikeAnyOther)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    const std::string longName(5000, 'x');
    const std::string root = "drwxr-xr-x 2 0 0 4096 Jan 01 2026 " + longName + "\n";
    AllowPlainFtp("127.0.0.1");
    ScriptedFtpServer server(
        LoginThen(PwdThenListings("257 \"/" + longName + "\" is the current directory", {root, "", ""})), 21);
    siteAddress = "http://127.0.0.1";
    OpenWizard("127.0.0.1", "secret");
    Press(ID_WIZNEXT);
    EXPECT_EQ(Children(Tree().GetFolderRoot()), std::vector<std::string>{longName});
    EXPECT_EQ(state.m_strFolderPath, "/" + longName + "/");
    EXPECT_TRUE(Enabled(wizard, ID_WIZNEXT));
    wizard.DestroyWindow();
}

// Names a server lists that are not names of folders the installer can use: a CR that a server
// reading commands up to a bare CR would take as the end of one (the rest a command of its own), a
// NUL, a "/", bytes that are not UTF-8, "." and "..". None is shown, nothing is sent for any of them;
// a link is shown and opens as a folder.
TEST_F(FolderPageTest, NamesThatAreNotFolderNamesAreNeverShownNorSent)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    const std::string d = "drwxr-xr-x 2 0 0 4096 Jan 01 2026 ";
    const std::string root = d + ".\n" + d + "..\n" + d + "cr\rDELE victim.txt\n" + d + std::string("nul\0x", 5) +
                             "\n" + d + "a/b\n" + d + "bad\xff\n" +
                             "lrwxrwxrwx 1 0 0 11 Jan 01 2026 docs -> public_html\n" + d + "public_html\n";
    // The root, a probe of docs and of public_html, public_html as the walk opens it; then docs
    // opened by the user.
    AllowPlainFtp("127.0.0.1");
    ScriptedFtpServer server(
        LoginThen(PwdThenListings("257 \"/\" is the current directory", {root, "", "", "", ""})), 21, true);
    siteAddress = "http://127.0.0.1";
    OpenWizard("127.0.0.1", "secret");
    Press(ID_WIZNEXT);
    EXPECT_EQ(Children(Tree().GetFolderRoot()), (std::vector<std::string>{"docs", "public_html"}));
    Tree().SelectItem(Find("/docs"));
    EXPECT_EQ(state.m_strFolderPath, "/docs/");
    wizard.DestroyWindow();
    server.WaitForEnd();
    const std::string received = server.Received();
    EXPECT_EQ(received.find("DELE"), std::string::npos) << ::testing::PrintToString(received);
    for (const char* part : {"cr", "nul", "a/b", "bad", "/.", "/.."})
        EXPECT_EQ(received.find(std::string("LIST /") + (part[0] == '/' ? part + 1 : part)), std::string::npos)
            << part;
    std::vector<std::string> lists;
    for (const std::string& c : server.Commands())
        if (c.rfind("LIST", 0) == 0)
            lists.push_back(c);
    EXPECT_EQ(lists, (std::vector<std::string>{"LIST /", "LIST /docs", "LIST /public_html"}));
}

// Cancel while the server says nothing after LIST: the wizard closes at once, without waiting for
// the step's deadline.
TEST_F(FolderPageTest, CancelDuringAStalledLoadEndsAtOnce)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    AllowPlainFtp("127.0.0.1");
    ScriptedFtpServer server(
        LoginThen({{"257 \"/\" is the current directory"}, {"200 EPRT command successful."}, {""}}), 21);
    siteAddress = "http://127.0.0.1";
    OpenWizard("127.0.0.1", "secret");
    wxCommandEvent click(wxEVT_BUTTON, ID_WIZNEXT);
    click.SetEventObject(wizard.GetDlgItem(ID_WIZNEXT));
    wizard.GetDlgItem(ID_WIZNEXT)->GetEventHandler()->ProcessEvent(click);
    ASSERT_TRUE(PumpUntil([&] { return folder.IsBusy(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto asked = std::chrono::steady_clock::now();
    wizard.OnCancel();
    EXPECT_EQ(wizard.GetModalResult(), IDCANCEL);
    wizard.DestroyWindow();
    // Far below the 60 seconds the step would wait for the silent server.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
    EXPECT_FALSE(folder.IsBusy());
}

} // namespace
