// The remote folders of the FTP account as plain data.
#include "ftp/RemoteFolderTree.h"

#include <utility>

#include "core/InstallerCore.h"
#include "ftp/FtpConnection.h"
#include "ftp/FtpFileFind.h"
#include "ftp/FtpListing.h"

namespace {

std::string ChildPath(const std::string& parent, const std::string& name)
{
    return (parent == "/" ? "/" : parent + "/") + name;
}

} // namespace

bool CRemoteFolderTree::Limits::Expired() const
{
    return (stop && stop->load()) || std::chrono::steady_clock::now() >= deadline;
}

CRemoteFolderTree::CRemoteFolderTree() = default;

CRemoteFolderTree::~CRemoteFolderTree() = default;

std::vector<std::string> CRemoteFolderTree::FolderNames(const std::string& path)
{
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start)
            names.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

std::string CRemoteFolderTree::StartFolder(const std::string& strUrlPath, const std::string& strLoginFolder)
{
    if (strUrlPath != "/")
        return strUrlPath;
    return strLoginFolder == "/" ? "/public_html" : strLoginFolder + "/public_html";
}

std::string CRemoteFolderTree::RemotePath(const Folder& folder)
{
    if (!folder.parent)
        return "/";
    std::string path = folder.name;
    for (const Folder* f = folder.parent; f && f->parent; f = f->parent)
        path.insert(0, f->name + "/");
    return "/" + path;
}

std::string CRemoteFolderTree::FolderPath(const Folder& folder)
{
    const std::string path = RemotePath(folder);
    return path == "/" ? path : path + "/";
}

CRemoteFolderTree::Folder* CRemoteFolderTree::ChildByName(const Folder& parent, const std::string& name)
{
    for (const auto& child : parent.children)
        if (child->name == name)
            return child.get();
    return nullptr;
}

CRemoteFolderTree::Listing CRemoteFolderTree::List(CFtpConnection& connection, const std::string& strPath,
                                                   const Limits& limits)
{
    Listing listing;
    {
        CFtpFileFind finder(&connection);
        bool working = finder.FindFile(strPath == "/" ? "/*" : strPath + "/*", INTERNET_FLAG_RELOAD);
        if (!working && finder.Failed()) {
            listing.error = finder.GetLastError();
            return listing;
        }
        while (working) {
            working = finder.FindNextFile();
            // A link may lead to a folder: it is shown, and opening it tells.
            if (!finder.MayBeDirectory())
                continue;
            const std::string name = finder.GetFileName();
            if (!IsUsableName(name)) {
                theCore.Log("Folder name not shown: it cannot be used as a folder name");
                continue;
            }
            auto folder = std::make_unique<Folder>();
            folder->name = name;
            listing.folders.push_back(std::move(folder));
        }
        finder.Close();
    }

    // One probe listing per subfolder: a folder that holds anything at all gets an expand button.
    for (auto& folder : listing.folders) {
        if (limits.Expired()) {
            // Not probed: it may hold something, and opening it will tell.
            folder->hasChildren = true;
            continue;
        }
        CFtpFileFind probe(&connection);
        folder->hasChildren = probe.FindFile(ChildPath(strPath, folder->name) + "/*", INTERNET_FLAG_RELOAD);
        probe.Close();
        if (!connection.IsConnected()) {
            listing.folders.clear();
            listing.error = connection.GetLastResponseInfo();
            return listing;
        }
    }
    listing.ok = true;
    return listing;
}

void CRemoteFolderTree::Attach(Folder& folder, Listing&& listing)
{
    folder.children = std::move(listing.folders);
    for (auto& child : folder.children)
        child->parent = &folder;
    folder.listed = true;
    folder.hasChildren = !folder.children.empty();
}

CRemoteFolderTree::Folder& CRemoteFolderTree::AddChild(Folder& parent, const std::string& name)
{
    if (Folder* existing = ChildByName(parent, name))
        return *existing;
    auto folder = std::make_unique<Folder>();
    folder->name = name;
    folder->parent = &parent;
    parent.children.push_back(std::move(folder));
    parent.hasChildren = true;
    return *parent.children.back();
}

CRemoteFolderTree::LoadResult CRemoteFolderTree::Load(CFtpConnection& connection, const std::string* pstrUrlPath,
                                                      const Limits& limits)
{
    LoadResult result;
    m_root = std::make_unique<Folder>();
    m_root->name = "/";
    if (!connection.GetCurrentDirectory(result.loginFolder)) {
        result.error = connection.GetLastResponseInfo();
        return result;
    }

    Listing rootListing = List(connection, "/", limits);
    if (!rootListing.ok && !connection.IsConnected()) {
        result.error = rootListing.error;
        return result;
    }
    // A root the server refuses to list holds no folder that the tree could show: the account cannot
    // be walked from it, and the caller says why.
    if (!rootListing.ok)
        result.rootError = rootListing.error.empty() ? "no reply" : rootListing.error;
    Attach(*m_root, std::move(rootListing));
    result.ok = true;
    result.selected = m_root.get();
    if (m_root->children.empty()) {
        result.unreachable = result.loginFolder != "/";
        return result;
    }
    if (!pstrUrlPath)
        return result;

    Folder* current = m_root.get();
    for (const std::string& name : FolderNames(StartFolder(*pstrUrlPath, result.loginFolder))) {
        Folder* found = ChildByName(*current, name);
        if (!found)
            break;
        result.selected = found;
        if (!found->hasChildren) {
            // A folder that holds nothing at all: the walk ends here, whatever names are left.
            result.empty = found;
            break;
        }
        if (limits.Expired()) {
            // Out of time (or stopped): the walk ends on this folder, which keeps its expand button,
            // so that opening it lists it.
            break;
        }
        Listing listing = List(connection, RemotePath(*found), limits);
        if (!listing.ok) {
            // The walk stops where the server stopped answering; what was listed stays.
            if (!connection.IsConnected()) {
                result.ok = false;
                result.error = listing.error;
            }
            break;
        }
        Attach(*found, std::move(listing));
        current = found;
    }
    return result;
}
