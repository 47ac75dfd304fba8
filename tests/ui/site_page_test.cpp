// The site information page: its refusals, its title, and the settings kept between runs.
#include <filesystem>
#include <fstream>
#include <iterator>

#include <functional>

#include <wx/settings.h>
#include <wx/textctrl.h>

#include "app/InstallerApp.h"
#include "core/InstallerCore.h"
#include "app/InstallerWizard.h"
#include "pages/FolderPage.h"
#include "pages/InstallPage.h"
#include "pages/SiteInfoPage.h"
#include "res/ResourceIds.h"
#include "support/ReadAll.h"
#include "support/UiTest.h"

namespace {

// One run of the wizard's pages: the settings are loaded when the pages are made and saved when the
// frame is torn down.
struct WizardRun {
    WizardRun()
    {
        wizard.m_pages = {&site, &folder, &install};
        wizard.CreateModeless();
        PumpEvents();
    }
    ~WizardRun() { Close(); }
    void Close()
    {
        wizard.DestroyWindow();
        PumpEvents(1);
    }
    void Type(int id, const std::string& text)
    {
        dynamic_cast<wxTextCtrl*>(site.GetDlgItem(id))->SetValue(wxString::FromUTF8(text));
    }
    std::string Shown(int id) { return site.GetDlgItemText(id); }
    void PressNext()
    {
        wxCommandEvent click(wxEVT_BUTTON, ID_WIZNEXT);
        wizard.GetDlgItem(ID_WIZNEXT)->GetEventHandler()->ProcessEvent(click);
        WaitForSteps(folder);
    }
    unsigned Active() { return wizard.GetActivePage()->m_nTemplateID; }

    CWizardState state{&theApp.SiteSettings()};
    CFolderPage folder{state};
    CSiteInfoPage site{state};
    CInstallPage install{state};
    CInstallerWizard wizard;
};

class SitePageTest : public testing::Test {
protected:
    void SetUp() override { theApp.SetRegistryKey("Velmora LLC."); }
    ScratchFolder scratch;
};

TEST_F(SitePageTest, FirstRunShowsTheDefaultsAndAPlainNextIsRefused)
{
    WizardRun run;
    EXPECT_EQ(run.Shown(IDC_SITE_ADDRESS), "http://");
    EXPECT_EQ(run.Shown(IDC_SITE_FTP_HOST), "ftp://");
    EXPECT_EQ(run.Shown(IDC_SITE_USER_NAME), "Anonymous");
    EXPECT_EQ(run.Shown(IDC_SITE_PASSWORD), "");
    wxTEST_DIALOG(run.PressNext(), ExpectMessage("HTTP address is not specified"));
    EXPECT_EQ(run.Active(), 137u);
}

TEST_F(SitePageTest, OnlyTheFirstMissingFieldIsReported)
{
    struct Case {
        const char* site;
        const char* ftp;
        const char* user;
        const char* message; // empty: the wizard moves on
    } cases[] = {
        {"1234567", "ftp.example.com", "joe", "HTTP address is not specified"},  // 7 characters
        {"", "", "", "HTTP address is not specified"},
        {"12345678", "", "joe", "FTP address is not specified"},  // 8 characters pass
        {"h\xC3\xA9llo.x", "ftp.example.com", "joe", "HTTP address is not specified"},  // 7 characters, 8 bytes
        {"h\xC3\xA9llo.xy", "", "joe", "FTP address is not specified"},  // 8 characters
        {"http://example.com", "ftp.example.com", "", "User name is not specified"},
        // The password is not checked; the folder page then tries the host (".invalid" names none).
        {"http://example.com", "h.invalid", "u", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.site + std::string(" / ") + c.ftp + " / " + c.user);
        WizardRun run;
        run.Type(IDC_SITE_ADDRESS, c.site);
        run.Type(IDC_SITE_FTP_HOST, c.ftp);
        run.Type(IDC_SITE_USER_NAME, c.user);
        if (*c.message) {
            wxTEST_DIALOG(run.PressNext(), ExpectMessage(c.message));
            EXPECT_EQ(run.Active(), 137u);
        } else {
            wxTEST_DIALOG(run.PressNext(), ExpectMessage("Host not found"));
            EXPECT_EQ(run.Active(), 136u);
        }
        // The page's members follow the controls after Next.
        EXPECT_EQ(run.state.m_strSiteAddress, c.site);
        EXPECT_EQ(run.state.m_strUserName, c.user);
    }
}

TEST_F(SitePageTest, SettingsComeBackInTheNextRunButThePasswordNever)
{
    {
        WizardRun first;
        first.Type(IDC_SITE_ADDRESS, "http://www.example.com/shop");
        first.Type(IDC_SITE_FTP_HOST, "ftp.example.com");
        first.Type(IDC_SITE_USER_NAME, "joe");
        first.Type(IDC_SITE_PASSWORD, "secret");
        // Closing by Cancel or Finish alike tears the pages down, which saves what the edits show.
    }
    WizardRun second;
    EXPECT_EQ(second.Shown(IDC_SITE_ADDRESS), "http://www.example.com/shop");
    EXPECT_EQ(second.Shown(IDC_SITE_FTP_HOST), "ftp.example.com");
    EXPECT_EQ(second.Shown(IDC_SITE_USER_NAME), "joe");
    EXPECT_EQ(second.Shown(IDC_SITE_PASSWORD), "");

    // Kept in the user's settings file of the application, as plain values without the password.
    const std::string conf = ReadAll(scratch.SettingsFile());
    EXPECT_NE(conf.find("[Settings]"), std::string::npos) << conf;
    EXPECT_NE(conf.find("HTTP=http://www.example.com/shop"), std::string::npos) << conf;
    EXPECT_NE(conf.find("FTP=ftp.example.com"), std::string::npos);
    EXPECT_NE(conf.find("User=joe"), std::string::npos);
    EXPECT_EQ(conf.find("secret"), std::string::npos);
}

// What comes back is exactly what was stored: no variables expanded, no quoting or blanks lost.
TEST_F(SitePageTest, ValuesComeBackExactlyAsTyped)
{
    setenv("KESTRUNE_TEST_VAR", "EXPANDED", 1);
    const std::string values[] = {"http://example.com/~joe$KESTRUNE_TEST_VAR", "${KESTRUNE_TEST_VAR}.example",
                                  " joe \\ \"q\" %KESTRUNE_TEST_VAR% "};
    {
        WizardRun first;
        first.Type(IDC_SITE_ADDRESS, values[0]);
        first.Type(IDC_SITE_FTP_HOST, values[1]);
        first.Type(IDC_SITE_USER_NAME, values[2]);
    }
    WizardRun second;
    EXPECT_EQ(second.Shown(IDC_SITE_ADDRESS), values[0]);
    EXPECT_EQ(second.Shown(IDC_SITE_FTP_HOST), values[1]);
    EXPECT_EQ(second.Shown(IDC_SITE_USER_NAME), values[2]);
    unsetenv("KESTRUNE_TEST_VAR");
}

// Settings that cannot be kept are lost without a word to the user (any framework error box would
// fail this test), and the log says so.
TEST(SitePageSettings, UnwritableSettingsShowNoBoxAndAreLogged)
{
    ScratchFolder scratch;
    const std::string logPath = scratch.Path() + "/install.log";
    ASSERT_TRUE(theCore.m_log.Open(logPath));
    struct Case {
        const char* label;
        std::function<void()> arrange;
    } cases[] = {
        {"folder cannot be created", [&] {
             std::ofstream(scratch.Path() + "/config") << "a file where the settings folder should be";
         }},
        {"file cannot be written", [&] {
             std::filesystem::create_directories(scratch.Path() + "/config");
             std::filesystem::create_directory(scratch.SettingsFile());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove_all(scratch.Path() + "/config");
        c.arrange();
        theApp.SetRegistryKey("Velmora LLC.");
        {
            WizardRun run;
            run.Type(IDC_SITE_FTP_HOST, "ftp.example.com");
        }
        // The next start of the installer.
        theApp.CloseSettings();
        theApp.SetRegistryKey("Velmora LLC.");
        WizardRun next;
        EXPECT_EQ(next.Shown(IDC_SITE_FTP_HOST), "ftp://");
        next.Close();
        theApp.CloseSettings();
        PumpEvents(3);
        const std::string log = ReadAll(logPath);
        EXPECT_TRUE(log.find("settings") != std::string::npos) << log;
        std::filesystem::resize_file(logPath, 0);
    }
    theCore.m_log.Close();
}

TEST_F(SitePageTest, WhatIsSavedIsWhatTheEditsShowNotTheMembers)
{
    {
        WizardRun run;
        run.Type(IDC_SITE_ADDRESS, "http://shown.example");
        run.state.m_strSiteAddress = "http://member-only.example";
    }
    WizardRun next;
    EXPECT_EQ(next.Shown(IDC_SITE_ADDRESS), "http://shown.example");
}

TEST_F(SitePageTest, TitleIsBoldAndSixteenPixelsHighInASunkenEdge)
{
    WizardRun run;
    // Drawn as a Windows static edge: a shadow line along the top and left, highlight along the
    // bottom and right, the text inside.
    wxWindow* edge = run.site.GetDlgItem(IDC_SITE_TITLE);
    ASSERT_NE(edge, nullptr);
    run.wizard.GetSafeHwnd()->Move(0, 0);
    run.site.GetSafeHwnd()->Show();
    run.wizard.GetSafeHwnd()->Show();
    PumpEvents(5);
    edge->Refresh();
    PumpEvents(5);
    const wxImage shot = RenderWindow(edge);
    const wxSize size = edge->GetSize();
    const auto at = [&](int x, int y) { return wxColour(shot.GetRed(x, y), shot.GetGreen(x, y), shot.GetBlue(x, y)); };
    const wxColour shadow = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW);
    EXPECT_NE(shadow, *wxWHITE);
    EXPECT_EQ(at(size.x / 2, 0), shadow);
    EXPECT_EQ(at(0, size.y / 2), shadow);
    EXPECT_EQ(at(size.x / 2, size.y - 1), wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT));
    EXPECT_EQ(at(3, 3), *wxWHITE);
    int dark = 0;
    for (int x = 1; x < size.x - 1; ++x)
        if (shot.GetRed(x, size.y / 2) < 100)
            ++dark;
    EXPECT_GT(dark, 10) << "the title's text is drawn inside the edge";

    wxWindow* title = run.site.GetDlgItem(IDC_SITE_TITLE);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->GetLabel(), "Enter your site information");
    EXPECT_EQ(title->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
    // Asked for by pixel height; the toolkit may round it through points by one pixel.
    EXPECT_NEAR(title->GetFont().GetPixelSize().GetHeight(), 16, 1);
    EXPECT_TRUE(dynamic_cast<wxTextCtrl*>(run.site.GetDlgItem(IDC_SITE_PASSWORD))->HasFlag(wxTE_PASSWORD));
}

} // namespace
