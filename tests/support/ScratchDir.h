// A fresh folder below the system's temporary folder, only its user may enter it; removed with
// everything in it, read-only entries included.
#pragma once
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

#include "support/FileLinks.h"

class ScratchDir {
public:
    explicit ScratchDir(const std::string& prefix = "kestrune-test-")
    {
        namespace fs = std::filesystem;
        const fs::path base = fs::temp_directory_path();
        std::random_device random;
        // Up to 100 random names are tried; a name already taken makes create_directory return
        // false, and the loop moves on to the next one.
        for (int attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
            const fs::path candidate = base / (prefix + std::to_string(random() % 1000000000u));
            std::error_code ec;
            if (fs::create_directory(candidate, ec))
                m_path = candidate;
        }
        if (m_path.empty())
            throw std::runtime_error("cannot make a scratch folder in " + base.string());
        // Replacing the permissions leaves only the owner's read, write and execute bits, whatever
        // the umask gave.
        fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::replace);
    }
    // RemoveTree never follows a link, so a link planted inside cannot lead to files outside being
    // deleted.
    ~ScratchDir() { RemoveTree(m_path); }
    // Copying is deleted so that only one object removes the folder.
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};
