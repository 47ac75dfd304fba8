// The "Uploaded files" list: a report list whose rows the page keeps itself and the control only
// draws (a virtual list). Adding a row to an ordinary list makes the generic control lay out all its
// rows again, which for an installation of hundreds of files grows with the square of their number.
#pragma once
#include <string>
#include <vector>

#include <wx/listctrl.h>

class CFileList : public wxListCtrl {
public:
    CFileList(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style);

    // The list control's own calls, as the page uses them.
    long InsertItem(long index, const wxString& label);
    bool DeleteAllItems();

protected:
    wxString OnGetItemText(long item, long column) const override;

private:
    std::vector<wxString> m_rows;
};
