// The correlation applet's window and its three buttons.
#include "applet_fixture.h"

#include "common/kestrum_alert.h"

#include <new>

using namespace tessaly2;
using platform::msgbox::Cancel;
using platform::msgbox::Ok;

namespace {

// Compared as a whole, line breaks included, so any change to the applet's help text has to be
// made here as well.
const Text helpText =
    u"- After selecting 'Remove Upper Diagonal', the Correlation Matrix Upper Diagonal Applet opens Employee.sav and "
    u"runs the Correlations procedure on all the variables except id and bdate.\r\n\r\n"
    u"- The Pivot Table containing the output from the Correlations procedure is activated and the upper diagonal of "
    u"the matrix is hidden.\r\n\r\n"
    u"- After 'Remove Upper Diagonal' is finished, 'Restore Upper Diagonal' is enabled.\r\n\r\n"
    u"- The upper diagonal of the correlation matrix can be restored by selecting 'Restore Upper Diagonal'.\r\n\r\n"
    u"The applet does the following things:\r\n"
    u"(1) Start Kestrum Application if not running\r\n"
    u"(2) Open Employee.sav\r\n"
    u"(3) Run Correlations procedure on data in Employee.sav\r\n"
    u"(4) Remove upper diagonal of correlation matrix\r\n"
    u"(5) Restore upper diagonal of correlation matrix\r\n\r\n"
    u"- All code related to Kestrum OLE objects is contained in Tessaly\r\n\r\n"
    u"- If you want to save the changes to the Output file, select 'File.Save As' in the Output Navigator "
    u"Document\r\n\r\n"
    u"Coded by: Brandle";

}  // namespace

class ACorrelationWindow : public CorrelationAppletTest {};

// Opening the window must not touch the host: its log stays empty until the first removal, and
// showing the form is the only event.
TEST_F(ACorrelationWindow, OpensFreshWithTheHelpText) {
    start();
    EXPECT_EQ(ui.window().textBox("Text1").text(), helpText);
    EXPECT_EQ(prepared(), runtime::False);
    EXPECT_TRUE(enabled("cmdRemove"));
    EXPECT_FALSE(enabled("cmdRestore"));
    EXPECT_TRUE(enabled("cmdExit"));
    EXPECT_EQ(status(), Text());
    EXPECT_EQ(ui.events(), Lines{"show frmCorrtabl"});
    EXPECT_TRUE(host.log().empty());
}

TEST_F(ACorrelationWindow, HasTheDesignedPlaceAndCaption) {
    start();
    const auto& design = ui.window().design();
    // The designed caption is a plain C string, so its characters are compared; EXPECT_EQ would
    // compare the pointers.
    EXPECT_STREQ(design.caption, "Correlation Matrix Upper Diagonal");
    EXPECT_EQ(ui.window().left(), 600);
    EXPECT_EQ(ui.window().top(), 390);
    EXPECT_EQ(ui.window().width(), 6120);
    EXPECT_EQ(ui.window().height(), 2610);
    // The ampersand marks the access key and is part of the caption: M, S and X for the three
    // buttons.
    EXPECT_EQ(ui.window().commandButton("cmdRemove").caption(), u"Re&move Upper Diagonal");
    EXPECT_EQ(ui.window().commandButton("cmdRestore").caption(), u"Re&store Upper Diagonal");
    EXPECT_EQ(ui.window().commandButton("cmdExit").caption(), u"E&xit");
}

// A click gives false when the button is disabled, and also when the program ends during the
// click. Here the events tell the two apart: nothing follows the showing of the form.
TEST_F(ACorrelationWindow, CannotRestoreBeforeARemoval) {
    start();
    EXPECT_FALSE(click("cmdRestore"));
    EXPECT_TRUE(host.log().empty());
    EXPECT_TRUE(ui.events().endsWith("show frmCorrtabl"));
}

TEST_F(ACorrelationWindow, SwapsTheButtonsOnlyWhenAClickHasRunToItsEnd) {
    start();
    ui.answerMessageBox(Ok);
    struct Seen {
        // The values are copied while the click is still running, so they show the state before
        // the click changes the flag and the buttons.
        runtime::Flag prepared;
        bool removeEnabled, restoreEnabled;
        std::int16_t pointer;
    };
    std::vector<Seen> seen;
    // The callback runs in the middle of the first removal and replaces the host's usual output.
    // It must therefore append the correlations output itself, or the search would find no table
    // and the click would end in an error.
    host.onRunCommands([&](support::RecordingHost& h, const Text&) {
        seen.push_back({prepared(), enabled("cmdRemove"), enabled("cmdRestore"), ui.mousePointer()});
        h.appendCorrelationsOutput(*h.lastNewOutputDocument);
    });

    EXPECT_TRUE(click("cmdRemove"));
    ASSERT_EQ(seen.size(), 1u);
    // The flag is still False while the commands run, so a set-up that fails at this point does
    // not count as done.
    EXPECT_EQ(seen[0].prepared, runtime::False);
    EXPECT_TRUE(seen[0].removeEnabled);
    EXPECT_FALSE(seen[0].restoreEnabled);
    EXPECT_EQ(seen[0].pointer, platform::pointer::Busy);
    // Cells hidden
    EXPECT_EQ(prepared(), runtime::True);
    EXPECT_FALSE(enabled("cmdRemove"));
    EXPECT_TRUE(enabled("cmdRestore"));
    EXPECT_EQ(ui.mousePointer(), platform::pointer::Default);

    EXPECT_TRUE(click("cmdRestore"));  // Cells shown
    // A restore leaves the flag set, which is why the next removal goes straight to the search.
    EXPECT_EQ(prepared(), runtime::True);
    EXPECT_TRUE(enabled("cmdRemove"));
    EXPECT_FALSE(enabled("cmdRestore"));

    EXPECT_TRUE(click("cmdRemove"));  // Cells hidden again, with no question and no preparation
    EXPECT_FALSE(enabled("cmdRemove"));
    EXPECT_TRUE(enabled("cmdRestore"));
    // One question and one created application for three clicks: the set-up ran in the first
    // removal only.
    EXPECT_EQ(ui.messageBoxes().size(), 1u);
    EXPECT_EQ(host.log().count("CreateObject(Kestrum.Application)"), 1u);
    // Each click sets the busy pointer, 11, and puts back the default, 0, at its end.
    EXPECT_EQ(ui.pointerShapes(), (std::vector<std::int16_t>{11, 0, 11, 0, 11, 0}));
}

// The question comes before the first host call, so Cancel leaves the host untouched. The pointer
// is already busy by then and stays so, because the program ends before the click reaches the step
// that resets it.
TEST_F(ACorrelationWindow, EndsAtOnceOnCancelInTheQuestion) {
    start();
    ui.answerMessageBox(Cancel);
    EXPECT_FALSE(click("cmdRemove"));
    EXPECT_TRUE(ui.ended());
    EXPECT_TRUE(host.log().empty());
    EXPECT_EQ(ui.mousePointer(), platform::pointer::Busy);
    EXPECT_EQ(ui.events(), (Lines{"show frmCorrtabl", "pointer 11", "messagebox Save files before continuing",
                                  "quit"}));
    EXPECT_FALSE(click("cmdExit"));  // the program has ended
}

TEST_F(ACorrelationWindow, GivesItselfTheFocusAfterAPass) {
    start();
    ui.answerMessageBox(Ok);
    click("cmdRemove");
    click("cmdRestore");
    // One focus event for each of the two passes.
    EXPECT_EQ(ui.events().filter("focus").size(), 2u);
    EXPECT_EQ(ui.events().filter("front").size(), 1u);  // the set-up, once
}

// ---- Exit --------------------------------------------------------------------------------------

TEST_F(ACorrelationWindow, ExitsBeforeAnyRemovalWithoutAHostCall) {
    // Before a removal there is no host application to shut down, so Exit ends the program without
    // a host call and without a question.
    start();
    EXPECT_FALSE(click("cmdExit"));
    EXPECT_TRUE(ui.ended());
    EXPECT_TRUE(host.log().empty());
    EXPECT_TRUE(ui.messageBoxes().empty());
}

TEST_F(ACorrelationWindow, ExitShutsTheHostDownOnce) {
    start();
    ui.answerMessageBox(Ok);
    click("cmdRemove");
    // Drops the calls of the set-up and the pass, so that the comparison below shows the shutdown
    // as the one call that Exit makes.
    host.clearLog();
    EXPECT_FALSE(click("cmdExit"));
    EXPECT_EQ(host.log(), Lines{"HostApplication.ShutDown()"});
    EXPECT_TRUE(ui.ended());
    // The removal ran to its end and reset the pointer; Exit does not change it.
    EXPECT_EQ(ui.mousePointer(), platform::pointer::Default);
    EXPECT_FALSE(enabled("cmdRemove"));  // the buttons are left alone
}

// An error from the shutdown is swallowed: the program still ends, and the user sees no message,
// unlike an error in a pass.
TEST_F(ACorrelationWindow, ExitEndsEvenWhenShutDownFails) {
    start();
    ui.answerMessageBox(Ok);
    click("cmdRemove");
    host.failOn("HostApplication.ShutDown", runtime::ErrorCode::ServerUnavailable);
    EXPECT_FALSE(click("cmdExit"));
    EXPECT_TRUE(ui.ended());
    EXPECT_EQ(ui.messageBoxes().size(), 1u);  // only the question: no error message
}

// ---- Errors in a pass end the program ----------------------------------------------------------

struct FailingClick {
    const char* name;
    bool afterFirstRemoval;  // the failing click is a Restore after a removal
    // The call as the host's log names it, without its arguments.
    const char* failingCall;
};

class AFailingClick : public CorrelationAppletTest, public ::testing::WithParamInterface<FailingClick> {};

// An error skips the rest of the click, so the steps at its end do not happen: the pointer stays
// busy, and the flag and the buttons keep the values they had before the click. The host is not
// shut down either.
TEST_P(AFailingClick, EndsTheProgramWithTheStandardMessageAndLeavesTheButtons) {
    const FailingClick& row = GetParam();
    start();
    ui.answerMessageBox(Ok);
    if (row.afterFirstRemoval) {
        // This removal has to succeed before the failure is set below; a failing SetCellHidden
        // would otherwise end the program here, and the restore would never be reached.
        ASSERT_TRUE(click("cmdRemove"));
    }
    // Read after the optional removal, since that removal changes all three: for a Restore row the
    // flag is True and only cmdRestore is enabled.
    const runtime::Flag preparedBefore = prepared();
    const bool removeBefore = enabled("cmdRemove");
    const bool restoreBefore = enabled("cmdRestore");
    host.failOn(row.failingCall, runtime::ErrorCode::HostNoSuchObject);
    // For a Remove row this is the second answer, after the one for the question. For a Restore
    // row the first answer was used up by the earlier removal.
    ui.answerMessageBox(Ok);

    EXPECT_FALSE(click(row.afterFirstRemoval ? "cmdRestore" : "cmdRemove"));

    const auto& box = ui.lastMessageBox();
    EXPECT_EQ(box.prompt, u"Run-time error '-2147221499':\r\n\r\nThe host object no longer exists");
    EXPECT_EQ(box.title, u"tessaly2");
    EXPECT_EQ(box.style, platform::msgbox::OkOnly | platform::msgbox::Critical);
    EXPECT_TRUE(ui.ended());
    EXPECT_EQ(ui.events().last(), "quit");
    EXPECT_EQ(ui.mousePointer(), platform::pointer::Busy);
    EXPECT_EQ(prepared(), preparedBefore);
    EXPECT_EQ(enabled("cmdRemove"), removeBefore);
    EXPECT_EQ(enabled("cmdRestore"), restoreBefore);
    EXPECT_FALSE(host.log().contains("HostApplication.ShutDown()"));
}

// The rows fail at successive stages: in the set-up, in the search, at the first cell and at the
// closing Deactivate. In the last row the cells are already shown again, and the click still
// counts as failed. Item 3 is the table in the host's usual output.
INSTANTIATE_TEST_SUITE_P(
    RemoveAndRestore, AFailingClick,
    ::testing::Values(FailingClick{"RemoveWhenTheCommandFails", false, "HostApplication.RunCommands"},
                      FailingClick{"RemoveWhenTheSearchFails", false, "OutputDocument.Items"},
                      FailingClick{"RemoveWhenACellFails", false, "DataCells.SetCellHidden"},
                      FailingClick{"RestoreWhenACellFails", true, "DataCells.SetCellHidden"},
                      FailingClick{"RestoreWhenDeactivateFails", true, "OutputItem#3.Deactivate"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ACorrelationWindow, ShowsRunningOutOfMemoryInAPassAsTheStandardMessageAndEnds) {
    start();
    ui.answerMessageBox(Ok);
    // A C++ exception thrown inside a host call must reach the user as a numbered run-time error,
    // just as the host's own errors do.
    host.onRunCommands([](support::RecordingHost&, const Text&) { throw std::bad_alloc(); });
    ui.answerMessageBox(Ok);

    EXPECT_FALSE(click("cmdRemove"));

    EXPECT_EQ(ui.lastMessageBox().prompt, u"Run-time error '7':\r\n\r\nOut of memory");
    EXPECT_TRUE(ui.ended());
}

// ---- The save-files question -------------------------------------------------------------------

class TheSaveFilesQuestion : public CorrelationAppletTest, public ::testing::WithParamInterface<std::int32_t> {};

// Calls the form's method directly, with no click and no host. The result comes back through the
// reference argument, which the test can therefore watch while the box is open.
TEST_P(TheSaveFilesQuestion, IsAskedExactlyAndHoldsFalseWhileShown) {
    start();
    // Starts as True so that a False seen while the box is shown proves that the method clears it
    // before asking, not after.
    runtime::Flag intContinue = runtime::True;
    runtime::Flag whileShown = runtime::True;
    // Runs while the box is open: it notes the flag as it stands and then gives the test's
    // parameter as the user's answer.
    ui.answerMessageBox([&](const platform::MessageBoxRequest&) {
        whileShown = intContinue;
        return GetParam();
    });
    form->KestrumAlert(intContinue);

    EXPECT_EQ(whileShown, runtime::False);
    EXPECT_EQ(intContinue, GetParam() == Cancel ? runtime::False : runtime::True);
    // Stops the test if there is no box, since the next line takes the first one without a check.
    ASSERT_EQ(ui.messageBoxes().size(), 1u);
    const auto& box = ui.messageBoxes()[0];
    EXPECT_EQ(box.prompt,
              u"If you are currently running Kestrum, save changes to your Kestrum files before selecting "
              u"OK.\r\n\r\nAny unsaved changes will be lost if you continue without saving.\r\n\r\n"
              u"Select OK to continue, Cancel to quit this application.");
    EXPECT_EQ(box.title, u"Save files before continuing");
    EXPECT_EQ(box.style, 49);
}

// Any value other than Ok is named "Cancel", and names must be unique, so a third answer would
// need a name of its own here.
INSTANTIATE_TEST_SUITE_P(Answers, TheSaveFilesQuestion, ::testing::Values(Ok, Cancel),
                         [](const auto& info) { return info.param == Ok ? "Ok" : "Cancel"; });
