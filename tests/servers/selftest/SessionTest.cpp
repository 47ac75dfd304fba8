// What tests of an FTP client need from the account: the commands the client sent, sessions that
// drop, a server that goes away, and line ends as the server stores them.
#include "servers/NetworkTest.h"
#include "servers/selftest/Clients.h"
#include "support/ReadAll.h"

// Two sessions feed the account's command record: one logs in and quits, the other sends only USER
// and a wrong PASS and then goes out of scope. The record must hold both in order, with each PASS
// argument shown as "<password>". The real password must be absent from the protocol log, while
// the server's 530 refusal of the wrong one must be present.
TEST(HostingAccountSession, CommandsListWhatEveryClientSentInOrder)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    HostingAccount account;
    START_ACCOUNT(account);
    // The record starts empty, so every expected entry below can only come from these two clients.
    EXPECT_TRUE(account.Commands().empty());
    {
        FtpClient ftp(account.Host());
        ASSERT_TRUE(ftp.LogIn(account));
        ftp.Send("PWD");
        ftp.Send("CWD /public_html/My Folder");
        ftp.Send("SITE CHMOD 644 note.txt");
        ftp.Send("QUIT");
    }
    {
        FtpClient ftp(account.Host());
        ftp.Send("USER " + account.User());
        // The wrong password holds spaces and quotes, yet the expected record still has a bare
        // "PASS <password>", so the whole argument is masked and not just its first word.
        ftp.Send("PASS wrong \"quoted\" password");
    }
    const std::vector<std::string> expected{"USER " + account.User(),
                                            "PASS <password>",
                                            "PWD",
                                            "CWD /public_html/My Folder",
                                            "SITE CHMOD 644 note.txt",
                                            "QUIT",
                                            "USER " + account.User(),
                                            "PASS <password>"};
    EXPECT_EQ(account.Commands(), expected);
    const std::string log = account.ProtocolLog();
    EXPECT_EQ(log.find(account.Password()), std::string::npos);
    EXPECT_NE(log.find("530 Login incorrect."), std::string::npos) << log;
}

// Two logged-in clients are cut off by DropConnections, and a third connection afterwards must
// still log in and get 257 to PWD.
TEST(HostingAccountSession, DropConnectionsEndsLoggedInSessionsButNotTheServer)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    HostingAccount account;
    START_ACCOUNT(account);
    FtpClient first(account.Host());
    FtpClient second(account.Host());
    ASSERT_TRUE(first.LogIn(account));
    ASSERT_TRUE(second.LogIn(account));
    // This baseline is only compared with a strict less-than afterwards, so the test needs no
    // exact process count per session.
    const size_t withSessions = account.Processes().size();

    account.DropConnections();
    EXPECT_LT(account.Processes().size(), withSessions);
    // Dropped() counts a thrown Poco exception, or a NOOP answered with code 0 and an empty reply,
    // as a closed connection.
    for (FtpClient* ftp : {&first, &second})
        EXPECT_TRUE(ftp->Dropped());

    FtpClient again(account.Host());
    EXPECT_TRUE(again.LogIn(account));
    EXPECT_EQ(again.Send("PWD"), 257);
}

TEST(HostingAccountSession, StopFtpLeavesTheWebServer)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    HostingAccount account;
    START_ACCOUNT(account);
    FtpClient ftp(account.Host());
    ASSERT_TRUE(ftp.LogIn(account));
    // The pid is read before StopFtp because FtpPid() gives -1 afterwards, and Gone() needs the
    // old id to check that no process, not even a zombie, remains.
    const int listener = account.FtpPid();
    account.StopFtp();
    EXPECT_EQ(account.FtpPid(), -1);
    EXPECT_TRUE(Gone(listener));
    EXPECT_TRUE(ftp.Dropped());
    // A plain TCP connect to port 21 must now fail, while the web server on port 80 still answers
    // 200, so only FTP was stopped.
    EXPECT_FALSE(Accepts(account.Host(), 21));
    EXPECT_EQ(HttpGet(account.Host(), "/").status, 200);
    // The log of what was sent stays readable.
    EXPECT_EQ(account.Commands().size(), 2u);
}

TEST(HostingAccountSession, ActiveDataConnectionsReachTheClient)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    HostingAccount account;
    START_ACCOUNT(account);
    FtpClient ftp(account.Host());
    ASSERT_TRUE(ftp.LogIn(account));
    // With passive mode off, the listing's data connection is opened by the server towards the
    // client, so the command just before NLST in the record must be EPRT with protocol 1 and
    // 127.0.0.1.
    ftp.Session().setPassive(false);
    const std::vector<std::string> names = ftp.Names("/public_html/files-only");
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt"}));
    const std::vector<std::string> commands = account.Commands();
    ASSERT_GE(commands.size(), 2u);
    // rfind with position 0 can only match at the start, so this is a prefix test; the port after
    // the prefix changes from run to run and is not compared.
    EXPECT_EQ(commands[commands.size() - 2].rfind("EPRT |1|127.0.0.1|", 0), 0u) << commands[commands.size() - 2];
    EXPECT_EQ(commands.back(), "NLST /public_html/files-only");
}

// conversion is the account option, text picks the transfer type, and stored is the exact content
// expected on disk after the upload.
struct LineEndCase {
    const char* name;
    bool conversion;
    bool text;
    const char* stored;
    friend void PrintTo(const LineEndCase& c, std::ostream* os) { *os << c.name; }
};

class LineEndTest : public testing::TestWithParam<LineEndCase> {};

TEST_P(LineEndTest, StoresLineEndsAsTheServerIsSetUp)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    const LineEndCase& c = GetParam();
    AccountOptions options;
    options.asciiConversion = c.conversion;
    HostingAccount account(options);
    START_ACCOUNT(account);
    FtpClient ftp(account.Host());
    ASSERT_TRUE(ftp.LogIn(account));
    // The payload mixes CRLF pairs with a lone CR. With conversion on and a text transfer, only
    // the pairs become LF, giving "one\ntwo\nlone\rcr\n". Without conversion, or with a binary
    // transfer, the bytes are stored as sent.
    ftp.Upload("/tmp/lines.txt", "one\r\ntwo\r\nlone\rcr\n", c.text);
    EXPECT_EQ(ReadAll(account.LocalPath("/tmp/lines.txt")), c.stored);
}

INSTANTIATE_TEST_SUITE_P(
    Uploads, LineEndTest,
    testing::Values(LineEndCase{"AsciiConverted", true, true, "one\ntwo\nlone\rcr\n"},
                    LineEndCase{"AsciiAsSent", false, true, "one\r\ntwo\r\nlone\rcr\n"},
                    LineEndCase{"BinaryAsSentOnAConvertingServer", true, false, "one\r\ntwo\r\nlone\rcr\n"}),
    [](const auto& info) { return std::string(info.param.name); });
