// The installer's shared log and resource copies.
#include "core/InstallerCore.h"

#include "core/ResourceTable.h"
#include "core/TempFolder.h"

// The one shared object, built during static initialization, so its constructor opens the log
// before main runs.
CInstallerCore theCore;

CInstallerCore::CInstallerCore()
{
    m_log.Open("QVInstaller.log");
}

CInstallerCore::~CInstallerCore() = default;

void CInstallerCore::Log(const std::string& strMessage)
{
    m_log.Write(strMessage);
}

// Each failure (no such resource, no temporary folder, an unwritable file) gives an empty path;
// the name is appended directly because GetTempFolder ends with a separator.
std::string CInstallerCore::SaveResourceToTemp(unsigned nResourceID, const char* lpszType, const char* lpszFileName)
{
    const ResourceEntry* res = FindResourceEntry(nResourceID, lpszType);
    if (!res)
        return {};
    const std::string folder = GetTempFolder();
    if (folder.empty())
        return {};
    std::string path = folder + lpszFileName;
    if (!WriteFileNoFollow(path, res->data, res->size))
        return {};
    return path;
}
