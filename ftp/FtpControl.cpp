// The FTP dialog behind CFtpConnection: the control connection, its commands and replies. The data
// connections are in FtpTransfer.cpp.
#include "ftp/FtpControl.h"

#include <Poco/Error.h>
#include <Poco/Exception.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SocketDefs.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/InstallerCore.h"
#include "ftp/InternetException.h"

using Poco::Net::ServerSocket;
using Poco::Net::Socket;
using Poco::Net::SocketAddress;
using Poco::Net::StreamSocket;

namespace {

// How long closing waits for the answer to QUIT.
const Poco::Timespan kQuitWait(0, 500000);

// A wait is cut into slices this long, so that an abort from another thread ends it at once even
// where shutting a socket down does not wake a waiting select (a listener, a connect under way).
const Poco::Timespan kSlice(0, 100000);

// A socket's error code: errno values here, Winsock's own (WSAECONNREFUSED...) on Windows, which
// strerror does not know.
std::string DescribeErrno(int error)
{
    switch (error) {
    case POCO_ECONNREFUSED:
        return "Connection refused";
    case POCO_ETIMEDOUT:
        return "Connection timed out";
    default:
        break;
    }
#ifdef _WIN32
    std::string text = Poco::Error::getMessage(error);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return "Cannot connect: " + text;
#else
    return std::string("Cannot connect: ") + std::strerror(error);
#endif
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The folder of a 257 reply: the text between the first quote and the next single one, a doubled
// quote standing for one ("/a ""b"" c" is /a "b" c). Empty when there is none.
std::string QuotedPath(const std::string& full)
{
    std::size_t i = full.find('"');
    if (i == std::string::npos)
        return {};
    std::string path;
    for (++i; i < full.size(); ++i) {
        if (full[i] == '"') {
            if (i + 1 < full.size() && full[i + 1] == '"') {
                path += '"';
                ++i;
                continue;
            }
            return path;
        }
        path += full[i];
    }
    return {};  // no closing quote: the reply is cut short
}

}  // namespace

bool IsSafeCommandText(std::string_view text)
{
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::string FtpControl::Describe(const Poco::Exception& e)
{
    if (dynamic_cast<const Poco::TimeoutException*>(&e))
        return "Connection timed out";
    if (dynamic_cast<const Poco::Net::ConnectionRefusedException*>(&e))
        return "Connection refused";
    // Also a temporary failure of the name service: the host cannot be reached by that name now.
    if (dynamic_cast<const Poco::Net::HostNotFoundException*>(&e) ||
        dynamic_cast<const Poco::Net::NoAddressFoundException*>(&e) || dynamic_cast<const Poco::Net::DNSException*>(&e))
        return "Host not found";
    if (dynamic_cast<const Poco::Net::ConnectionResetException*>(&e))
        return "Connection closed by the server";
    if (dynamic_cast<const Poco::Net::ConnectionAbortedException*>(&e))
        return "Connection aborted";
    return e.displayText();
}

FtpControl::FtpControl(int nTimeout, bool passive, std::shared_ptr<FtpCancel> cancel)
    : m_cancel(std::move(cancel)), m_timeout(nTimeout, 0), m_passive(passive)
{
}

FtpControl::~FtpControl()
{
    Quit();
}

std::unique_ptr<FtpControl> FtpControl::Open(const std::string& server, unsigned short port, const std::string& user,
                                             const std::string& password, int nTimeout, bool passive,
                                             std::shared_ptr<FtpCancel> cancel, const FtpSecurity& security)
{
    std::unique_ptr<FtpControl> control(new FtpControl(nTimeout, passive, std::move(cancel)));
    FtpControl& c = *control;
    c.m_deadline = Poco::Timestamp() + c.m_timeout.totalMicroseconds();
    if (c.m_cancel->IsCancelled())
        throw CInternetException(0, "Connection aborted");

    // The name lookup itself cannot be interrupted; everything after it can.
    SocketAddress address;
    try {
        address = SocketAddress(server, port);
    } catch (const Poco::Exception& e) {
        throw CInternetException(0, Describe(e));
    }
    try {
        c.m_socket = StreamSocket(address.family());
    } catch (const Poco::Exception& e) {
        throw CInternetException(0, Describe(e));
    }
    c.m_cancel->Watch(c.m_socket);
    const std::string failed = c.Connect(c.m_socket, address);
    if (!failed.empty())
        throw CInternetException(0, failed);
    c.m_connected = true;
    // Kept from here on: every data connection goes to (or must come from) this host.
    c.m_server = address;

    // The greeting; "120 ready in a few minutes" may come before the real one.
    std::optional<Reply> greeting = c.ReadReply();
    for (int i = 0; greeting && greeting->code / 100 == 1 && i < 3; ++i)
        greeting = c.ReadReply();
    if (!greeting)
        throw CInternetException(0, c.m_last);
    if (greeting->code != 220)
        throw CInternetException(greeting->code, greeting->text);
    if (security.encryption != FtpEncryption::Plain)
        c.StartTls(server, security);

    // USER and PASS only: the first transfer sends the type it wants.
    Reply reply = c.Exchange("USER", user);
    if (reply.code == 331)
        reply = c.Exchange("PASS", password);
    if (reply.code == 0)
        throw CInternetException(0, c.m_last.empty() ? "Connection closed by the server" : c.m_last);
    if (reply.code != 230 && reply.code != 202)
        throw CInternetException(reply.code, reply.text);
    c.m_type = '\0';
    c.m_last.clear();
    c.m_lastCode = 0;
    c.m_loggedIn = true;
    return control;
}

void FtpControl::StartTls(const std::string& server, const FtpSecurity& security)
{
    const bool required = security.encryption == FtpEncryption::Required;
    std::string why;
    std::unique_ptr<FtpTls> tls = FtpTls::Create(server, security.caFile, &why);
    if (!tls) {
        if (required)
            throw CInternetException(0, why);
        GoOnPlain(security, 0, why);
        return;
    }
    const Reply auth = Exchange("AUTH", "TLS");
    if (auth.code == 0)
        throw CInternetException(0, m_last);
    if (auth.code != 234) {
        if (required)
            throw CInternetException(auth.code, "The server does not offer encryption: " + auth.text);
        m_last.clear();
        m_lastCode = 0;
        GoOnPlain(security, auth.code, auth.text);
        return;
    }
    if (!m_in.empty()) {
        // Sent in the clear after 234, so anyone on the way could have put it there; it would be
        // read as if it came over the encrypted connection.
        Drop("Unexpected reply after AUTH TLS");
        throw CInternetException(0, m_last);
    }
    try {
        m_socket = tls->SecureControl(m_socket, Poco::Timespan(std::max<Poco::Timestamp::TimeDiff>(
                                                    m_deadline - Poco::Timestamp(), 1000)));
    } catch (const Poco::Exception& e) {
        const std::string text = m_cancel->IsCancelled() ? "Connection aborted" : "Encryption failed: " + Describe(e);
        Drop(text);
        throw CInternetException(0, text);
    }
    m_tls = std::move(tls);

    const TlsCertificateFacts& facts = m_tls->Facts();
    const TlsDecision decision =
        security.policy ? security.policy(facts) : (facts.verified ? TlsDecision::Trust : TlsDecision::Refuse);
    if (m_cancel->IsCancelled()) {
        Drop("Connection aborted");
        throw CInternetException(0, m_last);
    }
    if (decision != TlsDecision::Trust) {
        // Closed without another word: not even QUIT goes to a server that is not trusted.
        const std::string text =
            "The server's certificate is not trusted" + (facts.verified ? std::string() : ": " + facts.problem);
        Drop(text);
        throw CInternetException(0, text);
    }
    // A decision may take a person's time; the rest of the opening gets a full time-out again.
    m_deadline = Poco::Timestamp() + m_timeout.totalMicroseconds();
    theCore.Log("The FTP connection is encrypted with " + facts.protocol + "; server certificate SHA-256 " +
                facts.fingerprint);

    // Data connections encrypted too (a zero buffer size is all TLS allows).
    for (const auto& [verb, arg] : {std::pair<const char*, const char*>{"PBSZ", "0"}, {"PROT", "P"}}) {
        const Reply reply = Exchange(verb, arg);
        if (reply.code == 0)
            throw CInternetException(0, m_last);
        if (reply.code / 100 != 2)
            throw CInternetException(reply.code, reply.text);
    }
}

void FtpControl::GoOnPlain(const FtpSecurity& security, int code, const std::string& reply)
{
    if (!security.plainPolicy)
        return;
    const bool consent = security.plainPolicy(reply);
    if (m_cancel->IsCancelled()) {
        Drop("Connection aborted");
        throw CInternetException(0, m_last);
    }
    if (!consent) {
        // Neither the user name nor the password goes to the server.
        const std::string text = "The server does not offer encryption: " + reply;
        Drop(text);
        throw CInternetException(code, text);
    }
    // An answer may take a person's time; the login gets a full time-out again.
    m_deadline = Poco::Timestamp() + m_timeout.totalMicroseconds();
}

void FtpControl::LimitWait(Socket& socket)
{
    if (!m_tls)
        return;  // plain sockets are read only once select has seen data
    // A TLS record may arrive in parts, and a record that holds no data (a session ticket) is read
    // past: a read of an encrypted socket can block after select, until the deadline at most.
    socket.setReceiveTimeout(
        Poco::Timespan(std::max<Poco::Timestamp::TimeDiff>(m_deadline - Poco::Timestamp(), 1000)));
}

bool FtpControl::Begin(Poco::Timespan span)
{
    m_deadline = Poco::Timestamp() + span.totalMicroseconds();
    if (m_connected && m_cancel->IsCancelled())
        Drop("Connection aborted");
    return m_connected;
}

void FtpControl::Note(const Reply& reply)
{
    m_last = reply.text;
    m_lastCode = reply.code;
}

void FtpControl::Drop(const std::string& why)
{
    const bool was = m_connected.exchange(false);
    m_last = why;
    m_lastCode = 0;
    Release(m_socket);
    if (was && m_loggedIn)
        theCore.Log("The FTP connection was closed: " + why);
}

void FtpControl::Release(Socket& socket)
{
    m_cancel->Unwatch(socket);
    try {
        socket.close();
    } catch (const Poco::Exception&) {
        // Already gone; nothing more to release.
    }
}

FtpControl::Ready FtpControl::Await(const std::vector<Socket>& sockets, bool write, const Poco::Timestamp& until,
                                    Socket* which)
{
    if (!write && !m_cancel->IsCancelled()) {
        for (const Socket& socket : sockets) {
            if (FtpTls::Buffered(socket) > 0) {
                if (which)
                    *which = socket;
                return Ready::Yes;
            }
        }
    }
    for (;;) {
        if (m_cancel->IsCancelled())
            return Ready::Aborted;
        const Poco::Timestamp::TimeDiff left = until - Poco::Timestamp();
        if (left <= 0)
            return Ready::TimedOut;
        Socket::SocketList readable, writable, failed;
        (write ? writable : readable) = Socket::SocketList(sockets.begin(), sockets.end());
        failed = Socket::SocketList(sockets.begin(), sockets.end());
        int n = 0;
        try {
            n = Socket::select(readable, writable, failed, std::min<Poco::Timespan>(kSlice, Poco::Timespan(left)));
        } catch (const Poco::Exception&) {
            // A socket in a state select refuses (shut down under it by Abort, or failed): the
            // caller's next read or accept says what became of it.
            if (m_cancel->IsCancelled())
                return Ready::Aborted;
            if (which && !sockets.empty())
                *which = sockets.front();
            return Ready::Yes;
        }
        if (n > 0) {
            if (which) {
                const Socket::SocketList& hit = !failed.empty() ? failed : (write ? writable : readable);
                if (!hit.empty())
                    *which = hit.front();
            }
            return Ready::Yes;
        }
    }
}

std::string FtpControl::Connect(StreamSocket& socket, const SocketAddress& address)
{
    try {
        socket.connectNB(address);
    } catch (const Poco::Exception& e) {
        return Describe(e);
    }
    const Ready ready = Await({socket}, true, m_deadline);
    if (ready == Ready::Aborted)
        return "Connection aborted";
    if (ready == Ready::TimedOut)
        return "Connection timed out";
    try {
        const int error = socket.impl()->socketError();
        if (error != 0)
            return m_cancel->IsCancelled() ? "Connection aborted" : DescribeErrno(error);
        socket.setBlocking(true);
        socket.setNoDelay(true);
    } catch (const Poco::Exception& e) {
        return Describe(e);
    }
    return {};
}

bool FtpControl::SendAll(StreamSocket& socket, const char* data, std::size_t size)
{
    std::size_t sent = 0;
    while (sent < size) {
        const Ready ready = Await({socket}, true, m_deadline);
        if (ready != Ready::Yes) {
            m_last = ready == Ready::Aborted ? "Connection aborted" : "Connection timed out";
            return false;
        }
        // A blocking send of a large chunk may wait for room; it waits no longer than the deadline,
        // and Abort's shutdown ends it.
        const Poco::Timestamp::TimeDiff left = m_deadline - Poco::Timestamp();
        socket.setSendTimeout(Poco::Timespan(std::max<Poco::Timestamp::TimeDiff>(left, 1000)));
        const std::size_t chunk = std::min<std::size_t>(size - sent, 65536);
        const int n = socket.sendBytes(data + sent, static_cast<int>(chunk));
        if (n <= 0) {
            m_last = m_cancel->IsCancelled() ? "Connection aborted" : "The connection closed";
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

bool FtpControl::Send(const std::string& verb, const std::string& arg)
{
    if (!m_connected)
        return false;
    if (!IsSafeCommandText(verb) || !IsSafeCommandText(arg)) {
        // A name with a line break would smuggle a second command onto the control connection.
        m_last = "Invalid character in command";
        m_lastCode = 0;
        return false;
    }
    const std::string line = (arg.empty() ? verb : verb + ' ' + arg) + "\r\n";
    try {
        if (SendAll(m_socket, line.data(), line.size()))
            return true;
        Drop(m_last);
    } catch (const Poco::Exception& e) {
        Drop(m_cancel->IsCancelled() ? "Connection aborted" : Describe(e));
    }
    return false;
}

bool FtpControl::HasBufferedLine() const
{
    return m_in.find('\n') != std::string::npos;
}

bool FtpControl::ReadLine(std::string& line)
{
    for (;;) {
        const std::size_t lf = m_in.find('\n');
        if (lf != std::string::npos) {
            if (lf > kMaxReplyLine) {
                Drop("Unexpected reply: a line longer than 64 KiB");
                return false;
            }
            line.assign(m_in, 0, lf);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            m_in.erase(0, lf + 1);
            return true;
        }
        if (m_in.size() > kMaxReplyLine) {
            Drop("Unexpected reply: a line longer than 64 KiB");
            return false;
        }
        const Ready ready = Await({m_socket}, false, m_deadline);
        if (ready != Ready::Yes) {
            Drop(ready == Ready::Aborted ? "Connection aborted" : "Connection timed out");
            return false;
        }
        char buf[16384];
        int n = 0;
        try {
            LimitWait(m_socket);
            n = m_socket.receiveBytes(buf, sizeof buf);
        } catch (const Poco::Exception& e) {
            Drop(m_cancel->IsCancelled() ? "Connection aborted" : Describe(e));
            return false;
        }
        if (n <= 0) {
            // A line cut off by the end of the connection is not a reply.
            Drop(m_cancel->IsCancelled() ? "Connection aborted" : "Connection closed by the server");
            return false;
        }
        m_in.append(buf, static_cast<std::size_t>(n));
    }
}

std::optional<FtpControl::Reply> FtpControl::ReadReply()
{
    if (!m_connected)
        return std::nullopt;
    std::string line;
    if (!ReadLine(line))
        return std::nullopt;
    if (line.size() < 3 || !IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2]) ||
        (line.size() > 3 && line[3] != ' ' && line[3] != '-') || line[0] < '1' || line[0] > '5') {
        // Out of step with the server: nothing after this can be trusted.
        Drop("Unexpected reply: " + line.substr(0, 200));
        return std::nullopt;
    }
    const std::string code = line.substr(0, 3);
    std::string full = line;
    if (line.size() > 3 && line[3] == '-') {
        // Multi-line ("220-"): every line up to the one that starts with the same code and a blank.
        // Lines in between may carry the code with "-", a blank in front, or anything.
        for (;;) {
            if (!ReadLine(line))
                return std::nullopt;
            if (full.size() + line.size() + 1 > kMaxReply) {
                Drop("Unexpected reply: longer than 1 MiB");
                return std::nullopt;
            }
            full += '\n' + line;
            if (line.compare(0, 3, code) == 0 && (line.size() == 3 || line[3] == ' '))
                break;
        }
    }
    Reply reply{std::stoi(code), line, full};
    Note(reply);
    if (reply.code == 421) {
        // The server is closing the connection.
        Drop(reply.text);
        m_lastCode = 421;
    }
    return reply;
}

FtpControl::Reply FtpControl::Exchange(const std::string& verb, const std::string& arg)
{
    if (!Send(verb, arg))
        return {0, m_last, {}};
    std::optional<Reply> reply = ReadReply();
    // A preliminary reply to a command without data is followed by its final one.
    for (int i = 0; reply && reply->code / 100 == 1 && i < 4; ++i)
        reply = ReadReply();
    if (!reply)
        return {0, m_last, {}};
    return *reply;
}

FtpControl::Reply FtpControl::Command(const std::string& verb, const std::string& arg)
{
    if (!Begin())
        return {0, m_last, {}};
    return Exchange(verb, arg);
}

bool FtpControl::Ok(const std::string& verb, const std::string& arg)
{
    return Command(verb, arg).code / 100 == 2;
}

bool FtpControl::Pwd(std::string& dir)
{
    const Reply reply = Command("PWD");
    if (reply.code != 257)
        return false;
    const std::string path = QuotedPath(reply.full);
    if (path.empty()) {
        m_last = "Unexpected reply: " + reply.text.substr(0, 200);
        m_lastCode = 0;
        return false;
    }
    dir = path;
    return true;
}

void FtpControl::Quit()
{
    if (!m_connected || m_cancel->IsCancelled()) {
        Release(m_socket);
        m_connected = false;
        return;
    }
    // QUIT is a courtesy; the connection is closed either way. A server that has gone quiet must
    // not hold the caller up: a program that is ending waits for its answer half a second at most.
    Begin(std::min(m_timeout, kQuitWait));
    const bool logged = m_loggedIn;
    m_loggedIn = false;  // no log line for our own closing
    if (Send("QUIT"))
        ReadReply();
    m_loggedIn = logged;
    m_connected = false;
    Release(m_socket);
    m_last = "Connection closed";
    m_lastCode = 0;
}
