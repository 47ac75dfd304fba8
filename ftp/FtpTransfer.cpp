// The FTP dialog behind CFtpConnection: data connections (active, with a passive fall-back) and
// the transfers over them, listings and uploads.
#include "ftp/FtpControl.h"

#include <Poco/Exception.h>
#include <Poco/Net/NetException.h>

#include <algorithm>
#include <vector>

#include "core/InstallerCore.h"
#include "ftp/PassiveReply.h"

using Poco::Net::ServerSocket;
using Poco::Net::Socket;
using Poco::Net::SocketAddress;
using Poco::Net::StreamSocket;

namespace {

// How long a final reply that came before the data connection was taken waits for that connection.
const Poco::Timespan kQueuedConnectionWait(1, 0);

}  // namespace

bool FtpControl::OpenChannel(const std::string& verb, const std::string& arg, Channel& channel)
{
    // Checked before the data connection is prepared, so that a refused name sends nothing at all.
    if (!IsSafeCommandText(verb) || !IsSafeCommandText(arg)) {
        m_last = "Invalid character in command";
        m_lastCode = 0;
        return false;
    }
    const auto attempt = [&](bool passive) {
        const Attempt result = StartTransfer(verb, arg, passive, channel);
        if (result != Attempt::Ok && channel.socket) {
            Release(*channel.socket);
            channel.socket.reset();
        }
        if (result == Attempt::Ok && !SecureChannel(channel)) {
            // The command is under way: its final reply (often the server's own reason) is read.
            FinishTransfer(channel, false);
            return Attempt::Failed;
        }
        return result;
    };
    if (!m_passive) {
        const Attempt result = attempt(false);
        if (result == Attempt::Ok)
            return true;
        if (result == Attempt::Failed)
            return false;
        m_passive = true;
        theCore.Log("The server cannot open an active data connection; using passive mode (" + m_last + ")");
    }
    return attempt(true) == Attempt::Ok;
}

FtpControl::Attempt FtpControl::PrepareActive(ServerSocket& listener)
{
    SocketAddress local;
    try {
        listener.bind(SocketAddress(m_socket.address().host(), 0), false);
        listener.listen(1);
        local = listener.address();
    } catch (const Poco::Exception& e) {
        m_last = "Cannot wait for a data connection: " + Describe(e);
        m_lastCode = 0;
        return Attempt::ActiveUnavailable;
    }
    m_cancel->Watch(listener);
    const bool v6 = local.family() == SocketAddress::IPv6;
    const std::string host = local.host().toString();
    if (m_useEprt) {
        const Reply reply =
            Exchange("EPRT", std::string("|") + (v6 ? "2" : "1") + "|" + host + "|" + std::to_string(local.port()) + "|");
        if (!m_connected)
            return Attempt::Failed;
        if (reply.code / 100 == 2)
            return Attempt::Ok;
        if (reply.code / 100 != 5)
            return Attempt::ActiveUnavailable;
        m_useEprt = false;  // servers without EPRT may still take PORT
    }
    if (v6)
        return Attempt::ActiveUnavailable;
    std::string hostCommas = host;
    std::replace(hostCommas.begin(), hostCommas.end(), '.', ',');
    const Reply reply = Exchange("PORT", hostCommas + "," + std::to_string(local.port() / 256) + "," +
                                             std::to_string(local.port() % 256));
    if (!m_connected)
        return Attempt::Failed;
    return reply.code / 100 == 2 ? Attempt::Ok : Attempt::ActiveUnavailable;
}

FtpControl::Attempt FtpControl::PreparePassive(Channel& channel)
{
    std::optional<unsigned short> port;
    if (m_useEpsv) {
        const Reply reply = Exchange("EPSV");
        if (!m_connected)
            return Attempt::Failed;
        if (reply.code == 229) {
            port = ParseEpsvReply(reply.text);
            if (!port) {
                m_last = "Unexpected reply: " + reply.text.substr(0, 200);
                return Attempt::Failed;
            }
        } else if (reply.code / 100 == 5) {
            m_useEpsv = false;
        } else {
            return Attempt::Failed;
        }
    }
    if (!port) {
        const Reply reply = Exchange("PASV");
        if (!m_connected || reply.code != 227)
            return Attempt::Failed;
        port = ParsePasvReply(reply.text);
        if (!port) {
            m_last = "Unexpected reply: " + reply.text.substr(0, 200);
            return Attempt::Failed;
        }
    }
    // The control connection's host, whatever address the reply named: a reply must not send our
    // data (or our connection attempts) to a third party.
    try {
        const SocketAddress address(m_server.host(), *port);
        StreamSocket data(address.family());
        m_cancel->Watch(data);
        const std::string failed = Connect(data, address);
        if (!failed.empty()) {
            Release(data);
            if (failed == "Connection aborted") {
                Drop(failed);
                return Attempt::Failed;
            }
            m_last = "Cannot open the data connection: " + failed;
            m_lastCode = 0;
            return Attempt::Failed;
        }
        channel.socket = data;
    } catch (const Poco::Exception& e) {
        m_last = "Cannot open the data connection: " + Describe(e);
        m_lastCode = 0;
        return Attempt::Failed;
    }
    return Attempt::Ok;
}

bool FtpControl::SecureChannel(Channel& channel)
{
    if (!m_tls || !channel.socket)
        return true;
    const Poco::Timestamp::TimeDiff left = m_deadline - Poco::Timestamp();
    try {
        if (left <= 0)
            throw Poco::TimeoutException();
        channel.socket = m_tls->SecureData(*channel.socket, Poco::Timespan(left));
        return true;
    } catch (const Poco::Exception& e) {
        m_last = m_cancel->IsCancelled() ? "Connection aborted"
                                         : "Encryption of the data connection failed: " + Describe(e);
        m_lastCode = 0;
        return false;
    }
}

FtpControl::Attempt FtpControl::StartTransfer(const std::string& verb, const std::string& arg, bool passive,
                                              Channel& channel)
{
    channel = Channel{};
    ServerSocket listener;
    const Attempt prepared = passive ? PreparePassive(channel) : PrepareActive(listener);
    const auto closeListener = [&] {
        if (!passive)
            Release(listener);
    };
    if (prepared != Attempt::Ok) {
        closeListener();
        return prepared;
    }
    if (!Send(verb, arg)) {
        closeListener();
        return Attempt::Failed;
    }

    // Servers differ in order: vsftpd connects first and then says 150, proftpd says 150 first,
    // and an answer such as 425 or 550 may come instead of either. An active connection gets half
    // of what is left of the deadline, so that ABOR and the passive attempt still fit in it.
    const Poco::Timestamp now;
    const Poco::Timestamp activeUntil = now + (m_deadline - now) / 2;
    std::string refused;
    // Takes the connection waiting on the listener. Only the server itself may deliver the data; a
    // connection from anywhere else is closed unread.
    const auto acceptFromServer = [&] {
        StreamSocket data;
        try {
            data = listener.acceptConnection();
        } catch (const Poco::Exception&) {
            return;
        }
        SocketAddress from;
        try {
            from = data.peerAddress();
        } catch (const Poco::Exception&) {
            return;  // already gone
        }
        if (from.host() != m_server.host()) {
            refused = "Refused a data connection from " + from.host().toString();
            theCore.Log(refused);
            data.close();
            return;
        }
        m_cancel->Watch(data);
        channel.socket = data;
    };
    for (;;) {
        if (channel.preliminary && channel.socket) {
            closeListener();
            return Attempt::Ok;
        }
        const bool waitingForServer = !passive && !channel.socket;
        Socket ready;
        Ready result = Ready::Yes;
        if (HasBufferedLine()) {
            ready = m_socket;
        } else {
            std::vector<Socket> sockets{m_socket};
            if (waitingForServer)
                sockets.push_back(listener);
            result = Await(sockets, false, waitingForServer ? activeUntil : m_deadline, &ready);
        }
        if (result == Ready::Aborted) {
            closeListener();
            Drop("Connection aborted");
            return Attempt::Failed;
        }
        if (result == Ready::TimedOut) {
            closeListener();
            if (!waitingForServer) {
                Drop("Connection timed out");
                return Attempt::Failed;
            }
            if (!Resync())
                return Attempt::Failed;
            m_last = refused.empty() ? "The server did not open the data connection" : refused;
            m_lastCode = 0;
            return Attempt::ActiveUnavailable;
        }
        if (waitingForServer && ready == listener) {
            acceptFromServer();
            continue;
        }
        const std::optional<Reply> reply = ReadReply();
        if (!reply) {
            closeListener();
            return Attempt::Failed;
        }
        if (reply->code / 100 == 1) {
            channel.preliminary = true;
            continue;
        }
        if (waitingForServer && (channel.preliminary || reply->code == 226 || reply->code == 250)) {
            // A server that has sent its data and its final reply before this side took the
            // connection: the connection already waits on the listener.
            const Poco::Timestamp until = std::min(m_deadline, Poco::Timestamp() + kQueuedConnectionWait);
            while (!channel.socket && Await({listener}, false, until) == Ready::Yes)
                acceptFromServer();
        }
        closeListener();
        if (reply->code / 100 == 2) {
            channel.final = reply;
            // "200 Command okay" ends no transfer: without a preliminary reply only the codes that
            // say the data went (226, 250) do, and only over a data connection from the server.
            const bool transferred = channel.preliminary || reply->code == 226 || reply->code == 250;
            if (transferred && (channel.socket || passive))
                return Attempt::Ok;
            if (!refused.empty()) {
                m_last = refused;
                m_lastCode = 0;
            } else {
                m_last = "Unexpected reply: " + reply->text.substr(0, 200);
            }
            return Attempt::Failed;
        }
        if (waitingForServer && (reply->code == 425 || reply->code == 426)) {
            return Attempt::ActiveUnavailable;
        }
        if (channel.socket) {
            Release(*channel.socket);
            channel.socket.reset();
        }
        return Attempt::Failed;
    }
}

bool FtpControl::Resync()
{
    if (!Send("ABOR"))
        return false;
    // What is still owed: maybe a 150 and the pending command's 425/426, then ABOR's 225/226 (or a
    // 5xx from a server that does not know ABOR). All within the operation's deadline.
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

bool FtpControl::FinishTransfer(Channel& channel, bool dataOk)
{
    if (channel.socket) {
        Release(*channel.socket);
        channel.socket.reset();
    }
    const std::string why = m_last;
    std::optional<Reply> final = channel.final;
    if (!final) {
        final = ReadReply();
        if (!final) {
            if (!dataOk)
                m_last = why;  // the first cause; the lost reply followed from it
            return false;
        }
    }
    if (!dataOk) {
        if (final->code / 100 == 2 || !m_connected) {
            m_last = why;
            m_lastCode = 0;
        }
        return false;
    }
    return final->code / 100 == 2;
}

bool FtpControl::List(const std::string& path, std::string& text)
{
    text.clear();
    if (!Begin())
        return false;
    Channel channel;
    bool ok = OpenChannel("LIST", path, channel);
    if (ok && channel.socket) {
        // Read to the end also when the final reply came first: the data may still be on its way.
        std::vector<char> buf(16384);
        std::size_t lines = 0;
        try {
            for (;;) {
                // The control connection is watched too: a server that gives up (426, 421) may
                // leave the data connection open.
                Socket which;
                Ready ready = Ready::Yes;
                if (!channel.final && HasBufferedLine())
                    which = m_socket;
                else if (channel.final)
                    ready = Await({*channel.socket}, false, m_deadline, &which);
                else
                    ready = Await({*channel.socket, m_socket}, false, m_deadline, &which);
                if (ready != Ready::Yes) {
                    Drop(ready == Ready::Aborted ? "Connection aborted" : "Connection timed out");
                    ok = false;
                    break;
                }
                if (which == m_socket) {
                    const std::optional<Reply> reply = ReadReply();
                    if (!reply) {
                        ok = false;
                        break;
                    }
                    if (reply->code / 100 == 1)
                        continue;
                    channel.final = reply;
                    if (reply->code / 100 == 2)
                        continue;  // the data may still be on its way
                    ok = false;
                    break;
                }
                LimitWait(*channel.socket);
                const int n = channel.socket->receiveBytes(buf.data(), static_cast<int>(buf.size()));
                if (n <= 0)
                    break;
                lines += static_cast<std::size_t>(std::count(buf.data(), buf.data() + n, '\n'));
                if (text.size() + static_cast<std::size_t>(n) > kMaxListing || lines > kMaxListingLines + 1) {
                    m_last = "The listing is too long (more than " + std::to_string(kMaxListingLines) +
                             " entries or " + std::to_string(kMaxListing >> 20) + " MiB)";
                    m_lastCode = 0;
                    ok = false;
                    break;
                }
                text.append(buf.data(), static_cast<std::size_t>(n));
            }
        } catch (const Poco::Exception& e) {
            if (m_cancel->IsCancelled())
                Drop("Connection aborted");
            else
                m_last = "Listing failed: " + Describe(e);
            m_lastCode = 0;
            ok = false;
        }
        ok = FinishTransfer(channel, ok);
    } else if (ok) {
        ok = FinishTransfer(channel, true);
    }
    if (!ok) {
        text.clear();
        theCore.Log("Cannot list " + (path.empty() ? std::string("the current folder") : path) + ": " + m_last);
    }
    return ok;
}

bool FtpControl::Store(const std::string& remote, char type, const Source& source)
{
    if (!Begin())
        return false;
    if (!IsSafeCommandText(remote)) {
        // Refused before TYPE, so that nothing at all goes out for it.
        m_last = "Invalid character in command";
        m_lastCode = 0;
        return false;
    }
    if (m_type != type) {
        if (Exchange("TYPE", std::string(1, type)).code / 100 != 2)
            return false;
        m_type = type;
    }
    Channel channel;
    if (!OpenChannel("STOR", remote, channel))
        return false;
    std::vector<char> buf(65536);
    bool ok = true;
    for (;;) {
        const long n = source(buf.data(), buf.size());
        if (n < 0) {
            m_last = "Cannot read the local file";
            m_lastCode = 0;
            ok = false;
            break;
        }
        if (n == 0)
            break;
        if (!channel.socket) {
            // The server ended the upload without taking data: fine only for an empty file.
            m_last = "The server did not take the file's data";
            m_lastCode = 0;
            ok = false;
            break;
        }
        bool sent = false;
        try {
            sent = SendAll(*channel.socket, buf.data(), static_cast<std::size_t>(n));
        } catch (const Poco::Exception& e) {
            m_last = Describe(e);
        }
        if (!sent) {
            if (m_cancel->IsCancelled() || m_last == "Connection timed out") {
                Drop(m_cancel->IsCancelled() ? "Connection aborted" : m_last);
                return FinishTransfer(channel, false);  // releases the data connection
            }
            m_last = "Upload failed: " + m_last;
            m_lastCode = 0;
            ok = false;
            break;
        }
    }
    if (ok && channel.socket) {
        try {
            channel.socket->shutdownSend();
        } catch (const Poco::Exception& e) {
            m_last = "Upload failed: " + Describe(e);
            m_lastCode = 0;
            ok = false;
        }
    }
    return FinishTransfer(channel, ok);
}
