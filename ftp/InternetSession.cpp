// The Internet session: FTP connections over Poco, HTTP(S) GET over libcurl.
#include "ftp/InternetSession.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

#include "ftp/FtpCancel.h"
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
    const std::atomic<bool>* aborted = nullptr;
};

// Called by libcurl about once a second and whenever data moves: a non-zero answer ends the request.
int Progress(void* userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<Body*>(userdata)->aborted->load() ? 1 : 0;
}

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

void CInternetSession::Abort()
{
    m_bAborted = true;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const std::weak_ptr<FtpCancel>& weak : m_cancels)
        if (const std::shared_ptr<FtpCancel> cancel = weak.lock())
            cancel->Cancel();
}

std::unique_ptr<CFtpConnection> CInternetSession::GetFtpConnection(const std::string& strServer,
                                                                   const std::string& strUserName,
                                                                   const std::string& strPassword,
                                                                   unsigned short nPort, bool bPassive)
{
    if (strServer.empty())
        throw CInternetException(0, "No server name");
    const unsigned short port = nPort == INTERNET_INVALID_PORT_NUMBER ? 21 : nPort;
    const auto cancel = std::make_shared<FtpCancel>();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cancels.erase(std::remove_if(m_cancels.begin(), m_cancels.end(),
                                       [](const std::weak_ptr<FtpCancel>& weak) { return weak.expired(); }),
                        m_cancels.end());
        m_cancels.push_back(cancel);
        // Checked under the lock Abort takes: an Abort either sees this token or came before.
        if (m_bAborted)
            cancel->Cancel();
    }
    std::unique_ptr<FtpControl> control =
        FtpControl::Open(strServer, port, strUserName, strPassword, m_nTimeout, bPassive, cancel);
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

    if (m_bAborted)
        throw CInternetException(0, "Connection aborted");
    CURL* curl = curl_easy_init();
    if (!curl)
        throw CInternetException(0, "Cannot start the HTTP client");
    Body body;
    body.aborted = &m_bAborted;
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
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &body);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    if (!m_strCaFile.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, m_strCaFile.c_str());
    // Proxies: libcurl takes http_proxy, https_proxy, all_proxy and no_proxy from the environment.

    const CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    if (rc == CURLE_ABORTED_BY_CALLBACK)
        throw CInternetException(0, "Connection aborted");
    if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && body.full))
        throw CInternetException(0, error[0] ? std::string(error) : std::string(curl_easy_strerror(rc)));
    return std::make_unique<CInternetFile>(std::move(body.data), status);
}
