// Staging the package the installer carries: write the copy, unpack, index, and remove it again.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "core/InstallerCore.h"
#include "install/PackageStaging.h"
#include "bench/NullInstallView.h"
#include "tests/archive/TestZip.h"

namespace {

using NullView = CNullInstallView;

// A fresh temporary folder and log for one benchmark, the old TMPDIR restored afterwards.
struct ScratchTemp {
    // Keeps the caller's TMPDIR before pointing it at the scratch folder, so the staged files and
    // the log land in a folder of this benchmark alone.
    ScratchTemp()
    {
        if (const char* old = std::getenv("TMPDIR"))
            saved = old;
        setenv("TMPDIR", dir.path().c_str(), 1);
        theCore.m_log.Open((dir.path() / "bench.log").string());
    }
    ~ScratchTemp()
    {
        theCore.m_log.Close();
        // A TMPDIR that was unset before (saved left empty) is unset again rather than set to an
        // empty value.
        if (saved.empty())
            unsetenv("TMPDIR");
        else
            setenv("TMPDIR", saved.c_str(), 1);
    }
    // Declared before saved and built before the constructor body runs, so its path already exists
    // when TMPDIR is set to it.
    testzip::ScratchDir dir;
    std::string saved;
};

void BM_StagePackage(benchmark::State& state)
{
    ScratchTemp scratch;
    NullView view;
    int items = 0;
    for (auto _ : state) {
        StagingResult result;
        if (!StagePackage(view, result))
            state.SkipWithError("staging failed");
        // Only the last iteration's count reaches the counter; every iteration stages the same
        // package.
        items = result.nFileCount;
        // Removal is left out of the timing, so each iteration measures staging alone and the next
        // one starts from an empty folder.
        state.PauseTiming();
        RemoveStagedFiles(result.mapDirFiles, result.mapLevelDirs, result.strTempDir);
        state.ResumeTiming();
    }
    state.counters["files"] = items;
}
BENCHMARK(BM_StagePackage)->Unit(benchmark::kMillisecond);

// A package the size the installer is meant to carry (44 folders 8 deep, 456 files, 1.3 MB unpacked),
// whatever the embedded one holds at the moment.
void BM_StageFullSizePackage(benchmark::State& state)
{
    ScratchTemp scratch;
    const testzip::ScratchDir& temp = scratch.dir;

    std::vector<testzip::Entry> entries;
    std::vector<std::string> folders;
    std::string folder = "app/";
    // Depth 1 gives only "app/"; each later depth gives the current chain folder plus side1 to
    // side6 below the one before, seven a level, until 44: 1 + 6 x 7 = 43 by depth 7, and depth 8
    // adds "app/d1/.../d7/".
    for (int depth = 1; depth <= 8; ++depth) {
        for (int sibling = 0; sibling < (depth == 1 ? 1 : 7) && folders.size() < 44; ++sibling)
            folders.push_back(folder + (sibling == 0 ? "" : "side" + std::to_string(sibling) + "/"));
        folder += "d" + std::to_string(depth) + "/";
    }
    for (const std::string& dir : folders)
        entries.push_back(testzip::Dir(dir));
    // Files go round-robin over the 44 folders, each 2834 bytes of one letter: 456 x 2834 =
    // 1,292,304 bytes, about 1.3 MB.
    for (int i = 0; i < 456; ++i)
        entries.push_back(testzip::File(folders[static_cast<std::size_t>(i) % folders.size()] + "file" +
                                            std::to_string(i) + ".pm",
                                        std::string(2834, static_cast<char>('a' + i % 26))));
    const std::filesystem::path package = temp.path() / "package.zip";
    testzip::WriteZip(package, entries);

    NullView view;
    for (auto _ : state) {
        StagingResult result;
        // A run that stages fewer than the 456 files counts as a failure, not as a faster run.
        if (!StagePackageFile(view, result, package.string()) || result.nFileCount != 456)
            state.SkipWithError("staging failed");
        state.PauseTiming();
        RemoveStagedFiles(result.mapDirFiles, result.mapLevelDirs, result.strTempDir);
        state.ResumeTiming();
    }
    // 44 folder entries plus 456 file entries gives 500.
    state.counters["entries"] = static_cast<double>(entries.size());
}
BENCHMARK(BM_StageFullSizePackage)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
