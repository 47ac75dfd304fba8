// The per-connection TLS state of an FTP connection, which wraps its control and data sockets.
#pragma once
#include <Poco/Net/Socket.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Timespan.h>

#include <memory>
#include <string>

#include "ftp/FtpSecurity.h"
#include "ftp/TlsHandshakes.h"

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
    // The handshakes done so far, each counted once it succeeded.
    const TlsHandshakes& Handshakes() const { return m_handshakes; }

    // Decrypted bytes a socket holds that a select on its descriptor does not see; 0 for a plain
    // socket.
    static int Buffered(const Poco::Net::Socket& socket);

protected:
    TlsHandshakes m_handshakes;
};
