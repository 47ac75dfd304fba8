// Line-end conversion for ASCII uploads.
#pragma once
#include <string>
#include <string_view>

// Text as it goes on the wire for an ASCII upload to a Unix server: every CR LF becomes LF; other
// bytes (a lone CR included) pass unchanged. Works on a stream cut into chunks: bPendingCR carries a
// CR that ended the previous chunk (the caller passes false before the first chunk and flushes a
// still-pending CR itself at the end).
std::string ToUnixLineEnds(std::string_view chunk, bool& bPendingCR);
