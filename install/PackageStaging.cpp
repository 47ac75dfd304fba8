// Package staging: the embedded web application unpacked into the temporary folder and indexed for upload.
#include "install/PackageStaging.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "core/InstallerCore.h"
#include "core/TempFolder.h"
#include "core/Utf8Path.h"
#include "res/ResourceIds.h"
#include "archive/Archive.h"

namespace {

constexpr unsigned kPackageResourceId = IDR_PACKAGE;

void BeginStaging(StagingResult& result, const std::string& strZipPath)
{
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    result.strSavedDir = ec ? std::string() : Utf8FromPath(cwd);
    if (ec)
        theCore.Log("The current folder cannot be read (" + ec.message() +
                   "); after unpacking the installer moves to another folder");
    result.strTempDir = GetTempFolder();
    result.strZipPath = strZipPath;
    result.nFileCount = 0;
    result.strTopFolder.clear();
    result.mapDirFiles.clear();
    result.mapLevelDirs.clear();
    result.setUnpackFailed.clear();
}

// Where to go when the folder the run started in cannot be entered again (it was deleted, say):
// never stay in the temporary folder, where every relative path would land among the staged files.
std::vector<std::string> FallbackFolders()
{
    std::vector<std::string> folders;
#ifdef _WIN32
    // The wide environment: the narrow one holds the profile's name in the ANSI code page.
    const wchar_t* home = _wgetenv(L"USERPROFILE");
#else
    const char* home = std::getenv("HOME");
#endif
    if (home && *home)
        folders.push_back(Utf8FromPath(home));
    std::error_code ec;
    const std::filesystem::path root = std::filesystem::temp_directory_path(ec).root_path();
    folders.push_back(ec || root.empty() ? Utf8FromPath(std::filesystem::path("/").make_preferred())
                                         : Utf8FromPath(root));
    return folders;
}

void RestoreCurrentDirectory(const StagingResult& result)
{
    std::error_code ec;
    if (!result.strSavedDir.empty()) {
        std::filesystem::current_path(PathFromUtf8(result.strSavedDir), ec);
        if (!ec)
            return;
        theCore.Log("Could not return to the folder " + result.strSavedDir + ": " + ec.message());
    }
    for (const std::string& folder : FallbackFolders()) {
        std::filesystem::current_path(PathFromUtf8(folder), ec);
        if (!ec) {
            theCore.Log("The current folder is now " + folder);
            return;
        }
    }
    theCore.Log("No folder could be entered; the current folder stays " + result.strTempDir);
}

bool FailExtraction(IInstallView& view, const StagingResult& result)
{
    RestoreCurrentDirectory(result);
    theCore.Log("Failed.");
    view.ShowMessage("Failed to extract ZIP package");
    return false;
}

void IndexEntry(StagingResult& result, const ArchiveItem& item)
{
    const std::string name = item.name;
    if (item.attributes & FILE_ATTRIBUTE_DIRECTORY) {
        const int depth = CountSlashes(name);
        if (depth == 1 && result.strTopFolder.empty())
            result.strTopFolder = name;
        result.mapLevelDirs[depth].push_back(name);
    } else {
        const std::size_t slash = name.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
        result.mapDirFiles[folder].push_back(name);
        ++result.nFileCount;
    }
}

bool UnpackPackage(IInstallView& view, StagingResult& result)
{
    if (result.strZipPath.empty()) {
        view.ShowMessage("Failed to open package");
        theCore.Log("Failed to open package");
        return false;
    }

    view.SetStatusText("Opening zipped package...");
    theCore.Log("Opening zipped package...");

    // The archive takes the current directory as the folder to unpack into.
    std::error_code ec;
    std::filesystem::current_path(PathFromUtf8(result.strTempDir), ec);
    if (ec) {
        theCore.Log("Could not enter the temporary folder " + result.strTempDir + ": " + ec.message());
        return FailExtraction(view, result);
    }
    ArchivePtr archive(OpenArchive(result.strZipPath));
    if (!archive)
        return FailExtraction(view, result);

    ArchiveItem item{};
    GetArchiveItem(archive.get(), -1, item);
    const int count = item.index;
    theCore.Log("ZIP opened. Contains " + std::to_string(count) + " items");

    view.SetStatusText("Extracting files ...");
    theCore.Log("Extracting files ...");

    for (int i = 0; i < count; ++i) {
        const int read = GetArchiveItem(archive.get(), i, item);
        if (read != ARCHIVE_OK) {
            // The record would still hold the previous entry; indexing it would stage that one twice.
            char code[16];
            std::snprintf(code, sizeof code, "0x%X", static_cast<unsigned>(read));
            theCore.Log("Skipped entry " + std::to_string(i) + " of the package: its record cannot be read (error " +
                       code + ")");
            continue;
        }
        IndexEntry(result, item);
        if (UnzipArchiveItem(archive.get(), i, item.name) != ARCHIVE_OK &&
            !(item.attributes & FILE_ATTRIBUTE_DIRECTORY))
            result.setUnpackFailed.insert(item.name);
    }

    RestoreCurrentDirectory(result);
    archive.reset();
    return true;
}

} // namespace

bool StagePackage(IInstallView& view, StagingResult& result)
{
    BeginStaging(result, {});
    result.strZipPath = theCore.SaveResourceToTemp(kPackageResourceId, "PACKAGE", "qv3.zip");
    return UnpackPackage(view, result);
}

bool StagePackageFile(IInstallView& view, StagingResult& result, const std::string& strZipPath)
{
    BeginStaging(result, strZipPath);
    return UnpackPackage(view, result);
}

int CountSlashes(const std::string& strName)
{
    return static_cast<int>(std::count(strName.begin(), strName.end(), '/'));
}

void RemoveStagedFiles(std::unordered_map<std::string, std::vector<std::string>>& mapDirFiles,
                       std::unordered_map<int, std::vector<std::string>>& mapLevelDirs,
                       const std::string& strTempDir)
{
    int deepest = 0;
    for (const auto& level : mapLevelDirs)
        deepest = std::max(deepest, level.first);
    // Removal goes through RemoveBelowNoFollow: a link planted where a staged file or folder should
    // be is removed itself, and whatever it points at is never touched.
    for (int depth = deepest; depth >= 1; --depth) {
        const auto level = mapLevelDirs.find(depth);
        // A package without an entry for every directory leaves gaps; the depths around them still go.
        if (level == mapLevelDirs.end())
            continue;
        for (const std::string& dir : level->second) {
            const auto files = mapDirFiles.find(dir);
            if (files != mapDirFiles.end()) {
                for (const std::string& file : files->second)
                    RemoveBelowNoFollow(strTempDir, file, false);
                mapDirFiles.erase(files);
            }
            RemoveBelowNoFollow(strTempDir, dir, true);
        }
        mapLevelDirs.erase(level);
    }
    mapDirFiles.clear();
    mapLevelDirs.clear();
}
