// The account's web server: scripts uploaded over FTP run as CGI where a shared host runs them, come
// back as text where it does not, and missing pages get the two kinds of not-found page.
#include <cctype>
#include <memory>

#include "servers/NetworkTest.h"
#include "servers/selftest/Clients.h"

namespace {

// Answers "1", then the name of the user it runs as.
const std::string kScript = "#!/usr/bin/perl\n"
                            "print \"Content-Type: text/plain\\r\\n\\r\\n\";\n"
                            "print \"1\\n\", scalar getpwuid($<), \"\\n\";\n";

} // namespace

class CgiTest : public testing::TestWithParam<bool> {};

TEST_P(CgiTest, UploadedScriptRunsOnceExecutableAndNeverInNocgi)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    AccountOptions options;
    options.cgiAsAccountUser = GetParam();
    HostingAccount account(options);
    START_ACCOUNT(account);
    FtpClient ftp(account.Host());
    ASSERT_TRUE(ftp.LogIn(account));
    ftp.Upload("/public_html/apps/test.cgi", kScript);
    ftp.Upload("/public_html/nocgi/test.cgi", kScript);

    // Not executable yet (umask 022): the server refuses to run it and does not show it either.
    HttpAnswer before = HttpGet(account.Host(), "/apps/test.cgi");
    EXPECT_NE(before.status, 200);
    EXPECT_EQ(before.body.find("perl"), std::string::npos) << before.body;

    std::string reply;
    EXPECT_EQ(ftp.Send("SITE CHMOD 755 /public_html/apps/test.cgi", &reply), 200) << reply;
    EXPECT_EQ(ftp.Send("SITE CHMOD 755 /public_html/nocgi/test.cgi", &reply), 200) << reply;
    const std::string runsAs = options.cgiAsAccountUser ? account.User() : "www-data";
    HttpAnswer ran = HttpGet(account.Host(), "/apps/test.cgi");
    EXPECT_EQ(ran.status, 200);
    EXPECT_EQ(ran.body, "1\n" + runsAs + "\n");

    HttpAnswer text = HttpGet(account.Host(), "/nocgi/test.cgi");
    EXPECT_EQ(text.status, 200);
    EXPECT_EQ(text.body, kScript);
}

INSTANTIATE_TEST_SUITE_P(RunsAs, CgiTest, testing::Values(true, false),
                         [](const auto& info) { return info.param ? "AccountUser" : "WwwData"; });

struct PageCase {
    const char* path;
    int status;
    const char* holds;
    const char* lacks;
    friend void PrintTo(const PageCase& c, std::ostream* os) { *os << c.path; }
};

// One account for the whole table.
class PageTest : public testing::TestWithParam<PageCase> {
protected:
    static void SetUpTestSuite()
    {
        if (InPrivateNetwork()) {
            account = std::make_unique<HostingAccount>();
            account->Start();
        }
    }
    static void TearDownTestSuite() { account.reset(); }
    static std::unique_ptr<HostingAccount> account;
};

std::unique_ptr<HostingAccount> PageTest::account;

TEST_P(PageTest, ServesPagesAndBothKindsOfNotFound)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    ASSERT_TRUE(account->Error().empty()) << account->Error();
    const PageCase& c = GetParam();
    const HttpAnswer answer = HttpGet(account->Host(), c.path);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_NE(answer.body.find(c.holds), std::string::npos) << answer.body;
    if (*c.lacks) {
        EXPECT_EQ(answer.body.find(c.lacks), std::string::npos) << answer.body;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, PageTest,
    testing::Values(PageCase{"/", 200, "It works", ""},
                    PageCase{"/files-only/a.txt", 200, "a\n", ""},
                    PageCase{"/My%20Folder/note.txt", 200, "blank", ""},
                    // A host whose not-found page a client cannot tell by "404" in the body.
                    PageCase{"/no-such-page.html", 404, "Not Found", "404"},
                    PageCase{"/apps/404.cgi", 404, "Not Found", "404"},
                    PageCase{"/missing404/test.cgi", 404, "404", ""},
                    PageCase{"/missing404/", 404, "404", ""}),
    [](const auto& info) {
        std::string name;
        for (const char* p = info.param.path; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });
