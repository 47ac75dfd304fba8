// The FTP dialog behind CFtpConnection.
#include "ftp/FtpControl.h"

#include <Poco/Exception.h>
#include <Poco/Net/DialogSocket.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Timestamp.h>

#include <algorithm>
#include <vector>

#include "core/InstallerCore.h"
#include "ftp/InternetException.h"

using Poco::Net::ServerSocket;
using Poco::Net::Socket;
using Poco::Net::SocketAddress;
using Poco::Net::StreamSocket;

namespace {

// Poco joins the lines of a multi-line reply with "\n"; its last line carries the code and ends
// the reply, and one line is what a log line can hold.
std::string Describe(const Poco::Exception& e)
{
    if (dynamic_cast<const Poco::TimeoutException*>(&e))
        return "Connection timed out";
    if (dynamic_cast<const Poco::Net::ConnectionRefusedException*>(&e))
        return "Connection refused";
    // Also a temporary failure of the name service: the host cannot be reached by that name now.
    if (dynamic_cast<const Poco::Net::DNSException*>(&e))
        return "Host not found";
    if (dynamic_cast<const Poco::Net::ConnectionResetException*>(&e))
        return "Connection closed by the server";
    if (dynamic_cast<const Poco::Net::ConnectionAbortedException*>(&e))
        return "Connection aborted";
    return e.displayText();
}

bool HasLineBreak(const std::string& s)
{
    return s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// "229 Entering Extended Passive Mode (|||50123|)": the port between the delimiters.
bool ParseEpsv(const std::string& text, unsigned short& port)
{
    const std::size_t open = text.find('(');
    if (open == std::string::npos || open + 4 >= text.size())
        return false;
    const char d = text[open + 1];
    if (text[open + 2] != d || text[open + 3] != d)
        return false;
    unsigned long value = 0;
    std::size_t i = open + 4;
    std::size_t digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits)
        value = value * 10 + static_cast<unsigned long>(text[i] - '0');
    if (digits == 0 || digits > 5 || value == 0 || value > 65535 || i >= text.size() || text[i] != d)
        return false;
    port = static_cast<unsigned short>(value);
    return true;
}

// "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)": only the port is taken; the data connection
// goes to the control connection's host whatever address the reply names.
bool ParsePasv(const std::string& text, unsigned short& port)
{
    std::size_t i = text.size() > 4 ? 4 : text.size();
    while (i < text.size() && (text[i] < '0' || text[i] > '9'))
        ++i;
    std::vector<unsigned long> numbers;
    while (numbers.size() < 6 && i < text.size()) {
        unsigned long value = 0;
        std::size_t digits = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits)
            value = value * 10 + static_cast<unsigned long>(text[i] - '0');
        if (digits == 0 || digits > 3 || value > 255)
            return false;
        numbers.push_back(value);
        if (numbers.size() < 6) {
            if (i >= text.size() || text[i] != ',')
                return false;
            ++i;
        }
    }
    if (numbers.size() != 6)
        return false;
    const unsigned long value = numbers[4] * 256 + numbers[5];
    if (value == 0)
        return false;
    port = static_cast<unsigned short>(value);
    return true;
}

}  // namespace

FtpControl::FtpControl(const StreamSocket& socket, int nTimeout, bool passive)
    : Poco::Net::FTPClientSession(socket, false), m_timeout(nTimeout, 0), m_passive(passive)
{
    setTimeout(m_timeout);
    _pControlSocket->setSendTimeout(m_timeout);
}

FtpControl::~FtpControl()
{
    Quit();
}

std::unique_ptr<FtpControl> FtpControl::Open(const std::string& server, unsigned short port, const std::string& user,
                                             const std::string& password, int nTimeout, bool passive)
{
    std::unique_ptr<FtpControl> control;
    try {
        const SocketAddress address(server, port);
        StreamSocket socket;
        socket.connect(address, Poco::Timespan(nTimeout, 0));
        control.reset(new FtpControl(socket, nTimeout, passive));
    } catch (const Poco::Exception& e) {
        throw CInternetException(0, Describe(e));
    }

    // The greeting; "120 ready in a few minutes" may come before the real one.
    std::optional<Reply> greeting = control->ReadReply();
    for (int i = 0; greeting && greeting->code / 100 == 1 && i < 3; ++i)
        greeting = control->ReadReply();
    if (!greeting)
        throw CInternetException(0, control->m_last);
    if (greeting->code != 220)
        throw CInternetException(greeting->code, greeting->text);

    // USER and PASS only: a login of Poco's own would end with "TYPE I", a command no transfer may
    // need (the first transfer sends the type it wants).
    Reply reply = control->Command("USER", user);
    if (reply.code == 331)
        reply = control->Command("PASS", password);
    if (reply.code == 0)
        throw CInternetException(0, control->m_last.empty() ? "Connection closed by the server" : control->m_last);
    if (reply.code != 230 && reply.code != 202)
        throw CInternetException(reply.code, reply.text);
    // The type in force is the server's default, which the first transfer does not count on.
    control->m_type = '\0';
    control->m_last.clear();
    return control;
}

void FtpControl::Note(const Reply& reply)
{
    m_last = reply.text;
}

void FtpControl::Drop(const std::string& why)
{
    m_connected = false;
    m_last = why;
    try {
        _pControlSocket->close();
    } catch (const Poco::Exception&) {
        // Already gone; nothing more to release.
    }
}

std::optional<FtpControl::Reply> FtpControl::ReadReply()
{
    if (!m_connected)
        return std::nullopt;
    // Poco's receiveStatusMessage takes a line cut off by the end of the connection for a whole
    // reply; line by line, a reply is complete only when its last line ended in CR LF.
    try {
        std::string line;
        if (!_pControlSocket->receiveMessage(line)) {
            Drop("Connection closed by the server");
            return std::nullopt;
        }
        const auto digit = [](char c) { return c >= '0' && c <= '9'; };
        if (line.size() < 3 || !digit(line[0]) || !digit(line[1]) || !digit(line[2]) ||
            (line.size() > 3 && line[3] != ' ' && line[3] != '-') || line[0] < '1' || line[0] > '5') {
            // Out of step with the server: nothing after this can be trusted.
            Drop("Unexpected reply: " + line);
            return std::nullopt;
        }
        const std::string code = line.substr(0, 3);
        std::string full = line;
        if (line.size() > 3 && line[3] == '-') {
            // Multi-line: every line up to the one that starts with the same code and a blank.
            // Lines in between may carry the code with "-", a blank in front, or anything.
            for (int n = 0;; ++n) {
                line.clear();
                if (n > 10000 || !_pControlSocket->receiveMessage(line)) {
                    Drop(n > 10000 ? "Unexpected reply: too many lines" : "Connection closed by the server");
                    return std::nullopt;
                }
                full += '\n' + line;
                if (line.compare(0, 3, code) == 0 && (line.size() == 3 || line[3] == ' '))
                    break;
            }
        }
        Reply reply{std::stoi(code), line, full};
        Note(reply);
        if (reply.code == 421)
            Drop(reply.text);
        return reply;
    } catch (const Poco::Exception& e) {
        Drop(Describe(e));
    }
    return std::nullopt;
}

FtpControl::Reply FtpControl::Command(const std::string& verb, const std::string& arg)
{
    if (!m_connected)
        return {0, m_last, {}};
    const std::string line = arg.empty() ? verb : verb + ' ' + arg;
    if (HasLineBreak(line)) {
        // A name with a line break would smuggle a second command onto the control connection.
        m_last = "A command may not hold a line break";
        return {0, m_last, {}};
    }
    try {
        _pControlSocket->sendMessage(line);
    } catch (const Poco::Exception& e) {
        Drop(Describe(e));
        return {0, m_last, {}};
    }
    std::optional<Reply> reply = ReadReply();
    // A preliminary reply to a command without data is followed by its final one.
    for (int i = 0; reply && reply->code / 100 == 1 && i < 4; ++i)
        reply = ReadReply();
    if (!reply)
        return {0, m_last, {}};
    return *reply;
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
    const std::string path = extractPath(reply.full);
    if (path.empty())
        return false;
    dir = path;
    return true;
}

bool FtpControl::SetType(char type)
{
    if (m_type == type)
        return true;
    if (!Ok("TYPE", std::string(1, type)))
        return false;
    m_type = type;
    return true;
}

bool FtpControl::OpenChannel(const std::string& verb, const std::string& arg, Channel& channel)
{
    if (!m_passive) {
        const Attempt attempt = OpenActive(verb, arg, channel);
        if (attempt == Attempt::Ok)
            return true;
        if (attempt == Attempt::Failed)
            return false;
        m_passive = true;
        theCore.Log("The server cannot open an active data connection; using passive mode (" + m_last + ")");
    }
    return OpenPassive(verb, arg, channel) == Attempt::Ok;
}

FtpControl::Attempt FtpControl::OpenActive(const std::string& verb, const std::string& arg, Channel& channel)
{
    ServerSocket listener;
    SocketAddress local;
    try {
        listener.bind(SocketAddress(_pControlSocket->address().host(), 0), false);
        listener.listen(1);
        local = listener.address();
    } catch (const Poco::Exception& e) {
        m_last = "Cannot wait for a data connection: " + Describe(e);
        return Attempt::ActiveUnavailable;
    }
    const bool v6 = local.family() == SocketAddress::IPv6;
    const std::string host = local.host().toString();
    const std::string port = std::to_string(local.port());

    bool addressSent = false;
    if (m_useEprt) {
        const Reply reply = Command("EPRT", std::string("|") + (v6 ? "2" : "1") + "|" + host + "|" + port + "|");
        if (!m_connected)
            return Attempt::Failed;
        if (reply.code / 100 == 2)
            addressSent = true;
        else if (reply.code / 100 == 5)
            m_useEprt = false;  // servers without EPRT may still take PORT
        else
            return Attempt::ActiveUnavailable;
    }
    if (!addressSent) {
        if (v6)
            return Attempt::ActiveUnavailable;
        std::string hostCommas = host;
        std::replace(hostCommas.begin(), hostCommas.end(), '.', ',');
        const Reply reply = Command("PORT", hostCommas + "," + std::to_string(local.port() / 256) + "," +
                                                std::to_string(local.port() % 256));
        if (!m_connected)
            return Attempt::Failed;
        if (reply.code / 100 != 2)
            return Attempt::ActiveUnavailable;
    }

    try {
        _pControlSocket->sendMessage(arg.empty() ? verb : verb + ' ' + arg);
    } catch (const Poco::Exception& e) {
        Drop(Describe(e));
        return Attempt::Failed;
    }

    // Servers differ in order: vsftpd connects first and then says 150, proftpd says 150 first,
    // and an answer such as 425 or 550 may come instead of either.
    const SocketAddress serverAddress = _pControlSocket->peerAddress();
    const Poco::Timestamp start;
    bool preliminary = false;
    for (;;) {
        const Poco::Timespan left = m_timeout - Poco::Timespan(start.elapsed());
        if (left <= 0)
            break;
        Socket::SocketList readable{*_pControlSocket, listener}, writable, failed;
        int ready = 0;
        try {
            ready = Socket::select(readable, writable, failed, left);
        } catch (const Poco::Exception& e) {
            Drop(Describe(e));
            return Attempt::Failed;
        }
        if (ready == 0)
            break;
        const bool controlReady = std::find(readable.begin(), readable.end(), *_pControlSocket) != readable.end();
        const bool dataReady = std::find(readable.begin(), readable.end(), listener) != readable.end();
        if (dataReady) {
            StreamSocket data;
            try {
                data = listener.acceptConnection();
            } catch (const Poco::Exception&) {
                continue;
            }
            // Only the server itself may deliver the data.
            if (data.peerAddress().host() != serverAddress.host()) {
                data.close();
                continue;
            }
            data.setReceiveTimeout(m_timeout);
            data.setSendTimeout(m_timeout);
            channel.socket = data;
            if (!preliminary) {
                const std::optional<Reply> reply = ReadReply();
                if (!reply)
                    return Attempt::Failed;
                if (reply->code / 100 == 2)
                    channel.final = reply;
                else if (reply->code / 100 != 1) {
                    channel.socket.reset();
                    data.close();
                    return Attempt::Failed;
                }
            }
            return Attempt::Ok;
        }
        if (controlReady) {
            const std::optional<Reply> reply = ReadReply();
            if (!reply)
                return Attempt::Failed;
            if (reply->code / 100 == 1) {
                preliminary = true;
                continue;
            }
            if (reply->code == 425 || reply->code == 426)
                return Attempt::ActiveUnavailable;
            if (reply->code / 100 == 2) {
                channel.final = reply;
                return Attempt::Ok;
            }
            return Attempt::Failed;
        }
    }

    listener.close();
    if (!Resync())
        return Attempt::Failed;
    m_last = "The server did not open the data connection";
    return Attempt::ActiveUnavailable;
}

bool FtpControl::Resync()
{
    try {
        _pControlSocket->sendMessage("ABOR");
    } catch (const Poco::Exception& e) {
        Drop(Describe(e));
        return false;
    }
    // What is still owed: maybe a 150 and the pending command's 425/426, then ABOR's 225/226 (or a
    // 5xx from a server that does not know ABOR).
    for (int i = 0; i < 4; ++i) {
        const std::optional<Reply> reply = ReadReply();
        if (!reply)
            return false;
        if (reply->code / 100 == 2 || reply->code / 100 == 5)
            return true;
    }
    Drop("The server did not answer ABOR");
    return false;
}

FtpControl::Attempt FtpControl::OpenPassive(const std::string& verb, const std::string& arg, Channel& channel)
{
    unsigned short port = 0;
    bool havePort = false;
    if (m_useEpsv) {
        const Reply reply = Command("EPSV");
        if (!m_connected)
            return Attempt::Failed;
        if (reply.code == 229) {
            if (!ParseEpsv(reply.text, port)) {
                m_last = "Unexpected reply: " + reply.text;
                return Attempt::Failed;
            }
            havePort = true;
        } else if (reply.code / 100 == 5) {
            m_useEpsv = false;
        } else {
            return Attempt::Failed;
        }
    }
    if (!havePort) {
        const Reply reply = Command("PASV");
        if (!m_connected || reply.code != 227)
            return Attempt::Failed;
        if (!ParsePasv(reply.text, port)) {
            m_last = "Unexpected reply: " + reply.text;
            return Attempt::Failed;
        }
    }

    StreamSocket data;
    try {
        data.connect(SocketAddress(_pControlSocket->peerAddress().host(), port), m_timeout);
        data.setReceiveTimeout(m_timeout);
        data.setSendTimeout(m_timeout);
    } catch (const Poco::Exception& e) {
        m_last = "Cannot open the data connection: " + Describe(e);
        return Attempt::Failed;
    }
    try {
        _pControlSocket->sendMessage(arg.empty() ? verb : verb + ' ' + arg);
    } catch (const Poco::Exception& e) {
        Drop(Describe(e));
        return Attempt::Failed;
    }
    const std::optional<Reply> reply = ReadReply();
    if (!reply)
        return Attempt::Failed;
    if (reply->code / 100 == 1) {
        channel.socket = data;
        return Attempt::Ok;
    }
    if (reply->code / 100 == 2) {
        channel.socket = data;
        channel.final = reply;
        return Attempt::Ok;
    }
    data.close();
    return Attempt::Failed;
}

bool FtpControl::FinishTransfer(Channel& channel, bool dataOk)
{
    if (channel.socket) {
        try {
            channel.socket->close();
        } catch (const Poco::Exception&) {
            // The data connection is finished either way; the reply below tells how it went.
        }
        channel.socket.reset();
    }
    const std::string why = m_last;
    std::optional<Reply> final = channel.final;
    if (!final) {
        final = ReadReply();
        if (!final)
            return false;
    }
    if (!dataOk) {
        if (final->code / 100 == 2)
            m_last = why;
        return false;
    }
    m_last = final->text;
    return final->code / 100 == 2;
}

bool FtpControl::List(const std::string& path, std::string& text)
{
    text.clear();
    if (!m_connected)
        return false;
    Channel channel;
    if (!OpenChannel("LIST", path, channel))
        return false;
    bool ok = true;
    if (channel.socket && !channel.final) {
        std::vector<char> buf(16384);
        try {
            for (;;) {
                const int n = channel.socket->receiveBytes(buf.data(), static_cast<int>(buf.size()));
                if (n <= 0)
                    break;
                if (text.size() + static_cast<std::size_t>(n) > kMaxListing) {
                    m_last = "The listing is too long";
                    ok = false;
                    break;
                }
                text.append(buf.data(), static_cast<std::size_t>(n));
            }
        } catch (const Poco::Exception& e) {
            m_last = "Listing failed: " + Describe(e);
            ok = false;
        }
    }
    const bool finished = FinishTransfer(channel, ok);
    if (!finished)
        text.clear();
    return finished;
}

bool FtpControl::Store(const std::string& remote, const Source& source)
{
    if (!m_connected)
        return false;
    Channel channel;
    if (!OpenChannel("STOR", remote, channel))
        return false;
    std::vector<char> buf(65536);
    bool ok = true;
    if (!channel.socket || channel.final) {
        // The server ended the upload without taking data: fine only for an empty file.
        const long n = source(buf.data(), buf.size());
        if (n != 0) {
            m_last = "The server did not take the file's data";
            ok = false;
        }
    } else {
        try {
            for (;;) {
                const long n = source(buf.data(), buf.size());
                if (n < 0) {
                    m_last = "Cannot read the local file";
                    ok = false;
                    break;
                }
                if (n == 0)
                    break;
                long sent = 0;
                while (sent < n) {
                    const int k = channel.socket->sendBytes(buf.data() + sent, static_cast<int>(n - sent));
                    if (k <= 0)
                        throw Poco::IOException("The data connection closed");
                    sent += k;
                }
            }
            if (ok)
                channel.socket->shutdownSend();
        } catch (const Poco::Exception& e) {
            m_last = "Upload failed: " + Describe(e);
            ok = false;
        }
    }
    return FinishTransfer(channel, ok);
}

void FtpControl::Quit()
{
    if (!m_connected)
        return;
    m_connected = false;
    // A server that has gone quiet must not hold the caller up for a whole time-out.
    const Poco::Timespan brief(std::min<long>(m_timeout.totalSeconds(), 3), 0);
    // QUIT is a courtesy; the connection is closed either way. (The login was ours, not Poco's, so
    // Poco's close would not send it.)
    try {
        setTimeout(brief);
        std::string response;
        sendCommand("QUIT", response);
    } catch (const Poco::Exception&) {
    }
    try {
        close();
    } catch (const Poco::Exception&) {
    }
    m_last = "Connection closed";
}
