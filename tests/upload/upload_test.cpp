// The installation run against the real vsftpd: the order of its steps and texts, what arrives on the
// server, and how refusals, a dropped connection, a second run and a stop end.
#include <minizip/unzip.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "archive/TestZip.h"
#include "ftp/InternetSession.h"
#include "install/StagingFixture.h"
#include "install/UploadEngine.h"
#include "servers/NetworkTest.h"
#include "support/AccountLogin.h"
#include "support/FileLinks.h"

namespace testzip {
namespace {

const fs::path kSource = KESTRUNE_WEBAPP_DIR;

// The package's entries in archive order, read with minizip directly.
std::vector<std::string> PackageEntries()
{
    std::vector<std::string> names;
    unzFile zip = unzOpen64(KESTRUNE_PACKAGE_ZIP);
    if (!zip)
        return names;
    for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
        char name[512];
        unz_file_info64 info{};
        unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        names.emplace_back(name);
    }
    unzClose(zip);
    return names;
}

bool IsDir(const std::string& name)
{
    return !name.empty() && name.back() == '/';
}

std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

bool IsImage(const std::string& name)
{
    const std::string n = Lower(name);
    for (const char* ext : {".gif", ".jpg", ".jpeg", ".png"})
        if (n.size() > std::strlen(ext) && n.compare(n.size() - std::strlen(ext), std::string::npos, ext) == 0)
            return true;
    return false;
}

bool IsScript(const std::string& name)
{
    const std::string n = Lower(name);
    return n.size() > 4 && n.compare(n.size() - 4, 4, ".cgi") == 0;
}

// The log of a whole run as the installation's own order gives it: directories shallowest first,
// each in archive order and each followed by its own files in archive order.
std::vector<std::string> ExpectedTransferLog(const std::vector<std::string>& entries)
{
    std::map<int, std::vector<std::string>> levels;
    std::vector<std::string> files;
    for (const std::string& e : entries) {
        if (IsDir(e))
            levels[static_cast<int>(std::count(e.begin(), e.end(), '/'))].push_back(e);
        else
            files.push_back(e);
    }
    std::vector<std::string> log = {"Transfering ..."};
    int n = 0;
    for (const auto& [depth, dirs] : levels)
        for (const std::string& dir : dirs) {
            log.push_back("Created directory " + dir);
            for (const std::string& f : files)
                if (f.compare(0, dir.size(), dir) == 0 && f.find('/', dir.size()) == std::string::npos) {
                    log.push_back("Uploading " + f + " (" + std::to_string(++n) + "/" + std::to_string(files.size()) + ")");
                    if (IsScript(f))
                        log.push_back("SITE chmod 755 " + f + ". OK.");
                }
        }
    log.push_back("Done. Launching Web Browser...");
    log.push_back("Done");
    return log;
}

// A recording view that can act when a given status appears (on the run's own thread).
class ActingView : public RecordingView {
public:
    explicit ActingView(const fs::path& logPath) : RecordingView(logPath) {}
    void SetStatusText(const std::string& strText) override
    {
        RecordingView::SetStatusText(strText);
        if (onStatus)
            onStatus(strText);
    }
    std::function<void(const std::string&)> onStatus;
    std::vector<std::string> Texts(ViewEvent::Kind kind) const
    {
        std::vector<std::string> texts;
        for (const ViewEvent& e : events)
            if (e.kind == kind)
                texts.push_back(e.text);
        return texts;
    }
};

class UploadTest : public StagingTest {
protected:
    void SetUp() override
    {
        StagingTest::SetUp();
        if (!InPrivateNetwork())
            GTEST_SKIP() << "needs a private network: " << PrivateNetworkProblem();
    }
    bool Connect(AccountOptions options = {}) { return StartAndLogIn(options, account, session, connection); }
    // One run into the remote folder, the log emptied first.
    CUploadEngine::Ending Run(const std::string& folder, ActingView& v, std::string* launched = nullptr)
    {
        fs::resize_file(logPath, 0);
        InstallTarget target;
        target.pConnection = connection;
        target.strFolderPath = folder;
        target.strSiteAddress = siteAddress;
        CUploadEngine engine(v, target);
        engine_ = &engine;
        engine.Run();
        engine_ = nullptr;
        if (launched)
            *launched = engine.GetLaunchAddress();
        failed = engine.GetFailedFiles();
        return engine.GetEnding();
    }
    std::vector<std::string> TransferLog() const
    {
        std::vector<std::string> log = Log();
        const auto start = std::find(log.begin(), log.end(), "Transfering ...");
        return {start, log.end()};
    }

    std::unique_ptr<HostingAccount> account;
    std::unique_ptr<CInternetSession> session;
    std::shared_ptr<CFtpConnection> connection;
    std::string siteAddress = "http://127.0.0.1//";
    CUploadEngine* engine_ = nullptr;
    int failed = 0;
};

TEST_F(UploadTest, WholeRunInTheOrderAndWithTheTextsOfTheInstallation)
{
    if (!Connect())
        return;
    const std::vector<std::string> entries = PackageEntries();
    ASSERT_GT(entries.size(), 10u);
    ActingView v(logPath);
    std::string launched;
    const std::size_t mark = account->Commands().size();
    ASSERT_EQ(Run("/public_html/", v, &launched), CUploadEngine::Ending::Completed);

    EXPECT_EQ(TransferLog(), ExpectedTransferLog(entries));
    EXPECT_EQ(launched, "http://127.0.0.1/kestrune/cgi/setup.cgi");
    // The run worked on its own copy of the site address.
    EXPECT_EQ(siteAddress, "http://127.0.0.1//");
    EXPECT_EQ(v.Texts(ViewEvent::Browser), std::vector<std::string>{launched});

    // The page: buttons off then on, the list emptied first, one row per file in upload order, the
    // bar ranging over the files and full at the end.
    const std::size_t files = static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(),
                                                                     [](const std::string& e) { return !IsDir(e); }));
    EXPECT_EQ(v.events.front().kind, ViewEvent::Back);
    EXPECT_EQ(v.events.front().text, "0");
    EXPECT_EQ(v.events[1].kind, ViewEvent::Finish);
    EXPECT_EQ(v.events[2].kind, ViewEvent::ClearList);
    EXPECT_EQ(v.Texts(ViewEvent::Range), std::vector<std::string>{"0 " + std::to_string(files)});
    EXPECT_EQ(v.Texts(ViewEvent::StepIt).size(), files);
    const std::vector<std::string> rows = v.Texts(ViewEvent::Row);
    ASSERT_EQ(rows.size(), files);
    EXPECT_EQ(rows.front().substr(0, 2), "0 ");
    EXPECT_EQ(v.Texts(ViewEvent::Pos), std::vector<std::string>{std::to_string(files)});
    EXPECT_EQ(v.events[v.events.size() - 2].kind, ViewEvent::Back);
    EXPECT_EQ(v.events.back().kind, ViewEvent::Finish);
    EXPECT_EQ(v.Texts(ViewEvent::Status).back(), "Done");

    // On the server: every file, text with Unix line ends as in the sources, pictures byte for byte,
    // scripts 755 and the rest 644.
    for (const std::string& e : entries) {
        const std::string remote = account->LocalPath("/public_html/" + e);
        if (IsDir(e)) {
            EXPECT_TRUE(fs::is_directory(remote)) << e;
            continue;
        }
        ASSERT_TRUE(fs::exists(remote)) << e;
        EXPECT_TRUE(ReadBytes(remote) == ReadBytes(kSource / e)) << e;
        EXPECT_EQ(account->Mode("/public_html/" + e) & 0777, IsScript(e) ? 0755 : 0644) << e;
    }
    // Staged files are gone; only the package copy stays.
    EXPECT_EQ(ListTree(temp), std::vector<std::string>{"qv3.zip"});

    // TYPE goes only where the type changes, never twice in a row for the same type.
    std::vector<std::string> types;
    const std::vector<std::string> sent = account->Commands();
    for (std::size_t i = mark; i < sent.size(); ++i)
        if (sent[i].rfind("TYPE", 0) == 0)
            types.push_back(sent[i]);
    for (std::size_t i = 1; i < types.size(); ++i)
        EXPECT_NE(types[i], types[i - 1]);
    // In upload order (the log's), counted from the binary type a login leaves.
    std::size_t changes = 0;
    bool binary = true;
    for (const std::string& line : ExpectedTransferLog(entries)) {
        if (line.rfind("Uploading ", 0) != 0)
            continue;
        const std::string name = line.substr(10, line.rfind(" (") - 10);
        if (IsImage(name) != binary) {
            binary = IsImage(name);
            ++changes;
        }
    }
    EXPECT_EQ(types.size(), changes);
}

TEST_F(UploadTest, SecondRunOverAnExistingInstallationSendsEverythingAgain)
{
    if (!Connect())
        return;
    ActingView first(logPath);
    ASSERT_EQ(Run("/public_html/apps/", first), CUploadEngine::Ending::Completed);
    const std::string readme = account->LocalPath("/public_html/apps/kestrune/README.txt");
    WriteBytes(readme, "changed on the server");
    ActingView second(logPath);
    std::string launched;
    ASSERT_EQ(Run("/public_html/apps/", second, &launched), CUploadEngine::Ending::Completed);
    EXPECT_EQ(ReadBytes(readme), ReadBytes(kSource / "kestrune/README.txt"));
    EXPECT_EQ(launched, "http://127.0.0.1/apps/kestrune/cgi/setup.cgi");
    // The list shows this run's files only, from row 0.
    EXPECT_EQ(second.events[2].kind, ViewEvent::ClearList);
    EXPECT_EQ(second.Texts(ViewEvent::Row).front().substr(0, 2), "0 ");
    // Every directory line is there although the directories were there already.
    const std::vector<std::string> log = Log();
    EXPECT_NE(std::find(log.begin(), log.end(), "Created directory kestrune/"), log.end());
}

// Refused uploads are not success: each is logged with the server's reply and counted, the run ends
// with a message that says how many, and the browser is not opened.
TEST_F(UploadTest, RefusedUploadsAreCountedAndTheBrowserStaysClosed)
{
    AccountOptions options;
    options.ftpConfig = {"cmds_denied=STOR"};
    if (!Connect(options))
        return;
    const std::vector<std::string> entries = PackageEntries();
    const int files = static_cast<int>(std::count_if(entries.begin(), entries.end(), [](const std::string& e) { return !IsDir(e); }));
    ActingView v(logPath);
    ASSERT_EQ(Run("/public_html/", v), CUploadEngine::Ending::WithFailures);
    EXPECT_EQ(failed, files);
    const std::string message = std::to_string(files) + " of the " + std::to_string(files) +
                                " files could not be uploaded. The installer's log, QVInstaller.log, lists them.";
    EXPECT_EQ(v.Texts(ViewEvent::Message), std::vector<std::string>{message});
    EXPECT_EQ(v.Texts(ViewEvent::Browser), std::vector<std::string>{});
    EXPECT_EQ(v.Texts(ViewEvent::Row), std::vector<std::string>{});
    const std::vector<std::string> log = Log();
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& l) { return l.rfind("Failed to upload ", 0) == 0 && l.find(": 5") != std::string::npos; }),
              files);
    EXPECT_EQ(std::find(log.begin(), log.end(), "Done"), log.end());
    EXPECT_EQ(ListTree(temp), std::vector<std::string>{"qv3.zip"});
}

TEST_F(UploadTest, DroppedConnectionEndsTheRunWithTheErrorAndNoBrowser)
{
    if (!Connect())
        return;
    ActingView v(logPath);
    v.onStatus = [&](const std::string& text) {
        if (text.rfind("Uploading ", 0) == 0 && text.find(" (5/") != std::string::npos)
            account->DropConnections();
    };
    ASSERT_EQ(Run("/public_html/", v), CUploadEngine::Ending::Error);
    EXPECT_EQ(v.Texts(ViewEvent::Message), std::vector<std::string>{"Error uploading file"});
    EXPECT_EQ(v.Texts(ViewEvent::Status).back(), "Error uploading file");
    EXPECT_EQ(v.Texts(ViewEvent::Browser), std::vector<std::string>{});
    EXPECT_EQ(v.events.back().kind, ViewEvent::Finish);
    // The list was emptied at the end, the bar too, and the staged files are gone.
    const auto lastClear = std::find_if(v.events.rbegin(), v.events.rend(),
                                        [](const ViewEvent& e) { return e.kind == ViewEvent::ClearList; });
    EXPECT_TRUE(std::none_of(v.events.rbegin(), lastClear, [](const ViewEvent& e) { return e.kind == ViewEvent::Row; }));
    EXPECT_EQ(v.Texts(ViewEvent::Pos).back(), "0");
    EXPECT_EQ(ListTree(temp), std::vector<std::string>{"qv3.zip"});
    const std::vector<std::string> log = Log();
    EXPECT_EQ(log.back(), "Error uploading file");
}

TEST_F(UploadTest, StopRequestEndsTheRunAtTheNextFileAndCleansUp)
{
    if (!Connect())
        return;
    ActingView v(logPath);
    v.onStatus = [&](const std::string& text) {
        if (text.find(" (3/") != std::string::npos)
            engine_->RequestStop();
    };
    ASSERT_EQ(Run("/public_html/", v), CUploadEngine::Ending::Stopped);
    const std::vector<std::string> log = Log();
    EXPECT_EQ(log.back(), "Installation stopped at the user's request");
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("Uploading", 0) == 0; }), 3);
    EXPECT_EQ(v.Texts(ViewEvent::Browser), std::vector<std::string>{});
    EXPECT_EQ(ListTree(temp), std::vector<std::string>{"qv3.zip"});
}

// A staged copy that could not be unpacked (here a link planted at its name, which is never followed)
// is not uploaded: it counts as a failure, and nothing partial reaches the server.
TEST_F(UploadTest, FileThatCouldNotBeStagedIsNotUploaded)
{
    if (!Connect())
        return;
    fs::create_directories(temp / "kestrune");
    const fs::path elsewhere = scratch.path() / "elsewhere.txt";
    WriteBytes(elsewhere, "not the readme");
    if (!MakeLink(elsewhere, temp / "kestrune/README.txt", false)) {
#ifdef _WIN32
        GTEST_SKIP() << "no symbolic link can be made here (under Wine 8 CreateSymbolicLinkW makes none)";
#endif
        FAIL() << "cannot make a link";
    }
    ActingView v(logPath);
    ASSERT_EQ(Run("/public_html/", v), CUploadEngine::Ending::WithFailures);
    EXPECT_EQ(failed, 1);
    EXPECT_FALSE(fs::exists(account->LocalPath("/public_html/kestrune/README.txt")));
    EXPECT_EQ(ReadBytes(elsewhere), "not the readme");
    const std::vector<std::string> log = Log();
    EXPECT_NE(std::find(log.begin(), log.end(), "Not uploaded: kestrune/README.txt could not be unpacked from the package"),
              log.end());
}

TEST(GetTransferType, ImagesBinaryEverythingElseAsciiScriptsMarked)
{
    const struct {
        const char* path;
        unsigned long type;
        unsigned char script;
    } cases[] = {
        {"/tmp/x/a.gif", FTP_TRANSFER_TYPE_BINARY, 0}, {"/tmp/x/a.JPG", FTP_TRANSFER_TYPE_BINARY, 0},
        {"a.Png", FTP_TRANSFER_TYPE_BINARY, 0},        {"a.JPEG", FTP_TRANSFER_TYPE_BINARY, 0},
        {"a.CGI", FTP_TRANSFER_TYPE_ASCII, 1},         {"dir/a.Cgi", FTP_TRANSFER_TYPE_ASCII, 1},
        {"a.bmp", FTP_TRANSFER_TYPE_ASCII, 0},         {"a.js", FTP_TRANSFER_TYPE_ASCII, 0},
        {".htaccess", FTP_TRANSFER_TYPE_ASCII, 0},     {"index.cgi.bak", FTP_TRANSFER_TYPE_ASCII, 0},
        {"README", FTP_TRANSFER_TYPE_ASCII, 0},        {"dir.png\\\\file", FTP_TRANSFER_TYPE_ASCII, 0},
        {"a.gif.cgi", FTP_TRANSFER_TYPE_ASCII, 1},     {"dir.cgi/file", FTP_TRANSFER_TYPE_ASCII, 0},
    };
    for (const auto& c : cases) {
        unsigned char script = 0;
        EXPECT_EQ(GetTransferType(c.path, &script), c.type) << c.path;
        EXPECT_EQ(script, c.script) << c.path;
    }
}

} // namespace
} // namespace testzip
