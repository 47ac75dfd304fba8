// The hosting account against its real servers: its life, its user, its FTP server's settings and
// protocol log.
#include <pwd.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "servers/NetworkTest.h"
#include "servers/selftest/Clients.h"
#include "support/ReadAll.h"

namespace fs = std::filesystem;

namespace {

std::set<std::string> NamesIn(const std::string& folder)
{
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        names.insert(entry.path().filename().string());
    return names;
}

std::set<std::string> AsSet(const std::vector<std::string>& v)
{
    return {v.begin(), v.end()};
}

} // namespace

TEST(HostingAccount, StopsEveryProcessAndRemovesEveryFile)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    const std::string passwd = ReadAll("/etc/passwd");
    const std::string shadow = ReadAll("/etc/shadow");
    const std::string group = ReadAll("/etc/group");
    const std::set<std::string> home = NamesIn("/home");
    std::vector<int> processes;
    std::string base, user;
    {
        HostingAccount account;
        START_ACCOUNT(account);
        base = account.BaseFolder();
        user = account.User();
        ASSERT_TRUE(fs::is_directory(account.WebRoot()));
        EXPECT_EQ(fs::status(base).permissions() & fs::perms::all, fs::perms(0755));

        // A logged-in session adds its own processes below the listener.
        FtpClient ftp(account.Host());
        ASSERT_TRUE(ftp.LogIn(account));
        processes = account.Processes();
        EXPECT_GE(processes.size(), 5u);  // two holders, two servers, a session
        for (int pid : {account.FtpPid(), account.WebPid()}) {
            EXPECT_GT(pid, 0);
            EXPECT_NE(std::find(processes.begin(), processes.end(), pid), processes.end()) << pid;
        }
        // The user exists for the servers only.
        EXPECT_EQ(getpwnam(user.c_str()), nullptr);
        EXPECT_EQ(ReadAll("/etc/passwd"), passwd);
        EXPECT_EQ(NamesIn("/home"), home);
    }
    for (int pid : processes)
        EXPECT_TRUE(Gone(pid)) << "process " << pid << " still runs";
    EXPECT_FALSE(fs::exists(base)) << base;
    EXPECT_FALSE(Accepts("127.0.0.1", 21));
    EXPECT_FALSE(Accepts("127.0.0.1", 80));
    EXPECT_EQ(ReadAll("/etc/passwd"), passwd);
    EXPECT_EQ(ReadAll("/etc/shadow"), shadow);
    EXPECT_EQ(ReadAll("/etc/group"), group);
    EXPECT_EQ(NamesIn("/home"), home);
}

class LoginTest : public testing::TestWithParam<bool> {};

TEST_P(LoginTest, LogsInWithItsPasswordOnlyAndStartsInItsLoginFolder)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    AccountOptions options;
    options.chroot = GetParam();
    HostingAccount account(options);
    START_ACCOUNT(account);
    const std::string login = options.chroot ? "/" : "/home/" + account.User();
    EXPECT_EQ(account.LoginFolder(), login);

    FtpClient wrong(account.Host());
    EXPECT_EQ(wrong.Send("USER " + account.User()), 331);
    std::string reply;
    EXPECT_EQ(wrong.Send("PASS " + account.Password() + "x", &reply), 530) << reply;

    FtpClient ftp(account.Host());
    ASSERT_TRUE(ftp.LogIn(account));
    EXPECT_EQ(ftp.Send("PWD", &reply), 257);
    EXPECT_EQ(reply, "257 \"" + login + "\" is the current directory");
    // The login folder's files are the ones LocalPath names.
    EXPECT_EQ(AsSet(ftp.Names(login)), NamesIn(account.LocalPath()));
    EXPECT_EQ(account.LocalPath(login + (options.chroot ? "" : "/") + "public_html"), account.WebRoot());
    if (!options.chroot) {
        // Without a chroot the whole machine shows, with the account's own /home.
        EXPECT_EQ(AsSet(ftp.Names("/home")), std::set<std::string>{account.User()});
        EXPECT_EQ(account.LocalPath("/home"), account.BaseFolder() + "/home");
        EXPECT_EQ(account.LocalPath("/etc/hostname"), "/etc/hostname");
    }
}

INSTANTIATE_TEST_SUITE_P(Chroot, LoginTest, testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Chroot" : "HomeFolder"; });

struct LayoutCase {
    const char* name;
    bool publicHtml;
    bool emptyPublicHtml;
    std::set<std::string> login;
    std::set<std::string> webRoot;
    friend void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }
};

class LayoutTest : public testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutTest, LoginFolderAsOnASharedHost)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    const LayoutCase& c = GetParam();
    AccountOptions options;
    options.publicHtml = c.publicHtml;
    options.emptyPublicHtml = c.emptyPublicHtml;
    HostingAccount account(options);
    START_ACCOUNT(account);
    FtpClient ftp(account.Host());
    ASSERT_TRUE(ftp.LogIn(account));
    EXPECT_EQ(AsSet(ftp.Names("/")), c.login);
    if (c.publicHtml) {
        EXPECT_EQ(AsSet(ftp.Names("/public_html")), c.webRoot);
    }
    if (!c.webRoot.empty()) {
        EXPECT_EQ(AsSet(ftp.Names("/public_html/files-only")), (std::set<std::string>{"a.txt", "b.txt"}));
        EXPECT_EQ(AsSet(ftp.Names("/public_html/My Folder")), std::set<std::string>{"note.txt"});
        EXPECT_TRUE(ftp.Names("/public_html/empty").empty());
        EXPECT_FALSE(ftp.Names("/public_html/blog").empty());
    }
    EXPECT_TRUE(ftp.Names("/tmp").empty());
    // Everything belongs to the account's user, as uploads will.
    for (const auto& entry : fs::recursive_directory_iterator(account.LocalPath())) {
        struct stat st{};
        ASSERT_EQ(lstat(entry.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, account.Uid()) << entry.path();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Options, LayoutTest,
    testing::Values(LayoutCase{"Default", true, false, {"public_html", "logs", "mail", "tmp"},
                               {"index.html", "apps", "blog", "shop", "empty", "files-only", "My Folder", "nocgi"}},
                    LayoutCase{"EmptyWebRoot", true, true, {"public_html", "logs", "mail", "tmp"}, {}},
                    LayoutCase{"NoWebRoot", false, false, {"logs", "mail", "tmp"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The options that change the FTP server's answers, each with the reply it gives.
struct ReplyCase {
    const char* name;
    void (*set)(AccountOptions&);
    const char* command;
    const char* reply;
    friend void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }
};

class ReplyTest : public testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyTest, OptionsReachTheFtpServer)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    const ReplyCase& c = GetParam();
    AccountOptions options;
    c.set(options);
    HostingAccount account(options);
    START_ACCOUNT(account);
    FtpClient ftp(account.Host());
    ASSERT_TRUE(ftp.LogIn(account));
    std::string reply;
    ftp.Send(c.command, &reply);
    EXPECT_EQ(reply.rfind(c.reply, 0), 0u) << reply;
}

INSTANTIATE_TEST_SUITE_P(
    Options, ReplyTest,
    testing::Values(
        ReplyCase{"ChmodAllowed", [](AccountOptions&) {}, "SITE CHMOD 755 public_html/index.html", "200 SITE CHMOD command ok."},
        ReplyCase{"ChmodRefused", [](AccountOptions& o) { o.chmodAllowed = false; }, "SITE CHMOD 755 public_html/index.html",
                  "500 Unknown SITE command."},
        ReplyCase{"PortAllowed", [](AccountOptions&) {}, "PORT 127,0,0,1,4,1", "200 PORT command successful. Consider using PASV."},
        ReplyCase{"PortRefused", [](AccountOptions& o) { o.activeAllowed = false; }, "PORT 127,0,0,1,4,1", "550 Permission denied."},
        ReplyCase{"EprtAllowed", [](AccountOptions&) {}, "EPRT |1|127.0.0.1|1025|", "200 EPRT command successful. Consider using EPSV."},
        ReplyCase{"EprtRefused", [](AccountOptions& o) { o.activeAllowed = false; }, "EPRT |1|127.0.0.1|1025|", "550 Permission denied."},
        ReplyCase{"PassiveStaysWithoutActive", [](AccountOptions& o) { o.activeAllowed = false; }, "PASV", "227 Entering Passive Mode"}),
    [](const auto& info) { return std::string(info.param.name); });
