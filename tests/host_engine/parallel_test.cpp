/*
 * Checks how parallelFor hands out blocks under different thread counts and caps, what it does
 * when blocks throw or start loops themselves, and how setSimdLevel is limited by the processor.
 * The tests count with atomics inside the blocks and compare the totals once parallelFor has
 * returned. The thread count is a setting shared between tests, so they change it through a scope
 * object that puts it back.
 */
#include "host/engine/system/cpu_features.h"
#include "host/engine/system/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace host::engine;

// Sets the thread count for one test. The destructor goes back to 0 also when a failed assertion
// or an exception leaves the test early, so that later tests do not inherit the count.
class ThreadCountScope {
public:
    explicit ThreadCountScope(unsigned count) { setThreadCount(count); }
    ~ThreadCountScope() { setThreadCount(0); }
};

TEST(AParallelLoop, RunsEveryBlockOnceWhateverTheThreadCount) {
    for (unsigned threads : {1u, 2u, 3u, 8u}) {
        ThreadCountScope scope(threads);
        for (std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{1000}}) {
            // A vector of atomics cannot grow or be copied, so it gets its full size here; with a
            // count of 0 no block may run at all.
            std::vector<std::atomic<int>> runs(count);
            // Adding instead of setting a flag makes a block that ran twice show up as 2.
            parallelFor(count, [&](std::size_t block) { runs[block].fetch_add(1); });
            for (std::size_t block = 0; block < count; ++block)
                EXPECT_EQ(runs[block].load(), 1) << threads << " threads, block " << block << " of " << count;
        }
    }
}

TEST(AParallelLoop, UsesMoreThanOneThreadWhenAllowed) {
    ThreadCountScope scope(2);
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    parallelFor(2, [&](std::size_t) {
        inside.fetch_add(1);
        for (int spin = 0; spin < 200000 && !overlapped; ++spin) {
            if (inside.load() == 2) overlapped = true;
            std::this_thread::yield();
        }
    });
    EXPECT_TRUE(overlapped);
}

TEST(AParallelLoop, UsesNoMoreThreadsThanItsCap) {
    ThreadCountScope scope(6);
    for (unsigned cap : {1u, 2u, 4u}) {
        std::mutex mutex;
        std::set<std::thread::id> threads;
        std::atomic<int> inside{0};
        std::atomic<int> mostInside{0};
        parallelFor(
            64,
            [&](std::size_t) {
                const int now = inside.fetch_add(1) + 1;
                // Raises the maximum to now without a lock. A failed exchange reloads seen, so the
                // loop ends once this thread stored its value or another stored one at least as
                // high.
                for (int seen = mostInside.load(); now > seen && !mostInside.compare_exchange_weak(seen, now);) {
                }
                {
                    // std::set is not made for concurrent inserts, so the blocks take turns here.
                    std::lock_guard<std::mutex> lock(mutex);
                    threads.insert(std::this_thread::get_id());
                }
                // Keeps the block open for a moment, so that blocks on other threads overlap with
                // it and a broken cap shows in mostInside.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                inside.fetch_sub(1);
            },
            cap);
        EXPECT_LE(mostInside.load(), static_cast<int>(cap)) << "cap " << cap;
        EXPECT_LE(threads.size(), cap) << "cap " << cap;
    }
}

TEST(AParallelLoop, RethrowsTheLowestFailingBlockAfterEveryBlockRan) {
    ThreadCountScope scope(4);
    std::atomic<int> ran{0};
    try {
        parallelFor(64, [&](std::size_t block) {
            ran.fetch_add(1);
            // Blocks 9 and 40 may fail in either order on four threads; the caller must get block
            // 9 whichever threw first.
            if (block == 40 || block == 9) throw std::runtime_error("block " + std::to_string(block));
        });
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "block 9");
    }
    // A failure cancels nothing: all 64 blocks have run by the time the exception arrives.
    EXPECT_EQ(ran.load(), 64);
}

TEST(AParallelLoop, RunsANestedLoopOnTheCallingThread) {
    ThreadCountScope scope(4);
    std::atomic<int> inner{0};
    // The inner loops start while outer blocks are still running, and must finish all the same: 4
    // * 10 = 40 increments.
    parallelFor(4, [&](std::size_t) { parallelFor(10, [&](std::size_t) { inner.fetch_add(1); }); });
    EXPECT_EQ(inner.load(), 40);
}

TEST(ASimdCap, NeverRaisesTheLevelAboveTheProcessors) {
    EXPECT_EQ(setSimdLevel(SimdLevel::Portable), SimdLevel::Portable);
    // The result may be lower than the level asked for, but not higher than what the processor
    // offers.
    EXPECT_LE(setSimdLevel(SimdLevel::Avx512), detectedSimdLevel());
    setSimdLevel(SimdLevel::Avx512);
}

}  // namespace
