// The application object: runs the wizard over its one state, and keeps the site settings per user.
#pragma once
#include <string>

#include "pages/WizardState.h"

class CInstallerApp : private ISiteSettings {
public:
    CInstallerApp();
    ~CInstallerApp() override;

    // Runs the whole wizard; always returns false (no application message loop follows).
    bool InitInstance();

    // The installer log and resource copies, shared with everything below the window.
    void Log(const std::string& strMessage);
    std::string SaveResourceToTemp(unsigned nResourceID, const char* lpszType, const char* lpszFileName);

    // The application's name: the executable's file name without its extension. Captions every
    // message box and names the settings.
    std::string GetAppName() const;

    // Per-user settings: SetRegistryKey names the company under which the application keeps them.
    void SetRegistryKey(const std::string& strCompany);
    std::string GetProfileString(const std::string& section, const std::string& entry, const std::string& strDefault);
    bool WriteProfileString(const std::string& section, const std::string& entry, const std::string& value);
    // Ends the settings store selected by SetRegistryKey (what is written is already saved).
    void CloseSettings();

    // The "Settings" section, as the site information page keeps its values.
    ISiteSettings& SiteSettings() { return *this; }

private:
    std::string Read(const std::string& strEntry, const std::string& strDefault) override;
    void Write(const std::string& strEntry, const std::string& strValue) override;

    bool m_bSettingsFailureLogged = false;
};

extern CInstallerApp theApp;
