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
    // unreadable folder, and when the connection fails.
    bool FindFile(const std::string& strPattern, unsigned long dwFlags = INTERNET_FLAG_RELOAD);
    // Makes the next entry current; false when it made the last one current.
    bool FindNextFile();
    std::string GetFileName() const;
    bool IsDirectory() const;
    void Close();

private:
    CFtpConnection* m_pConnection;
    std::vector<FtpListEntry> m_entries;
    int m_nCurrent = -1;
};
