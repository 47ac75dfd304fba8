// Absolute addresses split into service, server, object and port.
#include <gtest/gtest.h>

#include <string>

#include "ftp/InternetConstants.h"
#include "ftp/ParseUrl.h"

namespace {

struct UrlCase {
    const char* url;
    bool ok;
    unsigned long service;
    const char* server;
    const char* object;
    unsigned short port;
};

const UrlCase kUrls[] = {
    {"ftp.example.com", false, 0, "", "", 0},
    {"ftp://ftp.example.com", true, AFX_INET_SERVICE_FTP, "ftp.example.com", "/", 21},
    {"ftp://ftp.example.com/", true, AFX_INET_SERVICE_FTP, "ftp.example.com", "/", 21},
    {"ftp://host:2121/a", true, AFX_INET_SERVICE_FTP, "host", "/a", 2121},
    {"ftp://host/data/www", true, AFX_INET_SERVICE_FTP, "host", "/data/www", 21},
    {"FTP://Host/x", true, AFX_INET_SERVICE_FTP, "Host", "/x", 21},
    {"ftp://", true, AFX_INET_SERVICE_FTP, "", "/", 21},
    {"host:abc", false, 0, "", "", 0},
    {"ftp://host:abc", false, 0, "", "", 0},
    {"ftp://host:65536/", false, 0, "", "", 0},
    {"ftp://host:123456/", false, 0, "", "", 0},
    {"ftp://host:/x", true, AFX_INET_SERVICE_FTP, "host", "/x", 21},
    {"http://www.example.com/cgi/test.cgi", true, AFX_INET_SERVICE_HTTP, "www.example.com", "/cgi/test.cgi", 80},
    {"https://www.example.com", true, AFX_INET_SERVICE_HTTPS, "www.example.com", "/", 443},
    {"http://www.example.com?x=1", true, AFX_INET_SERVICE_HTTP, "www.example.com", "/?x=1", 80},
    {"http://h:8080/a?b=c", true, AFX_INET_SERVICE_HTTP, "h", "/a?b=c", 8080},
    {"ftp://joe:secret@host/pub", true, AFX_INET_SERVICE_FTP, "host", "/pub", 21},
    {"ftp://joe:p@ss@host:2121/", true, AFX_INET_SERVICE_FTP, "host", "/", 2121},
    {"ftp://[::1]:2121/x", true, AFX_INET_SERVICE_FTP, "::1", "/x", 2121},
    {"gopher://host/x", true, AFX_INET_SERVICE_UNK, "host", "/x", 0},
    {"ftps://ftp.example.com", true, AFX_INET_SERVICE_FTPS, "ftp.example.com", "/", 21},
    {"FTPS://host:990/www", true, AFX_INET_SERVICE_FTPS, "host", "/www", 990},
    {"ftp://bad host/", false, 0, "", "", 0},
    {"ftp://bad\thost/", false, 0, "", "", 0},
    {"://host", false, 0, "", "", 0},
    {"1ftp://host", false, 0, "", "", 0},
    {"", false, 0, "", "", 0},
    {"/public_html", false, 0, "", "", 0},
};

TEST(AfxParseURL, Table)
{
    for (const auto& c : kUrls) {
        SCOPED_TRACE(c.url);
        unsigned long service = 99;
        std::string server = "unchanged";
        std::string object = "unchanged";
        unsigned short port = 99;
        ASSERT_EQ(AfxParseURL(c.url, service, server, object, port), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(service, c.service);
        EXPECT_EQ(server, c.server);
        EXPECT_EQ(object, c.object);
        EXPECT_EQ(port, c.port);
    }
}

// The host text as typed on the first page: parsed as is, then with "ftp://" in front.
TEST(AfxParseURL, BareHostParsesWithFtpPrefix)
{
    unsigned long service = 0;
    std::string server, object;
    unsigned short port = 0;
    EXPECT_FALSE(AfxParseURL("ftp.example.com", service, server, object, port));
    ASSERT_TRUE(AfxParseURL("ftp://ftp.example.com", service, server, object, port));
    EXPECT_EQ(object, "/");
    EXPECT_FALSE(AfxParseURL("ftp://host:abc", service, server, object, port));
}

}  // namespace
