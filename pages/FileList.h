// The "Uploaded files" list: a report list whose rows the page keeps itself and the control only
// draws (a virtual list). Adding a row to an ordinary list makes the generic control lay out all its
// rows again, which for an installation of hundreds of files grows with the square of their number.
#pragma once
#include <chrono>
#include <string>
#include <vector>

#include <wx/listctrl.h>
#include <wx/timer.h>

class CFileList : public wxListCtrl {
public:
    CFileList(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style);

    // The list control's own calls, as the page uses them.
    long InsertItem(long index, const wxString& label);
    bool DeleteAllItems();
    // Scrolls the row fully into view. Rows come faster than the screen shows them: within one
    // display frame of the last scroll, the scroll waits for the end of that frame (and then goes to
    // the last row asked for), so the list is not scrolled and repainted for rows nobody could see.
    void ShowRow(long row);

protected:
    wxString OnGetItemText(long item, long column) const override;

private:
    void OnScrollTimer(wxTimerEvent&);

    std::vector<wxString> m_rows;
    wxTimer m_scrollTimer;
    long m_pendingRow = -1;
    std::chrono::steady_clock::time_point m_lastScroll;
    static constexpr std::chrono::milliseconds kFrame{16};
};
