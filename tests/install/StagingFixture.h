// Fixture for the staging tests: private TMPDIR and current directory, log file, recording view.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "core/InstallerCore.h"
#include "archive/TestZip.h"
#include "support/LogLines.h"
#include "support/Portable.h"
#include "install/PackageStaging.h"

namespace testzip {

// One thing shown to the user, with the number of log lines written when it was shown.
struct ViewEvent {
    enum Kind { Status, Message, Repaint, ClearList, Row, Range, Step, StepIt, Pos, Back, Finish, Browser } kind;
    std::string text;
    std::size_t logLinesBefore;
    bool operator==(const ViewEvent& other) const
    {
        return kind == other.kind && text == other.text && logLinesBefore == other.logLinesBefore;
    }
};

inline std::ostream& operator<<(std::ostream& os, const ViewEvent& e)
{
    static const char* const names[] = {"status",   "message", "repaint", "clear list", "row",   "range",
                                        "step",     "step it", "position", "back",      "finish", "browser"};
    return os << names[e.kind] << " \"" << e.text << "\" after " << e.logLinesBefore << " log lines";
}

// Records what the installation asks of the page, each with how many log lines had been written by then.
class RecordingView : public IInstallView {
public:
    explicit RecordingView(fs::path logPath) : m_logPath(std::move(logPath)) {}
    void SetStatusText(const std::string& strText) override { Record(ViewEvent::Status, strText); }
    void ShowMessage(const std::string& strMessage) override { Record(ViewEvent::Message, strMessage); }
    void Repaint() override { Record(ViewEvent::Repaint, ""); }
    void ClearList() override { Record(ViewEvent::ClearList, ""); }
    void InsertListRow(int nIndex, const std::string& strText) override
    {
        Record(ViewEvent::Row, std::to_string(nIndex) + " " + strText);
    }
    void SetProgressRange(int nLower, int nUpper) override
    {
        Record(ViewEvent::Range, std::to_string(nLower) + " " + std::to_string(nUpper));
    }
    void SetProgressStep(int nStep) override { Record(ViewEvent::Step, std::to_string(nStep)); }
    void StepProgress() override { Record(ViewEvent::StepIt, ""); }
    void SetProgressPos(int nPos) override { Record(ViewEvent::Pos, std::to_string(nPos)); }
    void EnableBack(bool bEnable) override { Record(ViewEvent::Back, bEnable ? "1" : "0"); }
    void EnableFinish(bool bEnable) override { Record(ViewEvent::Finish, bEnable ? "1" : "0"); }
    void OpenInBrowser(const std::string& strURL) override { Record(ViewEvent::Browser, strURL); }
    std::vector<ViewEvent> events;

private:
    void Record(ViewEvent::Kind kind, const std::string& text)
    {
        events.push_back({kind, text, LogMessages(m_logPath).size()});
    }
    fs::path m_logPath;
};

class StagingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directory(tmpdir);
        ResetTemp();
        fs::create_directory(home);
        const char* saved = std::getenv(kTempVariable);
        m_hadTmpDir = saved != nullptr;
        m_savedTmpDir = saved ? saved : "";
        SetEnvironmentVariableTo(kTempVariable, tmpdir.string());
        ASSERT_TRUE(theCore.m_log.Open(logPath.string()));
        m_cwd = std::make_unique<CurrentDir>(home);
    }

    void TearDown() override
    {
        m_cwd.reset();
        if (m_hadTmpDir)
            SetEnvironmentVariableTo(kTempVariable, m_savedTmpDir);
        else
            RemoveEnvironmentVariable(kTempVariable);
        theCore.m_log.Close();
    }

    std::vector<std::string> Log() const { return LogMessages(logPath); }

    // The installer's own folder, empty, as it makes it: only its user may enter it.
    void ResetTemp()
    {
        fs::remove_all(temp);
        fs::create_directory(temp);
        fs::permissions(temp, fs::perms::owner_all, fs::perm_options::replace);
    }

    // The staging lines of a run that opened its package, from the status "Opening" on.
    static std::vector<std::string> OpenedLines(int items)
    {
        return {"Opening zipped package...", "ZIP opened. Contains " + std::to_string(items) + " items",
                "Extracting files ..."};
    }

    std::vector<ViewEvent> StatusEventsOfARun() const
    {
        return {{ViewEvent::Status, "Opening zipped package...", 0}, {ViewEvent::Status, "Extracting files ...", 2}};
    }

    ScratchDir scratch;
    // The user's temporary folder (TMPDIR; on Windows TMP, the first GetTempPath reads), and the
    // installer's folder inside it.
    const fs::path tmpdir = scratch.path() / "tmp";
#ifdef _WIN32
    static constexpr const char* kTempVariable = "TMP";
    const fs::path temp = tmpdir / "kestrune-installer";
#else
    static constexpr const char* kTempVariable = "TMPDIR";
    const fs::path temp = tmpdir / ("kestrune-installer-" + std::to_string(geteuid()));
#endif
    const fs::path home = scratch.path() / "home";
    const fs::path logPath = scratch.path() / "install.log";
    RecordingView view{logPath};
    StagingResult result;

private:
    std::unique_ptr<CurrentDir> m_cwd;
    bool m_hadTmpDir = false;
    std::string m_savedTmpDir;
};

} // namespace testzip
