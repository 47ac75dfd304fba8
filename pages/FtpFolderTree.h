// The remote folders of the FTP account as a tree control: it shows what a CRemoteFolderTree holds.
// A folder that has not been listed and holds something gets a placeholder child, so that the tree
// draws an expand button next to it; expanding such a folder asks the page to list it (off the
// window thread), and the page then shows the listing here.
#pragma once
#include <functional>
#include <string>

#include <wx/treectrl.h>

#include "ftp/RemoteFolderTree.h"

class CFtpFolderTree : public wxTreeCtrl {
public:
    using Folder = CRemoteFolderTree::Folder;

    CFtpFolderTree(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style);

    // Only the no-connection item.
    void ShowNoConnection();
    // The model's folders from the root down, each listed folder expanded, the walk's end selected
    // and a folder that holds nothing drawn bold. Without a folder in the root, no lines at the root.
    void ShowFolders(const CRemoteFolderTree& model, const CRemoteFolderTree::LoadResult& result);
    // The folder of item was listed anew: the listing becomes the folder's children in the model
    // and the item's in the tree, and the item opens.
    void ShowListing(const wxTreeItemId& item, CRemoteFolderTree& model, CRemoteFolderTree::Listing&& listing);
    // The item's folder in the model, or null (placeholders and the no-connection item have none).
    Folder* FolderOf(const wxTreeItemId& item) const;
    // The child of parent that shows this folder name, or an invalid id.
    wxTreeItemId FindChild(const wxTreeItemId& parent, const std::string& name) const;
    // Adds an item for a folder the model just gained under the folder of parent.
    wxTreeItemId AppendFolder(const wxTreeItemId& parent, Folder& folder);

    // The one top-level item while connected.
    wxTreeItemId GetFolderRoot() const;

    // Asked when an item whose folder must be listed is being expanded; the expansion waits for
    // ShowListing.
    std::function<void(const wxTreeItemId&)> m_onListFolder;

    // The three images of the tree, 16 by 15 pixels, from the bitmaps 135 (no connection), 136
    // (folder) and 137 (file), white transparent.
    static wxImageList* CreateFolderImages();
    enum { IMAGE_ALERT = 0, IMAGE_FOLDER = 1, IMAGE_FILE = 2 };

private:
    void OnItemExpanding(wxTreeEvent& event);
    void AddChildren(const wxTreeItemId& item, Folder& folder);
    void SetLinesAtRoot(bool bLines);

    // The item being opened by ShowListing, which must not ask for another listing.
    wxTreeItemId m_opening;
};
