// Local files and logs of a network test process, in a folder of its own: tests run side by side,
// and a fixed name in the shared temporary folder is open to anyone. Removed when the process ends.
#pragma once
#include <filesystem>
#include <string>

#include "support/ScratchDir.h"

inline std::string ScratchPath(const std::string& name)
{
    static ScratchDir folder("kestrune-ftp-");
    return (folder.path() / name).string();
}
