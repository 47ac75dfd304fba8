// A loopback FTP server that plays queued replies and records commands.
#include "ScriptedFtpServer.h"

#include <Poco/Exception.h>

#include <algorithm>
#include <chrono>

using Poco::Net::ServerSocket;
using Poco::Net::SocketAddress;
using Poco::Net::StreamSocket;

namespace {

// Long enough for any client time-out the tests set, short enough that a broken test ends.
const Poco::Timespan kWait(10, 0);

std::string Crlf(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += "\r\n";
        else
            out += c;
    }
    return out;
}

void ReplaceAll(std::string& s, const std::string& what, const std::string& with)
{
    for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
        s.replace(at, what.size(), with);
}

}  // namespace

// The listener is bound in the initializer list, so Port() is valid as soon as the constructor
// returns. The thread is started last, in the body, so every member Run() touches is already built
// when it starts.
ScriptedFtpServer::ScriptedFtpServer(std::vector<ScriptedReply> replies, unsigned short port, bool endAtBareCr,
                                     std::function<void(const std::string&)> onCommand)
    : m_replies(std::move(replies)), m_listener(SocketAddress("127.0.0.1", port)), m_endAtBareCr(endAtBareCr),
      m_onCommand(std::move(onCommand))
{
    m_thread = std::thread([this] { Run(); });
}

// Setting m_stop makes every 100 ms poll loop in Run, ReadCommand, Hold and the Drip and Trickle
// replies give up at its next step, so the join returns without waiting out a 10 s wait.
ScriptedFtpServer::~ScriptedFtpServer()
{
    m_stop = true;
    // WaitForEnd may already have joined the thread; joining twice is not allowed.
    if (m_thread.joinable())
        m_thread.join();
}

std::vector<ScriptedReply> ScriptedFtpServer::Login()
{
    return {{"220 Scripted server ready."}, {"331 Please specify the password."}, {"230 Login successful."}};
}

// The lock is needed because the server thread appends to m_commands while the test reads it; the
// caller gets a copy.
std::vector<std::string> ScriptedFtpServer::Commands() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_commands;
}

std::string ScriptedFtpServer::Received() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

// Splits commands off m_pending. It reads from the socket only when no complete line is buffered,
// so several commands that arrive in one packet come out one per call. Example with endAtBareCr:
// "MKD a\rDELE x\r\n" gives "MKD a", then "DELE x", whose LF is skipped with the CR. Without it,
// the same bytes give "MKD a\rDELE x": the trailing CR is removed but the inner CR stays.
bool ScriptedFtpServer::ReadCommand(StreamSocket& control, std::string& line)
{
    for (;;) {
        const std::size_t end = m_pending.find_first_of(m_endAtBareCr ? "\r\n" : "\n");
        if (end != std::string::npos) {
            line = m_pending.substr(0, end);
            std::size_t next = end + 1;
            if (m_pending[end] == '\r' && next < m_pending.size() && m_pending[next] == '\n')
                ++next;
            m_pending.erase(0, next);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return true;
        }
        // In short steps, so that the script ends with the test whatever the client does.
        bool ready = false;
        // There are 100 polls of 100 ms each, so about 10 s in all, with m_stop checked between
        // them.
        for (int i = 0; i < 100 && !ready && !m_stop; ++i)
            ready = control.poll(Poco::Timespan(0, 100000), Poco::Net::Socket::SELECT_READ);
        if (!ready)
            return false;
        char buf[4096];
        const int n = control.receiveBytes(buf, sizeof buf);
        if (n <= 0)
            return false;
        m_pending.append(buf, static_cast<std::size_t>(n));
        // Only m_received is shared with the test thread. m_pending belongs to the server thread
        // alone and needs no lock.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received.append(buf, static_cast<std::size_t>(n));
    }
}

// If bytes are already buffered, the client has spoken, so the hold returns at once.
void ScriptedFtpServer::Hold(StreamSocket& control)
{
    // Whatever the client sends next (ABOR, or the end of the connection) ends the hold; the
    // script's loop reads it.
    while (!m_stop && m_pending.empty()) {
        if (control.poll(Poco::Timespan(0, 100000), Poco::Net::Socket::SELECT_READ))
            return;
    }
}

std::vector<std::string> ScriptedFtpServer::Uploads() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_uploads;
}

void ScriptedFtpServer::WaitForEnd()
{
    if (m_thread.joinable())
        m_thread.join();
}

// Text is converted to CR LF first. sendBytes may send only part of the buffer, so the loop
// continues from the last byte sent. A failed send throws, and Run's catch ends the script.
void ScriptedFtpServer::Send(StreamSocket& socket, const std::string& text)
{
    const std::string wire = Crlf(text);
    std::size_t sent = 0;
    while (sent < wire.size()) {
        const int n = socket.sendBytes(wire.data() + sent, static_cast<int>(wire.size() - sent));
        if (n <= 0)
            throw Poco::IOException("send");
        sent += static_cast<std::size_t>(n);
    }
}

// The first reply is played without waiting for a command, because it is the greeting. Each
// command after that is recorded and answered with the next scripted reply. Once the script runs
// out, QUIT gets 221 and ends the loop; anything else gets 502.
void ScriptedFtpServer::Run()
{
    try {
        // In short steps, so that a server nobody connected to ends with the test.
        bool ready = false;
        // This is the same 10 s limit, in 100 ms steps, as in ReadCommand.
        for (int i = 0; i < 100 && !ready && !m_stop; ++i)
            ready = m_listener.poll(Poco::Timespan(0, 100000), Poco::Net::Socket::SELECT_READ);
        if (!ready)
            return;
        StreamSocket control(m_listener.acceptConnection());
        // Each reply goes out as it is written, as a real server's do.
        control.setNoDelay(true);
        control.setReceiveTimeout(kWait);
        control.setSendTimeout(kWait);
        std::size_t next = 0;
        if (next < m_replies.size())
            Play(control, m_replies[next++]);
        // The greeting itself may have closed the control connection through closeAfterText.
        if (m_closed)
            return;
        for (;;) {
            std::string line;
            if (!ReadCommand(control, line))
                break;
            std::string recorded = line;
            // The address is parsed here so that a later data reply can connect to the client in
            // active mode.
            if (recorded.rfind("EPRT ", 0) == 0 || recorded.rfind("PORT ", 0) == 0) {
                // |1|127.0.0.1|40000| or 127,0,0,1,156,64: the client's data address.
                std::string arg = recorded.substr(5);
                // Only "EPRT" or "PORT" is recorded, because the client's port changes from run to
                // run.
                recorded.resize(4);
                try {
                    if (line[0] == 'E') {
                        const char d = arg.empty() ? '|' : arg[0];
                        std::vector<std::string> parts;
                        std::size_t start = 1;
                        for (std::size_t at = arg.find(d, start); at != std::string::npos; at = arg.find(d, start)) {
                            parts.push_back(arg.substr(start, at - start));
                            start = at + 1;
                        }
                        if (parts.size() >= 3)
                            m_active = SocketAddress(parts[1], static_cast<Poco::UInt16>(std::stoi(parts[2])));
                    } else {
                        std::vector<int> n;
                        std::size_t start = 0;
                        while (start <= arg.size()) {
                            const std::size_t at = arg.find(',', start);
                            n.push_back(std::stoi(arg.substr(start, at - start)));
                            if (at == std::string::npos)
                                break;
                            start = at + 1;
                        }
                        if (n.size() == 6)
                            m_active = SocketAddress(std::to_string(n[0]) + "." + std::to_string(n[1]) + "." +
                                                         std::to_string(n[2]) + "." + std::to_string(n[3]),
                                                     static_cast<Poco::UInt16>(n[4] * 256 + n[5]));
                    }
                } catch (const std::exception&) {
                    m_active.reset();
                }
            }
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_commands.push_back(recorded);
            }
            // The callback runs before the reply is played, so the client is still blocked waiting
            // for that reply.
            if (m_onCommand)
                m_onCommand(recorded);
            if (next >= m_replies.size()) {
                Send(control, line == "QUIT" ? "221 Goodbye.\n" : "502 Not in the script.\n");
                if (line == "QUIT")
                    break;
                continue;
            }
            Play(control, m_replies[next++]);
            if (m_closed)
                break;
        }
    } catch (const Poco::Exception&) {
        // The client went away or a time-out passed: the script ends here.
    }
}

// A passive listener takes precedence over an active address. Either one is used for a single
// connection and then cleared. If no one connects to the listener within kWait, the result is
// empty. A failed active connect throws out to Run's catch.
std::optional<StreamSocket> ScriptedFtpServer::DataConnection()
{
    std::optional<StreamSocket> data;
    if (m_passive) {
        if (m_passive->poll(kWait, Poco::Net::Socket::SELECT_READ))
            data = m_passive->acceptConnection();
        m_passive.reset();
    } else if (m_active) {
        StreamSocket s;
        s.connect(*m_active, kWait);
        data = s;
        m_active.reset();
    }
    if (data) {
        data->setReceiveTimeout(kWait);
        data->setSendTimeout(kWait);
    }
    return data;
}

void ScriptedFtpServer::Play(StreamSocket& control, const ScriptedReply& reply)
{
    std::string text = reply.text;
    if (text.find("{port}") != std::string::npos || text.find("{pasv}") != std::string::npos ||
        text.find("{pasvport}") != std::string::npos) {
        m_passive.emplace(SocketAddress("127.0.0.1", 0));
        const unsigned port = m_passive->address().port();
        ReplaceAll(text, "{port}", std::to_string(port));
        ReplaceAll(text, "{pasvport}", std::to_string(port / 256) + "," + std::to_string(port % 256));
        ReplaceAll(text, "{pasv}", "127,0,0,1," + std::to_string(port / 256) + "," + std::to_string(port % 256));
        m_active.reset();
    }
    // Empty text stays empty, so nothing is sent. A cut-short reply is left without its line end.
    if (!text.empty() && text.back() != '\n' && !reply.closeAfterText)
        text += '\n';

    using Data = ScriptedReply::Data;
    // This is 50 repeats at 200 ms, about 10 s, before the payload finishes the reply.
    if (reply.data == Data::Drip) {
        Send(control, text);
        for (int i = 0; i < 50 && !m_stop; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            Send(control, reply.after + "\n");
        }
        Send(control, reply.payload + "\n");
        return;
    }
    if (reply.data == Data::None || reply.data == Data::NeverConnect) {
        Send(control, text);
        if (reply.closeAfterText) {
            control.close();
            m_closed = true;
        }
        return;
    }

    if (reply.data == Data::Stranger) {
        if (m_active) {
            try {
                StreamSocket s;
                s.impl()->bind(SocketAddress("127.0.0.2", 0), false);
                s.connect(*m_active, kWait);
                s.setSendTimeout(kWait);
                Send(s, reply.payload);
                s.close();
                // The client's side of it is over before the control connection speaks.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            } catch (const Poco::Exception&) {
                // Refused or reset: what a careful client does.
            }
            m_active.reset();
        }
        Send(control, text);
        return;
    }

    // In passive mode, the client connects only after reading the reply, so the text must go
    // first. In active mode, it goes first only when textBeforeConnect asks for it.
    const bool sayFirst = reply.textBeforeConnect || m_passive.has_value();
    if (sayFirst)
        Send(control, text);
    std::optional<StreamSocket> data = DataConnection();
    if (!sayFirst)
        Send(control, text);
    if (!data)
        return;
    switch (reply.data) {
    case Data::Send:
        Send(*data, reply.payload);
        data->close();
        break;
    case Data::SendAndDrop:
        // Only the first half of the payload is sent; for example, 10 bytes of a 20-byte payload.
        Send(*data, reply.payload.substr(0, reply.payload.size() / 2));
        data->close();
        control.close();
        m_closed = true;
        return;
    case Data::Trickle:
        // This is 50 sends at 200 ms, about 10 s, before the data connection closes.
        for (int i = 0; i < 50 && !m_stop; ++i) {
            Send(*data, reply.payload);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        data->close();
        break;
    // Stall and SendAndHold return before `after` is sent. Whatever the client sends to end the
    // hold is answered by the next reply in the script.
    case Data::Stall:
        Hold(control);
        return;
    case Data::SendAndHold:
        Send(*data, reply.payload);
        Send(control, reply.after + "\n");
        Hold(control);
        return;
    case Data::ReceiveAndDrop: {
        char buf[4096];
        // A single read of at most 4096 bytes is taken, so a larger upload meets a closed
        // connection.
        data->receiveBytes(buf, sizeof buf);
        data->close();
        control.close();
        m_closed = true;
        return;
    }
    case Data::Receive: {
        std::string got;
        char buf[4096];
        for (;;) {
            // Reading continues until the client closes the data connection, so the stored upload
            // is exactly what the client sent.
            const int n = data->receiveBytes(buf, sizeof buf);
            if (n <= 0)
                break;
            got.append(buf, static_cast<std::size_t>(n));
        }
        data->close();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_uploads.push_back(got);
        break;
    }
    default:
        break;
    }
    // A trailing LF is added only when `after` lacks one, so Send turns it into one CR LF.
    if (!reply.after.empty())
        Send(control, reply.after.back() == '\n' ? reply.after : reply.after + "\n");
}
