// Parsing of LIST replies, Unix "ls -l" style and DOS/IIS style.
#include "ftp/FtpListing.h"

#include <array>
#include <cstddef>

namespace {

struct Token {
    std::size_t begin;
    std::size_t end;
};

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool AllDigits(std::string_view s)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (!IsDigit(c))
            return false;
    return true;
}

char Lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Tokens are offsets into the line rather than copies, so a name can later be cut from the raw
// line with its own inner blanks intact.
std::vector<Token> Tokenize(std::string_view line)
{
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && IsBlank(line[i]))
            ++i;
        if (i >= line.size())
            break;
        const std::size_t begin = i;
        while (i < line.size() && !IsBlank(line[i]))
            ++i;
        tokens.push_back({begin, i});
    }
    return tokens;
}

std::string_view Text(std::string_view line, const Token& t)
{
    return line.substr(t.begin, t.end - t.begin);
}

bool IsMonth(std::string_view s)
{
    static constexpr std::array<std::string_view, 12> months = {"jan", "feb", "mar", "apr", "may", "jun",
                                                                "jul", "aug", "sep", "oct", "nov", "dec"};
    if (s.size() != 3)
        return false;
    for (std::string_view m : months)
        if (Lower(s[0]) == m[0] && Lower(s[1]) == m[1] && Lower(s[2]) == m[2])
            return true;
    return false;
}

bool IsDay(std::string_view s)
{
    // At most two digits, in the range 1..31: "7" and "31" pass, "00" and "32" fail.
    if (!AllDigits(s) || s.size() > 2)
        return false;
    const int day = s.size() == 1 ? s[0] - '0' : (s[0] - '0') * 10 + (s[1] - '0');
    return day >= 1 && day <= 31;
}

// "14:24", "9:05" or a year such as "2025".
bool IsTimeOrYear(std::string_view s)
{
    if (s.size() == 4 && AllDigits(s))
        return true;
    const std::size_t colon = s.find(':');
    // The colon must sit at index 1 or 2 with exactly two characters after it: "9:05" and "14:24"
    // pass, "123:45" and "14:2" fail.
    if (colon == std::string_view::npos || colon == 0 || colon > 2 || s.size() - colon - 1 != 2)
        return false;
    return AllDigits(s.substr(0, colon)) && AllDigits(s.substr(colon + 1));
}

// "2025-12-12" (ls --time-style=long-iso, busybox).
bool IsIsoDate(std::string_view s)
{
    return s.size() == 10 && AllDigits(s.substr(0, 4)) && s[4] == '-' && AllDigits(s.substr(5, 2)) && s[7] == '-' &&
           AllDigits(s.substr(8, 2));
}

// "-rw-r--r--", "drwxr-xr-x", "lrwxrwxrwx", "crw-rw-rw-", maybe followed by an ACL or SELinux mark.
bool IsUnixMode(std::string_view s)
{
    if (s.size() < 10 || s.size() > 11)
        return false;
    static constexpr std::string_view types = "-dlcbpsD";
    if (types.find(s[0]) == std::string_view::npos)
        return false;
    static constexpr std::string_view perms = "rwxsStTlL-";
    for (std::size_t i = 1; i < 10; ++i)
        if (perms.find(s[i]) == std::string_view::npos)
            return false;
    // Ten characters, or eleven when the last one is '+', '.' or '@'.
    return s.size() == 10 || s[10] == '+' || s[10] == '.' || s[10] == '@';
}

std::optional<FtpListEntry> ParseUnix(std::string_view line, const std::vector<Token>& tokens)
{
    // Columns between the mode and the date vary (no group, device numbers instead of a size,
    // owners with odd names), so the entry is anchored on the date: a size, then "Mon DD HH:MM|YYYY"
    // or "YYYY-MM-DD HH:MM". The name is everything after the one blank that follows the date.
    for (std::size_t i = 2; i + 1 < tokens.size(); ++i) {
        std::size_t last = 0;
        if (i + 2 < tokens.size() && IsMonth(Text(line, tokens[i])) && IsDay(Text(line, tokens[i + 1])) &&
            IsTimeOrYear(Text(line, tokens[i + 2])))
            last = i + 2;
        else if (IsIsoDate(Text(line, tokens[i])) && IsTimeOrYear(Text(line, tokens[i + 1])) &&
                 Text(line, tokens[i + 1]).find(':') != std::string_view::npos)
            last = i + 1;
        else
            continue;
        // A date-like token without an all-digit token before it is skipped and the search goes
        // on, so an owner or group that looks like a month cannot anchor the entry.
        if (!AllDigits(Text(line, tokens[i - 1])))
            continue;
        // Only the single blank after the date is skipped, so a name that begins with blanks keeps
        // them. A line ending at the date yields no entry.
        const std::size_t nameStart = tokens[last].end + 1;
        if (nameStart >= line.size())
            return std::nullopt;
        std::string_view name = line.substr(nameStart);
        FtpListEntry entry;
        entry.isDirectory = line[0] == 'd';
        entry.isLink = line[0] == 'l';
        if (entry.isLink) {
            // A link is shown as "name -> target". Cutting at the first " -> " also shortens a
            // link whose own name contains that sequence.
            const std::size_t arrow = name.find(" -> ");
            if (arrow != std::string_view::npos)
                name = name.substr(0, arrow);
        }
        if (name.empty())
            return std::nullopt;
        entry.name = std::string(name);
        return entry;
    }
    return std::nullopt;
}

// "12-01-26" or "12-01-2026" (also with "/").
bool IsDosDate(std::string_view s)
{
    if (s.size() != 8 && s.size() != 10)
        return false;
    const char sep = s[2];
    if ((sep != '-' && sep != '/') || s[5] != sep)
        return false;
    return AllDigits(s.substr(0, 2)) && AllDigits(s.substr(3, 2)) && AllDigits(s.substr(6));
}

// "10:15AM", "10:15PM" or "22:15".
bool IsDosTime(std::string_view s)
{
    if (s.size() >= 2) {
        const std::string_view tail = s.substr(s.size() - 2);
        if ((Lower(tail[0]) == 'a' || Lower(tail[0]) == 'p') && Lower(tail[1]) == 'm')
            s = s.substr(0, s.size() - 2);
    }
    return s.find(':') != std::string_view::npos && IsTimeOrYear(s);
}

bool IsDosSize(std::string_view s)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (!IsDigit(c) && c != ',' && c != '.')
            return false;
    return IsDigit(s[0]);
}

std::optional<FtpListEntry> ParseDos(std::string_view line, const std::vector<Token>& tokens)
{
    // For example, "12-01-26  10:15AM  <DIR>  My Folder" becomes a directory named "My Folder",
    // and a size such as "1,234" in place of <DIR> gives a file.
    if (tokens.size() < 4 || !IsDosDate(Text(line, tokens[0])) || !IsDosTime(Text(line, tokens[1])))
        return std::nullopt;
    FtpListEntry entry;
    const std::string_view kind = Text(line, tokens[2]);
    if (kind == "<DIR>" || kind == "<dir>")
        entry.isDirectory = true;
    else if (!IsDosSize(kind))
        return std::nullopt;
    // The name column is padded, so blanks in front of a name cannot be told from the padding.
    entry.name = std::string(line.substr(tokens[3].begin));
    return entry;
}

}  // namespace

std::optional<FtpListEntry> ParseFtpListLine(std::string_view line)
{
    // Stripping the trailing CR or LF lets CRLF listings parse the same as LF ones and keeps CR
    // out of names.
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    const std::vector<Token> tokens = Tokenize(line);
    if (tokens.empty())
        return std::nullopt;
    // A Unix mode counts only at column 0; every other line is tried as DOS and dropped if that
    // fails too.
    if (tokens[0].begin == 0 && IsUnixMode(Text(line, tokens[0])))
        return ParseUnix(line, tokens);
    return ParseDos(line, tokens);
}

std::vector<FtpListEntry> ParseFtpListing(std::string_view text)
{
    std::vector<FtpListEntry> entries;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        if (auto entry = ParseFtpListLine(text.substr(pos, end - pos)))
            entries.push_back(std::move(*entry));
        // A last line without '\n' is still parsed, and a trailing '\n' adds no empty line.
        pos = end + 1;
    }
    return entries;
}

bool IsUsableName(std::string_view name)
{
    // Names that are empty, "." or "..", and names containing '/', CR, LF, NUL or malformed UTF-8,
    // are refused.
    if (name.empty() || name == "." || name == "..")
        return false;
    for (std::size_t i = 0; i < name.size();) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c == '/' || c == '\r' || c == '\n' || c == '\0')
            return false;
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        char32_t min = 0;
        char32_t cp = 0;
        // The lead byte sets the sequence length and the lowest code point it may encode. For 0xC3
        // 0xA9: cp = 0x03, then (0x03 << 6) | 0x29 = 0xE9, which is at least 0x80, so it passes.
        // The overlong 0xC0 0x80 decodes to 0, below 0x80, and is refused.
        if ((c & 0xE0) == 0xC0) {
            length = 2;
            min = 0x80;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            min = 0x800;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            min = 0x10000;
            cp = c & 0x07;
        } else {
            return false;  // a continuation byte where a character should start, or 0xF8..0xFF
        }
        if (i + length > name.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto b = static_cast<unsigned char>(name[i + k]);
            if ((b & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (b & 0x3F);
        }
        // Overlong forms, values above 0x10FFFF and the surrogate range 0xD800..0xDFFF are
        // refused.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}
