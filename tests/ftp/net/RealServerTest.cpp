// The FTP and HTTP layer against the real vsftpd and lighttpd of a test hosting account.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ScratchPath.h"
#include "core/InstallerCore.h"
#include "ftp/FtpFileFind.h"
#include "ftp/FtpListing.h"
#include "ftp/InternetSession.h"
#include "servers/NetworkTest.h"
#include "support/Environment.h"
#include "support/ReadAll.h"

namespace fs = std::filesystem;

namespace {

// A CGI script as the installer carries it: CR LF line ends.
const char* const kScript = "#!/usr/bin/perl\r\nprint \"Content-type: text/plain\\n\\n\";\r\nprint \"1\";\r\n";

// One listing entry: the name the find gives and whether it reported a folder; both fields take
// part in comparison, so a file and a folder of the same name are different entries.
struct Entry {
    std::string name;
    bool dir;
    // Orders by name first, then a file (false) before a folder (true) of the same name; two
    // entries are equivalent only when both fields match, the same rule as operator==.
    bool operator<(const Entry& o) const { return name < o.name || (name == o.name && dir < o.dir); }
    bool operator==(const Entry& o) const { return name == o.name && dir == o.dir; }
};

// Collects the entries of one CFtpFileFind over pattern in the order the find returns them;
// opened, when given, gets FindFile's own result, which the empty-folder check expects to be
// false.
std::vector<Entry> List(CFtpConnection& c, const std::string& pattern, bool* opened = nullptr)
{
    std::vector<Entry> out;
    CFtpFileFind find(&c);
    bool more = find.FindFile(pattern);
    if (opened)
        *opened = more;
    while (more) {
        // FindNextFile moves to the next entry and its result only decides whether another round
        // follows, so the entry it moved to is pushed even when it answers false; that is how the
        // last entry gets in.
        more = find.FindNextFile();
        out.push_back({find.GetFileName(), find.IsDirectory()});
    }
    find.Close();
    return out;
}

// A linear search with Entry's operator==, so both the name and the folder flag must match.
bool Has(const std::vector<Entry>& entries, const std::string& name, bool dir)
{
    return std::find(entries.begin(), entries.end(), Entry{name, dir}) != entries.end();
}

// Written in binary mode so CR LF and other bytes land on disk as given; the temporary stream is
// closed at the end of the statement, so the file is complete before the path is returned.
std::string LocalFile(const std::string& name, const std::string& content)
{
    const std::string path = ScratchPath(name);
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

// The text before the first space; with no space find gives npos and substr keeps the whole
// command, e.g. "LIST /x" gives "LIST" and "EPSV" gives "EPSV".
std::string Verb(const std::string& command)
{
    return command.substr(0, command.find(' '));
}

// The commands the server saw since `from`, as verbs, EPRT/PORT written as "PORT".
std::vector<std::string> VerbsSince(const HostingAccount& account, std::size_t from)
{
    // One copy of the whole command list; a from at or past its end gives an empty result.
    const std::vector<std::string> all = account.Commands();
    std::vector<std::string> out;
    for (std::size_t i = from; i < all.size(); ++i) {
        const std::string v = Verb(all[i]);
        // EPRT is folded into PORT so the expectations hold whichever of the two active-mode
        // commands the client sent.
        out.push_back(v == "EPRT" ? "PORT" : v);
    }
    return out;
}

// One Read of up to 2048 bytes, or the exception's text behind "exception: ", so success and
// failure both come back as strings a test can compare or check by prefix.
std::string Body(CInternetSession& session, const std::string& url)
{
    try {
        auto file = session.OpenURL(url);
        char buf[2048];
        const unsigned n = file->Read(buf, sizeof buf);
        file->Close();
        return std::string(buf, n);
    } catch (const CInternetException& e) {
        return std::string("exception: ") + e.what();
    }
}

class RealFtp : public ::testing::Test {
protected:
    void SetUp() override { SKIP_WITHOUT_PRIVATE_NETWORK(); }

    // The time-out is set on the shared session before each connection; the FTP default port and
    // active mode are asked for, which the fallback test relies on when it sees PORT first.
    std::unique_ptr<CFtpConnection> Connect(HostingAccount& account)
    {
        m_session.SetTimeout(10);
        return m_session.GetFtpConnection(account.Host(), account.User(), account.Password(),
                                          INTERNET_INVALID_PORT_NUMBER, false);
    }

    CInternetSession m_session;
};

TEST_F(RealFtp, ListsFoldersEntriesInServerOrderFromTheServerEveryTime)
{
    HostingAccount account;
    START_ACCOUNT(account);
    auto c = Connect(account);
    std::string login;
    ASSERT_TRUE(c->GetCurrentDirectory(login));
    EXPECT_EQ(login, account.LoginFolder());
    // With a chrooted login of "/" the prefix is empty, so the path is "/public_html" rather than
    // "//public_html".
    const std::string web = (login == "/" ? "" : login) + "/public_html";

    const auto root = List(*c, web + "/*");
    for (const char* dir : {"apps", "blog", "shop", "empty", "files-only", "My Folder", "nocgi"})
        EXPECT_TRUE(Has(root, dir, true)) << dir;
    EXPECT_TRUE(Has(root, "index.html", false));
    // Only the folder's own entries: nothing from inside its subfolders.
    EXPECT_FALSE(Has(root, "a.txt", false));
    EXPECT_FALSE(Has(root, "note.txt", false));

    // Whole vectors are compared, so the entries must come in this exact order, not just be
    // present.
    EXPECT_EQ(List(*c, web + "/My Folder/*"), (std::vector<Entry>{{"note.txt", false}}));
    EXPECT_EQ(List(*c, web + "/files-only/*"), (std::vector<Entry>{{"a.txt", false}, {"b.txt", false}}));
    // Starts true so the check below proves List set it from FindFile.
    bool opened = true;
    EXPECT_TRUE(List(*c, web + "/empty/*", &opened).empty());
    EXPECT_FALSE(opened);

    // Made behind the connection's back: the next listing shows it.
    fs::create_directory(account.LocalPath(web + "/empty/new one"));
    // The folder is made on disk, not over FTP, and handed to the account's user; the next listing
    // must still show it, so listings are never served from an earlier result.
    ASSERT_TRUE(account.GiveToUser(web + "/empty/new one"));
    EXPECT_EQ(List(*c, web + "/empty/*"), (std::vector<Entry>{{"new one", true}}));
}

TEST_F(RealFtp, LoginFolderWithoutChroot)
{
    AccountOptions options;
    options.chroot = false;
    HostingAccount account(options);
    START_ACCOUNT(account);
    auto c = Connect(account);
    std::string login;
    ASSERT_TRUE(c->GetCurrentDirectory(login));
    // Without chroot the login folder is the real home path on the server, not "/".
    EXPECT_EQ(login, "/home/" + account.User());
    EXPECT_TRUE(Has(List(*c, login + "/*"), "public_html", true));
}

// A listing costs the data-connection command and LIST; an upload the same with STOR, plus TYPE
// only when the type changes.
TEST_F(RealFtp, CommandsPerListingAndUpload)
{
    HostingAccount account;
    START_ACCOUNT(account);
    auto c = Connect(account);
    std::string login;
    ASSERT_TRUE(c->GetCurrentDirectory(login));
    const std::string web = (login == "/" ? "" : login) + "/public_html";
    const std::string text = LocalFile("count.cgi", kScript);
    const std::string image = LocalFile("count.png", "\x89PNG\r\n");

    // The command count before the action, so VerbsSince sees only the commands the action caused.
    std::size_t mark = account.Commands().size();
    List(*c, web + "/*");
    EXPECT_EQ(VerbsSince(account, mark), (std::vector<std::string>{"PORT", "LIST"}));
    EXPECT_EQ(account.Commands().back(), "LIST " + web);

    ASSERT_TRUE(c->SetCurrentDirectory(web + "/"));
    mark = account.Commands().size();
    EXPECT_TRUE(c->PutFile(text, "count.cgi", FTP_TRANSFER_TYPE_ASCII));
    EXPECT_TRUE(c->PutFile(text, "count2.cgi", FTP_TRANSFER_TYPE_ASCII));
    EXPECT_TRUE(c->PutFile(image, "count.png", FTP_TRANSFER_TYPE_BINARY));
    // The first ASCII upload sends TYPE, the second needs none, the binary one switches TYPE
    // again; every STOR has its own PORT before it, giving three PORT and three STOR.
    EXPECT_EQ(VerbsSince(account, mark),
              (std::vector<std::string>{"TYPE", "PORT", "STOR", "PORT", "STOR", "TYPE", "PORT", "STOR"}));
    std::remove(text.c_str());
    std::remove(image.c_str());
}

// The parameter is whether the server converts line ends in ASCII mode.
class RealAscii : public RealFtp, public ::testing::WithParamInterface<bool> {};

// The script with CR LF must run after an ASCII upload whether or not the server converts.
TEST_P(RealAscii, UploadedScriptRunsOverHttp)
{
    AccountOptions options;
    options.asciiConversion = GetParam();
    HostingAccount account(options);
    START_ACCOUNT(account);
    auto c = Connect(account);
    std::string login;
    ASSERT_TRUE(c->GetCurrentDirectory(login));
    const std::string web = (login == "/" ? "" : login) + "/public_html/";
    const std::string local = LocalFile("test.cgi", kScript);
    ASSERT_TRUE(c->SetCurrentDirectory(web));
    ASSERT_TRUE(c->PutFile(local, "test.cgi", FTP_TRANSFER_TYPE_ASCII)) << c->GetLastResponseInfo();
    std::remove(local.c_str());
    // FtpCommand is expected to answer 1 when the server accepts SITE chmod; the refused case
    // answers 0.
    EXPECT_EQ(FtpCommand(c.get(), false, FTP_TRANSFER_TYPE_BINARY, "SITE chmod 755 test.cgi", 1, nullptr), 1)
        << c->GetLastResponseInfo();

    const std::string stored = ReadAll(account.LocalPath(web + "test.cgi"));
    // With either parameter the stored copy holds no CR, so the CR LF ends cannot be left to the
    // server to convert.
    EXPECT_EQ(stored.find('\r'), std::string::npos);
    // 16 is the length of "#!/usr/bin/perl" (15) plus its LF.
    EXPECT_EQ(stored.substr(0, 16), "#!/usr/bin/perl\n");
    EXPECT_EQ(Body(m_session, account.SiteAddress() + "/test.cgi"), "1");
}

INSTANTIATE_TEST_SUITE_P(ServerConversion, RealAscii, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "converting" : "not_converting");
                         });

TEST_F(RealFtp, BinaryUploadArrivesByteForByte)
{
    HostingAccount account;
    START_ACCOUNT(account);
    std::string every;
    for (int i = 0; i < 256; ++i)
        every += static_cast<char>(i);
    every += "\r\n\r\r\n\n\r";
    // 256 byte values plus 7 line-end bytes make 263, doubled 14 times: 263 × 16384 = 4,308,992
    // bytes.
    for (int i = 0; i < 14; ++i)
        every += every;  // several MB, many chunks
    const std::string local = LocalFile("every.png", every);
    auto c = Connect(account);
    std::string login;
    ASSERT_TRUE(c->GetCurrentDirectory(login));
    const std::string web = (login == "/" ? "" : login) + "/public_html/";
    ASSERT_TRUE(c->SetCurrentDirectory(web));
    ASSERT_TRUE(c->PutFile(local, "every.png", FTP_TRANSFER_TYPE_BINARY)) << c->GetLastResponseInfo();
    std::remove(local.c_str());
    // Compared with == inside EXPECT_TRUE, so a mismatch is reported without printing both
    // multi-megabyte strings.
    EXPECT_TRUE(ReadAll(account.LocalPath(web + "every.png")) == every);
}

TEST_F(RealFtp, FoldersAndDeletion)
{
    HostingAccount account;
    START_ACCOUNT(account);
    auto c = Connect(account);
    std::string login;
    ASSERT_TRUE(c->GetCurrentDirectory(login));
    const std::string web = (login == "/" ? "" : login) + "/public_html/";
    ASSERT_TRUE(c->SetCurrentDirectory(web));
    EXPECT_TRUE(c->CreateDirectory("site"));
    // A trailing slash on the new folder's name is accepted, and the folder appears on disk.
    EXPECT_TRUE(c->CreateDirectory("site/cgi/"));
    EXPECT_TRUE(fs::is_directory(account.LocalPath(web + "site/cgi")));
    // A folder that already exists is refused, and the server's 550 reply is kept for
    // GetLastResponseInfo.
    EXPECT_FALSE(c->CreateDirectory("site"));
    EXPECT_EQ(c->GetLastResponseInfo().substr(0, 4), "550 ");
    EXPECT_FALSE(c->CreateDirectory(""));
    EXPECT_FALSE(c->SetCurrentDirectory(web + "no such folder/"));
    EXPECT_EQ(c->GetLastResponseInfo().substr(0, 4), "550 ");

    const std::string local = LocalFile("gone.txt", "x");
    ASSERT_TRUE(c->PutFile(local, "gone.txt", FTP_TRANSFER_TYPE_ASCII));
    std::remove(local.c_str());
    EXPECT_TRUE(c->Remove("gone.txt"));
    EXPECT_FALSE(fs::exists(account.LocalPath(web + "gone.txt")));
    // Deleting a file that is already gone fails, but the connection stays usable.
    EXPECT_FALSE(c->Remove("gone.txt"));
    EXPECT_TRUE(c->IsConnected());
}

// Names as vsftpd lists them: a folder whose name holds a CR is listed as it is, is no usable name,
// and is never sent (a server ending commands at a CR would run the DELE); a link to a folder is
// offered as a possible folder and lists as one.
TEST_F(RealFtp, ListedNamesKeptUnusableOnesNeverSentLinksMayBeFolders)
{
    HostingAccount account;
    START_ACCOUNT(account);
    auto c = Connect(account);
    std::string login;
    ASSERT_TRUE(c->GetCurrentDirectory(login));
    const std::string web = (login == "/" ? "" : login) + "/public_html";
    // A name holding a CR followed by text shaped like a command.
    const std::string hostile = "cr\rDELE victim.txt";
    // The account makes the name Windows would refuse, and the link.
    ASSERT_TRUE(account.MakeUserFolder(web + "/" + hostile));
    std::ofstream(account.LocalPath(web + "/victim.txt")) << "keep me";
    ASSERT_TRUE(account.GiveToUser(web + "/victim.txt"));
    ASSERT_TRUE(account.MakeLink(web + "/to-apps", "apps"));

    CFtpFileFind find(c.get());
    bool more = find.FindFile(web + "/*");
    ASSERT_TRUE(more) << find.GetLastError();
    std::vector<std::string> unusable;
    bool linkSeen = false;
    while (more) {
        more = find.FindNextFile();
        // Collects every listed name IsUsableName rejects; only the hostile one may be among them.
        if (!IsUsableName(find.GetFileName()))
            unusable.push_back(find.GetFileName());
        if (find.GetFileName() == "to-apps") {
            linkSeen = true;
            // A link is reported as a link and not as a folder, yet MayBeDirectory says it may be
            // one.
            EXPECT_TRUE(find.IsLink());
            EXPECT_FALSE(find.IsDirectory());
            EXPECT_TRUE(find.MayBeDirectory());
        }
    }
    find.Close();
    EXPECT_TRUE(linkSeen);
    ASSERT_EQ(unusable, std::vector<std::string>{hostile});

    CFtpFileFind child(c.get());
    // Any command that would carry the CR name is refused before sending, with this error text,
    // and the connection stays up.
    EXPECT_FALSE(child.FindFile(web + "/" + hostile + "/*"));
    EXPECT_TRUE(child.Failed());
    EXPECT_EQ(child.GetLastError(), "Invalid character in command");
    EXPECT_FALSE(c->SetCurrentDirectory(web + "/" + hostile));
    EXPECT_TRUE(c->IsConnected());
    EXPECT_TRUE(fs::exists(account.LocalPath(web + "/victim.txt")));
    // No command the server saw contains DELE, so the CR name was never sent in any form.
    for (const std::string& command : account.Commands())
        EXPECT_EQ(command.find("DELE"), std::string::npos) << command;

    // The link leads to a folder: listing through it shows the folder's entries.
    const auto apps = List(*c, web + "/to-apps/*");
    // Listing through the link gives the same entries, in the same order, as listing the folder it
    // points to.
    EXPECT_EQ(apps, List(*c, web + "/apps/*"));
    EXPECT_FALSE(apps.empty());
}

TEST_F(RealFtp, RefusedChmodAnswersZero)
{
    AccountOptions options;
    options.chmodAllowed = false;
    HostingAccount account(options);
    START_ACCOUNT(account);
    auto c = Connect(account);
    // A refused SITE command answers 0, not an exception, and leaves the connection up.
    EXPECT_EQ(FtpCommand(c.get(), false, FTP_TRANSFER_TYPE_BINARY, "SITE chmod 755 index.html", 1, nullptr), 0);
    // vsftpd with chmod_enable=NO: "500 Unknown SITE command."
    EXPECT_EQ(c->GetLastResponseInfo().substr(0, 1), "5") << c->GetLastResponseInfo();
    EXPECT_TRUE(c->IsConnected());
}

// vsftpd with port_enable=NO refuses EPRT and PORT: the listing is repeated in passive mode, which
// stays, and one log line says so.
TEST_F(RealFtp, ActiveRefusedFallsBackToPassiveOnce)
{
    AccountOptions options;
    options.activeAllowed = false;
    HostingAccount account(options);
    START_ACCOUNT(account);
    const std::string logPath = ScratchPath("passive.log");
    std::remove(logPath.c_str());
    // The open log is closed first so the log is reopened on this test's own file.
    theCore.m_log.Close();
    ASSERT_TRUE(theCore.m_log.Open(logPath));
    {
        auto c = Connect(account);
        std::string login;
        ASSERT_TRUE(c->GetCurrentDirectory(login));
        const std::string web = (login == "/" ? "" : login) + "/public_html";
        std::size_t mark = account.Commands().size();
        EXPECT_TRUE(Has(List(*c, web + "/*"), "apps", true));
        // The first listing tries active mode twice (EPRT and PORT, both shown as PORT), both
        // refused, then goes passive with EPSV.
        EXPECT_EQ(VerbsSince(account, mark), (std::vector<std::string>{"PORT", "PORT", "EPSV", "LIST"}));
        mark = account.Commands().size();
        EXPECT_TRUE(Has(List(*c, web + "/*"), "apps", true));
        // The second listing goes straight to EPSV: the switch to passive mode lasts for the
        // connection.
        EXPECT_EQ(VerbsSince(account, mark), (std::vector<std::string>{"EPSV", "LIST"}));
        const std::string local = LocalFile("passive.cgi", kScript);
        ASSERT_TRUE(c->SetCurrentDirectory(web + "/"));
        EXPECT_TRUE(c->PutFile(local, "passive.cgi", FTP_TRANSFER_TYPE_ASCII));
        std::remove(local.c_str());
    }
    theCore.m_log.Close();
    const std::string log = ReadAll(logPath);
    std::remove(logPath.c_str());
    const std::string line = "The server cannot open an active data connection; using passive mode";
    const std::size_t at = log.find(line);
    ASSERT_NE(at, std::string::npos) << log;
    // Searching again from just after the first hit must find nothing, so the line is logged
    // exactly once.
    EXPECT_EQ(log.find(line, at + 1), std::string::npos) << log;
}

TEST_F(RealFtp, WrongPasswordGivesTheServersReplyAndNoPassword)
{
    HostingAccount account;
    START_ACCOUNT(account);
    const std::string wrong = account.Password() + "-wrong";
    const std::string logPath = ScratchPath("login.log");
    std::remove(logPath.c_str());
    theCore.m_log.Close();
    ASSERT_TRUE(theCore.m_log.Open(logPath));
    std::string text;
    try {
        m_session.SetTimeout(10);
        m_session.GetFtpConnection(account.Host(), account.User(), wrong);
        ADD_FAILURE() << "logged in with a wrong password";
    } catch (const CInternetException& e) {
        // The exception carries the server's reply text and code.
        EXPECT_TRUE(e.GetErrorMessage(text));
        EXPECT_EQ(e.GetReplyCode(), 530);
    }
    // vsftpd waits a few seconds before it answers a wrong password.
    EXPECT_EQ(text, "530 Login incorrect.");
    {
        auto c = Connect(account);
        List(*c, "/*");
        // The replies of a good login are added, so the secret check below also covers them.
        text += c->GetLastResponseInfo();
    }
    theCore.m_log.Close();
    const std::string log = ReadAll(logPath);
    std::remove(logPath.c_str());
    // Neither the right nor the wrong password may appear in any reply text or in the log.
    for (const std::string& secret : {account.Password(), wrong}) {
        EXPECT_EQ(text.find(secret), std::string::npos);
        EXPECT_EQ(log.find(secret), std::string::npos);
    }
}

// A dropped connection: calls fail (never hang) and IsConnected() tells.
TEST_F(RealFtp, DroppedConnectionFailsAtOnce)
{
    HostingAccount account;
    START_ACCOUNT(account);
    auto c = Connect(account);
    std::string dir;
    ASSERT_TRUE(c->GetCurrentDirectory(dir));
    // The server side cuts the connection; the client is not told.
    account.DropConnections();
    // The first call after the drop fails, and IsConnected then reports the loss.
    EXPECT_FALSE(c->SetCurrentDirectory(dir));
    EXPECT_FALSE(c->IsConnected());
    EXPECT_FALSE(c->CreateDirectory("x"));
    // A listing on the dropped connection yields no entries.
    EXPECT_FALSE(List(*c, "/*").size() > 0);
    const std::string local = LocalFile("after-drop.txt", "x");
    EXPECT_FALSE(c->PutFile(local, "after-drop.txt", FTP_TRANSFER_TYPE_ASCII));
    std::remove(local.c_str());
    EXPECT_FALSE(c->GetLastResponseInfo().empty());
    // Closing twice must be harmless.
    c->Close();
    c->Close();
}

TEST_F(RealFtp, StoppedServerRefusesTheConnection)
{
    HostingAccount account;
    START_ACCOUNT(account);
    account.StopFtp();
    try {
        Connect(account);
        ADD_FAILURE() << "connected";
    } catch (const CInternetException& e) {
        // With the FTP server stopped, connecting throws and the text is the system's refusal.
        EXPECT_STREQ(e.what(), "Connection refused");
    }
}

class RealHttp : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_PRIVATE_NETWORK();
        // Plain-HTTP requests would go through any of these proxies.
        for (const char* v : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
            UnsetEnv(v);
        m_session.SetTimeout(10);
    }
    CInternetSession m_session;
};

TEST_F(RealHttp, CgiRedirectNotFoundScriptAsTextRefusedAndMalformed)
{
    AccountOptions options;
    // lighttpd redirects /moved/X to /X, e.g. /moved/probe.cgi to /probe.cgi, so the second
    // request below follows one redirect.
    options.webConfig = {"server.modules += (\"mod_redirect\")", "url.redirect = (\"^/moved/(.*)$\" => \"/$1\")"};
    HostingAccount account(options);
    START_ACCOUNT(account);
    const std::string site = account.SiteAddress();
    const std::string web = account.WebRoot();
    // A script with LF ends, written straight into the web root, made executable and given to the
    // user.
    std::ofstream(web + "/probe.cgi", std::ios::binary) << "#!/usr/bin/perl\nprint \"Content-type: text/plain\\n\\n\";\nprint \"1 ran\";\n";
    ASSERT_TRUE(account.SetMode("public_html/probe.cgi", 0755));
    ASSERT_TRUE(account.GiveToUser("public_html/probe.cgi"));
    EXPECT_EQ(Body(m_session, site + "/probe.cgi"), "1 ran");
    EXPECT_EQ(Body(m_session, site + "/moved/probe.cgi"), "1 ran");

    // A missing folder gives the server's page with "404" in it; a missing script in the root
    // gives a custom page with "Not Found" but no "404".
    const std::string missing = Body(m_session, site + "/missing404/test.cgi");
    EXPECT_NE(missing.find("404"), std::string::npos) << missing;
    const std::string custom = Body(m_session, site + "/no-such-file.cgi");
    EXPECT_EQ(custom.find("404"), std::string::npos) << custom;
    EXPECT_NE(custom.find("Not Found"), std::string::npos) << custom;

    std::ofstream(web + "/nocgi/test.cgi", std::ios::binary) << "#!/usr/bin/perl\nprint 1;\n";
    // In the nocgi folder the script is served as text, so the body starts with its "#!" line.
    EXPECT_EQ(Body(m_session, site + "/nocgi/test.cgi").substr(0, 2), "#!");

    // Each of these must end in an exception: port 81, a scheme without its colon, and a name
    // under .invalid, which never resolves.
    EXPECT_EQ(Body(m_session, "http://" + account.Host() + ":81/test.cgi").substr(0, 11), "exception: ");
    EXPECT_EQ(Body(m_session, "http//" + account.Host() + "/test.cgi").substr(0, 11), "exception: ");
    EXPECT_EQ(Body(m_session, "http://no-such-host.invalid/test.cgi").substr(0, 11), "exception: ");
}

}  // namespace
