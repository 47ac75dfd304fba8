// The installer log's lines as a test reads them back.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "support/ReadAll.h"

// The messages of the log file's lines, without their timestamps ("MM/DD/YYYY HH:MM:SS: " is 21
// characters).
inline std::vector<std::string> LogMessages(const std::filesystem::path& logPath)
{
    std::vector<std::string> messages;
    const std::string text = ReadAll(logPath);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        messages.push_back(line.size() >= 21 ? line.substr(21) : line);
        start = end + 2;
    }
    return messages;
}
