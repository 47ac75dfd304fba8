// The listing parser against real server lines, and lines it must survive.
#include <gtest/gtest.h>

#include <string>

#include "ftp/FtpListing.h"

namespace {

struct ListCase {
    const char* line;
    const char* name;  // nullptr: not an entry
    bool isDirectory;
    bool isLink;
    const char* quirk;
};

const ListCase kCases[] = {
    {"drwxr-xr-x    2 0        0            4096 Dec 12 14:24 pub", "pub", true, false,
     "vsftpd: numeric owner and group, time of day"},
    {"-rw-r--r--    1 1000     1000          123 Jan 05  2024 notes.txt", "notes.txt", false, false,
     "vsftpd: a year instead of the time for old files"},
    {"lrwxrwxrwx    1 0        0              11 Mar 01 09:30 www -> public_html", "www", false, true,
     "symbolic link: the name stops before the arrow"},
    {"lrwxrwxrwx    1 0        0               8 Dec 12 14:24 my link -> my target", "my link", false, true,
     "symbolic link whose name and target hold blanks"},
    {"drwxr-xr-x    2 1000     1000         4096 Dec 12 14:24 My Folder", "My Folder", true, false,
     "a folder name with a blank"},
    {"-rw-r--r--    1 1000     1000            0 Dec 12 14:24   two leading blanks", "  two leading blanks", false,
     false, "vsftpd puts one blank after the date, so blanks in front of a name are kept"},
    {"-rw-r--r--    1 1000     1000            0 Dec 12 14:24 trailing blank ", "trailing blank ", false, false,
     "a blank at the end of a name is kept"},
    {"drwxr-xr-x   3 joe      users        4096 Nov 30 17:02 public_html", "public_html", true, false,
     "proftpd: named owner and group, three blanks after the mode"},
    {"-rw-r--r--   1 joe      users      1048576 Feb 29  2024 big file.zip", "big file.zip", false, false,
     "proftpd: leap day, year, blank in the name"},
    {"drwxr-xr-x    2 1001       1001             4096 Oct  7 08:15 cgi-bin", "cgi-bin", true, false,
     "pure-ftpd: wide columns, a one-digit day padded with a blank"},
    {"crw-rw-rw-    1 0        0          1,   3 Jan 01  2020 null", "null", false, false,
     "character device: major and minor numbers instead of a size"},
    {"brw-rw----    1 0        6          8,   0 Apr 10 10:00 sda", "sda", false, false,
     "block device"},
    {"prw-r--r--    1 0        0               0 Dec 12 14:24 fifo", "fifo", false, false, "named pipe"},
    {"-rwsr-xr-x    1 0        0             100 Dec 12 14:24 suid", "suid", false, false, "set-user-id bit"},
    {"drwxrwxrwt    2 0        0            4096 Dec 12 14:24 tmp", "tmp", true, false, "sticky bit"},
    {"drwxr-xr-x+   4 joe      users        4096 Dec 12 14:24 shared", "shared", true, false,
     "ACL mark after the mode"},
    {"drwxr-xr-x.   4 joe      users        4096 Dec 12 14:24 labelled", "labelled", true, false,
     "SELinux mark after the mode"},
    {"-rw-r--r--    1 may      staff          10 Dec 12 14:24 owner-may", "owner-may", false, false,
     "an owner named like a month"},
    {"-rw-r--r--    1 0        0               5 Dec 12 14:24 Jan 1 2020", "Jan 1 2020", false, false,
     "a name that looks like a date"},
    {"-rw-r--r--    1 0        0               5 Dec 12 14:24 a -> b", "a -> b", false, false,
     "an arrow in the name of a file that is not a link"},
    {"-rw-r--r--   1 ftp      1234 Dec 12 14:24 nogroup.txt", "nogroup.txt", false, false,
     "no group column"},
    {"drwxr-xr-x    5 1000     1000         4096 Dec 12 14:24 .", ".", true, false, "listed with -a: the folder itself"},
    {"drwxr-xr-x    9 1000     1000         4096 Dec 12 14:24 ..", "..", true, false, "listed with -a: the parent"},
    {"-rw-r--r--    1 1000     1000           42 2025-12-12 14:24 iso.txt", "iso.txt", false, false,
     "ISO date (ls --time-style=long-iso, busybox)"},
    {"drwxr-xr-x    2 0        0            4096 dec 12 14:24 lower", "lower", true, false, "month in lower case"},
    {"-rw-r--r--    1 0        0            4096 Dec 12 14:24 tab\there", "tab\there", false, false,
     "a tab inside a name"},
    {"drwxr-xr-x    2 0        0            4096 Dec 12 14:24 cr\rDELE victim.txt", "cr\rDELE victim.txt", true, false,
     "a CR inside a name is kept as listed (IsUsableName refuses it)"},
    {"lrwxrwxrwx    1 0        0               4 Dec 12 14:24 web/../x -> /etc", "web/../x", false, true,
     "a link whose name holds a slash is kept as listed (IsUsableName refuses it)"},
    {"12-01-26  10:15AM       <DIR>          name with blank", "name with blank", true, false,
     "IIS: DOS style folder, two-digit year, 12-hour time"},
    {"12-01-26  10:15PM                 1024 readme.txt", "readme.txt", false, false, "IIS: DOS style file"},
    {"01-15-2024  22:05       <DIR>          cgi-bin", "cgi-bin", true, false,
     "IIS: four-digit year, 24-hour time"},
    {"total 24", nullptr, false, false, "the total line of ls"},
    {"", nullptr, false, false, "an empty line"},
    {"   ", nullptr, false, false, "blanks only"},
    {"550 No files found.", nullptr, false, false, "a reply text that came down the data connection"},
    {"ls: cannot access '/x': No such file or directory", nullptr, false, false, "an error message of ls"},
    {"drwxr-xr-x    2 0        0            4096 Dec 12 14:24 ", nullptr, false, false,
     "nothing after the date"},
    {"drwxr-xr-x    2 0        0            4096 Dec 12 14:24", nullptr, false, false, "the name is missing"},
    {"drwxr-xr-x    2 0        0            size Dec 12 14:24 x", nullptr, false, false, "no size before the date"},
    {"drwxr-xr-x    2 0        0            4096 Foo 12 14:24 x", nullptr, false, false, "no month"},
    {"drwxr-xr-x    2 0        0            4096 Dec 32 14:24 x", nullptr, false, false, "day out of range"},
};

void PrintTo(const ListCase& c, std::ostream* os)
{
    *os << c.quirk;
}

class FtpListLine : public ::testing::TestWithParam<ListCase> {};

TEST_P(FtpListLine, ParsesAsExpected)
{
    const ListCase& c = GetParam();
    SCOPED_TRACE(c.quirk);
    const auto entry = ParseFtpListLine(c.line);
    if (!c.name) {
        EXPECT_FALSE(entry.has_value()) << "parsed as \"" << entry->name << "\"";
        return;
    }
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->name, c.name);
    EXPECT_EQ(entry->isDirectory, c.isDirectory);
    EXPECT_EQ(entry->isLink, c.isLink);
}

INSTANTIATE_TEST_SUITE_P(RealServerLines, FtpListLine, ::testing::ValuesIn(kCases));

// Whitespace inserted anywhere and lines cut anywhere: never a crash, never a name that the line
// does not hold.
TEST(FtpListLineMustNotCrash, WhitespaceAndTruncation)
{
    for (const ListCase& c : kCases) {
        const std::string line = c.line;
        for (std::size_t pos = 0; pos <= line.size(); ++pos) {
            for (const char* blank : {" ", "\t", "  "}) {
                std::string changed = line;
                changed.insert(pos, blank);
                if (const auto entry = ParseFtpListLine(changed)) {
                    EXPECT_FALSE(entry->name.empty()) << changed;
                    EXPECT_NE(changed.find(entry->name), std::string::npos) << changed;
                }
            }
            const std::string cut = line.substr(0, pos);
            if (const auto entry = ParseFtpListLine(cut)) {
                EXPECT_FALSE(entry->name.empty()) << cut;
                EXPECT_NE(cut.find(entry->name), std::string::npos) << cut;
            }
        }
    }
}

TEST(FtpListing, WholeReplyKeepsServerOrderAndSkipsNonEntries)
{
    const std::string reply = "total 16\r\n"
                              "drwxr-xr-x    5 1000     1000         4096 Dec 12 14:24 .\r\n"
                              "drwxr-xr-x    9 1000     1000         4096 Dec 12 14:24 ..\r\n"
                              "drwxr-xr-x    2 1000     1000         4096 Dec 12 14:24 site\r\n"
                              "-rw-r--r--    1 1000     1000           12 Dec 12 14:24 index.html\r\n"
                              "drwxr-xr-x    2 1000     1000         4096 Dec 12 14:24 site\n"
                              "drwxr-xr-x    2 1000     1000         4096 Dec 12 14:24 apps";
    const auto entries = ParseFtpListing(reply);
    std::string got;
    for (const auto& e : entries)
        got += (e.isDirectory ? "d:" : "f:") + e.name + ";";
    EXPECT_EQ(got, "d:.;d:..;d:site;f:index.html;d:site;d:apps;");
}

struct NameCase {
    std::string name;
    bool usable;
    const char* why;
};

TEST(IsUsableName, FolderNamesAServerMayList)
{
    const NameCase cases[] = {
        {"public_html", true, "a plain name"},
        {"My Folder", true, "blanks inside"},
        {" lead and trail ", true, "blanks at either end are part of the name"},
        {"caf\xc3\xa9", true, "two-byte UTF-8"},
        {"\xe6\x97\xa5\xe6\x9c\xac", true, "three-byte UTF-8"},
        {"\xf0\x9f\x93\x81", true, "four-byte UTF-8"},
        {"...", true, "three dots name a folder"},
        {"", false, "empty"},
        {".", false, "the folder itself"},
        {"..", false, "the parent"},
        {"a/b", false, "a slash makes a path"},
        {"/", false, "a slash alone"},
        {"cr\rDELE victim.txt", false, "CR would end a command"},
        {"lf\nDELE victim.txt", false, "LF would end a command"},
        {std::string("nul\0x", 5), false, "NUL"},
        {"caf\xe9", false, "Latin-1, not UTF-8"},
        {"\xc3", false, "a sequence cut short at the end"},
        {"\xc3(", false, "a lead byte without its continuation"},
        {"\x80" "abc", false, "a continuation byte first"},
        {"\xc0\xaf", false, "overlong slash"},
        {"\xe0\x80\xaf", false, "overlong slash, three bytes"},
        {"\xed\xa0\x80", false, "a UTF-16 surrogate"},
        {"\xf4\x90\x80\x80", false, "beyond U+10FFFF"},
        {"\xff", false, "never in UTF-8"},
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(IsUsableName(c.name), c.usable) << c.why;
}

}  // namespace
