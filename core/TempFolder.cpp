// The installer's temporary folder and the files it writes there (POSIX; Windows: TempFolderWin.cpp).
#include "core/TempFolder.h"

#include <filesystem>
#include <mutex>
#include <string_view>
#include <system_error>
#include <vector>

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/PathSegments.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> SplitRelative(std::string_view path)
{
    std::vector<std::string> parts;
    for (std::string_view part : SplitPath(path))
        if (!part.empty() && part != ".")
            parts.emplace_back(part);
    return parts;
}

std::string WithSeparator(std::string s)
{
    if (!s.empty() && s.back() != '/' && s.back() != static_cast<char>(fs::path::preferred_separator))
        s += static_cast<char>(fs::path::preferred_separator);
    return s;
}

bool IsPrivateFolder(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & 07777) == 0700;
}

// Makes the folder, or takes an empty one of ours whose only fault is its mode; anything else at the
// name is removed when that is safe (a link or a file, an empty folder).
bool MakePrivateFolder(const std::string& path)
{
    if (IsPrivateFolder(path))
        return true;
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode))
            unlink(path.c_str());
        else
            rmdir(path.c_str());
    }
    if (mkdir(path.c_str(), 0700) != 0)
        return false;
    // The umask may have taken bits the folder needs; no one else can have entered it meanwhile.
    chmod(path.c_str(), 0700);
    return IsPrivateFolder(path);
}

int OpenFolderNoFollow(int dirFd, const std::string& name)
{
    return openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool IsLinkAt(int dirFd, const std::string& name)
{
    struct stat st {};
    return fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

std::mutex s_mutex;
std::string s_cachedBase, s_cachedFolder;

// Empties the folder open at dirFd (which it closes), depth first; links and files are unlinked,
// folders are entered only when they are folders at the moment they are opened.
void EmptyFolderAt(int dirFd, int depth)
{
    DIR* dir = fdopendir(dirFd);
    if (!dir) {
        close(dirFd);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    for (const std::string& name : names) {
        struct stat st {};
        if (fstatat(dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode) && depth < 64) {
            const int sub = OpenFolderNoFollow(dirfd(dir), name);
            if (sub >= 0)
                EmptyFolderAt(sub, depth + 1);
            unlinkat(dirfd(dir), name.c_str(), AT_REMOVEDIR);
        } else {
            unlinkat(dirfd(dir), name.c_str(), 0);
        }
    }
    closedir(dir);
}

} // namespace

void RemoveTempFolder()
{
    const std::lock_guard<std::mutex> lock(s_mutex);
    if (s_cachedFolder.empty() || !IsPrivateFolder(s_cachedFolder))
        return;
    const int fd = open(s_cachedFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0)
        EmptyFolderAt(fd, 0);
    rmdir(s_cachedFolder.c_str());
    s_cachedFolder.clear();
    s_cachedBase.clear();
}

std::string GetTempFolder()
{
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec || base.empty())
        return {};
    base = fs::absolute(base, ec).lexically_normal();
    if (ec)
        return {};
    std::string baseText = base.string();
    while (baseText.size() > 1 && baseText.back() == '/')
        baseText.pop_back();

    // One folder for the whole run, as long as the base stays the same and the folder stays ours.
    const std::lock_guard<std::mutex> lock(s_mutex);
    std::string& cachedBase = s_cachedBase;
    std::string& cachedFolder = s_cachedFolder;
    if (cachedBase == baseText && IsPrivateFolder(cachedFolder))
        return WithSeparator(cachedFolder);

    std::string folder = WithSeparator(baseText) + "kestrune-installer-" + std::to_string(geteuid());
    if (!MakePrivateFolder(folder)) {
        // Someone else's entry holds the name and cannot be removed: a fresh folder of a new name.
        std::string pattern = folder + "-XXXXXX";
        if (!mkdtemp(pattern.data()))
            return {};
        folder = pattern;
        if (!IsPrivateFolder(folder))
            return {};
    }
    cachedBase = baseText;
    cachedFolder = folder;
    return WithSeparator(folder);
}

bool WriteFileNoFollow(const std::string& strPath, const void* data, std::size_t size)
{
    // O_NONBLOCK keeps a FIFO planted at the name from hanging the open.
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    int fd = open(strPath.c_str(), flags, 0600);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            close(fd);
        else if (errno != ELOOP && errno != ENXIO)
            return false;
        // A link or a special file at the name: remove it (never its target) and make the file anew.
        if (unlink(strPath.c_str()) != 0)
            return false;
        fd = open(strPath.c_str(), flags | O_EXCL, 0600);
        if (fd < 0)
            return false;
    }
    bool ok = ftruncate(fd, 0) == 0;
    const char* p = static_cast<const char*>(data);
    while (ok && size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    if (close(fd) != 0)
        ok = false;
    return ok;
}

bool RemoveBelowNoFollow(const std::string& strRoot, const std::string& strRelative, bool bFolder)
{
    const std::vector<std::string> parts = SplitRelative(strRelative);
    if (parts.empty())
        return false;
    std::string root = strRoot;
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    int dirFd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0)
        return false;
    bool removed = false;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string& name = parts[i];
        if (name == "..")
            break;
        if (IsLinkAt(dirFd, name)) {
            removed = unlinkat(dirFd, name.c_str(), 0) == 0;
            break;
        }
        if (i + 1 == parts.size()) {
            struct stat st {};
            if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) == bFolder)
                removed = unlinkat(dirFd, name.c_str(), bFolder ? AT_REMOVEDIR : 0) == 0;
            break;
        }
        const int next = OpenFolderNoFollow(dirFd, name);
        if (next < 0)
            break;
        close(dirFd);
        dirFd = next;
    }
    close(dirFd);
    return removed;
}
