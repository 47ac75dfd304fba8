// The FTP dialog behind CFtpConnection: commands and replies on a control socket of its own, and
// data connections (active with a passive fall-back) for listings and uploads.
#pragma once
#include <Poco/Exception.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Timestamp.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ftp/FtpCancel.h"
#include "ftp/FtpTls.h"

// True when text can go on the control connection: no CR, LF or NUL, any of which would end the
// command early (some servers end a command at a bare CR) and start another one.
bool IsSafeCommandText(std::string_view text);

class FtpControl {
public:
    struct Reply {
        int code = 0;      // 0: no reply (the connection failed or the command was not sent)
        std::string text;  // the reply's last line, such as "550 Failed to change directory."
        std::string full;  // every line of the reply, joined with "\n"
    };

    // Connects, reads the greeting, makes the connection encrypted as security asks (AUTH TLS, the
    // certificate put to security.policy, PBSZ 0, PROT P) and logs in, all within nTimeout seconds;
    // throws CInternetException. Nothing follows a refused certificate or, when TLS is required, a
    // refused AUTH TLS: the connection is closed before USER. cancel (never null) ends the attempt
    // from another thread.
    static std::unique_ptr<FtpControl> Open(const std::string& server, unsigned short port, const std::string& user,
                                            const std::string& password, int nTimeout, bool passive,
                                            std::shared_ptr<FtpCancel> cancel, const FtpSecurity& security = {});
    ~FtpControl();
    FtpControl(const FtpControl&) = delete;
    FtpControl& operator=(const FtpControl&) = delete;

    // Every public operation below is one operation with an overall deadline of the time-out: when it
    // passes, the operation fails and the connection is dropped. None of them throws.

    // One command and its final reply. A lost or garbled dialog drops the connection.
    Reply Command(const std::string& verb, const std::string& arg = {});
    // Command() that succeeded with a 2xx reply.
    bool Ok(const std::string& verb, const std::string& arg = {});

    bool Pwd(std::string& dir);
    // LIST of a path (the current folder when empty); the raw listing text. Fails, rather than
    // giving part of a listing, when the listing breaks off or is longer than the limits below.
    bool List(const std::string& path, std::string& text);
    // STOR of what source delivers: it fills the buffer and returns the byte count, 0 at the end,
    // or -1 on a local failure (the upload is then abandoned). type: 'A' or 'I', sent as TYPE only
    // when it differs from the one in force.
    using Source = std::function<long(char* buf, std::size_t size)>;
    bool Store(const std::string& remote, char type, const Source& source);

    // QUIT, waiting briefly for the reply, and the sockets closed. Idempotent.
    void Quit();
    // Thread-safe: the call under way (or the next one) fails at once and the connection counts as
    // dropped.
    void Abort() { m_cancel->Cancel(); }
    bool IsConnected() const { return m_connected && !m_cancel->IsCancelled(); }
    const std::string& LastResponse() const { return m_last; }
    int LastReplyCode() const { return m_lastCode; }
    // A local failure (a file that cannot be read) for GetLastResponseInfo.
    void SetLastResponse(std::string text)
    {
        m_last = std::move(text);
        m_lastCode = 0;
    }
    bool IsPassive() const { return m_passive; }
    // The server certificate's facts when the connection is encrypted; null when it is plain.
    const TlsCertificateFacts* Certificate() const { return m_tls ? &m_tls->Facts() : nullptr; }
    // The TLS handshakes so far; all zero on a plain connection.
    TlsHandshakes Handshakes() const { return m_tls ? m_tls->Handshakes() : TlsHandshakes{}; }

    // The most a listing may hold, in bytes and in lines (one entry a line, plus a "total" line):
    // far beyond any real folder, small enough that a server streaming without end cannot fill the
    // memory. A longer listing fails; the folder is never shown with part of its entries.
    static constexpr std::size_t kMaxListing = 64u << 20;
    static constexpr std::size_t kMaxListingLines = 100000;
    // A reply line may be long (a PWD of a deep folder runs to kilobytes) but not endless: 64 KiB a
    // line, 1 MiB for a whole multi-line reply; beyond that the dialog counts as garbled.
    static constexpr std::size_t kMaxReplyLine = 64u << 10;
    static constexpr std::size_t kMaxReply = 1u << 20;

private:
    FtpControl(int nTimeout, bool passive, std::shared_ptr<FtpCancel> cancel);

    struct Channel {
        std::optional<Poco::Net::StreamSocket> socket;  // encrypted once Secure() has run
        std::optional<Reply> final;  // the command already ended
        bool preliminary = false;    // a 1xx reply came
    };
    enum class Attempt { Ok, ActiveUnavailable, Failed };
    enum class Ready { Yes, TimedOut, Aborted };

    // Starts one operation: its deadline. False (with the reason kept) when the connection is gone.
    bool Begin(Poco::Timespan span);
    bool Begin() { return Begin(m_timeout); }

    // The one way anything goes out on the control connection: refuses CR, LF and NUL in verb or
    // argument (nothing is sent, reply code 0).
    bool Send(const std::string& verb, const std::string& arg = {});
    // Send() and the final reply (1xx replies passed over).
    Reply Exchange(const std::string& verb, const std::string& arg = {});
    // One whole reply, within the deadline; drops the connection when none comes or it is garbled.
    std::optional<Reply> ReadReply();
    bool ReadLine(std::string& line);
    bool HasBufferedLine() const;

    // Waits, in short slices so that an abort is seen at once, until one of sockets is ready for
    // reading (or writing) or until the deadline.
    Ready Await(const std::vector<Poco::Net::Socket>& sockets, bool write, const Poco::Timestamp& until,
                Poco::Net::Socket* which = nullptr);
    bool SendAll(Poco::Net::StreamSocket& socket, const char* data, std::size_t size);
    // Connects a watched socket to address within the deadline; empty, or the reason it failed.
    std::string Connect(Poco::Net::StreamSocket& socket, const Poco::Net::SocketAddress& address);
    void Release(Poco::Net::Socket& socket);
    // Before a read of an encrypted socket: it waits no longer than the deadline.
    void LimitWait(Poco::Net::Socket& socket);

    // Opens the data connection for verb (LIST, STOR) and sends the verb; falls back to passive
    // mode once when the server cannot open an active one.
    bool OpenChannel(const std::string& verb, const std::string& arg, Channel& channel);
    Attempt StartTransfer(const std::string& verb, const std::string& arg, bool passive, Channel& channel);
    Attempt PrepareActive(Poco::Net::ServerSocket& listener);
    Attempt PreparePassive(Channel& channel);
    // The client handshake on an opened data connection, when the control connection is encrypted.
    bool SecureChannel(Channel& channel);
    // AUTH TLS and what follows it, right after the greeting; throws CInternetException.
    void StartTls(const std::string& server, const FtpSecurity& security);
    // No TLS to be had (code and reply: the server's refusal of AUTH TLS, or why this end has
    // none): asks the security's plain policy, if any, and throws when it says no.
    void GoOnPlain(const FtpSecurity& security, int code, const std::string& reply);
    // After the data has gone (or failed): the command's final reply.
    bool FinishTransfer(Channel& channel, bool dataOk);
    // After an active attempt that timed out with the command pending: ABOR, and the replies read
    // until the dialog is back in step.
    bool Resync();
    void Drop(const std::string& why);
    void Note(const Reply& reply);
    // A socket error in the words the layer's callers show ("Connection timed out", ...).
    static std::string Describe(const Poco::Exception& e);

    Poco::Net::StreamSocket m_socket;  // encrypted after StartTls, when it ran
    std::unique_ptr<FtpTls> m_tls;     // null: a plain connection
    Poco::Net::SocketAddress m_server;  // the control connection's peer
    std::shared_ptr<FtpCancel> m_cancel;
    std::string m_in;  // received and not yet read
    Poco::Timespan m_timeout;
    Poco::Timestamp m_deadline;
    std::atomic<bool> m_connected{false};
    bool m_loggedIn = false;
    bool m_passive;
    bool m_useEprt = true;
    bool m_useEpsv = true;
    char m_type = '\0';  // the type in force; none sent yet
    std::string m_last;
    int m_lastCode = 0;
};
