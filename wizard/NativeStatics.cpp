// The template statics drawn by wxWidgets' own controls (GTK).
#include "wizard/NativeStatics.h"

wxWindow* CreateEtchedFrame(wxWindow* parent, wxWindowID id, const wxRect& rect)
{
    return new wxStaticText(parent, id, wxString(), rect.GetPosition(), rect.GetSize(),
                            wxST_NO_AUTORESIZE | wxBORDER_THEME);
}

void FitLabelToText(wxStaticText&, uint32_t) {}
