// A window as the toolkit draws it, into a picture: no screen is read, so nothing another window
// left on the display can show through (reading the screen under Xvfb gave stale pixels).
#pragma once
#include <wx/image.h>
#include <wx/window.h>

wxImage RenderWindow(wxWindow* w);
