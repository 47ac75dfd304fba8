// The remote folder tree.
#include "pages/FtpFolderTree.h"

#include <vector>

#include <wx/imaglist.h>
#include <wx/mstream.h>
#include <wx/utils.h>

#include "core/ResourceTable.h"
#include "ftp/FtpConnection.h"
#include "ftp/FtpFileFind.h"
#include "res/ResourceIds.h"
#include "wizard/MessageBox.h"

namespace {

std::string TextOf(const wxTreeCtrl& tree, const wxTreeItemId& item)
{
    return tree.GetItemText(item).utf8_string();
}

// The folder names of a path: the non-empty runs between "/" characters.
std::vector<std::string> FolderNames(const std::string& path)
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

} // namespace

CFtpFolderTree::CFtpFolderTree(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
    : wxTreeCtrl(parent, id, pos, size, style | wxTR_HIDE_ROOT)
{
    Bind(wxEVT_TREE_ITEM_EXPANDING, &CFtpFolderTree::OnItemExpanding, this);
}

wxImageList* CFtpFolderTree::CreateFolderImages()
{
    auto* images = new wxImageList(16, 15, true, 3);
    for (unsigned id : {unsigned(IDB_TREE_ALERT), unsigned(IDB_TREE_FOLDER), unsigned(IDB_TREE_FILE)}) {
        wxImage image;
        if (const ResourceEntry* bmp = FindResourceEntry(id, "BITMAP")) {
            wxMemoryInputStream stream(bmp->data, bmp->size);
            image.LoadFile(stream, wxBITMAP_TYPE_BMP);
        }
        if (!image.IsOk())
            image = wxImage(16, 15);
        images->Add(wxBitmap(image), *wxWHITE);
    }
    return images;
}

wxTreeItemId CFtpFolderTree::GetFolderRoot() const
{
    wxTreeItemIdValue cookie;
    const wxTreeItemId hidden = GetRootItem();
    return hidden.IsOk() ? GetFirstChild(hidden, cookie) : wxTreeItemId();
}

void CFtpFolderTree::SetLinesAtRoot(bool bLines)
{
    long style = GetWindowStyleFlag();
    style = bLines ? (style | wxTR_LINES_AT_ROOT) : (style & ~static_cast<long>(wxTR_LINES_AT_ROOT));
    SetWindowStyleFlag(style);
}

wxTreeItemId CFtpFolderTree::AppendFolder(const wxTreeItemId& parent, const std::string& text)
{
    return AppendItem(parent, wxString::FromUTF8(text), IMAGE_FOLDER, IMAGE_FOLDER);
}

std::string CFtpFolderTree::RemotePath(const wxTreeItemId& item) const
{
    const wxTreeItemId root = GetFolderRoot();
    if (!item.IsOk() || item == root)
        return "/";
    std::string path = TextOf(*this, item);
    for (wxTreeItemId it = GetItemParent(item); it.IsOk() && it != GetRootItem(); it = GetItemParent(it)) {
        if (it == root) {
            path.insert(0, "/");
            break;
        }
        path.insert(0, TextOf(*this, it) + "/");
    }
    return path;
}

std::string CFtpFolderTree::FolderPath(const wxTreeItemId& item) const
{
    const std::string path = RemotePath(item);
    return path == "/" ? path : path + "/";
}

wxTreeItemId CFtpFolderTree::FindChild(const wxTreeItemId& parent, const std::string& name) const
{
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = GetFirstChild(parent, cookie); child.IsOk(); child = GetNextChild(parent, cookie))
        if (TextOf(*this, child) == name)
            return child;
    return {};
}

void CFtpFolderTree::LoadFolders(const std::string* pstrPath, CFtpConnection* pConnection)
{
    wxBusyCursor wait;
    DeleteAllItems();
    const wxTreeItemId hidden = AddRoot(wxString());

    if (!pConnection) {
        SetLinesAtRoot(false);
        PrependItem(hidden, wxString(" ") + kNoConnectionMessage, IMAGE_ALERT, IMAGE_ALERT);
        m_pConnection = nullptr;
        return;
    }
    m_pConnection = pConnection;
    std::string loginFolder;
    m_pConnection->GetCurrentDirectory(loginFolder);

    const wxTreeItemId root = AppendFolder(hidden, "/");
    AppendFolder(root, "/");
    Expand(root);
    SelectItem(root);

    if (GetChildrenCount(root, false) == 0) {
        // Reachability: an account whose root lists no folder cannot be walked.
        if (loginFolder != "/")
            AfxMessageBox("Unfortunately, Installer cannot reach at " + loginFolder +
                              " because of the way your FTP account is setup. \n\nYou will need to perform a "
                              "manual installation instead!",
                          MB_OK);
        return;
    }
    SetLinesAtRoot(true);
    if (!pstrPath)
        return;

    // A host text that names no folder leads to the web root of the login folder.
    std::string start = *pstrPath;
    if (start == "/")
        start = loginFolder == "/" ? "/public_html" : loginFolder + "/public_html";
    WalkTo(start);
}

void CFtpFolderTree::WalkTo(const std::string& strStartPath)
{
    wxTreeItemId current = GetFolderRoot();
    const std::vector<std::string> names = FolderNames(strStartPath);
    for (const std::string& name : names) {
        const wxTreeItemId found = FindChild(current, name);
        if (!found.IsOk())
            return;
        SelectItem(found);
        if (GetChildrenCount(found, false) == 0) {
            // A folder that holds nothing at all: the walk ends here, whatever names are left.
            SetItemBold(found, true);
            return;
        }
        Expand(found);
        current = found;
    }
}

void CFtpFolderTree::OnItemExpanding(wxTreeEvent& event)
{
    wxBusyCursor wait;
    const wxTreeItemId item = event.GetItem();
    if (item.IsOk() && m_pConnection)
        ListFolder(RemotePath(item), item);
}

void CFtpFolderTree::ListFolder(const std::string& strPath, const wxTreeItemId& item)
{
    DeleteChildren(item);
    const bool isRoot = item == GetFolderRoot();
    const std::string pattern = isRoot ? "/*" : strPath + "/*";

    bool added = false;
    {
        CFtpFileFind finder(m_pConnection);
        bool working = finder.FindFile(pattern, INTERNET_FLAG_RELOAD);
        while (working) {
            working = finder.FindNextFile();
            if (finder.IsDirectory()) {
                AppendFolder(item, finder.GetFileName());
                added = true;
            }
        }
        finder.Close();
    }
    if (!added)
        return;

    // One probe listing per subfolder: a folder that holds anything at all gets an expand button.
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = GetFirstChild(item, cookie); child.IsOk(); child = GetNextChild(item, cookie)) {
        const std::string childPath = (isRoot ? "/" : strPath + "/") + TextOf(*this, child);
        CFtpFileFind probe(m_pConnection);
        if (probe.FindFile(childPath + "/*", INTERNET_FLAG_RELOAD))
            AppendFolder(child, "1");
        probe.Close();
    }
}
