// Links planted by tests, and removal of a test's tree that never follows one.
#pragma once
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <windows.h>

#include <string>
#include <vector>
#endif

// Makes a symbolic link at `at` pointing at `target` (a folder link when folder is set). False when this
// system cannot make one: Windows without the right to, or Wine, whose CreateSymbolicLinkW makes nothing.
inline bool MakeLink(const std::filesystem::path& target, const std::filesystem::path& at, bool folder)
{
#ifdef _WIN32
    const DWORD flags = (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    if (!CreateSymbolicLinkW(at.c_str(), target.c_str(), flags))
        return false;
    const DWORD attributes = GetFileAttributesW(at.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
#else
    std::error_code ec;
    if (folder)
        std::filesystem::create_directory_symlink(target, at, ec);
    else
        std::filesystem::create_symlink(target, at, ec);
    return !ec;
#endif
}

// Whether links can be made in the folder at all (by making one and removing it).
inline bool LinksCanBeMade(const std::filesystem::path& folder)
{
    const std::filesystem::path probe = folder / "link-probe";
    if (!MakeLink(folder, probe, true))
        return false;
#ifdef _WIN32
    RemoveDirectoryW(probe.c_str());
#else
    std::filesystem::remove(probe);
#endif
    return true;
}

#ifdef _WIN32
// A link, whether to a file or a folder: GetFileAttributes reports it as a reparse point.
inline bool IsLinkAt(const std::filesystem::path& p)
{
    const DWORD attributes = GetFileAttributesW(p.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// The standard library here sees no links and would empty the folder a link points at: entries are
// walked by hand, links removed as links, read-only entries made writable first.
inline void RemoveTreeWin(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    if (attributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        DeleteFileW(path.c_str());
        return;
    }
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        std::vector<std::wstring> names;
        WIN32_FIND_DATAW entry;
        const HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &entry);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = entry.cFileName;
                if (name != L"." && name != L"..")
                    names.push_back(name);
            } while (FindNextFileW(find, &entry));
            FindClose(find);
        }
        for (const std::wstring& name : names)
            RemoveTreeWin(path + L"\\" + name);
    }
    RemoveDirectoryW(path.c_str());
}
#else
inline bool IsLinkAt(const std::filesystem::path& p)
{
    return std::filesystem::is_symlink(p);
}
#endif

// Removes the tree at path with everything in it, read-only entries included, never through a link.
inline void RemoveTree(const std::filesystem::path& path)
{
#ifdef _WIN32
    RemoveTreeWin(path.wstring());
#else
    namespace fs = std::filesystem;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add | fs::perm_options::nofollow, ec);
    fs::remove_all(path, ec);
#endif
}
