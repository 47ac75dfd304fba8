// The FTP layer against a scripted server: replies and failures that no real server here produces.
#include <gtest/gtest.h>

#include <Poco/Exception.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ScratchPath.h"
#include "ScriptedFtpServer.h"
#include "core/InstallerCore.h"
#include "ftp/FtpFileFind.h"
#include "ftp/InternetSession.h"
#include "support/ReadAll.h"

namespace {

using R = ScriptedReply;
using Data = ScriptedReply::Data;
using Strings = std::vector<std::string>;

// Both the log test and the login test search for this text to check that it never appears in
// error text or in the log.
const char* const kPassword = "Pa55-w0rd!";

// The names of a listing as "d:name" and "f:name", or "fail: <last reply>".
std::string ListAll(CFtpConnection& c, const std::string& pattern)
{
    // FindFile sends the listing command. When it fails, the last reply becomes the result.
    // FindNextFile returns false when it moves onto the last entry, which is still current, so
    // each name is appended after the call. This gives five names for kListing.
    CFtpFileFind find(&c);
    if (!find.FindFile(pattern))
        return "fail: " + c.GetLastResponseInfo();
    std::string out;
    bool more = true;
    while (more) {
        more = find.FindNextFile();
        out += (find.IsDirectory() ? "d:" : "f:") + find.GetFileName() + " ";
    }
    find.Close();
    return out;
}

std::string Outcome(bool ok, CFtpConnection& c)
{
    return ok ? "ok" : "fail: " + c.GetLastResponseInfo();
}

// The file is opened in binary mode so that CR LF pairs in content reach the disk unchanged.
std::string TempFile(const std::string& name, const std::string& content)
{
    const std::string path = ScratchPath(name);
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

// The login replies come first, then the test's own. With({}) therefore answers only the greeting,
// USER and PASS, and the closing QUIT gets the server's own 221.
std::vector<R> With(std::vector<R> tail, std::vector<R> head = ScriptedFtpServer::Login())
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// The greeting answers no command, so USER and PASS are the first commands recorded.
const Strings kLogin = {"USER joe", std::string("PASS ") + kPassword};

Strings After(Strings tail)
{
    Strings all = kLogin;
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
}

// The listing contains "." and "..", and "site" appears twice. kListed expects every entry, in the
// order sent.
const char* const kListing = "drwxr-xr-x    5 1000     1000         4096 Dec 12 14:24 .\n"
                             "drwxr-xr-x    9 1000     1000         4096 Dec 12 14:24 ..\n"
                             "drwxr-xr-x    2 1000     1000         4096 Dec 12 14:24 site\n"
                             "-rw-r--r--    1 1000     1000           12 Dec 12 14:24 index.html\n"
                             "drwxr-xr-x    2 1000     1000         4096 Dec 12 14:24 site\n";
const char* const kListed = "d:. d:.. d:site f:index.html d:site ";

// Each row is one script: the server's replies, what the client does, the commands the server must
// have recorded (in order) and the text the client must produce. passive is handed to
// GetFtpConnection.
struct Row {
    Row(const char* name_, std::vector<R> replies_, std::function<std::string(CFtpConnection&)> run_,
        Strings commands_, std::string result_, bool passive_ = false)
        : name(name_), replies(std::move(replies_)), run(std::move(run_)), commands(std::move(commands_)),
          result(std::move(result_)), passive(passive_)
    {
    }
    const char* name;
    std::vector<R> replies;
    // What the test does with the connection; its result as text.
    std::function<std::string(CFtpConnection&)> run;
    Strings commands;
    std::string result;
    bool passive;
};

std::vector<Row> Rows()
{
    std::vector<Row> rows;
    // Each reply here spans several lines, and one of them has a continuation line without a code.
    // Only the last line's "257" path counts.
    rows.push_back(Row{"multi-line greeting and login banner",
                    {{"220-Welcome to the\n220-scripted server.\n220 Ready."},
                     {"331 Please specify the password."},
                     {"230-Disk quota: 100 MB\n plain continuation line\n230 Login successful."},
                     {"257-Two lines\n257 \"/home/joe\" is the current directory"}},
                    [](CFtpConnection& c) {
                        std::string dir;
                        return c.GetCurrentDirectory(dir) ? dir : "fail";
                    },
                    After({"PWD", "QUIT"}),
                    "/home/joe"});
    // The doubled quotes inside the path come back as single ones.
    rows.push_back(Row{"directory name with doubled quotes",
                    With({{"257 \"/a \"\"quoted\"\" dir\" is the current directory"}}),
                    [](CFtpConnection& c) {
                        std::string dir;
                        return c.GetCurrentDirectory(dir) ? dir : "fail";
                    },
                    After({"PWD", "QUIT"}),
                    "/a \"quoted\" dir"});
    // Whether the connection survived is appended to the result, so each case also checks that.
    const auto pwd = [](CFtpConnection& c) {
        std::string dir;
        const bool ok = c.GetCurrentDirectory(dir);
        return (ok ? dir : "fail " + c.GetLastResponseInfo()) + (c.IsConnected() ? " connected" : " dropped");
    };
    // The path is one slash plus 5,000 letters, 5,001 bytes in all, well within a 64 KiB line.
    const std::string deep = "/" + std::string(5000, 'd');
    rows.push_back(Row{"a PWD path of 5,000 bytes comes back whole",
                    With({{"257 \"" + deep + "\" is the current directory"}}), pwd, After({"PWD", "QUIT"}),
                    deep + " connected"});
    // There is no QUIT, because the over-long line drops the connection.
    rows.push_back(Row{"a reply line beyond 64 KiB is garbage, not a path",
                    With({{"257 \"/" + std::string(70000, 'd') + "\" is the current directory"}}), pwd,
                    After({"PWD"}), "fail Unexpected reply: a line longer than 64 KiB dropped"});
    // An empty reply sends nothing. The client's 1 s time-out passes long before the server's 10 s
    // poll, so the client gives up and drops the connection.
    rows.push_back(Row{"a silent PWD fails and drops the connection", With({{""}}), pwd, After({"PWD"}),
                    "fail Connection timed out dropped"});
    rows.push_back(Row{"a 257 reply without a quoted path", With({{"257 is the current directory"}}), pwd,
                    After({"PWD", "QUIT"}), "fail Unexpected reply: 257 is the current directory connected"});
    rows.push_back(Row{"listing with . and .. and two folders of one name, in the server's order",
                    With({{"200 EPRT command successful."},
                          {"150 Here comes the directory listing.", Data::Send, kListing, "226 Directory send OK."}}),
                    [](CFtpConnection& c) { return ListAll(c, "/public_html/*"); },
                    After({"EPRT", "LIST /public_html", "QUIT"}),
                    kListed});
    // The last field, true, makes the server send 150 before connecting to the client.
    rows.push_back(Row{"the server says 150 before it connects (proftpd's order)",
                    With({{"200 EPRT command successful."},
                          {"150 Opening ASCII mode data connection", Data::Send, kListing, "226 Transfer complete",
                           false, true}}),
                    [](CFtpConnection& c) { return ListAll(c, "/*"); },
                    After({"EPRT", "LIST /", "QUIT"}),
                    kListed});
    // The 226 is read before the connection that carried the listing was taken from the listener:
    // the listing is still there to read.
    rows.push_back(Row{"the final reply comes before this side took the data connection",
                    With({{"200 EPRT command successful."},
                          {"150 Opening ASCII mode data connection\n226 Transfer complete", Data::Send, kListing, "",
                           false, true}}),
                    [](CFtpConnection& c) { return ListAll(c, "/*"); },
                    After({"EPRT", "LIST /", "QUIT"}),
                    kListed});
    // A 550 fails the listing but leaves the connection open, so the closing QUIT follows.
    rows.push_back(Row{"a root that cannot be listed",
                    With({{"200 EPRT command successful."}, {"550 Permission denied."}}),
                    [](CFtpConnection& c) {
                        const std::string listed = ListAll(c, "/*");
                        return listed + (c.IsConnected() ? " connected" : "");
                    },
                    After({"EPRT", "LIST /", "QUIT"}),
                    "fail: 550 Permission denied. connected"});
    // The data connection carries nothing. FindFile then fails with the 226 as the last reply.
    rows.push_back(Row{"an empty folder: the listing opens and holds nothing",
                    With({{"200 EPRT command successful."},
                          {"150 Here comes the directory listing.", Data::Send, "", "226 Directory send OK."}}),
                    [](CFtpConnection& c) { return ListAll(c, "/empty/*"); },
                    After({"EPRT", "LIST /empty", "QUIT"}),
                    "fail: 226 Directory send OK."});
    // After EPRT and then PORT are refused, the first listing uses EPSV. The second listing starts
    // with EPSV directly, so neither EPRT nor PORT is tried again.
    rows.push_back(Row{"EPRT and PORT refused: the listing is repeated in passive mode, which then stays",
                    With({{"500 Illegal EPRT command."},
                          {"500 Illegal PORT command."},
                          {"229 Entering Extended Passive Mode (|||{port}|)"},
                          {"150 Here comes the directory listing.", Data::Send, kListing, "226 Directory send OK."},
                          {"229 Entering Extended Passive Mode (|||{port}|)"},
                          {"150 Here comes the directory listing.", Data::Send, kListing, "226 Directory send OK."}}),
                    [](CFtpConnection& c) {
                        const std::string first = ListAll(c, "/*");
                        return first + "| " + ListAll(c, "/site/*");
                    },
                    After({"EPRT", "PORT", "EPSV", "LIST /", "EPSV", "LIST /site", "QUIT"}),
                    std::string(kListed) + "| " + kListed});
    // A 425 leads straight to EPSV; PORT is not tried.
    rows.push_back(Row{"425 to the listing: repeated in passive mode",
                    With({{"200 EPRT command successful."},
                          {"425 Failed to establish connection."},
                          {"229 Entering Extended Passive Mode (|||{port}|)"},
                          {"150 Here comes the directory listing.", Data::Send, kListing, "226 Directory send OK."}}),
                    [](CFtpConnection& c) { return ListAll(c, "/*"); },
                    After({"EPRT", "LIST /", "EPSV", "LIST /", "QUIT"}),
                    kListed});
    // The server says 150 but never connects. The client waits for its 1 s time-out, then sends
    // ABOR, which gets the 426 and 226 pair.
    rows.push_back(Row{"150 and then no connection: ABOR after the time-out, then passive",
                    With({{"200 EPRT command successful."},
                          {"150 Here comes the directory listing.", Data::NeverConnect},
                          {"426 Failure writing network stream.\n226 ABOR successful."},
                          {"229 Entering Extended Passive Mode (|||{port}|)"},
                          {"150 Here comes the directory listing.", Data::Send, kListing, "226 Directory send OK."}}),
                    [](CFtpConnection& c) { return ListAll(c, "/*"); },
                    After({"EPRT", "LIST /", "ABOR", "EPSV", "LIST /", "QUIT"}),
                    kListed});
    // The reply to LIST never comes. The late 425 and the 225 answer the ABOR together, and the
    // listing is then repeated in passive mode.
    rows.push_back(Row{"no reply and no connection (vsftpd still connecting): ABOR, the late 425, then passive",
                    With({{"200 EPRT command successful."},
                          {""},
                          {"425 Failed to establish connection.\n225 No transfer to ABOR."},
                          {"229 Entering Extended Passive Mode (|||{port}|)"},
                          {"150 Here comes the directory listing.", Data::Send, kListing, "226 Directory send OK."}}),
                    [](CFtpConnection& c) { return ListAll(c, "/*"); },
                    After({"EPRT", "LIST /", "ABOR", "EPSV", "LIST /", "QUIT"}),
                    kListed});
    rows.push_back(Row{"a data connection from another address is refused",
                    With({{"200 EPRT command successful."},
                          {"", Data::Stranger, "-rw-r--r-- 1 0 0 1 Dec 12 14:24 injected\n"},
                          {"425 Failed to establish connection.\n225 No transfer to ABOR."},
                          {"229 Entering Extended Passive Mode (|||{port}|)"},
                          {"150 Here comes the directory listing.", Data::Send, kListing, "226 Directory send OK."}}),
                    [](CFtpConnection& c) { return ListAll(c, "/*"); },
                    After({"EPRT", "LIST /", "ABOR", "EPSV", "LIST /", "QUIT"}),
                    kListed});
    rows.push_back(Row{"passive without EPSV: PASV's address is ignored, the control host is used",
                    With({{"500 Unknown command."},
                          {"227 Entering Passive Mode (127,0,0,2,{pasvport})"},
                          {"150 Here comes the directory listing.", Data::Send, kListing, "226 Directory send OK."}}),
                    [](CFtpConnection& c) { return ListAll(c, "/*"); },
                    After({"EPSV", "PASV", "LIST /", "QUIT"}),
                    kListed,
                    true});
    // closeAfterText sends only part of the 257 line and then closes. No QUIT follows, and the
    // later SetCurrentDirectory sends nothing.
    rows.push_back(Row{"server closes the connection in the middle of a reply",
                    With({{"257 \"/ho", Data::None, "", "", true}}),
                    [](CFtpConnection& c) {
                        std::string dir;
                        const bool ok = c.GetCurrentDirectory(dir);
                        // Later calls fail at once, without a word to the server.
                        const bool again = c.SetCurrentDirectory("/");
                        return std::string(ok ? "ok" : "fail") + (again ? " ok" : " fail") +
                               (c.IsConnected() ? " connected" : " dropped");
                    },
                    After({"PWD"}),
                    "fail fail dropped"});
    // Half the listing arrives before everything closes, so no QUIT is expected.
    rows.push_back(Row{"server closes the connection in the middle of a listing",
                    With({{"200 EPRT command successful."},
                          {"150 Here comes the directory listing.", Data::SendAndDrop, kListing}}),
                    [](CFtpConnection& c) {
                        const std::string listed = ListAll(c, "/*");
                        return listed + (c.IsConnected() ? " connected" : " dropped");
                    },
                    After({"EPRT", "LIST /"}),
                    "fail: Connection closed by the server dropped"});
    // The file is 8 << 20 = 8,388,608 bytes. The server reads only 4096 of them before closing, so
    // the client's sending must fail.
    rows.push_back(Row{"server closes the connection in the middle of an upload",
                    With({{"200 Switching to Binary mode."},
                          {"200 EPRT command successful."},
                          {"150 Ok to send data.", Data::ReceiveAndDrop}}),
                    [](CFtpConnection& c) {
                        const std::string big = TempFile("big.bin", std::string(8 << 20, 'x'));
                        const bool ok = c.PutFile(big, "big.bin", FTP_TRANSFER_TYPE_BINARY);
                        std::remove(big.c_str());
                        return std::string(ok ? "ok" : "fail") + (c.IsConnected() ? " connected" : " dropped");
                    },
                    After({"TYPE I", "EPRT", "STOR big.bin"}),
                    "fail dropped"});
    // After the time-out, CreateDirectory sends nothing: only the CWD is recorded.
    rows.push_back(Row{"a reply that never comes: time-out, the connection counts as dropped",
                    With({{""}}),
                    [](CFtpConnection& c) {
                        const bool ok = c.SetCurrentDirectory("/public_html/");
                        const std::string why = c.GetLastResponseInfo();
                        const bool mkd = c.CreateDirectory("x");
                        return std::string(ok || mkd ? "ok " : "fail ") + why +
                               (c.IsConnected() ? " connected" : " dropped");
                    },
                    After({"CWD /public_html/"}),
                    "fail Connection timed out dropped"});
    // A 421 counts as the server leaving, so the connection is dropped and no QUIT follows.
    rows.push_back(Row{"421: the server is closing",
                    With({{"421 Timeout."}}),
                    [](CFtpConnection& c) {
                        const std::string outcome = Outcome(c.CreateDirectory("site"), c);
                        return outcome + (c.IsConnected() ? " connected" : " dropped");
                    },
                    After({"MKD site"}),
                    "fail: 421 Timeout. dropped"});
    // A 250 to MKD counts as success, and so does a 125 followed by a 250 to CWD.
    rows.push_back(Row{"odd but positive codes: 250 to MKD, a 1xx before CWD's reply",
                    With({{"250 Directory created."}, {"125 Hold on.\n250 Directory changed."}}),
                    [](CFtpConnection& c) {
                        const std::string mkd = Outcome(c.CreateDirectory("site"), c);
                        return mkd + " " + Outcome(c.SetCurrentDirectory("site"), c);
                    },
                    After({"MKD site", "CWD site", "QUIT"}),
                    "ok ok"});
    // A code of 600 lies outside the reply classes, so the connection is dropped.
    rows.push_back(Row{"a code out of range: the dialog is out of step",
                    With({{"600 What?"}}),
                    [](CFtpConnection& c) {
                        const std::string outcome = Outcome(c.Remove("test.cgi"), c);
                        return outcome + (c.IsConnected() ? " connected" : " dropped");
                    },
                    After({"DELE test.cgi"}),
                    "fail: Unexpected reply: 600 What? dropped"});
    rows.push_back(Row{"a reply without a code",
                    With({{"hello"}}),
                    [](CFtpConnection& c) {
                        const std::string outcome = Outcome(c.Remove("test.cgi"), c);
                        return outcome + (c.IsConnected() ? " connected" : " dropped");
                    },
                    After({"DELE test.cgi"}),
                    "fail: Unexpected reply: hello dropped"});
    // The expected "10 null" means the call returned 1 for the accepted command and 0 for the
    // refused one, and that the handle h, first set to &c, was set to null.
    rows.push_back(Row{"raw commands: accepted and refused SITE chmod",
                    With({{"200 SITE CHMOD command ok."}, {"500 Unknown SITE command."}}),
                    [](CFtpConnection& c) {
                        PFNFTPCOMMAND cmd = LookupFtpCommand();
                        void* h = &c;
                        const int a = cmd(&c, false, FTP_TRANSFER_TYPE_BINARY, "SITE chmod 755 test.cgi", 1, &h);
                        const int b = cmd(&c, false, FTP_TRANSFER_TYPE_BINARY, "SITE chmod 755 x.cgi", 1, nullptr);
                        return std::to_string(a) + std::to_string(b) + (h ? " handle" : " null");
                    },
                    After({"SITE chmod 755 test.cgi", "SITE chmod 755 x.cgi", "QUIT"}),
                    "10 null"});
    // The CR LF makes CreateDirectory fail without sending MKD, so only PWD and QUIT are recorded.
    rows.push_back(Row{"a name with a line break is never sent",
                    With({{"257 \"/\" is the current directory"}}),
                    [](CFtpConnection& c) {
                        const bool mkd = c.CreateDirectory("a\r\nDELE index.html");
                        std::string dir;
                        c.GetCurrentDirectory(dir);
                        return std::string(mkd ? "ok " : "fail ") + dir;
                    },
                    After({"PWD", "QUIT"}),
                    "fail /"});
    // The second ASCII upload sends no TYPE A, because the type has not changed. Only the switch
    // to binary sends TYPE I.
    rows.push_back(Row{"uploads: TYPE only when it changes, CR LF sent as LF in ASCII",
                    With({{"200 Switching to ASCII mode."},
                          {"200 EPRT command successful."},
                          {"150 Ok to send data.", Data::Receive, "", "226 Transfer complete."},
                          {"200 EPRT command successful."},
                          {"150 Ok to send data.", Data::Receive, "", "226 Transfer complete."},
                          {"200 Switching to Binary mode."},
                          {"200 EPRT command successful."},
                          {"150 Ok to send data.", Data::Receive, "", "226 Transfer complete."}}),
                    [](CFtpConnection& c) {
                        // The text file's CR LF pairs go out as LF; BytesOnTheWire checks the
                        // bytes themselves.
                        const std::string text = TempFile("a.cgi", "#!/usr/bin/perl\r\nprint 1;\r\n");
                        const std::string bin = TempFile("b.png", "\x89PNG\r\n\x1a\n\r");
                        std::string out = Outcome(c.PutFile(text, "a.cgi", FTP_TRANSFER_TYPE_ASCII), c);
                        out += " " + Outcome(c.PutFile(text, "b.cgi", FTP_TRANSFER_TYPE_ASCII), c);
                        out += " " + Outcome(c.PutFile(bin, "b.png", FTP_TRANSFER_TYPE_BINARY), c);
                        std::remove(text.c_str());
                        std::remove(bin.c_str());
                        return out;
                    },
                    After({"TYPE A", "EPRT", "STOR a.cgi", "EPRT", "STOR b.cgi", "TYPE I", "EPRT", "STOR b.png",
                           "QUIT"}),
                    "ok ok ok"});
    // The local open fails before any command is sent, so QUIT is the only command after login.
    rows.push_back(Row{"a local file that cannot be read: nothing is sent",
                    With({}),
                    [](CFtpConnection& c) {
                        return Outcome(c.PutFile("/nonexistent/kestrune/file.txt", "file.txt", FTP_TRANSFER_TYPE_ASCII),
                                       c);
                    },
                    After({"QUIT"}),
                    "fail: Cannot open /nonexistent/kestrune/file.txt"});
    return rows;
}

// Google Test prints a row by its name alone, instead of dumping its bytes.
void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name;
}

class ScriptedFtp : public ::testing::TestWithParam<Row> {};

// The session's 1 s time-out is shorter than the server's 10 s waits. The inner scope destroys the
// connection before WaitForEnd. That is when the QUIT closing most expected lists is sent, so it
// is recorded before Commands() is read.
TEST_P(ScriptedFtp, Row)
{
    const Row& row = GetParam();
    ScriptedFtpServer server(row.replies);
    {
        CInternetSession session;
        session.SetTimeout(1);
        std::unique_ptr<CFtpConnection> c = session.GetFtpConnection("127.0.0.1", "joe", kPassword, server.Port(),
                                                                     row.passive);
        EXPECT_EQ(row.run(*c), row.result);
    }
    // Commands are compared only once the script has ended, so the list is complete.
    server.WaitForEnd();
    EXPECT_EQ(server.Commands(), row.commands);
}

// Test names may hold only letters, digits and '_', so every other character becomes '_'. For
// example, "421: the server is closing" becomes "421__the_server_is_closing".
INSTANTIATE_TEST_SUITE_P(Replies, ScriptedFtp, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// The reply code and text the login failure must carry. A code of 0 means no server reply was
// involved.
struct LoginCase {
    const char* name;
    std::vector<R> replies;
    int code;
    std::string text;
};

void PrintTo(const LoginCase& c, std::ostream* os)
{
    *os << c.name;
}

class ScriptedLogin : public ::testing::TestWithParam<LoginCase> {};

// GetErrorMessage returns true only when there is text. The password must not appear in that text.
TEST_P(ScriptedLogin, ThrowsTheServersReply)
{
    const LoginCase& c = GetParam();
    ScriptedFtpServer server(c.replies);
    CInternetSession session;
    session.SetTimeout(1);
    try {
        session.GetFtpConnection("127.0.0.1", "joe", kPassword, server.Port());
        FAIL() << "connected";
    } catch (const CInternetException& e) {
        std::string text;
        EXPECT_EQ(e.GetErrorMessage(text), !c.text.empty());
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(e.GetReplyCode(), c.code);
        EXPECT_EQ(text.find(kPassword), std::string::npos);
    }
}

// Of a multi-line refusal, only the last line is expected as the text.
INSTANTIATE_TEST_SUITE_P(
    Refusals, ScriptedLogin,
    ::testing::Values(
        LoginCase{"wrong_password", {{"220 Ready."}, {"331 Password?"}, {"530 Login incorrect."}}, 530,
                  "530 Login incorrect."},
        LoginCase{"multi_line_refusal",
                  {{"220 Ready."}, {"331 Password?"}, {"530-Sorry.\n530 Login incorrect."}},
                  530,
                  "530 Login incorrect."},
        LoginCase{"too_many_users", {{"421 Too many users, try later."}}, 421, "421 Too many users, try later."},
        LoginCase{"greeting_never_comes", {{""}}, 0, "Connection timed out"},
        LoginCase{"closed_after_user", {{"220 Ready."}, {"331 Password?", Data::None, "", "", true}}, 0,
                  "Connection closed by the server"}),
    [](const ::testing::TestParamInfo<LoginCase>& info) { return std::string(info.param.name); });

// The server is built and destroyed only to obtain a port that was just free, so nothing listens
// on it. Names ending in ".invalid" never resolve.
TEST(ScriptedFtpConnect, RefusedPortAndUnknownHostThrow)
{
    CInternetSession session;
    session.SetTimeout(2);
    unsigned short port = 0;
    {
        ScriptedFtpServer server({});
        port = server.Port();
    }
    for (const auto& [host, text] : {std::pair<std::string, std::string>{"127.0.0.1", "Connection refused"},
                                     {"no-such-host.invalid", "Host not found"}}) {
        try {
            session.GetFtpConnection(host, "joe", kPassword, port);
            ADD_FAILURE() << host;
        } catch (const CInternetException& e) {
            std::string got;
            e.GetErrorMessage(got);
            EXPECT_EQ(got, text);
        }
    }
}

// A server that never completes the TCP handshake (its accept queue is full, so the kernel drops
// the SYN): the connection attempt ends with the time-out.
TEST(ScriptedFtpConnect, HandshakeThatNeverCompletesTimesOut)
{
    // The backlog is 1. Clients connect without being accepted until one of the four attempts
    // fails or all succeed, filling the queue.
    Poco::Net::ServerSocket full(Poco::Net::SocketAddress("127.0.0.1", 0), 1);
    std::vector<Poco::Net::StreamSocket> queued;
    for (int i = 0; i < 4; ++i) {
        Poco::Net::StreamSocket s;
        try {
            s.connect(full.address(), Poco::Timespan(0, 200000));
            queued.push_back(s);
        } catch (const Poco::Exception&) {
            break;  // the queue is full
        }
    }
    CInternetSession session;
    session.SetTimeout(1);
    // A 5 s bound against a 1 s time-out shows that the attempt ended at the time-out, not at a
    // system default.
    const auto start = std::chrono::steady_clock::now();
    try {
        session.GetFtpConnection("127.0.0.1", "joe", kPassword, full.address().port());
        ADD_FAILURE() << "connected";
    } catch (const CInternetException& e) {
        EXPECT_STREQ(e.what(), "Connection timed out");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// What goes on the wire: LF for CR LF in ASCII (a lone CR and a CR at the end kept), every byte
// as it is in binary.
TEST(ScriptedFtpUpload, BytesOnTheWire)
{
    // Every byte value from 0 to 255 is followed by mixed CR and LF sequences. A binary upload
    // must deliver all of them unchanged.
    std::string every;
    for (int i = 0; i < 256; ++i)
        every += static_cast<char>(i);
    every += "\r\n\r\r\n\n\r";
    // Larger than one read, so that CR LF pairs straddle the chunks of the upload.
    std::string text;
    // The text is 40,000 lines of 6 bytes, 240,000 bytes in all, far more than one 4096-byte read.
    for (int i = 0; i < 40000; ++i)
        text += "line\r\n";
    text += "lone\rend\r";
    std::string expectedText;
    for (int i = 0; i < 40000; ++i)
        expectedText += "line\n";
    expectedText += "lone\rend\r";

    // Two uploads are scripted: ASCII first, then binary, each with its own TYPE and EPRT.
    ScriptedFtpServer server(With({{"200 Switching to ASCII mode."},
                                   {"200 EPRT command successful."},
                                   {"150 Ok to send data.", Data::Receive, "", "226 Transfer complete."},
                                   {"200 Switching to Binary mode."},
                                   {"200 EPRT command successful."},
                                   {"150 Ok to send data.", Data::Receive, "", "226 Transfer complete."}}));
    const std::string textPath = TempFile("text.cgi", text);
    const std::string binPath = TempFile("every.bin", every);
    {
        CInternetSession session;
        session.SetTimeout(2);
        auto c = session.GetFtpConnection("127.0.0.1", "joe", kPassword, server.Port());
        EXPECT_TRUE(c->PutFile(textPath, "text.cgi", FTP_TRANSFER_TYPE_ASCII));
        EXPECT_TRUE(c->PutFile(binPath, "every.bin", FTP_TRANSFER_TYPE_BINARY));
    }
    server.WaitForEnd();
    std::remove(textPath.c_str());
    std::remove(binPath.c_str());
    const auto uploads = server.Uploads();
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_TRUE(uploads[0] == expectedText) << "ASCII upload differs";
    EXPECT_TRUE(uploads[1] == every) << "binary upload differs";
}

// The fall-back is logged once, and neither the log nor any error text holds the password.
TEST(ScriptedFtpLog, PassiveFallbackLoggedOnceAndPasswordNeverWritten)
{
    // The core's log is reopened on a file in the scratch folder, so everything logged during the
    // two sessions can be searched.
    const std::string logPath = ScratchPath("test.log");
    std::remove(logPath.c_str());
    theCore.m_log.Close();
    ASSERT_TRUE(theCore.m_log.Open(logPath));
    std::string texts;
    {
        // The first listing falls back to passive mode; the second runs in passive mode directly.
        ScriptedFtpServer server(With({{"500 Illegal EPRT command."},
                                       {"500 Illegal PORT command."},
                                       {"229 Entering Extended Passive Mode (|||{port}|)"},
                                       {"150 Here comes the directory listing.", Data::Send, kListing, "226 OK."},
                                       {"229 Entering Extended Passive Mode (|||{port}|)"},
                                       {"150 Here comes the directory listing.", Data::Send, kListing, "226 OK."}}));
        CInternetSession session;
        session.SetTimeout(1);
        auto c = session.GetFtpConnection("127.0.0.1", "joe", kPassword, server.Port());
        EXPECT_EQ(ListAll(*c, "/*"), kListed);
        EXPECT_EQ(ListAll(*c, "/*"), kListed);
        texts += c->GetLastResponseInfo();
    }
    {
        // A refused login makes the session throw. Its message is collected to be searched for the
        // password.
        ScriptedFtpServer server({{"220 Ready."}, {"331 Password?"}, {"530 Login incorrect."}});
        CInternetSession session;
        try {
            session.GetFtpConnection("127.0.0.1", "joe", kPassword, server.Port());
        } catch (const CInternetException& e) {
            texts += e.what();
        }
    }
    theCore.m_log.Close();
    const std::string log = ReadAll(logPath);
    std::remove(logPath.c_str());
    // The expected log line quotes the reply to PORT, the last active-mode command refused.
    const std::string line = "The server cannot open an active data connection; using passive mode (500 Illegal PORT command.)";
    const std::size_t at = log.find(line);
    ASSERT_NE(at, std::string::npos) << log;
    // A search from one past the first match finds a second copy of the line, if there is one.
    EXPECT_EQ(log.find(line, at + 1), std::string::npos) << "logged twice:\n" << log;
    EXPECT_EQ(log.find(kPassword), std::string::npos) << log;
    EXPECT_EQ(texts.find(kPassword), std::string::npos) << texts;
    EXPECT_NE(texts.find("530 Login incorrect."), std::string::npos);
}

}  // namespace
