// A static text with a sunken edge.
#include "wizard/StaticEdgeText.h"

#include <wx/dcbuffer.h>
#include <wx/settings.h>

// The control has no border of its own; the sunken edge is drawn by OnPaint.
CStaticEdgeText::CStaticEdgeText(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos,
                                 const wxSize& size, int nAlign, bool bCentreVertically)
    : wxControl(parent, id, pos, size, wxBORDER_NONE), m_text(label), m_nAlign(nAlign),
      m_bCentreVertically(bCentreVertically)
{
    // OnPaint clears and paints the whole client area itself, so no separate background erase is
    // needed.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CStaticEdgeText::OnPaint, this);
}

void CStaticEdgeText::SetLabel(const wxString& label)
{
    // Setting the same text again costs no repaint; a new text only invalidates this control.
    if (label == m_text)
        return;
    m_text = label;
    Refresh();
}

wxColour CStaticEdgeText::ShadowColour()
{
    return wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW);
}

wxColour CStaticEdgeText::HighlightColour()
{
    return wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT);
}

void CStaticEdgeText::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    const wxSize size = GetClientSize();
    dc.SetBackground(wxBrush(GetBackgroundColour()));
    dc.Clear();

    // One pixel, as Windows draws a static edge: shadow on the top and left, highlight on the bottom
    // and right.
    dc.SetPen(wxPen(ShadowColour()));
    dc.DrawLine(0, 0, size.x - 1, 0);
    dc.DrawLine(0, 0, 0, size.y - 1);
    dc.SetPen(wxPen(HighlightColour()));
    dc.DrawLine(0, size.y - 1, size.x, size.y - 1);
    dc.DrawLine(size.x - 1, 0, size.x - 1, size.y - 1);

    dc.SetFont(GetFont());
    dc.SetTextForeground(GetForegroundColour());
    // The text area is one pixel in from each side, inside the edge: a 100×20 client gives a 98×18
    // box at (1, 1).
    const wxRect inside(1, 1, size.x - 2, size.y - 2);
    int align = m_nAlign;
    // Horizontal alignment comes from the constructor; vertically the text is either centred or on
    // the top line.
    align |= m_bCentreVertically ? wxALIGN_CENTRE_VERTICAL : wxALIGN_TOP;
    // Clipping keeps a text wider than the box from drawing over the edge.
    dc.SetClippingRegion(inside);
    dc.DrawLabel(m_text, inside, align);
}
