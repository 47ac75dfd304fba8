// What every part of the installer below the window shares: the installer log and copies of the
// embedded resources in the temporary folder. One object, made before main runs.
#pragma once
#include <string>

#include "log/InstallLog.h"

class CInstallerCore {
public:
    // Opens "QVInstaller.log" in the current directory; runs before main.
    CInstallerCore();
    ~CInstallerCore();
    CInstallerCore(const CInstallerCore&) = delete;
    CInstallerCore& operator=(const CInstallerCore&) = delete;

    void Log(const std::string& strMessage);

    // Writes the custom resource (id, type) to lpszFileName in the user's temporary folder and
    // returns the file's full path, or an empty string when the resource is missing or the file
    // cannot be written.
    std::string SaveResourceToTemp(unsigned nResourceID, const char* lpszType, const char* lpszFileName);

    CInstallLog m_log;
};

extern CInstallerCore theCore;
