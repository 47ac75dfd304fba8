// A static text with a sunken edge (WS_EX_STATICEDGE), drawn by itself where the toolkit has no such
// border for text.
#pragma once
#include <wx/control.h>

class CStaticEdgeText : public wxControl {
public:
    // nAlign: wxALIGN_LEFT, wxALIGN_CENTRE_HORIZONTAL or wxALIGN_RIGHT; bCentreVertically as
    // SS_CENTERIMAGE gives it.
    CStaticEdgeText(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos, const wxSize& size,
                    int nAlign, bool bCentreVertically);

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
};
