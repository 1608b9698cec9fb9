#include "host/engine/system/memory.h"

#include "host/engine/data/data_set.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace host::engine;

long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// A document's worth of small blocks, each written, then freed: 96 MB, more than glibc keeps
// free at the top of its heap by its own rule.
constexpr std::size_t blockCount = 96 * 1024, blockBytes = 1000;

void buildAndFree() {
    std::vector<std::unique_ptr<char[]>> blocks(blockCount);
    for (auto& block : blocks) {
        block = std::make_unique<char[]>(blockBytes);
        block[blockBytes - 1] = 1;
    }
}

// In a process of its own: the setting holds for the whole process.
TEST(FreedMemory, IsKeptForTheNextDocument) {
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "not glibc's malloc";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            keepFreedMemoryForReuse();
            buildAndFree();
            const long before = minorFaults();
            buildAndFree();
            const long pages = static_cast<long>(blockCount * blockBytes / 4096);
            std::exit(minorFaults() - before < pages / 10 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// A data file's column as the reader makes it, for more rows than the file has (40 MB, beyond
// what malloc's heap takes), with the first million cases filled.
long faultsOfAColumn() {
    const long before = minorFaults();
    NumberColumn column(5'000'000);
    for (std::size_t c = 0; c < 1'000'000; c += 512) column[c] = 1;
    return minorFaults() - before;
}

bool secondColumnTakesTheFirstsPages() {
    keepFreedMemoryForReuse();
    const long first = faultsOfAColumn(), second = faultsOfAColumn();
    return first > 0 && second * 10 < first;
}

// The second column of the same size takes the first's pages: with huge pages a handful of
// faults the first time, thousands without; none either way the second.
TEST(FreedMemory, KeepsTheBlocksOfDataColumns) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's allocator";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(secondColumnTakesTheFirstsPages() ? 0 : 1), testing::ExitedWithCode(0), "");
}

// The memory of this process that the system may take back when it runs short, in kB; -1 where
// the system does not say.
long lazyFreeKilobytes() {
    std::ifstream rollup("/proc/self/smaps_rollup");
    for (std::string key; rollup >> key;)
        if (key == "LazyFree:") {
            long kilobytes = -1;
            rollup >> kilobytes;
            return kilobytes;
        }
    return -1;
}

bool keptColumnIsFreeable() {
    keepFreedMemoryForReuse();
    faultsOfAColumn();
    const long freeable = lazyFreeKilobytes();
    return freeable < 0 || freeable >= 4096;
}

// A kept block's pages are the system's to take back while no column uses them: the 8 MB that
// the column filled, a part of it at least.
TEST(FreedMemory, LeavesTheKeptBlocksPagesToTheSystem) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's allocator";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(keptColumnIsFreeable() ? 0 : 1), testing::ExitedWithCode(0), "");
}

bool keptBlocksServeAsTheyShould() {
    keepFreedMemoryForReuse();
    // Blocks of the sizes they are kept as: keeping them advises the system of their pages.
    constexpr std::size_t sizes[3] = {16 << 20, 8 << 20, 4 << 20};
    char* memory[3];
    for (std::size_t b = 0; b < 3; ++b) memory[b] = new char[sizes[b]];
    const bool kept = keepBlock(memory[0], sizes[0]) && keepBlock(memory[1], sizes[1]) && keepBlock(memory[2], sizes[2]);
    const bool taken = takeKeptBlock(20 << 20) == nullptr && takeKeptBlock(5 << 20) == memory[1] &&
                       takeKeptBlock(4 << 20) == memory[2] && takeKeptBlock(4 << 20) == memory[0] &&
                       takeKeptBlock(1) == nullptr;
    static char more[maxKeptBlocks + 1];
    bool room = true;
    for (std::size_t b = 0; b < maxKeptBlocks; ++b) room = room && keepBlock(more + b, 1);
    const bool full = !keepBlock(more + maxKeptBlocks, 1);
    for (char* block : memory) delete[] block;
    return kept && taken && room && full;
}

// Which kept block serves a request: the smallest that holds it, never a smaller one, and none
// once taken; a block beyond the most that are kept is left to its caller.
TEST(FreedMemory, GivesTheSmallestKeptBlockThatHoldsTheRequest) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(keptBlocksServeAsTheyShould() ? 0 : 1), testing::ExitedWithCode(0), "");
}

// Without the setting, as in a batch job, nothing is kept.
TEST(FreedMemory, KeepsNoBlockUnlessAsked) {
    static char memory[1];
    EXPECT_FALSE(keepBlock(memory, 1));
    EXPECT_EQ(takeKeptBlock(1), nullptr);
}

}  // namespace
