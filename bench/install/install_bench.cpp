// The installation benchmark: the benchmark's package installed with the real installation page
// (a wx application: run it under xvfb-run, as root) and the same files uploaded with lftp's
// "mirror -R", into a fresh folder each, on one hosting account (vsftpd) in a private network. It
// prints both wall times and their ratio, the commands each client sent (from the server's protocol
// log), the time they would take at a 40 ms round trip, and the longest time the window thread went
// without handling events while the installation ran.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/timer.h>

#include <glib.h>

#include "BenchPackage.h"
#include "BenchWx.h"
#include "LoopWatch.h"
#include "app/InstallerApp.h"
#include "core/InstallerCore.h"
#include "app/InstallerWizard.h"
#include "wizard/Platform.h"
#include "bench/NullInstallView.h"
#include "ftp/InternetSession.h"
#include "install/UploadEngine.h"
#include "pages/FolderPage.h"
#include "pages/InstallPage.h"
#include "pages/SiteInfoPage.h"
#include "servers/HostingAccount.h"

// RunLftp copies the process environment through this, so that the spawned lftp gets every
// variable except HOME.
extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The round trip in seconds used for the projection: each command is charged one round trip on top
// of the measured time, so 500 commands add 20 s.
constexpr double kRoundTrip = 0.040;

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// One client's run. Any entry in problems makes Main print it, keep the scratch folder and exit
// with 1.
struct ClientRun {
    double seconds = 0;
    std::vector<std::string> commands;
    std::vector<std::string> problems;
    // The installer's run only.
    double longestGap = 0;
    // The 99th percentile of the loop's turns, taken from the sorted list of stretches.
    double gapP99 = 0;
    // The install page's control 1029 as it read when the longest stretch ended.
    std::string gapDuring;
};

// State shared by the three clients. Main sets account and boxes before any run; they point at
// objects on Main's stack, and every Run method dereferences them.
struct Bench {
    fs::path scratch;
    fs::path source;   // the unpacked package, for lftp
    fs::path zip;      // the package, for the installer
    BenchPackage package;
    HostingAccount* account = nullptr;
    AnswerBoxes* boxes = nullptr;

    // The :: is needed because this member hides the free function of the same name.
    std::string FreshFolder(const std::string& name) { return ::FreshFolder(*account, name); }

    // Commands logged from index from on. Each run records the log's size before it starts and
    // passes it here. The min keeps a log shorter than from from producing a past-the-end begin:
    // it yields an empty list instead.
    std::vector<std::string> CommandsSince(std::size_t from) const
    {
        const std::vector<std::string> all = account->Commands();
        return {all.begin() + static_cast<long>(std::min(from, all.size())), all.end()};
    }

    // Every file of the package in the remote folder, byte for byte, scripts executable.
    void Verify(const std::string& remoteFolder, ClientRun& run) const
    {
        for (std::string& p : InstalledProblems(package, *account, remoteFolder))
            run.problems.push_back(std::move(p));
    }

    // Builds the three-page wizard but skips the site and folder pages: it fills the shared state
    // itself and activates the install page directly. The time runs from before the connection is
    // opened until the first loop poll at which the install page no longer reports running.
    ClientRun RunInstaller(const std::string& remoteFolder)
    {
        ClientRun run;
        CWizardState state{&theApp.SiteSettings()};
        CSiteInfoPage site{state};
        CFolderPage folder{state};
        CInstallPage install{state};
        CInstallerWizard wizard;
        wizard.m_pages = {&site, &folder, &install};
        install.SetPackageFile(zip.string());
        if (!wizard.CreateModeless()) {
            run.problems.push_back("the wizard did not open");
            return run;
        }
        wxYield();
        // Set straight in the state because the site page is never shown.
        state.m_strSiteAddress = account->SiteAddress();
        const std::size_t before = account->Commands().size();
        const std::size_t boxesBefore = boxes->seen.size();

        LoopWatch watch;
        wxGUIEventLoop loop;
        // The same control is read again below for the status text when the run does not complete.
        watch.describe = [&] { return install.GetDlgItemText(1029); };
        Clock::time_point end;
        bool ended = false;
        // Runs on every poll of the loop. The ended flag stamps end only once, even if further
        // polls happen before Exit takes effect.
        watch.onPoll = [&] {
            if (!ended && !install.IsRunning()) {
                ended = true;
                end = Clock::now();
                loop.Exit();
            }
        };
        // Only so that the loop looks at the run's end even when nothing else happens; a turn every
        // 10 ms adds nothing noticeable.
        wxTimer tick;
        // The loop polls at least every 10 ms, so onPoll sees the run's end even when no other
        // event arrives.
        tick.Start(10);

        // From here on as the folder page leaves it after the user picked the folder: a logged-in
        // connection in active mode and the chosen folder.
        const Clock::time_point start = Clock::now();
        // The connection is opened outside the wizard, in the mode CInternetSession uses by
        // default. Its login is still inside the timed span because start was taken above.
        try {
            state.m_pSession = std::make_unique<CInternetSession>();
            state.m_pConnection =
                state.m_pSession->GetFtpConnection(account->Host(), account->User(), account->Password());
        } catch (const CInternetException& e) {
            run.problems.push_back(std::string("cannot connect: ") + e.what());
            wizard.DestroyWindow();
            return run;
        }
        state.m_strFolderPath = remoteFolder;
        // Started before ActivatePage, so the first stretch it measures includes the page's
        // activation.
        watch.Start();
        wizard.ActivatePage(&install);
        loop.Run();
        watch.Stop();
        tick.Stop();
        // Uses end from onPoll rather than now, so the teardown after the loop is not counted.
        run.seconds = Seconds(end - start);
        run.longestGap = watch.longest;
        run.gapDuring = watch.during;
        std::vector<double> gaps = watch.busy;
        std::sort(gaps.begin(), gaps.end());
        // The index is size × 99 / 100. With 250 turns that is 247, the 248th smallest. With 50
        // turns it is 49, the largest. The empty case gives 0.
        run.gapP99 = gaps.empty() ? 0 : gaps[gaps.size() * 99 / 100];

        // A null engine counts as not completed, just as any ending other than Completed does.
        const CUploadEngine* engine = install.GetEngine();
        if (!engine || engine->GetEnding() != CUploadEngine::Ending::Completed)
            run.problems.push_back("the installation did not complete (status \"" + install.GetDlgItemText(1029) +
                                   "\")");
        // Every message box seen during this run is a problem, whatever it said.
        for (std::size_t i = boxesBefore; i < boxes->seen.size(); ++i)
            run.problems.push_back("message box: " + boxes->seen[i]);
        // The wizard is destroyed and pending events are handled before the log is read, so
        // commands the server logged by then are included.
        wizard.DestroyWindow();
        wxYield();
        run.commands = CommandsSince(before);
        Verify(remoteFolder, run);
        return run;
    }

    // The same run without any window: the engine on a thread of its own with a view that shows
    // nothing, so that the installer's figure can be split into the network's part and the window's.
    ClientRun RunEngineAlone(const std::string& remoteFolder)
    {
        // The view collects messages instead of showing them. Each collected message is reported
        // as a problem below.
        CNullInstallView view;
        ClientRun run;
        const std::size_t before = account->Commands().size();
        const Clock::time_point start = Clock::now();
        // The session stays alive on the stack until after connection->Close below.
        CInternetSession session;
        std::shared_ptr<CFtpConnection> connection;
        try {
            connection = session.GetFtpConnection(account->Host(), account->User(), account->Password());
        } catch (const CInternetException& e) {
            run.problems.push_back(std::string("cannot connect: ") + e.what());
            return run;
        }
        std::string site = account->SiteAddress();
        InstallTarget target;
        target.pConnection = connection;
        target.strFolderPath = remoteFolder;
        target.strSiteAddress = site;
        target.strPackagePath = zip.string();
        CUploadEngine engine(view, target);
        // The engine runs on a thread of its own, as under the wizard. This thread only waits in
        // join, so the time is the engine's plus the login.
        std::thread worker([&engine] { engine.Run(); });
        worker.join();
        run.seconds = Seconds(Clock::now() - start);
        connection->Close();
        // Any ending other than Completed counts as a failure.
        if (engine.GetEnding() != CUploadEngine::Ending::Completed)
            run.problems.push_back("the installation did not complete");
        for (const std::string& m : view.messages)
            run.problems.push_back("message: " + m);
        run.commands = CommandsSince(before);
        Verify(remoteFolder, run);
        return run;
    }

    // The script matches the installer's conditions: active mode, one connection, one transfer at
    // a time, no TLS, no SITE UTIME. The mirror target is the top folder's name without its
    // trailing slash.
    ClientRun RunLftp(const std::string& remoteFolder)
    {
        ClientRun run;
        const std::string top = package.folders.front();  // "shopfront/"
        const std::string script =
            "set ftp:passive-mode off; set net:connection-limit 1; set mirror:parallel-transfer-count 1; "
            "set ftp:ssl-allow no; set ftp:use-site-utime no; set ftp:use-site-utime2 no; "
            "open -u " + account->User() + "," + account->Password() + " ftp://" + account->Host() + "; " +
            "cd " + remoteFolder + "; " +
            "mirror -R --parallel=1 " + (source / top).string() + " " + top.substr(0, top.size() - 1) + "; quit";

        // Its own home, so that no one's ~/.lftprc changes what it does.
        const fs::path home = scratch / "lftp-home";
        // The environment is rebuilt with every variable but HOME, then HOME pointing here. envp
        // points into env's strings, which live until the function returns.
        fs::create_directories(home);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "HOME=", 5) != 0)
                env.emplace_back(*e);
        env.push_back("HOME=" + home.string());
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        // Kept as std::string because posix_spawnp takes non-const char pointers.
        std::string argv0 = "lftp", argv1 = "-c";
        std::string argv2 = script;
        char* argv[] = {argv0.data(), argv1.data(), argv2.data(), nullptr};

        // The file actions run in order in the child. fd 1 is opened onto lftp.out in append mode,
        // so every run adds to one file. fd 2 is then duplicated from it. stdin comes from
        // /dev/null, so lftp cannot wait for input.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string output = (scratch / "lftp.out").string();
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);

        const std::size_t before = account->Commands().size();
        const Clock::time_point start = Clock::now();
        pid_t pid = -1;
        // The p variant searches PATH, which RecordBrowser put scratch/bin in front of. On failure
        // it returns the error number itself, hence strerror(rc).
        const int rc = posix_spawnp(&pid, "lftp", &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            run.problems.push_back(std::string("cannot start lftp: ") + std::strerror(rc) +
                                   " (scripts/install-deps installs it)");
            return run;
        }
        int status = 0;
        // waitpid is retried while a signal interrupts it. Any other failure leaves status at 0,
        // which is read as success.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        run.seconds = Seconds(Clock::now() - start);
        // A signal or a non-zero exit is a failure.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            run.problems.push_back("lftp failed; its output is in " + output);
        run.commands = CommandsSince(before);
        Verify(remoteFolder, run);
        return run;
    }
};

// What each command was for: the files, the folders, or the session itself. A TYPE, PORT, EPRT,
// PASV or EPSV belongs to the transfer or listing that follows it directly.
struct CommandBreakdown {
    // How often each verb appeared. Filled for every command, the preparation verbs included.
    std::map<std::string, int> verbs;
    int files = 0, folders = 0, session = 0;
    // Every command ends up in exactly one group, pending ones included, so this equals the number
    // of commands analysed.
    int Total() const { return files + folders + session; }
};

// Commands are matched to the package by leaf name only. Folder names carry a trailing '/', which
// is cut before filename(), because "a/b/" has an empty filename. A leaf that names both a file
// and a folder counts as a file.
CommandBreakdown Analyse(const std::vector<std::string>& commands, const BenchPackage& package)
{
    std::set<std::string> folderNames, fileNames;
    for (const std::string& f : package.folders)
        folderNames.insert(fs::path(f.substr(0, f.size() - 1)).filename().string());
    for (const BenchPackage::File& f : package.files)
        fileNames.insert(fs::path(f.name).filename().string());

    CommandBreakdown out;
    // The number of TYPE, PORT, EPRT, PASV or EPSV commands waiting for the command that decides
    // their group.
    int pending = 0;
    for (const std::string& command : commands) {
        const std::string verb = VerbOf(command);
        ++out.verbs[verb];
        if (verb == "TYPE" || verb == "PORT" || verb == "EPRT" || verb == "PASV" || verb == "EPSV") {
            ++pending;
            continue;
        }
        // Anything not matched below, such as USER, PASS, PWD or QUIT, stays with the session.
        int* group = &out.session;
        if (verb == "STOR" || verb == "APPE") {
            group = &out.files;
        } else if (verb == "LIST" || verb == "NLST" || verb == "MLSD" || verb == "MKD" || verb == "CWD" ||
                   verb == "XMKD" || verb == "CDUP") {
            group = &out.folders;
        } else if (verb.rfind("SITE ", 0) == 0 || verb == "MDTM" || verb == "MFMT" || verb == "SIZE") {
            std::string target = command.substr(command.find_last_of(' ') + 1);
            while (target.size() > 1 && target.back() == '/')
                target.pop_back();
            const std::string leaf = fs::path(target).filename().string();
            if (fileNames.count(leaf))
                group = &out.files;
            else if (folderNames.count(leaf))
                group = &out.folders;
        }
        // Waiting preparation commands go to the group only when this command is a transfer. TYPE
        // I, PORT, STOR adds 3 to the files. TYPE A followed by PWD puts TYPE with the session.
        const bool transfer = verb == "STOR" || verb == "APPE" || verb == "LIST" || verb == "NLST" || verb == "MLSD";
        (transfer ? *group : out.session) += pending;
        pending = 0;
        *group += 1;
    }
    // Preparation commands with nothing after them belong to the session.
    out.session += pending;
    return out;
}

// A label column and two right-aligned value columns, used for every row of the command tables.
void PrintRow(const std::string& label, const std::string& a, const std::string& b)
{
    std::printf("  %-28s %16s %16s\n", label.c_str(), a.c_str(), b.c_str());
}

// Formats v with the given number of decimals, for example Fixed(1.5, 2) gives "1.50".
std::string Fixed(double v, int decimals)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// The installer hands the setup page to the desktop's handler for http addresses; here that is a
// script that writes the address down and opens nothing.
void RecordBrowser(const fs::path& scratch)
{
    // The script, the .desktop entry and mimeapps.list all live in the scratch folder. The XDG
    // variables below make the desktop's lookup find them instead of the user's.
    fs::create_directories(scratch / "bin");
    fs::create_directories(scratch / "data/applications");
    fs::create_directories(scratch / "config");
    const fs::path script = scratch / "bin/xdg-open";
    // The script appends its first argument, the address, to opened.txt. The path is single-quoted
    // inside the script.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << (scratch / "opened.txt").string() << "'\n";
    // Mode 755, so the desktop's launcher can run the script.
    fs::permissions(script, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    std::ofstream(scratch / "data/applications/kestrune-bench-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" << script.string()
        << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n";
    std::ofstream(scratch / "config/mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/http=kestrune-bench-browser.desktop\n"
           "x-scheme-handler/https=kestrune-bench-browser.desktop\n";
    setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (scratch / "data").c_str(), 1);
    const char* path = std::getenv("PATH");
    // scratch/bin goes first in PATH, so this xdg-open is found before any other. If PATH is
    // unset, /usr/bin:/bin follows it.
    setenv("PATH", ((scratch / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
}

// "--runs 0" or a value atoi cannot read gives 1 run. A "--runs" with no value, or any other
// argument, prints the usage and returns 2.
int Main(int argc, char** argv)
{
    int runs = 5;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--keep") {
            keep = true;
        } else {
            std::fprintf(stderr,
                         "usage: install_bench [--runs N] [--keep]\n"
                         "  --runs N  every client N times (default 5); medians are printed\n"
                         "  --keep    keep the scratch folder (package, logs) afterwards\n");
            return 2;
        }
    }

    Bench bench;
    // mkdtemp replaces the X's in place, so tmpl then holds the created folder's name.
    char tmpl[] = "/tmp/kestrune-install-bench-XXXXXX";
    if (!mkdtemp(tmpl)) {
        std::perror("install_bench: mkdtemp");
        return 1;
    }
    bench.scratch = tmpl;
    fs::create_directories(bench.scratch / "tmp");
    // Temporary files of the installer and its libraries then land in the scratch folder and go
    // with it.
    setenv("TMPDIR", (bench.scratch / "tmp").c_str(), 1);
    RecordBrowser(bench.scratch);
    theCore.m_log.Open((bench.scratch / "QVInstaller.log").string());

    bench.package = MakeBenchPackage();
    bench.source = bench.scratch / "source";
    bench.zip = bench.scratch / "package.zip";
    WritePackageTree(bench.package, bench.source);
    WritePackageZip(bench.package, bench.zip);
    // Start at opposite extremes so the first folder sets both.
    int shallowest = 99, deepest = 0;
    for (const std::string& f : bench.package.folders) {
        shallowest = std::min(shallowest, bench.package.Depth(f));
        deepest = std::max(deepest, bench.package.Depth(f));
    }

    AccountOptions options;
    options.web = false;
    HostingAccount account(options);
    // On failure the error is printed before wx is started, and the scratch folder is left behind.
    if (!account.Start()) {
        std::fprintf(stderr, "install_bench: %s\n", account.Error().c_str());
        return 1;
    }
    bench.account = &account;

    if (!StartWx("install_bench", argv[0]))
        return 1;
    AnswerBoxes boxes;
    boxes.Register();
    bench.boxes = &boxes;

    std::printf("Package: %zu entries: %zu folders at depths %d to %d, %zu files (%zu .cgi, %zu images), "
                "%zu bytes unpacked, %ju zipped\n",
                bench.package.order.size(), bench.package.folders.size(), shallowest, deepest,
                bench.package.files.size(), bench.package.Count(&BenchPackage::IsScript),
                bench.package.Count(&BenchPackage::IsImage), bench.package.Bytes(),
                static_cast<std::uintmax_t>(fs::file_size(bench.zip)));
    std::printf("Server: vsftpd on %s in a private network; every client uses one connection in active mode\n",
                account.Host().c_str());
    std::printf("lftp: mirror -R --parallel=1, ftp:passive-mode off, net:connection-limit 1, no TLS attempt, no\n"
                "      SITE UTIME; every file binary (one mirror run cannot mix types); it sets every file's\n"
                "      and folder's permissions, which is how its .cgi files become executable\n\n");

    std::vector<ClientRun> installerRuns, engineRuns, lftpRuns;
    bool failed = false;
    std::printf("  run   installer  engine alone       lftp   installer/lftp   window thread: longest time without\n"
                "                  (no window)                                handling events (99th pct), and when\n");
    // The order of the clients rotates by one each run: run 1 goes installer, engine, lftp; run 2
    // goes engine, lftp, installer; run 3 goes lftp, installer, engine.
    for (int i = 1; i <= runs; ++i) {
        const std::string name = "run" + std::to_string(i);
        ClientRun installer, engine, lftp;
        // Each run in another order, so that no client always meets a warm or a cold server.
        const std::vector<std::function<void()>> clients = {
            [&] { installer = bench.RunInstaller(bench.FreshFolder(name + "-installer")); },
            [&] { engine = bench.RunEngineAlone(bench.FreshFolder(name + "-engine")); },
            [&] { lftp = bench.RunLftp(bench.FreshFolder(name + "-lftp")); }};
        for (std::size_t k = 0; k < clients.size(); ++k)
            clients[(k + static_cast<std::size_t>(i - 1)) % clients.size()]();
        // The ratio is shown as 0 when lftp's time is 0, for example when it could not start.
        std::printf("  %3d  %8.3f s  %8.3f s  %8.3f s  %10.2f        %8.1f ms (%.1f ms) \"%s\"\n", i, installer.seconds,
                    engine.seconds, lftp.seconds, lftp.seconds > 0 ? installer.seconds / lftp.seconds : 0,
                    installer.longestGap * 1e3, installer.gapP99 * 1e3, installer.gapDuring.c_str());
        // Each client's problems are printed under its run, and any one of them marks the whole
        // benchmark failed.
        for (const auto& [who, run] : {std::pair<const char*, ClientRun*>{"installer", &installer},
                                       {"engine alone", &engine}, {"lftp", &lftp}})
            for (const std::string& p : run->problems) {
                std::printf("       %s: %s\n", who, p.c_str());
                failed = true;
            }
        std::fflush(stdout);
        installerRuns.push_back(std::move(installer));
        engineRuns.push_back(std::move(engine));
        lftpRuns.push_back(std::move(lftp));
    }

    std::vector<double> iSeconds, eSeconds, lSeconds, ratios, gaps;
    for (std::size_t i = 0; i < installerRuns.size(); ++i) {
        iSeconds.push_back(installerRuns[i].seconds);
        eSeconds.push_back(engineRuns[i].seconds);
        lSeconds.push_back(lftpRuns[i].seconds);
        // The same guard against a zero lftp time as in the per-run row.
        ratios.push_back(lftpRuns[i].seconds > 0 ? installerRuns[i].seconds / lftpRuns[i].seconds : 0);
        gaps.push_back(installerRuns[i].longestGap);
    }
    std::printf("  median %6.3f s  %8.3f s  %8.3f s  %10.2f        %8.1f ms\n\n", Median(iSeconds), Median(eSeconds),
                Median(lSeconds), Median(ratios), Median(gaps) * 1e3);

    // The breakdown comes from run 1 only. The check below compares only the number of commands
    // per run, not which commands were sent.
    const CommandBreakdown ci = Analyse(installerRuns.front().commands, bench.package);
    const CommandBreakdown cl = Analyse(lftpRuns.front().commands, bench.package);
    // The same work sends the same commands every run, with or without the window.
    for (std::size_t i = 0; i < installerRuns.size(); ++i)
        if (installerRuns[i].commands.size() != installerRuns.front().commands.size() ||
            engineRuns[i].commands.size() != installerRuns.front().commands.size() ||
            lftpRuns[i].commands.size() != lftpRuns.front().commands.size())
            std::printf("note: run %zu sent %zu (installer), %zu (engine alone) and %zu (lftp) commands; run 1: %zu and "
                        "%zu\n",
                        i + 1, installerRuns[i].commands.size(), engineRuns[i].commands.size(),
                        lftpRuns[i].commands.size(), installerRuns.front().commands.size(),
                        lftpRuns.front().commands.size());
    const double files = static_cast<double>(bench.package.files.size());
    const double folders = static_cast<double>(bench.package.folders.size());
    std::printf("Commands sent (run 1), from the FTP server's protocol log:\n");
    PrintRow("", "installer", "lftp");
    // The union of both clients' verbs, so each verb gets one row, in std::set's alphabetical
    // order.
    std::set<std::string> verbs;
    for (const auto& [v, n] : ci.verbs)
        verbs.insert(v);
    for (const auto& [v, n] : cl.verbs)
        verbs.insert(v);
    for (const std::string& v : verbs) {
        const auto a = ci.verbs.find(v);
        const auto b = cl.verbs.find(v);
        PrintRow(v, a == ci.verbs.end() ? "-" : std::to_string(a->second),
                 b == cl.verbs.end() ? "-" : std::to_string(b->second));
    }
    PrintRow("total", std::to_string(ci.Total()), std::to_string(cl.Total()));
    PrintRow("for the files", std::to_string(ci.files), std::to_string(cl.files));
    PrintRow("  per file", Fixed(ci.files / files, 2), Fixed(cl.files / files, 2));
    PrintRow("for the folders", std::to_string(ci.folders), std::to_string(cl.folders));
    PrintRow("  per folder", Fixed(ci.folders / folders, 2), Fixed(cl.folders / folders, 2));
    PrintRow("session (login, quit, ...)", std::to_string(ci.session), std::to_string(cl.session));
    std::printf("\nProjected at a 40 ms round trip (commands x 0.04 s + the median loopback time):\n");
    // For example, 1,000 commands add 40 s to the installer's median loopback time.
    const double pi = ci.Total() * kRoundTrip + Median(iSeconds);
    const double pl = cl.Total() * kRoundTrip + Median(lSeconds);
    PrintRow("", "installer", "lftp");
    PrintRow("seconds", Fixed(pi, 1), Fixed(pl, 1));
    // The ratio is 0 when lftp's projection is 0.
    PrintRow("ratio installer / lftp", Fixed(pl > 0 ? pi / pl : 0, 2), "");

    // The log is closed before the scratch folder that holds it can be removed.
    boxes.Unregister();
    wxEntryCleanup();
    theCore.m_log.Close();
    if (failed || keep) {
        std::printf("\nThe scratch folder (package, installer log, lftp output) stays: %s\n", bench.scratch.c_str());
    } else {
        // The error_code overload keeps a failed removal from throwing at the very end.
        std::error_code ec;
        fs::remove_all(bench.scratch, ec);
    }
    // Exits with 1 when any client reported a problem, otherwise 0.
    return failed ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Main runs as the callback of RunInPrivateNetwork, and that function's result is the exit
    // status.
    return RunInPrivateNetwork("install_bench", [&] { return Main(argc, argv); });
}
