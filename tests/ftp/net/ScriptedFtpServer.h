// A loopback FTP server that plays queued replies and records the commands it was sent, for
// protocol behaviour no real server here produces.
#pragma once
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>

#include <mutex>
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct ScriptedReply {
    enum class Data;
    ScriptedReply(std::string text_ = {}, Data data_ = {}, std::string payload_ = {}, std::string after_ = {},
                  bool closeAfterText_ = false, bool textBeforeConnect_ = false)
        : text(std::move(text_)), data(data_), payload(std::move(payload_)), after(std::move(after_)),
          closeAfterText(closeAfterText_), textBeforeConnect(textBeforeConnect_)
    {
    }

    enum class Data {
        None,          // a plain reply
        Send,          // open the data connection, send text, send data, close it, send after
        Receive,       // open the data connection, send text, take the upload, send after
        NeverConnect,  // send text and never open the data connection
        SendAndDrop,   // open the data connection, send text and half the data, then close everything
        ReceiveAndDrop,  // open the data connection, send text, take a little of the upload, close everything
        Stranger,      // active mode: connect from 127.0.0.2 and send data, as a third party would
                       // (then text on the control connection)
        Drip,          // send text, then after again every 200 ms; after 10 s, payload (the reply's end)
        Trickle,       // open the data connection, send text, then payload again every 200 ms; after
                       // 10 s close it and send after. A client with no overall deadline gets there.
        Stall,         // open the data connection, send text, then neither read nor send
        SendAndHold,   // open the data connection, send text and payload, then after, and keep the
                       // data connection open until the client speaks or closes
    };
    // Sent as is, each "\n" as CR LF; "" sends nothing (a reply that never comes). In a 229 or 227
    // reply "{port}", "{pasv}" or "{pasvport}" open a passive data listener on 127.0.0.1 and stand
    // for its port, its address and port as PASV writes them, or the port alone as "p1,p2".
    std::string text;
    Data data;
    std::string payload;
    std::string after;
    // Close the control connection right after text, which then ends without a line end (a
    // reply cut short).
    bool closeAfterText;
    // Active mode: say text before connecting (proftpd) instead of after (vsftpd).
    bool textBeforeConnect;
};

class ScriptedFtpServer {
public:
    // The first reply is the greeting.
    // Listens on 127.0.0.1 at the given port, or at one the system picks. endAtBareCr: a command
    // ends at a CR as well as at a LF, as some servers read them, so that a CR smuggled into a
    // name would start a command of its own. onCommand, when given, sees each command as it is
    // recorded, before its reply is played: the client is still waiting for that reply.
    explicit ScriptedFtpServer(std::vector<ScriptedReply> replies, unsigned short port = 0, bool endAtBareCr = false,
                               std::function<void(const std::string&)> onCommand = {});
    ~ScriptedFtpServer();

    unsigned short Port() const { return m_listener.address().port(); }
    // The commands received, EPRT and PORT without their (changing) addresses.
    std::vector<std::string> Commands() const;
    // Every byte that came on the control connection, as it came.
    std::string Received() const;
    // What each Receive reply took, in order.
    std::vector<std::string> Uploads() const;
    // Waits until the client has closed the control connection (or the script ended).
    void WaitForEnd();

    // The usual greeting and a login.
    static std::vector<ScriptedReply> Login();

private:
    void Run();
    void Play(Poco::Net::StreamSocket& control, const ScriptedReply& reply);
    std::optional<Poco::Net::StreamSocket> DataConnection();
    void Send(Poco::Net::StreamSocket& socket, const std::string& text);
    // The next command from the control connection; false when the client has gone or the test ends.
    bool ReadCommand(Poco::Net::StreamSocket& control, std::string& line);
    // Waits until the client speaks on the control connection or closes it (or the test ends),
    // without reading the data connection.
    void Hold(Poco::Net::StreamSocket& control);

    std::vector<ScriptedReply> m_replies;
    Poco::Net::ServerSocket m_listener;
    std::optional<Poco::Net::ServerSocket> m_passive;
    std::optional<Poco::Net::SocketAddress> m_active;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_commands;
    std::vector<std::string> m_uploads;
    std::string m_received;
    std::string m_pending;  // received and not yet split into commands
    bool m_endAtBareCr;
    std::function<void(const std::string&)> m_onCommand;
    bool m_closed = false;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
