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
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "servers/AccountWire.h"
#include "servers/NetworkTest.h"
#include "servers/TestCertificates.h"
#include "servers/selftest/Clients.h"

namespace fs = std::filesystem;

namespace {

class Tool {
public:
    explicit Tool(std::vector<std::string> args)
    {
        // The tool's path goes in as argv[0]; `args` is taken by value so it can be changed, and
        // its strings' data() pointers stay valid while argv is in use.
        args.insert(args.begin(), KESTRUNE_HOSTING_ACCOUNT_TOOL);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int in[2], out[2], err[2];
        // The three pipes are created close-on-exec, so only the copies moved onto 0, 1 and 2
        // survive into the child. On a failure the object keeps an m_pid of -1, which the tests
        // catch with ASSERT_GT(tool.Pid(), 0).
        if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC))
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // A dup2 file action leaves the target descriptor without close-on-exec, so the child
        // keeps stdin, stdout and stderr while the original pipe ends close at exec.
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        // posix_spawn, not posix_spawnp, so argv[0] must be a path. The environment is passed on
        // as it is, which is how a TMPDIR set by OwnTempFolder reaches the tool.
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The parent closes the child's ends of the pipes. Without this, reads on m_out and m_err
        // would never see end-of-file when the child exits, and CloseInput could not give the
        // child end-of-file on stdin.
        close(in[0]);
        close(out[1]);
        close(err[1]);
        m_in = in[1];
        m_out = out[0];
        m_err = err[0];
    }
    // Kills and reaps a child still running, so a failed assertion leaves no tool behind. Wait()
    // resets m_pid once the child is reaped, so a reaped pid is never signalled again.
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
        // Counts newlines, so the result can hold more than `lines` lines when one read runs past
        // the last wanted one. It returns early when the tool closes stdout: a tool that exits
        // without printing gives "".
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::count(text.begin(), text.end(), '\n') < static_cast<long>(lines) &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd p{m_out, POLLIN, 0};
            // The 100 ms poll lets the deadline be checked again even when the tool prints
            // nothing.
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
    // Reads with blocking calls until end-of-file, so it returns only once the child closes
    // stderr, normally by exiting. The tests call it after Wait() or once a failure has been seen.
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
        // Gives the child end-of-file on stdin, which is one of the three ways the tests ask the
        // tool to stop. The -1 keeps the destructor from closing the descriptor a second time.
        close(m_in);
        m_in = -1;
    }
    int Pid() const { return m_pid; }
    // The exit status, or -1 when the tool did not end normally.
    int Wait()
    {
        // Returns -1 with no child or an already reaped one. A child killed by a signal also gives
        // -1, because WIFEXITED is false; the SIGKILL test relies on this.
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
    // Parses the tool's output as shell assignments. Lines that are not KEY='value' are skipped,
    // and a repeated key keeps its last value, so size() counts distinct well-formed keys.
    std::map<std::string, std::string> values;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        // The shortest accepted line is KEY='' : the = plus two quotes needs line.size() >= eq +
        // 3.
        if (eq == std::string::npos || line.size() < eq + 3 || line[eq + 1] != '\'' || line.back() != '\'')
            continue;
        // Drops the opening and closing quotes. For "A='x'", eq is 1, so this is substr(3, 5 - 1 -
        // 3), which gives "x".
        std::string value = line.substr(eq + 2, line.size() - eq - 3);
        // Undoes the shell's quoting of a single quote: the four characters '\'' become one quote,
        // so a'\''b reads back as a'b.
        for (size_t at; (at = value.find("'\\''")) != std::string::npos;)
            value.replace(at, 4, "'");
        values[line.substr(0, eq)] = value;
    }
    return values;
}

} // namespace

// The three ways the parameterised test asks the tool to end.
enum class Stop { CloseInput, Terminate, Interrupt };

class ToolTest : public testing::TestWithParam<Stop> {};

TEST_P(ToolTest, PrintsTheAccountAndRemovesItWhenAskedToStop)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    // Without a chroot, the account's folders sit under the base folder on the host, which is what
    // the checks on KESTRUNE_WEBROOT below rely on.
    Tool tool({"--address", "127.0.0.3", "--no-chroot", "--cgi-as-www-data"});
    ASSERT_GT(tool.Pid(), 0);
    // Waits for nine lines; the size check then proves that all nine are well-formed, distinct
    // assignments, and prints stderr when they are not.
    auto values = Assignments(tool.Output(9));
    ASSERT_EQ(values.size(), 9u) << tool.Errors();
    EXPECT_EQ(values["KESTRUNE_FTP_HOST"], "127.0.0.3");
    EXPECT_EQ(values["KESTRUNE_SITE"], "http://127.0.0.3");
    const std::string user = values["KESTRUNE_USER"];
    EXPECT_EQ(values["KESTRUNE_LOGIN_FOLDER"], "/home/" + user);
    EXPECT_TRUE(fs::is_directory(values["KESTRUNE_WEBROOT"]));
    // The base folder is taken as the parent of the protocol log. The webroot must be that folder
    // plus the account's login folder plus public_html.
    const std::string base = fs::path(values["KESTRUNE_PROTOCOL_LOG"]).parent_path();
    EXPECT_EQ(values["KESTRUNE_WEBROOT"], base + "/home/" + user + "/public_html");

    {
        // The block ends the FTP session before the servers are checked and the tool is stopped.
        FtpClient ftp("127.0.0.3");
        ASSERT_TRUE(ftp.LogIn(user, values["KESTRUNE_PASSWORD"]));
        std::string reply;
        ftp.Send("PWD", &reply);
        EXPECT_EQ(reply, "257 \"/home/" + user + "\" is the current directory");
    }
    EXPECT_EQ(HttpGet("127.0.0.3", "/").status, 200);
    std::vector<int> pids;
    // KESTRUNE_SERVER_PIDS holds whitespace-separated numbers, exactly two of them here.
    std::istringstream in(values["KESTRUNE_SERVER_PIDS"]);
    for (int pid; in >> pid;)
        pids.push_back(pid);
    ASSERT_EQ(pids.size(), 2u);
    for (int pid : pids)
        EXPECT_FALSE(Gone(pid)) << pid;

    // Each parameter takes one stop path. Every path must lead to exit status 0, both server pids
    // passing Gone, the base folder removed, and ports 21 and 80 on the address no longer
    // accepting.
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

// The generator gives readable test names. The default branch stands for Stop::Interrupt, the only
// value left.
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

TEST(HostingAccountTool, TlsAccountWithTheChosenCertificate)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    // With --no-web and TLS on, the tool prints 14 assignments rather than nine.
    Tool tool({"--address", "127.0.0.5", "--no-web", "--tls", "required", "--certificate", "expired"});
    auto values = Assignments(tool.Output(14));
    ASSERT_EQ(values.size(), 14u) << tool.Errors();
    EXPECT_EQ(values["KESTRUNE_FTP_TLS"], "required");
    EXPECT_EQ(values["KESTRUNE_CERTIFICATE"], "expired");
    const std::string base = fs::path(values["KESTRUNE_PROTOCOL_LOG"]).parent_path();
    EXPECT_EQ(values["KESTRUNE_CA_FILE"], base + "/tls/ca.pem");
    EXPECT_EQ(values["KESTRUNE_CERTIFICATE_FILE"], base + "/tls/expired.pem");
    std::string printed;
    // openssl reads the certificate file the tool wrote. Its end date must be the fixed past date,
    // and its SHA-256 fingerprint must match the one the tool printed.
    ASSERT_EQ(RunProgram({"openssl", "x509", "-in", values["KESTRUNE_CERTIFICATE_FILE"], "-noout", "-enddate",
                          "-fingerprint", "-sha256"},
                         &printed),
              0);
    EXPECT_EQ(printed, "notAfter=Feb  1 00:00:00 2020 GMT\nsha256 Fingerprint=" + values["KESTRUNE_CERTIFICATE_SHA256"] + "\n");
    FtpClient ftp("127.0.0.5");
    std::string reply;
    // A plain connection must be refused at USER when TLS is required.
    ftp.Send("USER " + values["KESTRUNE_USER"], &reply);
    EXPECT_EQ(reply, "530 Non-anonymous sessions must use encryption.");
}

TEST(HostingAccountTool, RefusesUnknownTlsWords)
{
    // The words are matched exactly: different capitalisation, unknown names and an underscore
    // spelling are all refused. Each must give exit status 2 and a stderr naming the bad word. No
    // network is needed, so the test is never skipped.
    const std::vector<std::vector<std::string>> cases{
        {"--tls", "sometimes"}, {"--tls", "Required"}, {"--certificate", "stolen"}, {"--certificate", "ca_signed"}};
    for (const auto& args : cases) {
        Tool tool(args);
        EXPECT_EQ(tool.Wait(), 2) << args[0] << " " << args[1];
        EXPECT_NE(tool.Errors().find(args[1]), std::string::npos) << args[0] << " " << args[1];
    }
}

// The accounts of one test in a temporary folder of their own: an account started by a test running
// beside this one removes the folders of dead accounts it finds in its own temporary folder, and
// would race this test for the dead account's folder.
class OwnTempFolder {
public:
    OwnTempFolder()
    {
        // mkdtemp creates the folder with mode 0700; the chmod opens it to others. If mkdtemp
        // fails, m_path stays empty, which the test checks with Path().empty().
        char tmpl[] = "/tmp/kestrune-tooltest-XXXXXX";
        if (mkdtemp(tmpl)) {
            m_path = tmpl;
            // Accounts live under TMPDIR only when every folder on the way lets others pass.
            chmod(tmpl, 0755);
        }
        if (const char* old = std::getenv("TMPDIR"))
            m_old = old;
        // Set in this process's environment before the Tool is made, so the spawned tool inherits
        // it.
        setenv("TMPDIR", m_path.c_str(), 1);
    }
    ~OwnTempFolder()
    {
        // Restores the earlier TMPDIR, or unsets it if there was none, then removes the folder.
        // The error_code overload of remove_all keeps the destructor from throwing.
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
    // The optional tells an unset TMPDIR apart from one that was set, even to an empty value.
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
    // The base folder's parent must be the private temporary folder, which proves the tool placed
    // the account under TMPDIR.
    ASSERT_EQ(fs::path(base).parent_path(), fs::path(temp.Path()));

    // SIGKILL lets no handler in the tool run, so none of its own cleanup happens.
    kill(tool.Pid(), SIGKILL);
    EXPECT_EQ(tool.Wait(), -1);
    // The servers end on their own after the owner dies, so the test polls for up to 10 s, every
    // 20 ms, before checking each pid.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::all_of(pids.begin(), pids.end(), Gone) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (int pid : pids)
        EXPECT_TRUE(Gone(pid)) << pid;
    EXPECT_FALSE(Accepts("127.0.0.4", 21));
    // Nothing has removed the dead account's folder yet. The next account started under the same
    // TMPDIR is expected to remove it.
    EXPECT_TRUE(fs::exists(base));

    HostingAccount next;
    START_ACCOUNT(next);
    EXPECT_FALSE(fs::exists(base)) << base;
}

namespace {

// A client of the tool's broker mode, as the Windows build's HostingAccount is one.
class BrokerClient {
public:
    explicit BrokerClient(const std::string& address)
    {
        // The address has the form host:port. It is split at the last colon, and the port text is
        // converted with stoi.
        const size_t colon = address.rfind(':');
        m_socket.connect(Poco::Net::SocketAddress(address.substr(0, colon),
                                                  static_cast<Poco::UInt16>(std::stoi(address.substr(colon + 1)))));
        m_socket.setReceiveTimeout(Poco::Timespan(60, 0));
    }
    // The answer's fields, "ok" or "error" first; empty when the connection closed.
    std::vector<std::string> Ask(const std::vector<std::string>& request)
    {
        const std::string bytes = accountwire::Encode(request);
        m_socket.sendBytes(bytes.data(), static_cast<int>(bytes.size()));
        std::vector<std::string> answer;
        bool bad = false;
        while (!accountwire::TakeMessage(m_pending, answer, bad) && !bad) {
            char chunk[4096];
            const int n = m_socket.receiveBytes(chunk, sizeof chunk);
            if (n <= 0)
                return {};
            m_pending.append(chunk, static_cast<size_t>(n));
        }
        return answer;
    }
    void Close() { m_socket.close(); }

private:
    Poco::Net::StreamSocket m_socket;
    std::string m_pending;
};

} // namespace

// Any bytes go through a message; a message cut anywhere waits for the rest; no number, a number too
// long or a letter where the length goes is no message.
TEST(AccountWire, MessagesCarryEveryByteAndWaitForTheirEnd)
{
    // The fields cover an empty field, CR, LF and NUL bytes, digits around a newline, and a
    // 70000-byte field.
    const std::vector<std::string> fields{"start", "", std::string("cr\rlf\nnul\0end", 14), "12\n3", std::string(70000, 'x')};
    const std::string bytes = accountwire::Encode(fields);
    // Each cut keeps only a prefix, down to nothing and up to all but the last byte. Such a prefix
    // must give no message and must not be flagged bad.
    for (size_t cut : {size_t{0}, size_t{1}, size_t{3}, size_t{12}, bytes.size() - 1}) {
        std::string buffer = bytes.substr(0, cut);
        std::vector<std::string> got;
        // `bad` starts out true, so the check below proves that TakeMessage clears it for a prefix
        // that is merely incomplete.
        bool bad = true;
        EXPECT_FALSE(accountwire::TakeMessage(buffer, got, bad)) << cut;
        EXPECT_FALSE(bad) << cut;
        // The rest of the message is added, followed by a second message. Both must come out in
        // order, and nothing may be left in the buffer.
        buffer += bytes.substr(cut) + accountwire::Encode({"next"});
        ASSERT_TRUE(accountwire::TakeMessage(buffer, got, bad)) << cut;
        EXPECT_EQ(got, fields);
        ASSERT_TRUE(accountwire::TakeMessage(buffer, got, bad));
        EXPECT_EQ(got, std::vector<std::string>{"next"});
        EXPECT_TRUE(buffer.empty());
    }
    // The garbled inputs are: a letter where the length goes, a negative length, no number at all,
    // 30 digits with no end, and a number too large. Each must set `bad`.
    for (const std::string& garbled : {std::string("x\n"), std::string("1\n-1\n"), std::string("\n"),
                                       std::string(30, '1'), std::string("99999999999\n")}) {
        std::string buffer = garbled;
        std::vector<std::string> got;
        bool bad = false;
        EXPECT_FALSE(accountwire::TakeMessage(buffer, got, bad));
        EXPECT_TRUE(bad) << garbled;
    }
    // Every option arrives as it was sent.
    AccountOptions options;
    // Every field is set, and the round trip through StartRequest and OptionsOf must give back a
    // request equal to the one sent.
    options.chroot = false;
    options.asciiConversion = true;
    options.chmodAllowed = false;
    options.activeAllowed = false;
    options.publicHtml = false;
    options.emptyPublicHtml = true;
    options.web = false;
    options.cgiAsAccountUser = false;
    options.notFoundSays404 = true;
    options.address = "127.0.0.9";
    options.ftpConfig = {"a=1", "b=2"};
    options.webConfig = {"c := 3"};
    options.webAliases = {{"/~logs/", "logs"}, {"/~mail/", "mail"}};
    options.tls = Tls::Required;
    options.certificate = Certificate::Expired;
    AccountOptions back;
    std::string why;
    ASSERT_TRUE(accountwire::OptionsOf(accountwire::StartRequest(options), back, why)) << why;
    EXPECT_EQ(accountwire::StartRequest(back), accountwire::StartRequest(options));
    EXPECT_EQ(back.webAliases, options.webAliases);
    EXPECT_FALSE(back.chroot);
    EXPECT_EQ(back.tls, Tls::Required);
    EXPECT_EQ(back.certificate, Certificate::Expired);
    // A second TLS value checks that the round trip carries more than one value.
    options.tls = Tls::Optional;
    ASSERT_TRUE(accountwire::OptionsOf(accountwire::StartRequest(options), back, why)) << why;
    EXPECT_EQ(back.tls, Tls::Optional);
    // Unknown option names, TLS words and certificate names are refused, each with its own message
    // in `why`.
    EXPECT_FALSE(accountwire::OptionsOf({"start", "noSuchOption", "1"}, back, why));
    EXPECT_EQ(why, "unknown option noSuchOption");
    EXPECT_FALSE(accountwire::OptionsOf({"start", "tls", "always"}, back, why));
    EXPECT_EQ(why, "unknown tls \"always\"");
    EXPECT_FALSE(accountwire::OptionsOf({"start", "certificate", "stolen"}, back, why));
    EXPECT_EQ(why, "unknown certificate \"stolen\"");
}

// --serve: one account a connection, several at once, with the options sent, its files made and read
// as the account's user has them; gone with its servers once "end" is answered, or soon after the
// connection closes; a signal ends the broker and every account it holds.
TEST(HostingAccountTool, BrokerHoldsOneAccountAConnection)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    // Port 0 lets the broker choose its port. It prints that port in one KESTRUNE_ACCOUNT_BROKER
    // line.
    Tool tool({"--serve", "0"});
    const std::string line = tool.Output(1);
    ASSERT_EQ(line.rfind("KESTRUNE_ACCOUNT_BROKER=127.0.0.1:", 0), 0u) << line << tool.Errors();
    // Takes the text between '=' and the trailing newline: for a line of length L with '=' at e,
    // that is the L - e - 2 characters starting at e + 1.
    const std::string address = line.substr(line.find('=') + 1, line.size() - line.find('=') - 2);

    AccountOptions options;
    options.chroot = false;
    options.address = "127.0.0.6";
    AccountOptions beside;
    beside.address = "127.0.0.7";
    // The second connection opens before the first account starts, to show that two connections
    // can each hold an account at once.
    BrokerClient other(address);
    std::string base, otherBase;
    std::vector<int> pids;
    {
        BrokerClient client(address);
        // On a connection with no account, requests are refused.
        EXPECT_EQ(client.Ask({"path", "/"}), (std::vector<std::string>{"error", "no account was started on this connection"}));
        // A successful start answers seven fields: "ok", the user, the password, the base folder,
        // the uid and two server pids.
        const std::vector<std::string> facts = client.Ask(accountwire::StartRequest(options));
        ASSERT_EQ(facts.size(), 7u);
        ASSERT_EQ(facts[0], "ok") << facts[1];
        const std::string user = facts[1];
        base = facts[3];
        const unsigned uid = static_cast<unsigned>(std::stoul(facts[4]));
        pids = {std::stoi(facts[5]), std::stoi(facts[6])};
        // A connection can hold only one account, so a second start on it is refused.
        EXPECT_EQ(client.Ask(accountwire::StartRequest(options)),
                  (std::vector<std::string>{"error", "this connection has its account already"}));
        // A second account at the same time, on another address.
        const std::vector<std::string> otherFacts = other.Ask(accountwire::StartRequest(beside));
        ASSERT_EQ(otherFacts.size(), 7u);
        ASSERT_EQ(otherFacts[0], "ok") << otherFacts[1];
        otherBase = otherFacts[3];
        EXPECT_NE(otherFacts[1], user);

        {
            FtpClient ftp("127.0.0.6");
            ASSERT_TRUE(ftp.LogIn(user, facts[2]));
            std::string reply;
            ftp.Send("PWD", &reply);
            EXPECT_EQ(reply, "257 \"/home/" + user + "\" is the current directory");
        }
        const std::vector<std::string> commands = client.Ask({"commands"});
        EXPECT_NE(std::find(commands.begin(), commands.end(), "USER " + user), commands.end());
        const std::vector<std::string> log = client.Ask({"log"});
        ASSERT_EQ(log.size(), 2u);
        EXPECT_NE(log[1].find("USER " + user), std::string::npos);

        // "path" maps an account path to where it lies on the host, under the base folder.
        const std::string web = "/home/" + user + "/public_html";
        EXPECT_EQ(client.Ask({"path", web}), (std::vector<std::string>{"ok", base + web}));
        EXPECT_EQ(client.Ask({"webroot"}), (std::vector<std::string>{"ok", base + web}));
        // The carriage return in the name checks that any byte passes through the wire inside a
        // path.
        const std::string odd = web + "/cr\rname";
        EXPECT_EQ(client.Ask({"mkdir", odd}), std::vector<std::string>{"ok"});
        // The folder made through the broker must belong to the account's uid.
        struct stat st {};
        ASSERT_EQ(stat((base + odd).c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, uid);
        // Modes come back as decimal text: 493 is 0755 and 448 is 0700. setmode takes its mode as
        // octal text, as in "700". A missing path gives "-1".
        EXPECT_EQ(client.Ask({"mode", odd}), (std::vector<std::string>{"ok", "493"}));  // 0755
        EXPECT_EQ(client.Ask({"setmode", odd, "700"}), std::vector<std::string>{"ok"});
        EXPECT_EQ(client.Ask({"mode", odd}), (std::vector<std::string>{"ok", "448"}));  // 0700
        EXPECT_EQ(client.Ask({"mode", web + "/nothing"}), (std::vector<std::string>{"ok", "-1"}));
        // The link's target is stored as it was given, relative, and the link itself must belong
        // to the account's uid.
        EXPECT_EQ(client.Ask({"link", web + "/to-apps", "apps"}), std::vector<std::string>{"ok"});
        ASSERT_EQ(lstat((base + web + "/to-apps").c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_EQ(st.st_uid, uid);
        EXPECT_EQ(fs::read_symlink(base + web + "/to-apps"), "apps");
        // The test creates this file as its own user; "give" must hand it over to the account's
        // uid.
        std::ofstream(base + web + "/planted.txt") << "x";
        EXPECT_EQ(client.Ask({"give", web + "/planted.txt"}), std::vector<std::string>{"ok"});
        ASSERT_EQ(stat((base + web + "/planted.txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, uid);
        // Making a folder that already exists is refused.
        EXPECT_EQ(client.Ask({"mkdir", odd})[0], "error");
        EXPECT_EQ(client.Ask({"no such request"}), (std::vector<std::string>{"error", "unknown request \"no such request\""}));

        // Only FTP stops: port 21 on this account's address closes, while its web server and the
        // other account's FTP server keep accepting.
        EXPECT_EQ(client.Ask({"stopftp"}), (std::vector<std::string>{"ok", "-1", std::to_string(pids[1])}));
        EXPECT_FALSE(Accepts("127.0.0.6", 21));
        EXPECT_TRUE(Accepts("127.0.0.6", 80));
        EXPECT_TRUE(Accepts("127.0.0.7", 21));

        // Answered only once the account is gone.
        EXPECT_EQ(client.Ask({"end"}), std::vector<std::string>{"ok"});
        // The answer to "end" comes only after the account is gone, so the base folder and port 80
        // are checked without waiting.
        EXPECT_FALSE(fs::exists(base)) << base;
        EXPECT_FALSE(Accepts("127.0.0.6", 80));
        EXPECT_TRUE(fs::exists(otherBase));
    }
    for (int pid : pids)
        EXPECT_TRUE(Gone(pid)) << pid;

    // A connection closed without "end" takes its account along.
    other.Close();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (fs::exists(otherBase) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(fs::exists(otherBase)) << otherBase;
    EXPECT_FALSE(Accepts("127.0.0.7", 21));

    // The address is free again for the next connection's account; a signal ends both.
    BrokerClient next(address);
    const std::vector<std::string> facts = next.Ask(accountwire::StartRequest(options));
    ASSERT_EQ(facts.size(), 7u);
    ASSERT_EQ(facts[0], "ok") << facts[1];
    EXPECT_NE(facts[3], base);
    kill(tool.Pid(), SIGTERM);
    EXPECT_EQ(tool.Wait(), 0);
    EXPECT_FALSE(fs::exists(facts[3]));
    EXPECT_FALSE(Accepts("127.0.0.6", 21));
    EXPECT_FALSE(Accepts("127.0.0.6", 80));
}

// The broker hands the Windows build a TLS account: its certificates' folder and fingerprints, and
// another certificate on request.
TEST(HostingAccountTool, BrokerPassesTlsAccountsOn)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    Tool tool({"--serve", "0"});
    const std::string line = tool.Output(1);
    ASSERT_EQ(line.rfind("KESTRUNE_ACCOUNT_BROKER=127.0.0.1:", 0), 0u) << line << tool.Errors();
    BrokerClient client(line.substr(line.find('=') + 1, line.size() - line.find('=') - 2));
    AccountOptions options;
    options.web = false;
    options.address = "127.0.0.8";
    options.tls = Tls::Required;
    options.certificate = Certificate::WrongName;
    const std::vector<std::string> facts = client.Ask(accountwire::StartRequest(options));
    ASSERT_EQ(facts.size(), 7u);
    ASSERT_EQ(facts[0], "ok") << facts[1];
    const std::string base = facts[3];

    // The answer holds "ok", the certificates' folder, then one fingerprint for each entry of
    // kAllCertificates, indexed as 2 plus the Certificate value.
    const std::vector<std::string> made = client.Ask({"certificates"});
    ASSERT_EQ(made.size(), 2 + std::size(kAllCertificates));
    EXPECT_EQ(made[1], base + "/tls");
    for (Certificate c : kAllCertificates) {
        std::string printed;
        RunProgram({"openssl", "x509", "-in", made[1] + "/" + CertificateName(c) + ".pem", "-noout", "-fingerprint",
                    "-sha256"},
                   &printed);
        EXPECT_EQ(printed, "sha256 Fingerprint=" + made[2 + static_cast<size_t>(c)] + "\n") << CertificateName(c);
    }
    // Connects over TLS, checking against the account's CA file, and returns the fingerprint of
    // the certificate the server presents.
    auto presented = [&] {
        return TlsFingerprint(OverTls("127.0.0.8", made[1] + "/ca.pem").output);
    };
    EXPECT_EQ(presented(), made[2 + static_cast<size_t>(Certificate::WrongName)]);
    // Switching the certificate answers three fields; afterwards the server must present the newly
    // chosen certificate.
    const std::vector<std::string> pids = client.Ask({"certificate", "self-signed"});
    ASSERT_EQ(pids.size(), 3u);
    EXPECT_EQ(pids[0], "ok") << pids[1];
    EXPECT_EQ(presented(), made[2 + static_cast<size_t>(Certificate::SelfSigned)]);
    EXPECT_EQ(client.Ask({"certificate", "stolen"}), (std::vector<std::string>{"error", "no certificate \"stolen\""}));
    FtpClient ftp("127.0.0.8");
    std::string reply;
    // Even so, a plain connection is refused at USER because TLS is required.
    ftp.Send("USER " + facts[1], &reply);
    EXPECT_EQ(reply, "530 Non-anonymous sessions must use encryption.");
}
