// The hosting-account tool, run as a child of the test: it shares the test's private network, as it
// shares the machine's when the sandbox runs it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "servers/NetworkTest.h"
#include "servers/selftest/Clients.h"

namespace fs = std::filesystem;

namespace {

class Tool {
public:
    explicit Tool(std::vector<std::string> args)
    {
        args.insert(args.begin(), KESTRUNE_HOSTING_ACCOUNT_TOOL);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int in[2], out[2], err[2];
        if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC))
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        close(err[1]);
        m_in = in[1];
        m_out = out[0];
        m_err = err[0];
    }
    ~Tool()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            Wait();
        }
        for (int fd : {m_in, m_out, m_err})
            if (fd >= 0)
                close(fd);
    }
    // Reads standard output until it closes or holds `lines` lines (15 s at most).
    std::string Output(size_t lines)
    {
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::count(text.begin(), text.end(), '\n') < static_cast<long>(lines) &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd p{m_out, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            char buffer[1024];
            const ssize_t n = read(m_out, buffer, sizeof buffer);
            if (n <= 0)
                break;
            text.append(buffer, static_cast<size_t>(n));
        }
        return text;
    }
    std::string Errors()
    {
        std::string text;
        char buffer[1024];
        ssize_t n;
        while ((n = read(m_err, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<size_t>(n));
        return text;
    }
    void CloseInput()
    {
        close(m_in);
        m_in = -1;
    }
    int Pid() const { return m_pid; }
    // The exit status, or -1 when the tool did not end normally.
    int Wait()
    {
        int status = 0;
        if (m_pid <= 0 || waitpid(m_pid, &status, 0) != m_pid)
            return -1;
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid = -1;
    int m_in = -1, m_out = -1, m_err = -1;
};

// KEY='value' lines as the shell reads them back.
std::map<std::string, std::string> Assignments(const std::string& text)
{
    std::map<std::string, std::string> values;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos || line.size() < eq + 3 || line[eq + 1] != '\'' || line.back() != '\'')
            continue;
        std::string value = line.substr(eq + 2, line.size() - eq - 3);
        for (size_t at; (at = value.find("'\\''")) != std::string::npos;)
            value.replace(at, 4, "'");
        values[line.substr(0, eq)] = value;
    }
    return values;
}

} // namespace

enum class Stop { CloseInput, Terminate, Interrupt };

class ToolTest : public testing::TestWithParam<Stop> {};

TEST_P(ToolTest, PrintsTheAccountAndRemovesItWhenAskedToStop)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    Tool tool({"--address", "127.0.0.3", "--no-chroot", "--cgi-as-www-data"});
    ASSERT_GT(tool.Pid(), 0);
    auto values = Assignments(tool.Output(9));
    ASSERT_EQ(values.size(), 9u) << tool.Errors();
    EXPECT_EQ(values["KESTRUNE_FTP_HOST"], "127.0.0.3");
    EXPECT_EQ(values["KESTRUNE_SITE"], "http://127.0.0.3");
    const std::string user = values["KESTRUNE_USER"];
    EXPECT_EQ(values["KESTRUNE_LOGIN_FOLDER"], "/home/" + user);
    EXPECT_TRUE(fs::is_directory(values["KESTRUNE_WEBROOT"]));
    const std::string base = fs::path(values["KESTRUNE_PROTOCOL_LOG"]).parent_path();
    EXPECT_EQ(values["KESTRUNE_WEBROOT"], base + "/home/" + user + "/public_html");

    {
        FtpClient ftp("127.0.0.3");
        ASSERT_TRUE(ftp.LogIn(user, values["KESTRUNE_PASSWORD"]));
        std::string reply;
        ftp.Send("PWD", &reply);
        EXPECT_EQ(reply, "257 \"/home/" + user + "\" is the current directory");
    }
    EXPECT_EQ(HttpGet("127.0.0.3", "/").status, 200);
    std::vector<int> pids;
    std::istringstream in(values["KESTRUNE_SERVER_PIDS"]);
    for (int pid; in >> pid;)
        pids.push_back(pid);
    ASSERT_EQ(pids.size(), 2u);
    for (int pid : pids)
        EXPECT_FALSE(Gone(pid)) << pid;

    switch (GetParam()) {
    case Stop::CloseInput: tool.CloseInput(); break;
    case Stop::Terminate: kill(tool.Pid(), SIGTERM); break;
    case Stop::Interrupt: kill(tool.Pid(), SIGINT); break;
    }
    EXPECT_EQ(tool.Wait(), 0);
    for (int pid : pids)
        EXPECT_TRUE(Gone(pid)) << pid;
    EXPECT_FALSE(fs::exists(base)) << base;
    EXPECT_FALSE(Accepts("127.0.0.3", 21));
    EXPECT_FALSE(Accepts("127.0.0.3", 80));
}

INSTANTIATE_TEST_SUITE_P(Stops, ToolTest, testing::Values(Stop::CloseInput, Stop::Terminate, Stop::Interrupt),
                         [](const auto& info) {
                             switch (info.param) {
                             case Stop::CloseInput: return "InputClosed";
                             case Stop::Terminate: return "Sigterm";
                             default: return "Sigint";
                             }
                         });

TEST(HostingAccountTool, RefusesAnAddressAnAccountAlreadyServes)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    HostingAccount account;
    START_ACCOUNT(account);
    Tool tool({"--address", "127.0.0.1"});
    EXPECT_EQ(tool.Output(1), "");
    EXPECT_EQ(tool.Wait(), 1);
    EXPECT_EQ(tool.Errors(), "hosting-account: port 21 on 127.0.0.1 is already taken (Address already in use)\n");
    FtpClient ftp(account.Host());
    EXPECT_TRUE(ftp.LogIn(account));
}

// The accounts of one test in a temporary folder of their own: an account started by a test running
// beside this one removes the folders of dead accounts it finds in its own temporary folder, and
// would race this test for the dead account's folder.
class OwnTempFolder {
public:
    OwnTempFolder()
    {
        char tmpl[] = "/tmp/kestrune-tooltest-XXXXXX";
        if (mkdtemp(tmpl)) {
            m_path = tmpl;
            // Accounts live under TMPDIR only when every folder on the way lets others pass.
            chmod(tmpl, 0755);
        }
        if (const char* old = std::getenv("TMPDIR"))
            m_old = old;
        setenv("TMPDIR", m_path.c_str(), 1);
    }
    ~OwnTempFolder()
    {
        if (m_old)
            setenv("TMPDIR", m_old->c_str(), 1);
        else
            unsetenv("TMPDIR");
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    std::optional<std::string> m_old;
};

// A test process can die without running a destructor: its servers end with it, and its folder goes
// with the next account started.
TEST(HostingAccountTool, KilledOwnerTakesItsServersAlong)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    OwnTempFolder temp;
    ASSERT_FALSE(temp.Path().empty());
    Tool tool({"--address", "127.0.0.4"});
    auto values = Assignments(tool.Output(9));
    ASSERT_EQ(values.size(), 9u) << tool.Errors();
    std::vector<int> pids;
    std::istringstream in(values["KESTRUNE_SERVER_PIDS"]);
    for (int pid; in >> pid;)
        pids.push_back(pid);
    const std::string base = fs::path(values["KESTRUNE_PROTOCOL_LOG"]).parent_path();
    ASSERT_EQ(fs::path(base).parent_path(), fs::path(temp.Path()));

    kill(tool.Pid(), SIGKILL);
    EXPECT_EQ(tool.Wait(), -1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::all_of(pids.begin(), pids.end(), Gone) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (int pid : pids)
        EXPECT_TRUE(Gone(pid)) << pid;
    EXPECT_FALSE(Accepts("127.0.0.4", 21));
    EXPECT_TRUE(fs::exists(base));

    HostingAccount next;
    START_ACCOUNT(next);
    EXPECT_FALSE(fs::exists(base)) << base;
}
