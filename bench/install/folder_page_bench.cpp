// The folder page against slow and misbehaving FTP servers (scripted, on loopback in a private
// network): for each server, the longest time the window thread went without handling events from
// Next on the site page until the folder page's network step had ended, and how long closing the
// wizard in the middle of a step takes. A wx application: run it by hand, as root, under xvfb-run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/timer.h>

#include "BenchWx.h"
#include "LoopWatch.h"
#include "app/HostTrustStore.h"
#include "app/InstallerApp.h"
#include "app/InstallerWizard.h"
#include "core/InstallerCore.h"
#include "ftp/net/ScriptedFtpServer.h"
#include "pages/FolderPage.h"
#include "pages/InstallPage.h"
#include "pages/SiteInfoPage.h"
#include "res/ResourceIds.h"
#include "servers/HostingAccount.h"
#include "wizard/Platform.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using R = ScriptedReply;
using Data = ScriptedReply::Data;

namespace {

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// The greeting, a refusal of TLS (the user consented to plain FTP here before), and a login.
std::vector<R> Login(std::vector<R> greeting = {{"220 Ready."}})
{
    greeting.push_back({"500 'AUTH TLS': command not understood."});
    greeting.push_back({"331 Please specify the password."});
    greeting.push_back({"230 Login successful."});
    return greeting;
}

void Append(std::vector<R>& to, const std::vector<R>& more)
{
    to.insert(to.end(), more.begin(), more.end());
}

std::vector<R> Listing(const std::string& data)
{
    return {{"200 EPRT command successful."},
            {"150 Here comes the directory listing.", Data::Send, data, "226 Directory send OK."}};
}

std::string Folders(int n)
{
    std::string text;
    for (int i = 0; i < n; ++i)
        text += "drwxr-xr-x    2 1000     1000         4096 Dec 12 14:24 folder" + std::to_string(i) + "\r\n";
    return text;
}

struct Scenario {
    const char* name;
    std::vector<R> replies;
    // Close the wizard this long after Next instead of waiting for the step's end.
    int closeAfterMs = -1;
};

std::vector<Scenario> Scenarios()
{
    const R pwd{"257 \"/\" is the current directory"};
    std::vector<Scenario> all;

    // A greeting that takes 10 s, one "220-" line every 200 ms.
    std::vector<R> slowGreeting = Login({{"220-Welcome.", Data::Drip, "220 Ready.", "220-Still there."}});
    Append(slowGreeting, {pwd});
    Append(slowGreeting, Listing(""));
    all.push_back({"greeting dripping for 10 s", slowGreeting});

    // A wrong password answered after 10 s of "530-" lines.
    all.push_back({"wrong password, answered after 10 s",
                   {{"220 Ready."},
                    {"500 'AUTH TLS': command not understood."},
                    {"331 Please specify the password."},
                    {"530-Checking.", Data::Drip, "530 Login incorrect.", "530-Still checking."}}});

    // The root listing trickles in for 10 s.
    std::vector<R> trickle = Login();
    Append(trickle, {pwd, {"200 EPRT command successful."},
                     {"150 Here comes the directory listing.", Data::Trickle,
                      "-rw-r--r--    1 1000     1000           12 Dec 12 14:24 a-file-that-trickles-in.txt\r\n",
                      "226 Directory send OK."}});
    all.push_back({"root listing trickling for 10 s", trickle});

    // 2,000 folders in the root, each probed with a listing of its own.
    std::vector<R> many = Login();
    many.push_back(pwd);
    Append(many, Listing(Folders(2000)));
    for (int i = 0; i < 2000; ++i)
        Append(many, Listing(""));
    all.push_back({"2,000 folders, each probed", many});

    // Silent after LIST: closed by the user after 1 s.
    std::vector<R> silent = Login();
    Append(silent, {pwd, {"200 EPRT command successful."}, {""}});
    all.push_back({"silent after LIST, closed after 1 s", silent, 1000});
    return all;
}

struct Result {
    double seconds = 0;
    double longestGap = 0;
    double gapP99 = 0;
    double closeMs = -1;
    std::string gapDuring;  // the folder page's path line when the longest gap ended
    std::vector<std::string> boxes;
};

Result Run(const Scenario& scenario, AnswerBoxes& boxes)
{
    Result result;
    ScriptedFtpServer server(scenario.replies, 21);
    CHostTrustStore hostTrust;
    HostRecord plainAllowed;
    plainAllowed.plainAllowed = true;
    hostTrust.Save(HostTrustKey("127.0.0.1"), plainAllowed);
    CWizardState state{&theApp.SiteSettings(), &hostTrust};
    CSiteInfoPage site{state};
    CFolderPage folder{state};
    CInstallPage install{state};
    CInstallerWizard wizard;
    wizard.m_pages = {&site, &folder, &install};
    if (!wizard.CreateModeless()) {
        result.boxes.push_back("the wizard did not open");
        return result;
    }
    wizard.GetSafeHwnd()->Show();
    wxYield();
    site.SetDlgItemText(IDC_SITE_ADDRESS, "http://127.0.0.1");
    site.SetDlgItemText(IDC_SITE_FTP_HOST, "127.0.0.1");
    site.SetDlgItemText(IDC_SITE_USER_NAME, "joe");
    site.SetDlgItemText(IDC_SITE_PASSWORD, "secret");
    const std::size_t boxesBefore = boxes.seen.size();

    LoopWatch watch;
    wxGUIEventLoop loop;
    watch.describe = [&] { return folder.GetDlgItemText(IDC_FOLDER_PATH); };
    const Clock::time_point start = Clock::now();
    bool started = false;
    bool closing = false;
    watch.onPoll = [&] {
        if (folder.IsBusy())
            started = true;
        if (scenario.closeAfterMs >= 0 && started && !closing &&
            Clock::now() - start >= std::chrono::milliseconds(scenario.closeAfterMs)) {
            closing = true;
            wxTheApp->CallAfter([&] {
                const Clock::time_point asked = Clock::now();
                wizard.OnCancel();
                wizard.DestroyWindow();
                result.closeMs = Ms(Clock::now() - asked);
                loop.Exit();
            });
            return;
        }
        if (!closing && started && !folder.IsBusy())
            loop.Exit();
    };
    // Only so that the loop looks at the step's end even when nothing else happens.
    wxTimer tick;
    tick.Start(10);
    watch.Start();
    wxTheApp->CallAfter([&] {
        wxCommandEvent click(wxEVT_BUTTON, ID_WIZNEXT);
        wxWindow* next = wizard.GetDlgItem(ID_WIZNEXT);
        click.SetEventObject(next);
        next->GetEventHandler()->ProcessEvent(click);
    });
    loop.Run();
    watch.Stop();
    tick.Stop();
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    result.longestGap = watch.longest;
    result.gapDuring = watch.during;
    std::vector<double> gaps = watch.busy;
    std::sort(gaps.begin(), gaps.end());
    result.gapP99 = gaps.empty() ? 0 : gaps[gaps.size() * 99 / 100];
    result.boxes.assign(boxes.seen.begin() + static_cast<long>(boxesBefore), boxes.seen.end());
    if (wizard.GetSafeHwnd())
        wizard.DestroyWindow();
    wxYield();
    return result;
}

int Main(char** argv)
{
    char tmpl[] = "/tmp/kestrune-folder-bench-XXXXXX";
    if (!mkdtemp(tmpl)) {
        std::perror("folder_page_bench: mkdtemp");
        return 1;
    }
    const fs::path scratch = tmpl;
    fs::create_directories(scratch / "tmp");
    setenv("TMPDIR", (scratch / "tmp").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
    theCore.m_log.Open((scratch / "QVInstaller.log").string());

    if (!StartWx("folder_page_bench", argv[0]))
        return 1;
    // Settings (and the hosts' records) in the scratch folder.
    theApp.SetRegistryKey("Velmora LLC.");
    AnswerBoxes boxes;
    boxes.Register();

    std::printf("The folder page against scripted FTP servers on 127.0.0.1 (a private network), from Next on the\n"
                "site page to the end of the folder page's network step. Window thread: the longest time without\n"
                "handling events (99th percentile of the loop's turns).\n\n");
    std::printf("  %-40s %9s %14s %10s %10s  %s\n", "server", "step", "longest gap", "99th pct", "close", "message boxes");
    for (const Scenario& s : Scenarios()) {
        const Result r = Run(s, boxes);
        std::string said;
        for (const std::string& b : r.boxes)
            said += (said.empty() ? "\"" : ", \"") + b.substr(0, 60) + "\"";
        char close[32] = "-";
        if (r.closeMs >= 0)
            std::snprintf(close, sizeof close, "%.0f ms", r.closeMs);
        std::printf("  %-40s %7.2f s %11.1f ms %7.1f ms %10s  %s\n", s.name, r.seconds, r.longestGap * 1e3,
                    r.gapP99 * 1e3, close, said.c_str());
        std::printf("  %-40s longest gap ended with \"%s\" shown\n", "", r.gapDuring.c_str());
        std::fflush(stdout);
    }

    boxes.Unregister();
    wxEntryCleanup();
    theCore.m_log.Close();
    std::error_code ec;
    fs::remove_all(scratch, ec);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    (void)argc;
    return RunInPrivateNetwork("folder_page_bench", [&] { return Main(argv); });
}
