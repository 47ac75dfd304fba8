// Builds windows from dialog templates.
#include "wizard/DialogBuilder.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/gauge.h>
#include <wx/listctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>

#include "wizard/DrawnStatic.h"
#include "wizard/NativeStatics.h"

namespace {

int MulDivRounded(int a, int b, int c)
{
    // Computes a*b/c rounded to nearest, with halves going away from zero, and the product in 64
    // bits so it cannot overflow int; for example 20*13/8 = 32.5 gives 33, and -30/4 = -7.5 gives
    // -8.
    const long long p = static_cast<long long>(a) * b;
    return static_cast<int>((p >= 0 ? p + c / 2 : p - c / 2) / c);
}

long BorderOf(const ControlTemplate& c)
{
    // A static edge wins over everything; WS_BORDER gives an edit its native border and any other
    // control a plain line, and without it an edit has no border.
    if (c.exStyle & ws::EX_STATICEDGE)
        return wxBORDER_STATIC;
    if (c.style & ws::BORDER)
        return c.kind == ControlKind::Edit ? wxBORDER_DEFAULT : wxBORDER_SIMPLE;
    return c.kind == ControlKind::Edit ? wxBORDER_NONE : wxBORDER_DEFAULT;
}

wxWindow* MakeStandardControl(const ControlTemplate& c, wxWindow* parent, const wxRect& r)
{
    // A template id of -1 becomes wxID_ANY, so several such controls each get their own generated
    // id.
    const wxWindowID id = c.id == -1 ? wxID_ANY : c.id;
    const wxString text = wxString::FromUTF8(c.text);
    switch (c.kind) {
    case ControlKind::Static: {
        if ((c.style & ws::SS_TYPEMASK) == ws::SS_ETCHEDFRAME)
            return CreateEtchedFrame(parent, id, r);
#ifndef __WXMSW__
        // GTK draws no static edge and cannot centre a label vertically: such statics draw
        // themselves.
        if ((c.exStyle & ws::EX_STATICEDGE) || (c.style & ws::SS_CENTERIMAGE)) {
            int align = wxALIGN_LEFT;
            if ((c.style & ws::SS_TYPEMASK) == ws::SS_CENTER)
                align = wxALIGN_CENTRE_HORIZONTAL;
            else if ((c.style & ws::SS_TYPEMASK) == ws::SS_RIGHT)
                align = wxALIGN_RIGHT;
            return new CDrawnStatic(parent, id, text, r.GetPosition(), r.GetSize(), align,
                                    (c.style & ws::SS_CENTERIMAGE) != 0, (c.exStyle & ws::EX_STATICEDGE) != 0,
                                    (c.style & ws::SS_NOPREFIX) != 0);
        }
#endif
        // wxST_NO_AUTORESIZE keeps the label at the template's size when its text changes later.
        long style = wxST_NO_AUTORESIZE | BorderOf(c);
        if ((c.style & ws::SS_TYPEMASK) == ws::SS_CENTER)
            style |= wxALIGN_CENTRE_HORIZONTAL;
        else if ((c.style & ws::SS_TYPEMASK) == ws::SS_RIGHT)
            style |= wxALIGN_RIGHT;
        // Without SS_NOPREFIX an '&' marks a mnemonic, as on Windows.
        wxString label = text;
        // Doubling turns each '&' into a literal one, so "A&B" is shown as A&B with no mnemonic.
        if (c.style & ws::SS_NOPREFIX)
            label.Replace("&", "&&");
        auto* st = new wxStaticText(parent, id, label, r.GetPosition(), r.GetSize(), style);
        return st;
    }
    case ControlKind::Edit: {
        long style = BorderOf(c);
        if (c.style & ws::ES_PASSWORD)
            style |= wxTE_PASSWORD;
        if (c.style & ws::ES_READONLY)
            style |= wxTE_READONLY;
        if (c.style & ws::ES_MULTILINE)
            style |= wxTE_MULTILINE;
        auto* edit = new wxTextCtrl(parent, id, text, r.GetPosition(), r.GetSize(), style);
#ifndef __WXMSW__
        // A Windows edit hides its selection while another control has the focus; GTK keeps drawing
        // it, and two fields then look active at once.
        edit->Bind(wxEVT_KILL_FOCUS, [edit](wxFocusEvent& e) {
            edit->SelectNone();
            e.Skip();
        });
#endif
        return edit;
    }
    case ControlKind::Button: {
        auto* b = new wxButton(parent, id, text, r.GetPosition(), r.GetSize());
        // Only the exact default-push-button type makes this button the window's default.
        if ((c.style & ws::BS_TYPEMASK) == ws::BS_DEFPUSHBUTTON)
            b->SetDefault();
        return b;
    }
    case ControlKind::CheckBox:
        return new wxCheckBox(parent, id, text, r.GetPosition(), r.GetSize());
    case ControlKind::GroupBox:
        return new wxStaticBox(parent, id, text, r.GetPosition(), r.GetSize());
    case ControlKind::Tree:
        return new wxTreeCtrl(parent, id, r.GetPosition(), r.GetSize(), TreeStyle(c));
    case ControlKind::List:
        return new wxListCtrl(parent, id, r.GetPosition(), r.GetSize(), ListStyle(c));
    case ControlKind::Progress:
        // The gauge's range runs from 0 to 100.
        return new wxGauge(parent, id, 100, r.GetPosition(), r.GetSize(), wxGA_HORIZONTAL | wxGA_SMOOTH | BorderOf(c));
    }
    // A kind the switch does not cover yields null, and BuildControls then skips that control.
    return nullptr;
}

} // namespace

long TreeStyle(const ControlTemplate& c)
{
    // The root is hidden, so the top-level items appear as roots; only one item can be selected at
    // a time.
    long style = wxTR_HIDE_ROOT | wxTR_SINGLE | BorderOf(c);
    style |= (c.style & ws::TVS_HASBUTTONS) ? wxTR_HAS_BUTTONS : wxTR_NO_BUTTONS;
    if (!(c.style & ws::TVS_HASLINES))
        style |= wxTR_NO_LINES;
    if (c.style & ws::TVS_LINESATROOT)
        style |= wxTR_LINES_AT_ROOT;
    if (c.style & ws::TVS_FULLROWSELECT)
        style |= wxTR_FULL_ROW_HIGHLIGHT;
    return style;
}

long ListStyle(const ControlTemplate& c)
{
    long style = BorderOf(c);
    style |= (c.style & ws::LVS_REPORT) ? wxLC_REPORT : wxLC_LIST;
    if (c.style & ws::LVS_SINGLESEL)
        style |= wxLC_SINGLE_SEL;
    if (c.style & ws::LVS_NOSORTHEADER)
        style |= wxLC_NO_SORT_HEADER;
    return style;
}

DialogBaseUnits MeasureDialogBaseUnits(wxWindow* w)
{
    wxClientDC dc(w);
    dc.SetFont(w->GetFont());
    wxCoord cx = 0, cy = 0, descent = 0, leading = 0;
    // The text holds all 52 letters, so its width divided by 26 is twice the average letter width;
    // adding 1 before halving rounds it, so 312 pixels give (12+1)/2 = 6.
    dc.GetTextExtent("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", &cx, &cy, &descent, &leading);
    DialogBaseUnits base;
    base.cx = (cx / 26 + 1) / 2;
    base.cy = dc.GetCharHeight();
    // A measure of zero or less falls back to the defaults of 6 by 13.
    if (base.cx <= 0 || base.cy <= 0)
        return DialogBaseUnits{};
    return base;
}

wxRect DialogUnitsToPixels(const DialogBaseUnits& base, int x, int y, int cx, int cy)
{
    // Corners are converted, not sizes, so controls that meet in dialog units meet in pixels too.
    const int left = MulDivRounded(x, base.cx, 4), top = MulDivRounded(y, base.cy, 8);
    return wxRect(left, top, MulDivRounded(x + cx, base.cx, 4) - left, MulDivRounded(y + cy, base.cy, 8) - top);
}

wxFont TemplateFont(const DialogTemplate& tmpl)
{
    wxFont font(wxFontInfo(tmpl.fontPoints).Family(wxFONTFAMILY_SWISS).FaceName(wxString::FromUTF8(tmpl.fontFace)));
    // The face name is compared without regard to case; a face the system replaces with another
    // name counts as missing, and the fallback keeps the point size.
    if (!font.IsOk() || !font.GetFaceName().IsSameAs(wxString::FromUTF8(tmpl.fontFace), false))
        font = wxFont(wxFontInfo(tmpl.fontPoints).Family(wxFONTFAMILY_SWISS));
    return font;
}

void BuildControls(const DialogTemplate& tmpl, wxWindow* container, const ControlFactory& factory)
{
    const wxFont font = TemplateFont(tmpl);
    // Set before measuring, because the base units come from the container's own font.
    container->SetFont(font);
    const DialogBaseUnits base = MeasureDialogBaseUnits(container);
    const wxRect whole = DialogUnitsToPixels(base, 0, 0, tmpl.cx, tmpl.cy);
    container->SetClientSize(whole.GetSize());

    for (const ControlTemplate& c : tmpl.controls) {
        const wxRect r = DialogUnitsToPixels(base, c.x, c.y, c.cx, c.cy);
        // The factory is asked first; null from it, or no factory at all, gives the standard
        // control.
        wxWindow* w = factory ? factory(c, container, r) : nullptr;
        if (!w)
            w = MakeStandardControl(c, container, r);
        if (!w)
            continue;
        w->SetFont(font);
        // GTK widgets ask for more room than Windows controls; the template's size wins.
        w->SetMinSize(r.GetSize());
        w->SetSize(r);
        // Only standard labels are fitted, using the template's alignment bits; drawn statics and
        // custom controls are left at their set size.
        if (auto* label = dynamic_cast<wxStaticText*>(w); label && c.kind == ControlKind::Static)
            FitLabelToText(*label, c.style & ws::SS_TYPEMASK);
        // Controls are visible unless the template removes WS_VISIBLE, for example with NOT
        // WS_VISIBLE, because the parser starts every control from WS_CHILD | WS_VISIBLE.
        if (!(c.style & ws::VISIBLE))
            w->Hide();
        if (c.style & ws::DISABLED)
            w->Disable();
    }
}
