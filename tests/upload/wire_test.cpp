// A whole installation's FTP work on one connection, with every byte on the loopback wire recorded:
// the login, the folder tree's first load, a folder listed, the install folder made, the test
// script uploaded, made executable and removed, then the shipped package uploaded by the engine.
// Over TLS nothing of it crosses in clear; over plain FTP the same checks see all of it, which
// shows that the recording sees what it is asked about.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/InstallerCore.h"
#include "ftp/InternetSession.h"
#include "ftp/RemoteFolderTree.h"
#include "install/StagingFixture.h"
#include "install/UploadEngine.h"
#include "res/ResourceIds.h"
#include "servers/NetworkTest.h"
#include "servers/WireCapture.h"

namespace testzip {
namespace {

const fs::path kSource = KESTRUNE_WEBAPP_DIR;

std::string FileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The longest line of a text file of the package: what its upload carries and nothing else does.
std::string LongestLine(const fs::path& path)
{
    std::istringstream in(FileText(path));
    std::string line, longest;
    while (std::getline(in, line))
        if (line.size() > longest.size())
            longest = line;
    return longest;
}

std::string UnixLineEnds(std::string text)
{
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at))
        text.erase(at, 1);
    return text;
}

struct WireCase {
    const char* name;
    bool tls;
    bool passive;
};

void PrintTo(const WireCase& test, std::ostream* os)
{
    *os << test.name;
}

class InstallationOnTheWire : public StagingTest, public ::testing::WithParamInterface<WireCase> {
protected:
    void SetUp() override
    {
        StagingTest::SetUp();
        SKIP_WITHOUT_PRIVATE_NETWORK();
    }
};

TEST_P(InstallationOnTheWire, ShowsNothingInClearOnlyOverTls)
{
    const WireCase& test = GetParam();
    AccountOptions options;
    options.web = false;
    options.tls = test.tls ? Tls::Required : Tls::None;
    HostingAccount account(options);
    START_ACCOUNT(account);
    // A folder the tree's first load lists in public_html: its name appears in a listing only.
    const std::string listed = "quillmarsh-ledger";
    ASSERT_TRUE(account.MakeUserFolder("/public_html/" + listed));

    // What must not cross the wire in clear. test.cgi goes as ASCII: with Unix line ends.
    const std::string script = theCore.SaveResourceToTemp(IDR_TEST_CGI, "TESTCGI", "test.cgi");
    ASSERT_FALSE(script.empty());
    const std::string scriptOnTheWire = UnixLineEnds(FileText(script));
    const std::string asciiLine = LongestLine(kSource / "kestrune/cgi/lib/Kestrune/Auth.pm");
    const std::string image = FileText(kSource / "kestrune/cgi/images/banner.jpg");
    ASSERT_NE(scriptOnTheWire.find("Content-type"), std::string::npos);
    ASSERT_GT(asciiLine.size(), 60u);
    ASSERT_GT(image.size(), 600u);
    const struct {
        const char* what;
        std::string bytes;
    } secrets[] = {
        {"the password", account.Password()},
        {"the PASS command", "PASS "},
        // A listing line ends with the name; a command names it after a "/".
        {"a folder name of a listing", " " + listed + "\r\n"},
        {"test.cgi", scriptOnTheWire},
        {"an ASCII file of the package", asciiLine},
        {"a binary file of the package", image.substr(image.size() / 2 - 32, 64)},
    };

    WireCapture capture;
    std::string why;
    ASSERT_TRUE(capture.Start(&why)) << why;

    CInternetSession session;
    session.SetTimeout(10);
    if (test.tls) {
        session.SetTrustedCertificates(account.Certificates().CaFile());
        session.SetFtpEncryption(FtpEncryption::Required);
    }
    std::shared_ptr<CFtpConnection> c;
    // Each step needs the one before; the wire is judged below even when one failed, since what
    // went out before a refusal has crossed it all the same.
    const auto install = [&] {
        try {
            c = session.GetFtpConnection(account.Host(), account.User(), account.Password(),
                                         INTERNET_INVALID_PORT_NUMBER, test.passive);
        } catch (const CInternetException& e) {
            FAIL() << e.what();
        }

        // The folder page: the tree down to public_html, a folder opened, the install folder made.
        CRemoteFolderTree tree;
        const std::string urlPath = "/";
        const CRemoteFolderTree::LoadResult loaded = tree.Load(*c, &urlPath, {});
        ASSERT_TRUE(loaded.ok) << loaded.error;
        ASSERT_TRUE(loaded.selected);
        EXPECT_EQ(CRemoteFolderTree::RemotePath(*loaded.selected), "/public_html");
        EXPECT_TRUE(CRemoteFolderTree::ChildByName(*loaded.selected, listed));
        const CRemoteFolderTree::Listing apps = CRemoteFolderTree::List(*c, "/public_html/apps", {});
        EXPECT_TRUE(apps.ok) << apps.error;
        ASSERT_TRUE(c->CreateDirectory("/public_html/site")) << c->GetLastResponseInfo();

        // The probe's FTP part.
        ASSERT_TRUE(c->SetCurrentDirectory("/public_html/site/")) << c->GetLastResponseInfo();
        ASSERT_TRUE(c->PutFile(script, "test.cgi", FTP_TRANSFER_TYPE_ASCII)) << c->GetLastResponseInfo();
        EXPECT_EQ(FtpCommand(c.get(), false, FTP_TRANSFER_TYPE_BINARY, "SITE chmod 755 test.cgi", 1, nullptr), 1)
            << c->GetLastResponseInfo();
        EXPECT_EQ(account.Mode("/public_html/site/test.cgi") & 0777, 0755);
        EXPECT_EQ(FileText(account.LocalPath("/public_html/site/test.cgi")), scriptOnTheWire);
        ASSERT_TRUE(c->Remove("test.cgi")) << c->GetLastResponseInfo();

        // The installation page: the shipped package, text files ASCII and pictures binary.
        InstallTarget target;
        target.pConnection = c;
        target.strFolderPath = "/public_html/site/";
        target.strSiteAddress = account.SiteAddress();
        CUploadEngine engine(view, target);
        engine.Run();
        ASSERT_EQ(engine.GetEnding(), CUploadEngine::Ending::Completed) << c->GetLastResponseInfo();
        EXPECT_EQ(FileText(account.LocalPath("/public_html/site/kestrune/cgi/images/banner.jpg")), image);
    };
    install();
    const bool installed = !HasFatalFailure();
    if (c)
        c->Close();
    capture.Stop();

    // Only a recording that missed nothing can tell that something was not there.
    ASSERT_EQ(capture.Lost(), 0u);
    for (const auto& stream : capture.Streams())
        EXPECT_TRUE(stream.complete) << stream.from << " > " << stream.to;
    // The connection was recorded: what precedes TLS is there to be seen.
    EXPECT_EQ(capture.SawInClear("AUTH TLS\r\n"), test.tls);
    for (const auto& secret : secrets)
        EXPECT_EQ(capture.SawInClear(secret.bytes), !test.tls) << secret.what;

    if (!installed)
        return;
    // The mode asked for held throughout, and every data connection went inside TLS.
    std::vector<std::string> verbs;
    for (const std::string& command : account.Commands())
        verbs.push_back(command.substr(0, command.find(' ')));
    const auto sent = [&](const char* verb) { return std::count(verbs.begin(), verbs.end(), verb); };
    EXPECT_EQ(sent("EPSV") + sent("PASV") > 0, test.passive);
    EXPECT_EQ(sent("EPRT") + sent("PORT") > 0, !test.passive);
    const int data = static_cast<int>(sent("LIST") + sent("STOR"));
    EXPECT_GT(data, 40);
    EXPECT_EQ(c->GetTlsHandshakes().dataResumed, test.tls ? data : 0);
}

INSTANTIATE_TEST_SUITE_P(Connections, InstallationOnTheWire,
                         ::testing::Values(WireCase{"plain_active", false, false}, WireCase{"tls_active", true, false},
                                           WireCase{"plain_passive", false, true}, WireCase{"tls_passive", true, true}),
                         [](const ::testing::TestParamInfo<WireCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace testzip
