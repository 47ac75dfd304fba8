// Unpacking items: folders, files, read-only items, times, damaged data, names and links leading out.
#include "archive/ArchiveFixture.h"
#include "core/Utf8Path.h"
#include "support/FileLinks.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace testzip {
namespace {

// Two different Unix-second values for the UT block, so swapping the write and access times would
// fail the checks in UnpackedFileTakesTheRecordTimes.
constexpr std::uint32_t T1 = 1600000000;
constexpr std::uint32_t T2 = 1500000000;

// Lines that deflate into Huffman-coded blocks, so damage to them shows when inflating.
std::string CompressibleText(int lines)
{
    std::string text;
    for (int i = 0; i < lines; ++i)
        text += "line " + std::to_string(i) + " of the test data, " + std::to_string(i * 7919 % 1000) + "\n";
    return text;
}

TEST_F(ArchiveTest, FolderItemCreatesItsWholePathAndMayRunTwice)
{
    // One folder item is enough to create every level of its path. Extracting it a second time
    // must still return ARCHIVE_OK, so folders that already exist are not an error.
    ArchivePtr archive = OpenEntries({Dir("a/b/c/")});
    ASSERT_TRUE(archive);
    // The name argument is not used for folder items.
    EXPECT_EQ(UnzipArchiveItem(archive.get(), 0, "elsewhere/"), ARCHIVE_OK);
    EXPECT_EQ(UnzipArchiveItem(archive.get(), 0, "a/b/c/"), ARCHIVE_OK);
    // ListTree marks each folder with a trailing "/", so the expected list shows that no file was
    // made.
    EXPECT_EQ(ListTree(root), (std::vector<std::string>{"a/", "a/b/", "a/b/c/"}));
}

TEST_F(ArchiveTest, FileItemGetsTheFoldersItsNameNeeds)
{
    // 3000 lines give a long text, so the whole inflated content of z.txt is compared, not just a
    // short literal.
    const std::string text = CompressibleText(3000);
    ArchivePtr archive = OpenEntries({File("x/y/z.txt", text), File("top.txt", "top")});
    ASSERT_TRUE(archive);
    // Items can be extracted in any order. The folders x/ and x/y/ do not exist until item 0 is
    // extracted.
    ASSERT_EQ(UnzipArchiveItem(archive.get(), 1, "top.txt"), ARCHIVE_OK);
    EXPECT_EQ(ListTree(root), std::vector<std::string>{"top.txt"});
    ASSERT_EQ(UnzipArchiveItem(archive.get(), 0, "x/y/z.txt"), ARCHIVE_OK);
    EXPECT_EQ(ListTree(root), (std::vector<std::string>{"top.txt", "x/", "x/y/", "x/y/z.txt"}));
    // The comparison uses == inside EXPECT_TRUE, so a failure does not print both long texts.
    EXPECT_TRUE(ReadBytes(root / "x/y/z.txt") == text);
    // The caller's name decides where the data goes.
    ASSERT_EQ(UnzipArchiveItem(archive.get(), 1, "copy/of/top.txt"), ARCHIVE_OK);
    EXPECT_EQ(ReadBytes(root / "copy/of/top.txt"), "top");
}

// A name is cut at its last separator of either kind: "a/b\\c.txt" needs the folders a and a/b (on
// Windows the file lands in a\\b; here a backslash is an ordinary character of its file name).
TEST_F(ArchiveTest, NameIsSplitAtItsLastSlashOrBackslash)
{
    ArchivePtr archive = OpenEntries({File("one.txt", "1")});
    ASSERT_TRUE(archive);
    // Only the folder part is created; the backslash stays in the file name here.
    ASSERT_EQ(UnzipArchiveItem(archive.get(), 0, "a/b\\c.txt"), ARCHIVE_OK);
    EXPECT_TRUE(fs::is_directory(root / "a"));
    EXPECT_TRUE(fs::is_directory(root / "a/b")) << "the folder part ends at the backslash";
    EXPECT_EQ(ReadBytes(root / "a/b\\c.txt"), "1");
}

TEST_F(ArchiveTest, OverwritingReplacesTheWholeFile)
{
    ArchivePtr archive = OpenEntries({File("f.txt", "short")});
    ASSERT_TRUE(archive);
    // The earlier content is longer than the item. Reading back exactly "short" shows the file is
    // truncated, with no stale tail left over.
    WriteBytes(root / "f.txt", "a much longer earlier content");
    ASSERT_EQ(UnzipArchiveItem(archive.get(), 0, "f.txt"), ARCHIVE_OK);
    EXPECT_EQ(ReadBytes(root / "f.txt"), "short");
}

// Windows refuses to overwrite a read-only file; the superuser here could, so the reader must check.
TEST_F(ArchiveTest, WindowsMadeItemsComeOutReadOnlyAndAreNotOverwritten)
{
    Entry windowsFile = File("win.txt", "from windows");
    // The kWindowsFile external attributes make the reader produce a file that nobody may write.
    windowsFile.external = kWindowsFile;
    Entry windowsNested = File("sub/win2.txt", "nested");
    windowsNested.external = kWindowsFile;
    ArchivePtr archive = OpenEntries({windowsFile, windowsNested, File("unix.txt", "from unix")});
    ASSERT_TRUE(archive);

    // Each item is extracted under the name GetArchiveItem reports for it.
    for (int i = 0; i < 3; ++i) {
        ArchiveItem item{};
        ASSERT_EQ(GetArchiveItem(archive.get(), i, item), ARCHIVE_OK);
        EXPECT_EQ(UnzipArchiveItem(archive.get(), i, item.name), ARCHIVE_OK) << item.name;
    }
    // No write bit is set at all: not for the owner, the group or others.
    EXPECT_EQ(WritePerms(root / "win.txt"), fs::perms::none);
    EXPECT_EQ(WritePerms(root / "sub/win2.txt"), fs::perms::none);
    EXPECT_NE(WritePerms(root / "unix.txt") & fs::perms::owner_write, fs::perms::none);

#ifndef _WIN32
    // The trace records whether the test ran as root. Root could write the file anyway, so the
    // refusal below must come from the reader's own check.
    SCOPED_TRACE(geteuid() == 0 ? "running as root" : "running as a user");
#endif
    // Extracting again over the read-only output is refused, and the content stays as it was. The
    // writable unix.txt can still be overwritten.
    EXPECT_EQ(UnzipArchiveItem(archive.get(), 0, "win.txt"), ARCHIVE_CANNOT_CREATE);
    EXPECT_EQ(UnzipArchiveItem(archive.get(), 1, "sub/win2.txt"), ARCHIVE_CANNOT_CREATE);
    EXPECT_EQ(UnzipArchiveItem(archive.get(), 2, "unix.txt"), ARCHIVE_OK);
    EXPECT_EQ(ReadBytes(root / "win.txt"), "from windows");
}

TEST_F(ArchiveTest, ReadOnlyItemOverAWritableFileLeavesItReadOnly)
{
    // The existing file is writable, so the overwrite succeeds. It is the item's attributes that
    // then make it read-only.
    Entry windowsFile = File("f.txt", "new");
    windowsFile.external = kWindowsFile;
    ArchivePtr archive = OpenEntries({windowsFile});
    ASSERT_TRUE(archive);
    WriteBytes(root / "f.txt", "old");
    ASSERT_EQ(UnzipArchiveItem(archive.get(), 0, "f.txt"), ARCHIVE_OK);
    EXPECT_EQ(ReadBytes(root / "f.txt"), "new");
    EXPECT_EQ(WritePerms(root / "f.txt"), fs::perms::none);
}

TEST_F(ArchiveTest, UnpackedFileTakesTheRecordTimes)
{
    Entry stamped = File("stamped.txt");
    // The UT block's write and access times take precedence over the MS-DOS time. The block holds
    // whole seconds, so the nanoseconds are zero.
    stamped.localExtra = UtBlock(3, {T1, T2});
    Entry badDate = File("bad-date.txt");
    badDate.dosDateTime = 0; // month 0: no MS-DOS time to set
    ArchivePtr archive = OpenEntries({stamped, badDate});
    ASSERT_TRUE(archive);
    ASSERT_EQ(UnzipArchiveItem(archive.get(), 0, "stamped.txt"), ARCHIVE_OK);
    const FileTimes stampedTimes = Times(root / "stamped.txt");
    EXPECT_EQ(stampedTimes.write.seconds, T1);
    EXPECT_EQ(stampedTimes.access.seconds, T2);
    EXPECT_EQ(stampedTimes.write.nanoseconds, 0);

    // With no usable time in the record, the file keeps the time it was written, so it must be no
    // earlier than this moment.
    const std::time_t before = std::time(nullptr);
    ASSERT_EQ(UnzipArchiveItem(archive.get(), 1, "bad-date.txt"), ARCHIVE_OK);
    EXPECT_GE(Times(root / "bad-date.txt").write.seconds, before);
}

TEST_F(ArchiveTest, DamagedDataLeavesAPartialFileWithoutTheArchiveTimes)
{
    // 20000 lines are far more than the 40100 bytes the stored-block case takes from the text.
    const std::string text = CompressibleText(20000);
    // Cutting the deflated stream in half ends the data partway through.
    const std::string packed = RawDeflate(text);
    // Two stored deflate blocks, the second with a length its complement contradicts: inflating
    // fails for certain, after the first block's 40000 bytes have come out.
    const std::string invalidLengths = std::string(1, '\x00') + LE16(40000) + LE16(~40000u & 0xFFFF) +
                                       text.substr(0, 40000) + std::string(1, '\x01') + LE16(100) + LE16(100) +
                                       text.substr(40000, 100);
    struct Case {
        const char* label;
        std::string packed;
    };
    const Case cases[] = {
        {"stream cut short", packed.substr(0, packed.size() / 2)},
        {"stored block of invalid length", invalidLengths},
    };
    // Both cases build the same item with its packed bytes replaced. BuildRawZip writes them as
    // given, even though they no longer match the text.
    for (const Case& c : cases) {
        Entry damaged = File("damaged.txt", text);
        damaged.packed = c.packed;
        ArchivePtr archive = OpenRaw(BuildRawZip({damaged}));
        ASSERT_TRUE(archive) << c.label;
        const std::time_t before = std::time(nullptr);
        // A failure while inflating is reported as ARCHIVE_WRITE_FAILED, not as a header problem.
        EXPECT_EQ(UnzipArchiveItem(archive.get(), 0, "damaged.txt"), ARCHIVE_WRITE_FAILED) << c.label;
        const fs::path out = root / "damaged.txt";
        ASSERT_TRUE(fs::exists(out)) << c.label;
        EXPECT_GT(fs::file_size(out), 0u) << c.label;
        EXPECT_LT(fs::file_size(out), text.size()) << c.label;
        // Whatever came out before the damage is an exact prefix of the text. The write time is
        // the moment of writing, never the archive's time.
        EXPECT_TRUE(ReadBytes(out) == text.substr(0, fs::file_size(out))) << c.label;
        EXPECT_GE(Times(out).write.seconds, before) << c.label;
        // The file is removed so the next case starts without it.
        fs::remove(out);
    }
}

TEST_F(ArchiveTest, DataThatCannotBeReadFailsAfterCreatingTheFile)
{
    // Two items with headers GetArchiveItem accepts but data the reader cannot produce: an
    // unsupported method, and a stored item with flag 1.
    Entry unknownMethod = File("lzma.bin", "pretend LZMA data");
    unknownMethod.method = 14;
    Entry encrypted = File("secret.txt", "encrypted");
    encrypted.method = 0;
    encrypted.flags = 1;
    ArchivePtr archive = OpenRaw(BuildRawZip({unknownMethod, encrypted}));
    ASSERT_TRUE(archive);
    for (const char* name : {"lzma.bin", "secret.txt"}) {
        ArchiveItem item{};
        // The name selects the item: lzma.bin is item 0 and secret.txt is item 1.
        const int index = std::string(name) == "lzma.bin" ? 0 : 1;
        ASSERT_EQ(GetArchiveItem(archive.get(), index, item), ARCHIVE_OK) << name;
        EXPECT_EQ(UnzipArchiveItem(archive.get(), index, name), ARCHIVE_WRITE_FAILED) << name;
        // The file is created before the data fails, and it is left empty.
        EXPECT_EQ(fs::file_size(root / name), 0u) << name;
    }
}

TEST_F(ArchiveTest, RootIsTheCurrentDirectoryAtOpen)
{
    ArchivePtr archive = OpenEntries({File("a/f.txt", "f"), Dir("d/")});
    ASSERT_TRUE(archive);
    // The current directory changes after the archive is opened. Relative names must still resolve
    // against the root that was current at open.
    CurrentDir elsewhere(outside);
    EXPECT_EQ(UnzipArchiveItem(archive.get(), 0, "a/f.txt"), ARCHIVE_OK);
    EXPECT_EQ(UnzipArchiveItem(archive.get(), 1, "d/"), ARCHIVE_OK);
    EXPECT_EQ(ListTree(root), (std::vector<std::string>{"a/", "a/f.txt", "d/"}));
    EXPECT_TRUE(ListTree(outside).empty());
}

TEST_F(ArchiveTest, NamesLeadingOutsideTheRootAreRefused)
{
    const std::string outsideAbs = outside.string();
    // deep is 201 characters, so name259 adds 58 'f's and name260 adds 59. A name of 260
    // characters is refused; 259 is accepted.
    const std::string deep = std::string(200, 'd') + "/";
    const std::string name259 = deep + std::string(259 - deep.size(), 'f');
    const std::string name260 = deep + std::string(260 - deep.size(), 'f');
    struct Case {
        const char* label;
        Entry entry;
    };
    const Case cases[] = {
        {"absolute file", File(outsideAbs + "/abs.txt")},
        {"absolute folder", Dir(outsideAbs + "/absdir/")},
        {"parent step", File("../outside/up.txt")},
        {"parent step deeper in", File("a/../../outside/up2.txt")},
        {"parent step as a folder", Dir("../outside/updir/")},
        {"parent step with backslashes", File("a\\..\\..\\outside\\bs.txt")},
        {"trailing parent step", Dir("a/..")},
        {"drive letter", File("C:/drive.txt")},
        {"backslash root", File("\\rooted.txt")},
        {"260 characters", File(name260)},
    };
    std::vector<Entry> entries;
    for (const Case& c : cases)
        entries.push_back(c.entry);
    entries.push_back(File(name259, "fits"));
    ArchivePtr archive = OpenEntries(entries);
    ASSERT_TRUE(archive);
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        // The item is prefilled with 0xAB bytes. IsSentinel then shows that a refused header
        // leaves the caller's item untouched.
        ArchiveItem item = Sentinel();
        EXPECT_EQ(GetArchiveItem(archive.get(), i, item), ARCHIVE_BAD_HEADER) << cases[i].label;
        EXPECT_TRUE(IsSentinel(item)) << cases[i].label;
        // Even when given the entry's own name, extraction refuses with the header error before
        // looking at the name.
        EXPECT_EQ(UnzipArchiveItem(archive.get(), i, cases[i].entry.name), ARCHIVE_BAD_HEADER) << cases[i].label;
    }
    // The accepted 259-character item comes right after the refused ones.
    const int last = static_cast<int>(std::size(cases));
    ArchiveItem item{};
    ASSERT_EQ(GetArchiveItem(archive.get(), last, item), ARCHIVE_OK);
    EXPECT_EQ(std::string(item.name), name259);
    EXPECT_EQ(UnzipArchiveItem(archive.get(), last, item.name), ARCHIVE_OK);
    EXPECT_EQ(ReadBytes(root / name259), "fits");

    // A readable item asked to land outside.
    for (const std::string& name : {std::string("../outside/given.txt"), outsideAbs + "/given.txt", std::string("a/../../x.txt")})
        EXPECT_EQ(UnzipArchiveItem(archive.get(), last, name), ARCHIVE_CANNOT_CREATE) << name;

    EXPECT_TRUE(ListTree(outside).empty());
    // Nothing was written beside root, outside and test.zip.
    EXPECT_TRUE(StrayFiles().empty());
    // No refused entry created anything, not even the "a/" folder of the names that step back out
    // of it.
    EXPECT_EQ(ListTree(root), (std::vector<std::string>{deep, name259}));
}

// Names are UTF-8 throughout; a folder named beyond ASCII may hold both the archive and the root (on
// Windows the system takes such names only by its wide calls, whatever the ANSI code page).
TEST_F(ArchiveTest, FolderNamedBeyondAsciiHoldsTheArchiveAndTheRoot)
{
    // The folder's name is built from UTF-8 bytes by PathFromUtf8, and both archives and the
    // current directory are placed inside it.
    const fs::path folder = scratch.path() / PathFromUtf8("Zo\xC3\xAB \xE6\x97\xA5\xE6\x9C\xAC");
    fs::create_directory(folder);
    WriteZip(zipPath, {Dir("top/"), File("top/a.txt", "alpha")});
    fs::copy_file(zipPath, folder / "package.zip");
    // An archive with no items, as the count of 0 read from it below confirms.
    WriteBytes(folder / "empty.zip", "PK\x05\x06" + std::string(18, '\0'));
    CurrentDir cd(folder);

    ArchivePtr empty(OpenArchive(Utf8FromPath(folder / "empty.zip")));
    ASSERT_TRUE(empty);
    ArchiveItem count{};
    // Index -1 asks for the number of items, which comes back in item.index.
    EXPECT_EQ(GetArchiveItem(empty.get(), -1, count), ARCHIVE_OK);
    EXPECT_EQ(count.index, 0);

    ArchivePtr archive(OpenArchive(Utf8FromPath(folder / "package.zip")));
    ASSERT_TRUE(archive);
    EXPECT_EQ(UnzipArchiveItem(archive.get(), 0, "top/"), ARCHIVE_OK);
    EXPECT_EQ(UnzipArchiveItem(archive.get(), 1, "top/a.txt"), ARCHIVE_OK);
    EXPECT_EQ(ReadBytes(folder / "top" / "a.txt"), "alpha");
    // With no UT block, the write time comes from the record's MS-DOS date and time.
    EXPECT_EQ(Times(folder / "top" / "a.txt").write.seconds, kDosDateTimeAsUnix);
}

// A link planted below the root, as anyone could in a shared temporary folder, is never followed.
TEST_F(ArchiveTest, LinksBelowTheRootAreNotFollowed)
{
#ifdef _WIN32
    // On Windows the test is skipped when links cannot be made here.
    if (!LinksCanBeMade(root))
        GTEST_SKIP() << "links cannot be made here (Wine's CreateSymbolicLinkW makes none)";
#endif
    // A link to a folder that must stay empty, and a link to a file whose content must not change.
    ASSERT_TRUE(MakeLink(outside, root / "linkdir", true));
    WriteBytes(scratch.path() / "target.txt", "keep");
    ASSERT_TRUE(MakeLink(scratch.path() / "target.txt", root / "linkfile", false));
    ArchivePtr archive = OpenEntries({File("linkdir/evil.txt"), Dir("linkdir/sub/"), File("linkfile", "overwritten")});
    ASSERT_TRUE(archive);
    // A file reached through the linked folder is refused. The folder item returns ARCHIVE_OK but
    // creates nothing outside.
    EXPECT_EQ(UnzipArchiveItem(archive.get(), 0, "linkdir/evil.txt"), ARCHIVE_CANNOT_CREATE);
    EXPECT_EQ(UnzipArchiveItem(archive.get(), 1, "linkdir/sub/"), ARCHIVE_OK);
    // A file item whose name is itself a link is refused, and the link's target keeps its content.
    EXPECT_EQ(UnzipArchiveItem(archive.get(), 2, "linkfile"), ARCHIVE_CANNOT_CREATE);
    EXPECT_TRUE(ListTree(outside).empty());
    EXPECT_EQ(ReadBytes(scratch.path() / "target.txt"), "keep");
}

} // namespace
} // namespace testzip
