#include "host/engine/system/memory.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <memory>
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

}  // namespace
