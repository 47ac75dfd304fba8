// The remote folder tree control.
#include "pages/FtpFolderTree.h"

#include <wx/imaglist.h>
#include <wx/mstream.h>
#include <wx/wupdlock.h>

#include "core/ResourceTable.h"
#include "ftp/FtpConnection.h"
#include "res/ResourceIds.h"

namespace {

// Ties an item to its folder of the model.
class CFolderItemData : public wxTreeItemData {
public:
    // The item keeps a reference into the model, so the folder must stay in the model for as long
    // as this item exists.
    explicit CFolderItemData(CRemoteFolderTree::Folder& folder) : m_folder(folder) {}
    CRemoteFolderTree::Folder& m_folder;
};

} // namespace

// wxTR_HIDE_ROOT is always added: ShowFolders and ShowNoConnection build an empty hidden root
// whose children are the visible top-level items.
CFtpFolderTree::CFtpFolderTree(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
    : wxTreeCtrl(parent, id, pos, size, style | wxTR_HIDE_ROOT)
{
    // Every expansion passes through OnItemExpanding, which can veto it until the folder has been
    // listed.
    Bind(wxEVT_TREE_ITEM_EXPANDING, &CFtpFolderTree::OnItemExpanding, this);
}

wxImageList* CFtpFolderTree::CreateFolderImages()
{
    // Images are added in loop order, so their indices must match IMAGE_ALERT, IMAGE_FOLDER and
    // IMAGE_FILE.
    auto* images = new wxImageList(16, 15, true, 3);
    for (unsigned id : {unsigned(IDB_TREE_ALERT), unsigned(IDB_TREE_FOLDER), unsigned(IDB_TREE_FILE)}) {
        wxImage image;
        if (const ResourceEntry* bmp = FindResourceEntry(id, "BITMAP")) {
            wxMemoryInputStream stream(bmp->data, bmp->size);
            image.LoadFile(stream, wxBITMAP_TYPE_BMP);
        }
        // A missing or unreadable bitmap becomes a blank image of the same size, so the later
        // images keep their indices.
        if (!image.IsOk())
            image = wxImage(16, 15);
        // White is the mask colour, so white pixels draw transparent.
        images->Add(wxBitmap(image), *wxWHITE);
    }
    return images;
}

wxTreeItemId CFtpFolderTree::GetFolderRoot() const
{
    wxTreeItemIdValue cookie;
    const wxTreeItemId hidden = GetRootItem();
    // This gives the first child of the hidden root, or an invalid id when the tree has no items.
    return hidden.IsOk() ? GetFirstChild(hidden, cookie) : wxTreeItemId();
}

CFtpFolderTree::Folder* CFtpFolderTree::FolderOf(const wxTreeItemId& item) const
{
    if (!item.IsOk())
        return nullptr;
    // Placeholders and the no-connection item carry no data, so they yield null here.
    auto* data = dynamic_cast<CFolderItemData*>(GetItemData(item));
    return data ? &data->m_folder : nullptr;
}

wxTreeItemId CFtpFolderTree::FindChild(const wxTreeItemId& parent, const std::string& name) const
{
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = GetFirstChild(parent, cookie); child.IsOk(); child = GetNextChild(parent, cookie))
        if (FolderOf(child) && GetItemText(child).utf8_string() == name)
            return child;
    return {};
}

void CFtpFolderTree::SetLinesAtRoot(bool bLines)
{
    long style = GetWindowStyleFlag();
    // The flag is cast to long so that ~ clears only that bit across the whole style word.
    style = bLines ? (style | wxTR_LINES_AT_ROOT) : (style & ~static_cast<long>(wxTR_LINES_AT_ROOT));
    SetWindowStyleFlag(style);
}

void CFtpFolderTree::ShowNoConnection()
{
    // Thousands of folders go in at once: drawn once, at the end.
    wxWindowUpdateLocker noRedraw(this);
    DeleteAllItems();
    const wxTreeItemId hidden = AddRoot(wxString());
    SetLinesAtRoot(false);
    // This item has no item data, so FolderOf returns null for it and OnItemExpanding ignores it.
    PrependItem(hidden, wxString(" ") + kNoConnectionMessage, IMAGE_ALERT, IMAGE_ALERT);
}

wxTreeItemId CFtpFolderTree::AppendFolder(const wxTreeItemId& parent, Folder& folder)
{
    const wxTreeItemId item = AppendItem(parent, wxString::FromUTF8(folder.name), IMAGE_FOLDER, IMAGE_FOLDER,
                                         new CFolderItemData(folder));
    // A listed folder shows its children at once, recursively. An unlisted folder with children
    // gets a dataless placeholder that only supplies an expand button. Any other folder is a leaf.
    if (folder.listed)
        AddChildren(item, folder);
    else if (folder.hasChildren)
        AppendItem(item, "1", IMAGE_FOLDER, IMAGE_FOLDER);
    return item;
}

void CFtpFolderTree::AddChildren(const wxTreeItemId& item, Folder& folder)
{
    for (auto& child : folder.children)
        AppendFolder(item, *child);
}

void CFtpFolderTree::ShowFolders(const CRemoteFolderTree& model, const CRemoteFolderTree::LoadResult& result)
{
    // Thousands of folders go in at once: drawn once, at the end.
    wxWindowUpdateLocker noRedraw(this);
    DeleteAllItems();
    const wxTreeItemId hidden = AddRoot(wxString());
    Folder* root = model.Root();
    // With no root in the model, the tree keeps only its hidden root and shows nothing.
    if (!root)
        return;
    const wxTreeItemId rootItem = AppendFolder(hidden, *root);
    SetLinesAtRoot(!root->children.empty());

    // Open every listed folder on the way to the walk's end, and select where it ended.
    wxTreeItemId selected;
    // The lambda is held in a std::function so it can call itself. It walks depth-first through
    // every item, including children that have just been added.
    std::function<void(const wxTreeItemId&)> open = [&](const wxTreeItemId& item) {
        Folder* folder = FolderOf(item);
        if (!folder)
            return;
        if (folder == result.selected)
            selected = item;
        if (folder == result.empty)
            SetItemBold(item, true);
        if (folder->listed && !folder->children.empty()) {
            // m_opening lets this Expand through OnItemExpanding without asking for a new listing.
            m_opening = item;
            Expand(item);
            m_opening = wxTreeItemId();
        }
        wxTreeItemIdValue cookie;
        for (wxTreeItemId child = GetFirstChild(item, cookie); child.IsOk(); child = GetNextChild(item, cookie))
            open(child);
    };
    open(rootItem);
    if (selected.IsOk())
        SelectItem(selected);
}

void CFtpFolderTree::ShowListing(const wxTreeItemId& item, CRemoteFolderTree& model,
                                 CRemoteFolderTree::Listing&& listing)
{
    Folder* folder = FolderOf(item);
    if (!folder)
        return;
    wxWindowUpdateLocker noRedraw(this);
    // The items go before the folders they show.
    DeleteChildren(item);
    model.Attach(*folder, std::move(listing));
    AddChildren(item, *folder);
    // An empty listing removes the expand button, so the item then looks like a leaf.
    SetItemHasChildren(item, !folder->children.empty());
    if (!folder->children.empty()) {
        m_opening = item;
        Expand(item);
        m_opening = wxTreeItemId();
    }
}

void CFtpFolderTree::OnItemExpanding(wxTreeEvent& event)
{
    const wxTreeItemId item = event.GetItem();
    // The item that ShowListing or ShowFolders is opening goes through unvetoed, as do
    // placeholders.
    if (!item.IsOk() || item == m_opening || !FolderOf(item))
        return;
    // Every expansion lists the folder anew, off the window thread; the item opens once the listing
    // is shown.
    event.Veto();
    // Without a handler, a vetoed item simply stays closed.
    if (m_onListFolder)
        m_onListFolder(item);
}
