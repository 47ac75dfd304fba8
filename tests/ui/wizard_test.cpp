// The wizard frame's navigation, button states and page protocol, over scripted test pages.
#include <atomic>
#include <chrono>
#include <thread>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "res/ResourceIds.h"
#include "support/UiTest.h"
#include "app/InstallerWizard.h"
#include "wizard/WizardDialog.h"

namespace {

// A page whose answers the test sets, and which records every protocol call as "<id>:<call>".
class ScriptedPage : public CWizardPage {
public:
    ScriptedPage(unsigned id, std::vector<std::string>& calls) : CWizardPage(id), m_calls(calls) {}

    bool killActive = true, queryCancel = true, wizardFinish = true;
    int wizardNext = 0, wizardBack = 0;

    bool OnKillActive() override { return Record("kill", killActive); }
    void OnSetActive() override { Record("set", true); }
    bool OnQueryCancel() override { return Record("cancel?", queryCancel); }
    int OnWizardNext() override { Record("next", true); return wizardNext; }
    int OnWizardBack() override { Record("back", true); return wizardBack; }
    bool OnWizardFinish() override { return Record("finish", wizardFinish); }
    void OnDestroyPage() override { Record("destroy", true); }

private:
    bool Record(const char* what, bool result)
    {
        const char* page = m_nTemplateID == IDD_SITE_INFO ? "site"
                           : m_nTemplateID == IDD_FOLDER  ? "folder"
                           : m_nTemplateID == IDD_INSTALL ? "install"
                                                          : "?";
        m_calls.push_back(std::string(page) + ":" + what);
        return result;
    }
    std::vector<std::string>& m_calls;
};

// The installer's frame (which creates every page window when it opens) over pages built from the
// installer's page templates (site, folder, install), shown without a modal loop so the test can press its
// buttons. With lazy set, the generic frame instead, which creates a page on its first showing.
class WizardTest : public testing::Test {
protected:
    void Open(int pageCount = 3, bool lazy = false)
    {
        wizard = lazy ? std::make_unique<CWizardDialog>(IDD_WIZARD) : std::make_unique<CInstallerWizard>();
        const unsigned ids[] = {IDD_SITE_INFO, IDD_FOLDER, IDD_INSTALL};
        for (int i = 0; i < pageCount; ++i)
            pages.push_back(std::make_unique<ScriptedPage>(ids[i], calls));
        for (auto& p : pages)
            wizard->m_pages.push_back(p.get());
        wizard->m_nPlaceholderID = IDC_WIZARD_PLACEHOLDER;
        ASSERT_TRUE(wizard->CreateModeless());
        PumpEvents();
        calls.clear();
    }
    void TearDown() override
    {
        if (wizard)
            wizard->DestroyWindow();
        PumpEvents(1);
    }

    // "BNFC": which of < Back, Next >, Finish, Cancel are enabled.
    std::string Buttons() const
    {
        std::string s;
        for (int id : {int(ID_WIZBACK), int(ID_WIZNEXT), int(ID_WIZFINISH), int(IDCANCEL)})
            s += wizard->GetDlgItem(id)->IsEnabled() ? "1" : "0";
        return s;
    }
    // Presses a frame button the way a click does: its command event.
    void Press(int id)
    {
        wxCommandEvent click(wxEVT_BUTTON, id);
        click.SetEventObject(wizard->GetDlgItem(id));
        wizard->GetDlgItem(id)->GetEventHandler()->ProcessEvent(click);
        PumpEvents(1);
    }
    unsigned Active() const { return wizard->GetActivePage() ? wizard->GetActivePage()->m_nTemplateID : 0; }
    // The first control of a page that takes the keyboard.
    static wxWindow* FirstField(CWizardPage& page)
    {
        for (wxWindow* w : page.GetSafeHwnd()->GetChildren())
            if (w->IsShown() && w->IsEnabled() && w->CanAcceptFocus())
                return w;
        return nullptr;
    }
    ScriptedPage& Page(int i) { return *pages[static_cast<size_t>(i)]; }

    std::vector<std::string> calls;
    std::vector<std::unique_ptr<ScriptedPage>> pages;
    std::unique_ptr<CWizardDialog> wizard;
};

TEST_F(WizardTest, OpensOnFirstPageWithBackAndFinishDisabled)
{
    Open();
    EXPECT_EQ(Active(), IDD_SITE_INFO);
    EXPECT_EQ(Buttons(), "0101");
    EXPECT_TRUE(Page(0).GetSafeHwnd()->IsShown());
    EXPECT_TRUE(Page(0).GetSafeHwnd()->IsEnabled());
    // The page sits at the placeholder's top-left corner.
    EXPECT_EQ(Page(0).GetSafeHwnd()->GetPosition(), wizard->GetDlgItem(IDC_WIZARD_PLACEHOLDER)->GetPosition());
    EXPECT_EQ(wizard->GetPage(1), &Page(1));
    EXPECT_EQ(wizard->GetPage(3), nullptr);
    EXPECT_EQ(wizard->FindPage(IDD_INSTALL), &Page(2));
    EXPECT_EQ(wizard->FindPage(999), nullptr);
}

TEST_F(WizardTest, OnePageWizardHasFinishInsteadOfNext)
{
    Open(1);
    EXPECT_EQ(Buttons(), "0011");
}

TEST_F(WizardTest, NextAndBackWalkThePagesAndSetTheButtons)
{
    Open();
    struct Step {
        int button;
        unsigned active;
        const char* buttons;
    } steps[] = {
        {ID_WIZNEXT, IDD_FOLDER, "1101"},  // middle page: Finish still disabled
        {ID_WIZNEXT, IDD_INSTALL, "1011"},  // last page: Next off, Finish on
        {ID_WIZBACK, IDD_FOLDER, "1111"},  // back to the middle: Next on, Finish as it was
        {ID_WIZBACK, IDD_SITE_INFO, "0101"},  // first page: Back and Finish off
    };
    for (const Step& s : steps) {
        Press(s.button);
        EXPECT_EQ(Active(), s.active);
        EXPECT_EQ(Buttons(), s.buttons) << "after moving to " << s.active;
        for (auto& p : pages)
            if (p->GetSafeHwnd()) {
                EXPECT_EQ(p->GetSafeHwnd()->IsShown(), p->m_nTemplateID == s.active);
            }
    }
}

TEST_F(WizardTest, PageAnswersDecideWhereNextGoes)
{
    struct Case {
        const char* name;
        int answer;
        unsigned expected;
        std::vector<std::string> calls;
    } cases[] = {
        {"stay", -1, IDD_SITE_INFO, {"site:next"}},
        {"jump to last", IDD_INSTALL, IDD_INSTALL, {"site:next", "site:kill", "install:set"}},
        {"own id: hidden and shown again", IDD_SITE_INFO, IDD_SITE_INFO, {"site:next", "site:kill", "site:set"}},
        {"unknown id", 4242, IDD_SITE_INFO, {"site:next"}},
    };
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        Page(0).wizardNext = c.answer;
        Press(ID_WIZNEXT);
        EXPECT_EQ(Active(), c.expected);
        EXPECT_EQ(calls, c.calls);
        wizard->ShowFirstPage();
    }
}

TEST_F(WizardTest, NextPastTheEndAndBackBeforeTheStartChangeNothing)
{
    Open(1);
    Press(ID_WIZNEXT);
    Press(ID_WIZBACK);
    EXPECT_EQ(Active(), IDD_SITE_INFO);
    EXPECT_EQ(Buttons(), "0011");
}

// A click that reaches a switched-off button (one queued while the window was busy) asks no page.
TEST_F(WizardTest, ClicksOnDisabledButtonsAskNoPage)
{
    Open();
    Press(ID_WIZNEXT);
    wizard->EnableBack(false);
    wizard->EnableNext(false);
    wizard->EnableFinish(false);
    for (int id : {int(ID_WIZBACK), int(ID_WIZNEXT), int(ID_WIZFINISH)})
        Press(id);
    EXPECT_EQ(calls, (std::vector<std::string>{"site:next", "site:kill", "folder:set"}));
    EXPECT_EQ(Active(), IDD_FOLDER);
    EXPECT_EQ(wizard->GetModalResult(), 0);
}

TEST_F(WizardTest, RefusedKillActiveBlocksNextBackAndFinish)
{
    Open();
    Press(ID_WIZNEXT);
    Page(1).killActive = false;
    Press(ID_WIZNEXT);
    EXPECT_EQ(Active(), IDD_FOLDER);
    Press(ID_WIZBACK);
    EXPECT_EQ(Active(), IDD_FOLDER);
    calls.clear();
    wizard->EnableFinish(true);  // a page that offers Finish early
    Press(ID_WIZFINISH);
    EXPECT_EQ(calls, (std::vector<std::string>{"folder:kill"}));
    EXPECT_EQ(wizard->GetModalResult(), 0);
    EXPECT_TRUE(Page(1).GetSafeHwnd()->IsShown());
}

TEST_F(WizardTest, RefusingPageIsNotDestroyedByTheFrame)
{
    Open();
    Page(1).killActive = false;
    wizard->DestroyWindow();
    // The frame asked every created page and left the refusing one alone; its window still went
    // with the frame.
    EXPECT_EQ(calls, (std::vector<std::string>{"site:kill", "site:destroy", "folder:kill", "install:kill", "install:destroy"}));
    EXPECT_FALSE(Page(0).m_bCreated);
    EXPECT_TRUE(Page(1).m_bCreated);
    EXPECT_EQ(Page(1).GetSafeHwnd(), nullptr);
}

TEST_F(WizardTest, FinishAsksActivePageThenEveryPageInOrder)
{
    Open();
    Press(ID_WIZNEXT);
    Press(ID_WIZNEXT);
    calls.clear();
    Page(1).wizardFinish = false;
    Press(ID_WIZFINISH);
    EXPECT_EQ(calls, (std::vector<std::string>{"install:kill", "site:finish", "folder:finish"}));
    EXPECT_EQ(wizard->GetModalResult(), 0);
    // The refused finish left the page active and shown.
    EXPECT_EQ(Active(), IDD_INSTALL);

    calls.clear();
    Page(1).wizardFinish = true;
    Press(ID_WIZFINISH);
    EXPECT_EQ(calls, (std::vector<std::string>{"install:kill", "site:finish", "folder:finish", "install:finish"}));
    EXPECT_EQ(wizard->GetModalResult(), ID_WIZFINISH);

    // The teardown that follows asks every created page once more.
    calls.clear();
    wizard->DestroyWindow();
    EXPECT_EQ(calls, (std::vector<std::string>{"site:kill", "site:destroy", "folder:kill", "folder:destroy", "install:kill",
                                               "install:destroy"}));
}

TEST_F(WizardTest, CancelAsksEveryCreatedPageInOrderAndStopsAtTheFirstNo)
{
    Open();
    Page(1).queryCancel = false;
    Press(IDCANCEL);
    EXPECT_EQ(calls, (std::vector<std::string>{"site:cancel?", "folder:cancel?"}));
    EXPECT_EQ(wizard->GetModalResult(), 0);

    calls.clear();
    Page(1).queryCancel = true;
    Press(IDCANCEL);
    EXPECT_EQ(calls, (std::vector<std::string>{"site:cancel?", "folder:cancel?", "install:cancel?"}));
    EXPECT_EQ(wizard->GetModalResult(), IDCANCEL);
}

TEST_F(WizardTest, CloseBoxIsCancel)
{
    Open();
    Page(2).queryCancel = false;
    EXPECT_FALSE(wizard->GetSafeHwnd()->Close());
    EXPECT_EQ(calls, (std::vector<std::string>{"site:cancel?", "folder:cancel?", "install:cancel?"}));
    EXPECT_TRUE(wizard->GetSafeHwnd()->IsShown());
    Page(2).queryCancel = true;
    wizard->GetSafeHwnd()->Close();
    EXPECT_EQ(wizard->GetModalResult(), IDCANCEL);
}

TEST_F(WizardTest, PagesCreatedLazilyOnFirstActivation)
{
    // The generic frame creates a page's window only when it is first shown.
    Open(3, true);
    EXPECT_TRUE(Page(0).m_bCreated);
    EXPECT_FALSE(Page(1).m_bCreated);
    EXPECT_EQ(Page(1).m_pWizard, nullptr);
    Press(ID_WIZNEXT);
    EXPECT_TRUE(Page(1).m_bCreated);
    EXPECT_EQ(Page(1).m_pWizard, wizard.get());
    // Cancel asks created pages only.
    calls.clear();
    Press(IDCANCEL);
    EXPECT_EQ(calls, (std::vector<std::string>{"site:cancel?", "folder:cancel?"}));
}

// Keys as in any wizard, wherever the focus is: Escape asks as Cancel does, Enter presses "Next >"
// (or "Finish" on the last page); Enter on a button presses that button. The page itself never
// closes on either key.
TEST_F(WizardTest, EscapeIsCancelAndEnterPressesTheDefaultButtonFromAnyField)
{
    struct Case {
        const char* name;
        int page;      // the page shown (its first field has the focus), or -1: the focus on Back
        int key;
        std::vector<std::string> calls;
        unsigned active;  // the page shown afterwards
    };
    const std::vector<Case> cases = {
        {"escape in a field", 0, WXK_ESCAPE, {"site:cancel?"}, IDD_SITE_INFO},
        {"enter in a field of the first page", 0, WXK_RETURN, {"site:next", "site:kill", "folder:set"}, IDD_FOLDER},
        {"enter in a field of the last page", 2, WXK_RETURN,
         {"install:kill", "site:finish", "folder:finish", "install:finish"}, IDD_INSTALL},
        {"enter on the focused Back button", -1, WXK_RETURN, {"folder:back", "folder:kill", "site:set"}, IDD_SITE_INFO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open();
        for (auto& p : pages)
            p->queryCancel = false;  // Escape asks the first page, which keeps the wizard open
        const int shown = c.page < 0 ? 1 : c.page;
        for (int i = 0; i < shown; ++i)
            Press(ID_WIZNEXT);
        ASSERT_EQ(Active(), Page(shown).m_nTemplateID);
        wxWindow* target = c.page < 0 ? wizard->GetDlgItem(ID_WIZBACK) : FirstField(Page(shown));
        ASSERT_NE(target, nullptr);
        target->SetFocus();
        PumpEvents();
        calls.clear();
        wxUIActionSimulator sim;
        sim.Char(c.key);
        PumpEvents(5);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(Active(), c.active);
        EXPECT_EQ(wizard->GetModalResult(), c.page == 2 ? ID_WIZFINISH : 0);
        wizard->DestroyWindow();
        pages.clear();
        PumpEvents(1);
    }
}

// On opening, the keyboard is in the first page's first field; a page shown by Enter in a field gets
// the keyboard in its own first field.
TEST_F(WizardTest, FocusStartsInTheFirstFieldAndFollowsThePageShown)
{
    Open();
    wizard->GetSafeHwnd()->Show();
    PumpEvents(5);
    EXPECT_EQ(wxWindow::FindFocus(), FirstField(Page(0)));
    EXPECT_EQ(FirstField(Page(0)), Page(0).GetDlgItem(IDC_SITE_ADDRESS));
    wxUIActionSimulator sim;
    sim.Char(WXK_RETURN);
    PumpEvents(5);
    ASSERT_EQ(Active(), IDD_FOLDER);
    wxWindow* focus = wxWindow::FindFocus();
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(focus, FirstField(Page(1)));
}

// The installation worker switches the frame's buttons from its own thread: the change is made by
// the window thread, and the worker's call returns only once it has been made there.
TEST_F(WizardTest, ButtonsSwitchedFromAnotherThreadChangeOnTheWindowThreadWhileTheCallerWaits)
{
    Open();
    ASSERT_EQ(Buttons(), "0101");
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        wizard->EnableNext(false);
        wizard->EnableBack(true);
        wizard->EnableFinish(true);
        returned = true;
    });
    // While the window thread handles nothing, the worker waits and nothing changes.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(returned);
    EXPECT_EQ(Buttons(), "0101");
    for (int i = 0; i < 400 && !returned; ++i) {
        PumpEvents(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    worker.join();
    EXPECT_TRUE(returned);
    EXPECT_EQ(Buttons(), "1011");
}

} // namespace
