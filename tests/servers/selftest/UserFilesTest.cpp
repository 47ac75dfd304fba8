// The account's user against the machine's user files changing under the running servers: useradd,
// vipw and the like write a new /etc/passwd (shadow, group) and rename it over the old one.
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>

#include "servers/NetworkTest.h"
#include "servers/selftest/Clients.h"
#include "support/ReadAll.h"

namespace fs = std::filesystem;

namespace {

// Answers the name of the user it runs as, looked up in the user database it sees.
const std::string kWhoAmI = "#!/usr/bin/perl\n"
                            "print \"Content-Type: text/plain\\r\\n\\r\\n\";\n"
                            "print scalar getpwuid($<), \"\\n\";\n";

// A user added elsewhere on the machine while the account runs.
const std::string kAdded = "ktadded";

std::string ErrnoText()
{
    return std::strerror(errno);
}

bool RunProgram(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// As useradd and vipw do: the new table goes to "<file>+", which is then renamed over the file.
std::string AddLineByRename(const std::string& file, const std::string& line)
{
    struct stat st{};
    if (stat(file.c_str(), &st) != 0)
        return file + ": " + ErrnoText();
    std::string table = ReadAll(file);
    if (!table.empty() && table.back() != '\n')
        table += '\n';
    table += line + "\n";
    const std::string next = file + "+";
    const int fd = open(next.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    if (fd < 0)
        return next + ": " + ErrnoText();
    const bool written = write(fd, table.data(), table.size()) == static_cast<ssize_t>(table.size()) && fsync(fd) == 0;
    close(fd);
    if (!written)
        return next + ": " + ErrnoText();
    if (rename(next.c_str(), file.c_str()) != 0)
        return "rename " + next + " over " + file + ": " + ErrnoText();
    return {};
}

// Runs in a child process of its own: a mount namespace whose /etc is etcCopy, an account started
// there, and the copy's user files rewritten while the servers run. The problems found, one a
// line; empty when the account's user held.
std::string RewriteWhileRunning(const std::string& etcCopy)
{
    std::ostringstream problems;
    auto check = [&](bool ok, const std::string& what) {
        if (!ok)
            problems << what << "\n";
        return ok;
    };
    if (!check(unshare(CLONE_NEWNS) == 0, "unshare(CLONE_NEWNS): " + ErrnoText()) ||
        !check(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0, "making mounts private: " + ErrnoText()) ||
        !check(mount(etcCopy.c_str(), "/etc", nullptr, MS_BIND, nullptr) == 0, "mounting the copy of /etc: " + ErrnoText()))
        return problems.str();
    try {
        AccountOptions options;
        options.chroot = false;  // the account's user is looked up in the home folder's listing too
        HostingAccount account(options);
        if (!check(account.Start(), "start: " + account.Error()))
            return problems.str();
        FtpClient before(account.Host());
        check(before.LogIn(account), "no login before the rewrite");
        const std::string script = account.LoginFolder() + "/public_html/whoami.cgi";
        before.Upload(script, kWhoAmI);
        before.Send("SITE CHMOD 755 " + script);

        const std::string id = "39999";  // below the account's own uids
        for (const auto& [name, line] : {std::pair<std::string, std::string>{"passwd", kAdded + ":x:" + id + ":" + id + "::/nonexistent:/bin/sh"},
                                         {"shadow", kAdded + ":*:19000:0:99999:7:::"},
                                         {"group", kAdded + ":x:" + id + ":"}}) {
            const std::string error = AddLineByRename("/etc/" + name, line);
            check(error.empty(), error);
        }
        // The rewrite took place where the servers were started, and knows nothing of the account.
        const std::string passwd = ReadAll("/etc/passwd");
        check(passwd.find("\n" + kAdded + ":") != std::string::npos, "the rewritten /etc/passwd lacks " + kAdded);
        check(passwd.find("\n" + account.User() + ":") == std::string::npos, "/etc/passwd names the account's user");

        // Each reply is taken before the message that quotes it is made.
        FtpClient after(account.Host());
        std::string reply;
        const bool loggedIn = after.Send("USER " + account.User()) == 331 && after.Send("PASS " + account.Password(), &reply) == 230;
        if (check(loggedIn, "login after the rewrite: " + reply)) {
            const bool home = after.Send("PWD", &reply) == 257 && reply == "257 \"/home/" + account.User() + "\" is the current directory";
            check(home, "PWD after the rewrite: " + reply);
            const std::vector<std::string> homes = after.Names("/home");
            check(std::set<std::string>(homes.begin(), homes.end()) == std::set<std::string>{account.User()},
                  "/home after the rewrite does not hold the account's folder alone");
        }
        FtpClient wrong(account.Host());
        const bool refused = wrong.Send("USER " + account.User()) == 331 && wrong.Send("PASS " + account.Password() + "x", &reply) == 530;
        check(refused, "a wrong password after the rewrite: " + reply);
        // The web server's scripts still run as a user the system knows by name.
        const HttpAnswer who = HttpGet(account.Host(), "/whoami.cgi");
        check(who.status == 200 && who.body == account.User() + "\n",
              "CGI after the rewrite: " + std::to_string(who.status) + " " + who.body);
    } catch (const std::exception& e) {
        check(false, std::string("exception: ") + e.what());
    }
    return problems.str();
}

} // namespace

// The machine's own files are never touched: the rewrite happens in a copy of /etc laid over the
// real one in a child's mount namespace, where the account is started too.
TEST(HostingAccount, KeepsItsUserWhenTheMachinesUserFilesAreReplaced)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    const std::string passwd = ReadAll("/etc/passwd");
    const std::string shadow = ReadAll("/etc/shadow");
    const std::string group = ReadAll("/etc/group");
    std::string folder = (fs::temp_directory_path() / "kestrune-etc-XXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr) << ErrnoText();
    struct Remove {
        std::string path;
        ~Remove()
        {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    } remove{folder};
    const std::string etcCopy = folder + "/etc";
    ASSERT_TRUE(RunProgram({"cp", "-a", "/etc", etcCopy}));

    int report[2];
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0) << ErrnoText();
    if (child == 0) {
        close(report[0]);
        const std::string problems = RewriteWhileRunning(etcCopy);
        const bool sent = write(report[1], problems.data(), problems.size()) == static_cast<ssize_t>(problems.size());
        _exit(problems.empty() && sent ? 0 : 1);
    }
    close(report[1]);
    std::string problems;
    char buffer[4096];
    ssize_t n;
    while ((n = read(report[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            problems.append(buffer, static_cast<size_t>(n));
    close(report[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_EQ(problems, "");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_NE(ReadAll(etcCopy + "/passwd").find("\n" + kAdded + ":"), std::string::npos);
    EXPECT_EQ(ReadAll("/etc/passwd"), passwd);
    EXPECT_EQ(ReadAll("/etc/shadow"), shadow);
    EXPECT_EQ(ReadAll("/etc/group"), group);
}
