// The remote folder tree as plain data: where the walk opens, the two path forms of a folder, and
// how children are found and added. The listings over the network are in net/FolderTreeLoadTest.cpp.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ftp/InternetConstants.h"
#include "ftp/ParseUrl.h"
#include "ftp/RemoteFolderTree.h"

namespace {

using Folder = CRemoteFolderTree::Folder;
using Strings = std::vector<std::string>;

// The URL's path part the folder page hands to the walk for the FTP host text as typed: parsed as
// it is, or with "ftp://" in front when it is a bare host name.
std::string UrlPath(const std::string& typed)
{
    unsigned long service = 0;
    std::string server, object;
    unsigned short port = 0;
    if (!AfxParseURL(typed, service, server, object, port)) {
        EXPECT_TRUE(AfxParseURL("ftp://" + typed, service, server, object, port)) << typed;
    }
    return object;
}

struct StartCase {
    const char* typed;
    const char* login;
    const char* start;
    Strings names;
};

// A host text without a folder opens the login folder's public_html; any other path is taken as it
// stands, whatever the login folder.
const StartCase kStarts[] = {
    {"ftp.example.com", "/", "/public_html", {"public_html"}},
    {"ftp.example.com", "/home/joe", "/home/joe/public_html", {"home", "joe", "public_html"}},
    {"ftp://ftp.example.com", "/", "/public_html", {"public_html"}},
    {"ftp://ftp.example.com/", "/home/joe", "/home/joe/public_html", {"home", "joe", "public_html"}},
    {"ftp://joe:pw@ftp.example.com:2121/", "/", "/public_html", {"public_html"}},
    {"ftp://ftp.example.com/data/www", "/", "/data/www", {"data", "www"}},
    {"ftp://ftp.example.com/data/www", "/home/joe", "/data/www", {"data", "www"}},
    {"ftp.example.com/data/www/", "/home/joe", "/data/www/", {"data", "www"}},
    {"ftp://ftp.example.com/public_html", "/home/joe", "/public_html", {"public_html"}},
    {"ftp://ftp.example.com/a//b/", "/", "/a//b/", {"a", "b"}},
    // Only exactly "/" means "no folder": "//" names none either, and the walk stays at the root.
    {"ftp://ftp.example.com//", "/home/joe", "//", {}},
    {"ftp://ftp.example.com/Public_HTML", "/", "/Public_HTML", {"Public_HTML"}},
};

TEST(RemoteFolderTreeStart, FolderTheWalkOpens)
{
    for (const StartCase& c : kStarts) {
        SCOPED_TRACE(std::string(c.typed) + " logged in at " + c.login);
        const std::string start = CRemoteFolderTree::StartFolder(UrlPath(c.typed), c.login);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(CRemoteFolderTree::FolderNames(start), c.names);
    }
}

TEST(RemoteFolderTreeStart, FolderNamesAreTheRunsBetweenSlashes)
{
    const struct {
        const char* path;
        Strings names;
    } cases[] = {
        {"", {}},
        {"/", {}},
        {"///", {}},
        {"/public_html", {"public_html"}},
        {"public_html/apps", {"public_html", "apps"}},
        {"//a///b//", {"a", "b"}},
        {"/my folder/ x ", {"my folder", " x "}},
        {"/a/./..", {"a", ".", ".."}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CRemoteFolderTree::FolderNames(c.path), c.names) << '"' << c.path << '"';
}

// The root "/" with public_html/apps/cgi-bin and a sibling "my folder" beside public_html.
class RemoteFolderTreePaths : public ::testing::Test {
protected:
    RemoteFolderTreePaths()
    {
        root.name = "/";
        publicHtml = &tree.AddChild(root, "public_html");
        apps = &tree.AddChild(*publicHtml, "apps");
        cgiBin = &tree.AddChild(*apps, "cgi-bin");
        blank = &tree.AddChild(root, "my folder");
    }
    CRemoteFolderTree tree;
    Folder root;
    Folder* publicHtml;
    Folder* apps;
    Folder* cgiBin;
    Folder* blank;
};

TEST_F(RemoteFolderTreePaths, RemoteAndFolderPathOfEachDepth)
{
    const struct {
        const Folder* folder;
        const char* remote;
        const char* chosen;
    } cases[] = {
        {&root, "/", "/"},
        {publicHtml, "/public_html", "/public_html/"},
        {apps, "/public_html/apps", "/public_html/apps/"},
        {cgiBin, "/public_html/apps/cgi-bin", "/public_html/apps/cgi-bin/"},
        {blank, "/my folder", "/my folder/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.remote);
        EXPECT_EQ(CRemoteFolderTree::RemotePath(*c.folder), c.remote);
        EXPECT_EQ(CRemoteFolderTree::FolderPath(*c.folder), c.chosen);
    }
}

TEST_F(RemoteFolderTreePaths, AddChildAppendsOnceAndKeepsTheOneThereIs)
{
    EXPECT_FALSE(apps->listed);
    Folder& again = tree.AddChild(*publicHtml, "apps");
    EXPECT_EQ(&again, apps);
    Folder& other = tree.AddChild(*publicHtml, "Apps");
    EXPECT_NE(&other, apps) << "names are compared with their letter case";
    ASSERT_EQ(publicHtml->children.size(), 2u);
    EXPECT_EQ(publicHtml->children[1].get(), &other) << "a new folder goes last";
    EXPECT_EQ(other.parent, publicHtml);
    EXPECT_TRUE(publicHtml->hasChildren);
    EXPECT_FALSE(other.hasChildren);
    EXPECT_FALSE(other.listed);
    EXPECT_EQ(CRemoteFolderTree::RemotePath(other), "/public_html/Apps");
}

TEST(RemoteFolderTreeChildren, ChildByNameTakesTheFirstExactMatch)
{
    Folder parent;
    parent.name = "/";
    for (const char* name : {"site", "Site", "site", "site "}) {
        auto child = std::make_unique<Folder>();
        child->name = name;
        child->parent = &parent;
        parent.children.push_back(std::move(child));
    }
    const struct {
        const char* name;
        int index;  // -1: none
    } cases[] = {{"site", 0}, {"Site", 1}, {"site ", 3}, {"SITE", -1}, {"sit", -1}, {"", -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.name + "\"");
        const Folder* found = CRemoteFolderTree::ChildByName(parent, c.name);
        int index = -1;
        for (std::size_t i = 0; i < parent.children.size(); ++i)
            if (parent.children[i].get() == found)
                index = static_cast<int>(i);
        EXPECT_EQ(index, c.index);
        EXPECT_EQ(found == nullptr, c.index < 0);
    }
    EXPECT_EQ(CRemoteFolderTree::ChildByName(Folder{}, "site"), nullptr);
}

TEST(RemoteFolderTreeChildren, AttachReplacesTheChildrenWithTheListing)
{
    CRemoteFolderTree tree;
    Folder folder;
    folder.name = "/";
    tree.AddChild(folder, "old");

    CRemoteFolderTree::Listing listing;
    listing.ok = true;
    for (const char* name : {"b", "a"}) {
        auto child = std::make_unique<Folder>();
        child->name = name;
        listing.folders.push_back(std::move(child));
    }
    tree.Attach(folder, std::move(listing));
    ASSERT_EQ(folder.children.size(), 2u);
    EXPECT_EQ(folder.children[0]->name, "b") << "the server's order is kept";
    for (const auto& child : folder.children)
        EXPECT_EQ(child->parent, &folder);
    EXPECT_TRUE(folder.listed);
    EXPECT_TRUE(folder.hasChildren);
    EXPECT_EQ(CRemoteFolderTree::RemotePath(*folder.children[1]), "/a");

    // Listed again and found empty: no child and no expand button.
    tree.Attach(folder, CRemoteFolderTree::Listing{});
    EXPECT_TRUE(folder.children.empty());
    EXPECT_TRUE(folder.listed);
    EXPECT_FALSE(folder.hasChildren);
}

}  // namespace
