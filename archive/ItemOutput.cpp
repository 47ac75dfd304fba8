// Where unpacked items land: folders and files below the extraction root, never reached through a link.
#include "archive/ItemOutput.h"

#include <string_view>
#include <vector>

#include "core/PathSegments.h"

#ifdef _WIN32
#include <windows.h>

#include "core/WideText.h"
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifndef _WIN32

namespace {

#ifdef O_PATH
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// The next folder down, never through a link: a link planted below the root (in a shared temporary
// folder, say) must not carry the extraction elsewhere.
int OpenSubfolder(int dirFd, std::string_view segment)
{
    if (segment == "..")
        return -1;
    const std::string name(segment);
    return openat(dirFd, name.c_str(), kFolderFlags | O_NOFOLLOW);
}

bool SkippedSegment(std::string_view segment)
{
    return segment.empty() || segment == ".";
}

} // namespace

void CreateItemFolders(const std::string& root, const std::string& folderPath)
{
    int dirFd = open(root.c_str(), kFolderFlags);
    if (dirFd < 0)
        return;
    for (std::string_view segment : SplitPath(folderPath)) {
        if (SkippedSegment(segment))
            continue;
        if (segment != "..")
            mkdirat(dirFd, std::string(segment).c_str(), 0777);
        const int next = OpenSubfolder(dirFd, segment);
        close(dirFd);
        if (next < 0)
            return;
        dirFd = next;
    }
    close(dirFd);
}

CItemOutputFile::~CItemOutputFile()
{
    Close();
}

bool CItemOutputFile::Create(const std::string& root, const std::string& name, std::uint32_t attributes)
{
    Close();
    const std::size_t slash = name.rfind('/');
    const std::string_view folder = slash == std::string::npos ? std::string_view{}
                                                               : std::string_view(name).substr(0, slash);
    std::string leaf = slash == std::string::npos ? name : name.substr(slash + 1);

    int dirFd = open(root.c_str(), kFolderFlags);
    if (dirFd < 0)
        return false;
    if (!folder.empty()) {
        for (std::string_view segment : SplitPath(folder)) {
            if (SkippedSegment(segment))
                continue;
            const int next = OpenSubfolder(dirFd, segment);
            close(dirFd);
            if (next < 0)
                return false;
            dirFd = next;
        }
    }

    // Windows refuses to overwrite a read-only file; root here would not, so the mode is checked.
    struct stat existing {};
    const bool exists = fstatat(dirFd, leaf.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && S_ISREG(existing.st_mode) && (existing.st_mode & 0222) == 0) {
        close(dirFd);
        return false;
    }

    const bool readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    // O_NONBLOCK keeps a FIFO of that name from hanging the open; regular files ignore it.
    const int fd = openat(dirFd, leaf.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                          readOnly ? 0444 : 0666);
    if (fd < 0) {
        close(dirFd);
        return false;
    }
    // An overwritten file takes the item's read-only state, as CREATE_ALWAYS gives it on Windows.
    if (exists && readOnly)
        fchmod(fd, existing.st_mode & 07555);
    m_fd = fd;
    m_dirFd = dirFd;
    m_leaf = std::move(leaf);
    return true;
}

bool CItemOutputFile::Write(const void* data, std::size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(m_fd, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void CItemOutputFile::SetTimes(const FILETIME& /*creation: Linux keeps no settable creation time*/,
                               const FILETIME& access, const FILETIME& write)
{
    struct stat st {};
    if (m_fd < 0 || fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode))
        return;
    auto toTimespec = [](const FILETIME& ft) {
        if (FileTimeToUInt64(ft) == 0) {
            std::timespec omit{};
            omit.tv_nsec = UTIME_OMIT;
            return omit;
        }
        return FileTimeToTimespec(ft);
    };
    const struct timespec times[2] = {toTimespec(access), toTimespec(write)};
    utimensat(m_dirFd, m_leaf.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

bool CItemOutputFile::Close()
{
    bool ok = true;
    if (m_fd >= 0) {
        ok = close(m_fd) == 0;
        m_fd = -1;
    }
    if (m_dirFd >= 0) {
        close(m_dirFd);
        m_dirFd = -1;
    }
    m_leaf.clear();
    return ok;
}

#else // _WIN32

namespace {

// The wide path of a folder below root, "\\?\" first so that the limit of MAX_PATH does not apply:
// backslashes only, without empty or "." segments, which such a path takes literally.
std::wstring LongPathBelow(const std::string& root, const std::vector<std::string_view>& segments)
{
    std::string path = root;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    if (path.rfind("\\\\?\\", 0) != 0)
        path = path.rfind("\\\\", 0) == 0 ? "\\\\?\\UNC\\" + path.substr(2) : "\\\\?\\" + path;
    for (std::string_view segment : segments) {
        if (segment.empty() || segment == ".")
            continue;
        if (path.back() != '\\')
            path += '\\';
        path.append(segment);
    }
    return Wide(path);
}

// A folder of its own at path, not a link (a symbolic link or junction: any reparse point).
bool IsRealFolder(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

} // namespace

void CreateItemFolders(const std::string& root, const std::string& folderPath)
{
    std::vector<std::string_view> walked;
    for (std::string_view segment : SplitPath(folderPath, "/\\")) {
        if (segment == "..")
            return;
        walked.push_back(segment);
        const std::wstring path = LongPathBelow(root, walked);
        CreateDirectoryW(path.c_str(), nullptr);
        if (!IsRealFolder(path))
            return;
    }
}

CItemOutputFile::~CItemOutputFile()
{
    Close();
}

bool CItemOutputFile::Create(const std::string& root, const std::string& name, std::uint32_t attributes)
{
    Close();
    // A Windows name may carry either separator.
    std::vector<std::string_view> segments = SplitPath(name, "/\\");
    const std::string_view leaf = segments.back();
    segments.pop_back();
    // Every folder on the way is a real one: a link planted below the root never carries the file elsewhere.
    std::vector<std::string_view> walked;
    for (std::string_view segment : segments) {
        if (segment == "..")
            return false;
        walked.push_back(segment);
        if (!IsRealFolder(LongPathBelow(root, walked)))
            return false;
    }
    if (leaf.empty() || leaf == "." || leaf == "..")
        return false;
    walked.push_back(leaf);
    const std::wstring path = LongPathBelow(root, walked);

    // A read-only file is never overwritten, a link at the name never written through; the checks are
    // made here too, as not every system refuses (Wine run by the superuser writes over a read-only file).
    const DWORD existing = GetFileAttributesW(path.c_str());
    if (existing != INVALID_FILE_ATTRIBUTES &&
        (existing & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)))
        return false;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              attributes | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        CloseHandle(file);
        return false;
    }
    // An overwritten file takes the item's read-only state as well, which CREATE_ALWAYS promises but
    // not every system gives.
    if ((attributes & FILE_ATTRIBUTE_READONLY) && !(info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) {
        FILE_BASIC_INFO basic{};
        basic.FileAttributes = info.dwFileAttributes | FILE_ATTRIBUTE_READONLY;
        SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic);
    }
    m_file = file;
    return true;
}

bool CItemOutputFile::Write(const void* data, std::size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const DWORD chunk = static_cast<DWORD>(size > 1u << 30 ? 1u << 30 : size);
        DWORD written = 0;
        if (!WriteFile(static_cast<HANDLE>(m_file), p, chunk, &written, nullptr) || written == 0)
            return false;
        p += written;
        size -= written;
    }
    return true;
}

void CItemOutputFile::SetTimes(const FILETIME& creation, const FILETIME& access, const FILETIME& write)
{
    if (m_file && GetFileType(static_cast<HANDLE>(m_file)) == FILE_TYPE_DISK)
        SetFileTime(static_cast<HANDLE>(m_file), &creation, &access, &write);
}

bool CItemOutputFile::Close()
{
    bool ok = true;
    if (m_file) {
        ok = CloseHandle(static_cast<HANDLE>(m_file)) != 0;
        m_file = nullptr;
    }
    return ok;
}

#endif
