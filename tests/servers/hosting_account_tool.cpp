// hosting-account: one test hosting account (vsftpd + lighttpd) in the machine's own network, for
// the sandbox and the benchmarks. Prints the account as shell assignments, then keeps it until
// SIGINT, SIGTERM or SIGHUP, or until its standard input closes; then stops the servers by their
// process ids and removes every file of the account.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "servers/HostingAccount.h"

namespace {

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
    "  --ftp-config LINE    append LINE to vsftpd.conf (repeatable)\n"
    "  --web-config LINE    append LINE to lighttpd.conf (repeatable)\n"
    "  --env-file PATH      also write the assignments to PATH (whole, once the servers listen)\n"
    "  --ignore-stdin       do not stop when standard input closes (signals only)\n";

// Single quotes keep every character but the single quote itself.
std::string Quoted(const std::string& s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

} // namespace

int main(int argc, char** argv)
{
    AccountOptions options;
    std::string envFile;
    bool watchInput = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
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
        else if (arg == "--ftp-config")
            options.ftpConfig.push_back(value());
        else if (arg == "--web-config")
            options.webConfig.push_back(value());
        else if (arg == "--env-file")
            envFile = value();
        else if (arg == "--ignore-stdin")
            watchInput = false;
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
    signal(SIGPIPE, SIG_IGN);
    const int signals = signalfd(-1, &stopSignals, SFD_CLOEXEC);

    HostingAccount account(options);
    if (!account.Start()) {
        std::cerr << "hosting-account: " << account.Error() << "\n";
        return 1;
    }

    std::string pids = std::to_string(account.FtpPid());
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
        << "KESTRUNE_PROTOCOL_LOG=" << Quoted(account.BaseFolder() + "/vsftpd.log") << "\n"
        << "KESTRUNE_SERVER_PIDS=" << Quoted(pids) << "\n";
    if (!envFile.empty()) {
        const std::string partial = envFile + ".partial";
        std::ofstream out(partial, std::ios::trunc);
        out << env.str();
        out.close();
        if (!out || std::rename(partial.c_str(), envFile.c_str()) != 0) {
            std::cerr << "hosting-account: cannot write " << envFile << ": " << std::strerror(errno) << "\n";
            std::remove(partial.c_str());
            return 1;
        }
    }
    std::cout << env.str() << std::flush;

    pollfd waits[2] = {{signals, POLLIN, 0}, {watchInput ? 0 : -1, POLLIN, 0}};
    for (;;) {
        if (poll(waits, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (waits[0].revents)
            break;
        if (waits[1].revents) {
            char buffer[256];
            const ssize_t n = read(0, buffer, sizeof buffer);
            if (n <= 0)
                break;
        }
    }
    if (!envFile.empty())
        std::remove(envFile.c_str());
    return 0;
}
