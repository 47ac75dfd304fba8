// HTTP(S) GET over libcurl against a throw-away loopback server and lighttpd with TLS.
#include <gtest/gtest.h>

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/ServerSocket.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TlsWebServer.h"
#include "ftp/InternetSession.h"
#include "support/Environment.h"

namespace {

using namespace Poco::Net;

// What a server answers beyond its fixed targets: redirects set up by a test, and how many
// requests it got.
struct Site {
    struct Moved {
        int status;
        std::string location;
    };
    unsigned short tlsPort = 0;
    std::mutex mutex;
    std::map<std::string, Moved> moved;
    std::atomic<int> requests{0};
};

// Every request the server answers goes through here; the target decides.
class Handler : public HTTPRequestHandler {
public:
    explicit Handler(Site& site) : m_site(site) {}
    void handleRequest(HTTPServerRequest& request, HTTPServerResponse& response) override
    {
        ++m_site.requests;
        const std::string uri = request.getURI();
        response.setContentType("text/plain");
        std::optional<Site::Moved> moved;
        {
            std::lock_guard<std::mutex> lock(m_site.mutex);
            if (const auto it = m_site.moved.find(uri); it != m_site.moved.end())
                moved = it->second;
        }
        if (moved) {
            // The redirect's own body, which a request that does not follow it gets.
            response.setStatusAndReason(static_cast<HTTPResponse::HTTPStatus>(moved->status));
            response.set("Location", moved->location);
            response.send() << "moved";
        } else if (uri == "/cgi/test.cgi") {
            response.send() << "1";
        } else if (uri == "/agent") {
            response.send() << request.get("User-Agent", "");
        } else if (uri == "/redirect") {
            response.redirect("/cgi/test.cgi", HTTPResponse::HTTP_FOUND);
        } else if (uri == "/to-https") {
            response.redirect("https://127.0.0.1:" + std::to_string(m_site.tlsPort) + "/index.txt",
                              HTTPResponse::HTTP_FOUND);
        } else if (uri == "/big") {
            response.setChunkedTransferEncoding(true);
            std::ostream& out = response.send();
            const std::string block(1024, 'x');
            for (int i = 0; i < 1024 && out; ++i)
                out << block;
        } else if (uri == "/slow") {
            std::this_thread::sleep_for(std::chrono::seconds(3));
            response.send() << "late";
        } else if (uri.rfind("http://", 0) == 0) {
            // An absolute target: a request sent to a proxy.
            response.send() << "via proxy " << uri;
        } else {
            response.setStatusAndReason(HTTPResponse::HTTP_NOT_FOUND);
            response.send() << "<h1>404 Not Found</h1>";
        }
    }

private:
    Site& m_site;
};

class Factory : public HTTPRequestHandlerFactory {
public:
    explicit Factory(Site& site) : m_site(site) {}
    HTTPRequestHandler* createRequestHandler(const HTTPServerRequest&) override { return new Handler(m_site); }

private:
    Site& m_site;
};

class WebServer {
public:
    // host: a loopback address of the test's private network.
    explicit WebServer(unsigned short tlsPort = 0, const std::string& host = "127.0.0.1")
        : m_site(MakeSite(tlsPort)), m_host(host), m_socket(SocketAddress(host, 0)),
          m_server(new Factory(*m_site), m_socket, new HTTPServerParams)
    {
        m_server.start();
    }
    ~WebServer() { m_server.stopAll(true); }
    std::string Url(const std::string& path) const
    {
        return "http://" + m_host + ":" + std::to_string(m_socket.address().port()) + path;
    }
    unsigned short Port() const { return m_socket.address().port(); }
    // A request of path gets status with this Location.
    void Move(const std::string& path, int status, const std::string& location)
    {
        std::lock_guard<std::mutex> lock(m_site->mutex);
        m_site->moved[path] = {status, location};
    }
    int Requests() const { return m_site->requests; }

private:
    static std::unique_ptr<Site> MakeSite(unsigned short tlsPort)
    {
        auto site = std::make_unique<Site>();
        site->tlsPort = tlsPort;
        return site;
    }
    std::unique_ptr<Site> m_site;
    std::string m_host;
    ServerSocket m_socket;
    HTTPServer m_server;
};

// What the probe does: one Read of at most 2048 bytes.
std::string FirstRead(CInternetFile& file)
{
    char buf[2048];
    const unsigned n = file.Read(buf, sizeof buf);
    return std::string(buf, n);
}

// The text of the exception a request throws, or "no exception".
std::string ErrorText(CInternetSession& session, const std::string& url)
{
    try {
        session.OpenURL(url);
    } catch (const CInternetException& e) {
        return e.what();
    }
    return "no exception";
}

std::string Failure(CInternetSession& session, const std::string& url)
{
    try {
        session.OpenURL(url);
    } catch (const CInternetException& e) {
        std::string text;
        e.GetErrorMessage(text);
        return text.empty() ? "exception without text" : "exception";
    }
    return "no exception";
}

class Http : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The machine's proxy settings would send these requests elsewhere.
        for (const char* v : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                              "no_proxy", "NO_PROXY"})
            UnsetEnv(v);
        m_session.SetTimeout(5);
    }
    CInternetSession m_session;
    WebServer m_web;
};

TEST_F(Http, ReadGivesTheFirstBytesOfTheBodyWhateverTheStatus)
{
    auto file = m_session.OpenURL(m_web.Url("/cgi/test.cgi"));
    EXPECT_EQ(file->GetStatusCode(), 200);
    EXPECT_EQ(FirstRead(*file), "1");
    EXPECT_EQ(file->Read(nullptr, 0), 0u);
    file->Close();

    auto missing = m_session.OpenURL(m_web.Url("/missing"));
    EXPECT_EQ(missing->GetStatusCode(), 404);
    EXPECT_EQ(FirstRead(*missing), "<h1>404 Not Found</h1>");

    auto agent = m_session.OpenURL(m_web.Url("/agent"));
    EXPECT_EQ(FirstRead(*agent), "AppUnknown");
}

TEST_F(Http, RedirectIsFollowed)
{
    auto file = m_session.OpenURL(m_web.Url("/redirect"));
    EXPECT_EQ(file->GetStatusCode(), 200);
    EXPECT_EQ(FirstRead(*file), "1");
}

// A redirect is followed only on the same host name, over http or https. Anywhere else the request
// ends with the redirect itself, so that the test script's "1" on another host never counts; that
// host is never even asked.
TEST_F(Http, RedirectsStayOnTheSameHost)
{
    WebServer elsewhere(0, "127.0.0.2");
    const std::string here = "127.0.0.1:" + std::to_string(m_web.Port());
    const std::string there = "127.0.0.2:" + std::to_string(elsewhere.Port());
    ASSERT_EQ(FirstRead(*m_session.OpenURL(elsewhere.Url("/cgi/test.cgi"))), "1");
    const int asked = elsewhere.Requests();

    const struct {
        const char* path;
        int status;
        std::string location;
        std::string result;  // status and first bytes of the reply
    } cases[] = {
        {"/rel/absolute-path", 302, "/cgi/test.cgi", "200 1"},
        {"/rel/dir/page", 302, "../../cgi/test.cgi", "200 1"},
        {"/rel/same-host", 307, "http://" + here + "/cgi/test.cgi", "200 1"},
        {"/rel/chain", 301, "/rel/absolute-path", "200 1"},
        {"/away/host", 302, "http://" + there + "/cgi/test.cgi", "302 moved"},
        {"/away/scheme-relative", 301, "//" + there + "/cgi/test.cgi", "301 moved"},
        {"/away/other-name", 302, "http://localhost:" + std::to_string(m_web.Port()) + "/cgi/test.cgi",
         "302 moved"},
        {"/away/user-info", 303, "http://127.0.0.1@" + there + "/cgi/test.cgi", "303 moved"},
        {"/away/ftp", 302, "ftp://127.0.0.1/cgi/test.cgi", "302 moved"},
        {"/away/after-a-hop-here", 302, "/away/host", "302 moved"},
        {"/away/not-a-redirect-code", 300, "/cgi/test.cgi", "300 moved"},
    };
    for (const auto& c : cases)
        m_web.Move(c.path, c.status, c.location);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " -> " + c.location);
        auto file = m_session.OpenURL(m_web.Url(c.path));
        EXPECT_EQ(std::to_string(file->GetStatusCode()) + " " + FirstRead(*file), c.result);
    }
    EXPECT_EQ(elsewhere.Requests(), asked);

    m_web.Move("/loop", 302, "/loop");
    EXPECT_EQ(ErrorText(m_session, m_web.Url("/loop")), "Too many redirects");
}

// A huge reply is cut at the bound: Read gives the first bytes, never more than the bound.
TEST_F(Http, BodyIsBounded)
{
    auto file = m_session.OpenURL(m_web.Url("/big"));
    std::string all;
    char buf[2048];
    for (unsigned n; (n = file->Read(buf, sizeof buf)) > 0;)
        all.append(buf, n);
    EXPECT_EQ(all.size(), CInternetSession::kMaxBody);
    EXPECT_EQ(all.find_first_not_of('x'), std::string::npos);
}

TEST_F(Http, FailuresThrow)
{
    unsigned short closedPort = 0;
    {
        ServerSocket s(SocketAddress("127.0.0.1", 0));
        closedPort = s.address().port();
    }
    EXPECT_EQ(Failure(m_session, "http://127.0.0.1:" + std::to_string(closedPort) + "/test.cgi"), "exception");
    EXPECT_EQ(Failure(m_session, "http://no-such-host.invalid/test.cgi"), "exception");
    for (const char* bad : {"", "test.cgi", "http//127.0.0.1/x", "http://bad host/x", "ftp://127.0.0.1/x",
                            "http://127.0.0.1:99999/x", "http:///test.cgi", "file:///etc/passwd"})
        EXPECT_EQ(Failure(m_session, bad), "exception") << bad;
}

// A time-out says so, also when it runs out after a redirect: the one time-out covers the hops.
TEST_F(Http, TimeOut)
{
    m_session.SetTimeout(1);
    m_web.Move("/to-slow", 302, "/slow");
    for (const char* path : {"/slow", "/to-slow"}) {
        SCOPED_TRACE(path);
        const auto start = std::chrono::steady_clock::now();
        const std::string text = ErrorText(m_session, m_web.Url(path));
        EXPECT_EQ(text.rfind("Connection timed out", 0), 0u) << text;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    }
}

#ifdef _WIN32
// The user's Internet settings in the registry, as Internet Options writes them: ProxyEnable and
// ProxyServer, set for the object's life and then put back as they were.
class ProxySetting {
public:
    explicit ProxySetting(const std::string& server)
    {
        RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &m_key, nullptr);
        m_hadEnable = Read(L"ProxyEnable", m_enable);
        m_hadServer = Read(L"ProxyServer", m_server);
        const DWORD on = 1;
        RegSetValueExW(m_key, L"ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), sizeof on);
        const std::wstring value(server.begin(), server.end());
        RegSetValueExW(m_key, L"ProxyServer", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    }
    ~ProxySetting()
    {
        Restore(L"ProxyEnable", m_hadEnable, m_enable);
        Restore(L"ProxyServer", m_hadServer, m_server);
        RegCloseKey(m_key);
    }

private:
    struct Value {
        DWORD type = 0;
        std::vector<BYTE> bytes;
    };
    bool Read(const wchar_t* name, Value& value)
    {
        DWORD size = 0;
        if (RegQueryValueExW(m_key, name, nullptr, &value.type, nullptr, &size) != ERROR_SUCCESS)
            return false;
        value.bytes.resize(size);
        return RegQueryValueExW(m_key, name, nullptr, &value.type, value.bytes.data(), &size) == ERROR_SUCCESS;
    }
    void Restore(const wchar_t* name, bool had, const Value& value)
    {
        if (had)
            RegSetValueExW(m_key, name, 0, value.type, value.bytes.data(), static_cast<DWORD>(value.bytes.size()));
        else
            RegDeleteValueW(m_key, name);
    }
    static constexpr const wchar_t* kKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
    HKEY m_key = nullptr;
    bool m_hadEnable = false, m_hadServer = false;
    Value m_enable, m_server;
};

// WinINet's proxy is the machine's proxy setting here (the user's Internet settings): the request
// goes to the proxy, and the host named in the address is never looked up.
TEST_F(Http, ProxyFromTheMachinesSettings)
{
    std::string body;
    {
        ProxySetting proxy("127.0.0.1:" + std::to_string(m_web.Port()));
        try {
            body = FirstRead(*m_session.OpenURL("http://site.invalid/cgi/test.cgi"));
        } catch (const CInternetException& e) {
            body = e.what();
        }
    }
    // Wine's WinINet names the default port in the request line; either form is that address.
    EXPECT_TRUE(body == "via proxy http://site.invalid/cgi/test.cgi" || body == "via proxy http://site.invalid:80/cgi/test.cgi")
        << body;
}
#else
// libcurl's proxy variables are the machine's proxy settings here: the request goes to the proxy,
// and the host named in the address is never looked up.
TEST_F(Http, ProxyFromTheEnvironment)
{
    SetEnv("http_proxy", m_web.Url(""));
    std::string body;
    try {
        body = FirstRead(*m_session.OpenURL("http://site.invalid/cgi/test.cgi"));
    } catch (const CInternetException& e) {
        body = e.what();
    }
    UnsetEnv("http_proxy");
    EXPECT_EQ(body, "via proxy http://site.invalid/cgi/test.cgi");
}
#endif

class Https : public Http {
protected:
    void SetUp() override
    {
        Http::SetUp();
        if (!m_tls.Start("1 over TLS"))
            GTEST_SKIP() << m_tls.Error();
        m_url = "https://127.0.0.1:" + std::to_string(m_tls.Port()) + "/index.txt";
    }
    TlsWebServer m_tls;
    std::string m_url;
};

TEST_F(Https, UnknownIssuerFails)
{
    EXPECT_EQ(Failure(m_session, m_url), "exception");
}

TEST_F(Https, TrustedCaSucceedsAndHttpRedirectsToHttps)
{
    m_session.SetTrustedCertificates(m_tls.CaFile());
    EXPECT_EQ(FirstRead(*m_session.OpenURL(m_url)), "1 over TLS");

    WebServer redirecting(m_tls.Port());
    EXPECT_EQ(FirstRead(*m_session.OpenURL(redirecting.Url("/to-https"))), "1 over TLS");

    CInternetSession untrusting;
    EXPECT_EQ(Failure(untrusting, redirecting.Url("/to-https")), "exception");
}

}  // namespace
