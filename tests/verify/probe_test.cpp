// The test-script probe against the real vsftpd and lighttpd, without a window: what it shows and asks
// (through a recording view whose URL prompt is answered from a list), what it logs, which commands
// reach the server, and that the script it put in the chosen folder is gone afterwards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include <unistd.h>

#include "core/InstallerCore.h"
#include "servers/NetworkTest.h"
#include "support/AccountLogin.h"
#include "support/LogLines.h"
#include "support/ReadAll.h"
#include "verify/TestScriptProbe.h"

namespace fs = std::filesystem;

namespace {

const std::string kCgiBinError = "Verification failed.\nError: Script will need to be installed under cgi-bin directory.";

std::string Verifying(const std::string& url)
{
    return "Verifying directory at " + url + "....       ";
}

// Everything the probe asks of its view, in order, as one line each. The URL prompt takes its answers
// from `typed`, one a prompt; std::nullopt (or an empty list) is the Cancel button.
class RecordingProbeView : public IProbeView {
public:
    void SetStatusText(const std::string& strText) override { events.push_back("status: " + strText); }
    void ShowMessage(const std::string& strMessage) override { events.push_back("message: " + strMessage); }
    bool AskFolderUrl(std::string& strText) override
    {
        std::optional<std::string> answer;
        if (!typed.empty()) {
            answer = typed.front();
            typed.pop_front();
        }
        events.push_back("prompt: " + strText + (answer ? " -> " + *answer : " -> cancel"));
        if (answer)
            strText = *answer;
        return answer.has_value();
    }
    void BeginWaitCursor() override { events.push_back("wait"); }
    void EndWaitCursor() override { events.push_back("end wait"); }

    std::deque<std::optional<std::string>> typed;
    std::vector<std::string> events;
};

class TestScriptProbeTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!InPrivateNetwork())
            GTEST_SKIP() << "needs a private network: " << PrivateNetworkProblem();
        std::string pattern = (fs::temp_directory_path() / "kestrune-probe-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        scratch = pattern;
        fs::create_directory(scratch / "tmp");
        const char* saved = std::getenv("TMPDIR");
        savedTmpDir = saved ? std::optional<std::string>(saved) : std::nullopt;
        setenv("TMPDIR", (scratch / "tmp").c_str(), 1);
        ASSERT_TRUE(theCore.m_log.Open((scratch / "QVInstaller.log").string()));
    }
    void TearDown() override
    {
        probe.reset();
        connection.reset();
        session.reset();
        account.reset();
        if (scratch.empty())
            return;
        theCore.m_log.Close();
        if (savedTmpDir)
            setenv("TMPDIR", savedTmpDir->c_str(), 1);
        else
            unsetenv("TMPDIR");
        fs::remove_all(scratch);
    }

    // Starts the account and logs in to it as the folder page does.
    bool Connect(AccountOptions options = {})
    {
        probe.reset();
        return StartAndLogIn(options, account, session, connection);
    }

    // "Next >" on the folder page with folderPath chosen: the probe's answer. The log, the view and
    // the list of commands start empty.
    int Next(const std::string& folderPath, const std::string& siteAddress)
    {
        fs::resize_file(scratch / "QVInstaller.log", 0);
        view.events.clear();
        mark = account ? account->Commands().size() : 0;
        probe = std::make_unique<CTestScriptProbe>(view, session.get(), connection.get(), siteAddress);
        return probe->OnWizardNext(folderPath);
    }

    std::vector<std::string> Log() const { return LogMessages(scratch / "QVInstaller.log"); }
    // The commands since Next() that work on the folder and its files (no TYPE, PORT, PASV...).
    std::vector<std::string> FileCommands() const
    {
        std::vector<std::string> commands;
        const std::vector<std::string> all = account->Commands();
        for (std::size_t i = mark; i < all.size(); ++i)
            for (const char* verb : {"CWD ", "STOR ", "SITE ", "DELE "})
                if (all[i].rfind(verb, 0) == 0)
                    commands.push_back(all[i]);
        return commands;
    }
    bool RemoteScriptExists(const std::string& folderPath) const
    {
        return fs::exists(account->LocalPath(folderPath + "test.cgi"));
    }

    fs::path scratch;
    std::optional<std::string> savedTmpDir;
    std::unique_ptr<HostingAccount> account;
    std::unique_ptr<CInternetSession> session;
    std::shared_ptr<CFtpConnection> connection;
    RecordingProbeView view;
    std::unique_ptr<CTestScriptProbe> probe;
    std::size_t mark = 0;
};

// The script goes up, is marked executable, runs when requested and is removed, whether or not the
// server converts ASCII uploads (it travels with CR LF line ends and runs only with LF).
TEST_F(TestScriptProbeTest, ScriptThatRunsVerifiesTheFolderAndIsRemovedAfterwards)
{
    for (const bool conversion : {false, true}) {
        SCOPED_TRACE(conversion ? "server converts ASCII uploads" : "server stores ASCII uploads as sent");
        AccountOptions options;
        options.asciiConversion = conversion;
        ASSERT_TRUE(Connect(options));
        const std::string url = account->SiteAddress() + "/apps/test.cgi";

        EXPECT_EQ(Next("/public_html/apps/", account->SiteAddress() + "//"), 0);
        EXPECT_EQ(view.events, (std::vector<std::string>{"status: " + Verifying(url), "status: "}));
        EXPECT_EQ(Log(), (std::vector<std::string>{Verifying(url), "SITE chmod 755 test.cgi OK.", "Directory verified."}));
        EXPECT_EQ(FileCommands(), (std::vector<std::string>{"CWD /public_html/apps/", "STOR test.cgi",
                                                            "SITE chmod 755 test.cgi", "DELE test.cgi"}));
        EXPECT_FALSE(RemoteScriptExists("/public_html/apps/"));
        // The probe's copy of the site address lost its trailing "/" characters; nothing replaced it.
        EXPECT_EQ(probe->SiteAddress(), account->SiteAddress());
        EXPECT_FALSE(probe->SiteAddressReplaced());
        EXPECT_EQ(probe->TypedFolderUrl(), "");
        EXPECT_TRUE(probe->ReachedFolder());
        // The local copy stays in the installer's temporary folder, byte for byte the installer's own.
        const fs::path local = scratch / "tmp" / ("kestrune-installer-" + std::to_string(geteuid())) / "test.cgi";
        EXPECT_EQ(ReadAll(local), ReadAll(KESTRUNE_TEST_CGI));
    }
}

// Every way the probe fails after it reached the folder: the message and log line the user gets,
// whether the prompt was shown (and cancelled), and the script gone from the server in each case.
TEST_F(TestScriptProbeTest, FailuresInTheFolderEndWithTheirMessageAndTheScriptRemoved)
{
    const struct {
        const char* label;
        std::vector<std::string> ftpConfig;
        bool chmodAllowed;
        const char* folder;
        const char* urlPath;
        const char* chmodLine;  // empty: the upload failed, no chmod is sent
        bool prompted;
        const char* message;
    } cases[] = {
        {"CGI does not run in the folder: the script comes back as text", {}, true, "/public_html/nocgi/",
         "/nocgi/test.cgi", "SITE chmod 755 test.cgi OK.", false, kCgiBinError.c_str()},
        {"a folder outside the web root: a not-found page that never says 404 is still not found", {}, true,
         "/logs/", "/logs/test.cgi", "SITE chmod 755 test.cgi OK.", true, kCgiBinError.c_str()},
        {"chmod refused: the script cannot run", {}, false, "/public_html/apps/", "/apps/test.cgi",
         "SITE chmod 755 test.cgi FALED.", false, kCgiBinError.c_str()},
        {"upload refused", {"cmds_denied=STOR"}, true, "/public_html/apps/", "/apps/test.cgi", "", false,
         "Verification failed.\nError:Failed to upload test.cgi file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        AccountOptions options;
        options.chmodAllowed = c.chmodAllowed;
        options.ftpConfig = c.ftpConfig;
        ASSERT_TRUE(Connect(options));
        const std::string url = account->SiteAddress() + c.urlPath;
        EXPECT_EQ(Next(c.folder, account->SiteAddress()), -1);

        std::vector<std::string> events{"status: " + Verifying(url)};
        std::vector<std::string> log{Verifying(url)};
        if (*c.chmodLine)
            log.push_back(c.chmodLine);
        if (c.prompted) {
            events.push_back("prompt: " + account->SiteAddress() + " -> cancel");
            log.push_back(url + "  is not valid  URL, asking  user for correct one...");
        }
        events.push_back("message: " + std::string(c.message));
        events.push_back("status: ");
        log.push_back(c.message);
        EXPECT_EQ(view.events, events);
        EXPECT_EQ(Log(), log);

        std::vector<std::string> commands{"CWD " + std::string(c.folder), "STOR test.cgi"};
        if (*c.chmodLine)
            commands.push_back("SITE chmod 755 test.cgi");
        commands.push_back("DELE test.cgi");
        EXPECT_EQ(FileCommands(), commands);
        EXPECT_FALSE(RemoteScriptExists(c.folder));
        EXPECT_EQ(probe->SiteAddress(), account->SiteAddress());
        EXPECT_FALSE(probe->SiteAddressReplaced());
    }
}

// A folder outside the web root whose derived address gets a not-found page that says 404: the user
// is asked for the folder's address until one is found. The prompt shows what was typed last,
// shortened; the address found replaces the site address.
TEST_F(TestScriptProbeTest, FolderOutsideTheWebRootIsAskedForUntilATypedAddressIsFound)
{
    AccountOptions options;
    options.notFoundSays404 = true;
    options.webAliases = {{"/~logs/", "logs"}};
    ASSERT_TRUE(Connect(options));
    const std::string base = account->SiteAddress();
    const std::string derived = base + "/logs/test.cgi";
    view.typed = {"", base + "/nothing///", base + "/~logs/"};

    EXPECT_EQ(Next("/logs/", base + "/"), 0);
    EXPECT_EQ(view.events, (std::vector<std::string>{
                               "status: " + Verifying(derived),
                               "prompt: " + base + " -> ",
                               "wait", "status: " + Verifying("/test.cgi"), "end wait",
                               "prompt:  -> " + base + "/nothing///",
                               "wait", "status: " + Verifying(base + "/nothing/test.cgi"), "end wait",
                               "prompt: " + base + "/nothing -> " + base + "/~logs/",
                               "wait", "status: " + Verifying(base + "/~logs/test.cgi"), "end wait",
                               "status: ",
                           }));
    EXPECT_EQ(Log(), (std::vector<std::string>{
                         Verifying(derived), "SITE chmod 755 test.cgi OK.",
                         derived + "  is not valid  URL, asking  user for correct one...", "User typed ",
                         Verifying("/test.cgi"), "Request of /test.cgi failed: Invalid URL",
                         "User typed " + base + "/nothing///", Verifying(base + "/nothing/test.cgi"),
                         "User typed " + base + "/~logs/", Verifying(base + "/~logs/test.cgi"), "Directory verified."}));
    EXPECT_EQ(FileCommands(), (std::vector<std::string>{"CWD /logs/", "STOR test.cgi", "SITE chmod 755 test.cgi",
                                                        "DELE test.cgi"}));
    EXPECT_FALSE(RemoteScriptExists("/logs/"));
    EXPECT_EQ(probe->SiteAddress(), base + "/~logs");
    EXPECT_TRUE(probe->SiteAddressReplaced());
    EXPECT_EQ(probe->TypedFolderUrl(), base + "/~logs");
}

// A typed address that finds the script but does not run it ends the prompt with the cgi-bin error;
// it still replaces the site address, as the folder's address was found.
TEST_F(TestScriptProbeTest, TypedAddressThatFindsTheScriptWithoutRunningItEndsWithTheCgiBinError)
{
    ASSERT_TRUE(Connect());
    const std::string base = account->SiteAddress();
    view.typed = {base + "/nocgi"};
    EXPECT_EQ(Next("/public_html/nocgi/", base + "/missing404"), -1);
    EXPECT_EQ(view.events, (std::vector<std::string>{
                               "status: " + Verifying(base + "/missing404/nocgi/test.cgi"),
                               "prompt: " + base + "/missing404 -> " + base + "/nocgi",
                               "wait", "status: " + Verifying(base + "/nocgi/test.cgi"), "end wait",
                               "message: " + kCgiBinError, "status: ",
                           }));
    EXPECT_FALSE(RemoteScriptExists("/public_html/nocgi/"));
    EXPECT_EQ(probe->SiteAddress(), base + "/nocgi");
    EXPECT_TRUE(probe->SiteAddressReplaced());
    EXPECT_EQ(probe->TypedFolderUrl(), base + "/nocgi");
}

TEST_F(TestScriptProbeTest, CancelAtThePromptEndsWithTheCgiBinErrorAndKeepsTheSiteAddress)
{
    ASSERT_TRUE(Connect());
    const std::string site = account->SiteAddress() + "/missing404";
    EXPECT_EQ(Next("/public_html/apps/", site + "/"), -1);
    EXPECT_EQ(view.events, (std::vector<std::string>{"status: " + Verifying(site + "/apps/test.cgi"),
                                                     "prompt: " + site + " -> cancel", "message: " + kCgiBinError,
                                                     "status: "}));
    EXPECT_EQ(Log().back(), kCgiBinError);
    EXPECT_EQ(FileCommands().back(), "DELE test.cgi");
    EXPECT_FALSE(RemoteScriptExists("/public_html/apps/"));
    EXPECT_EQ(probe->SiteAddress(), site);
    EXPECT_FALSE(probe->SiteAddressReplaced());
    EXPECT_EQ(probe->TypedFolderUrl(), "");
}

// Next with nothing to verify, or a probe that stops before it reaches the folder: the message, and
// nothing uploaded or removed: a "test.cgi" of the user's own where the connection is stays.
TEST_F(TestScriptProbeTest, NothingToVerifyOrAFolderNotReachedTouchesNothing)
{
    ASSERT_TRUE(Connect());
    std::ofstream(account->LocalPath("/test.cgi")) << "the user's own";
    const std::string site = account->SiteAddress();

    EXPECT_EQ(Next("", site), -1);
    EXPECT_EQ(view.events, std::vector<std::string>{"message: You must select destination folder"});
    EXPECT_EQ(Log(), std::vector<std::string>{});
    EXPECT_EQ(FileCommands(), std::vector<std::string>{});

    ASSERT_TRUE(connection->SetCurrentDirectory("/"));
    EXPECT_EQ(Next("/no-such-folder/", site), -1);
    EXPECT_EQ(view.events, (std::vector<std::string>{
                               "status: " + Verifying(site + "/no-such-folder/test.cgi"),
                               "message: Verification failed.\nError:Failed to set current directory on server",
                               "status: "}));
    EXPECT_EQ(FileCommands(), std::vector<std::string>{"CWD /no-such-folder/"});
    EXPECT_FALSE(probe->ReachedFolder());

    // The test script cannot be written locally (no temporary folder): nothing goes to the server.
    setenv("TMPDIR", (scratch / "missing").c_str(), 1);
    EXPECT_EQ(Next("/public_html/apps/", site), -1);
    setenv("TMPDIR", (scratch / "tmp").c_str(), 1);
    EXPECT_EQ(view.events, (std::vector<std::string>{"message: Verification failed.\nError:Failed to generate test.cgi file.",
                                                     "status: "}));
    EXPECT_EQ(FileCommands(), std::vector<std::string>{});
    EXPECT_EQ(ReadAll(account->LocalPath("/test.cgi")), "the user's own");

    // No connection (a failed reconnection after "< Back"), or no session.
    for (const bool noConnection : {true, false}) {
        fs::resize_file(scratch / "QVInstaller.log", 0);
        RecordingProbeView v;
        CTestScriptProbe p(v, noConnection ? session.get() : nullptr, noConnection ? nullptr : connection.get(), site);
        EXPECT_EQ(p.OnWizardNext("/public_html/apps/"), -1);
        EXPECT_EQ(v.events, std::vector<std::string>{"message: An FTP connection has not been established."});
        EXPECT_EQ(Log(), std::vector<std::string>{"An FTP connection has not been established."});
    }
    EXPECT_EQ(ReadAll(account->LocalPath("/test.cgi")), "the user's own");
}

// What one reply of the test script means: found unless the status or the first bytes say 404, ran
// when the reply begins with "1"; an empty reply is neither.
TEST(JudgeTestScriptReply, FoundUnless404RanWhenTheReplyBeginsWith1)
{
    const struct {
        long status;
        const char* body;
        bool found;
        bool ran;
    } cases[] = {
        {200, "1\n", true, true},
        {200, "10 items", true, true},
        {200, "#!/usr/bin/perl\nprint 1;\n", true, false},
        {200, " 1", true, false},
        {500, "<h1>500 Internal Server Error</h1>", true, false},
        {403, "Forbidden", true, false},
        {404, "Not Found", false, false},
        {404, "1", false, true},
        {200, "<title>404 - Not Found</title>", false, false},
        {200, "1 of 404", false, true},
        {200, "", false, false},
        {404, "", false, false},
        {0, "1", true, true},
        // A redirect to another host, not followed: its body proves nothing.
        {302, "1", false, false},
        {301, "<html>Moved Permanently</html>", false, false},
    };
    for (const auto& c : cases) {
        const TestScriptVerdict v = JudgeTestScriptReply(c.status, c.body);
        EXPECT_EQ(v.found, c.found) << c.status << " " << c.body;
        EXPECT_EQ(v.ran, c.ran) << c.status << " " << c.body;
    }
}

} // namespace
