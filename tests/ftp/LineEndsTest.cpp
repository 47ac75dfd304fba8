// CR LF to LF for ASCII uploads, whole and in chunks.
#include <gtest/gtest.h>

#include <string>

#include "ftp/LineEnds.h"

namespace {

std::string Convert(const std::string& text, std::size_t chunk)
{
    std::string out;
    bool pending = false;
    for (std::size_t i = 0; i < text.size(); i += chunk)
        out += ToUnixLineEnds(std::string_view(text).substr(i, chunk), pending);
    if (pending)
        out += '\r';
    return out;
}

struct LineEndCase {
    std::string in;
    std::string out;
    const char* what;
};

const LineEndCase kLineEnds[] = {
    {"#!/usr/bin/perl\r\nprint 1;\r\n", "#!/usr/bin/perl\nprint 1;\n", "a CGI script with CR LF"},
    {"unix\nlines\n", "unix\nlines\n", "LF stays"},
    {"a\rb", "a\rb", "a lone CR stays"},
    {"end\r", "end\r", "a CR at the very end stays"},
    {"\r\r\n", "\r\n", "CR CR LF: the lone CR stays, the pair becomes LF"},
    {"\n\r", "\n\r", "LF CR is no line end"},
    {"", "", "nothing"},
    {"mixed\r\nunix\nmac\rend", "mixed\nunix\nmac\rend", "all three kinds"},
    {std::string("nul\0\r\nbyte", 10), std::string("nul\0\nbyte", 9), "a NUL byte passes"},
};

TEST(ToUnixLineEnds, WholeText)
{
    for (const auto& c : kLineEnds) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Convert(c.in, c.in.size() + 1), c.out);
    }
}

// Every chunk size, so that a CR lands at every chunk boundary.
TEST(ToUnixLineEnds, AnyChunkSize)
{
    for (const auto& c : kLineEnds) {
        SCOPED_TRACE(c.what);
        for (std::size_t chunk = 1; chunk <= c.in.size(); ++chunk)
            EXPECT_EQ(Convert(c.in, chunk), c.out) << "chunk " << chunk;
    }
}

TEST(ToUnixLineEnds, CrAtChunkBoundaryIsHeldBack)
{
    bool pending = false;
    EXPECT_EQ(ToUnixLineEnds("line\r", pending), "line");
    EXPECT_TRUE(pending);
    EXPECT_EQ(ToUnixLineEnds("\nnext\r", pending), "\nnext");
    EXPECT_TRUE(pending);
    EXPECT_EQ(ToUnixLineEnds("x", pending), "\rx");
    EXPECT_FALSE(pending);
}

}  // namespace
