// The web address of a file in the chosen remote folder, and the addresses the URL prompt leads to.
#pragma once
#include <string>

// strSiteAddress loses its trailing "/" characters (the caller's string itself changes); then the
// site address, the remote folder path ("/" or "/a/b/") and the relative path are joined, and every
// "public_html/", then every "www/", then every "web/" is removed, anywhere, matching case.
std::string BuildFolderUrl(std::string& strSiteAddress, const std::string& strFolderPath,
                           const std::string& strRelativePath);

// Removes the trailing run of "/" characters of strText in place.
void TrimTrailingSlashes(std::string& strText);

// The address requested after the user typed the folder's address into the prompt: strTyped (the
// prompt's own text) loses its trailing "/" characters, then "/" and strFile are appended. The
// web-root names are not removed: the typed address is taken as it is.
std::string RetryAddress(std::string& strTyped, const std::string& strFile = "test.cgi");

// The setup script's address at the end of an installation: with a folder address typed at the URL
// prompt for this folder, that address, "/", the top folder and "cgi/setup.cgi" (the folder part is
// not added a second time); otherwise BuildFolderUrl of the site address, the folder path and the top
// folder followed by "cgi/setup.cgi". The site address loses its trailing "/" characters either way.
std::string SetupScriptAddress(std::string& strSiteAddress, const std::string& strFolderPath,
                               const std::string& strTypedFolderUrl, const std::string& strTopFolder);
