// The "Uploaded files" list.
#include "pages/FileList.h"

#include <algorithm>

CFileList::CFileList(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
    : wxListCtrl(parent, id, pos, size, style | wxLC_REPORT | wxLC_VIRTUAL), m_scrollTimer(this)
{
    Bind(wxEVT_TIMER, &CFileList::OnScrollTimer, this);
}

void CFileList::ShowRow(long row)
{
    // The row is recorded before the time check, so a pending timer scrolls to the last row asked
    // for; a scroll made at once clears it below.
    m_pendingRow = row;
    const auto now = std::chrono::steady_clock::now();
    // E.g. rows at 0, 5 and 10 ms: the first scrolls at once, the second starts the 16 ms timer,
    // and the third only replaces the pending row.
    if (now - m_lastScroll >= kFrame) {
        m_pendingRow = -1;
        m_lastScroll = now;
        EnsureVisible(row);
    } else if (!m_scrollTimer.IsRunning()) {
        m_scrollTimer.StartOnce(static_cast<int>(kFrame.count()));
    }
}

void CFileList::OnScrollTimer(wxTimerEvent&)
{
    // The rows may have shrunk since the row was asked for.
    if (m_pendingRow >= 0 && m_pendingRow < static_cast<long>(m_rows.size()))
        EnsureVisible(m_pendingRow);
    m_pendingRow = -1;
    m_lastScroll = std::chrono::steady_clock::now();
}

long CFileList::InsertItem(long index, const wxString& label)
{
    // An index past the end appends; a negative one inserts first.
    index = std::clamp<long>(index, 0, static_cast<long>(m_rows.size()));
    m_rows.insert(m_rows.begin() + index, label);
    SetItemCount(static_cast<long>(m_rows.size()));
    // Every row from index on has moved down by one, so all of them are redrawn.
    RefreshItems(index, static_cast<long>(m_rows.size()) - 1);
    return index;
}

bool CFileList::DeleteAllItems()
{
    // A timer still running then finds nothing to scroll to.
    m_pendingRow = -1;
    m_rows.clear();
    SetItemCount(0);
    Refresh();
    return true;
}

wxString CFileList::OnGetItemText(long item, long /*column*/) const
{
    return item >= 0 && item < static_cast<long>(m_rows.size()) ? m_rows[static_cast<std::size_t>(item)] : wxString();
}
