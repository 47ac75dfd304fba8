// The application's message box.
#include "wizard/MessageBox.h"

#include <wx/app.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
#include <wx/sizer.h>

#ifdef __WXGTK__
#include <wx/generic/msgdlgg.h>
#endif

#include "wizard/Dialog.h"

namespace {

#ifdef __WXGTK__
// GTK sizes a message box by its text alone, and the window manager then cuts a caption that is
// wider than a short message ("kes…ler" over "Exit Installer?"). This box is made at least as wide
// as its caption needs, title-bar buttons included.
class CCaptionedMessageBox : public wxGenericMessageDialog {
public:
    using wxGenericMessageDialog::wxGenericMessageDialog;

    // The box is laid out before the modal run begins (the generic box would do it only inside its
    // own ShowModal), so it has its size from the moment it is shown.
    int ShowModal() override
    {
        if (!m_bLaidOut) {
            m_bLaidOut = true;
            DoCreateMsgdialog();
        }
        return wxMessageDialogBase::ShowModal();
    }

protected:
    void AddMessageDialogDetails(wxSizer* sizer) override
    {
        wxFont titleFont = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
        titleFont.MakeBold();
        int captionWidth = 0;
        GetTextExtent(GetTitle(), &captionWidth, nullptr, nullptr, nullptr, &titleFont);
        // Room for the window manager's close, maximise and minimise buttons and its margins.
        const int titleBarExtra = FromDIP(160);
        sizer->Add(captionWidth + titleBarExtra, 0);
    }

private:
    bool m_bLaidOut = false;
};
using CMessageBox = CCaptionedMessageBox;
#else
using CMessageBox = wxMessageDialog;
#endif

} // namespace

int AfxMessageBox(const std::string& text, long nType)
{
    long style = wxCENTRE;
    if (nType == MB_YESNOCANCEL)
        style |= wxYES_NO | wxCANCEL | wxYES_DEFAULT;
    else
        style |= wxOK;
#ifndef __WXGTK__
    // Native boxes pick an icon of their own unless told not to; the generic one shows none unasked.
    style |= wxICON_NONE;
#endif
    CMessageBox box(nullptr, wxString::FromUTF8(text), wxTheApp ? wxTheApp->GetAppName() : wxString("kestrune-installer"), style);
    switch (box.ShowModal()) {
    case wxID_YES:
        return IDYES;
    case wxID_NO:
        return IDNO;
    case wxID_OK:
        return IDOK;
    default:
        return nType == MB_YESNOCANCEL ? IDCANCEL : IDOK;
    }
}
