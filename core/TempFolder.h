// The installer's temporary folder and the files it writes there.
#pragma once
#include <cstddef>
#include <string>

// The folder for the installer's temporary files, absolute, with a trailing separator; empty when
// there is none. On Windows it is "kestrune-installer" in the user's own temporary folder (a link or
// file at that name is replaced). Elsewhere the system's folder (TMPDIR, else /tmp) is shared by every
// local user, so the installer keeps a folder of its own in it, "kestrune-installer-<uid>", mode 0700
// and owned by the user: an entry of that name that is anything else (a link, another user's folder,
// a folder others may enter) is refused and replaced by a fresh folder.
std::string GetTempFolder();

// Removes the installer's own folder made by GetTempFolder, with everything in it, never through a
// link: a link inside is removed as a link and its target left alone. Called when the program ends.
void RemoveTempFolder();

// Creates or truncates the file at strPath and writes the bytes. A link (or anything but a regular
// file) found at that name is removed, never followed. False when the file cannot be written.
bool WriteFileNoFollow(const std::string& strPath, const void* data, std::size_t size);

// Removes one entry below strRoot by its "/"-separated relative name, never through a link: a link
// met on the way (where a folder should be) or at the name itself is removed as a link and its target
// is left alone. bFolder: the entry is a folder (removed only when empty). False when nothing was
// removed.
bool RemoveBelowNoFollow(const std::string& strRoot, const std::string& strRelative, bool bFolder);
