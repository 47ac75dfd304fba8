// What TLS costs an installation: the benchmark's package installed by the upload engine (no
// window) over plain FTP and over FTP with TLS, each into a fresh folder of the same layout, on two
// hosting accounts (vsftpd) side by side in a private network: one plain, one that requires TLS
// for the login and every data connection and requires data connections to resume the control
// connection's TLS session. The TLS session trusts the accounts' test authority. It prints the wall
// times (connecting and logging in included), the commands each sent by verb (from the servers'
// protocol logs), the client's CPU time (less at the mercy of other work on the machine than the
// wall time), and the TLS handshakes: the control connection's and, per data connection,
// resumed or full. Run it as root; no display needed.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "BenchAccount.h"
#include "BenchPackage.h"
#include "bench/NullInstallView.h"
#include "core/InstallerCore.h"
#include "ftp/InternetSession.h"
#include "install/UploadEngine.h"
#include "servers/HostingAccount.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kRoundTrip = 0.040;

struct Run {
    double seconds = 0;
    double cpuSeconds = 0;  // the client's, user and system, every thread
    std::vector<std::string> commands;
    TlsHandshakes handshakes;
    std::vector<std::string> problems;
};

struct Client {
    const char* name;
    HostingAccount* account;
    bool tls;
};

// One installation as the installation page makes it once the folder is chosen, timed from the
// connection's opening to its closing: a session, a logged-in connection, the engine's run.
double CpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

Run Install(const Client& client, const BenchPackage& package, const fs::path& zip, const std::string& remoteFolder,
            bool passive)
{
    HostingAccount& account = *client.account;
    Run run;
    CNullInstallView view;
    const std::size_t before = account.Commands().size();
    const Clock::time_point start = Clock::now();
    const double cpuStart = CpuSeconds();
    CInternetSession session;
    if (client.tls) {
        session.SetTrustedCertificates(account.Certificates().CaFile());
        session.SetFtpEncryption(FtpEncryption::Required);
    }
    std::shared_ptr<CFtpConnection> connection;
    try {
        connection = session.GetFtpConnection(account.Host(), account.User(), account.Password(),
                                              INTERNET_INVALID_PORT_NUMBER, passive);
    } catch (const CInternetException& e) {
        run.problems.push_back(std::string("cannot connect: ") + e.what());
        return run;
    }
    InstallTarget target;
    target.pConnection = connection;
    target.strFolderPath = remoteFolder;
    target.strSiteAddress = account.SiteAddress();
    target.strPackagePath = zip.string();
    CUploadEngine engine(view, target);
    // On a thread of its own, as under the installation page.
    std::thread worker([&engine] { engine.Run(); });
    worker.join();
    connection->Close();
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.cpuSeconds = CpuSeconds() - cpuStart;
    run.handshakes = connection->GetTlsHandshakes();
    if (engine.GetEnding() != CUploadEngine::Ending::Completed)
        run.problems.push_back("the installation did not complete");
    for (const std::string& m : view.messages)
        run.problems.push_back("message: " + m);
    const std::vector<std::string> all = account.Commands();
    run.commands.assign(all.begin() + static_cast<long>(std::min(before, all.size())), all.end());
    for (std::string& p : InstalledProblems(package, account, remoteFolder))
        run.problems.push_back(std::move(p));
    return run;
}

int DataConnections(const std::vector<std::string>& commands)
{
    int n = 0;
    for (const std::string& c : commands) {
        const std::string verb = VerbOf(c);
        n += verb == "STOR" || verb == "LIST" || verb == "NLST" || verb == "MLSD" || verb == "RETR";
    }
    return n;
}

void PrintRow(const std::string& label, const std::string& a, const std::string& b)
{
    std::printf("  %-24s %10s %10s\n", label.c_str(), a.c_str(), b.c_str());
}

int Main(int argc, char** argv)
{
    int runs = 5;
    bool keep = false, passive = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--passive") {
            passive = true;
        } else if (arg == "--keep") {
            keep = true;
        } else {
            std::fprintf(stderr,
                         "usage: tls_bench [--runs N] [--passive] [--keep]\n"
                         "  --runs N   both clients N times (default 5); medians are printed\n"
                         "  --passive  passive data connections (default: active, as the installer asks)\n"
                         "  --keep     keep the scratch folder (package, log) afterwards\n");
            return 2;
        }
    }

    char tmpl[] = "/tmp/kestrune-tls-bench-XXXXXX";
    if (!mkdtemp(tmpl)) {
        std::perror("tls_bench: mkdtemp");
        return 1;
    }
    const fs::path scratch = tmpl;
    fs::create_directories(scratch / "tmp");
    setenv("TMPDIR", (scratch / "tmp").c_str(), 1);
    theCore.m_log.Open((scratch / "QVInstaller.log").string());

    const BenchPackage package = MakeBenchPackage();
    const fs::path zip = scratch / "package.zip";
    WritePackageZip(package, zip);

    // The same account twice, apart from TLS, each at an address of its own.
    AccountOptions plainOptions;
    plainOptions.web = false;
    AccountOptions tlsOptions = plainOptions;
    tlsOptions.address = "127.0.0.2";
    tlsOptions.tls = Tls::Required;
    tlsOptions.certificate = Certificate::CaSigned;
    HostingAccount plainAccount(plainOptions), tlsAccount(tlsOptions);
    for (HostingAccount* account : {&plainAccount, &tlsAccount})
        if (!account->Start()) {
            std::fprintf(stderr, "tls_bench: %s\n", account->Error().c_str());
            return 1;
        }
    const Client clients[] = {{"plain", &plainAccount, false}, {"TLS", &tlsAccount, true}};

    std::printf("Package: %zu entries: %zu folders, %zu files, %zu bytes unpacked\n", package.order.size(),
                package.folders.size(), package.files.size(), package.Bytes());
    std::printf("Servers: vsftpd on %s (plain FTP) and on %s (TLS required for the login and every data\n"
                "         connection, data connections must resume the control connection's session), in a\n"
                "         private network; the engine without a window, one connection, %s mode\n\n",
                plainAccount.Host().c_str(), tlsAccount.Host().c_str(), passive ? "passive" : "active");

    std::vector<Run> plainRuns, tlsRuns;
    bool failed = false;
    std::printf("  run   wall time: plain        TLS   TLS/plain   client CPU: plain        TLS\n");
    for (int i = 1; i <= runs; ++i) {
        Run results[2];
        // Alternately first, so that neither always meets a warm or a cold machine.
        for (int k = 0; k < 2; ++k) {
            const int c = (k + i - 1) % 2;
            results[c] = Install(clients[c], package, zip,
                                 FreshFolder(*clients[c].account, "run" + std::to_string(i)), passive);
        }
        std::printf("  %3d  %14.3f s  %7.3f s  %8.2f  %14.3f s  %7.3f s\n", i, results[0].seconds, results[1].seconds,
                    results[0].seconds > 0 ? results[1].seconds / results[0].seconds : 0, results[0].cpuSeconds,
                    results[1].cpuSeconds);
        for (int c = 0; c < 2; ++c)
            for (const std::string& p : results[c].problems) {
                std::printf("       %s: %s\n", clients[c].name, p.c_str());
                failed = true;
            }
        std::fflush(stdout);
        plainRuns.push_back(std::move(results[0]));
        tlsRuns.push_back(std::move(results[1]));
    }
    std::vector<double> plainSeconds, tlsSeconds, ratios, plainCpu, tlsCpu;
    for (std::size_t i = 0; i < plainRuns.size(); ++i) {
        plainSeconds.push_back(plainRuns[i].seconds);
        tlsSeconds.push_back(tlsRuns[i].seconds);
        plainCpu.push_back(plainRuns[i].cpuSeconds);
        tlsCpu.push_back(tlsRuns[i].cpuSeconds);
        ratios.push_back(plainRuns[i].seconds > 0 ? tlsRuns[i].seconds / plainRuns[i].seconds : 0);
    }
    const double plainMedian = Median(plainSeconds), tlsMedian = Median(tlsSeconds);
    std::printf("  median %12.3f s  %7.3f s  %8.2f  %14.3f s  %7.3f s\n\n", plainMedian, tlsMedian, Median(ratios),
                Median(plainCpu), Median(tlsCpu));

    // The commands, by verb.
    std::map<std::string, int> verbs[2];
    for (int c = 0; c < 2; ++c)
        for (const std::string& command : (c ? tlsRuns : plainRuns).front().commands)
            ++verbs[c][VerbOf(command)];
    std::set<std::string> names;
    for (const auto& v : verbs)
        for (const auto& [name, n] : v)
            names.insert(name);
    std::printf("Commands sent (run 1), from the FTP servers' protocol logs:\n");
    PrintRow("", "plain", "TLS");
    for (const std::string& name : names) {
        const auto a = verbs[0].find(name), b = verbs[1].find(name);
        PrintRow(name, a == verbs[0].end() ? "-" : std::to_string(a->second),
                 b == verbs[1].end() ? "-" : std::to_string(b->second));
    }
    PrintRow("total", std::to_string(plainRuns.front().commands.size()), std::to_string(tlsRuns.front().commands.size()));
    for (std::size_t i = 1; i < plainRuns.size(); ++i)
        if (plainRuns[i].commands.size() != plainRuns.front().commands.size() ||
            tlsRuns[i].commands.size() != tlsRuns.front().commands.size())
            std::printf("note: run %zu sent %zu (plain) and %zu (TLS) commands\n", i + 1, plainRuns[i].commands.size(),
                        tlsRuns[i].commands.size());

    // The handshakes, which are the same every run unless a data connection could not resume.
    const int data = DataConnections(tlsRuns.front().commands);
    const TlsHandshakes& h = tlsRuns.front().handshakes;
    std::printf("\nTLS handshakes (run 1): control connection %d full; %d data connections: %d resumed, %d full\n",
                h.control, data, h.dataResumed, h.dataFull);
    for (std::size_t i = 0; i < tlsRuns.size(); ++i) {
        const TlsHandshakes& r = tlsRuns[i].handshakes;
        if (r.control != 1 || r.dataResumed + r.dataFull != DataConnections(tlsRuns[i].commands) || r.dataFull != 0) {
            std::printf("note: run %zu: control %d, %d resumed, %d full for %d data connections\n", i + 1, r.control,
                        r.dataResumed, r.dataFull, DataConnections(tlsRuns[i].commands));
            failed = true;
        }
    }
    if (data > 0) {
        std::printf("TLS adds %.3f s to the median installation's wall time (%.2f ms a data connection)\n",
                    tlsMedian - plainMedian, (tlsMedian - plainMedian) * 1e3 / data);
        std::printf("and %.3f s to the client's CPU time (%.2f ms a data connection)\n",
                    Median(tlsCpu) - Median(plainCpu), (Median(tlsCpu) - Median(plainCpu)) * 1e3 / data);
    }

    // As install_bench projects: a round trip a command, plus the handshakes' own (TLS 1.2: two for a
    // full handshake, one for a resumed one, after which the client sends at once).
    const double plainTrips = static_cast<double>(plainRuns.front().commands.size());
    const double tlsTrips = static_cast<double>(tlsRuns.front().commands.size()) + 2.0 * (h.control + h.dataFull) +
                            h.dataResumed;
    std::printf("\nProjected at a 40 ms round trip (commands and handshakes x 0.04 s + the median loopback time):\n");
    PrintRow("", "plain", "TLS");
    char a[32], b[32];
    std::snprintf(a, sizeof a, "%.1f s", plainTrips * kRoundTrip + plainMedian);
    std::snprintf(b, sizeof b, "%.1f s", tlsTrips * kRoundTrip + tlsMedian);
    PrintRow("seconds", a, b);

    theCore.m_log.Close();
    if (failed || keep) {
        std::printf("\nThe scratch folder (package, installer log) stays: %s\n", scratch.c_str());
    } else {
        std::error_code ec;
        fs::remove_all(scratch, ec);
    }
    return failed ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    return RunInPrivateNetwork("tls_bench", [&] { return Main(argc, argv); });
}
