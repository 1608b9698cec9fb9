// The host's operations as every face meets them: each rule in one table (what it refuses, with
// which error, and what the windows hear), then the unsaved mark, Close, the commands sent without
// waiting and the one error of each failure.
#include "host/core/errors.h"
#include "host/core/host.h"
#include "host/engine/data/sample_data.h"
#include "host_engine/engine_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using host::core::Host;
using host::core::OutputChange;
using host::core::WindowSetting;
using host::engine::testing::errorOf;
using host::engine::testing::numberOf;
using host::engine::testing::TemporaryFolder;
using runtime::ErrorCode;
using ::testing::HasSubstr;

// Three variables, so the pivot table of this run has 3 * 3 = 9 rows. The order test below sends
// commands of two and four variables, whose 6 and 12 rows tell the runs apart.
constexpr char correlations[] = "CORRELATIONS /VARIABLES=educ jobtime salary .";
// Items are appended run after run, so a second run in the same document starts at index 4 and has
// its table at 4 + 3 = 7.
constexpr std::int32_t itemsOfOneRun = 4;
constexpr std::int32_t logItem = 0;
constexpr std::int32_t tableItem = 3;

// Counts the requests and runs nothing, so a command sent without waiting stays pending until the
// test calls runPendingCommand or sends a waited one.
class RecordingScheduler final : public host::core::CommandScheduler {
public:
    void scheduleCommand() override { ++scheduled; }
    int scheduled = 0;
};

// Names the documents it hears of by what the test calls them.
class RecordingObserver final : public host::core::ChangeObserver {
public:
    // Must be set before the host can report a document, because calling an empty std::function
    // throws. It takes a bare address so that data and output documents share one function.
    std::function<std::string(const void*)> nameOf;
    std::vector<std::string> heard;
    // What releasesClosedDocuments answers. A test sets it to false to have closeForCaller refuse.
    bool releases = true;

    void dataDocumentAdded(host::engine::DataDocument& document) override { hear("added ", &document); }
    void outputDocumentAdded(host::engine::OutputDocument& document) override { hear("added ", &document); }
    void windowChanged(const host::engine::DataDocument& document) override { hear("window ", &document); }
    void windowChanged(const host::engine::OutputDocument& document) override { hear("window ", &document); }
    void outputChanged(const host::engine::OutputDocument& document, OutputChange change) override {
        // Indexed by the number of the OutputChange value, so the entries must stand in the order
        // of the enumerators, and a new enumerator needs an entry here.
        static const char* const names[] = {"items added to ", "selection in ", "activation in ", "cells in ",
                                            "saved "};
        hear(names[static_cast<int>(change)], &document);
    }
    // This notice carries no document, so a row can only expect the bare word; which document is
    // designated has to be asked of the engine.
    void designationChanged() override { heard.push_back("designation"); }
    void dataDocumentClosing(const host::engine::DataDocument& document) override { hear("closing ", &document); }
    void outputDocumentClosing(const host::engine::OutputDocument& document) override {
        hear("closing ", &document);
    }
    bool releasesClosedDocuments() const override { return releases; }

private:
    // Compares addresses through nameOf and does not read the document, so it works the same for
    // one that is closing.
    void hear(const char* what, const void* document) { heard.push_back(what + nameOf(document)); }
};

// The sample data open, an output document "other" and after it the designated one, "output",
// with one run of the command in it.
class AHostCore : public ::testing::Test {
protected:
    // GoogleTest calls this once for each suite, so AHostCore and ARule both write the files into
    // the one folder. It has to run before the constructor below, which opens one of them.
    static void SetUpTestSuite() { host::engine::writeSampleData(samples().path()); }
    static TemporaryFolder& samples() {
        static TemporaryFolder folder;
        return folder;
    }

    // The order of the steps matters: names first, then the observer, then the documents, and the
    // record emptied last.
    AHostCore() {
        // The pointers are compared when a notice arrives, not when the lambda is made. A document
        // reported while its pointer is still null, or one that a test adds later, is therefore "a
        // new document".
        observer.nameOf = [this](const void* document) -> std::string {
            if (document == data) return "data";
            if (document == other) return "other";
            if (document == output) return "output";
            return "a new document";
        };
        host.setObserver(&observer);
        data = &host.openDataFile(samples().filePath(host::engine::employeeDataFileName));
        other = &host.newOutputDocument();
        // Made last and so the designated one, which receives the output of the run below. Closing
        // it leaves "other" as the only output document.
        output = &host.newOutputDocument();
        // Waited for, so the four items exist when a test starts. Sent without waiting they would
        // stay pending, as the scheduler here runs nothing.
        host.runCommands(correlations, true);
        // Drops what the setup itself caused, so that each test compares only the notices of its
        // own operations.
        observer.heard.clear();
    }

    host::engine::OutputItem& item(std::int32_t index) const { return output->item(index); }

    host::engine::Engine engine;
    RecordingScheduler scheduler;
    RecordingObserver observer;
    // Declared after the engine, the scheduler and the observer, which it is given by reference or
    // pointer: members are destroyed in reverse order, so the host goes before them.
    Host host{engine, scheduler};
    // These three pointers own nothing. Once a test has closed a document its pointer must not be
    // followed any more.
    host::engine::DataDocument* data = nullptr;
    host::engine::OutputDocument* other = nullptr;
    host::engine::OutputDocument* output = nullptr;
};

// Breaks a circle: RuleCase names the fixture in its operation, and the fixture is parameterised
// by RuleCase.
class ARule;

// One rule each: the operation, the error it raises (none: it is taken) with a part of its
// description, and what the windows hear.
struct RuleCase {
    const char* name;
    // Gets the fixture as an argument because the table of rows is built before any fixture
    // exists; the documents can only be looked up when the row runs.
    std::function<void(ARule& fixture, Host& host)> operation;
    std::optional<ErrorCode> error;
    // Looked at only when an error is expected. An empty text is part of every description, so
    // such a row checks the number alone.
    const char* detail;
    // Compared in full and in order, also when the operation fails: steps that succeeded before
    // the failing one must be listed.
    std::vector<std::string> heard;
};

// The operations are lambdas outside the class and cannot reach the protected members of
// AHostCore, hence the public accessors and the using declaration.
class ARule : public AHostCore, public ::testing::WithParamInterface<RuleCase> {
public:
    host::engine::OutputItem& table() const { return item(tableItem); }
    host::engine::OutputItem& log() const { return item(logItem); }
    // Returns the document designated at the start. It does not ask the engine, so it stays the
    // same document after a row marks another one.
    host::engine::OutputDocument& designated() const { return *output; }
    host::engine::OutputDocument& notDesignated() const { return *other; }
    host::engine::DataDocument& dataDocument() const { return *data; }
    using AHostCore::observer;
};

TEST_P(ARule, RaisesItsErrorOrTellsTheWindows) {
    const RuleCase& row = GetParam();
    // Catches what the operation raises, so the notices can be checked after a failure too.
    const auto error = errorOf([&] { row.operation(*this, host); });
    if (row.error) {
        // ASSERT ends the test here: without an error there is no number or description worth
        // comparing.
        ASSERT_TRUE(error.raised) << "no error";
        EXPECT_EQ(error.number, numberOf(*row.error));
        EXPECT_THAT(error.description, HasSubstr(row.detail));
    } else {
        EXPECT_FALSE(error.raised) << error.description;
    }
    EXPECT_EQ(observer.heard, row.heard);
}

const std::vector<std::string> nothing;

// The last argument makes each row's name the name of its test, so the names must be unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    OfTheHost, ARule,
    ::testing::Values(
        RuleCase{"WindowStateOfAMaximisedWindow",
                 [](ARule& f, Host& host) {
                     // The highest state taken. With the refused 4 below it fixes the upper end of
                     // the range, as 0 and -1 fix the lower end.
                     host.setWindow(f.designated(), WindowSetting::State, 3);
                 },
                 std::nullopt, "", {"window output"}},
        RuleCase{"WindowStateOfAWindowNeverPlaced",
                 [](ARule& f, Host& host) {
                     host.setWindow(f.dataDocument(), WindowSetting::State, 0);
                 },
                 std::nullopt, "", {"window data"}},
        RuleCase{"WindowStateFour",
                 [](ARule& f, Host& host) {
                     host.setWindow(f.designated(), WindowSetting::State, 4);
                 },
                 ErrorCode::HostOutOfRange, "there is no window state 4", nothing},
        RuleCase{"WindowStateMinusOne",
                 [](ARule& f, Host& host) {
                     host.setWindow(f.dataDocument(), WindowSetting::State, -1);
                 },
                 ErrorCode::HostOutOfRange, "there is no window state -1", nothing},
        RuleCase{"PlaceLeftOfTheScreen",
                 [](ARule& f, Host& host) {
                     // Unlike a state, a position may be negative, and the windows are told of it
                     // as usual.
                     host.setWindow(f.dataDocument(), WindowSetting::Left, -12);
                 },
                 std::nullopt, "", {"window data"}},
        RuleCase{"Visible",
                 [](ARule& f, Host& host) { host.setVisible(f.notDesignated(), true); },
                 std::nullopt, "", {"window other"}},
        RuleCase{"MarkingAnotherDocument",
                 [](ARule& f, Host& host) { host.setMarked(f.notDesignated(), true); },
                 std::nullopt, "", {"designation"}},
        RuleCase{"MarkingTheDesignatedDocumentAgain",
                 [](ARule& f, Host& host) { host.setMarked(f.designated(), true); },
                 std::nullopt, "", nothing},
        RuleCase{"UnmarkingTheDesignatedDocument",
                 [](ARule& f, Host& host) { host.setMarked(f.designated(), false); },
                 ErrorCode::HostFailed, "mark another one instead", nothing},
        RuleCase{"UnmarkingAnotherDocument",
                 [](ARule& f, Host& host) { host.setMarked(f.notDesignated(), false); },
                 std::nullopt, "", nothing},
        RuleCase{"SelectingAnItem",
                 [](ARule& f, Host& host) {
                     host.setSelected(f.designated(), f.log(), true);
                 },
                 std::nullopt, "", {"selection in output"}},
        RuleCase{"ActivatingATable",
                 [](ARule& f, Host& host) {
                     host.activate(f.designated(), f.table());
                 },
                 std::nullopt, "", {"activation in output"}},
        RuleCase{"ActivatingALog",
                 [](ARule& f, Host& host) {
                     host.activate(f.designated(), f.log());
                 },
                 ErrorCode::HostNotActivated, "the item is a log, not a pivot table", nothing},
        RuleCase{"HidingACellOfAnActivatedTable",
                 [](ARule& f, Host& host) {
                     // A cell can be hidden only while its item is activated. The row of the table
                     // never activated leaves this step out and gets HostNoSuchObject.
                     host.activate(f.designated(), f.table());
                     host.setCellHidden(f.designated(), f.table(), 0, 0, true);
                 },
                 std::nullopt, "", {"activation in output", "cells in output"}},
        RuleCase{"HidingACellOutsideTheGrid",
                 [](ARule& f, Host& host) {
                     host.activate(f.designated(), f.table());
                     // The table's 3 * 3 = 9 rows are numbered 0 to 8, so 9 is the first number
                     // past them. The activation before it succeeded, so its notice is still
                     // expected.
                     host.setCellHidden(f.designated(), f.table(), 9, 0, true);
                 },
                 ErrorCode::HostOutOfRange, "", {"activation in output"}},
        RuleCase{"HidingACellOfATableNeverActivated",
                 [](ARule& f, Host& host) {
                     host.setCellHidden(f.designated(), f.table(), 0, 0,
                                        true);
                 },
                 ErrorCode::HostNoSuchObject, "the table's item was deactivated", nothing},
        RuleCase{"ReadingTheTableOfADeactivatedItem",
                 [](ARule& f, Host& host) {
                     host.activate(f.designated(), f.table());
                     // Deactivating is reported with the same kind of change as activating, which
                     // is why the row expects the activation notice twice.
                     host.deactivate(f.designated(), f.table());
                     Host::activatedTable(f.table());
                 },
                 ErrorCode::HostNoSuchObject, "activate the item again", {"activation in output",
                                                                           "activation in output"}},
        RuleCase{"SavingIntoAMissingFolder",
                 [](ARule& f, Host& host) {
                     // Relies on this folder not existing on the machine. A save that fails must
                     // not be reported as "saved".
                     host.saveAs(f.designated(), "/no/such/folder/a.kno");
                 },
                 ErrorCode::HostBadPath, "", nothing},
        RuleCase{"ClosingTheDesignatedDocument",
                 [](ARule& f, Host& host) { host.close(f.designated()); },
                 std::nullopt, "", {"closing output", "designation"}},
        RuleCase{"ClosingAnotherOutputDocument",
                 [](ARule& f, Host& host) { host.close(f.notDesignated()); },
                 std::nullopt, "", {"closing other"}},
        RuleCase{"ClosingTheDataDocument",
                 [](ARule& f, Host& host) { host.close(f.dataDocument()); },
                 std::nullopt, "", {"closing data"}},
        RuleCase{"ClosingForACaller",
                 [](ARule& f, Host& host) { host.closeForCaller(f.notDesignated()); },
                 std::nullopt, "", {"closing other"}},
        RuleCase{"ClosingForACallerWhatTheWindowsWouldKeep",
                 [](ARule& f, Host& host) {
                     // With windows that would keep the document, closeForCaller has to refuse
                     // before it starts closing, so not even a closing notice is heard.
                     f.observer.releases = false;
                     host.closeForCaller(f.dataDocument());
                 },
                 ErrorCode::HostFailed, "close its window instead", nothing},
        RuleCase{"UsingAClosedDocument",
                 [](ARule& f, Host& host) {
                     // The handle is taken while the document is open. Its get works for the close
                     // in the next step and raises afterwards.
                     const auto held = host.hold(f.notDesignated());
                     host.close(held.get());
                     held.get();
                 },
                 ErrorCode::HostNoSuchObject, "the output document was closed", {"closing other"}},
        RuleCase{"UsingAnItemOfAClosedDocument",
                 [](ARule& f, Host& host) {
                     // A held item is a held document and an index, so its get fails with the
                     // document's error once that is closed.
                     const host::core::HeldItem item{host.hold(f.designated()), tableItem};
                     host.close(item.document.get());
                     item.get();
                 },
                 ErrorCode::HostNoSuchObject, "the output document was closed", {"closing output", "designation"}}),
    [](const ::testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.name); });

// The unsaved mark.

TEST_F(AHostCore, MarksADocumentSavedByItsSaveAndUnsavedByACellHiddenAfterIt) {
    const TemporaryFolder folder;
    host.saveAs(*output, folder.filePath("saved.kno"));
    EXPECT_FALSE(output->unsaved);
    // Checked before the activation below, which would add a notice of its own.
    EXPECT_EQ(observer.heard, std::vector<std::string>{"saved output"});

    // Needed before a cell can be hidden, and it must not set the mark itself; otherwise the last
    // check would prove nothing about the hidden cell.
    host.activate(*output, item(tableItem));
    EXPECT_FALSE(output->unsaved) << "activating changes nothing that is saved";
    host.setCellHidden(*output, item(tableItem), 0, 1, true);
    EXPECT_TRUE(output->unsaved);
}

// Close.

TEST_F(AHostCore, PassesTheRolesOfClosedDocumentsToTheNewestLeft) {
    host::engine::DataDocument& newer = host.openDataFile(samples().filePath(host::engine::bankDataFileName));
    host.close(newer);
    // Only the older data document is left, and it takes back the active role without being opened
    // again.
    EXPECT_EQ(engine.activeDataDocument(), data);
    // Set by hand to show that unsaved changes do not stop the close: the host closes the document
    // all the same.
    output->unsaved = true;
    host.close(*output);
    EXPECT_EQ(engine.designatedOutputDocument(), other);
    EXPECT_EQ(engine.outputDocuments().size(), 1u);
}

TEST_F(AHostCore, KeepsAClosedDocumentClosedWhenANewOneTakesItsPlace) {
    const auto held = host.hold(*other);
    host.close(*other);
    // The allocator may well give the new document the closed one's memory.
    for (int made = 0; made < 4; ++made) host.newOutputDocument();
    // A handle that compared nothing but addresses would take a new document at the reused address
    // for the closed one and seem open again.
    EXPECT_FALSE(held.isOpen());
    EXPECT_EQ(errorOf([&] { held.get(); }).number, numberOf(ErrorCode::HostNoSuchObject));
}

TEST_F(AHostCore, RefusesToCloseADocumentItDoesNotHold) {
    // Made directly and not by the engine, so the host has to look the document up among its own
    // before it tells the windows anything.
    host::engine::OutputDocument stranger;
    EXPECT_EQ(errorOf([&] { host.close(stranger); }).number, numberOf(ErrorCode::HostNoSuchObject));
    EXPECT_EQ(observer.heard, nothing);
}

// Commands sent without waiting.

TEST_F(AHostCore, RunsCommandsSentWithoutWaitingInTheOrderSentBeforeTheNextWaitedOne) {
    host.runCommands("CORRELATIONS /VARIABLES=educ salary .", false);
    host.runCommands("CORRELATIONS /VARIABLES=educ jobtime jobcat salary .", false);
    // One request for each unwaited call. The waited run of the fixture added none, or the count
    // would be 3.
    EXPECT_EQ(scheduler.scheduled, 2);
    EXPECT_EQ(output->count(), itemsOfOneRun) << "nothing runs before the loop asks";
    host.runCommands(correlations, true);
    // The fixture's run, the two pending ones and the waited one make 4 runs of 4 items, 16 in
    // all.
    ASSERT_EQ(output->count(), 4 * itemsOfOneRun);
    // The rows show which command made which run: 2 variables give 6 rows at index 7, 4 give 12 at
    // index 11, and 3 give 9 at index 15.
    EXPECT_EQ(output->item(itemsOfOneRun + tableItem).pivotTable()->rowCount(), 3 * 2);
    EXPECT_EQ(output->item(2 * itemsOfOneRun + tableItem).pivotTable()->rowCount(), 3 * 4);
    EXPECT_EQ(output->item(3 * itemsOfOneRun + tableItem).pivotTable()->rowCount(), 3 * 3);
    // What the waited call ran first is not run again when the loop comes to it.
    host.runPendingCommand();
    EXPECT_EQ(output->count(), 4 * itemsOfOneRun);
}

TEST_F(AHostCore, ReportsACommandThatFailedUnwaitedOnStandardErrorAndAsAnErrorItem) {
    // An unknown command, yet the call returns normally: the text is examined only when the
    // pending command runs.
    host.runCommands("FREQUENCIES /VARIABLES=educ .", false);
    // Cleared by hand so that the mark found at the end can come only from the error item.
    output->unsaved = false;
    ::testing::internal::CaptureStderr();
    host.runPendingCommand();
    const std::string standardError = ::testing::internal::GetCapturedStderr();

    EXPECT_THAT(standardError, HasSubstr("commands sent without waiting failed"));
    EXPECT_THAT(standardError, HasSubstr("FREQUENCIES"));
    ASSERT_EQ(output->count(), itemsOfOneRun + 1);
    const host::engine::OutputItem& reported = output->item(itemsOfOneRun);
    EXPECT_EQ(reported.type(), host::engine::ItemType::Log);
    EXPECT_EQ(reported.label(), "Error");
    EXPECT_THAT(reported.text(), HasSubstr("FREQUENCIES"));
    EXPECT_TRUE(output->unsaved);
    EXPECT_EQ(observer.heard, std::vector<std::string>{"items added to output"});
}

TEST(AHostWithNoOutputDocument, MakesOneForTheErrorOfACommandThatFailedUnwaited) {
    host::engine::Engine engine;
    RecordingScheduler scheduler;
    // No observer is set here and no document is open, so the host must manage without both.
    Host host{engine, scheduler};
    host.runCommands("CORRELATIONS /VARIABLES=educ .", false);
    ::testing::internal::CaptureStderr();
    host.runPendingCommand();
    ::testing::internal::GetCapturedStderr();
    ASSERT_NE(engine.designatedOutputDocument(), nullptr);
    EXPECT_EQ(engine.designatedOutputDocument()->item(0).label(), "Error");
}

// The one error of each failure.

struct FailureCase {
    const char* name;
    // Throws the exception under test; asRuntimeError calls it and turns whatever comes out into a
    // runtime error.
    std::function<void()> failure;
    ErrorCode error;
    const char* detail;
};

class AFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(AFailure, BecomesTheOneRuntimeErrorOfTheTable) {
    const auto caught = errorOf([&] { host::core::asRuntimeError(GetParam().failure); });
    ASSERT_TRUE(caught.raised);
    EXPECT_EQ(caught.number, numberOf(GetParam().error));
    // The description must hold both the standard text of the error number and the particulars of
    // this failure.
    EXPECT_THAT(caught.description, HasSubstr(runtime::standardError(GetParam().error).description));
    EXPECT_THAT(caught.description, HasSubstr(GetParam().detail));
}

// std::bad_alloc is a std::exception too, so it has to be told apart before the general case to
// keep its own number. The thrown 42 is not a std::exception and has no text to pass on.
INSTANTIATE_TEST_SUITE_P(
    AnyException, AFailure,
    ::testing::Values(
        FailureCase{"RuntimeErrorAsItWas", [] { runtime::raise(ErrorCode::HostBadPath, std::string_view("a.kno")); },
                    ErrorCode::HostBadPath, "a.kno"},
        FailureCase{"OutOfMemory", [] { throw std::bad_alloc(); }, ErrorCode::OutOfMemory, ""},
        FailureCase{"StandardException", [] { throw std::length_error("texts too long"); }, ErrorCode::HostFailed,
                    "texts too long"},
        FailureCase{"AnythingElse", [] { throw 42; }, ErrorCode::HostFailed, "unforeseen"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

}  // namespace
