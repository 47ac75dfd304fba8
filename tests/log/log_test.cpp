// The installer log: line and separator formats, appending, sharing, flushing and two writers.
#include "support/ReadAll.h"
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <regex>
#include <thread>

#include "log/InstallLog.h"
#include "support/Environment.h"
#include "support/ScratchDir.h"

namespace {

namespace fs = std::filesystem;

// Each test gets its own scratch folder. Members initialise in declaration order, so scratch must
// stay above dir and path, which are read from it.
class LogTest : public testing::Test {
protected:
    ScratchDir scratch{"kestrune-log-"};
    const fs::path dir = scratch.path();
    const fs::path path = dir / "QVInstaller.log";
};

// Another program (a log viewer, say) holding the file open for reading and writing, as that system's
// own calls open it; it writes at the file's end.
class OtherWriter {
public:
    // Opens only a file that already exists (OPEN_EXISTING, no O_CREAT), so a test must create it
    // first. On failure no exception is thrown; IsOpen reports false.
    explicit OtherWriter(const fs::path& path)
    {
#ifdef _WIN32
        // Read and write sharing lets a later opener, such as the log, ask for write access while
        // this handle is held. The log in turn must share writing, because this handle already has
        // GENERIC_WRITE.
        m_file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
#else
        m_fd = ::open(path.c_str(), O_RDWR);
#endif
    }
    ~OtherWriter()
    {
#ifdef _WIN32
        if (m_file != INVALID_HANDLE_VALUE)
            CloseHandle(m_file);
#else
        if (m_fd >= 0)
            ::close(m_fd);
#endif
    }
    OtherWriter(const OtherWriter&) = delete;
    OtherWriter& operator=(const OtherWriter&) = delete;

    bool IsOpen() const
    {
#ifdef _WIN32
        return m_file != INVALID_HANDLE_VALUE;
#else
        return m_fd >= 0;
#endif
    }

    // Seeks to the current end before writing, so the bytes land after whatever the log has
    // appended so far. True only if the log writes nothing between the seek and the write.
    bool AppendAtEnd(const std::string& bytes)
    {
#ifdef _WIN32
        DWORD written = 0;
        return SetFilePointer(m_file, 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER &&
               WriteFile(m_file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
               written == bytes.size();
#else
        return ::lseek(m_fd, 0, SEEK_END) >= 0 &&
               ::write(m_fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
#endif
    }

private:
#ifdef _WIN32
    HANDLE m_file = INVALID_HANDLE_VALUE;
#else
    int m_fd = -1;
#endif
};

// Matches the 21-byte line prefix: 19 bytes of "MM/DD/YYYY HH:MM:SS" and then ": ".
const std::regex kLine(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d: )");

TEST(LogFormat, TimestampIsMonthDayYearAnd24HourClockInLocalTime)
{
    // With TZ set to UTC, local time equals UTC while zone lives, so the expected strings hold on
    // any machine. The third case is a leap day.
    const ScopedEnv zone("TZ", "UTC");
    struct Case {
        std::time_t t;
        const char* expected;
    } cases[] = {
        {0, "01/01/1970 00:00:00"},
        {1700000000, "11/14/2023 22:13:20"},
        {951782400, "02/29/2000 00:00:00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CInstallLog::FormatTimestamp(c.t), c.expected);
    // A time with no calendar date (the year does not fit).
    EXPECT_EQ(CInstallLog::FormatTimestamp(std::numeric_limits<std::time_t>::max()), "Invalid DateTime");
}

TEST_F(LogTest, LinesAndSeparatorHaveTheirExactBytes)
{
    CInstallLog log;
    ASSERT_TRUE(log.Open(path.string()));
    log.Write("Started");
    // An empty message still gets its timestamp prefix and CRLF.
    log.Write("");
    // The embedded CRLF is written as it is, not split into two timestamped lines.
    log.Write("two\r\nparts");
    log.WriteSeparator();
    log.Close();

    const std::string text = ReadAll(path);
    std::regex whole(
        R"(^\d\d/\d\d/\d{4} \d\d:\d\d:\d\d: Started\r\n)"
        R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d: \r\n)"
        R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d: two\r\nparts\r\n)"
        "_{85}\r\n$");
    EXPECT_TRUE(std::regex_match(text, whole)) << text;
    // Each line is 19 + 2 prefix bytes, then its text (7, 0, 10), then CRLF. The separator is 85
    // underscores plus CRLF, 87 bytes. Total 30 + 23 + 33 + 87 = 173.
    EXPECT_EQ(text.size(), 19 + 2 + 7 + 2 + 19 + 2 + 2 + 19 + 2 + 10 + 2 + 87);
}

TEST_F(LogTest, ReopeningAppendsAfterEarlierRunsAndNeverTruncates)
{
    {
        // Stands for a previous run's log, ending in its separator, whose bytes must survive
        // unchanged.
        std::ofstream earlier(path, std::ios::binary);
        earlier << "earlier run\r\n" << std::string(85, '_') << "\r\n";
    }
    const std::string before = ReadAll(path);
    CInstallLog log;
    ASSERT_TRUE(log.Open(path.string()));
    log.Write("Started");
    // A second Open of the same object closes the first stream and appends again.
    ASSERT_TRUE(log.Open(path.string()));
    log.Write("Ended");
    log.Close();

    const std::string text = ReadAll(path);
    // Comparing the prefix shows the earlier bytes were neither truncated nor overwritten.
    ASSERT_EQ(text.compare(0, before.size(), before), 0);
    const std::string added = text.substr(before.size());
    EXPECT_TRUE(std::regex_search(added, kLine));
    EXPECT_NE(added.find(": Started\r\n"), std::string::npos);
    EXPECT_GT(added.find(": Ended\r\n"), added.find(": Started\r\n"));
}

TEST_F(LogTest, CreatesAMissingFileAndItsFirstLineIsTheFirstWrite)
{
    CInstallLog log;
    ASSERT_TRUE(log.Open(path.string()));
    log.Write("Started");
    const std::string text = ReadAll(path);
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(^\d\d/\d\d/\d{4} \d\d:\d\d:\d\d: Started\r\n$)"))) << text;
}

TEST_F(LogTest, EachLineReachesTheDiskAsItIsWritten)
{
    CInstallLog log;
    ASSERT_TRUE(log.Open(path.string()));
    log.Write("first");
    // Read while the log is still open: nothing waits in a buffer.
    EXPECT_NE(ReadAll(path).find(": first\r\n"), std::string::npos);
    log.WriteSeparator();
    // The separator too is on disk before Close.
    EXPECT_NE(ReadAll(path).find(std::string(85, '_') + "\r\n"), std::string::npos);
}

TEST_F(LogTest, OpensAndAppendsWhileAnotherProgramHoldsTheFileForReadingAndWriting)
{
    {
        // The file must exist before OtherWriter opens it.
        std::ofstream(path, std::ios::binary) << "viewer's start\r\n";
    }
    // Held through a pointer so the other handle can be closed before the log closes and the file
    // is read.
    auto other = std::make_unique<OtherWriter>(path);
    ASSERT_TRUE(other->IsOpen());
    CInstallLog log;
    ASSERT_TRUE(log.Open(path.string()));
    log.Write("mine");
    // The other program writes at its end of the file too; neither overwrites the other.
    ASSERT_TRUE(other->AppendAtEnd("theirs\r\n"));
    log.Write("mine again");
    other.reset();
    log.Close();
    const std::string text = ReadAll(path);
    // rfind at position 0 tests for a prefix: the viewer's line still opens the file.
    EXPECT_EQ(text.rfind("viewer's start\r\n", 0), 0u);
    // Adjacency shows "theirs" landed directly after the log's first line and that the log's next
    // write did not overwrite it.
    EXPECT_NE(text.find(": mine\r\ntheirs\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find(": mine again\r\n"), std::string::npos);
}

TEST_F(LogTest, AClosedLogWritesNothing)
{
    CInstallLog log;
    // Fails because the parent folder does not exist; the last check shows Open does not create
    // it.
    EXPECT_FALSE(log.Open((dir / "no such folder" / "QVInstaller.log").string()));
    EXPECT_FALSE(log.IsOpen());
    // Writing to a log that never opened must do nothing and must not throw.
    log.Write("lost");
    log.WriteSeparator();
    EXPECT_FALSE(fs::exists(dir / "no such folder"));
}

// Two threads each write 2000 lines of 300 identical letters. A line that mixed letters, or was
// cut by the other thread, fails the regex.
TEST_F(LogTest, LinesFromTwoThreadsNeverInterleaveWithinALine)
{
    CInstallLog log;
    ASSERT_TRUE(log.Open(path.string()));
    const int perThread = 2000;
    const std::string a(300, 'a'), b(300, 'b');
    std::thread t1([&] {
        for (int i = 0; i < perThread; ++i)
            log.Write(a);
    });
    std::thread t2([&] {
        for (int i = 0; i < perThread; ++i)
            log.Write(b);
    });
    t1.join();
    t2.join();
    log.Close();

    std::ifstream in(path, std::ios::binary);
    std::string line;
    int as = 0, bs = 0;
    const std::regex whole(R"(^\d\d/\d\d/\d{4} \d\d:\d\d:\d\d: (a{300}|b{300})\r$)");
    // getline splits at '\n', so each line keeps its trailing '\r', which the regex expects before
    // $.
    while (std::getline(in, line)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, whole)) << line.substr(0, 80);
        (m[1].str()[0] == 'a' ? as : bs)++;
    }
    // Exactly 2000 of each shows no line was lost or merged.
    EXPECT_EQ(as, perThread);
    EXPECT_EQ(bs, perThread);
}

} // namespace
