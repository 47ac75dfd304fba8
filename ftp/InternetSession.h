// The Internet session: opens FTP connections and makes HTTP(S) requests.
#pragma once
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ftp/FtpConnection.h"
#include "ftp/FtpSecurity.h"
#include "ftp/InternetConstants.h"
#include "ftp/InternetException.h"
#include "ftp/InternetFile.h"

class FtpCancel;

class CInternetSession {
public:
    // Throws CInternetException when no session can be opened.
    explicit CInternetSession(const char* pstrAgent = "AppUnknown", DWORD_PTR dwContext = 1,
                              unsigned long dwAccessType = INTERNET_OPEN_TYPE_PRECONFIG,
                              const char* pstrProxyName = nullptr, const char* pstrProxyBypass = nullptr,
                              unsigned long dwFlags = 0);
    ~CInternetSession();
    CInternetSession(const CInternetSession&) = delete;
    CInternetSession& operator=(const CInternetSession&) = delete;

    // Connects to strServer (port 21 for INTERNET_INVALID_PORT_NUMBER) and logs in. Throws
    // CInternetException on failure: for a refused login its text is the server's reply line
    // ("530 Login incorrect."); for an unknown host or a refused connection a short description.
    // bPassive false: active data connections (see CFtpConnection for the passive fall-back).
    // Connecting, the greeting and the login together take at most the time-out; Abort() from
    // another thread ends them at once ("Connection aborted").
    std::unique_ptr<CFtpConnection> GetFtpConnection(const std::string& strServer, const std::string& strUserName,
                                                     const std::string& strPassword,
                                                     unsigned short nPort = INTERNET_INVALID_PORT_NUMBER,
                                                     bool bPassive = false);

    // HTTP or HTTPS GET of strURL with the session's agent as User-Agent, the system's certificates,
    // the machine's proxy settings and one time-out for the whole request. A redirect (301, 302, 303,
    // 307, 308) is followed, up to 5 in a row, only to an http or https address on the same host name
    // (any port: http to https included), a relative Location resolved against the address it came
    // from; a redirect anywhere else is not followed, and its own reply (the 3xx status and body) is
    // the result. The reply comes back whatever its status code. Throws CInternetException for an
    // address that is not http(s), an unknown host, a refused connection, a failed TLS handshake,
    // too many redirects, or a time-out, whose text then begins with "Connection timed out".
    std::unique_ptr<CInternetFile> OpenURL(const std::string& strURL, DWORD_PTR dwContext = 1,
                                           unsigned long dwFlags = INTERNET_FLAG_TRANSFER_ASCII);

    void Close();

    // Thread-safe: ends, within a fraction of a second, a GetFtpConnection under way on another
    // thread (it throws "Connection aborted"), an OpenURL under way, and every connection this
    // session has opened (as CFtpConnection::Abort does). Sticky: later calls fail at once. For
    // a window that must close while a server is silent.
    void Abort();
    bool IsAborted() const { return m_bAborted.load(); }

    // The time-out of every network wait, in seconds (60 by default). Tests shorten it.
    void SetTimeout(int nSeconds) { m_nTimeout = nSeconds; }
    int GetTimeout() const { return m_nTimeout; }
    const std::string& GetAgent() const { return m_strAgent; }
    // HTTPS requests, and encrypted FTP connections, trust the certificate authorities of this PEM
    // file instead of the system's. The installer never calls it: tests use it to trust a CA of
    // their own.
    void SetTrustedCertificates(const std::string& strPemFile) { m_strCaFile = strPemFile; }

    // Encryption of the FTP connections opened from now on: FtpEncryption::Plain (the default)
    // never asks for it; IfOffered sends AUTH TLS after the greeting and goes on in the clear only
    // when the server refuses; Required then refuses the server before USER ("The server does not
    // offer encryption: <its reply>"). Once the handshake is done, policy is given the server
    // certificate's facts before anything more is sent; Refuse closes the connection without
    // another word ("The server's certificate is not trusted: <why>"). Without a policy only a
    // certificate that verifies for the host name under the trusted authorities is accepted. An
    // encrypted connection encrypts every data connection too (PBSZ 0, PROT P), resuming the
    // control connection's TLS session, and logs one line with the protocol and the certificate's
    // SHA-256 fingerprint. With IfOffered, plainPolicy (when given) is asked before going on in
    // the clear; when it says no, the server is left before USER with the same text as Required's.
    void SetFtpEncryption(FtpEncryption encryption, TlsCertificatePolicy policy = {},
                          PlainFtpPolicy plainPolicy = {})
    {
        m_ftpEncryption = encryption;
        m_ftpPolicy = std::move(policy);
        m_ftpPlainPolicy = std::move(plainPolicy);
    }
    FtpEncryption GetFtpEncryption() const { return m_ftpEncryption; }

    // The most of a reply body OpenURL keeps; the rest is not read.
    static constexpr std::size_t kMaxBody = 64 * 1024;

private:
    // The host of an http(s) address that may be requested now; throws "Invalid URL" for any other
    // address and "Connection aborted" once the session is aborted.
    std::string RequestedHost(const std::string& strURL) const;

    std::string m_strAgent;
    std::string m_strCaFile;
    int m_nTimeout = 60;
    FtpEncryption m_ftpEncryption = FtpEncryption::Plain;
    TlsCertificatePolicy m_ftpPolicy;
    PlainFtpPolicy m_ftpPlainPolicy;
    std::atomic<bool> m_bAborted{false};
    // The cancel tokens of the connections opened (or being opened) here.
    std::mutex m_mutex;
    std::vector<std::weak_ptr<FtpCancel>> m_cancels;
};
