// The template statics as Windows' own static control draws them.
#include "wizard/NativeStatics.h"

#include <algorithm>

#include <wx/control.h>

#include "wizard/DialogTemplate.h"

namespace {

// Windows' static control of the etched-frame type. It draws its edge and never fills its inside,
// neither in WM_ERASEBKGND nor in WM_PAINT; a text static would paint its whole box in the
// dialog's colour over a page placed there whenever part of it is repainted.
class CEtchedFrame : public wxControl {
public:
    CEtchedFrame(wxWindow* parent, wxWindowID id, const wxRect& rect)
    {
        // No background of wxWidgets' own either: the frame's inside is the windows' over it.
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        if (CreateControl(parent, id, rect.GetPosition(), rect.GetSize(), wxBORDER_NONE, wxDefaultValidator,
                          "etchedFrame"))
            MSWCreateControl(L"STATIC", wxString(), rect.GetPosition(), rect.GetSize());
    }
    bool AcceptsFocus() const override { return false; }
    WXDWORD MSWGetStyle(long style, WXDWORD* exstyle) const override
    {
        return (wxControl::MSWGetStyle(style, exstyle) & ~static_cast<WXDWORD>(ws::TABSTOP)) | ws::SS_ETCHEDFRAME;
    }
};

} // namespace

wxWindow* CreateEtchedFrame(wxWindow* parent, wxWindowID id, const wxRect& rect)
{
    return new CEtchedFrame(parent, id, rect);
}

void FitLabelToText(wxStaticText& label, uint32_t alignment)
{
    const wxString text = label.GetLabelText();
    wxWindow* parent = label.GetParent();
    if (text.empty() || text.Contains('\n') || !parent)
        return;
    wxRect box = label.GetRect();
    if (box.height >= 2 * label.GetCharHeight())
        return; // room for the wrapped lines
    const int width = label.GetTextExtent(text).x;
    if (width <= box.width)
        return;
    const int room = parent->GetClientSize().x;
    const int grow = std::min(width, room) - box.width;
    if (grow <= 0)
        return;
    if (alignment == ws::SS_CENTER)
        box.x -= grow / 2;
    else if (alignment == ws::SS_RIGHT)
        box.x -= grow;
    box.width += grow;
    box.x = std::clamp(box.x, 0, std::max(0, room - box.width));
    label.SetMinSize(box.GetSize());
    label.SetSize(box);
}
