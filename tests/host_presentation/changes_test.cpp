// The gathering of changes until the windows show them.
#include "host/presentation/changes.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace host::presentation;

struct Window {};

// The return value of mark tells the caller whether to start a delay, so it is true only when a
// change reaches an empty gatherer.
TEST(AChangeGatherer, MergesTheChangesOfEachWindowAndAsksForOneDelayUntilTaken) {
    Window output, data;
    ChangeGatherer<Window> gatherer;
    EXPECT_TRUE(gatherer.mark(&output, Drawing)) << "the first change starts the delay";
    EXPECT_FALSE(gatherer.mark(&output, Title));
    EXPECT_FALSE(gatherer.mark(&data, Placement));
    EXPECT_FALSE(gatherer.mark(nullptr, Title)) << "a document without a window";
    // The two marks of output join into one entry by bitwise or, and the null mark leaves none.
    EXPECT_EQ(gatherer.take(), (std::map<Window*, unsigned>{{&output, Drawing | Title}, {&data, Placement}}));
    EXPECT_TRUE(gatherer.empty());
    // Marking nothing must leave the gatherer empty, or the next line would give false.
    EXPECT_FALSE(gatherer.mark(&data, 0)) << "nothing stale, no delay";
    EXPECT_TRUE(gatherer.mark(&data, Title)) << "after a take, the next change starts the delay again";
}

TEST(AChangeGatherer, DrawsNothingOnAWindowThatClosed) {
    Window closing, staying;
    ChangeGatherer<Window> gatherer;
    gatherer.mark(&closing, Title);
    gatherer.mark(&staying, Title);
    // Forgetting must come before the take, which would otherwise hand out the closed window's
    // pointer.
    gatherer.forget(&closing);
    EXPECT_EQ(gatherer.take(), (std::map<Window*, unsigned>{{&staying, Title}}));
}

}  // namespace
