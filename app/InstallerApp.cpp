// The application object's plain parts: construction, the log and resource copies.
#include "app/InstallerApp.h"

#include "app/ResourceTable.h"

CInstallerApp theApp;

CInstallerApp::CInstallerApp()
{
    m_log.Open("QVInstaller.log");
}

CInstallerApp::~CInstallerApp() = default;

void CInstallerApp::Log(const std::string& strMessage)
{
    m_log.Write(strMessage);
}

std::string CInstallerApp::SaveResourceToTemp(unsigned nResourceID, const char* lpszType, const char* lpszFileName)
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
