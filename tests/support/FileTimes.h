// A file's last write and access times as whole seconds since 1970 and the nanoseconds past them.
#pragma once
#include <cstdint>
#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

struct FileTime {
    std::int64_t seconds = -1;
    long nanoseconds = -1;
};

struct FileTimes {
    FileTime write;
    FileTime access;
};

// The link's own times where path is a link; {-1, -1} when the entry cannot be read.
inline FileTimes ReadFileTimes(const std::filesystem::path& path)
{
    FileTimes times;
#ifdef _WIN32
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return times;
    auto convert = [](const FILETIME& ft) {
        const std::uint64_t ticks = static_cast<std::uint64_t>(ft.dwHighDateTime) << 32 | ft.dwLowDateTime;
        FileTime t;
        t.seconds = static_cast<std::int64_t>(ticks / 10000000) - 11644473600LL;
        t.nanoseconds = static_cast<long>(ticks % 10000000 * 100);
        return t;
    };
    times.write = convert(data.ftLastWriteTime);
    times.access = convert(data.ftLastAccessTime);
#else
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return times;
    times.write = {st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    times.access = {st.st_atim.tv_sec, st.st_atim.tv_nsec};
#endif
    return times;
}
