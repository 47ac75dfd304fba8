// A static text that draws itself.
#include "wizard/DrawnStatic.h"

#include <wx/dcbuffer.h>
#include <wx/settings.h>

CDrawnStatic::CDrawnStatic(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos,
                           const wxSize& size, int nAlign, bool bCentreVertically, bool bSunkenEdge, bool bNoPrefix)
    : wxControl(parent, id, pos, size, wxBORDER_NONE), m_text(label), m_nAlign(nAlign),
      m_bCentreVertically(bCentreVertically), m_bSunkenEdge(bSunkenEdge), m_bNoPrefix(bNoPrefix)
{
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CDrawnStatic::OnPaint, this);
}

void CDrawnStatic::SetLabel(const wxString& label)
{
    if (label == m_text)
        return;
    m_text = label;
    Refresh();
}

wxColour CDrawnStatic::ShadowColour()
{
    return wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW);
}

wxColour CDrawnStatic::HighlightColour()
{
    return wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT);
}

void CDrawnStatic::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    const wxSize size = GetClientSize();
    dc.SetBackground(wxBrush(GetBackgroundColour()));
    dc.Clear();

    wxRect inside(wxPoint(0, 0), size);
    if (m_bSunkenEdge) {
        // One pixel, as Windows draws a static edge: shadow on the top and left, highlight on the
        // bottom and right.
        dc.SetPen(wxPen(ShadowColour()));
        dc.DrawLine(0, 0, size.x - 1, 0);
        dc.DrawLine(0, 0, 0, size.y - 1);
        dc.SetPen(wxPen(HighlightColour()));
        dc.DrawLine(0, size.y - 1, size.x, size.y - 1);
        dc.DrawLine(size.x - 1, 0, size.x - 1, size.y - 1);
        inside.Deflate(1);
    }
    dc.SetFont(GetFont());
    dc.SetTextForeground(GetForegroundColour());
    dc.SetClippingRegion(inside);
    // DrawLabel takes an '&' as a mnemonic mark, as a Windows static does without SS_NOPREFIX.
    wxString shown = m_text;
    if (m_bNoPrefix)
        shown.Replace("&", "&&");
    dc.DrawLabel(shown, inside, m_nAlign | (m_bCentreVertically ? wxALIGN_CENTRE_VERTICAL : wxALIGN_TOP));
}
