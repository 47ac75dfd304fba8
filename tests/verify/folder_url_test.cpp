// The web address of a file in the chosen folder, the prompt's retry address and the setup script's
// address.
#include <gtest/gtest.h>

#include "verify/FolderUrl.h"

namespace {

TEST(BuildFolderUrl, JoinsAndDropsTheWebRootNamesAnywhere)
{
    const struct {
        const char* site;
        const char* folder;
        const char* relative;
        const char* url;
    } cases[] = {
        {"http://a.example", "/", "test.cgi", "http://a.example/test.cgi"},
        {"http://a.example", "/public_html/", "test.cgi", "http://a.example/test.cgi"},
        {"http://a.example", "/public_html/apps/", "test.cgi", "http://a.example/apps/test.cgi"},
        {"http://a.example", "/www/", "test.cgi", "http://a.example/test.cgi"},
        {"http://a.example", "/web/", "test.cgi", "http://a.example/test.cgi"},
        {"http://a.example", "/public_html/web/", "test.cgi", "http://a.example/test.cgi"},
        {"http://a.example", "/public_html/www/", "test.cgi", "http://a.example/test.cgi"},
        {"http://a.example", "/home/www/blog/", "test.cgi", "http://a.example/home/blog/test.cgi"},
        {"http://a.example", "/htdocs/", "test.cgi", "http://a.example/htdocs/test.cgi"},
        // Case matters.
        {"http://a.example", "/Public_HTML/", "test.cgi", "http://a.example/Public_HTML/test.cgi"},
        {"http://a.example", "/WWW/", "test.cgi", "http://a.example/WWW/test.cgi"},
        {"http://a.example", "/public_html/apps/", "app/cgi/setup.cgi", "http://a.example/apps/app/cgi/setup.cgi"},
        // Trailing "/" characters of the site address go first.
        {"http://a.example/", "/", "test.cgi", "http://a.example/test.cgi"},
        {"http://a.example//", "/public_html/", "test.cgi", "http://a.example/test.cgi"},
        // The tail of a name that merely ends in a web-root name goes too.
        {"http://a.example", "/mywww/", "test.cgi", "http://a.example/mytest.cgi"},
        {"http://a.example", "/web/shop/", "test.cgi", "http://a.example/shop/test.cgi"},
        // The host part is not exempt: a host ending in "web" runs into the file name.
        {"http://myweb", "/", "test.cgi", "http://mytest.cgi"},
        {"http://www.example.com", "/public_html/", "test.cgi", "http://www.example.com/test.cgi"},
        {"", "/public_html/", "test.cgi", "/test.cgi"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.site) + " + " + c.folder);
        std::string site = c.site;
        EXPECT_EQ(BuildFolderUrl(site, c.folder, c.relative), c.url);
        // The site address itself loses its trailing "/" characters.
        EXPECT_TRUE(site.empty() || site.back() != '/') << site;
    }
}

TEST(RetryAddress, TypedAddressIsShortenedInPlaceAndTakenAsItIs)
{
    const struct {
        const char* typed;
        const char* kept;
        const char* url;
    } cases[] = {
        {"http://a.example/apps///", "http://a.example/apps", "http://a.example/apps/test.cgi"},
        {"http://a.example/public_html", "http://a.example/public_html", "http://a.example/public_html/test.cgi"},
        {"", "", "/test.cgi"},
        {"///", "", "/test.cgi"},
    };
    for (const auto& c : cases) {
        std::string typed = c.typed;
        EXPECT_EQ(RetryAddress(typed), c.url) << c.typed;
        EXPECT_EQ(typed, c.kept) << c.typed;
    }
}

TEST(SetupScriptAddress, TypedFolderAddressIsNotJoinedWithTheFolderAgain)
{
    std::string site = "http://a.example//";
    EXPECT_EQ(SetupScriptAddress(site, "/public_html/shop/", "", "kestrune/"),
              "http://a.example/shop/kestrune/cgi/setup.cgi");
    EXPECT_EQ(site, "http://a.example");

    // The user typed the folder's own address at the prompt; the site address was replaced by it.
    site = "http://a.example/~joe/shop";
    EXPECT_EQ(SetupScriptAddress(site, "/sites/shop/", "http://a.example/~joe/shop", "kestrune/"),
              "http://a.example/~joe/shop/kestrune/cgi/setup.cgi");
    EXPECT_EQ(SetupScriptAddress(site, "/", "", ""), "http://a.example/~joe/shop/cgi/setup.cgi");
}

} // namespace
