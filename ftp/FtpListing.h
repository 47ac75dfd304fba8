// Parsing of LIST replies: Unix "ls -l" style (vsftpd, proftpd, pure-ftpd) and DOS/IIS style.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct FtpListEntry {
    std::string name;
    bool isDirectory = false;
    bool isLink = false;
};

// One line of a listing (without its line end), or nothing for a line that is not an entry ("total
// 12", blank, or not understood). Names are kept as listed, whatever they hold. A symbolic link's
// name is the part before " -> "; a link is not a directory (isLink instead: whether it leads to a
// folder is only known by listing it). Pure: no clock, no locale.
std::optional<FtpListEntry> ParseFtpListLine(std::string_view line);

// Every entry of a whole reply, in the server's order; lines end in LF or CR LF.
std::vector<FtpListEntry> ParseFtpListing(std::string_view text);

// Whether a listed name can be used as a folder's name, in a path or a command: not empty, not "."
// or "..", no "/", no CR, LF or NUL, and valid UTF-8 (no overlong forms, surrogates or code points
// beyond U+10FFFF). A server's listing is the server's word, not ours to trust.
bool IsUsableName(std::string_view name);
