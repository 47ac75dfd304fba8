// File names the program keeps as UTF-8 (the temporary folder, the archive's names) as the system's
// paths and back: on Windows the wide names of its wide calls, since its narrow calls and a path made
// from a narrow string read the ANSI code page, where "é" is not what UTF-8 makes of it.
#pragma once
#include <filesystem>
#include <string>

inline std::filesystem::path PathFromUtf8(const std::string& text)
{
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string Utf8FromPath(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}
