// The remote folders of the FTP account as plain data: the folder the tree opens first, the path of a
// folder, a child by name, and the listings that fill the tree lazily. No window code: the folder
// tree control shows what this holds, and the network work runs on whichever thread calls it.
#pragma once
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

class CFtpConnection;

class CRemoteFolderTree {
public:
    struct Folder {
        std::string name;
        Folder* parent = nullptr;
        std::vector<std::unique_ptr<Folder>> children;
        // The children are the folder's listing (otherwise they are not known yet).
        bool listed = false;
        // The folder holds something, so that the tree draws an expand button next to it.
        bool hasChildren = false;
    };

    // One folder's subfolders as the server listed them, not yet part of any tree.
    struct Listing {
        bool ok = false;
        // The server's reply, or what went wrong, when the listing failed.
        std::string error;
        std::vector<std::unique_ptr<Folder>> folders;
    };

    // Every network wait of one step (a listing with its probes, or the whole first load) ends by
    // then; a stop request ends it too.
    struct Limits {
        std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
        const std::atomic<bool>* stop = nullptr;
        bool Expired() const;
    };

    // What the first load found.
    struct LoadResult {
        // The login folder (PWD), such as "/" or "/home/joe".
        std::string loginFolder;
        // The root could be listed (an empty root is a success too).
        bool ok = false;
        std::string error;
        // The server refused to list the root on a connection that lives on (its reply), or empty.
        std::string rootError;
        // The root listed no folder although the login folder is not "/": the account cannot be
        // walked from the root.
        bool unreachable = false;
        // The folder the walk ended on (selected), and the one that holds nothing at all (drawn bold);
        // either may be null.
        Folder* selected = nullptr;
        Folder* empty = nullptr;
    };

    CRemoteFolderTree();
    ~CRemoteFolderTree();
    CRemoteFolderTree(const CRemoteFolderTree&) = delete;
    CRemoteFolderTree& operator=(const CRemoteFolderTree&) = delete;

    // The FTP root "/", the one top-level folder; null before a load.
    Folder* Root() const { return m_root.get(); }

    // Builds the tree anew: the login folder, the root's listing, then a walk down to the start
    // folder (StartFolder of pstrUrlPath, the URL's path part, or no walk without one), listing each
    // folder on the way as expanding it would. Once the limits have run out, the walk lists nothing
    // more: it ends on the folder it reached.
    LoadResult Load(CFtpConnection& connection, const std::string* pstrUrlPath, const Limits& limits);

    // The subfolders of the remote folder strPath ("/" or "/a/b"), each with one probe listing of its
    // own for its expand button. Entries that cannot be used as folder names are left out. Probes
    // that the deadline cuts off leave the folder with an expand button.
    static Listing List(CFtpConnection& connection, const std::string& strPath, const Limits& limits);
    // Makes the listing folder's children.
    void Attach(Folder& folder, Listing&& listing);
    // Adds a child folder of this name (one that was just created), or returns the one there is.
    Folder& AddChild(Folder& parent, const std::string& name);

    // "/" for the root, "/a" for its child a, "/a/b" below that.
    static std::string RemotePath(const Folder& folder);
    // The chosen-folder form: "/" for the root, "/a/b/" below it.
    static std::string FolderPath(const Folder& folder);
    static Folder* ChildByName(const Folder& parent, const std::string& name);
    // The folder names of a path: the non-empty runs between "/" characters.
    static std::vector<std::string> FolderNames(const std::string& path);
    // Where the tree opens: the URL's path, or, for a host text that names no folder ("/"), the web
    // root of the login folder ("/public_html" for "/", "/home/joe/public_html" for "/home/joe").
    static std::string StartFolder(const std::string& strUrlPath, const std::string& strLoginFolder);

private:
    std::unique_ptr<Folder> m_root;
};
