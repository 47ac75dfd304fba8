// The port of a passive-mode reply. Only the port is ever taken: the data connection goes to the
// control connection's host, whatever address a reply names.
#pragma once
#include <optional>
#include <string_view>

// "229 Entering Extended Passive Mode (|||50123|)": the port between three equal delimiters and a
// fourth, inside parentheses. Nothing for a port outside 1..65535 or any other form.
std::optional<unsigned short> ParseEpsvReply(std::string_view text);

// "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)": the port p1 * 256 + p2. The six numbers are
// looked for after the code, with or without parentheses (servers differ); each must be 0..255 and
// the port 1..65535.
std::optional<unsigned short> ParsePasvReply(std::string_view text);
