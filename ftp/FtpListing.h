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
// 12", blank, or not understood). A symbolic link's name is the part before " -> "; links count as
// files (a link to a folder cannot be told from one to a file without another command). Pure: no
// clock, no locale.
std::optional<FtpListEntry> ParseFtpListLine(std::string_view line);

// Every entry of a whole reply, in the server's order; lines end in LF or CR LF.
std::vector<FtpListEntry> ParseFtpListing(std::string_view text);
