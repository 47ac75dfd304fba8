// Lists one remote folder, entry by entry, in the server's order.
#pragma once
#include <string>
#include <vector>

#include "ftp/FtpListing.h"
#include "ftp/InternetConstants.h"

class CFtpConnection;

// One listing open per connection at a time: the whole listing is read (and its data connection
// closed) inside FindFile, so nothing is left open on the server between calls.
class CFtpFileFind {
public:
    explicit CFtpFileFind(CFtpConnection* pConnection, DWORD_PTR dwContext = 1);
    ~CFtpFileFind();

    // strPattern is a folder path followed by "/*" ("/*" for the root): lists that folder's own
    // entries (LIST of the folder, never a glob the server would expand into the subfolders'
    // contents), fetched from the server every time. True exactly when the folder holds at least one
    // entry; the first entry is then current after FindNextFile. False for an empty, missing or
    // unreadable folder, and when the connection fails: Failed() tells an empty folder (false) from
    // a listing that could not be had (true), with the reason in GetLastError().
    bool FindFile(const std::string& strPattern, unsigned long dwFlags = INTERNET_FLAG_RELOAD);
    // True when the last FindFile could not list the folder: refused (550), a name that cannot be
    // sent, a listing cut off (421, a closed connection), an unexpected reply, one longer than
    // FtpControl's limits, a time-out or an abort. The layer has logged it. False after a listing
    // that worked, whether or not it held entries.
    bool Failed() const { return m_bFailed; }
    // Why the last FindFile failed: the server's reply or a description; empty when it did not.
    const std::string& GetLastError() const { return m_strError; }
    // Makes the next entry current; false when it made the last one current.
    bool FindNextFile();
    std::string GetFileName() const;
    bool IsDirectory() const;
    // A symbolic link ("l" in a Unix listing): it may lead to a folder, which only a listing of it
    // (or a CWD) can tell. IsDirectory() is false for it.
    bool IsLink() const;
    // IsDirectory() or IsLink(): an entry worth offering as a folder.
    bool MayBeDirectory() const { return IsDirectory() || IsLink(); }
    void Close();

private:
    CFtpConnection* m_pConnection;
    std::vector<FtpListEntry> m_entries;
    int m_nCurrent = -1;
    bool m_bFailed = false;
    std::string m_strError;
};
