// The Internet session: FTP connections over Poco, HTTP(S) GET over libcurl (on Windows over WinINet,
// in InternetSessionWinInet.cpp).
#include "ftp/InternetSession.h"

#ifndef _WIN32
#include <curl/curl.h>
#else
#include <Poco/Exception.h>
#include <Poco/Net/Net.h>
#endif

#include <algorithm>
#include <cctype>
#include <chrono>
#include <mutex>

#include "ftp/FtpCancel.h"
#include "ftp/FtpControl.h"
#include "ftp/ParseUrl.h"

#ifndef _WIN32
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

// The most redirects one request follows.
constexpr int kMaxRedirects = 5;

// An address as libcurl's URL parser reads it; relative ones resolved against a base.
class Url {
public:
    Url() : m_url(curl_url()) {}
    ~Url() { curl_url_cleanup(m_url); }
    Url(const Url&) = delete;
    Url& operator=(const Url&) = delete;

    // Takes strUrl, or, once an address is held, a Location resolved against it (relative or
    // absolute, blanks and other bytes a server may send percent-encoded as libcurl does itself).
    bool Set(const std::string& strUrl)
    {
        return m_url && curl_url_set(m_url, CURLUPART_URL, strUrl.c_str(), CURLU_URLENCODE | CURLU_ALLOW_SPACE) ==
                            CURLUE_OK;
    }
    std::string Get(CURLUPart part) const
    {
        char* text = nullptr;
        std::string out;
        if (m_url && curl_url_get(m_url, part, &text, 0) == CURLUE_OK && text)
            out = text;
        curl_free(text);
        return out;
    }

private:
    CURLU* m_url;
};

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The status codes whose Location the request goes on to.
bool IsRedirect(long status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The Location header of the reply the last perform got; empty when there is none.
std::string Location(CURL* curl)
{
    struct curl_header* header = nullptr;
    if (curl_easy_header(curl, "Location", 0, CURLH_HEADER, -1, &header) != CURLHE_OK || !header || !header->value)
        return {};
    return header->value;
}

}  // namespace
#endif

CInternetSession::CInternetSession(const char* pstrAgent, DWORD_PTR /*dwContext*/, unsigned long /*dwAccessType*/,
                                   const char* /*pstrProxyName*/, const char* /*pstrProxyBypass*/,
                                   unsigned long /*dwFlags*/)
    : m_strAgent(pstrAgent ? pstrAgent : "")
{
#ifndef _WIN32
    if (!CurlReady())
        throw CInternetException(0, "Cannot start the HTTP client");
#else
    // Poco's sockets need Windows' socket library started (WSAStartup, counted; Poco starts it by
    // itself only when built with Microsoft's compiler).
    try {
        Poco::Net::initializeNetwork();
    } catch (const Poco::Exception& e) {
        throw CInternetException(0, "Cannot start the network: " + e.displayText());
    }
#endif
}

CInternetSession::~CInternetSession()
{
#ifdef _WIN32
    Poco::Net::uninitializeNetwork();
#endif
}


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
    FtpSecurity security;
    security.encryption = m_ftpEncryption;
    security.policy = m_ftpPolicy;
    security.plainPolicy = m_ftpPlainPolicy;
    security.caFile = m_strCaFile;
    std::unique_ptr<FtpControl> control =
        FtpControl::Open(strServer, port, strUserName, strPassword, m_nTimeout, bPassive, cancel, security);
    return std::unique_ptr<CFtpConnection>(new CFtpConnection(std::move(control)));
}

std::string CInternetSession::RequestedHost(const std::string& strURL) const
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
    return server;
}

#ifndef _WIN32
std::unique_ptr<CInternetFile> CInternetSession::OpenURL(const std::string& strURL, DWORD_PTR /*dwContext*/,
                                                         unsigned long /*dwFlags*/)
{
    RequestedHost(strURL);
    // The address each hop requests: the given one, then the Locations followed from it.
    Url current;
    if (!current.Set(strURL))
        throw CInternetException(0, "Invalid URL");
    const std::string host = Lower(current.Get(CURLUPART_HOST));

    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), &curl_easy_cleanup);
    CURL* curl = handle.get();
    if (!curl)
        throw CInternetException(0, "Cannot start the HTTP client");
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, m_strAgent.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are followed here, not by libcurl: only to the same host.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteBody);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Progress);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    if (!m_strCaFile.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, m_strCaFile.c_str());
    // Proxies: libcurl takes http_proxy, https_proxy, all_proxy and no_proxy from the environment.

    // One time-out for the whole request, redirects included.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(m_nTimeout);
    for (int redirects = 0;; ++redirects) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            throw CInternetException(0, "Connection timed out");
        Body body;
        body.aborted = &m_bAborted;
        error[0] = '\0';
        const std::string url = current.Get(CURLUPART_URL);
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(left));
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(left));
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &body);

        const CURLcode rc = curl_easy_perform(curl);
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        if (rc == CURLE_ABORTED_BY_CALLBACK)
            throw CInternetException(0, "Connection aborted");
        if (rc == CURLE_OPERATION_TIMEDOUT) {
            // Said the same way whichever phase ran out of time, so that a log line tells it.
            throw CInternetException(0, error[0] ? "Connection timed out (" + std::string(error) + ")"
                                                 : std::string("Connection timed out"));
        }
        if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && body.full))
            throw CInternetException(0, error[0] ? std::string(error) : std::string(curl_easy_strerror(rc)));

        // A redirect is followed only to an http or https address on the same host (another port
        // included, as from http to https); any other ends the request with the redirect's own reply.
        const std::string location = IsRedirect(status) ? Location(curl) : std::string();
        if (!location.empty()) {
            Url next;
            const bool same = next.Set(url) && next.Set(location) &&
                              (next.Get(CURLUPART_SCHEME) == "http" || next.Get(CURLUPART_SCHEME) == "https") &&
                              Lower(next.Get(CURLUPART_HOST)) == host;
            if (same) {
                if (redirects == kMaxRedirects)
                    throw CInternetException(0, "Too many redirects");
                if (current.Set(next.Get(CURLUPART_URL)))
                    continue;
            }
        }
        return std::make_unique<CInternetFile>(std::move(body.data), status);
    }
}
#endif
