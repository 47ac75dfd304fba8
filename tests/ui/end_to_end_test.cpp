// The whole wizard as a user drives it, against the real vsftpd and lighttpd: site and account typed
// in, a folder picked or made, the folder verified, the application installed, and its setup page
// opened in the "browser" and served by the installed setup.cgi.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <atomic>
#include <thread>

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>

#include <wx/gauge.h>
#include <wx/listctrl.h>

#include "BrowserRecorder.h"
#include "FolderPageFixture.h"
#include "install/UploadEngine.h"
#include "pages/InstallPage.h"
#include "servers/WireCapture.h"

namespace fs = std::filesystem;

namespace {

const fs::path kSource = KESTRUNE_WEBAPP_DIR;

// A slow host: a web server in front of the account's own that starts each answer only after a
// delay. Requests go on unchanged to the account's server (asked to close the connection after its
// answer), and the answer comes back whole.
class SlowWebServer {
public:
    explicit SlowWebServer(std::chrono::milliseconds delay)
        : m_delay(delay), m_listener(Poco::Net::SocketAddress("127.0.0.1", 0))
    {
        m_thread = std::thread([this] { Run(); });
    }
    ~SlowWebServer()
    {
        m_stop = true;
        m_thread.join();
    }
    std::string Address() const { return "http://127.0.0.1:" + std::to_string(m_listener.address().port()); }
    int Requests() const { return m_requests; }

private:
    void Run()
    {
        const Poco::Timespan slice(0, 50000);
        while (!m_stop) {
            try {
                if (!m_listener.poll(slice, Poco::Net::Socket::SELECT_READ))
                    continue;
                Poco::Net::StreamSocket client = m_listener.acceptConnection();
                client.setReceiveTimeout(Poco::Timespan(5, 0));
                std::string request;
                char buffer[4096];
                while (request.find("\r\n\r\n") == std::string::npos) {
                    const int n = client.receiveBytes(buffer, sizeof buffer);
                    if (n <= 0)
                        break;
                    request.append(buffer, static_cast<std::size_t>(n));
                }
                const std::size_t firstLineEnd = request.find("\r\n");
                if (firstLineEnd == std::string::npos)
                    continue;
                request.insert(firstLineEnd + 2, "Connection: close\r\n");
                ++m_requests;
                for (auto until = std::chrono::steady_clock::now() + m_delay;
                     !m_stop && std::chrono::steady_clock::now() < until;)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                Poco::Net::StreamSocket server(Poco::Net::SocketAddress("127.0.0.1", 80));
                server.setReceiveTimeout(Poco::Timespan(5, 0));
                server.sendBytes(request.data(), static_cast<int>(request.size()));
                for (int n; (n = server.receiveBytes(buffer, sizeof buffer)) > 0;)
                    client.sendBytes(buffer, n);
                client.shutdownSend();
            } catch (const Poco::Exception&) {
                // The client gave up: on to the next.
            }
        }
    }

    std::chrono::milliseconds m_delay;
    Poco::Net::ServerSocket m_listener;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_requests{0};
    std::thread m_thread;
};

// The file number n of a status line "Uploading name (n/total)", or 0.
int UploadNumber(const std::string& status)
{
    if (status.rfind("Uploading ", 0) != 0)
        return 0;
    const std::size_t open = status.rfind(" (");
    return open == std::string::npos ? 0 : std::atoi(status.c_str() + open + 2);
}

// The names in a folder, sorted.
std::vector<std::string> ListTreeNames(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class EndToEndTest : public FolderPageTest {
protected:
    void SetUp() override
    {
        FolderPageTest::SetUp();
        thirdPage = &install;
    }
    // Serves the worker one round at a time while the run lasts, calling act with the number of the
    // file being uploaded (0 before the first) after each round.
    void WhileRunning(const std::function<void(int)>& act)
    {
        while (install.IsRunning()) {
            PumpEvents(1);
            act(UploadNumber(install.GetDlgItemText(IDC_INSTALL_STATUS)));
        }
    }
    // Lets the window thread serve the worker until the run has ended.
    bool WaitForTheRun(int seconds = 120)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (install.IsRunning() && std::chrono::steady_clock::now() < end) {
            PumpEvents(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        PumpEvents(3);
        return !install.IsRunning();
    }
    // Page 1 to page 3 with the folder the walk opens (public_html) or a new one made under it.
    void InstallInto(const std::string& newFolder = {})
    {
        OpenWizard();
        Press(ID_WIZNEXT);
        ASSERT_EQ(Active(), IDD_FOLDER);
        if (!newFolder.empty()) {
            wxTEST_DIALOG(PressCreateFolder(), ExpectTemplateDialog(IDD_CREATE_FOLDER, IDOK, IDC_CREATE_FOLDER_NAME, newFolder));
        }
        Press(ID_WIZNEXT);
        ASSERT_EQ(Active(), IDD_INSTALL);
    }
    std::vector<std::string> Rows()
    {
        std::vector<std::string> rows;
        for (long i = 0; i < install.m_listFiles->GetItemCount(); ++i)
            rows.push_back(install.m_listFiles->GetItemText(i).utf8_string());
        return rows;
    }
    // Every file of the package on the server as the installation must leave it.
    void ExpectInstalledIn(const std::string& folder)
    {
        std::size_t files = 0;
        for (auto it = fs::recursive_directory_iterator(kSource); it != fs::recursive_directory_iterator(); ++it) {
            const std::string rel = fs::relative(it->path(), kSource).string();
            const std::string remote = account->LocalPath(folder + rel);
            if (it->is_directory()) {
                EXPECT_TRUE(fs::is_directory(remote)) << rel;
                continue;
            }
            ++files;
            ASSERT_TRUE(fs::exists(remote)) << rel;
            EXPECT_TRUE(ReadAll(remote) == ReadAll(it->path())) << rel << ": not byte for byte the source";
            struct stat st {};
            stat(remote.c_str(), &st);
            const bool script = rel.size() > 4 && rel.compare(rel.size() - 4, 4, ".cgi") == 0;
            EXPECT_EQ(st.st_mode & 0777, script ? 0755u : 0644u) << rel;
        }
        EXPECT_EQ(static_cast<std::size_t>(install.m_listFiles->GetItemCount()), files);
    }
    std::string HttpBody(const std::string& url)
    {
        CInternetSession web;
        std::string body;
        try {
            auto file = web.OpenURL(url);
            char buffer[4096];
            for (unsigned n; (n = file->Read(buffer, sizeof buffer)) > 0;)
                body.append(buffer, n);
        } catch (const CInternetException& e) {
            ADD_FAILURE() << url << ": " << e.what();
        }
        return body;
    }

    BrowserRecorder browser{scratch.Path() + "/browser"};
    CInstallPage install{state};
};

TEST_F(EndToEndTest, UserInstallsTheApplicationAndItsSetupPageOpens)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    ASSERT_TRUE(StartAccount());
    InstallInto("store");
    // While files go up, "< Back" and "Finish" stay disabled (the frame enabled them for the last page
    // just before the run began).
    int uploadsSeen = 0;
    WhileRunning([&](int file) {
        if (file > 0) {
            ++uploadsSeen;
            EXPECT_FALSE(Enabled(wizard, ID_WIZBACK));
            EXPECT_FALSE(Enabled(wizard, ID_WIZFINISH));
        }
    });
    EXPECT_GT(uploadsSeen, 0);
    ASSERT_TRUE(WaitForTheRun());

    const std::string setup = account->SiteAddress() + "/store/kestrune/cgi/setup.cgi";
    EXPECT_EQ(browser.Opened(1), std::vector<std::string>{setup});
    EXPECT_EQ(install.GetDlgItemText(IDC_INSTALL_STATUS), "Done");
    EXPECT_TRUE(Enabled(wizard, ID_WIZBACK));
    EXPECT_TRUE(Enabled(wizard, ID_WIZFINISH));
    EXPECT_FALSE(Enabled(wizard, ID_WIZNEXT));
    ExpectInstalledIn("/public_html/store/");
    // The bar ranges over the files, one row each, and stands full at the end.
    EXPECT_EQ(install.m_progress->GetRange(), install.m_listFiles->GetItemCount());
    EXPECT_EQ(install.m_progress->GetValue(), install.m_progress->GetRange());

    // The page the browser opens is the application's own set-up page, made by the installed script.
    const std::string page = HttpBody(setup);
    EXPECT_NE(page.find("Kestrune checks that your hosting account can run it"), std::string::npos) << page;

    // The log, from the connection to the end, in the installation's order.
    const std::vector<std::string> log = Log();
    const auto at = [&](const std::string& line) { return std::find(log.begin(), log.end(), line) - log.begin(); };
    const std::vector<std::string> milestones = {
        "Connecting to 127.0.0.1 as " + account->User() + "...", "Connected. Loading folders ....", "Folders loaded",
        "Created store directory", "Directory verified.", "Opening zipped package...", "Extracting files ...",
        "Transfering ...", "Created directory kestrune/", "Done. Launching Web Browser...", "Done"};
    for (std::size_t i = 0; i < milestones.size(); ++i) {
        ASSERT_LT(at(milestones[i]), static_cast<long>(log.size())) << milestones[i];
        if (i > 0) {
            EXPECT_LT(at(milestones[i - 1]), at(milestones[i])) << milestones[i];
        }
    }
    EXPECT_EQ(ReadAll(logPath).find(account->Password()), std::string::npos);
}

// The folder's address typed at the URL prompt is the one the setup page is opened at: the folder part
// is not added to it a second time.
TEST_F(EndToEndTest, FolderAddressTypedAtThePromptLeadsToTheSetupPage)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    ASSERT_TRUE(StartAccount());
    siteAddress = account->SiteAddress() + "/missing404";
    OpenWizard();
    Press(ID_WIZNEXT);
    Tree().SelectItem(Find("/public_html/apps"));
    std::string shown;
    wxTEST_DIALOG(Press(ID_WIZNEXT), ExpectTemplateDialog(IDD_FOLDER_URL, IDOK, IDC_FOLDER_URL_TEXT,
                                                          account->SiteAddress() + "/apps", &shown));
    EXPECT_EQ(shown, account->SiteAddress() + "/missing404");
    ASSERT_EQ(Active(), IDD_INSTALL);
    ASSERT_TRUE(WaitForTheRun());
    const std::string setup = account->SiteAddress() + "/apps/kestrune/cgi/setup.cgi";
    EXPECT_EQ(browser.Opened(1), std::vector<std::string>{setup});
    EXPECT_NE(HttpBody(setup).find("Kestrune checks that your hosting account can run it"), std::string::npos);

    // The typed address is the site address from now on: page 1 shows it when it is shown, and it is
    // what is saved.
    EXPECT_EQ(state.m_strSiteAddress, account->SiteAddress() + "/apps");
    site.OnSetActive();
    EXPECT_EQ(site.GetDlgItemText(IDC_SITE_ADDRESS), account->SiteAddress() + "/apps");
    wizard.DestroyWindow();
    EXPECT_NE(ReadAll(scratch.SettingsFile()).find("HTTP=" + account->SiteAddress() + "/apps\n"), std::string::npos)
        << ReadAll(scratch.SettingsFile());
}

// Coming back to the folder page and going on again: the folder is verified anew and the second run
// installs over the first; the list starts again from its first row.
TEST_F(EndToEndTest, BackThenNextInstallsAgainOverTheFirstInstallation)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    ASSERT_TRUE(StartAccount());
    InstallInto();
    ASSERT_TRUE(WaitForTheRun());
    const std::vector<std::string> firstRows = Rows();
    ASSERT_FALSE(firstRows.empty());
    std::ofstream(account->LocalPath("/public_html/kestrune/README.txt")) << "changed";

    ClearLog();
    Press(ID_WIZBACK);
    ASSERT_EQ(Active(), IDD_FOLDER);
    // A new connection and a new tree from the root; the selection is the walk's again.
    EXPECT_EQ(state.m_strFolderPath, "/public_html/");
    Press(ID_WIZNEXT);
    ASSERT_EQ(Active(), IDD_INSTALL);
    ASSERT_TRUE(WaitForTheRun());
    EXPECT_EQ(Rows(), firstRows);
    ExpectInstalledIn("/public_html/");
    EXPECT_EQ(browser.Opened(2).size(), 2u);
    const std::vector<std::string> log = Log();
    EXPECT_EQ(log.front(), "Connecting to 127.0.0.1 as " + account->User() + "...");
    EXPECT_EQ(log.back(), "Done");
}

// A server that refuses the uploads (here the installation's top folder exists already and belongs to
// someone else): the user is told how many files could not be uploaded, the browser stays closed, and
// the list holds nothing that was not uploaded.
TEST_F(EndToEndTest, RefusedUploadsAreReportedAndNoBrowserOpens)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    ASSERT_TRUE(StartAccount());
    fs::create_directory(account->LocalPath("/public_html/kestrune"));
    InstallInto();
    std::size_t files = 0;
    for (auto it = fs::recursive_directory_iterator(kSource); it != fs::recursive_directory_iterator(); ++it)
        files += it->is_directory() ? 0 : 1;
    const std::string message = std::to_string(files) + " of the " + std::to_string(files) +
                                " files could not be uploaded. The installer's log, QVInstaller.log, lists them.";
    wxTEST_DIALOG(ASSERT_TRUE(WaitForTheRun()), ExpectMessage(message));
    EXPECT_EQ(Rows(), std::vector<std::string>{});
    EXPECT_EQ(browser.Opened(0, 300), std::vector<std::string>{});
    EXPECT_EQ(install.GetDlgItemText(IDC_INSTALL_STATUS), message);
    EXPECT_TRUE(Enabled(wizard, ID_WIZBACK));
    EXPECT_TRUE(Enabled(wizard, ID_WIZFINISH));
}

// The connection drops in the middle of the run: "Error uploading file", the list emptied, no browser.
TEST_F(EndToEndTest, ConnectionDroppedInTheMiddleEndsWithTheError)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    ASSERT_TRUE(StartAccount());
    InstallInto();
    bool dropped = false;
    wxTEST_DIALOG(WhileRunning([&](int file) {
                      if (!dropped && file >= 5) {
                          account->DropConnections();
                          dropped = true;
                      }
                  }),
                  ExpectMessage("Error uploading file"));
    EXPECT_TRUE(dropped);
    EXPECT_EQ(install.GetDlgItemText(IDC_INSTALL_STATUS), "Error uploading file");
    EXPECT_EQ(Rows(), std::vector<std::string>{});
    EXPECT_EQ(install.m_progress->GetValue(), 0);
    EXPECT_EQ(browser.Opened(0, 300), std::vector<std::string>{});
    EXPECT_TRUE(Enabled(wizard, ID_WIZBACK));
    EXPECT_TRUE(Enabled(wizard, ID_WIZFINISH));
}

// Cancel during a run asks "Exit Installer?"; No goes on, Yes stops the run at the next file and the
// wizard closes once it has ended. Nothing is used after it is gone.
TEST_F(EndToEndTest, CancelDuringARunStopsItAndThenCloses)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    ASSERT_TRUE(StartAccount());
    InstallInto();
    bool asked = false;
    wxTEST_DIALOG(WhileRunning([&](int file) {
                      if (!asked && file >= 3) {
                          Press(IDCANCEL);
                          Press(IDCANCEL);
                          asked = true;
                      }
                  }),
                  ExpectMessage("Exit Installer?", wxID_NO), ExpectMessage("Exit Installer?", wxID_YES));
    PumpEvents(3);
    EXPECT_TRUE(asked);
    EXPECT_EQ(wizard.GetModalResult(), IDCANCEL);
    EXPECT_FALSE(wizard.GetSafeHwnd()->IsShown());
    const std::vector<std::string> log = Log();
    EXPECT_EQ(log.back(), "Installation stopped at the user's request");
    EXPECT_EQ(browser.Opened(0, 300), std::vector<std::string>{});
    EXPECT_EQ(ListTreeNames(scratch.TempPath()), (std::vector<std::string>{"banner.jpg", "qv3.zip", "test.cgi"}));
}

// Clicks that waited while the probe talked to a slow host, and clicks on "< Back" and "Finish" that
// arrive while files go up (whatever the buttons show): none of them ends the wizard, leaves the page
// or takes the connection from the run, which completes.
TEST_F(EndToEndTest, ClicksQueuedDuringASlowProbeAndDuringTheRunLeaveTheRunWhole)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    ASSERT_TRUE(StartAccount());
    SlowWebServer slow(std::chrono::milliseconds(1500));
    siteAddress = slow.Address();
    OpenWizard();
    Press(ID_WIZNEXT);
    ASSERT_EQ(Active(), IDD_FOLDER);
    const auto queueClicks = [&](std::initializer_list<int> ids) {
        for (int id : ids) {
            auto* click = new wxCommandEvent(wxEVT_BUTTON, id);
            click->SetEventObject(wizard.GetDlgItem(id));
            wizard.GetDlgItem(id)->GetEventHandler()->QueueEvent(click);
        }
    };
    // Next starts the probe; while it waits on the web server, clicks pile up.
    queueClicks({ID_WIZNEXT});
    ASSERT_TRUE(PumpUntil([&] { return folder.IsBusy(); }));
    queueClicks({ID_WIZBACK, ID_WIZFINISH, ID_WIZNEXT, ID_WIZBACK, ID_WIZFINISH});
    ASSERT_TRUE(PumpUntil([&] { return Active() == IDD_INSTALL; }));
    EXPECT_GE(slow.Requests(), 1);
    // During the run, the frame is asked to go back and to finish as a click that was queued
    // before the buttons were switched off would ask it.
    int asked = 0;
    WhileRunning([&](int file) {
        if (file >= 2 && asked < 3) {
            wizard.OnBack();
            wizard.OnFinish();
            queueClicks({ID_WIZBACK, ID_WIZFINISH});
            ++asked;
        }
    });
    ASSERT_TRUE(WaitForTheRun());
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(Active(), IDD_INSTALL);
    EXPECT_EQ(wizard.GetModalResult(), 0);
    EXPECT_EQ(install.GetDlgItemText(IDC_INSTALL_STATUS), "Done");
    ExpectInstalledIn("/public_html/");
    EXPECT_EQ(browser.Opened(1), std::vector<std::string>{slow.Address() + "/kestrune/cgi/setup.cgi"});
}

// Cancel while the server has stopped answering in the middle of an upload: after Yes the page says
// at once that it is stopping, a second Cancel asks nothing, and the wizard closes without waiting
// for the server's time-out.
TEST_F(EndToEndTest, CancelDuringAStalledUploadStopsAtOnceAndAsksOnce)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    ASSERT_TRUE(StartAccount());
    InstallInto();
    bool frozen = false;
    std::string statusAfterYes;
    bool cancelEnabledAfterYes = true;
    std::chrono::steady_clock::time_point yes;
    wxTEST_DIALOG(WhileRunning([&](int file) {
                      if (!frozen && file >= 3) {
                          account->FreezeConnections(true);
                          frozen = true;
                          // Let the worker run into the silent server.
                          std::this_thread::sleep_for(std::chrono::milliseconds(300));
                          Press(IDCANCEL);
                          yes = std::chrono::steady_clock::now();
                          statusAfterYes = install.GetDlgItemText(IDC_INSTALL_STATUS);
                          cancelEnabledAfterYes = Enabled(wizard, IDCANCEL);
                          Press(IDCANCEL);
                          wizard.OnCancel();
                      }
                  }),
                  ExpectMessage("Exit Installer?", wxID_YES));
    const auto stopped = std::chrono::steady_clock::now();
    PumpEvents(3);
    account->FreezeConnections(false);
    ASSERT_TRUE(frozen);
    EXPECT_EQ(statusAfterYes, "Stopping ...");
    EXPECT_FALSE(cancelEnabledAfterYes);
    EXPECT_EQ(wizard.GetModalResult(), IDCANCEL);
    EXPECT_FALSE(wizard.GetSafeHwnd()->IsShown());
    // Far below the 60 seconds a read waits for a silent server.
    EXPECT_LT(stopped - yes, std::chrono::seconds(10));
    const std::vector<std::string> log = Log();
    EXPECT_EQ(log.back(), "Installation stopped at the user's request");
    EXPECT_EQ(browser.Opened(0, 300), std::vector<std::string>{});
}

// Cancel while the probe waits for a slow host: "Exit Installer?" Yes closes the wizard at once,
// without waiting for the host's answer (the probe's step is cut off and the window thread waits
// for it to end, while nothing of the step waits for the window thread).
TEST_F(EndToEndTest, CancelDuringASlowProbeClosesAtOnce)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    ASSERT_TRUE(StartAccount());
    SlowWebServer slow(std::chrono::milliseconds(5000));
    siteAddress = slow.Address();
    OpenWizard();
    Press(ID_WIZNEXT);
    ASSERT_EQ(Active(), IDD_FOLDER);
    wxCommandEvent click(wxEVT_BUTTON, ID_WIZNEXT);
    click.SetEventObject(wizard.GetDlgItem(ID_WIZNEXT));
    wizard.GetDlgItem(ID_WIZNEXT)->GetEventHandler()->ProcessEvent(click);
    ASSERT_TRUE(PumpUntil([&] { return slow.Requests() > 0; }));
    const auto asked = std::chrono::steady_clock::now();
    wxTEST_DIALOG(wizard.OnCancel(), ExpectMessage("Exit Installer?", wxID_YES));
    EXPECT_EQ(wizard.GetModalResult(), IDCANCEL);
    wizard.DestroyWindow();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(3));
    EXPECT_FALSE(folder.IsBusy());
}

} // namespace

namespace {

// The same installation through the wizard over plain FTP (consented to before) and over TLS (the
// self-signed certificate trusted at the question), every byte on the loopback wire recorded. Both
// leave the application installed and its setup page opened; the encrypted one sends the same
// commands plus PBSZ and PROT, and neither the password, a listed folder's name nor a file's
// content crosses in clear. Over plain FTP the recording sees all of them, which shows that it
// would.
TEST_F(EndToEndTest, InstallationOverTlsSendsTheSameCommandsAndNothingInClear)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    const std::string ascii = [] {
        std::ifstream in(kSource / "kestrune/cgi/lib/Kestrune/Auth.pm");
        std::string line, longest;
        while (std::getline(in, line))
            longest = line.size() > longest.size() ? line : longest;
        return longest;
    }();
    const std::string binary = ReadAll(kSource / "kestrune/cgi/images/banner.jpg").substr(512, 64);
    // A folder whose name only its listing carries.
    const std::string listedOnly = "zq-listed-only-folder";

    std::map<std::string, int> verbsOf[2];
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "TLS" : "plain");
        AccountOptions options;
        options.tls = tls ? Tls::Required : Tls::None;
        options.certificate = Certificate::SelfSigned;
        account.reset();
        ASSERT_TRUE(StartAccount(options));
        ASSERT_TRUE(fs::create_directory(account->LocalPath("/public_html/" + listedOnly)));
        WireCapture wire;
        std::string why;
        ASSERT_TRUE(wire.Start(&why)) << why;

        OpenWizard();
        if (tls) {
            wxTEST_DIALOG(Press(ID_WIZNEXT), ExpectSecurityQuestion(IDD_CERTIFICATE, IDYES));
        } else {
            Press(ID_WIZNEXT);
        }
        ASSERT_EQ(Active(), IDD_FOLDER);
        ASSERT_TRUE(Find("/public_html/" + listedOnly).IsOk());
        Press(ID_WIZNEXT);
        ASSERT_EQ(Active(), IDD_INSTALL);
        ASSERT_TRUE(WaitForTheRun());
        EXPECT_EQ(install.GetDlgItemText(IDC_INSTALL_STATUS), "Done");
        ExpectInstalledIn("/public_html/");
        const std::vector<std::string> opened = browser.Opened(tls ? 2 : 1);
        ASSERT_FALSE(opened.empty());
        EXPECT_EQ(opened.back(), account->SiteAddress() + "/kestrune/cgi/setup.cgi");
        EXPECT_EQ(state.m_pConnection && state.m_pConnection->GetCertificate(), tls);
        wizard.DestroyWindow();
        PumpEvents(1);
        wire.Stop();

        ASSERT_EQ(wire.Lost(), 0u) << "the recording missed packets: what it did not see proves nothing";
        for (const std::string& secret : {account->Password(), std::string("PASS "), listedOnly, ascii, binary})
            EXPECT_EQ(wire.SawInClear(secret), !tls) << secret.substr(0, 40);
        EXPECT_TRUE(wire.SawInClear("AUTH TLS"));
        for (const std::string& c : account->Commands())
            ++verbsOf[tls][c.substr(0, c.find(' '))];
    }
    EXPECT_EQ(verbsOf[1]["PBSZ"], 1);
    EXPECT_EQ(verbsOf[1]["PROT"], 1);
    verbsOf[1].erase("PBSZ");
    verbsOf[1].erase("PROT");
    EXPECT_EQ(verbsOf[1], verbsOf[0]);
    EXPECT_GT(verbsOf[0]["STOR"], 10);
}

} // namespace
