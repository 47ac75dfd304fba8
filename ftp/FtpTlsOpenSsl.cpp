// Explicit TLS for FTP over Poco NetSSL and OpenSSL.
#include "ftp/FtpTls.h"

#include <Poco/DateTimeFormatter.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/IPAddress.h>
#include <Poco/Net/NetSSL.h>
#include <Poco/Net/SSLException.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/SecureStreamSocketImpl.h>
#include <Poco/Net/Session.h>
#include <Poco/Net/X509Certificate.h>

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <csignal>
#include <cstdio>
#include <mutex>
#include <optional>

#include <signal.h>

using Poco::Net::Context;
using Poco::Net::SecureStreamSocket;
using Poco::Net::SecureStreamSocketImpl;
using Poco::Net::StreamSocket;

#ifdef _WIN32
// FtpTlsRootsWin.cpp
void AddSystemRootCertificates(SSL_CTX* context);
#endif

namespace {

bool IsAddress(const std::string& host)
{
    Poco::Net::IPAddress address;
    return Poco::Net::IPAddress::tryParse(host, address);
}

std::string Fingerprint(const X509* certificate)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!X509_digest(certificate, EVP_sha256(), digest, &size))
        return {};
    std::string text;
    for (unsigned int i = 0; i < size; ++i) {
        char pair[4];
        std::snprintf(pair, sizeof pair, i ? ":%02X" : "%02X", digest[i]);
        text += pair;
    }
    return text;
}

std::string ProtocolName(int version)
{
    switch (version) {
    case TLS1_3_VERSION:
        return "TLSv1.3";
    case TLS1_2_VERSION:
        return "TLSv1.2";
    case TLS1_1_VERSION:
        return "TLSv1.1";
    case TLS1_VERSION:
        return "TLSv1";
    default:
        return "unknown";
    }
}

std::string Utc(const Poco::DateTime& time)
{
    return Poco::DateTimeFormatter::format(time, "%Y-%m-%d %H:%M:%S");
}

class OpenSslFtpTls final : public FtpTls {
public:
    OpenSslFtpTls(const std::string& host, const std::string& caFile) : m_host(host)
    {
        Context::Params params;
        // Poco's own check would end the handshake (or ask a process-wide handler); the verdict
        // is taken below instead and handed to the caller's policy with the facts.
        params.verificationMode = Context::VERIFY_NONE;
#ifdef _WIN32
        // OpenSSL's default places (a folder named at its build) mean nothing on Windows: the
        // system's own authorities are added below instead.
        params.loadDefaultCAs = false;
#else
        params.loadDefaultCAs = caFile.empty();
#endif
        params.caLocation = caFile;
        params.cipherList = "DEFAULT";
        m_context = new Context(Context::TLS_CLIENT_USE, params);
        m_context->requireMinimumProtocol(Context::PROTO_TLSV1_2);
        SSL_CTX* ctx = m_context->sslContext();
#ifdef _WIN32
        if (caFile.empty())
            AddSystemRootCertificates(ctx);
#endif
        // TLS 1.2 at most: a TLS 1.3 session ticket resumes one connection only on a server with a
        // session cache of its own (vsftpd), so every data connection after the first would fail
        // ("522 SSL connection failed: session reuse required"); a TLS 1.2 session resumes them all.
        SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION);
#ifdef SSL_OP_IGNORE_UNEXPECTED_EOF
        // Servers close connections without close_notify (vsftpd after a failed data connection):
        // an end like any other. The control connection's final reply is what says that a transfer
        // is complete, so a cut-off listing is still noticed.
        SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
#endif
        m_context->enableSessionCache(true);
        SSL_CTX_set_app_data(ctx, this);
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, &OpenSslFtpTls::Verify);
        X509_VERIFY_PARAM* param = SSL_CTX_get0_param(ctx);
        if (IsAddress(host))
            X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
        else
            X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
    }

    StreamSocket SecureControl(const StreamSocket& plain, Poco::Timespan limit) override
    {
        m_firstError = X509_V_OK;
        m_checking = true;
        SecureStreamSocket secure = Handshake(plain, limit, nullptr);
        m_checking = false;

        const Poco::Net::X509Certificate certificate = secure.peerCertificate();
        m_facts = TlsCertificateFacts{};
        m_facts.host = m_host;
        m_facts.subject = certificate.subjectName();
        m_facts.issuer = certificate.issuerName();
        m_facts.notBefore = Utc(certificate.validFrom());
        m_facts.notAfter = Utc(certificate.expiresOn());
        m_facts.fingerprint = Fingerprint(certificate.certificate());
        const Poco::Net::Session::Ptr session = secure.currentSession();
        m_facts.protocol = session ? ProtocolName(SSL_SESSION_get_protocol_version(session->sslSession())) : "unknown";
        m_facts.verified = m_firstError == X509_V_OK;
        if (!m_facts.verified)
            m_facts.problem = X509_verify_cert_error_string(m_firstError);
        m_control = secure;
        ++m_handshakes.control;
        return secure;
    }

    StreamSocket SecureData(const StreamSocket& plain, Poco::Timespan limit) override
    {
        if (!m_control)
            throw Poco::IllegalStateException("the control connection is not encrypted");
        // Fetched now rather than after the control handshake: a TLS 1.3 server sends its session
        // ticket after the handshake, and only a session that holds it can be resumed.
        const Poco::Net::Session::Ptr session = m_control->currentSession();
        SecureStreamSocket secure = Handshake(plain, limit, session);
        const Poco::Net::X509Certificate certificate = secure.peerCertificate();
        if (Fingerprint(certificate.certificate()) != m_facts.fingerprint)
            throw Poco::Net::SSLException("the data connection presented another certificate");
        ++(secure.sessionWasReused() ? m_handshakes.dataResumed : m_handshakes.dataFull);
        return secure;
    }

    const TlsCertificateFacts& Facts() const override { return m_facts; }

private:
    SecureStreamSocket Handshake(const StreamSocket& plain, Poco::Timespan limit, Poco::Net::Session::Ptr session)
    {
        StreamSocket socket(plain);
        socket.setBlocking(true);
        socket.setReceiveTimeout(limit);
        socket.setSendTimeout(limit);
        // An address is no server name: it goes out without SNI.
        const std::string name = IsAddress(m_host) ? std::string() : m_host;
        return SecureStreamSocket::attach(socket, name, m_context, session);
    }

    // Called for each certificate of the chain and for the name check: the first failure is kept
    // and the handshake goes on, so that the caller can be shown the certificate and decide.
    static int Verify(int ok, X509_STORE_CTX* store)
    {
        auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
        auto* self = ssl ? static_cast<OpenSslFtpTls*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl))) : nullptr;
        if (!ok && self && self->m_checking && self->m_firstError == X509_V_OK)
            self->m_firstError = X509_STORE_CTX_get_error(store);
        return 1;
    }

    std::string m_host;
    Context::Ptr m_context;
    std::optional<SecureStreamSocket> m_control;
    TlsCertificateFacts m_facts;
    bool m_checking = false;
    int m_firstError = X509_V_OK;
};

}  // namespace

std::unique_ptr<FtpTls> FtpTls::Create(const std::string& host, const std::string& caFile, std::string* why)
{
    static std::once_flag once;
    std::call_once(once, [] {
        Poco::Net::initializeSSL();
#ifdef SIGPIPE
        // OpenSSL writes to its sockets without MSG_NOSIGNAL: a server that closes a data
        // connection under an upload would otherwise end the whole program with SIGPIPE.
        // A handler the program set itself stays.
        struct sigaction current {};
        if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
            std::signal(SIGPIPE, SIG_IGN);
#endif
    });
    try {
        return std::make_unique<OpenSslFtpTls>(host, caFile);
    } catch (const Poco::Exception& e) {
        if (why)
            *why = "Cannot prepare encryption: " + e.displayText();
        return nullptr;
    }
}

int FtpTls::Buffered(const Poco::Net::Socket& socket)
{
    auto* secure = dynamic_cast<SecureStreamSocketImpl*>(socket.impl());
    if (!secure)
        return 0;
    try {
        return secure->available();
    } catch (const Poco::Exception&) {
        return 0;
    }
}
