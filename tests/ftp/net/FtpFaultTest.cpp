// The FTP layer against hostile or broken servers: names that would smuggle a command, listings that
// fail in every way a server can make them fail, servers that never finish, and an abort from
// another thread. Scripted server on loopback, one fault class a table.
#include <gtest/gtest.h>

#include <Poco/Exception.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LogCapture.h"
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

// Login replies followed by the exchange under test, so each table lists only what comes after
// login.
std::vector<R> With(std::vector<R> tail)
{
    std::vector<R> all = ScriptedFtpServer::Login();
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
}

// Writes content in binary under ScratchPath; the temporary ofstream closes at the end of the
// statement, so the file is complete when the path is returned. Callers remove it.
std::string LocalFile(const std::string& name, const std::string& content)
{
    const std::string path = ScratchPath(name);
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

// Each connection logs in as joe with secret to the scripted server on loopback; passive picks the
// data-connection mode the replies were written for.
std::unique_ptr<CFtpConnection> Open(CInternetSession& session, const ScriptedFtpServer& server, bool passive = false)
{
    return session.GetFtpConnection("127.0.0.1", "joe", "secret", server.Port(), passive);
}

// ---- Names that would smuggle a second command ------------------------------------------------

struct Injection {
    // The command verb the call would send, used only in the trace text.
    const char* verb;
    std::function<bool(CFtpConnection&, const std::string&)> call;
    bool takesNul;  // the raw command is a C string: a NUL only ends it early
};

// Each call is tried with each name that would end the command early and start a DELE; it must
// fail before anything is written, leaving the connection up and in step.
TEST(FtpInjection, NamesWithLineBreaksOrNulAreNeverSent)
{
    const std::string local = LocalFile("victim-upload.txt", "data\n");
    const std::vector<Injection> calls = {
        {"LIST",
         [](CFtpConnection& c, const std::string& name) {
             // FindFile must also mark the finder as failed with the same reason, not report an
             // empty folder.
             CFtpFileFind find(&c);
             const bool found = find.FindFile("/" + name + "/*");
             EXPECT_TRUE(find.Failed());
             EXPECT_EQ(find.GetLastError(), "Invalid character in command");
             return found;
         },
         true},
        {"STOR", [&](CFtpConnection& c, const std::string& name) { return c.PutFile(local, name); }, true},
        {"MKD", [](CFtpConnection& c, const std::string& name) { return c.CreateDirectory(name); }, true},
        {"CWD", [](CFtpConnection& c, const std::string& name) { return c.SetCurrentDirectory("/" + name); }, true},
        {"DELE", [](CFtpConnection& c, const std::string& name) { return c.Remove(name); }, true},
        {"SITE",
         [](CFtpConnection& c, const std::string& name) {
             const std::string command = "SITE chmod 755 " + name;
             // The raw command travels as a C string, so a NUL in the name would merely cut it
             // short; that is why this row's takesNul is false.
             return LookupFtpCommand()(&c, false, FTP_TRANSFER_TYPE_BINARY, command.c_str(), 1, nullptr) != 0;
         },
         false},
    };
    // Every name carries a CR, LF or NUL before 'DELE victim.txt'; the NUL name is built with its
    // length, 19, so the string keeps what follows the NUL.
    const std::vector<std::string> names = {"cr\rDELE victim.txt", "lf\nDELE victim.txt", "crlf\r\nDELE victim.txt",
                                            "\rDELE victim.txt", std::string("nul\0DELE victim.txt", 19)};
    for (const Injection& call : calls) {
        for (const std::string& name : names) {
            // Names holding a NUL are skipped only for calls whose takesNul is false.
            if (!call.takesNul && name.find('\0') != std::string::npos)
                continue;
            SCOPED_TRACE(std::string(call.verb) + " of " + ::testing::PrintToString(name));
            // A server that ends a command at a bare CR, as some do: whatever reaches it runs.
            ScriptedFtpServer server(With({{"257 \"/\" is the current directory"}}), 0, true);
            {
                CInternetSession session;
                session.SetTimeout(2);
                auto c = Open(session, server);
                // A reply code of 0 shows the refusal came from the client: no server reply was
                // read.
                EXPECT_FALSE(call.call(*c, name));
                EXPECT_EQ(c->GetLastResponseInfo(), "Invalid character in command");
                EXPECT_EQ(c->GetLastReplyCode(), 0);
                // Nothing went out, so the dialog is still in step.
                EXPECT_TRUE(c->IsConnected());
                std::string dir;
                // A PWD after the refused call must get the scripted 257; had part of the command
                // gone out, the replies would be out of step.
                EXPECT_TRUE(c->GetCurrentDirectory(dir));
                EXPECT_EQ(dir, "/");
            }
            server.WaitForEnd();
            const std::string received = server.Received();
            // Both checks read the raw bytes the server received: no DELE anywhere, and exactly
            // the login, the PWD and the closing QUIT.
            EXPECT_EQ(received.find("DELE"), std::string::npos) << ::testing::PrintToString(received);
            EXPECT_EQ(received, "USER joe\r\nPASS secret\r\nPWD\r\nQUIT\r\n") << ::testing::PrintToString(received);
        }
    }
    std::remove(local.c_str());
}

// ---- Listings that fail: a failure, never an empty folder -----------------------------------------

enum class Link { Kept, Dropped, Either };

// One way a listing can fail: the mode, the scripted replies, the exact reason expected and
// whether the control connection must survive; Either leaves that unchecked, as for the over-long
// listing.
struct ListingFault {
    const char* name;
    bool passive;
    std::vector<R> replies;
    std::string error;  // GetLastError() and GetLastResponseInfo()
    Link link;
};

void PrintTo(const ListingFault& f, std::ostream* os)
{
    *os << f.name;
}

// n file entries named f0 to f(n-1), each ended by CRLF; 100000 of them must be accepted, 100002
// must not.
std::string ManyLines(std::size_t n)
{
    std::string text;
    for (std::size_t i = 0; i < n; ++i)
        text += "-rw-r--r--    1 0        0               1 Dec 12 14:24 f" + std::to_string(i) + "\r\n";
    return text;
}

const char* const kOneFolder = "drwxr-xr-x    2 1000     1000         4096 Dec 12 14:24 site\r\n";

// The PASV rows answer EPSV with 500 first, so the client's fallback to PASV is what meets the bad
// 227; the EPSV rows give ports 0 and 65536, both outside the usable range.
std::vector<ListingFault> ListingFaults()
{
    // The EPRT acceptance shared by the active-mode rows.
    const R eprt{"200 EPRT command successful."};
    return {
        {"refused", false, With({eprt, {"550 Permission denied."}}), "550 Permission denied.", Link::Kept},
        {"421 after the data", false,
         With({eprt, {"150 Here comes the directory listing.", Data::Send, kOneFolder, "421 Timeout."}}),
         "421 Timeout.", Link::Dropped},
        {"closed in the middle", false,
         With({eprt, {"150 Here comes the directory listing.", Data::SendAndDrop, ManyLines(20)}}),
         "Connection closed by the server", Link::Dropped},
        {"426 while the data connection stays open", true,
         With({{"229 Entering Extended Passive Mode (|||{port}|)"},
               {"150 Here comes the directory listing.", Data::SendAndHold, kOneFolder,
                "426 Connection closed; transfer aborted."}}),
         "426 Connection closed; transfer aborted.", Link::Kept},
        {"200 to LIST", false, With({eprt, {"200 Command okay."}}), "Unexpected reply: 200 Command okay.", Link::Kept},
        {"200 to LIST in passive mode", true,
         With({{"229 Entering Extended Passive Mode (|||{port}|)"}, {"200 Command okay."}}),
         "Unexpected reply: 200 Command okay.", Link::Kept},
        {"a data connection from another address, then 226", false,
         With({eprt, {"226 Transfer complete.", Data::Stranger, kOneFolder}}),
         "Refused a data connection from 127.0.0.2", Link::Kept},
        {"EPSV port 0", true, With({{"229 Entering Extended Passive Mode (|||0|)"}}),
         "Unexpected reply: 229 Entering Extended Passive Mode (|||0|)", Link::Kept},
        {"EPSV port 65536", true, With({{"229 Entering Extended Passive Mode (|||65536|)"}}),
         "Unexpected reply: 229 Entering Extended Passive Mode (|||65536|)", Link::Kept},
        {"PASV field 256", true,
         With({{"500 Unknown command."}, {"227 Entering Passive Mode (127,0,0,1,256,1)"}}),
         "Unexpected reply: 227 Entering Passive Mode (127,0,0,1,256,1)", Link::Kept},
        {"garbage 227", true, With({{"500 Unknown command."}, {"227 Entering Passive Mode (nonsense)"}}),
         "Unexpected reply: 227 Entering Passive Mode (nonsense)", Link::Kept},
        {"more entries than a listing may hold", true,
         With({{"229 Entering Extended Passive Mode (|||{port}|)"},
               {"150 Here comes the directory listing.", Data::Send, ManyLines(100002), "226 Directory send OK."}}),
         "The listing is too long (more than 100000 entries or 64 MiB)", Link::Either},
    };
}

class FtpListingFault : public ::testing::TestWithParam<ListingFault> {};

// FindFile fails with Failed() set, the same reason shows in the finder and the connection, the
// finder then yields no entry and no name, and the log holds 'Cannot list /: ' with that reason.
TEST_P(FtpListingFault, FailsWithTheReasonAndIsLogged)
{
    const ListingFault& f = GetParam();
    // Created before the server and connection so it catches the log line written during the
    // failure.
    LogCapture log("fault.log");
    ScriptedFtpServer server(f.replies);
    {
        CInternetSession session;
        session.SetTimeout(2);
        auto c = Open(session, server, f.passive);
        CFtpFileFind find(c.get());
        EXPECT_FALSE(find.FindFile("/*"));
        EXPECT_TRUE(find.Failed());
        EXPECT_EQ(find.GetLastError(), f.error);
        EXPECT_EQ(c->GetLastResponseInfo(), f.error);
        EXPECT_FALSE(find.FindNextFile());
        EXPECT_EQ(find.GetFileName(), "");
        // Either skips the connection check.
        if (f.link != Link::Either) {
            EXPECT_EQ(c->IsConnected(), f.link == Link::Kept);
        }
    }
    server.WaitForEnd();
    // Read after WaitForEnd, once the connection has been closed.
    EXPECT_NE(log.Text().find("Cannot list /: " + f.error), std::string::npos) << log.Text();
}

INSTANTIATE_TEST_SUITE_P(Faults, FtpListingFault, ::testing::ValuesIn(ListingFaults()),
                         [](const ::testing::TestParamInfo<ListingFault>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// The counterpart: an empty folder and a full one are listings that worked.
TEST(FtpListingFault, EmptyAndBoundedListingsAreNotFailures)
{
    // 0 lines: FindFile returns false yet Failed() stays false with no error, which is how an
    // empty folder differs from the faults above; 100000 is exactly the entry limit and still
    // succeeds.
    for (std::size_t lines : {std::size_t{0}, std::size_t{100000}}) {
        SCOPED_TRACE(lines);
        ScriptedFtpServer server(With({{"229 Entering Extended Passive Mode (|||{port}|)"},
                                       {"150 Here comes the directory listing.", Data::Send, ManyLines(lines),
                                        "226 Directory send OK."}}));
        CInternetSession session;
        session.SetTimeout(5);
        auto c = Open(session, server, true);
        CFtpFileFind find(c.get());
        EXPECT_EQ(find.FindFile("/*"), lines > 0);
        EXPECT_FALSE(find.Failed());
        EXPECT_EQ(find.GetLastError(), "");
        std::size_t n = 0;
        // n counts FindNextFile calls; ending at n == lines requires each call to fetch one entry
        // and return false on the last, e.g. one line gives one call returning false and n = 1.
        for (bool more = lines > 0; more; ++n)
            more = find.FindNextFile();
        EXPECT_EQ(n, lines);
    }
}

// ---- Servers that never finish: the operation's deadline ends them ---------------------------------

struct Endless {
    // A server that keeps one operation from ever ending, by dripping continuation lines,
    // trickling data or staying silent.
    const char* name;
    bool passive;
    std::vector<R> replies;
    // Runs against the connection; "connect" rows have none (the login itself never ends).
    std::function<bool(CFtpConnection&)> call;
};

void PrintTo(const Endless& e, std::ostream* os)
{
    *os << e.name;
}

bool ListRoot(CFtpConnection& c)
{
    CFtpFileFind find(&c);
    const bool found = find.FindFile("/*");
    EXPECT_TRUE(find.Failed());
    return found;
}

std::vector<Endless> EndlessServers()
{
    return {
        {"a 220- line every 200 ms", false,
         {{"220-Welcome", Data::Drip, "220 Ready.", "220-Still here"},
          {"331 Please specify the password."},
          {"230 Login successful."}},
         nullptr},
        {"a PWD reply that keeps continuing", false,
         With({{"257-Working", Data::Drip, "257 \"/\" is the current directory", "257-Still working"}}),
         [](CFtpConnection& c) {
             std::string dir;
             return c.GetCurrentDirectory(dir);
         }},
        {"a listing trickling without end", false,
         With({{"200 EPRT command successful."},
               {"150 Here comes the directory listing.", Data::Trickle, kOneFolder, "226 Directory send OK."}}),
         ListRoot},
        {"silence after LIST, and after ABOR", false, With({{"200 EPRT command successful."}, {""}, {""}}), ListRoot},
        {"silence on an open passive data connection", true,
         With({{"229 Entering Extended Passive Mode (|||{port}|)"}, {"150 Here comes the directory listing.", Data::Stall}}),
         ListRoot},
        {"an upload the server never reads", true,
         With({{"200 Switching to Binary mode."},
               {"229 Entering Extended Passive Mode (|||{port}|)"},
               {"150 Ok to send data.", Data::Stall}}),
         [](CFtpConnection& c) {
             // 32 << 20 is 33554432 bytes, so the upload blocks once the socket buffers fill with
             // the server never reading.
             const std::string big = LocalFile("endless.bin", std::string(32 << 20, 'x'));
             const bool ok = c.PutFile(big, "endless.bin", FTP_TRANSFER_TYPE_BINARY);
             std::remove(big.c_str());
             return ok;
         }},
    };
}

class FtpDeadline : public ::testing::TestWithParam<Endless> {};

// Each row must end with 'Connection timed out' and a dropped link; for a row with no call,
// opening the connection itself must throw.
TEST_P(FtpDeadline, FailsAndDropsTheConnection)
{
    const Endless& e = GetParam();
    ScriptedFtpServer server(e.replies);
    CInternetSession session;
    session.SetTimeout(2);
    // Rows without a call test the login, so the expected exception comes from Open.
    if (!e.call) {
        try {
            Open(session, server, e.passive);
            ADD_FAILURE() << "connected";
        } catch (const CInternetException& x) {
            EXPECT_STREQ(x.what(), "Connection timed out");
        }
        return;
    }
    auto c = Open(session, server, e.passive);
    EXPECT_FALSE(e.call(*c));
    EXPECT_EQ(c->GetLastResponseInfo(), "Connection timed out");
    EXPECT_FALSE(c->IsConnected());
}

INSTANTIATE_TEST_SUITE_P(Servers, FtpDeadline, ::testing::ValuesIn(EndlessServers()),
                         [](const ::testing::TestParamInfo<Endless>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// ---- Abort from another thread ------------------------------------------------------------------

struct Blocked {
    const char* name;
    bool passive;
    std::vector<R> replies;
    std::function<bool(CFtpConnection&)> call;
};

void PrintTo(const Blocked& b, std::ostream* os)
{
    *os << b.name;
}

// The same kinds of blocking as the deadline rows, but the session keeps its default time-out, so
// only an abort from another thread ends them.
std::vector<Blocked> BlockedCalls()
{
    return {
        {"PWD to a silent server", false, With({{""}}),
         [](CFtpConnection& c) {
             std::string dir;
             return c.GetCurrentDirectory(dir);
         }},
        {"active LIST, the server never connects", false, With({{"200 EPRT command successful."}, {""}}), ListRoot},
        {"passive LIST, silent data connection", true,
         With({{"229 Entering Extended Passive Mode (|||{port}|)"}, {"150 Here comes the directory listing.", Data::Stall}}),
         ListRoot},
        {"upload the server never reads", true,
         With({{"200 Switching to Binary mode."},
               {"229 Entering Extended Passive Mode (|||{port}|)"},
               {"150 Ok to send data.", Data::Stall}}),
         [](CFtpConnection& c) {
             const std::string big = LocalFile("blocked.bin", std::string(32 << 20, 'x'));
             const bool ok = c.PutFile(big, "blocked.bin", FTP_TRANSFER_TYPE_BINARY);
             std::remove(big.c_str());
             return ok;
         }},
    };
}

class FtpAbort : public ::testing::TestWithParam<Blocked> {};

// The session's time-out stays at a minute: only the abort can end these calls in the test's time,
// and it says so ("Connection aborted", not "Connection timed out").
TEST_P(FtpAbort, ConnectionAbortEndsTheBlockedCall)
{
    const Blocked& b = GetParam();
    // Both abort routes are tried, each with a fresh server, session and connection.
    for (bool throughSession : {false, true}) {
        SCOPED_TRACE(throughSession ? "CInternetSession::Abort" : "CFtpConnection::Abort");
        ScriptedFtpServer server(b.replies);
        CInternetSession session;
        auto c = Open(session, server, b.passive);
        // After 300 ms, once the call below has had time to block, the helper thread aborts
        // through the session or through the connection.
        std::thread window([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            if (throughSession)
                session.Abort();
            else
                c->Abort();
        });
        EXPECT_FALSE(b.call(*c));
        // Joined before the checks so the abort has certainly run.
        window.join();
        EXPECT_EQ(c->GetLastResponseInfo(), "Connection aborted");
        EXPECT_FALSE(c->IsConnected());
        // Dropped for good: the next call fails at once, and nothing more is sent.
        EXPECT_FALSE(c->CreateDirectory("later"));
        // The connection is destroyed before WaitForEnd; a dropped connection must send no QUIT on
        // the way out, as the last check confirms.
        c.reset();
        server.WaitForEnd();
        EXPECT_EQ(server.Received().find("MKD"), std::string::npos);
        EXPECT_EQ(server.Received().find("QUIT"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, FtpAbort, ::testing::ValuesIn(BlockedCalls()),
                         [](const ::testing::TestParamInfo<Blocked>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// Opening a connection: a silent greeting, and a handshake that never completes (the listener's
// queue is full, so the kernel drops the SYN).
TEST(FtpAbortOpening, SessionAbortEndsAConnectionBeingOpened)
{
    // A listener with a backlog of 1 that never accepts; the loop connects with a 200 ms limit (0
    // s and 200000 µs) until an attempt fails or four succeed.
    Poco::Net::ServerSocket full(Poco::Net::SocketAddress("127.0.0.1", 0), 1);
    std::vector<Poco::Net::StreamSocket> queued;
    for (int i = 0; i < 4; ++i) {
        Poco::Net::StreamSocket s;
        try {
            s.connect(full.address(), Poco::Timespan(0, 200000));
            // Kept open so the queue stays full for the rest of the test.
            queued.push_back(s);
        } catch (const Poco::Exception&) {
            break;
        }
    }
    // Plays a single silent reply, so the greeting never arrives.
    ScriptedFtpServer silent({{""}});
    // The same abort is tried on the silent server and on the full listener.
    for (unsigned short port : {silent.Port(), full.address().port()}) {
        SCOPED_TRACE(port == silent.Port() ? "silent greeting" : "handshake never completes");
        CInternetSession session;
        std::thread window([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            session.Abort();
        });
        try {
            session.GetFtpConnection("127.0.0.1", "joe", "secret", port);
            ADD_FAILURE() << "connected";
        } catch (const CInternetException& e) {
            EXPECT_STREQ(e.what(), "Connection aborted");
            // Reply code 0: the abort involved no server reply.
            EXPECT_EQ(e.GetReplyCode(), 0);
        }
        window.join();
        // Sticky: the session opens nothing more.
        EXPECT_THROW(session.GetFtpConnection("127.0.0.1", "joe", "secret", silent.Port()), CInternetException);
    }
}

}  // namespace

namespace {

// The session's HTTP request ends too: a web server that takes the connection and never answers.
TEST(FtpAbortOpening, SessionAbortEndsAnHttpRequest)
{
    // Never accepted from, so the request sent to it waits for an answer that never comes.
    Poco::Net::ServerSocket silent(Poco::Net::SocketAddress("127.0.0.1", 0));
    CInternetSession session;
    std::thread window([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        session.Abort();
    });
    try {
        // OpenURL stays blocked until the abort; it must throw 'Connection aborted' rather than
        // return.
        session.OpenURL("http://127.0.0.1:" + std::to_string(silent.address().port()) + "/test.cgi");
        ADD_FAILURE() << "answered";
    } catch (const CInternetException& e) {
        EXPECT_STREQ(e.what(), "Connection aborted");
    }
    window.join();
}

}  // namespace
