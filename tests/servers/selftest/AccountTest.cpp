// The hosting account against its real servers: its life, its user, its FTP server's settings and
// protocol log.
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include <Poco/Net/ServerSocket.h>

#include "servers/NetworkTest.h"
#include "servers/selftest/Clients.h"
#include "support/ReadAll.h"

namespace fs = std::filesystem;

namespace {

// A missing or unreadable folder gives an empty set, because ec takes the error instead of an
// exception.
std::set<std::string> NamesIn(const std::string& folder)
{
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        names.insert(entry.path().filename().string());
    return names;
}

// A listing as a set, so comparisons ignore order.
std::set<std::string> AsSet(const std::vector<std::string>& v)
{
    return {v.begin(), v.end()};
}

} // namespace

TEST(HostingAccount, StopsEveryProcessAndRemovesEveryFile)
{
    // The user files and /home are read first, so that after the account's scope they can be
    // compared byte for byte.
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
        // Only the permission bits are compared, against 0755.
        EXPECT_EQ(fs::status(base).permissions() & fs::perms::all, fs::perms(0755));

        // A logged-in session adds its own processes below the listener.
        FtpClient ftp(account.Host());
        ASSERT_TRUE(ftp.LogIn(account));
        // Taken while logged in, so the session's process is among those that must be gone
        // afterwards.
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

// Runs once with a chroot, where the login folder is "/", and once without, where it is
// /home/<user>.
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
    // 331 asks for the password; the right password with an x appended must then give 530.
    EXPECT_EQ(wrong.Send("USER " + account.User()), 331);
    std::string reply;
    EXPECT_EQ(wrong.Send("PASS " + account.Password() + "x", &reply), 530) << reply;

    FtpClient ftp(account.Host());
    ASSERT_TRUE(ftp.LogIn(account));
    EXPECT_EQ(ftp.Send("PWD", &reply), 257);
    EXPECT_EQ(reply, "257 \"" + login + "\" is the current directory");
    // The login folder's files are the ones LocalPath names.
    EXPECT_EQ(AsSet(ftp.Names(login)), NamesIn(account.LocalPath()));
    // With a chroot this names "/public_html"; without one the slash is added, giving
    // "/home/<user>/public_html".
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

// Each case lists the names expected in the login folder and in public_html; an empty webRoot
// skips the subfolder checks.
struct LayoutCase {
    const char* name;
    bool publicHtml;
    bool emptyPublicHtml;
    std::set<std::string> login;
    std::set<std::string> webRoot;
    // PrintTo gives gtest the case name for its failure messages.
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
    // Only the Default case has web files, so only it checks their subfolders.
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
    // set changes the default options for the case; an empty lambda keeps the defaults.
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
    // rfind at position 0 tests for a prefix: the reply must start with c.reply, which leaves room
    // for trailing text such as PASV's address.
    EXPECT_EQ(reply.rfind(c.reply, 0), 0u) << reply;
}

// PORT 127,0,0,1,4,1 names port 4*256+1 = 1025, the same port as the EPRT cases.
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

// Each start that cannot work fails with the reason, in the servers' own words where they have
// some, and leaves nothing running.
struct StartErrorCase {
    const char* name;
    void (*set)(AccountOptions&);
    int takenPort;  // something else listens on 127.0.0.9 there
    const char* error;
    friend void PrintTo(const StartErrorCase& c, std::ostream* os) { *os << c.name; }
};

class StartErrorTest : public testing::TestWithParam<StartErrorCase> {};

TEST_P(StartErrorTest, FailsWithTheReasonAndLeavesNothingRunning)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    const StartErrorCase& c = GetParam();
    Poco::Net::ServerSocket other;
    if (c.takenPort) {
        other.bind(Poco::Net::SocketAddress("127.0.0.9", static_cast<Poco::UInt16>(c.takenPort)));
        other.listen();
    }

    AccountOptions options;
    c.set(options);
    std::string base;
    {
        HostingAccount account(options);
        // A failed start must leave no processes and both ids at -1.
        EXPECT_FALSE(account.Start());
        EXPECT_NE(account.Error().find(c.error), std::string::npos) << account.Error();
        EXPECT_TRUE(account.Processes().empty());
        EXPECT_EQ(account.FtpPid(), -1);
        EXPECT_EQ(account.WebPid(), -1);
        base = account.BaseFolder();
    }
    // base is empty when the start failed before making its folder; otherwise the folder must be
    // gone once the account is destroyed.
    if (!base.empty()) {
        EXPECT_FALSE(fs::exists(base)) << base;
    }
}

// Errors are matched as substrings, so a case may give only part of the message, as NotAnAddress
// does.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartErrorTest,
    testing::Values(
        StartErrorCase{"FtpPortTaken", [](AccountOptions& o) { o.address = "127.0.0.9"; }, 21,
                       "port 21 on 127.0.0.9 is already taken (Address already in use)"},
        StartErrorCase{"WebPortTaken", [](AccountOptions& o) { o.address = "127.0.0.9"; }, 80,
                       "port 80 on 127.0.0.9 is already taken (Address already in use)"},
        StartErrorCase{"NotLoopback", [](AccountOptions& o) { o.address = "192.0.2.1"; }, 0,
                       "\"192.0.2.1\" is not a loopback address (127.x.x.x)"},
        StartErrorCase{"NotAnAddress", [](AccountOptions& o) { o.address = "localhost"; }, 0,
                       "\"localhost\" is not a loopback address"},
        StartErrorCase{"FtpConfigRejected", [](AccountOptions& o) { o.ftpConfig.push_back("no_such_setting=YES"); }, 0,
                       "vsftpd stopped at start (status 2): 500 OOPS: unrecognised variable in config file: no_such_setting"},
        StartErrorCase{"WebConfigRejected", [](AccountOptions& o) { o.webConfig.push_back("server.modules += (\"mod_none\")"); }, 0,
                       "/usr/lib/lighttpd/mod_none.so: cannot open shared object file"}),
    [](const auto& info) { return std::string(info.param.name); });

// Without a web server the web id stays -1 and nothing accepts on port 80, while the FTP login
// still works.
TEST(HostingAccount, FtpOnlyAccountLeavesPort80Alone)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    AccountOptions options;
    options.web = false;
    HostingAccount account(options);
    START_ACCOUNT(account);
    EXPECT_EQ(account.WebPid(), -1);
    EXPECT_FALSE(Accepts(account.Host(), 80));
    FtpClient ftp(account.Host());
    EXPECT_TRUE(ftp.LogIn(account));
}

TEST(HostingAccount, AccountsInOtherProcessesAndOnOtherAddressesDoNotCollide)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    HostingAccount first;
    START_ACCOUNT(first);
    AccountOptions options;
    options.address = "127.0.0.2";
    HostingAccount second(options);
    START_ACCOUNT(second);
    EXPECT_NE(first.User(), second.User());
    EXPECT_NE(first.Uid(), second.Uid());

    // Another test process has its own network: its account takes 127.0.0.1 too, while ours runs.
    char self[4096] = {};
    // The buffer is zeroed and readlink is given one byte less, so the path stays terminated.
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const std::string command =
        std::string(self) + " --gtest_filter=HostingAccount.StopsEveryProcessAndRemovesEveryFile 2>&1";
    FILE* child = popen(command.c_str(), "r");
    ASSERT_NE(child, nullptr);
    std::string output;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, child))
        output.append(buffer, n);
    EXPECT_EQ(pclose(child), 0) << output;
    // One passed test and no SKIPPED are both required, so a child that lacked the private network
    // does not count as success.
    EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
    EXPECT_EQ(output.find("SKIPPED"), std::string::npos) << output;

    // Each server accepts its own account's login, refuses the other's, and serves / with 200.
    for (const HostingAccount* account : {&first, &second}) {
        FtpClient ftp(account->Host());
        EXPECT_TRUE(ftp.LogIn(*account)) << account->Host();
        EXPECT_FALSE(ftp.LogIn(account == &first ? second : first)) << account->Host();
        EXPECT_EQ(HttpGet(account->Host(), "/").status, 200);
    }
}

// A test process that crashed or was killed left its account's folder behind; the next account
// removes it, and nothing else.
TEST(HostingAccount, RemovesFoldersOfEndedTestProcessesOnly)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    HostingAccount first;
    START_ACCOUNT(first);
    // root is the folder that holds every account's base folder.
    const fs::path root = fs::path(first.BaseFolder()).parent_path();
    const std::string owner = ReadAll(first.BaseFolder() + "/owner");
    std::istringstream fields(owner);
    std::string pid, started, ns;
    // The owner file holds three fields: pid, start value and namespace.
    ASSERT_TRUE(fields >> pid >> started >> ns) << owner;
    EXPECT_EQ(pid, std::to_string(getpid()));

    // A forked child that has exited and been reaped gives a pid that no longer runs.
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    ASSERT_GT(child, 0);
    waitpid(child, nullptr, 0);
    // Planted under names of this run; whatever is left is removed however the test ends.
    const std::string tag = "-planted-" + pid;
    // The destructor removes every planted path, so they go even when an ASSERT ends the test
    // early.
    struct Planted {
        std::vector<fs::path> paths;
        ~Planted()
        {
            std::error_code ec;
            for (const fs::path& p : paths)
                fs::remove_all(p, ec);
        }
    } planted;
    auto plant = [&](const std::string& name, const std::string& ownerLine) {
        const fs::path folder = root / (name + tag);
        planted.paths.push_back(folder);
        fs::create_directory(folder);
        std::ofstream(folder / "owner") << ownerLine;
        std::ofstream(folder / "file") << "x";
        return folder;
    };
    // Planted owners: orphan has the dead pid in this namespace; reused has this pid with a start
    // value changed by an appended digit; live copies this process's owner line; elsewhere has the
    // dead pid in another namespace; unowned is empty; kestrune-target has a dead owner but is not
    // named kestrune-account-.
    const fs::path orphan = plant("kestrune-account-orphan", std::to_string(child) + " 1 " + ns + "\n");
    const fs::path reusedPid = plant("kestrune-account-reused", pid + " " + started + "0 " + ns + "\n");
    const fs::path live = plant("kestrune-account-live", owner);
    const fs::path otherNamespace = plant("kestrune-account-elsewhere", std::to_string(child) + " 1 pid:[1]\n");
    const fs::path noOwner = plant("kestrune-account-unowned", "");
    const fs::path elsewhere = plant("kestrune-target", std::to_string(child) + " 1 " + ns + "\n");
    const fs::path link = root / ("kestrune-account-link" + tag);
    planted.paths.push_back(link);
    // The link is named like an account folder but points at kestrune-target.
    fs::create_directory_symlink(elsewhere, link);

    AccountOptions options;
    options.address = "127.0.0.2";
    HostingAccount second(options);
    START_ACCOUNT(second);
    // Removed: the dead pid and the reused pid; kept: the live owner, the other namespace, the
    // unowned folder, the link and its target, and the first account's folder.
    EXPECT_FALSE(fs::exists(orphan));
    EXPECT_FALSE(fs::exists(reusedPid));
    EXPECT_TRUE(fs::exists(live / "file"));
    EXPECT_TRUE(fs::exists(otherNamespace / "file"));
    EXPECT_TRUE(fs::exists(noOwner / "file"));
    EXPECT_TRUE(fs::exists(elsewhere / "file"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::exists(first.BaseFolder() + "/owner"));
}
