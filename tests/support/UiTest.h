// Helpers for tests that drive real windows: modal dialogs answered by script, event pumping.
#pragma once
#include <functional>
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/image.h>

#include "tools/RenderWindow.h"

// Modal dialogs shown inside wxTEST_DIALOG are answered by the expectations given to it. A dialog
// nobody expected is a test failure and is cancelled at once instead of hanging the test; the
// wizard frame itself (template 131) always runs for real.
class KestruneTestHook;
#define wxTEST_DIALOG_HOOK_CLASS KestruneTestHook
#include <wx/testing.h>

class KestruneTestHook : public wxTestingModalHook {
public:
    KestruneTestHook(const char* file = nullptr, int line = 0, const char* func = nullptr)
        : wxTestingModalHook(file, line, func)
    {
    }

protected:
    int Enter(wxDialog* dlg) override
    {
        if (dlg->GetId() == 131)
            return wxID_NONE;
        const int rc = wxTestingModalHook::Enter(dlg);
        return rc == wxID_NONE ? wxID_CANCEL : rc;
    }
    void ReportFailure(const wxString& msg) override { ADD_FAILURE() << msg.utf8_string(); }
};

// A message box with exactly this text (and the application's caption), answered with `answer`
// (wxID_OK, wxID_YES, wxID_NO, wxID_CANCEL).
// The name of this test program, which the application takes as its own (message box captions,
// settings file).
constexpr const char* kTestProgramName = "ui_tests";

class ExpectMessage : public wxExpectModalBase<wxMessageDialogBase, ExpectMessage> {
public:
    explicit ExpectMessage(std::string text, int answer = wxID_OK) : m_text(std::move(text)), m_answer(answer) {}

protected:
    int OnInvoked(wxMessageDialogBase* dlg) const override
    {
        EXPECT_EQ(dlg->GetMessage().utf8_string(), m_text);
        EXPECT_EQ(dlg->GetTitle().utf8_string(), kTestProgramName);
        return m_answer;
    }
    wxString GetDefaultDescription() const override { return "message box \"" + wxString::FromUTF8(m_text) + "\""; }

private:
    std::string m_text;
    int m_answer;
};

// A dialog built from template `templateId`: its edit `editId` is given `text` and it is closed
// with `answer` (1 for OK, 2 for Cancel).
class ExpectTemplateDialog : public wxExpectModalBase<wxDialog, ExpectTemplateDialog> {
public:
    ExpectTemplateDialog(int templateId, int answer, int editId = 0, std::string text = {},
                         std::string* seenText = nullptr)
        : m_templateId(templateId), m_answer(answer), m_editId(editId), m_text(std::move(text)), m_seen(seenText)
    {
    }

protected:
    int OnInvoked(wxDialog* dlg) const override
    {
        if (dlg->GetId() != m_templateId)
            return wxID_NONE;
        if (m_editId) {
            auto* edit = dynamic_cast<wxTextCtrl*>(dlg->FindWindow(m_editId));
            EXPECT_NE(edit, nullptr);
            if (edit) {
                if (m_seen)
                    *m_seen = edit->GetValue().utf8_string();
                edit->SetValue(wxString::FromUTF8(m_text));
            }
        }
        return m_answer;
    }
    wxString GetDefaultDescription() const override { return wxString::Format("dialog %d", m_templateId); }

private:
    int m_templateId;
    int m_answer;
    int m_editId;
    std::string m_text;
    std::string* m_seen;
};

// An encryption question (the certificate dialog or the plain-FTP one) answered with `answer`
// (IDYES or IDNO, the template's buttons); `remember` ticks its check box first. What it showed,
// and the button Enter would press, are kept in *seen when given.
struct SeenQuestion {
    int templateId = 0;
    std::string question;
    std::string details;
    int defaultId = 0;
    bool canRemember = false;
};

class ExpectSecurityQuestion : public wxExpectModalBase<wxDialog, ExpectSecurityQuestion> {
public:
    // delayMs: the user reads that long before answering (the window thread waits meanwhile).
    ExpectSecurityQuestion(int templateId, int answer, bool remember = false, SeenQuestion* seen = nullptr,
                           int delayMs = 0)
        : m_templateId(templateId), m_answer(answer), m_remember(remember), m_seen(seen), m_delayMs(delayMs)
    {
    }

protected:
    int OnInvoked(wxDialog* dlg) const override
    {
        if (dlg->GetId() != m_templateId)
            return wxID_NONE;
        auto text = [dlg](int id) {
            wxWindow* w = dlg->FindWindow(id);
            return w ? w->GetLabel().utf8_string() : std::string();
        };
        auto* remember = dynamic_cast<wxCheckBox*>(dlg->FindWindow(1019));
        EXPECT_NE(remember, nullptr);
        if (m_seen) {
            m_seen->templateId = m_templateId;
            m_seen->question = text(1017);
            if (auto* details = dynamic_cast<wxTextCtrl*>(dlg->FindWindow(1018)))
                m_seen->details = details->GetValue().utf8_string();
            if (auto* button = dynamic_cast<wxButton*>(dlg->GetDefaultItem()))
                m_seen->defaultId = button->GetId();
            m_seen->canRemember = remember && remember->IsEnabled();
        }
        if (remember && m_remember)
            remember->SetValue(true);
        if (m_delayMs > 0)
            wxMilliSleep(m_delayMs);
        return m_answer;
    }
    wxString GetDefaultDescription() const override
    {
        return wxString::Format("encryption question %d", m_templateId);
    }

private:
    int m_templateId;
    int m_answer;
    bool m_remember;
    SeenQuestion* m_seen;
    int m_delayMs;
};

// Lets the window system handle what is pending (sizes, paints, focus).
void PumpEvents(int rounds = 3);
// Handles events until done() holds or the time is up; whether it held.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 30000);
// Handles events until the page has no network step going on (one may start from a queued call),
// and what followed its end has been handled.
class CFolderPage;
bool WaitForSteps(const CFolderPage& page, int timeoutMs = 30000);


// Points settings and the temporary folder of this test at a fresh folder. At the end the settings
// store is closed (nothing may keep pointing into the folder), the environment is restored and the
// folder removed.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    const std::string& Path() const { return m_path; }
    // The installer's own folder inside the scratch TMPDIR.
    std::string TempPath() const;
    // The settings file the application keeps there.
    std::string SettingsFile() const { return m_path + "/config/" + kTestProgramName + ".conf"; }

private:
    std::string m_path;
    std::string m_savedConfigHome, m_savedTmpDir;
    bool m_hadConfigHome = false, m_hadTmpDir = false;
};
