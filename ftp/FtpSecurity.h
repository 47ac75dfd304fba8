// Explicit TLS for FTP as the layer's callers see it: what a session wants, the facts of a
// server's certificate, and the caller's decision about them.
#pragma once
#include <functional>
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

// Asked when the server refuses AUTH TLS and plain FTP is allowed (FtpEncryption::IfOffered), with
// the server's reply, before the user name is sent; runs on the thread that opens the connection.
// false leaves the server before USER. Without one the connection goes on in the clear.
using PlainFtpPolicy = std::function<bool(const std::string& reply)>;

struct FtpSecurity {
    FtpEncryption encryption = FtpEncryption::Plain;
    TlsCertificatePolicy policy;
    PlainFtpPolicy plainPolicy;
    // A PEM file of authorities trusted instead of the system's (tests use one of their own).
    std::string caFile;
};
