// What the window benchmarks share: a wx application without a main window, message boxes answered
// and kept for the report, and (BenchAccount.h) a start inside a private network.
#pragma once
#include <cstdio>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>

#include "BenchAccount.h"
#include "res/ResourceIds.h"
#include "servers/HostingAccount.h"
#include "wizard/Platform.h"

// Message boxes are answered (Yes to "Exit Installer?", OK to any other) and kept for the report:
// any box during a run that should go well means it did not. The wizard frame itself runs for real.
class AnswerBoxes : public wxModalDialogHook {
public:
    std::vector<std::string> seen;

protected:
    int Enter(wxDialog* dlg) override
    {
        if (dlg->GetId() == IDD_WIZARD)
            return wxID_NONE;
        wxString what = dlg->GetTitle();
        if (auto* box = dynamic_cast<wxMessageDialogBase*>(dlg))
            what = box->GetMessage();
        seen.push_back(what.utf8_string());
        return what == "Exit Installer?" ? wxID_YES : wxID_OK;
    }
    void Exit(wxDialog*) override {}
};

class BenchApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

// Starts wx on the display (false with a message when there is none) with the installer's look.
inline bool StartWx(const char* name, char* argv0)
{
    int wxArgc = 1;
    char* wxArgv[] = {argv0, nullptr};
    wxApp::SetInstance(new BenchApp);
    if (!wxEntryStart(wxArgc, wxArgv)) {
        std::fprintf(stderr, "%s: no display (run it under xvfb-run)\n", name);
        return false;
    }
    wxTheApp->CallOnInit();
    delete wxLog::SetActiveTarget(new wxLogStderr);
    wxInitAllImageHandlers();
    ApplyPlatformLook();
    return true;
}
