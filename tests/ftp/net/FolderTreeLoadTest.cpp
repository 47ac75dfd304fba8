// The remote folder tree's listings against a scripted FTP server: the first load with its walk to
// the start folder, and one folder's listing, with the failures and names no real server here gives.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "ScriptedFtpServer.h"
#include "ftp/FtpConnection.h"
#include "ftp/InternetSession.h"
#include "ftp/RemoteFolderTree.h"

namespace {

using R = ScriptedReply;
using Data = ScriptedReply::Data;
using Strings = std::vector<std::string>;
using Folder = CRemoteFolderTree::Folder;

// Builds one ls -l style line for a folder, ended by a bare LF; only the name varies, so each
// row's listing is a concatenation of these helpers.
std::string D(const std::string& name)
{
    return "drwxr-xr-x    2 1000     1000         4096 Dec 12 14:24 " + name + "\n";
}

// A plain file entry: the tree never shows files, so an F line only decides whether a probed
// folder gets its '+' (cgi-bin, whose listing holds just test.cgi, shows as cgi-bin+).
std::string F(const std::string& name)
{
    return "-rw-r--r--    1 1000     1000           12 Dec 12 14:24 " + name + "\n";
}

// A symbolic link entry, 'name -> target'; the names row expects the link www to be probed like a
// folder while the link web/../x is left out.
std::string L(const std::string& name, const std::string& target)
{
    return "lrwxrwxrwx    1 1000     1000           11 Dec 12 14:24 " + name + " -> " + target + "\n";
}

// The reply to PWD; its quoted path is what the load reports as the login folder.
std::vector<R> Pwd(const std::string& folder)
{
    return {{"257 \"" + folder + "\" is the current directory"}};
}

// One listing in active mode, sent whole.
std::vector<R> Listed(const std::string& text)
{
    // Two replies per listing, in order: one for the EPRT that opens the data port, then the LIST
    // reply with its data and closing 226; every Listed or Refused part pairs with one EPRT and
    // LIST in Sent.
    return {{"200 EPRT command successful."},
            {"150 Here comes the directory listing.", Data::Send, text, "226 Directory send OK."}};
}

// One listing the server refuses with this reply.
std::vector<R> Refused(const std::string& reply)
{
    // The EPRT still succeeds, so the refusal comes on LIST itself; with 421 the rows expect the
    // control connection to be gone afterwards.
    return {{"200 EPRT command successful."}, {reply}};
}

// Login replies first, then the parts in the order the client must send its commands; replies go
// out by position, not by path, so reordering parts shifts every later reply.
std::vector<R> Script(std::initializer_list<std::vector<R>> parts)
{
    std::vector<R> all = ScriptedFtpServer::Login();
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The commands after the login: PWD when given, a listing of each path, then QUIT when the
// connection is still up at the end.
Strings Sent(bool pwd, std::initializer_list<const char*> lists, bool quit = true)
{
    // USER and PASS answer ScriptedFtpServer::Login's replies; EPRT is expected as the bare verb,
    // so the comparison takes no account of the data port.
    Strings all = {"USER joe", "PASS secret"};
    if (pwd)
        all.push_back("PWD");
    for (const char* path : lists) {
        all.push_back("EPRT");
        all.push_back(std::string("LIST ") + path);
    }
    // quit is false for rows where the server drops the link, since a dropped connection sends no
    // QUIT.
    if (quit)
        all.push_back("QUIT");
    return all;
}

// A folder and what lies below it: a listed folder shows its children in brackets ("()" when it
// holds none), a folder not listed yet shows "+" when it gets an expand button.
std::string Describe(const Folder& folder)
{
    // Recurses depth-first; for example a listed / holding a listed public_html whose child
    // cgi-bin is unlisted but has children gives '/(public_html(cgi-bin+))'. An unlisted folder
    // never shows children.
    std::string out = folder.name;
    if (!folder.listed)
        return folder.hasChildren ? out + "+" : out;
    out += "(";
    for (std::size_t i = 0; i < folder.children.size(); ++i) {
        const Folder& child = *folder.children[i];
        // Each child must point back to this folder; a wrong back-pointer ends the text with a
        // marker, so no row's expected string can match it.
        if (child.parent != &folder)
            return out + "<" + child.name + " has another parent>";
        out += (i ? " " : "") + Describe(child);
    }
    return out + ")";
}

std::string Path(const Folder* folder)
{
    // Null prints '-' instead of being dereferenced, for a result that names no folder.
    return folder ? CRemoteFolderTree::RemotePath(*folder) : "-";
}

// The first load, with the URL's path part urlPath ("" for none): where it ended and the tree, or
// "fail: " and the reason.
std::string Load(CFtpConnection& c, const char* urlPath, const CRemoteFolderTree::Limits& limits = {})
{
    // The tree lives only for this call, so everything taken from it is turned into text before
    // returning.
    CRemoteFolderTree tree;
    const std::string object = urlPath;
    // An empty urlPath means no path part at all and is passed as nullptr, which differs from '/';
    // object stays alive for the whole call.
    const CRemoteFolderTree::LoadResult r = tree.Load(c, *urlPath ? &object : nullptr, limits);
    if (!r.ok)
        return "fail: " + r.error + (c.IsConnected() ? " connected" : " dropped");
    // For the first row this gives 'login / at /public_html' before the tree; ' unreachable' and
    // the root's reply appear only when the result carries them.
    std::string out = "login " + r.loginFolder + (r.unreachable ? " unreachable" : "") +
                      (r.rootError.empty() ? "" : " (root: " + r.rootError + ")") + " at " + Path(r.selected);
    // Set when the walk ended on a folder whose listing held nothing, as /home/joe/public_html in
    // the second row.
    if (r.empty)
        out += " empty " + Path(r.empty);
    return out + " " + Describe(*tree.Root());
}

// One folder's listing, as an expansion asks for it.
std::string List(CFtpConnection& c, const char* path)
{
    // One listing of path with default limits, then one more listing per folder found, as the
    // expansion rows expect for apps and images.
    CRemoteFolderTree::Listing listing = CRemoteFolderTree::List(c, path, {});
    if (!listing.ok)
        return "fail: " + listing.error + (listing.folders.empty() ? "" : " with folders") +
               (c.IsConnected() ? " connected" : " dropped");
    std::string out;
    for (const auto& folder : listing.folders)
        out += (out.empty() ? "" : " ") + Describe(*folder);
    return out;
}

// One table entry: the replies the server plays, the call made on the connection, the exact
// commands the server must receive and the text the call must return.
struct Row {
    const char* name;
    std::vector<R> replies;
    std::function<std::string(CFtpConnection&)> run;
    Strings commands;
    std::string result;
};

// Set by a row's server when the walk is to be stopped at a given command.
std::atomic<bool> g_stop{false};

// Built with an explicit length of 8: from the literal alone the string would end at the NUL and
// hold only 'nul'.
const std::string kNul("nul\0byte", 8);

std::vector<Row> Rows()
{
    std::vector<Row> rows;
    // Root / lists two folders, each probed (/public_html, /etc); the walk then lists /public_html
    // again and probes cgi-bin. The empty /etc listing leaves etc without '+'.
    rows.push_back({"a walk from the login folder / to public_html",
                    Script({Pwd("/"), Listed(D("public_html") + F("index.html") + D("etc")),
                            Listed(D("cgi-bin") + F("index.html")), Listed(""),
                            Listed(D("cgi-bin") + F("index.html")), Listed(F("test.cgi"))}),
                    [](CFtpConnection& c) { return Load(c, "/"); },
                    Sent(true, {"/", "/public_html", "/etc", "/public_html", "/public_html/cgi-bin"}),
                    "login / at /public_html /(public_html(cgi-bin+) etc)"});
    // Refused probes (/tmp, /home/ann) leave those folders unlisted without '+'; the walk follows
    // the login folder down home/joe to its public_html, whose empty probe makes it both selected
    // and reported empty.
    rows.push_back({"login folder /home/joe: the walk goes down to its public_html, which is empty",
                    Script({Pwd("/home/joe"), Listed(D("home") + D("tmp")), Listed(D("joe")),
                            Refused("550 Permission denied."), Listed(D("joe") + D("ann")), Listed(D("public_html")),
                            Refused("550 Permission denied."), Listed(D("public_html") + F(".profile")), Listed("")}),
                    [](CFtpConnection& c) { return Load(c, "/"); },
                    Sent(true, {"/", "/home", "/tmp", "/home", "/home/joe", "/home/ann", "/home/joe",
                                "/home/joe/public_html"}),
                    "login /home/joe at /home/joe/public_html empty /home/joe/public_html "
                    "/(home(joe(public_html) ann) tmp)"});
    // www is not in /data's listing, so the walk stops at /data; /data/web is only probed, and its
    // file-only listing gives it '+'.
    rows.push_back({"a start path that goes on past the folders there are: the deepest one is selected",
                    Script({Pwd("/"), Listed(D("data")), Listed(D("web")), Listed(D("web")), Listed(F("a"))}),
                    [](CFtpConnection& c) { return Load(c, "/data/www/x"); },
                    Sent(true, {"/", "/data", "/data", "/data/web"}),
                    "login / at /data /(data(web+))"});
    // Both folders are probed with the same LIST /site and replies go by position: the first gets
    // the empty listing, the second the one with x. The walk stops on the first, empty one.
    rows.push_back({"two folders of one name: the walk takes the first",
                    Script({Pwd("/"), Listed(D("site") + D("site")), Listed(""), Listed(D("x"))}),
                    [](CFtpConnection& c) { return Load(c, "/site/x"); },
                    Sent(true, {"/", "/site", "/site"}),
                    "login / at /site empty /site /(site site+)"});
    // Without a URL path there is no walk: public_html is probed but the root stays selected.
    rows.push_back({"no URL path: the root is listed and nothing more",
                    Script({Pwd("/"), Listed(D("public_html")), Listed(F("index.html"))}),
                    [](CFtpConnection& c) { return Load(c, ""); },
                    Sent(true, {"/", "/public_html"}),
                    "login / at / /(public_html+)"});
    // Only the login and one reply are scripted, so the PWD refusal ends the load before any EPRT;
    // the connection stays up and QUIT follows.
    rows.push_back({"PWD refused: no listing, the server's reply",
                    Script({{{"550 Permission denied."}}}),
                    [](CFtpConnection& c) { return Load(c, "/"); },
                    Sent(true, {}),
                    "fail: 550 Permission denied. connected"});
    // 'unreachable' is expected only here, where the login folder is not the root; in this row and
    // the next, the root's refusal is kept as rootError and the tree is a listed, empty root.
    rows.push_back({"a root that cannot be listed, login folder /home/joe: unreachable",
                    Script({Pwd("/home/joe"), Refused("550 Permission denied.")}),
                    [](CFtpConnection& c) { return Load(c, "/"); },
                    Sent(true, {"/"}),
                    "login /home/joe unreachable (root: 550 Permission denied.) at / /()"});
    rows.push_back({"a root that cannot be listed, login folder /: no message, the reply kept",
                    Script({Pwd("/"), Refused("550 Permission denied.")}),
                    [](CFtpConnection& c) { return Load(c, "/"); },
                    Sent(true, {"/"}),
                    "login / (root: 550 Permission denied.) at / /()"});
    // With no folder to probe or walk into, one listing is all that is sent.
    rows.push_back({"a root that lists no folder, login folder /: an empty tree, no walk",
                    Script({Pwd("/"), Listed(F("index.html"))}),
                    [](CFtpConnection& c) { return Load(c, "/"); },
                    Sent(true, {"/"}),
                    "login / at / /()"});
    // public_html's probe succeeded but the walk's own listing of it is refused: it stays selected
    // and unlisted, keeping the '+' from its probe.
    rows.push_back({"a folder on the way that cannot be listed: the walk stops on it",
                    Script({Pwd("/"), Listed(D("public_html")), Listed(D("cgi-bin")),
                            Refused("550 Permission denied.")}),
                    [](CFtpConnection& c) { return Load(c, "/"); },
                    Sent(true, {"/", "/public_html", "/public_html"}),
                    "login / at /public_html /(public_html+)"});
    // 421 answers the probe of /a, the first folder; the load fails, public_html is never probed
    // and no QUIT is sent.
    rows.push_back({"the connection drops during the root's probes",
                    Script({Pwd("/"), Listed(D("a") + D("public_html")), Refused("421 Timeout.")}),
                    [](CFtpConnection& c) { return Load(c, "/"); },
                    Sent(true, {"/", "/a"}, false),
                    "fail: 421 Timeout. dropped"});
    // SendAndDrop closes the link in the middle of the data; the expected error is the client's
    // own text, not a server reply.
    rows.push_back({"the connection drops in the middle of a listing on the walk",
                    Script({Pwd("/"), Listed(D("public_html")), Listed(D("cgi-bin")),
                            {{"200 EPRT command successful."},
                             {"150 Here comes the directory listing.", Data::SendAndDrop,
                              D("cgi-bin") + D("images") + D("data")}}}),
                    [](CFtpConnection& c) { return Load(c, "/"); },
                    Sent(true, {"/", "/public_html", "/public_html"}, false),
                    "fail: Connection closed by the server dropped"});
    // None of the unusable names is ever sent: only ok and www are probed.
    rows.push_back({"names that cannot be folder names are left out; a link may be a folder",
                    Script({Pwd("/"),
                            Listed(D(".") + D("..") + D("cr\rDELE index.html") + D(kNul) + D("bad\xff\xfe") +
                                   L("web/../x", "/etc") + D("ok") + L("www", "public_html") + F("file") +
                                   D("caf\xc3\xa9")),
                            Listed(""), Listed(F("index.html")), Listed(D("x"))}),
                    [](CFtpConnection& c) { return Load(c, ""); },
                    Sent(true, {"/", "/ok", "/www", "/caf\xc3\xa9"}),
                    "login / at / /(ok www+ caf\xc3\xa9+)"});
    // A deadline already passed: the root's listing is still made, its folders get '+' with no
    // probe, and the walk selects public_html without listing it.
    rows.push_back({"past the deadline: the root is listed unprobed, the walk ends on public_html unlisted",
                    Script({Pwd("/"), Listed(D("public_html") + D("etc"))}),
                    [](CFtpConnection& c) {
                        CRemoteFolderTree::Limits limits;
                        limits.deadline = std::chrono::steady_clock::now();
                        return Load(c, "/", limits);
                    },
                    Sent(true, {"/"}),
                    "login / at /public_html /(public_html+ etc+)"});
    // The server sets g_stop when it is asked for /a, so the stop comes during the first probe.
    rows.push_back({"stopped during the root's probes: the rest are not probed, the walk ends",
                    Script({Pwd("/"), Listed(D("a") + D("b") + D("public_html")), Listed("")}),
                    [](CFtpConnection& c) {
                        CRemoteFolderTree::Limits limits;
                        limits.stop = &g_stop;
                        return Load(c, "/", limits);
                    },
                    Sent(true, {"/", "/a"}),
                    "login / at /public_html /(a b+ public_html+)"});
    // The expansion leaves out . and .. and the file; apps' probe lists a file (+), images' probe
    // is refused (no +).
    rows.push_back({"an expansion: the folders with their probes",
                    Script({Listed(D(".") + D("..") + D("apps") + F("index.html") + D("images")),
                            Listed(F("index.html")), Refused("550 Permission denied.")}),
                    [](CFtpConnection& c) { return List(c, "/public_html"); },
                    Sent(false, {"/public_html", "/public_html/apps", "/public_html/images"}),
                    "apps+ images"});
    rows.push_back({"an expansion the server refuses, the connection still up",
                    Script({Refused("550 Failed to open directory.")}),
                    [](CFtpConnection& c) { return List(c, "/public_html"); },
                    Sent(false, {"/public_html"}),
                    "fail: 550 Failed to open directory. connected"});
    // The 421 on the second probe fails the whole expansion and no folders come back, though apps'
    // probe had succeeded.
    rows.push_back({"an expansion whose probe loses the connection: no folders, the reason",
                    Script({Listed(D("apps") + D("images")), Listed(F("index.html")), Refused("421 Timeout.")}),
                    [](CFtpConnection& c) { return List(c, "/"); },
                    Sent(false, {"/", "/apps", "/images"}, false),
                    "fail: 421 Timeout. dropped"});
    return rows;
}

// Lets gtest print a row by its name instead of dumping its fields.
void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name;
}

class FolderTreeLoad : public ::testing::TestWithParam<Row> {};

TEST_P(FolderTreeLoad, Row)
{
    const Row& row = GetParam();
    // g_stop is global because the server callback below captures nothing; clearing it keeps one
    // row's stop from leaking into the next.
    g_stop = false;
    // The callback runs for every command received; LIST /a sets g_stop, which matters only to a
    // row whose Limits point at it.
    ScriptedFtpServer server(row.replies, 0, false, [](const std::string& command) {
        if (command == "LIST /a")
            g_stop = true;
    });
    {
        CInternetSession session;
        session.SetTimeout(1);
        std::unique_ptr<CFtpConnection> c = session.GetFtpConnection("127.0.0.1", "joe", "secret", server.Port());
        EXPECT_EQ(row.run(*c), row.result);
    }
    server.WaitForEnd();
    // The exact command sequence is compared, so an extra or missing probe fails the row even when
    // the result text matches.
    EXPECT_EQ(server.Commands(), row.commands);
}

// gtest parameter names may hold only letters, digits and underscores, so every other character of
// the row name becomes '_'.
INSTANTIATE_TEST_SUITE_P(Scripted, FolderTreeLoad, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

}  // namespace
