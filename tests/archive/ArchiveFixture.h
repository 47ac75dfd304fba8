// Fixture for the archive reader's tests: an extraction root, a sibling that must stay empty, the archive.
#pragma once
#include <gtest/gtest.h>

#include <cstring>

#include "archive/Archive.h"
#include "archive/TestZip.h"
#include "support/FileTimes.h"

namespace testzip {

class ArchiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directory(root);
        fs::create_directory(outside);
    }

    // Opens the archive with the extraction root as the current directory.
    ArchivePtr OpenAtRoot(const fs::path& path) const
    {
        CurrentDir cd(root);
        return ArchivePtr(OpenArchive(path.string()));
    }

    ArchivePtr OpenEntries(const std::vector<Entry>& entries) const
    {
        WriteZip(zipPath, entries);
        return OpenAtRoot(zipPath);
    }

    ArchivePtr OpenRaw(const RawZip& raw) const
    {
        WriteBytes(zipPath, raw.bytes);
        return OpenAtRoot(zipPath);
    }

    // Everything in the scratch folder that is neither below the root nor the archive itself.
    std::vector<std::string> StrayFiles() const
    {
        std::vector<std::string> stray;
        for (const std::string& name : ListTree(scratch.path()))
            if (name != "root/" && name.rfind("root/", 0) != 0 && name != "outside/" && name != "test.zip")
                stray.push_back(name);
        return stray;
    }

    static ArchiveItem Sentinel()
    {
        ArchiveItem item;
        std::memset(&item, 0xAB, sizeof item);
        return item;
    }

    static bool IsSentinel(const ArchiveItem& item)
    {
        const ArchiveItem sentinel = Sentinel();
        return std::memcmp(&item, &sentinel, sizeof item) == 0;
    }

    // Who may write the entry itself (never a link's target); on Windows the read-only attribute.
    static fs::perms WritePerms(const fs::path& path)
    {
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(path, ec);
        EXPECT_FALSE(ec) << path;
        return status.permissions() & (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write);
    }

    static FileTimes Times(const fs::path& path)
    {
        const FileTimes times = ReadFileTimes(path);
        EXPECT_GE(times.write.seconds, 0) << path;
        return times;
    }

    ScratchDir scratch;
    const fs::path root = scratch.path() / "root";
    const fs::path outside = scratch.path() / "outside";
    const fs::path zipPath = scratch.path() / "test.zip";
};

inline std::uint64_t Ticks(const FILETIME& ft)
{
    return FileTimeToUInt64(ft);
}

} // namespace testzip
