// The FTP dialog behind CFtpConnection: commands and replies over Poco's FTPClientSession, and data
// connections (active with a passive fall-back) for listings and uploads.
#pragma once
#include <Poco/Net/FTPClientSession.h>
#include <Poco/Net/StreamSocket.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

class FtpControl : public Poco::Net::FTPClientSession {
public:
    struct Reply {
        int code = 0;      // 0: no reply (the connection failed or the command was not sent)
        std::string text;  // the reply's last line, such as "550 Failed to change directory."
        std::string full;  // every line of the reply
    };

    // Connects, reads the greeting and logs in; throws CInternetException. nTimeout in seconds.
    static std::unique_ptr<FtpControl> Open(const std::string& server, unsigned short port, const std::string& user,
                                            const std::string& password, int nTimeout, bool passive);
    ~FtpControl() override;

    // One command and its final reply. Never throws; a lost or garbled dialog drops the connection.
    Reply Command(const std::string& verb, const std::string& arg = {});
    // Command() that succeeded with a 2xx reply.
    bool Ok(const std::string& verb, const std::string& arg = {});

    bool Pwd(std::string& dir);
    // TYPE, sent only when the type differs from the one in force. 'A' or 'I'.
    bool SetType(char type);
    // LIST of a path (the current folder when empty); the raw listing text.
    bool List(const std::string& path, std::string& text);
    // STOR of what source delivers: it fills the buffer and returns the byte count, 0 at the end,
    // or -1 on a local failure (the upload is then abandoned).
    using Source = std::function<long(char* buf, std::size_t size)>;
    bool Store(const std::string& remote, const Source& source);

    // QUIT, waiting briefly for the reply, and the control connection closed. Idempotent.
    void Quit();
    bool IsConnected() const { return m_connected; }
    const std::string& LastResponse() const { return m_last; }
    // A local failure (a file that cannot be read) for GetLastResponseInfo.
    void SetLastResponse(std::string text) { m_last = std::move(text); }
    bool IsPassive() const { return m_passive; }

    // The most a listing may hold; a longer one fails rather than filling the memory.
    static constexpr std::size_t kMaxListing = 64u << 20;

private:
    FtpControl(const Poco::Net::StreamSocket& socket, int nTimeout, bool passive);

    struct Channel {
        std::optional<Poco::Net::StreamSocket> socket;
        std::optional<Reply> final;  // the command already ended (a reply without data)
    };
    enum class Attempt { Ok, ActiveUnavailable, Failed };

    // Opens the data connection for verb (LIST, STOR) and sends the verb; falls back to passive
    // mode once when the server cannot open an active one.
    bool OpenChannel(const std::string& verb, const std::string& arg, Channel& channel);
    Attempt OpenActive(const std::string& verb, const std::string& arg, Channel& channel);
    Attempt OpenPassive(const std::string& verb, const std::string& arg, Channel& channel);
    // After the data has gone (or failed): the command's final reply.
    bool FinishTransfer(Channel& channel, bool dataOk);
    // Reads one reply with the time-out; drops the connection when none comes.
    std::optional<Reply> ReadReply();
    // After an active attempt that timed out with the command pending: ABOR, and the replies read
    // until the dialog is back in step.
    bool Resync();
    void Drop(const std::string& why);
    void Note(const Reply& reply);

    Poco::Timespan m_timeout;
    bool m_connected = true;
    bool m_passive;
    bool m_useEprt = true;
    bool m_useEpsv = true;
    char m_type = '\0';  // the type in force; none sent yet
    std::string m_last;
};
