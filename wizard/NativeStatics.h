// Static controls of the templates whose look differs between the platforms' own controls.
#pragma once
#include <cstdint>

#include <wx/gdicmn.h>
#include <wx/stattext.h>
#include <wx/window.h>

// An etched frame (SS_ETCHEDFRAME): a sunken double edge around an area that it leaves alone, so
// that windows placed over that area paint themselves whatever the order of painting.
wxWindow* CreateEtchedFrame(wxWindow* parent, wxWindowID id, const wxRect& rect);

// A label one line high whose text is wider than its box, given a box as wide as the text (towards
// the side its alignment leaves free, within the parent's client area). Windows wraps such a text and
// shows only the first line, so that a template laid out for one font loses the ends of its labels
// in a wider one (where the template's font is missing and a wider face stands in for it); GTK
// draws the whole line, so there the label is left as it is. alignment is the template's
// SS_TYPEMASK part of the style.
void FitLabelToText(wxStaticText& label, uint32_t alignment);
