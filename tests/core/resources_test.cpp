// Resources compiled into the executable and their copies in the temporary folder.
#include "support/ReadAll.h"
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "core/InstallerCore.h"
#include "core/TempFolder.h"
#include "core/ResourceTable.h"
#include "support/Environment.h"
#include "support/FileLinks.h"
#include "support/ScratchDir.h"

namespace {

namespace fs = std::filesystem;

class TempFolderTest : public testing::Test {
protected:
    void SetUp() override { m_tmpVariable = std::make_unique<ScopedEnv>(kTempVariable, base.string()); }
    void TearDown() override { m_tmpVariable.reset(); }
    // The installer's folder as it makes it: only its user may enter it.
    void MakeOwnFolder()
    {
        fs::create_directory(dir);
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
    }
    ScratchDir scratch{"kestrune-res-"};
    // The system's temporary folder (TMPDIR, on Windows TMP); the installer keeps its files in dir, a
    // folder of its own inside it.
    const fs::path base = scratch.path();
#ifdef _WIN32
    const fs::path dir = base / "kestrune-installer";
#else
    const fs::path dir = base / ("kestrune-installer-" + std::to_string(geteuid()));
#endif
    // dir as GetTempFolder gives it, with its trailing separator.
    const std::string dirWithSeparator = (dir / "").string();

private:
    std::unique_ptr<ScopedEnv> m_tmpVariable;
};

#ifndef _WIN32
struct stat LinkStat(const fs::path& p)
{
    struct stat st {};
    lstat(p.c_str(), &st);
    return st;
}
#endif

std::vector<std::string> ListFolder(const fs::path& p)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(p))
        names.push_back(e.path().filename().string());
    return names;
}

// Ours alone: here a folder of our user's with mode 0700; on Windows a real folder (no link), which
// takes the access rules of the user's own temporary folder.
bool IsPrivateFolder(const fs::path& p)
{
#ifdef _WIN32
    return fs::is_directory(p) && !IsLinkAt(p);
#else
    const struct stat st = LinkStat(p);
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 07777) == 0700;
#endif
}

// A regular file itself, not a link to one or anything special.
bool IsPlainFile(const fs::path& p)
{
#ifdef _WIN32
    return fs::is_regular_file(p) && !IsLinkAt(p);
#else
    return S_ISREG(LinkStat(p).st_mode);
#endif
}

TEST(Resources, EveryResourceTheInstallerUsesIsThereByIdAndType)
{
    struct Case {
        unsigned id;
        const char* type;
    } cases[] = {{145, "JPEG"}, {142, "TESTCGI"}, {143, "PACKAGE"}, {128, "ICON"}, {135, "BITMAP"},
                 {136, "BITMAP"}, {137, "BITMAP"}, {1, "RC"}};
    for (const Case& c : cases) {
        const ResourceEntry* r = FindResourceEntry(c.id, c.type);
        ASSERT_NE(r, nullptr) << c.type << " " << c.id;
        EXPECT_GT(r->size, 0u);
    }
    // Types are looked up without regard to case; a wrong id or type finds nothing.
    EXPECT_NE(FindResourceEntry(142, "testcgi"), nullptr);
    EXPECT_EQ(FindResourceEntry(142, "JPEG"), nullptr);
    EXPECT_EQ(FindResourceEntry(999, "JPEG"), nullptr);
}

TEST(Resources, PicturesHaveTheirFormatsAndSizes)
{
    const ResourceEntry* jpeg = FindResourceEntry(145, "JPEG");
    ASSERT_NE(jpeg, nullptr);
    const std::string b(reinterpret_cast<const char*>(jpeg->data), jpeg->size);
    ASSERT_EQ(b.substr(0, 3), "\xFF\xD8\xFF");
    // Baseline: a SOF0 frame, 317 high and 180 wide.
    const size_t sof = b.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    EXPECT_EQ(b.find("\xFF\xC2"), std::string::npos);
    const auto u16 = [&](size_t at) { return (static_cast<unsigned char>(b[at]) << 8) | static_cast<unsigned char>(b[at + 1]); };
    EXPECT_EQ(u16(sof + 5), 317);
    EXPECT_EQ(u16(sof + 7), 180);

    for (unsigned id : {135u, 136u, 137u}) {
        const ResourceEntry* bmp = FindResourceEntry(id, "BITMAP");
        ASSERT_NE(bmp, nullptr);
        const unsigned char* d = bmp->data;
        EXPECT_EQ(d[0], 'B');
        EXPECT_EQ(d[1], 'M');
        EXPECT_EQ(d[18] | d[19] << 8, 16) << id;  // width
        EXPECT_EQ(d[22] | d[23] << 8, 15) << id;  // height
        EXPECT_EQ(d[28], 4) << id;                // 16 colours
    }

    const ResourceEntry* ico = FindResourceEntry(128, "ICON");
    ASSERT_NE(ico, nullptr);
    EXPECT_EQ(ico->data[4] | ico->data[5] << 8, 1);  // one image
    EXPECT_EQ(ico->data[6], 32);
    EXPECT_EQ(ico->data[7], 32);
}

TEST_F(TempFolderTest, CopiesAreByteForByteAndOverwriteStaleOnes)
{
    MakeOwnFolder();
    // A longer stale file must be truncated, not partly overwritten.
    std::ofstream(dir / "test.cgi", std::ios::binary) << std::string(500, 'x');
    const std::string path = theCore.SaveResourceToTemp(142, "TESTCGI", "test.cgi");
    ASSERT_EQ(path, dirWithSeparator + "test.cgi");
    EXPECT_EQ(ReadAll(path),
              "#!/usr/bin/perl\r\nprint \"Content-type: text/plain\\n\\n\";\r\nprint 1;\r\n");
    EXPECT_EQ(fs::file_size(path), 66u);

    const ResourceEntry* jpeg = FindResourceEntry(145, "JPEG");
    const std::string banner = theCore.SaveResourceToTemp(145, "JPEG", "banner.jpg");
    EXPECT_EQ(ReadAll(banner), std::string(reinterpret_cast<const char*>(jpeg->data), jpeg->size));
}

TEST_F(TempFolderTest, EmptyPathWhenTheCopyCannotBeWritten)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        unsigned id;
        const char* type;
    } cases[] = {
        {"missing resource", [] {}, 999, "JPEG"},
        {"file name taken by a folder", [&] {
             MakeOwnFolder();
             fs::create_directory(dir / "banner.jpg");
         }, 145, "JPEG"},
        {"temporary folder missing", [&] { SetEnv(kTempVariable, (base / "gone").string()); }, 145, "JPEG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        EXPECT_EQ(theCore.SaveResourceToTemp(c.id, c.type, "banner.jpg"), "");
    }
    EXPECT_FALSE(fs::exists(base / "gone"));
}

TEST_F(TempFolderTest, FolderIsOursAloneAndAbsoluteEvenForARelativeTmpdir)
{
    const std::string folder = GetTempFolder();
    EXPECT_EQ(folder, dirWithSeparator);
    EXPECT_TRUE(IsPrivateFolder(dir));

    // A relative TMPDIR names the same folder, as an absolute path.
    const fs::path cwd = fs::current_path();
    fs::current_path(base.parent_path());
    SetEnv(kTempVariable, base.filename().string());
    EXPECT_EQ(GetTempFolder(), folder);
    fs::current_path(cwd);
}

#ifdef _WIN32 // the user's temporary folder is Windows' own notion
// The folder is "kestrune-installer" in the user's temporary folder as Windows names it: TMP when it is
// set, else TEMP.
TEST_F(TempFolderTest, FolderIsInTheFirstOfTmpAndTempThatIsSet)
{
    const fs::path other = base / "from-temp";
    fs::create_directory(other);
    ScopedEnv tmp("TMP", base.string());
    const ScopedEnv temp("TEMP", other.string());
    EXPECT_EQ(GetTempFolder(), dirWithSeparator);
    tmp.Set(std::nullopt);
    EXPECT_EQ(GetTempFolder(), (other / "kestrune-installer" / "").string());
    EXPECT_TRUE(IsPrivateFolder(other / "kestrune-installer"));
}
#endif

// Another local user may plant anything at the folder's name in a shared /tmp before the installer
// first runs. Whatever it is, the files land in a folder only we can enter, and what the planted entry
// points at stays as it was.
TEST_F(TempFolderTest, PlantedEntryAtTheFolderNameIsReplacedAndItsTargetUntouched)
{
    const fs::path victim = base / "victim";
    struct Case {
        const char* label;
        std::function<void()> plant;
        bool needsRoot;
    };
    std::vector<Case> cases;
#ifdef _WIN32
    if (LinksCanBeMade(base))
        cases.push_back({"link to another folder", [&] { ASSERT_TRUE(MakeLink(victim, dir, true)); }, false});
    else
        std::cout << "skipped, links cannot be made here: link to another folder\n";
#else
    cases.push_back({"link to another folder", [&] { fs::create_directory_symlink(victim, dir); }, false});
    // Modes and owners are this system's; a Windows folder takes its access rules from its parent.
    cases.push_back({"a folder every user may write to", [&] {
                         fs::create_directory(dir);
                         fs::permissions(dir, fs::perms::all, fs::perm_options::replace);
                     }, false});
#endif
    cases.push_back({"a file", [&] { std::ofstream(dir) << "planted"; }, false});
#ifndef _WIN32
    cases.push_back({"another user's folder holding a link", [&] {
                         fs::create_directory(dir);
                         fs::create_symlink(victim / "banner.jpg", dir / "banner.jpg");
                         ASSERT_EQ(chown(dir.c_str(), 4242, 4242), 0);
                         fs::permissions(dir, fs::perms::all | fs::perms::sticky_bit, fs::perm_options::replace);
                     }, true});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
#ifndef _WIN32
        if (c.needsRoot && geteuid() != 0) {
            std::cout << "skipped without root: " << c.label << "\n";
            continue;
        }
#endif
        RemoveTree(base);
        fs::create_directories(victim);
        std::ofstream(victim / "banner.jpg") << "the victim's own file";
        c.plant();
#ifndef _WIN32
        const struct stat planted = LinkStat(dir);
#endif

        const std::string path = theCore.SaveResourceToTemp(145, "JPEG", "banner.jpg");
        ASSERT_FALSE(path.empty());
        const fs::path folder = fs::path(path).parent_path();
        EXPECT_TRUE(IsPrivateFolder(folder));
        EXPECT_EQ(folder.parent_path(), base);
        EXPECT_EQ(fs::file_size(path), FindResourceEntry(145, "JPEG")->size);
        EXPECT_EQ(ReadAll(victim / "banner.jpg"), "the victim's own file");
        EXPECT_EQ(ListFolder(victim), std::vector<std::string>{"banner.jpg"});
#ifndef _WIN32
        if (planted.st_uid != geteuid()) {
            // Someone else's entry cannot be ours: it stays, untouched, and ours has another name.
            EXPECT_NE(folder, dir);
            EXPECT_EQ(LinkStat(dir).st_uid, planted.st_uid);
            EXPECT_TRUE(fs::is_symlink(dir / "banner.jpg"));
        }
#endif
    }
}

// Inside the installer's own folder a stale link or special file at a copy's name is replaced by the
// copy; nothing is written through it.
TEST_F(TempFolderTest, CopiesNeverFollowALinkAtTheirName)
{
#ifdef _WIN32
    if (!LinksCanBeMade(base))
        GTEST_SKIP() << "links cannot be made here (Wine's CreateSymbolicLinkW makes none)";
#endif
    MakeOwnFolder();
    const fs::path outside = base / "outside.txt";
    std::ofstream(outside) << "must stay";
    ASSERT_TRUE(MakeLink(outside, dir / "qv3.zip", false));
    ASSERT_TRUE(MakeLink(base / "nowhere", dir / "test.cgi", false));
    struct Copy {
        unsigned id;
        const char* type;
        const char* name;
    };
    std::vector<Copy> copies = {{143, "PACKAGE", "qv3.zip"}, {142, "TESTCGI", "test.cgi"}};
#ifndef _WIN32 // Windows has no FIFOs in the file system
    ASSERT_EQ(mkfifo((dir / "banner.jpg").c_str(), 0600), 0);
    copies.push_back({145, "JPEG", "banner.jpg"});
#endif
    for (const Copy& c : copies) {
        SCOPED_TRACE(c.name);
        const std::string path = theCore.SaveResourceToTemp(c.id, c.type, c.name);
        ASSERT_EQ(path, dirWithSeparator + c.name);
        EXPECT_TRUE(IsPlainFile(path));
        EXPECT_EQ(fs::file_size(path), FindResourceEntry(c.id, c.type)->size);
    }
    EXPECT_EQ(ReadAll(outside), "must stay");
    EXPECT_FALSE(fs::exists(base / "nowhere"));
}

// The folder goes with the program, with what a run left in it (read-only files too), but never
// through a link: a link inside is removed as a link and what it points to stays.
TEST_F(TempFolderTest, RemovedAtTheEndWithoutFollowingLinks)
{
    MakeOwnFolder();
    const std::string folder = GetTempFolder();
    ASSERT_EQ(folder, dirWithSeparator);
    const fs::path outside = base / "keep";
    fs::create_directory(outside);
    std::ofstream(outside / "file.txt") << "must stay";
    ASSERT_FALSE(theCore.SaveResourceToTemp(142, "TESTCGI", "test.cgi").empty());
    fs::create_directories(dir / "kestrune" / "cgi");
    std::ofstream(dir / "kestrune" / "cgi" / "setup.cgi") << "#!/usr/bin/perl\n";
    std::ofstream(dir / "kestrune" / "read-only.txt") << "unpacked read-only";
    fs::permissions(dir / "kestrune" / "read-only.txt",
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
#ifdef _WIN32
    const bool links = LinksCanBeMade(base);
    if (!links)
        std::cout << "links cannot be made here: the folder is removed without any\n";
#else
    const bool links = true;
#endif
    if (links) {
        ASSERT_TRUE(MakeLink(outside, dir / "kestrune" / "link-to-folder", true));
        ASSERT_TRUE(MakeLink(outside / "file.txt", dir / "link-to-file", false));
    }

    RemoveTempFolder();
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir)));
    EXPECT_EQ(ReadAll(outside / "file.txt"), "must stay");
    // A later copy makes the folder again.
    EXPECT_FALSE(theCore.SaveResourceToTemp(142, "TESTCGI", "test.cgi").empty());
    EXPECT_TRUE(fs::exists(dir / "test.cgi"));
}

} // namespace
