// The "Uploaded files" list.
#include "pages/FileList.h"

#include <algorithm>

CFileList::CFileList(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
    : wxListCtrl(parent, id, pos, size, style | wxLC_REPORT | wxLC_VIRTUAL)
{
}

long CFileList::InsertItem(long index, const wxString& label)
{
    index = std::clamp<long>(index, 0, static_cast<long>(m_rows.size()));
    m_rows.insert(m_rows.begin() + index, label);
    SetItemCount(static_cast<long>(m_rows.size()));
    RefreshItems(index, static_cast<long>(m_rows.size()) - 1);
    return index;
}

bool CFileList::DeleteAllItems()
{
    m_rows.clear();
    SetItemCount(0);
    Refresh();
    return true;
}

wxString CFileList::OnGetItemText(long item, long /*column*/) const
{
    return item >= 0 && item < static_cast<long>(m_rows.size()) ? m_rows[static_cast<std::size_t>(item)] : wxString();
}
