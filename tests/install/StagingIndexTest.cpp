// Staging packages of other shapes: the indexes, what stays after removal, unreadable entries, failures.
#include "install/StagingFixture.h"
#include "support/FileLinks.h"

#include <algorithm>

namespace testzip {
namespace {

using DirFiles = std::unordered_map<std::string, std::vector<std::string>>;
using LevelDirs = std::unordered_map<int, std::vector<std::string>>;

struct ShapeCase {
    const char* label;
    std::vector<Entry> entries;
    std::string topFolder;
    LevelDirs levelDirs;
    DirFiles dirFiles;
    int fileCount;
    // What the temporary folder holds once RemoveStagedFiles has run.
    std::vector<std::string> leftAfterRemoval;
};

TEST_F(StagingTest, IndexesFollowArchiveOrderWhateverThePackageShape)
{
    const ShapeCase cases[] = {
        {"two top folders: the first is the top folder",
         {Dir("b/"), File("b/1.txt"), Dir("a/"), Dir("a/sub/"), File("a/sub/2.txt"), File("a/3.txt")},
         "b/",
         {{1, {"b/", "a/"}}, {2, {"a/sub/"}}},
         {{"b/", {"b/1.txt"}}, {"a/sub/", {"a/sub/2.txt"}}, {"a/", {"a/3.txt"}}},
         3,
         {"package.zip"}},
        {"a file at the root is counted and indexed but stays",
         {Dir("top/"), File("top/f.txt"), File("notes.txt")},
         "top/",
         {{1, {"top/"}}},
         {{"top/", {"top/f.txt"}}, {"", {"notes.txt"}}},
         2,
         {"notes.txt", "package.zip"}},
        {"directory entries after their files",
         {File("a/b/c.txt"), File("a/b/d.txt"), Dir("a/b/"), File("a/e.txt"), Dir("a/")},
         "a/",
         {{1, {"a/"}}, {2, {"a/b/"}}},
         {{"a/b/", {"a/b/c.txt", "a/b/d.txt"}}, {"a/", {"a/e.txt"}}},
         3,
         {"package.zip"}},
        {"no directory entries: nothing is removed",
         {File("a/x.txt"), File("a/b/y.txt")},
         "",
         {},
         {{"a/", {"a/x.txt"}}, {"a/b/", {"a/b/y.txt"}}},
         2,
         {"a/", "a/b/", "a/b/y.txt", "a/x.txt", "package.zip"}},
        {"a folder without an entry keeps its files",
         {Dir("top/"), File("top/loose/f.txt"), File("top/g.txt")},
         "top/",
         {{1, {"top/"}}},
         {{"top/loose/", {"top/loose/f.txt"}}, {"top/", {"top/g.txt"}}},
         2,
         {"package.zip", "top/", "top/loose/", "top/loose/f.txt"}},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.label);
        ResetTemp();
        const fs::path package = temp / "package.zip";
        WriteZip(package, c.entries);

        ASSERT_TRUE(StagePackageFile(view, result, package.string()));
        EXPECT_EQ(result.strTopFolder, c.topFolder);
        EXPECT_EQ(result.mapLevelDirs, c.levelDirs);
        EXPECT_EQ(result.mapDirFiles, c.dirFiles);
        EXPECT_EQ(result.nFileCount, c.fileCount);
        for (const Entry& e : c.entries)
            EXPECT_TRUE(fs::exists(temp / e.name)) << e.name;
        EXPECT_EQ(fs::current_path(), home);

        RemoveStagedFiles(result.mapDirFiles, result.mapLevelDirs, result.strTempDir);
        EXPECT_EQ(ListTree(temp), c.leftAfterRemoval);
    }
}

TEST_F(StagingTest, UnreadableEntriesAreSkippedAndNeverIndexedTwice)
{
    Entry damaged = File("top/damaged.txt", "x");
    damaged.method = 0;
    RawZip zip = BuildRawZip({Dir("top/"), File("top/a.txt"), damaged, File("../escape.txt"), File("top/b.txt")});
    zip.bytes.replace(zip.localHeader[2], 4, "PK\x09\x09");
    const fs::path package = temp / "package.zip";
    WriteBytes(package, zip.bytes);

    ASSERT_TRUE(StagePackageFile(view, result, package.string()));
    EXPECT_EQ(result.mapDirFiles, (DirFiles{{"top/", {"top/a.txt", "top/b.txt"}}}));
    EXPECT_EQ(result.nFileCount, 2);
    std::vector<std::string> expectedLog = OpenedLines(5);
    expectedLog.push_back("Skipped entry 2 of the package: its record cannot be read (error 0x700)");
    expectedLog.push_back("Skipped entry 3 of the package: its record cannot be read (error 0x700)");
    EXPECT_EQ(Log(), expectedLog);
    EXPECT_EQ(ListTree(temp), (std::vector<std::string>{"package.zip", "top/", "top/a.txt", "top/b.txt"}));
    EXPECT_FALSE(fs::exists(scratch.path() / "escape.txt"));
}

TEST_F(StagingTest, PackageThatIsNotAZipFailsAndRestoresTheCurrentDirectory)
{
    const fs::path package = temp / "package.zip";
    WriteBytes(package, "not a zip archive");

    EXPECT_FALSE(StagePackageFile(view, result, package.string()));
    EXPECT_EQ(fs::current_path(), home);
    // "Failed." reaches the log before the box is shown; the status line keeps "Opening...".
    EXPECT_EQ(Log(), (std::vector<std::string>{"Opening zipped package...", "Failed."}));
    EXPECT_EQ(view.events, (std::vector<ViewEvent>{{ViewEvent::Status, "Opening zipped package...", 0},
                                                   {ViewEvent::Message, "Failed to extract ZIP package", 2}}));
    EXPECT_EQ(ListTree(temp), std::vector<std::string>{"package.zip"});
}

TEST_F(StagingTest, RemovalWalksEveryDepthEvenAcrossAGap)
{
    fs::create_directories(temp / "top/mid/deep");
    WriteBytes(temp / "top/a.txt", "a");
    WriteBytes(temp / "top/mid/deep/b.txt", "b");
    DirFiles dirFiles{{"top/", {"top/a.txt"}}, {"top/mid/deep/", {"top/mid/deep/b.txt", "top/mid/deep/gone.txt"}}};
    // "top/mid/" has no entry: depth 2 is missing.
    LevelDirs levelDirs{{1, {"top/"}}, {3, {"top/mid/deep/"}}};

    RemoveStagedFiles(dirFiles, levelDirs, tempWithSeparator);
    // "top/mid/" was never listed, so it and its parent stay; everything listed is gone.
    EXPECT_EQ(ListTree(temp), (std::vector<std::string>{"top/", "top/mid/"}));
    EXPECT_TRUE(dirFiles.empty());
    EXPECT_TRUE(levelDirs.empty());
}

// Links planted at the staged tree's names point outside the temporary folder. Removing the staged
// files removes such a link itself and never anything it points at.
TEST_F(StagingTest, RemovalNeverFollowsALinkPlantedInTheStagedTree)
{
    const std::vector<Entry> package = {Dir("top/"),          File("top/a.txt"),     Dir("top/cgi/"),
                                        File("top/cgi/b.cgi"), Dir("top/cgi/lib/"), File("top/cgi/lib/c.pm")};
    const fs::path victim = scratch.path() / "victim";
    struct Case {
        const char* label;
        const char* linkAt;       // below the temporary folder
        const char* pointsAt;     // below the victim's folder
        std::vector<std::string> leftInTemp;
    } cases[] = {
        {"the top folder is a link", "top", "", {"package.zip"}},
        {"a folder inside is a link", "top/cgi", "cgi", {"package.zip"}},
        {"a file is a link", "top/cgi/b.cgi", "cgi/b.cgi", {"package.zip"}},
    };
#ifdef _WIN32
    if (!LinksCanBeMade(scratch.path()))
        GTEST_SKIP() << "links cannot be made here (Wine's CreateSymbolicLinkW makes none)";
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ResetTemp();
        RemoveTree(victim);
        WriteZip(temp / "package.zip", package);
        ASSERT_TRUE(StagePackageFile(view, result, (temp / "package.zip").string()));

        // The victim holds files of the same names, which the removal must not touch.
        for (const char* name : {"a.txt", "cgi/b.cgi", "cgi/lib/c.pm"}) {
            fs::create_directories((victim / name).parent_path());
            WriteBytes(victim / name, "victim");
        }
        const std::vector<std::string> victimTree = ListTree(victim);
        RemoveTree(temp / c.linkAt);
        ASSERT_TRUE(MakeLink(victim / c.pointsAt, temp / c.linkAt, fs::is_directory(victim / c.pointsAt)));

        RemoveStagedFiles(result.mapDirFiles, result.mapLevelDirs, result.strTempDir);
        EXPECT_EQ(ListTree(victim), victimTree);
        EXPECT_EQ(ReadBytes(victim / "cgi/b.cgi"), "victim");
        EXPECT_EQ(ListTree(temp), c.leftInTemp);
    }
}

// The user's own folder, where a run goes when the folder it started in is gone.
#ifdef _WIN32
constexpr const char* kHomeVariable = "USERPROFILE";
#else
constexpr const char* kHomeVariable = "HOME";
#endif

// The folder the run started in may be removed while staging works in the temporary folder: the run
// then ends in the user's own folder rather than among the staged files, and says so in the log.
TEST_F(StagingTest, StartFolderRemovedMeanwhileEndsInTheUsersFolder)
{
    const fs::path fallback = scratch.path() / "fallback-home";
    fs::create_directory(fallback);
    const ScopedEnv home(kHomeVariable, fallback.string());
    const fs::path doomed = scratch.path() / "doomed";
    fs::create_directory(doomed);
    fs::current_path(doomed);
    view.onStatus = [&](const std::string& text) {
        if (text == "Extracting files ...")
            fs::remove(doomed);
    };
    WriteZip(temp / "package.zip", {Dir("top/"), File("top/a.txt")});

    ASSERT_TRUE(StagePackageFile(view, result, (temp / "package.zip").string()));
    EXPECT_FALSE(fs::exists(doomed));
    EXPECT_EQ(fs::current_path(), fallback);
    const std::vector<std::string> log = Log();
    const std::vector<std::string> opened = OpenedLines(2);
    ASSERT_EQ(log.size(), opened.size() + 2);
    EXPECT_TRUE(std::equal(opened.begin(), opened.end(), log.begin()));
    EXPECT_EQ(log[3].rfind("Could not return to the folder " + doomed.string() + ": ", 0), 0u) << log[3];
    EXPECT_EQ(log[4], "The current folder is now " + fallback.string());
}

#ifndef _WIN32 // Windows keeps a process's current folder in use: it cannot be removed from under it
// When the folder the run started in cannot be read (deleted meanwhile, say), staging still leaves the
// temporary folder afterwards, for a folder that can be entered, and says so in the log.
TEST_F(StagingTest, UnreadableStartFolderEndsInAFolderThatCanBeEntered)
{
    const fs::path fallback = scratch.path() / "fallback-home";
    fs::create_directory(fallback);
    const ScopedEnv home(kHomeVariable, fallback.string());

    struct Case {
        const char* label;
        std::string package;
        bool staged;
    } cases[] = {{"staged", "zip", true}, {"package is not a zip", "not a zip", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ResetTemp();
        if (c.package == "zip")
            WriteZip(temp / "package.zip", {Dir("top/"), File("top/a.txt")});
        else
            WriteBytes(temp / "package.zip", c.package);
        const fs::path doomed = scratch.path() / "doomed";
        fs::create_directory(doomed);
        fs::current_path(doomed);
        fs::remove(doomed);

        EXPECT_EQ(StagePackageFile(view, result, (temp / "package.zip").string()), c.staged);
        EXPECT_EQ(fs::current_path(), fallback);
        const std::vector<std::string> log = Log();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.front().rfind("The current folder cannot be read", 0), 0u) << log.front();
        EXPECT_NE(std::find(log.begin(), log.end(), "The current folder is now " + fallback.string()), log.end());
        fs::resize_file(logPath, 0);
    }
}
#endif

} // namespace
} // namespace testzip
