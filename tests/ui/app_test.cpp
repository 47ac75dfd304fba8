// The application's run from start to end, the look of the pages, and the windows the templates make.
#include "support/ReadAll.h"
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cmath>
#include <regex>
#include <sstream>
#include <utility>
#include <vector>

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/listctrl.h>
#include <wx/statbox.h>
#include <wx/uiaction.h>

#include "app/HostTrustStore.h"
#include "app/InstallerApp.h"
#include "core/InstallerCore.h"
#include "app/InstallerWizard.h"
#include "wizard/MessageBox.h"
#include "pages/CreateFolderDlg.h"
#include "pages/FolderPage.h"
#include "pages/InstallPage.h"
#include "pages/SiteInfoPage.h"
#include "res/ResourceIds.h"
#include "support/UiTest.h"
#include "pages/FolderUrlDlg.h"

namespace {

namespace fs = std::filesystem;

// Presses a button of the running wizard frame once its modal loop runs.
void PressLater(int id)
{
    wxTheApp->CallAfter([id] {
        wxWindow* frame = wxWindow::FindWindowById(IDD_WIZARD);
        ASSERT_NE(frame, nullptr);
        wxCommandEvent click(wxEVT_BUTTON, id);
        frame->FindWindow(id)->GetEventHandler()->ProcessEvent(click);
    });
}

class AppRunTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(theCore.m_log.Open(log.string())); }
    void TearDown() override { theCore.m_log.Close(); }

    ScratchFolder scratch;
    fs::path log = fs::path(scratch.Path()) / "QVInstaller.log";
};

TEST_F(AppRunTest, CancelAsksExitInstallerAndEachRunIsBracketedInTheLog)
{
    // Two runs: the first Cancel is answered No and the wizard stays; the second Yes.
    for (int run = 0; run < 2; ++run) {
        bool allPagesExisted = false;
        bool focusInFirstField = false;
        wxTheApp->CallAfter([&] {
            wxWindow* frame = wxWindow::FindWindowById(IDD_WIZARD);
            // Every page window was made when the frame opened: page 3's list exists, hidden.
            wxWindow* list = frame ? frame->FindWindow(IDC_INSTALL_FILES) : nullptr;
            allPagesExisted = frame && frame->FindWindow(IDC_SITE_ADDRESS) && frame->FindWindow(IDC_FOLDER_CREATE) && list &&
                              !list->IsShownOnScreen();
            // The user types the site address at once.
            focusInFirstField = frame && wxWindow::FindFocus() == frame->FindWindow(IDC_SITE_ADDRESS);
        });
        PressLater(IDCANCEL);
        PressLater(IDCANCEL);
        wxTEST_DIALOG(EXPECT_FALSE(theApp.InitInstance()), ExpectMessage("Exit Installer?", wxID_NO),
                      ExpectMessage("Exit Installer?", wxID_YES));
        EXPECT_TRUE(allPagesExisted);
        EXPECT_TRUE(focusInFirstField);
    }
    const std::string text = ReadAll(log);
    const std::string line = R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d: )";
    const std::string oneRun = line + "Started\r\n" + line + "Ended\r\n_{85}\r\n";
    EXPECT_TRUE(std::regex_match(text, std::regex(oneRun + oneRun))) << text;

    // Cancel still saved the first page's settings.
    const std::string conf = ReadAll(scratch.SettingsFile());
    EXPECT_NE(conf.find("HTTP=http://"), std::string::npos) << conf;
    EXPECT_NE(conf.find("User=Anonymous"), std::string::npos);
}

// The hosts' remembered decisions live in a section of their own: any host name keeps its own
// record across runs, and the three site settings stay exactly as they were.
TEST_F(AppRunTest, HostRecordsRoundTripBesideTheSettings)
{
    const std::pair<std::string, HostRecord> records[] = {
        {HostTrustKey("FTP.Example.com"), {"AA:BB:CC", true, true, false}},
        {HostTrustKey("ftp.example.com", 2121), {"DD:EE", false, true, false}},
        {HostTrustKey("::1", 990), {"", false, false, true}},
        {"Settings", {"11:22", true, true, false}},
        {"a/b=c [d] #e;f", {"33", true, false, false}},
        {"../Settings", {"66", false, true, true}},
        {"HTTP", {"", false, true, false}},
        {"h\u00e9te.example \t%41", {"44", false, false, true}},
        {"", {"55", true, true, false}},
    };
    const std::pair<const char*, const char*> settings[] = {
        {"HTTP", "http://www.example.com/shop"}, {"FTP", "ftp.example.com"}, {"User", "joe"}};
    theApp.SetRegistryKey("Velmora LLC.");
    for (const auto& [entry, value] : settings)
        theApp.SiteSettings().Write(entry, value);
    {
        CHostTrustStore store;
        for (const auto& [key, record] : records)
            EXPECT_TRUE(store.Save(key, record)) << key;
    }
    theApp.CloseSettings();

    theApp.SetRegistryKey("Velmora LLC.");
    CHostTrustStore store;
    for (const auto& [key, record] : records)
        EXPECT_EQ(store.Load(key), record) << key;
    EXPECT_EQ(store.Load(HostTrustKey("ftp.example.com", 990)), std::nullopt);
    EXPECT_EQ(store.Load("User"), std::nullopt);
    for (const auto& [entry, value] : settings)
        EXPECT_EQ(theApp.SiteSettings().Read(entry, "gone"), value) << entry;
    theApp.CloseSettings();

    // The "Settings" section holds its three values and nothing else.
    std::istringstream conf(ReadAll(scratch.SettingsFile()));
    std::vector<std::string> inSettings;
    std::string line, section;
    while (std::getline(conf, line)) {
        if (!line.empty() && line[0] == '[')
            section = line;
        else if (section == "[Settings]" && !line.empty())
            inSettings.push_back(line);
    }
    EXPECT_EQ(inSettings, (std::vector<std::string>{"HTTP=http://www.example.com/shop", "FTP=ftp.example.com", "User=joe"}))
        << ReadAll(scratch.SettingsFile());
}

// What a message box looked like when it was shown.
class ExpectBoxSize : public wxExpectModalBase<wxMessageDialogBase, ExpectBoxSize> {
public:
    ExpectBoxSize(std::string* caption, int* width, int* captionWidth)
        : m_caption(caption), m_width(width), m_captionWidth(captionWidth)
    {
    }

protected:
    int OnInvoked(wxMessageDialogBase* dlg) const override
    {
        *m_caption = dlg->GetTitle().utf8_string();
        *m_width = dlg->GetSize().GetWidth();
        wxFont bold = dlg->GetFont();
        bold.MakeBold();
        dlg->GetTextExtent(dlg->GetTitle(), m_captionWidth, nullptr, nullptr, nullptr, &bold);
        return wxID_NO;
    }

private:
    std::string* m_caption;
    int* m_width;
    int* m_captionWidth;
};

// Message boxes are captioned with the program's own name (this test program's name here), and are
// wide enough for the title bar to show that name whole next to its buttons.
TEST(MessageBox, CaptionIsTheProgramNameAndTheTitleBarHasRoomForIt)
{
    int rc = 0;
    wxTEST_DIALOG(rc = AfxMessageBox("Exit Installer?", MB_YESNOCANCEL), ExpectMessage("Exit Installer?", wxID_NO));
    EXPECT_EQ(rc, IDNO);

    // The installer's own name is longer than its shortest messages.
    wxTheApp->SetAppName("kestrune-installer");
    for (const long type : {MB_YESNOCANCEL, MB_OK}) {
        SCOPED_TRACE(type);
        std::string caption;
        int width = 0, captionWidth = 0;
        wxTEST_DIALOG(AfxMessageBox("Exception", type), ExpectBoxSize(&caption, &width, &captionWidth));
        EXPECT_EQ(caption, "kestrune-installer");
        ASSERT_GT(captionWidth, 0);
        // Room for the caption and at least three title-bar buttons of about 30 pixels.
        EXPECT_GE(width, captionWidth + 100) << "caption needs " << captionWidth;
    }
    wxTheApp->SetAppName(kTestProgramName);
}

// The installer's three pages in the installer's frame, shown without a modal loop.
class PagesTest : public testing::Test {
protected:
    void SetUp() override
    {
        theApp.SetRegistryKey("Velmora LLC.");
        wizard.m_pages = {&site, &folder, &install};
        ASSERT_TRUE(wizard.CreateModeless());
        wizard.GetSafeHwnd()->Move(0, 0);
        PumpEvents(5);
    }
    void TearDown() override
    {
        wizard.DestroyWindow();
        PumpEvents(1);
    }
    // What the screen shows of a window, read back from the display.
    wxImage Capture(wxWindow* w)
    {
        w->Refresh();
        w->Update();
        PumpEvents(5);
        const wxRect r = w->GetScreenRect();
        wxBitmap bmp(r.GetSize());
        wxMemoryDC mem(bmp);
        wxScreenDC screen;
        mem.Blit(0, 0, r.width, r.height, &screen, r.x, r.y);
        mem.SelectObject(wxNullBitmap);
        return bmp.ConvertToImage();
    }

    ScratchFolder scratch;
    CWizardState state{&theApp.SiteSettings()};
    CFolderPage folder{state};
    CSiteInfoPage site{state};
    CInstallPage install{state};
    CInstallerWizard wizard;
};

TEST_F(PagesTest, EveryPageShowsTheBannerAtItsNaturalSizeOnWhite)
{
    for (CWizardPage* page : {static_cast<CWizardPage*>(&site), static_cast<CWizardPage*>(&folder),
                              static_cast<CWizardPage*>(&install)}) {
        EXPECT_TRUE(page->HasPicture());
        EXPECT_EQ(page->GetPictureSize(), wxSize(180, 317));
        EXPECT_EQ(page->GetSafeHwnd()->GetBackgroundColour(), *wxWHITE);
    }
    // The banner copy sits in the temporary folder.
    EXPECT_TRUE(fs::exists(scratch.TempPath() + "/banner.jpg"));

    const wxImage shot = Capture(site.GetSafeHwnd());
    wxImage banner;
    ASSERT_TRUE(banner.LoadFile(wxString::FromUTF8(scratch.TempPath() + "/banner.jpg")));
    // Top-left corner: the banner's own pixels; just right of it, and below the controls: white.
    for (wxPoint p : {wxPoint(5, 5), wxPoint(90, 150), wxPoint(175, 250)}) {
        EXPECT_NEAR(shot.GetRed(p.x, p.y), banner.GetRed(p.x, p.y), 8) << p.x << "," << p.y;
        EXPECT_NEAR(shot.GetBlue(p.x, p.y), banner.GetBlue(p.x, p.y), 8) << p.x << "," << p.y;
    }
    for (wxPoint p : {wxPoint(183, 3), wxPoint(300, 290)})
        EXPECT_EQ(wxColour(shot.GetRed(p.x, p.y), shot.GetGreen(p.x, p.y), shot.GetBlue(p.x, p.y)), *wxWHITE)
            << p.x << "," << p.y;
    // Text controls are black on white.
    wxWindow* edit = site.GetDlgItem(IDC_SITE_ADDRESS);
    EXPECT_EQ(edit->GetBackgroundColour(), *wxWHITE);
    EXPECT_EQ(edit->GetForegroundColour(), *wxBLACK);
}

TEST_F(PagesTest, LoadPictureKeepsTheBannerForAMissingFileAndDropsItForABadOne)
{
    site.LoadPicture(scratch.Path() + "/no-such.jpg");
    EXPECT_TRUE(site.HasPicture());
    std::ofstream(scratch.Path() + "/bad.jpg") << "not a picture";
    site.LoadPicture(scratch.Path() + "/bad.jpg");
    EXPECT_FALSE(site.HasPicture());
}

TEST_F(PagesTest, TabMovesFromTheFrameButtonsIntoThePage)
{
    wizard.GetDlgItem(IDCANCEL)->SetFocus();
    PumpEvents(3);
    wxUIActionSimulator sim;
    sim.Char(WXK_TAB);
    PumpEvents(5);
    // "Finish" and "< Back" are disabled, so Tab goes on into the page's first control.
    wxWindow* focus = wxWindow::FindFocus();
    EXPECT_EQ(focus, site.GetDlgItem(IDC_SITE_ADDRESS)) << (focus ? focus->GetId() : 0) << " "
                                            << (focus ? focus->GetClassInfo()->GetClassName() : L"none");
}

// As on Windows, a field that loses the focus no longer shows a selection: only the control that has
// the focus looks active, whether the focus went to another field or to a button.
TEST_F(PagesTest, OnlyTheFocusedFieldShowsItsSelection)
{
    auto* address = dynamic_cast<wxTextCtrl*>(site.GetDlgItem(IDC_SITE_ADDRESS));
    auto* user = dynamic_cast<wxTextCtrl*>(site.GetDlgItem(IDC_SITE_USER_NAME));
    ASSERT_TRUE(address && user);
    const auto selected = [](wxTextCtrl* field) {
        long from = 0, to = 0;
        field->GetSelection(&from, &to);
        return to - from;
    };
    for (wxWindow* next : {static_cast<wxWindow*>(user), wizard.GetDlgItem(ID_WIZNEXT)}) {
        SCOPED_TRACE(next->GetId());
        address->SetFocus();
        PumpEvents(3);
        address->SelectAll();
        ASSERT_GT(selected(address), 0);
        next->SetFocus();
        PumpEvents(5);
        ASSERT_EQ(wxWindow::FindFocus(), next);
        EXPECT_EQ(selected(address), 0) << "the field left behind still shows a selection";
    }
}

// The list as the user sees it on page 3: one column headed "Uploaded files" whose rows run across the
// whole list, so that a long file name is cut at the list's right edge and nothing scrolls sideways.
TEST_F(PagesTest, InstallPageListShowsALongFileNameAcrossTheWholeList)
{
    CFileList* list = install.m_listFiles;
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetColumnCount(), 1);
    wxListItem col;
    col.SetMask(wxLIST_MASK_TEXT);
    list->GetColumn(0, col);
    EXPECT_EQ(col.GetText(), "Uploaded files");

    // The page in the frame's place of the first one, as the frame shows it (no run is started).
    site.GetSafeHwnd()->Hide();
    install.GetSafeHwnd()->Move(site.GetSafeHwnd()->GetPosition());
    install.GetSafeHwnd()->Enable();
    install.GetSafeHwnd()->Show();
    wizard.GetSafeHwnd()->Show();
    list->InsertItem(0, "kestrune/cgi/a-script-whose-name-is-far-longer-than-the-list-of-uploaded-files-is-wide.cgi");
    list->InsertItem(1, "a.txt");
    ASSERT_TRUE(PumpUntil([&] { return RenderWindow(list).GetWidth() == list->GetSize().GetWidth(); }, 5000));
    list->Refresh();
    PumpEvents(5);
    const wxImage shot = RenderWindow(list);

    // The rightmost text pixel of each row.
    const auto textEnd = [&](long row) {
        wxRect r;
        EXPECT_TRUE(list->GetItemRect(row, r));
        int end = -1;
        for (int y = std::max(r.y, 0); y < std::min(r.GetBottom() + 1, shot.GetHeight()); ++y)
            for (int x = 0; x < shot.GetWidth(); ++x)
                if (shot.GetRed(x, y) < 100 && shot.GetGreen(x, y) < 100 && shot.GetBlue(x, y) < 100 &&
                    x > end && x < shot.GetWidth() - 2)
                    end = x;
        return end;
    };
    const int width = list->GetClientSize().GetWidth();
    EXPECT_GT(textEnd(0), width - 16) << "the long name is cut before the list's right edge";
    EXPECT_LT(textEnd(1), width / 4);
    EXPECT_LE(list->GetScrollRange(wxHORIZONTAL), list->GetScrollThumb(wxHORIZONTAL)) << "the list scrolls sideways";
}

// Dialog units worked out by hand for the frame: a horizontal unit is a quarter of the font's average
// letter width, a vertical unit an eighth of its height (the Windows dialog manager's rule).
void CheckFramePixelsByHand(wxWindow* frame)
{
    wxClientDC dc(frame);
    dc.SetFont(frame->GetFont());
    const wxSize letters = dc.GetTextExtent("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const double cx = std::floor((letters.x / 26 + 1) / 2.0), cy = dc.GetCharHeight();
    ASSERT_GT(cx, 3);
    ASSERT_GT(cy, 8);
    const auto x = [&](int du) { return static_cast<int>(std::lround(du * cx / 4)); };
    const auto y = [&](int du) { return static_cast<int>(std::lround(du * cy / 8)); };
    // "Next >" at 155,200, 50 x 14; "Cancel" at 210,200; the frame is 320 x 221.
    wxWindow* next = frame->FindWindow(ID_WIZNEXT);
    wxWindow* cancel = frame->FindWindow(IDCANCEL);
    ASSERT_TRUE(next && cancel);
    EXPECT_EQ(next->GetPosition(), wxPoint(x(155), y(200)));
    EXPECT_EQ(next->GetSize(), wxSize(x(205) - x(155), y(214) - y(200)));
    EXPECT_EQ(cancel->GetPosition(), wxPoint(x(210), y(200)));
    EXPECT_EQ(frame->GetClientSize(), wxSize(x(320), y(221)));
}

// Every control of every template has exactly the place and size its template gives it, lies inside
// its window, and overlaps no control it does not overlap in the template.
TEST(Templates, ControlsFitTheirWindowsAndDoNotOverlap)
{
    ScratchFolder scratch;
    CWizardState state{&theApp.SiteSettings()};
    CFolderPage folder{state};
    CSiteInfoPage site{state};
    CInstallPage install{state};
    CInstallerWizard wizard;
    wizard.m_pages = {&site, &folder, &install};
    ASSERT_TRUE(wizard.CreateModeless());
    CCreateFolderDlg create;
    ASSERT_TRUE(create.CreateModeless());
    CFolderUrlDlg url;
    ASSERT_TRUE(url.CreateModeless());
    PumpEvents(5);

    const std::pair<CDialog*, unsigned> windows[] = {{&wizard, IDD_WIZARD},   {&site, IDD_SITE_INFO},
                                                     {&folder, IDD_FOLDER},   {&install, IDD_INSTALL},
                                                     {&create, IDD_CREATE_FOLDER}, {&url, IDD_FOLDER_URL}};
    for (const auto& [dlg, id] : windows) {
        SCOPED_TRACE(id);
        const DialogTemplate* t = CResourceScript::Installer().FindDialog(id);
        ASSERT_NE(t, nullptr);
        wxWindow* w = dlg->GetSafeHwnd();
        const wxRect client(wxPoint(0, 0), w->GetClientSize());
        const DialogBaseUnits base = MeasureDialogBaseUnits(w);
        EXPECT_EQ(w->GetClientSize(), DialogUnitsToPixels(base, 0, 0, t->cx, t->cy).GetSize());
        if (id == IDD_WIZARD)
            CheckFramePixelsByHand(w);
        std::vector<std::tuple<int, wxRect, wxRect>> placed; // id, dialog units, pixels
        for (const ControlTemplate& c : t->controls) {
            wxWindow* ctl = nullptr;
            for (wxWindow* child : w->GetChildren())
                if (child->GetId() == c.id || (c.id == -1 && child->GetLabel() == wxString::FromUTF8(c.text)))
                    ctl = child;
            ASSERT_NE(ctl, nullptr) << c.id << " " << c.text;
            // The toolkit kept the template's size: nothing grew over its neighbours.
            const wxRect r = ctl->GetRect();
            EXPECT_EQ(r, DialogUnitsToPixels(base, c.x, c.y, c.cx, c.cy)) << c.id << " " << c.text;
            EXPECT_TRUE(client.Contains(r)) << c.id << " " << c.text;
            const wxRect du(c.x, c.y, c.cx, c.cy);
            for (const auto& [otherId, otherDu, other] : placed)
                if (!du.Intersects(otherDu)) {
                    EXPECT_FALSE(r.Intersects(other)) << c.id << " '" << c.text << "' overlaps " << otherId;
                }
            placed.emplace_back(c.id, du, r);
        }
    }
    EXPECT_EQ(wizard.GetSafeHwnd()->GetLabel(), "Install Kestrune");
    EXPECT_EQ(create.GetSafeHwnd()->GetLabel(), "Create Folder");
    EXPECT_EQ(url.GetSafeHwnd()->GetLabel(), "Cannot Find the Location Selected");
    EXPECT_EQ(url.GetDlgItemText(IDC_FOLDER_URL_TEXT), "http://www.");
    // Pages start hidden and disabled; the installer's frame shows and enables the first.
    EXPECT_FALSE(folder.GetSafeHwnd()->IsShown());
    EXPECT_FALSE(folder.GetSafeHwnd()->IsEnabled());
    EXPECT_TRUE(site.GetSafeHwnd()->IsShown());
    wizard.DestroyWindow();
}

TEST(Templates, SmallDialogsReturnWhatWasTypedOnOkOnly)
{
    struct Case {
        int answer;
        const char* typed;
        std::string expected;
    } cases[] = {{IDOK, "site", "site"}, {IDOK, "", ""}, {IDCANCEL, "ignored", "unchanged"}};
    for (const Case& c : cases) {
        CCreateFolderDlg dlg;
        dlg.m_strText = "unchanged";
        int rc = 0;
        wxTEST_DIALOG(rc = dlg.DoModal(), ExpectTemplateDialog(IDD_CREATE_FOLDER, c.answer, IDC_CREATE_FOLDER_NAME, c.typed));
        EXPECT_EQ(rc, c.answer);
        EXPECT_EQ(dlg.m_strText, c.expected);
    }
    // The URL prompt shows the text it is given.
    CFolderUrlDlg url;
    url.m_strText = "http://example.com";
    std::string shown;
    wxTEST_DIALOG(url.DoModal(), ExpectTemplateDialog(IDD_FOLDER_URL, IDOK, IDC_FOLDER_URL_TEXT, "http://example.com/blog", &shown));
    EXPECT_EQ(shown, "http://example.com");
    EXPECT_EQ(url.m_strText, "http://example.com/blog");
}

TEST(Templates, ParserNamesTheLineOfAnythingItDoesNotKnow)
{
    // A comment and a blank line come first, so that a count that skips them, or restarts per
    // dialog, shows.
    const struct {
        const char* text;
        int line;
    } bad[] = {
        {"// c\n\n1 DIALOGEX 0, 0, 10, 10\nSTYLE WS_NOSUCH\nBEGIN\nEND\n", 4},
        {"// c\n\n1 DIALOGEX 0, 0, 10, 10\nBEGIN\n    CONTROL \"\", 5, \"NoClass\", 0, 1, 2, 3, 4\nEND\n", 5},
        {"// c\n\n1 DIALOGEX 0, 0, 10, 10\nBEGIN\nEND\n2 DIALOGEX 0, 0, 10, 10\nBEGIN\n    LTEXT \"open, 5, 1, 2\nEND\n",
         8},
        {"// c\n\n1 DIALOGEX 0, 0, 10, 10\nBEGIN\n\n    EDITTEXT 5, 1, 2, 3\n", 6},
    };
    for (const auto& c : bad) {
        try {
            CResourceScript::Parse(c.text);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("line " + std::to_string(c.line) + ":"), std::string::npos)
                << e.what() << " (expected line " << c.line << ")";
        }
    }
    const CResourceScript ok = CResourceScript::Parse(
        "7 DIALOGEX 0, 0, 10, 20\nSTYLE WS_CHILD | NOT WS_VISIBLE\nBEGIN\n"
        "    EDITTEXT 5, 1, 2, 3, 4, ES_PASSWORD | NOT WS_TABSTOP\nEND\nSTRINGTABLE\nBEGIN\n 1 \"a \"\"b\"\"\"\nEND\n");
    const ControlTemplate* edit = ok.FindDialog(7)->FindControl(5);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->style, ws::CHILD | ws::VISIBLE | ws::BORDER | ws::ES_PASSWORD);
    EXPECT_EQ(ok.LoadString(1), "a \"b\"");
    EXPECT_EQ(CResourceScript::Installer().LoadString(1),
              "Cannot open an Internet Session.  Please check your internet configuration.");
}

} // namespace
