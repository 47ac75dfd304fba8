// hosting-account: one test hosting account (vsftpd + lighttpd) in the machine's own network, for
// the sandbox and the benchmarks. Prints the account as shell assignments, then keeps it until
// SIGINT, SIGTERM or SIGHUP, or until its standard input closes; then stops the servers by their
// process ids and removes every file of the account.
// With --serve it is the broker of the Windows build's tests instead: it listens on 127.0.0.1 (in
// the private network the tests run in) and makes one account a connection, with the options the
// test program sends, answers its requests (servers/AccountWire.h) and ends the account when asked
// to ("end", answered once the account is gone) or when the connection closes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "servers/AccountWire.h"
#include "servers/HostingAccount.h"

namespace {

// Printed by --help and after a bad option; main matches the same option names.
const char* const kUsage =
    "usage: hosting-account [options]\n"
    "  --address A          listen on A (a 127.x.x.x address; default 127.0.0.1)\n"
    "  --no-chroot          login folder /home/<user> instead of a chroot seen as \"/\"\n"
    "  --ascii              the FTP server converts line ends of ASCII transfers\n"
    "  --no-chmod           the FTP server refuses SITE CHMOD\n"
    "  --no-active          the FTP server refuses PORT and EPRT (passive only)\n"
    "  --no-public-html     no public_html in the login folder\n"
    "  --empty-public-html  public_html without any file or folder\n"
    "  --no-web             no web server\n"
    "  --cgi-as-www-data    CGI scripts run as www-data instead of the account's user\n"
    "  --tls MODE           TLS on the FTP server: none (default), optional, or required (a login\n"
    "                       and data connections in clear are refused)\n"
    "  --certificate KIND   the certificate the FTP server presents with TLS: ca-signed (default;\n"
    "                       trusted through KESTRUNE_CA_FILE), self-signed, expired, wrong-name\n"
    "  --ftp-config LINE    append LINE to vsftpd.conf (repeatable)\n"
    "  --web-config LINE    append LINE to lighttpd.conf (repeatable)\n"
    "  --env-file PATH      also write the assignments to PATH (whole, once the servers listen)\n"
    "  --ignore-stdin       do not stop when standard input closes (signals only)\n"
    "  --serve PORT         be the broker of test programs that cannot start accounts themselves:\n"
    "                       listen on 127.0.0.1:PORT (0: any free port), print\n"
    "                       KESTRUNE_ACCOUNT_BROKER=127.0.0.1:<port>, and make one account for each\n"
    "                       connection (each served by a process of its own) until a signal or\n"
    "                       until standard input closes (or shows input)\n";

// Single quotes keep every character but the single quote itself.
std::string Quoted(const std::string& s)
{
    // Each single quote becomes '\'' (close the quote, an escaped quote, reopen): it's gives
    // 'it'\''s', which a shell reads back as it's.
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The answer to one request of a broker's client; `account` is the connection's account.
std::vector<std::string> Answer(std::unique_ptr<HostingAccount>& account, const std::vector<std::string>& request)
{
    using namespace accountwire;
    // An empty request has an empty verb, which matches none of the requests below.
    const std::string verb = request.empty() ? std::string() : request[0];
    // A missing argument reads as an empty string rather than failing the request.
    auto arg = [&](std::size_t i) { return i < request.size() ? request[i] : std::string(); };
    // done reads errno just after the account call it reports on, to give that call's failure as
    // the message.
    auto done = [](bool ok) {
        return ok ? std::vector<std::string>{kOk} : std::vector<std::string>{kError, std::strerror(errno)};
    };
    // pids answers with the FTP and web process ids as they stand after the request.
    auto pids = [&]() {
        return std::vector<std::string>{kOk, std::to_string(account->FtpPid()), std::to_string(account->WebPid())};
    };
    if (verb == kPing)
        return {kOk};
    // One account per connection: a second start is refused, and a failed start resets the pointer
    // so the client may start again.
    if (verb == kStart) {
        if (account)
            return {kError, "this connection has its account already"};
        AccountOptions options;
        std::string why;
        if (!OptionsOf(request, options, why))
            return {kError, why};
        account = std::make_unique<HostingAccount>(options);
        if (!account->Start()) {
            const std::string error = account->Error();
            account.reset();
            return {kError, error};
        }
        // The answer lists user, password, base folder, uid and the FTP and web process ids, in
        // that order.
        return {kOk, account->User(), account->Password(), account->BaseFolder(), std::to_string(account->Uid()),
                std::to_string(account->FtpPid()), std::to_string(account->WebPid())};
    }
    // Every request below needs the account started on this connection.
    if (!account)
        return {kError, "no account was started on this connection"};
    if (verb == "path")
        return {kOk, account->LocalPath(arg(1))};
    if (verb == "webroot")
        return {kOk, account->WebRoot()};
    if (verb == "commands") {
        std::vector<std::string> answer{kOk};
        for (const std::string& c : account->Commands())
            answer.push_back(c);
        return answer;
    }
    if (verb == "log")
        return {kOk, account->ProtocolLog()};
    if (verb == "drop") {
        account->DropConnections();
        return pids();
    }
    if (verb == "freeze") {
        account->FreezeConnections(arg(1) == "1");
        return pids();
    }
    if (verb == "certificates") {
        // The folder, then each certificate's fingerprint in the order of kAllCertificates.
        const TestCertificates& certificates = account->Certificates();
        if (!certificates.Made())
            return {kError, "the account has no certificates"};
        std::vector<std::string> answer{kOk, certificates.Folder()};
        for (Certificate c : kAllCertificates)
            answer.push_back(certificates.Fingerprint(c));
        return answer;
    }
    if (verb == "certificate") {
        Certificate certificate;
        if (!CertificateNamed(arg(1), &certificate))
            return {kError, "no certificate \"" + arg(1) + "\""};
        if (!account->ServeCertificate(certificate))
            return {kError, account->Error()};
        return pids();
    }
    if (verb == "stopftp") {
        account->StopFtp();
        return pids();
    }
    if (verb == "processes") {
        std::vector<std::string> answer{kOk};
        for (int pid : account->Processes())
            answer.push_back(std::to_string(pid));
        return answer;
    }
    if (verb == "mode")
        return {kOk, std::to_string(account->Mode(arg(1)))};
    if (verb == "setmode")
        return done(account->SetMode(arg(1), static_cast<unsigned>(std::strtoul(arg(2).c_str(), nullptr, 8))));
    if (verb == "give")
        return done(account->GiveToUser(arg(1)));
    if (verb == "mkdir")
        return done(account->MakeUserFolder(arg(1)));
    if (verb == "link")
        return done(account->MakeLink(arg(1), arg(2)));
    return {kError, "unknown request \"" + verb + "\""};
}

// Serves one client until it asks to end its account or its connection closes, or a stop signal
// comes; its account ends either way, before the answer to "end".
void ServeClient(int client, int signals, bool watchInput)
{
    // The account lives in this function's scope, so each return ends it through the unique_ptr.
    std::unique_ptr<HostingAccount> account;
    // buffer keeps bytes received past one message for the next request.
    std::string buffer;
    for (;;) {
        std::vector<std::string> request;
        bool bad = false;
        // Reads until TakeMessage yields one whole request; a bad message ends the connection.
        while (!accountwire::TakeMessage(buffer, request, bad)) {
            // Descriptor -1 makes poll skip standard input under --ignore-stdin; otherwise any
            // event on it, input or hang-up, ends the client, as a stop signal does.
            pollfd waits[3] = {{signals, POLLIN, 0}, {watchInput ? 0 : -1, POLLIN, 0}, {client, POLLIN, 0}};
            if (bad || (poll(waits, 3, -1) < 0 && errno != EINTR) || waits[0].revents || waits[1].revents) {
                close(client);
                return;
            }
            if (!waits[2].revents)
                continue;
            char chunk[65536];
            const ssize_t n = read(client, chunk, sizeof chunk);
            // A read of 0 is the client closing its end.
            if (n <= 0) {
                close(client);
                return;
            }
            buffer.append(chunk, static_cast<std::size_t>(n));
        }
        std::vector<std::string> fields;
        // "end" is handled here, not in Answer, so the account is gone before the ok is sent.
        if (!request.empty() && request[0] == "end") {
            account.reset();
            fields = {accountwire::kOk};
        } else {
            fields = Answer(account, request);
        }
        const std::string answer = accountwire::Encode(fields);
        // send may take only part of the answer, so the loop sends the rest; MSG_NOSIGNAL turns a
        // closed peer into an error instead of SIGPIPE.
        for (std::size_t sent = 0; sent < answer.size();) {
            const ssize_t n = send(client, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                close(client);
                return;
            }
            sent += static_cast<std::size_t>(n);
        }
    }
}

// Each connection is served by a child process of its own, so that a test may hold several accounts
// at once (on different addresses), as it can on Linux. True in a child once its client is served;
// false in the broker itself, which on a stop signal (or its input closing) ends its children, and
// their accounts with them, before it returns.
bool Serve(const std::string& portText, int signals, bool watchInput, int& status)
{
    char* end = nullptr;
    // The check below refuses empty text, trailing characters (end not at the terminator) and
    // values above 65535; 0 lets the kernel pick a port, which getsockname then reads back into
    // sa.
    const unsigned long port = std::strtoul(portText.c_str(), &end, 10);
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof sa;
    if (portText.empty() || *end || port > 65535 || listener < 0 ||
        bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(listener, 8) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &length) != 0) {
        std::cerr << "hosting-account: cannot listen on 127.0.0.1:" << portText << ": " << std::strerror(errno) << "\n";
        status = 1;
        return false;
    }
    // Flushed at once so a reader waiting for this line gets it before any client connects.
    std::cout << "KESTRUNE_ACCOUNT_BROKER=127.0.0.1:" << ntohs(sa.sin_port) << "\n" << std::flush;
    std::set<pid_t> children;
    for (;;) {
        // Reaps ended children without blocking, so children holds only live ones for the final
        // kill.
        for (pid_t pid; (pid = waitpid(-1, nullptr, WNOHANG)) > 0;)
            children.erase(pid);
        pollfd waits[3] = {{signals, POLLIN, 0}, {watchInput ? 0 : -1, POLLIN, 0}, {listener, POLLIN, 0}};
        // The 500 ms timeout lets the loop reap children even when no event comes.
        const int ready = poll(waits, 3, 500);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        if (waits[0].revents || waits[1].revents)
            break;
        const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        // Flushing before fork keeps buffered output from being written twice, once by each
        // process.
        std::cout << std::flush;
        const pid_t child = fork();
        // The child returns true after its one client, and main then returns, so a child never
        // goes back to accepting.
        if (child == 0) {
            close(listener);
            // The blocked signal mask survives fork, and a signalfd read in the child reports the
            // child's own signals, so the broker's SIGTERM below reaches ServeClient's poll and
            // ends the account.
            ServeClient(client, signals, watchInput);
            status = 0;
            return true;
        }
        // The parent drops its copy of the client socket; only the child holds the connection.
        close(client);
        // A failed fork leaves the client closed without an answer.
        if (child > 0)
            children.insert(child);
    }
    close(listener);
    // SIGTERM to every child, then a wait for each, retried on EINTR, so every account is gone
    // before the broker returns.
    for (pid_t pid : children)
        kill(pid, SIGTERM);
    for (pid_t pid : children)
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    status = 0;
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    AccountOptions options;
    std::string envFile;
    std::string servePort;
    bool watchInput = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // value() takes the next argument, or exits with status 2 when the option is the last one.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "hosting-account: " << arg << " needs a value\n" << kUsage;
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--address")
            options.address = value();
        else if (arg == "--no-chroot")
            options.chroot = false;
        else if (arg == "--ascii")
            options.asciiConversion = true;
        else if (arg == "--no-chmod")
            options.chmodAllowed = false;
        else if (arg == "--no-active")
            options.activeAllowed = false;
        else if (arg == "--no-public-html")
            options.publicHtml = false;
        else if (arg == "--empty-public-html")
            options.emptyPublicHtml = true;
        else if (arg == "--no-web")
            options.web = false;
        else if (arg == "--cgi-as-www-data")
            options.cgiAsAccountUser = false;
        else if (arg == "--tls") {
            const std::string mode = value();
            if (mode == "none")
                options.tls = Tls::None;
            else if (mode == "optional")
                options.tls = Tls::Optional;
            else if (mode == "required")
                options.tls = Tls::Required;
            else {
                std::cerr << "hosting-account: --tls takes none, optional or required, not " << mode << "\n";
                return 2;
            }
        } else if (arg == "--certificate") {
            const std::string kind = value();
            if (!CertificateNamed(kind, &options.certificate)) {
                std::cerr << "hosting-account: --certificate takes ca-signed, self-signed, expired or wrong-name, not "
                          << kind << "\n";
                return 2;
            }
        } else if (arg == "--ftp-config")
            options.ftpConfig.push_back(value());
        else if (arg == "--web-config")
            options.webConfig.push_back(value());
        else if (arg == "--env-file")
            envFile = value();
        else if (arg == "--ignore-stdin")
            watchInput = false;
        else if (arg == "--serve")
            servePort = value();
        else if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        } else {
            std::cerr << "hosting-account: unknown option " << arg << "\n" << kUsage;
            return 2;
        }
    }

    // Blocked before the servers start, so that a signal during the start is not lost; the servers
    // themselves start with nothing blocked.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&stopSignals, s);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    // A write to a closed socket or pipe then fails with an error instead of ending the process.
    signal(SIGPIPE, SIG_IGN);
    // signalfd turns the blocked stop signals into a readable descriptor, which the poll loops
    // watch with their other inputs.
    const int signals = signalfd(-1, &stopSignals, SFD_CLOEXEC);
    // Serve returns in the broker after a stop and in each child after its client; both exit here
    // with status.
    if (!servePort.empty()) {
        int status = 0;
        Serve(servePort, signals, watchInput, status);
        return status;
    }

    HostingAccount account(options);
    if (!account.Start()) {
        std::cerr << "hosting-account: " << account.Error() << "\n";
        return 1;
    }

    std::string pids = std::to_string(account.FtpPid());
    // WebPid is -1 without a web server, and then only the FTP id is listed.
    if (account.WebPid() > 0)
        pids.append(" ").append(std::to_string(account.WebPid()));
    std::ostringstream env;
    env << "KESTRUNE_FTP_HOST=" << Quoted(account.Host()) << "\n"
        << "KESTRUNE_USER=" << Quoted(account.User()) << "\n"
        << "KESTRUNE_PASSWORD=" << Quoted(account.Password()) << "\n"
        << "KESTRUNE_SITE=" << Quoted(account.SiteAddress()) << "\n"
        << "KESTRUNE_LOGIN_FOLDER=" << Quoted(account.LoginFolder()) << "\n"
        << "KESTRUNE_LOCAL_LOGIN_FOLDER=" << Quoted(account.LocalPath()) << "\n"
        << "KESTRUNE_WEBROOT=" << Quoted(account.WebRoot()) << "\n"
        << "KESTRUNE_PROTOCOL_LOG=" << Quoted(account.BaseFolder() + "/vsftpd.log") << "\n";
    // The TLS lines appear only when certificates were made; the mode reads "optional" for any
    // setting but Required.
    if (account.Certificates().Made()) {
        const TestCertificates& certificates = account.Certificates();
        env << "KESTRUNE_FTP_TLS=" << Quoted(options.tls == Tls::Required ? "required" : "optional") << "\n"
            << "KESTRUNE_CA_FILE=" << Quoted(certificates.CaFile()) << "\n"
            << "KESTRUNE_CERTIFICATE=" << Quoted(CertificateName(options.certificate)) << "\n"
            << "KESTRUNE_CERTIFICATE_FILE=" << Quoted(certificates.CertFile(options.certificate)) << "\n"
            << "KESTRUNE_CERTIFICATE_SHA256=" << Quoted(certificates.Fingerprint(options.certificate)) << "\n";
    }
    // Last: a reader of standard output may stop at this line.
    env << "KESTRUNE_SERVER_PIDS=" << Quoted(pids) << "\n";
    if (!envFile.empty()) {
        // Writing PATH.partial and then renaming it lets a reader of PATH see the whole file or
        // nothing.
        const std::string partial = envFile + ".partial";
        std::ofstream out(partial, std::ios::trunc);
        out << env.str();
        out.close();
        // out is tested after close, so a failed write or close also counts; the partial file is
        // removed on failure.
        if (!out || std::rename(partial.c_str(), envFile.c_str()) != 0) {
            std::cerr << "hosting-account: cannot write " << envFile << ": " << std::strerror(errno) << "\n";
            std::remove(partial.c_str());
            return 1;
        }
    }
    std::cout << env.str() << std::flush;

    // waits is built once, because poll rewrites revents on every call.
    pollfd waits[2] = {{signals, POLLIN, 0}, {watchInput ? 0 : -1, POLLIN, 0}};
    for (;;) {
        if (poll(waits, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (waits[0].revents)
            break;
        // Unlike the broker, input is read and dropped here; only end of file or a read error
        // stops the account.
        if (waits[1].revents) {
            char buffer[256];
            const ssize_t n = read(0, buffer, sizeof buffer);
            if (n <= 0)
                break;
        }
    }
    // Only the env file is removed here; the account's destructor, when main returns, stops the
    // servers and removes the account's files.
    if (!envFile.empty())
        std::remove(envFile.c_str());
    return 0;
}
