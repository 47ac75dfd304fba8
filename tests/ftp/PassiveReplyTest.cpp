// The passive-mode replies: only a well-formed port in range is ever taken.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ftp/PassiveReply.h"

namespace {

struct ReplyCase {
    const char* text;
    std::optional<unsigned short> port;
    const char* why;
};

TEST(PassiveReply, Epsv)
{
    const ReplyCase cases[] = {
        {"229 Entering Extended Passive Mode (|||50123|)", 50123, "vsftpd"},
        {"229 Extended Passive Mode Entered (|||1|)", 1, "the lowest port"},
        {"229 Entering Extended Passive Mode (|||65535|)", 65535, "the highest port"},
        {"229 Entering Extended Passive Mode (!!!2121!)", 2121, "another delimiter, as RFC 2428 allows"},
        {"229 Entering Extended Passive Mode (|||0|)", std::nullopt, "port 0"},
        {"229 Entering Extended Passive Mode (|||65536|)", std::nullopt, "port 65536"},
        {"229 Entering Extended Passive Mode (|||4294967297|)", std::nullopt, "a port that wraps a 32-bit number"},
        {"229 Entering Extended Passive Mode (|||050123|)", std::nullopt, "six digits"},
        {"229 Entering Extended Passive Mode (||||)", std::nullopt, "no port"},
        {"229 Entering Extended Passive Mode (|||-1|)", std::nullopt, "a sign"},
        {"229 Entering Extended Passive Mode (|||50123)", std::nullopt, "no closing delimiter"},
        {"229 Entering Extended Passive Mode (|||50123|", std::nullopt, "no closing parenthesis"},
        {"229 Entering Extended Passive Mode |||50123|", std::nullopt, "no parentheses"},
        {"229 Entering Extended Passive Mode (|!|50123|)", std::nullopt, "mixed delimiters"},
        {"229 Entering Extended Passive Mode (111501231)", std::nullopt, "a digit as delimiter"},
        {"229 Entering Extended Passive Mode (|1|127.0.0.2|50123|)", std::nullopt, "an address: not this form"},
        {"227 Entering Passive Mode (|||50123|)", std::nullopt, "the wrong code"},
        {"229", std::nullopt, "the code alone"},
        {"", std::nullopt, "nothing"},
    };
    for (const ReplyCase& c : cases)
        EXPECT_EQ(ParseEpsvReply(c.text), c.port) << c.why;
}

TEST(PassiveReply, Pasv)
{
    const ReplyCase cases[] = {
        {"227 Entering Passive Mode (127,0,0,1,195,149)", 195 * 256 + 149, "vsftpd"},
        {"227 Entering Passive Mode (10,0,0,7,0,1)", 1, "the lowest port; the address is never used"},
        {"227 Entering Passive Mode (127,0,0,1,255,255)", 65535, "the highest port"},
        {"227 Entering Passive Mode 127,0,0,1,4,1", 1025, "no parentheses (RFC 1123 leaves the form open)"},
        {"227 =127,0,0,1,4,1", 1025, "another lead-in"},
        {"227 Entering Passive Mode (127,0,0,1,0,0)", std::nullopt, "port 0"},
        {"227 Entering Passive Mode (127,0,0,1,256,1)", std::nullopt, "a field of 256"},
        {"227 Entering Passive Mode (127,0,0,256,4,1)", std::nullopt, "an address field of 256"},
        {"227 Entering Passive Mode (127,0,0,1,1000,1)", std::nullopt, "four digits"},
        {"227 Entering Passive Mode (127,0,0,1,4)", std::nullopt, "five numbers"},
        {"227 Entering Passive Mode (127,0,0,1,4,1,7)", std::nullopt, "seven numbers"},
        {"227 Entering Passive Mode (127.0.0.1.4.1)", std::nullopt, "dots"},
        {"227 Entering Passive Mode (127,0,0,1,,1)", std::nullopt, "an empty field"},
        {"227 Entering Passive Mode (nonsense)", std::nullopt, "garbage"},
        {"227 Entering Passive Mode", std::nullopt, "no numbers"},
        {"229 Entering Passive Mode (127,0,0,1,4,1)", std::nullopt, "the wrong code"},
        {"", std::nullopt, "nothing"},
    };
    for (const ReplyCase& c : cases)
        EXPECT_EQ(ParsePasvReply(c.text), c.port) << c.why;
}

}  // namespace
