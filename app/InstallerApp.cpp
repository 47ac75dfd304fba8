// The application object: start-up, the wizard run and the per-user settings.
#include "app/InstallerApp.h"

#include <memory>

#include <wx/app.h>
#include <wx/config.h>
#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/image.h>
#include <wx/stdpaths.h>

#include "app/HostTrustStore.h"
#include "app/InstallerWizard.h"
#include "core/InstallerCore.h"
#include "core/TempFolder.h"
#include "pages/FolderPage.h"
#include "pages/InstallPage.h"
#include "pages/SiteInfoPage.h"

CInstallerApp theApp;

CInstallerApp::CInstallerApp() = default;

CInstallerApp::~CInstallerApp() = default;

void CInstallerApp::Log(const std::string& strMessage)
{
    theCore.Log(strMessage);
}

std::string CInstallerApp::SaveResourceToTemp(unsigned nResourceID, const char* lpszType, const char* lpszFileName)
{
    return theCore.SaveResourceToTemp(nResourceID, lpszType, lpszFileName);
}

std::string CInstallerApp::Read(const std::string& strEntry, const std::string& strDefault)
{
    return GetProfileString("Settings", strEntry, strDefault);
}

void CInstallerApp::Write(const std::string& strEntry, const std::string& strValue)
{
    WriteProfileString("Settings", strEntry, strValue);
}

std::string CInstallerApp::GetAppName() const
{
    if (wxTheApp)
        return wxTheApp->GetAppName().utf8_string();
    return "kestrune-installer";
}

void CInstallerApp::SetRegistryKey(const std::string& strCompany)
{
    // The settings must never bring up the framework's own error boxes: values that cannot be kept are
    // lost silently, with a line in the log.
    wxLogNull quiet;
    m_bSettingsFailureLogged = false;
    // On Windows this is HKCU\Software\<company>\<app>; elsewhere the user's config file of the
    // application, ~/.config/<app>.conf (or below XDG_CONFIG_HOME).
    wxStandardPaths::Get().SetFileLayout(wxStandardPaths::FileLayout_XDG);
#ifndef __WINDOWS__
    // A new account may have no configuration folder yet; the settings file could not be written.
    const wxString dir = wxStandardPaths::Get().GetUserConfigDir();
    if (!wxFileName::DirExists(dir) && !wxFileName::Mkdir(dir, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL)) {
        Log("The settings folder " + dir.utf8_string() + " cannot be created; the settings will not be kept");
        m_bSettingsFailureLogged = true;
    }
#endif
    auto* config = new wxConfig(wxString::FromUTF8(GetAppName()), wxString::FromUTF8(strCompany));
    // Values come back exactly as they were stored: "joe$USER" is a user name, not a variable.
    config->SetExpandEnvVars(false);
    delete wxConfigBase::Set(config);
}

void CInstallerApp::CloseSettings()
{
    wxLogNull quiet;
    delete wxConfigBase::Set(nullptr);
}

std::string CInstallerApp::GetProfileString(const std::string& section, const std::string& entry,
                                            const std::string& strDefault)
{
    wxConfigBase* config = wxConfigBase::Get(false);
    if (!config)
        return strDefault;
    wxLogNull quiet;
    wxString value;
    if (!config->Read(wxString::FromUTF8(section + "/" + entry), &value))
        return strDefault;
    return value.utf8_string();
}

bool CInstallerApp::WriteProfileString(const std::string& section, const std::string& entry, const std::string& value)
{
    wxConfigBase* config = wxConfigBase::Get(false);
    if (!config)
        return false;
    wxLogNull quiet;
    const bool ok = config->Write(wxString::FromUTF8(section + "/" + entry), wxString::FromUTF8(value)) &&
                    config->Flush();
    if (!ok) {
        if (!m_bSettingsFailureLogged)
            Log("The settings cannot be saved");
        m_bSettingsFailureLogged = true;
#ifndef __WINDOWS__
        // Otherwise the settings object tries again when it goes, and that attempt would show a box.
        if (auto* file = dynamic_cast<wxFileConfig*>(config))
            file->DisableAutoSave();
#endif
    }
    return ok;
}

bool CInstallerApp::InitInstance()
{
    Log("Started");
    SetRegistryKey("Velmora LLC.");
    if (!wxImage::FindHandler(wxBITMAP_TYPE_JPEG))
        wxInitAllImageHandlers();

    {
        // The state outlives the frame and its pages, which only borrow it; an installation run
        // holds its own share of the connection.
        CHostTrustStore hostTrust;
        CWizardState state(&SiteSettings(), &hostTrust);
        CFolderPage folderPage(state);
        CSiteInfoPage siteInfoPage(state);
        CInstallPage installPage(state);
        CInstallerWizard wizard;
        wizard.m_pages.push_back(&siteInfoPage);
        wizard.m_pages.push_back(&folderPage);
        wizard.m_pages.push_back(&installPage);
        wizard.DoModal();

        Log("Ended");
        theCore.m_log.WriteSeparator();
    }
    CloseSettings();
    // The copies of the resources and anything a run left unpacked go with the program.
    RemoveTempFolder();
    return false;
}
