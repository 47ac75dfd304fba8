// Lists one remote folder, entry by entry.
#include "ftp/FtpFileFind.h"

#include "ftp/FtpConnection.h"
#include "ftp/FtpControl.h"

CFtpFileFind::CFtpFileFind(CFtpConnection* pConnection, DWORD_PTR /*dwContext*/) : m_pConnection(pConnection) {}

CFtpFileFind::~CFtpFileFind() = default;

bool CFtpFileFind::FindFile(const std::string& strPattern, unsigned long /*dwFlags*/)
{
    // Clearing the previous listing first means that a failed or empty FindFile never leaves the
    // last folder's entries current, and that Failed() and GetLastError() describe only this call.
    Close();
    if (!m_pConnection) {
        m_bFailed = true;
        m_strError = "An FTP connection has not been established.";
        return false;
    }
    // "folder/*" names the folder's entries. Sending the pattern itself would have servers that
    // glob (proftpd, pure-ftpd) list the contents of every subfolder instead.
    std::string path = strPattern;
    if (path == "*")
        path.clear();
    else if (path.size() >= 2 && path.compare(path.size() - 2, 2, "/*") == 0) {
        path.resize(path.size() - 1);
        if (path.size() > 1)
            path.pop_back();
    }
    std::string text;
    if (!m_pConnection->m_control->List(path, text)) {
        m_bFailed = true;
        m_strError = m_pConnection->GetLastResponseInfo();
        return false;
    }
    m_entries = ParseFtpListing(text);
    // Lines that parse to no entry (such as a "total 12" line) are dropped, so a listing made only
    // of such lines counts as an empty folder with m_bFailed left false.
    return !m_entries.empty();
}

bool CFtpFileFind::FindNextFile()
{
    // m_nCurrent starts at -1. With three entries, successive calls make 0, 1 and 2 current and
    // return true, true, false; a fourth call moves nothing. With one entry, the first call makes
    // it current yet returns false, so callers read the entry before testing the result.
    if (m_nCurrent + 1 >= static_cast<int>(m_entries.size()))
        return false;
    ++m_nCurrent;
    return m_nCurrent + 1 < static_cast<int>(m_entries.size());
}

std::string CFtpFileFind::GetFileName() const
{
    // Before the first FindNextFile, m_nCurrent is -1, so every accessor returns its empty or
    // false value.
    if (m_nCurrent < 0 || m_nCurrent >= static_cast<int>(m_entries.size()))
        return {};
    return m_entries[static_cast<std::size_t>(m_nCurrent)].name;
}

bool CFtpFileFind::IsDirectory() const
{
    if (m_nCurrent < 0 || m_nCurrent >= static_cast<int>(m_entries.size()))
        return false;
    return m_entries[static_cast<std::size_t>(m_nCurrent)].isDirectory;
}

bool CFtpFileFind::IsLink() const
{
    if (m_nCurrent < 0 || m_nCurrent >= static_cast<int>(m_entries.size()))
        return false;
    return m_entries[static_cast<std::size_t>(m_nCurrent)].isLink;
}

void CFtpFileFind::Close()
{
    m_entries.clear();
    m_nCurrent = -1;
    m_bFailed = false;
    m_strError.clear();
}
