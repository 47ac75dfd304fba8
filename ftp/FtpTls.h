// Explicit TLS for FTP: what a session wants, the facts of a server's certificate, the caller's
// decision about them, and the per-connection TLS state that wraps the control and data sockets.
#pragma once
#include <Poco/Net/Socket.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Timespan.h>

#include <functional>
#include <memory>
#include <string>

// What a session wants of encryption on its FTP connections.
enum class FtpEncryption {
    Plain,     // never asks for TLS: commands, password and data go as they are
    IfOffered, // AUTH TLS after the greeting; plain only when the server refuses it
    Required,  // AUTH TLS after the greeting; a server that refuses it is left before USER
};

// The server certificate of an encrypted control connection, as the handshake showed it.
struct TlsCertificateFacts {
    std::string host;          // the name (or address) the connection was made to
    std::string subject;       // such as "/CN=ftp.example.com"
    std::string issuer;
    std::string notBefore;     // UTC, "2026-12-13 07:40:00"
    std::string notAfter;
    std::string fingerprint;   // SHA-256 of the DER form, upper-case hex pairs joined by ":"
    std::string protocol;      // the negotiated version, such as "TLSv1.3"
    bool verified = false;     // valid for host under the trusted authorities, and in its dates
    std::string problem;       // why not, when not verified ("self-signed certificate", ...)
};

enum class TlsDecision { Trust, Refuse };

// Asked once per connection, after the handshake and before anything more is sent; runs on the
// thread that opens the connection. Without one, only a verified certificate is trusted.
using TlsCertificatePolicy = std::function<TlsDecision(const TlsCertificateFacts&)>;

struct FtpSecurity {
    FtpEncryption encryption = FtpEncryption::Plain;
    TlsCertificatePolicy policy;
    // A PEM file of authorities trusted instead of the system's (tests use one of their own).
    std::string caFile;
};

// One connection's TLS: a client context whose session the data connections resume, as servers
// that demand session reuse (vsftpd's default) require. Used by one thread at a time.
class FtpTls {
public:
    // Null, with the reason in *why, when this build has no TLS or no context can be made.
    static std::unique_ptr<FtpTls> Create(const std::string& host, const std::string& caFile, std::string* why);
    virtual ~FtpTls() = default;

    // Each performs the client handshake on a connected, blocking socket within `limit` and returns
    // the encrypted socket, which shares the plain one's descriptor (shutting the plain one down
    // ends both). Throw Poco::Exception on failure.
    // The control connection: its certificate is checked and its facts kept for Facts().
    virtual Poco::Net::StreamSocket SecureControl(const Poco::Net::StreamSocket& plain, Poco::Timespan limit) = 0;
    // A data connection: resumes the control connection's session and must present the same
    // certificate.
    virtual Poco::Net::StreamSocket SecureData(const Poco::Net::StreamSocket& plain, Poco::Timespan limit) = 0;
    virtual const TlsCertificateFacts& Facts() const = 0;

    // Decrypted bytes a socket holds that a select on its descriptor does not see; 0 for a plain
    // socket.
    static int Buffered(const Poco::Net::Socket& socket);
};
