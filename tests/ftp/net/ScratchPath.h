// Local files and logs of a network test process, in a folder of its own: tests run side by side,
// and a fixed name in the shared temporary folder is open to anyone. Removed when the process ends.
#pragma once
#include <filesystem>
#include <string>

#include "support/Portable.h"

inline std::string ScratchPath(const std::string& name)
{
    struct Folder {
        Folder()
        {
            std::string pattern = (std::filesystem::temp_directory_path() / "kestrune-ftp-XXXXXX").string();
            if (MakeUniqueFolder(pattern))
                path = pattern;
        }
        ~Folder()
        {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
        std::filesystem::path path;
    };
    static Folder folder;
    return (folder.path / name).string();
}
