// Plain FTP and HTTP clients (Poco) for the account's own tests: raw commands with the server's
// reply codes, uploads, and GETs that keep the status of any answer.
#pragma once
#include <Poco/Exception.h>
#include <Poco/Net/FTPClientSession.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/StreamCopier.h>

#include <signal.h>
#include <sys/socket.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "servers/HostingAccount.h"
#include "servers/TestCertificates.h"

class FtpClient {
public:
    // Connected and past the server's greeting.
    explicit FtpClient(const std::string& host)
        : m_session(Poco::Net::StreamSocket(Poco::Net::SocketAddress(host, 21)), true)
    {
        m_session.setTimeout(Poco::Timespan(15, 0));
    }
    // The reply code; the whole reply line in *reply.
    int Send(const std::string& command, std::string* reply = nullptr)
    {
        std::string r;
        const int code = m_session.sendCommand(command, r);
        if (reply)
            *reply = r;
        return code;
    }
    // The server closed the connection: a command gets no reply (Poco reads the end of the stream
    // as code 0) or cannot be sent at all.
    bool Dropped()
    {
        try {
            std::string reply;
            return m_session.sendCommand("NOOP", reply) == 0 && reply.empty();
        } catch (const Poco::Exception&) {
            return true;
        }
    }
    bool LogIn(const HostingAccount& account) { return LogIn(account.User(), account.Password()); }
    bool LogIn(const std::string& user, const std::string& password)
    {
        return Send("USER " + user) == 331 && Send("PASS " + password) == 230;
    }
    // Stores `data` as `path` (binary unless text), over a passive data connection.
    void Upload(const std::string& path, const std::string& data, bool text = false)
    {
        m_session.setFileType(text ? Poco::Net::FTPClientSession::TYPE_TEXT : Poco::Net::FTPClientSession::TYPE_BINARY);
        std::ostream& out = m_session.beginUpload(path);
        out << data;
        m_session.endUpload();
    }
    // The names in a folder (NLST; vsftpd answers with the path given in front of each name).
    std::vector<std::string> Names(const std::string& path)
    {
        std::vector<std::string> names;
        std::istream& in = m_session.beginList(path);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            names.push_back(line.substr(line.rfind('/') + 1));
        }
        m_session.endList();
        return names;
    }
    Poco::Net::FTPClientSession& Session() { return m_session; }

private:
    Poco::Net::FTPClientSession m_session;
};

struct HttpAnswer {
    int status = 0;
    std::string body;
};

inline HttpAnswer HttpGet(const std::string& host, const std::string& path)
{
    Poco::Net::HTTPClientSession session(host, 80);
    session.setTimeout(Poco::Timespan(15, 0));
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, path, Poco::Net::HTTPMessage::HTTP_1_1);
    session.sendRequest(request);
    Poco::Net::HTTPResponse response;
    std::istream& in = session.receiveResponse(response);
    HttpAnswer answer;
    answer.status = response.getStatus();
    Poco::StreamCopier::copyToString(in, answer.body);
    return answer;
}

// Whether something accepts TCP connections on address:port.
inline bool Accepts(const std::string& address, int port)
{
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
    const bool ok = connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    close(s);
    return ok;
}

// No process with this id exists any more (not even a zombie).
inline bool Gone(int pid)
{
    return kill(pid, 0) != 0 && errno == ESRCH;
}

// What the openssl program's client printed of a session with explicit TLS (AUTH TLS) to
// host:21: the certificate, OpenSSL's verdict on it ("Verify return code: N") for `host` under the
// authority in `caFile`, and the server's replies to `commands` (one a line), sent inside TLS.
// "QUIT" ends them.
struct TlsSession {
    std::string output;
    int verifyCode = -1;
};

inline TlsSession OverTls(const std::string& host, const std::string& caFile, const std::string& commands = {})
{
    TlsSession s;
    RunProgram({"openssl", "s_client", "-starttls", "ftp", "-connect", host + ":21", "-CAfile", caFile, "-verify_ip",
                host, "-crlf", "-ign_eof"},
               &s.output, commands + "QUIT\n");
    const std::string marker = "Verify return code: ";
    const size_t at = s.output.rfind(marker);
    if (at != std::string::npos)
        s.verifyCode = std::atoi(s.output.c_str() + at + marker.size());
    return s;
}

// The SHA-256 fingerprint (as TestCertificates gives it) of the first certificate in `pem`;
// empty when there is none.
inline std::string TlsFingerprint(const std::string& pem)
{
    std::string printed;
    if (RunProgram({"openssl", "x509", "-noout", "-fingerprint", "-sha256"}, &printed, pem) != 0 ||
        printed.find('=') == std::string::npos)
        return {};
    std::string fingerprint = printed.substr(printed.find('=') + 1);
    fingerprint.erase(fingerprint.find_last_not_of("\r\n") + 1);
    return fingerprint;
}
