// A static text that draws itself: text centred vertically (SS_CENTERIMAGE) and a sunken edge
// (WS_EX_STATICEDGE), which a GTK label cannot show. A new text only repaints the control; a GTK
// label would lay the whole window out again, several milliseconds per change for a status line that
// changes for every file uploaded.
#pragma once
#include <wx/control.h>

class CDrawnStatic : public wxControl {
public:
    // nAlign: wxALIGN_LEFT, wxALIGN_CENTRE_HORIZONTAL or wxALIGN_RIGHT. bNoPrefix (SS_NOPREFIX): an
    // '&' is shown as it is rather than underlining the next character.
    CDrawnStatic(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos, const wxSize& size,
                 int nAlign, bool bCentreVertically, bool bSunkenEdge, bool bNoPrefix);

    void SetLabel(const wxString& label) override;
    wxString GetLabel() const override { return m_text; }
    bool AcceptsFocus() const override { return false; }
    bool AcceptsFocusFromKeyboard() const override { return false; }

    // The edge's colours: the shadow above and on the left, the highlight below and on the right.
    static wxColour ShadowColour();
    static wxColour HighlightColour();

private:
    void OnPaint(wxPaintEvent&);

    wxString m_text;
    int m_nAlign;
    bool m_bCentreVertically;
    bool m_bSunkenEdge;
    bool m_bNoPrefix;
};
