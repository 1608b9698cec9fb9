/*
 * Checks the two ways of running a step that may fail: ignoreErrors drops the error and carries on
 * after the step, catchErrors hands it to a handler and tells by its result whether the body
 * finished. Both also treat a failed allocation as a run-time error. The end of the program
 * travels as an exception of its own, ProgramEnded, which both let through. Each test writes a
 * log, so a missing entry proves what was skipped.
 */
#include "runtime/stances.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace runtime {
namespace {

using Log = std::vector<std::string>;

// "step 2 ends" is missing because the error leaves the lambda at once, and "step 3" is there
// because nothing escapes ignoreErrors.
TEST(IgnoreErrors, SkipsOnlyTheRestOfTheFailingStep) {
    Log log;
    ignoreErrors([&] { log.push_back("step 1"); });
    ignoreErrors([&] {
        log.push_back("step 2 begins");
        raise(ErrorCode::Overflow);
        log.push_back("step 2 ends");
    });
    ignoreErrors([&] { log.push_back("step 3"); });
    EXPECT_EQ(log, (Log{"step 1", "step 2 begins", "step 3"}));
}

// If the end of the program were swallowed like an error, the steps after it would still run.
TEST(IgnoreErrors, LetsTheEndOfTheProgramPass) {
    EXPECT_THROW(ignoreErrors([] { endProgram(); }), ProgramEnded);
}

// An exception that is neither a run-time error nor a failed allocation has to surface and not
// vanish as a skipped step.
TEST(IgnoreErrors, LetsAFaultThatIsNoRuntimeErrorPass) {
    EXPECT_THROW(ignoreErrors([] { throw std::logic_error("a fault of ours"); }), std::logic_error);
}

// std::bad_alloc is no RuntimeError, so it needs handling of its own to be skipped.
TEST(IgnoreErrors, SkipsAStepThatRunsOutOfMemory) {
    Log log;
    ignoreErrors([&] {
        log.push_back("step 1 begins");
        throw std::bad_alloc();
    });
    ignoreErrors([&] { log.push_back("step 2"); });
    EXPECT_EQ(log, (Log{"step 1 begins", "step 2"}));
}

TEST(CatchErrors, GivesTheHandlerTheOutOfMemoryErrorWhenAnAllocationFails) {
    Log log;
    // The handler takes a RuntimeError, so the std::bad_alloc has to be turned into one: number 7
    // with the table's description and no detail.
    const bool ranToEnd = catchErrors([] { throw std::bad_alloc(); },
                                      [&](const RuntimeError& error) {
                                          log.push_back("handler " + std::to_string(error.number()) + " " +
                                                        error.descriptionUtf8());
                                      });
    EXPECT_FALSE(ranToEnd);
    EXPECT_EQ(log, (Log{"handler 7 Out of memory"}));
}

TEST(CatchErrors, GivesTrueAndCallsNoHandlerWhenTheBodyRunsToItsEnd) {
    Log log;
    const bool ranToEnd =
        catchErrors([&] { log.push_back("body"); }, [&](const RuntimeError&) { log.push_back("handler"); });
    EXPECT_TRUE(ranToEnd);
    EXPECT_EQ(log, (Log{"body"}));
}

TEST(CatchErrors, StopsTheBodyAndGivesTheHandlerTheErrorAndFalse) {
    Log log;
    const bool ranToEnd = catchErrors(
        [&] {
            log.push_back("body begins");
            raise(ErrorCode::DialogCancelled);
            log.push_back("body ends");
        },
        [&](const RuntimeError& error) { log.push_back("handler " + std::to_string(error.number())); });
    // False says that the body was cut short, even though the handler has dealt with the error.
    EXPECT_FALSE(ranToEnd);
    EXPECT_EQ(log, (Log{"body begins", "handler 32755"}));
}

TEST(CatchErrors, LetsTheEndOfTheProgramPassWithoutCallingTheHandler) {
    Log log;
    EXPECT_THROW(catchErrors([] { endProgram(); }, [&](const RuntimeError&) { log.push_back("handler"); }),
                 ProgramEnded);
    // The empty log shows that the handler was not called on the way out.
    EXPECT_EQ(log, Log{});
}

// The exception passes the inner ignoreErrors, so "next step" is not logged, and then the outer
// catchErrors, so "handler" is not logged either. Only "asked" remains.
TEST(EndProgram, UnwindsThroughBothStancesSoNoLaterStepRuns) {
    Log log;
    EXPECT_THROW(catchErrors(
                     [&] {
                         ignoreErrors([&] {
                             log.push_back("asked");
                             endProgram();
                         });
                         log.push_back("next step");
                     },
                     [&](const RuntimeError&) { log.push_back("handler"); }),
                 ProgramEnded);
    EXPECT_EQ(log, (Log{"asked"}));
}

}  // namespace
}  // namespace runtime
