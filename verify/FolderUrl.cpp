// The web address of a file in the chosen remote folder.
#include "verify/FolderUrl.h"

namespace {

// Every non-overlapping occurrence, scanning left to right.
void RemoveAll(std::string& text, const std::string& what)
{
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    // Each search resumes just past the previous hit, so overlaps are skipped: removing "aa" from
    // "aaa" leaves "a".
    for (std::size_t hit = text.find(what); hit != std::string::npos; hit = text.find(what, pos)) {
        out.append(text, pos, hit - pos);
        pos = hit + what.size();
    }
    out.append(text, pos, std::string::npos);
    text = std::move(out);
}

} // namespace

void TrimTrailingSlashes(std::string& strText)
{
    const std::size_t last = strText.find_last_not_of('/');
    strText.erase(last == std::string::npos ? 0 : last + 1);
}

std::string BuildFolderUrl(std::string& strSiteAddress, const std::string& strFolderPath,
                           const std::string& strRelativePath)
{
    TrimTrailingSlashes(strSiteAddress);
    std::string url = strSiteAddress + strFolderPath + strRelativePath;
    for (const char* webRoot : {"public_html/", "www/", "web/"})
        RemoveAll(url, webRoot);
    return url;
}

std::string RetryAddress(std::string& strTyped, const std::string& strFile)
{
    TrimTrailingSlashes(strTyped);
    return strTyped + "/" + strFile;
}

std::string SetupScriptAddress(std::string& strSiteAddress, const std::string& strFolderPath,
                               const std::string& strTypedFolderUrl, const std::string& strTopFolder)
{
    const std::string relative = strTopFolder + "cgi/setup.cgi";
    if (strTypedFolderUrl.empty())
        return BuildFolderUrl(strSiteAddress, strFolderPath, relative);
    // Trimmed even though unused here, so the caller's string changes the same way on both paths.
    TrimTrailingSlashes(strSiteAddress);
    std::string folder = strTypedFolderUrl;
    TrimTrailingSlashes(folder);
    return folder + "/" + relative;
}
