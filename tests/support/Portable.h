// The few system calls the tests need that Windows names differently: environment variables, a
// fresh folder of a unique name, a symbolic link.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>

#ifdef _WIN32
#include <random>
#else
#include <unistd.h>
#endif

inline void SetEnvironmentVariableTo(const char* name, const std::string& value)
{
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

inline void RemoveEnvironmentVariable(const char* name)
{
#ifdef _WIN32
    // An empty value removes the variable.
    _putenv_s(name, "");
#else
    unsetenv(name);
#endif
}

// Replaces the trailing "XXXXXX" of `pattern` and makes that folder, only the user's; false when
// no folder could be made.
inline bool MakeUniqueFolder(std::string& pattern)
{
#ifdef _WIN32
    const std::size_t at = pattern.size() - 6;
    if (pattern.size() < 6 || pattern.compare(at, 6, "XXXXXX") != 0)
        return false;
    static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937 rng(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        for (std::size_t i = at; i < pattern.size(); ++i)
            pattern[i] = digits[rng() % (sizeof digits - 1)];
        if (CreateDirectoryA(pattern.c_str(), nullptr))
            return true;
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return false;
    }
    return false;
#else
    return mkdtemp(pattern.data()) != nullptr;
#endif
}

// A symbolic link at `link` to the file `target`; false when none could be made. The Windows
// standard library makes none, and Wine 8's CreateSymbolicLinkW reports success without making
// one, so on Windows the link must also be there afterwards, seen as a link (a reparse point).
inline bool MakeFileLink(const std::filesystem::path& target, const std::filesystem::path& link)
{
#ifdef _WIN32
    if (!CreateSymbolicLinkW(link.wstring().c_str(), target.wstring().c_str(),
                             SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
        return false;
    const DWORD attributes = GetFileAttributesW(link.wstring().c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
#else
    std::error_code ec;
    std::filesystem::create_symlink(target, link, ec);
    return !ec;
#endif
}
