// Test entry point for window tests: a real wx application on the display (Xvfb in CI); wx asserts
// and unexpected dialogs become test failures instead of blocking boxes.
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

#include "app/InstallerApp.h"
#include "pages/FolderPage.h"
#include "wizard/Platform.h"
#include "servers/HostingAccount.h"
#include "support/UiTest.h"

namespace {

void OnAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg)
{
    ADD_FAILURE_AT(file.utf8_string().c_str(), line)
        << "wx assertion in " << func.utf8_string() << ": " << cond.utf8_string() << " " << msg.utf8_string();
}

// Registered first, so asked last: any dialog no wxTEST_DIALOG expected fails the test and is
// cancelled.
class UnexpectedDialogHook : public wxModalDialogHook {
protected:
    int Enter(wxDialog* dlg) override
    {
        if (dlg->GetId() == 131)
            return wxID_NONE;
        wxString what = dlg->GetTitle();
        if (auto* box = dynamic_cast<wxMessageDialog*>(dlg))
            what = box->GetMessage();
        ADD_FAILURE() << "unexpected dialog: " << what.utf8_string();
        return wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}
};

// The framework reports errors in boxes of its own; in a test any such error is a failure (also
// while the framework cleans up after the last test, when it is printed and fails the run).
bool g_afterTests = false;
bool g_failedAfterTests = false;

class FailingLog : public wxLog {
protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override
    {
        if (level > wxLOG_Warning)
            return;
        const std::string text = msg.utf8_string();
        if (g_afterTests) {
            std::fprintf(stderr, "framework error after the tests: %s\n", text.c_str());
            g_failedAfterTests = true;
        } else {
            ADD_FAILURE_AT(info.filename ? info.filename : "?", info.line) << "framework error: " << text;
        }
    }
};

class TestApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

} // namespace

void PumpEvents(int rounds)
{
    for (int i = 0; i < rounds; ++i) {
        wxYield();
        if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
            while (loop->Pending())
                loop->Dispatch();
    }
}

bool PumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        PumpEvents(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool WaitForSteps(const CFolderPage& page, int timeoutMs)
{
    PumpEvents(2);
    const bool ended = PumpUntil([&page] { return !page.IsBusy(); }, timeoutMs);
    PumpEvents(2);
    return ended;
}

namespace {

void SaveEnv(const char* name, std::string& value, bool& had)
{
    const char* v = std::getenv(name);
    had = v != nullptr;
    value = v ? v : "";
}

void RestoreEnv(const char* name, const std::string& value, bool had)
{
    if (had)
        setenv(name, value.c_str(), 1);
    else
        unsetenv(name);
}

} // namespace

ScratchFolder::ScratchFolder()
{
    char tmpl[] = "/tmp/kestrune-ui-XXXXXX";
    m_path = mkdtemp(tmpl);
    SaveEnv("XDG_CONFIG_HOME", m_savedConfigHome, m_hadConfigHome);
    SaveEnv("TMPDIR", m_savedTmpDir, m_hadTmpDir);
    setenv("XDG_CONFIG_HOME", (m_path + "/config").c_str(), 1);
    std::filesystem::create_directories(m_path + "/tmp");
    setenv("TMPDIR", (m_path + "/tmp").c_str(), 1);
}

ScratchFolder::~ScratchFolder()
{
    theApp.CloseSettings();
    RestoreEnv("XDG_CONFIG_HOME", m_savedConfigHome, m_hadConfigHome);
    RestoreEnv("TMPDIR", m_savedTmpDir, m_hadTmpDir);
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::string ScratchFolder::TempPath() const
{
    return m_path + "/tmp/kestrune-installer-" + std::to_string(geteuid());
}

int main(int argc, char** argv)
{
    // A network of its own before anything starts a thread: window tests may start servers too.
    // Failing is fine here; the tests that need it skip with the reason.
    EnterPrivateNetwork();
    testing::InitGoogleTest(&argc, argv);
    if (testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();

    // Settings and temporary files of every test stay inside the scratch folders tests make.
    wxApp::SetInstance(new TestApp);
    wxEntryStart(argc, argv);
    wxTheApp->CallOnInit();
    wxSetAssertHandler(OnAssert);
    delete wxLog::SetActiveTarget(new FailingLog);
    wxInitAllImageHandlers();
    ApplyPlatformLook();
    UnexpectedDialogHook fallback;
    fallback.Register();

    const int rc = RUN_ALL_TESTS();
    fallback.Unregister();
    g_afterTests = true;
    wxEntryCleanup();
    return rc != 0 ? rc : (g_failedAfterTests ? 1 : 0);
}
