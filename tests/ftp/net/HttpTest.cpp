// HTTP(S) GET over libcurl against a throw-away loopback server and lighttpd with TLS.
#include <gtest/gtest.h>

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/ServerSocket.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "TlsWebServer.h"
#include "ftp/InternetSession.h"

namespace {

using namespace Poco::Net;

// Every request the server answers goes through here; the target decides.
class Handler : public HTTPRequestHandler {
public:
    explicit Handler(unsigned short tlsPort) : m_tlsPort(tlsPort) {}
    void handleRequest(HTTPServerRequest& request, HTTPServerResponse& response) override
    {
        const std::string uri = request.getURI();
        response.setContentType("text/plain");
        if (uri == "/cgi/test.cgi") {
            response.send() << "1";
        } else if (uri == "/agent") {
            response.send() << request.get("User-Agent", "");
        } else if (uri == "/redirect") {
            response.redirect("/cgi/test.cgi", HTTPResponse::HTTP_FOUND);
        } else if (uri == "/to-https") {
            response.redirect("https://127.0.0.1:" + std::to_string(m_tlsPort) + "/index.txt", HTTPResponse::HTTP_FOUND);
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
    unsigned short m_tlsPort;
};

class Factory : public HTTPRequestHandlerFactory {
public:
    explicit Factory(unsigned short tlsPort) : m_tlsPort(tlsPort) {}
    HTTPRequestHandler* createRequestHandler(const HTTPServerRequest&) override { return new Handler(m_tlsPort); }

private:
    unsigned short m_tlsPort;
};

class WebServer {
public:
    explicit WebServer(unsigned short tlsPort = 0)
        : m_socket(SocketAddress("127.0.0.1", 0)), m_server(new Factory(tlsPort), m_socket, new HTTPServerParams)
    {
        m_server.start();
    }
    ~WebServer() { m_server.stopAll(true); }
    std::string Url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_socket.address().port()) + path;
    }
    unsigned short Port() const { return m_socket.address().port(); }

private:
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
            unsetenv(v);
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

TEST_F(Http, TimeOut)
{
    m_session.SetTimeout(1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Failure(m_session, m_web.Url("/slow")), "exception");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

// libcurl's proxy variables are the machine's proxy settings here: the request goes to the proxy,
// and the host named in the address is never looked up.
TEST_F(Http, ProxyFromTheEnvironment)
{
    setenv("http_proxy", m_web.Url("").c_str(), 1);
    std::string body;
    try {
        body = FirstRead(*m_session.OpenURL("http://site.invalid/cgi/test.cgi"));
    } catch (const CInternetException& e) {
        body = e.what();
    }
    unsetenv("http_proxy");
    EXPECT_EQ(body, "via proxy http://site.invalid/cgi/test.cgi");
}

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
