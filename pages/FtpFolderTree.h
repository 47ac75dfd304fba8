// The remote folders of the FTP account as a tree, listed lazily: a folder is listed when its item
// is expanded, and a listed subfolder that holds anything gets a placeholder child so that the tree
// draws an expand button next to it.
#pragma once
#include <string>

#include <wx/treectrl.h>

class CFtpConnection;

class CFtpFolderTree : public wxTreeCtrl {
public:
    CFtpFolderTree(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style);

    // Rebuilds the tree from the FTP root and opens the start folder that pstrPath (the URL's path
    // part, or none) and the login folder lead to. Without a connection the tree holds only the
    // no-connection item.
    void LoadFolders(const std::string* pstrPath, CFtpConnection* pConnection);
    // Replaces the item's children by the subfolders of the remote folder strPath.
    void ListFolder(const std::string& strPath, const wxTreeItemId& item);
    // "/" for the root, "/a" for its child a, "/a/b" below that.
    std::string RemotePath(const wxTreeItemId& item) const;
    // The chosen-folder form of the same path: "/" for the root, "/a/b/" below it.
    std::string FolderPath(const wxTreeItemId& item) const;
    // The child of parent whose text is name, or an invalid id.
    wxTreeItemId FindChild(const wxTreeItemId& parent, const std::string& name) const;

    // The one top-level item while connected.
    wxTreeItemId GetFolderRoot() const;
    CFtpConnection* GetConnection() const { return m_pConnection; }

    // The three images of the tree, 16 by 15 pixels, from the bitmaps 135 (no connection), 136
    // (folder) and 137 (file), white transparent.
    static wxImageList* CreateFolderImages();
    enum { IMAGE_ALERT = 0, IMAGE_FOLDER = 1, IMAGE_FILE = 2 };

private:
    void OnItemExpanding(wxTreeEvent& event);
    wxTreeItemId AppendFolder(const wxTreeItemId& parent, const std::string& text);
    void SetLinesAtRoot(bool bLines);
    void WalkTo(const std::string& strStartPath);

    CFtpConnection* m_pConnection = nullptr;
};
