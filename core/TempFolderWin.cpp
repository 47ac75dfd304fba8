// The installer's temporary folder on Windows: a folder of its own, "kestrune-installer", in the
// user's temporary folder (GetTempPath: TMP, TEMP or the profile's), made and emptied without ever
// following a link (a symbolic link or a junction: any reparse point) to what it points at.
#include "core/TempFolder.h"

#include <windows.h>

#include <mutex>
#include <string_view>
#include <vector>

#include "core/PathSegments.h"
#include "core/WideText.h"

namespace {

std::vector<std::wstring> SplitRelative(std::string_view path)
{
    std::vector<std::wstring> parts;
    for (std::string_view part : SplitPath(path, "/\\"))
        if (!part.empty() && part != ".")
            parts.push_back(Wide(std::string(part)));
    return parts;
}

std::wstring WithSeparator(std::wstring path)
{
    if (!path.empty() && path.back() != L'\\' && path.back() != L'/')
        path += L'\\';
    return path;
}

constexpr DWORD kNoEntry = INVALID_FILE_ATTRIBUTES;

bool IsLink(DWORD attributes)
{
    return attributes != kNoEntry && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool IsRealFolder(DWORD attributes)
{
    return attributes != kNoEntry && (attributes & FILE_ATTRIBUTE_DIRECTORY) && !IsLink(attributes);
}

// Removes one entry that is not a real folder: a link as a link (never its target), or a file, read-only
// or not.
bool RemoveEntry(const std::wstring& path, DWORD attributes)
{
    if (attributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return RemoveDirectoryW(path.c_str()) != 0; // a directory link or junction
    return DeleteFileW(path.c_str()) != 0;
}

// Empties a real folder, depth first; links inside are removed as links.
void EmptyFolder(const std::wstring& folder, int depth)
{
    WIN32_FIND_DATAW entry;
    const HANDLE find = FindFirstFileW((WithSeparator(folder) + L"*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return;
    std::vector<std::pair<std::wstring, DWORD>> entries;
    do {
        const std::wstring name = entry.cFileName;
        if (name != L"." && name != L"..")
            entries.emplace_back(name, entry.dwFileAttributes);
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    for (const auto& [name, attributes] : entries) {
        const std::wstring path = WithSeparator(folder) + name;
        if (IsRealFolder(attributes) && depth < 64) {
            EmptyFolder(path, depth + 1);
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            RemoveDirectoryW(path.c_str());
        } else {
            RemoveEntry(path, attributes);
        }
    }
}

// The folder at path, made or taken; anything else at the name (a link, a file) is removed first.
bool MakeOwnFolder(const std::wstring& path)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (IsRealFolder(attributes))
        return true;
    if (attributes != kNoEntry)
        RemoveEntry(path, attributes);
    if (!CreateDirectoryW(path.c_str(), nullptr))
        return false;
    return IsRealFolder(GetFileAttributesW(path.c_str()));
}

std::mutex s_mutex;
std::wstring s_cachedBase, s_cachedFolder;

} // namespace

std::string GetTempFolder()
{
    wchar_t buffer[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
    if (n == 0 || n > MAX_PATH)
        return {};
    wchar_t full[MAX_PATH + 1];
    const DWORD m = GetFullPathNameW(buffer, MAX_PATH + 1, full, nullptr);
    if (m == 0 || m > MAX_PATH)
        return {};
    const std::wstring base = WithSeparator(full);

    // One folder for the whole run, as long as the base stays the same and the folder stays a folder.
    const std::lock_guard<std::mutex> lock(s_mutex);
    if (s_cachedBase == base && IsRealFolder(GetFileAttributesW(s_cachedFolder.c_str())))
        return Utf8(WithSeparator(s_cachedFolder));

    std::wstring folder = base + L"kestrune-installer";
    if (!MakeOwnFolder(folder)) {
        // Something at the name that cannot be removed: a fresh folder of a new name.
        const std::wstring stem = folder + L"-";
        bool made = false;
        for (unsigned attempt = 0; attempt < 100 && !made; ++attempt) {
            folder = stem + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(attempt);
            made = CreateDirectoryW(folder.c_str(), nullptr) && IsRealFolder(GetFileAttributesW(folder.c_str()));
        }
        if (!made)
            return {};
    }
    s_cachedBase = base;
    s_cachedFolder = folder;
    return Utf8(WithSeparator(folder));
}

void RemoveTempFolder()
{
    const std::lock_guard<std::mutex> lock(s_mutex);
    if (s_cachedFolder.empty() || !IsRealFolder(GetFileAttributesW(s_cachedFolder.c_str())))
        return;
    EmptyFolder(s_cachedFolder, 0);
    RemoveDirectoryW(s_cachedFolder.c_str());
    s_cachedFolder.clear();
    s_cachedBase.clear();
}

bool WriteFileNoFollow(const std::string& strPath, const void* data, std::size_t size)
{
    const std::wstring path = Wide(strPath);
    // A link at the name is removed as a link, never written through; a folder there is a failure.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (IsLink(attributes) && !RemoveEntry(path, attributes))
        return false;
    // The link itself, not its target, should one appear at the name meanwhile.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info{};
    bool ok = GetFileInformationByHandle(file, &info) && !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    const char* p = static_cast<const char*>(data);
    while (ok && size > 0) {
        const DWORD chunk = static_cast<DWORD>(size > 1u << 30 ? 1u << 30 : size);
        DWORD written = 0;
        ok = WriteFile(file, p, chunk, &written, nullptr) && written > 0;
        p += written;
        size -= written;
    }
    if (!CloseHandle(file))
        ok = false;
    return ok;
}

bool RemoveBelowNoFollow(const std::string& strRoot, const std::string& strRelative, bool bFolder)
{
    const std::vector<std::wstring> parts = SplitRelative(strRelative);
    if (parts.empty())
        return false;
    std::wstring path = Wide(strRoot);
    while (path.size() > 1 && (path.back() == L'\\' || path.back() == L'/'))
        path.pop_back();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (parts[i] == L"..")
            return false;
        path = WithSeparator(path) + parts[i];
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes == kNoEntry)
            return false;
        if (IsLink(attributes))
            return RemoveEntry(path, attributes);
        const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (i + 1 < parts.size()) {
            if (!folder)
                return false;
            continue;
        }
        if (folder != bFolder)
            return false;
        if (folder) {
            SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
            return RemoveDirectoryW(path.c_str()) != 0;
        }
        return RemoveEntry(path, attributes);
    }
    return false;
}
