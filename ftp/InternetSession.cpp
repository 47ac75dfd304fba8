// The Internet session: FTP connections over Poco, HTTP(S) GET over libcurl.
#include "ftp/InternetSession.h"

#include <curl/curl.h>

#include <mutex>

#include "ftp/FtpControl.h"
#include "ftp/ParseUrl.h"

namespace {

bool CurlReady()
{
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ok;
}

struct Body {
    std::string data;
    bool full = false;
};

std::size_t WriteBody(char* ptr, std::size_t size, std::size_t nmemb, void* userdata)
{
    auto* body = static_cast<Body*>(userdata);
    const std::size_t n = size * nmemb;
    const std::size_t room = CInternetSession::kMaxBody - body->data.size();
    if (n > room) {
        body->data.append(ptr, room);
        body->full = true;
        return 0;  // stops the transfer: the rest of the body is never held
    }
    body->data.append(ptr, n);
    return n;
}

}  // namespace

CInternetSession::CInternetSession(const char* pstrAgent, DWORD_PTR /*dwContext*/, unsigned long /*dwAccessType*/,
                                   const char* /*pstrProxyName*/, const char* /*pstrProxyBypass*/,
                                   unsigned long /*dwFlags*/)
    : m_strAgent(pstrAgent ? pstrAgent : "")
{
    if (!CurlReady())
        throw CInternetException(0, "Cannot start the HTTP client");
}

CInternetSession::~CInternetSession() = default;

void CInternetSession::Close() {}

std::unique_ptr<CFtpConnection> CInternetSession::GetFtpConnection(const std::string& strServer,
                                                                   const std::string& strUserName,
                                                                   const std::string& strPassword,
                                                                   unsigned short nPort, bool bPassive)
{
    if (strServer.empty())
        throw CInternetException(0, "No server name");
    const unsigned short port = nPort == INTERNET_INVALID_PORT_NUMBER ? 21 : nPort;
    std::unique_ptr<FtpControl> control =
        FtpControl::Open(strServer, port, strUserName, strPassword, m_nTimeout, bPassive);
    return std::unique_ptr<CFtpConnection>(new CFtpConnection(std::move(control)));
}

std::unique_ptr<CInternetFile> CInternetSession::OpenURL(const std::string& strURL, DWORD_PTR /*dwContext*/,
                                                         unsigned long /*dwFlags*/)
{
    unsigned long service = 0;
    std::string server;
    std::string object;
    unsigned short port = 0;
    if (!AfxParseURL(strURL, service, server, object, port) ||
        (service != AFX_INET_SERVICE_HTTP && service != AFX_INET_SERVICE_HTTPS) || server.empty())
        throw CInternetException(0, "Invalid URL");

    CURL* curl = curl_easy_init();
    if (!curl)
        throw CInternetException(0, "Cannot start the HTTP client");
    Body body;
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, strURL.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, m_strAgent.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(m_nTimeout));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(m_nTimeout));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    if (!m_strCaFile.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, m_strCaFile.c_str());
    // Proxies: libcurl takes http_proxy, https_proxy, all_proxy and no_proxy from the environment.

    const CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && body.full))
        throw CInternetException(0, error[0] ? std::string(error) : std::string(curl_easy_strerror(rc)));
    return std::make_unique<CInternetFile>(std::move(body.data), status);
}
