// The last-index applet's window, its Run and Exit clicks.
#include "window_fixture.h"

#include "common/kestrum_alert.h"
#include "pellany/display_name.h"
#include "runtime/errors.h"

#include <gtest/gtest-spi.h>

#include <algorithm>

using namespace pellany;
using platform::msgbox::Cancel;
using platform::msgbox::Ok;

namespace {

// What both result labels show until a file has been opened.
const Text none = u"[none]";

// ---- The window as it opens -------------------------------------------------------------------

class ALastIndexWindow : public LastIndexAppletTest {};

TEST_F(ALastIndexWindow, OpensWithTheTextsOfItsDesign) {
    start();
    auto& window = ui.window();
    EXPECT_STREQ(window.design().caption, "Find Last Index");
    EXPECT_EQ(window.textBox("txtDescription").text(),
              u"This applet does the following things:\r\n"
              u"   (1) Start Kestrum application if not running\r\n"
              u"   (2) Open the specified output document\r\n"
              u"   (3) Returns the index of the last item in the output document\r\n"
              u"\r\n"
              u"Note: The index is 0-based.\r\n"
              u"\r\n"
              u"Coded by: Marrit\r\n");
    EXPECT_EQ(window.label("lblCurrentFile").caption(), u"Current File : ");
    EXPECT_EQ(window.label("lblLastIndex").caption(), u"Last Index : ");
    EXPECT_EQ(fileName(), none);
    EXPECT_EQ(index(), none);
    EXPECT_EQ(window.fileDialog("cdlGetFile").dialogTitle(), u"Choose Navigator File to Open");
    // The flag is still off here; the first Run click turns it on after its dialog.
    EXPECT_FALSE(window.fileDialog("cdlGetFile").cancelError());
    EXPECT_EQ(ui.events(), Lines{"show wManWin"});
    // Merely opening the window must not create a host, which is left to the first Run click.
    EXPECT_TRUE(host.log().empty());
}

// ---- The first Run click ----------------------------------------------------------------------

class AFirstRunClick : public LastIndexAppletTest {
protected:
    void SetUp() override { start(); }

    // Gives the click's own result, which is false when the click ended the program and true when
    // the window lives on.
    bool answerOkThenCancelTheDialog() {
        ui.answerMessageBox(Ok);
        ui.cancelFileDialog();
        return click("cmdRun");
    }
};

// Only the question gets an answer here, because the click must not reach the dialog. The host is
// created after the question, so its log stays empty, and the pointer is still busy when the
// program ends.
TEST_F(AFirstRunClick, EndsTheProgramBeforeAnyHostCallOnCancelInTheQuestion) {
    ui.answerMessageBox(Cancel);
    EXPECT_FALSE(click("cmdRun"));
    EXPECT_TRUE(ui.ended());
    EXPECT_EQ(ui.events(), (Lines{"show wManWin", busyPointer, saveQuestionShown, "quit"}));
    EXPECT_TRUE(host.log().empty());
}

// The prompt and style are compared with the shared definitions in common, so a change of the
// wording there needs no change here.
TEST_F(AFirstRunClick, AsksTheSaveQuestionWithItsTitleAndStyle) {
    answerOkThenCancelTheDialog();
    ASSERT_EQ(ui.messageBoxes().size(), 1u);
    EXPECT_EQ(ui.messageBoxes()[0].prompt, common::kestrumAlertPrompt());
    EXPECT_EQ(ui.messageBoxes()[0].style, common::kestrumAlertStyle);
}

// The host is created before the dialog is shown, so even a cancelled choice leaves one creation
// in the log, but no call to open anything.
TEST_F(AFirstRunClick, StartsTheHostAndChangesNothingOnCancelInTheDialog) {
    EXPECT_TRUE(answerOkThenCancelTheDialog());
    EXPECT_EQ(fileName(), none);
    EXPECT_EQ(index(), none);
    EXPECT_EQ(ui.mousePointer(), platform::pointer::Default);
    EXPECT_EQ(ui.events(), (Lines{"show wManWin", busyPointer, saveQuestionShown, fileDialogShown, defaultPointer}));
    EXPECT_EQ(host.log(), Lines{hostCreated});
}

// The flag is set only after the first showing: its cancel raises nothing, and the empty name is
// read and skipped, rather than the handler ending the click.
TEST_F(AFirstRunClick, ReadsTheEmptyNameOfACancelledShowingWithoutAnError) {
    answerOkThenCancelTheDialog();
    EXPECT_EQ(ui.fileDialogLog(), (Lines{"cancelled", "name read: "}));
    ui.cancelFileDialog();
    click("cmdRun");
    // The second showing ends in the raised error, so no further reading of the name follows it.
    EXPECT_EQ(ui.fileDialogLog(), (Lines{"cancelled", "name read: ", "cancelled: raised the cancel error"}));
}

TEST_F(AFirstRunClick, SetsTheFilterAndThenTheCancelErrorFlag) {
    answerOkThenCancelTheDialog();
    auto& cdlGetFile = ui.window().fileDialog("cdlGetFile");
    EXPECT_EQ(cdlGetFile.filter(), u"Navigator Files (*.kno)|*.kno");
    EXPECT_EQ(cdlGetFile.filterIndex(), 1);
    // The flag was false when the window opened, so this shows that the first click has set it,
    // and that it stays set for later clicks.
    EXPECT_TRUE(cdlGetFile.cancelError());
}

// Both the question and the creation of the host belong to the first click alone. The second click
// goes straight from the busy pointer to the dialog, and the host's log still has one line.
TEST_F(AFirstRunClick, IsTheOnlyOneThatAsksTheQuestion) {
    answerOkThenCancelTheDialog();
    ui.cancelFileDialog();
    EXPECT_TRUE(click("cmdRun"));
    EXPECT_EQ(ui.events(), (Lines{"show wManWin", busyPointer, saveQuestionShown, fileDialogShown, defaultPointer,
                                        busyPointer, fileDialogShown, defaultPointer}));
    EXPECT_EQ(host.log(), Lines{hostCreated});
}

// With three items in the file the last index is 3 - 1 = 2.
TEST_F(AFirstRunClick, OpensTheChosenFileAndShowsItsNameAndLastIndex) {
    addOutputFile(firstFile, 3);
    openFirst(firstFile);
    EXPECT_EQ(fileName(), firstFile);
    EXPECT_EQ(index(), u"2");
    EXPECT_EQ(outputDoc(), lastOpened());
    EXPECT_EQ(ui.events(), (Lines{"show wManWin", busyPointer, saveQuestionShown, fileDialogShown, defaultPointer}));
    EXPECT_EQ(host.log(), Lines{hostCreated} + openingCalls(firstFile));
}

// The name is shown before the host is asked to open the file, the index after the count; the host
// is created after the question and before the dialog.
TEST_F(AFirstRunClick, ShowsTheNameBeforeTheOpeningAndTheIndexAfterTheCount) {
    addOutputFile(firstFile, 3);
    openFirst(firstFile);
    const Lines expected = Lines{"show wManWin", busyPointer, saveQuestionShown, hostCreated, fileDialogShown,
                                 "lblFileName: /home/ana/output/first.kno"} +
                           openingCalls(firstFile) + Lines{"lblIndex: 2", defaultPointer};
    // The ui's events and the host's log cannot show an order between them. Only the shared
    // timeline has both, and the changes of the labels as well.
    EXPECT_EQ(timeline, expected);
}

// ---- A host that could not be created -----------------------------------------------------------

class AHostThatCouldNotBeCreated : public LastIndexAppletTest {
protected:
    void SetUp() override {
        start();
        // Without a count as third argument the failure is not limited to one call. The tests that
        // pass 1 let the next call through again.
        host.failOn("CreateObject", runtime::ErrorCode::CannotCreateObject);
        ui.answerMessageBox(Ok);
        click("cmdRun");
    }
};

// The failed creation skips the dialog but not the end of the click, so the pointer goes back to
// its default and no message appears.
TEST_F(AHostThatCouldNotBeCreated, EndsTheClickQuietlyBeforeTheDialog) {
    EXPECT_FALSE(ui.ended());
    EXPECT_EQ(ui.events(), (Lines{"show wManWin", busyPointer, saveQuestionShown, defaultPointer}));
    EXPECT_EQ(host.log(), Lines{hostCreated});
}

// The creation has had its one try, so the second click goes on to the dialog without a host. The
// opening then fails inside the applet: the host's log gets no new line although a file was
// chosen, and both labels keep their first text.
TEST_F(AHostThatCouldNotBeCreated, IsNotTriedAgainAndEveryOpeningFailsQuietly) {
    addOutputFile(firstFile, 3);
    const std::size_t eventsBefore = ui.events().size();
    ui.chooseFile(firstFile);
    EXPECT_TRUE(click("cmdRun"));
    EXPECT_EQ(fileName(), none);
    EXPECT_EQ(index(), none);
    // Looking only at the events after the first click shows that the question is not asked again
    // either.
    EXPECT_EQ(ui.events().mid(eventsBefore), (Lines{busyPointer, fileDialogShown, defaultPointer}));
    EXPECT_EQ(host.log(), Lines{hostCreated});
}

// ---- Later Run clicks ---------------------------------------------------------------------------

class ARunClickWithAFileOpen : public LastIndexAppletTest {
protected:
    // The first file must be open before the events and captions are saved, since the tests
    // compare against that state. Clearing the log comes last, so that it holds only the calls of
    // the test's own click.
    void SetUp() override {
        start();
        addOutputFile(firstFile, 3);
        addOutputFile(secondFile, 5);
        openFirst(firstFile);
        firstDocument = outputDoc();
        eventsBefore = ui.events();
        captionsBefore = ui.captions();
        host.clearLog();
    }

    // Skips as many events as were there when eventsBefore was taken, so a set-up that clicks
    // again has to take it again.
    Lines eventsOfThisClick() const { return ui.events().mid(eventsBefore.size()); }

    common::OutputDocument* firstDocument = nullptr;
    Lines eventsBefore;
    Lines captionsBefore;
};

TEST_F(ARunClickWithAFileOpen, ChangesNothingWhenTheDialogIsCancelled) {
    ui.cancelFileDialog();
    EXPECT_TRUE(click("cmdRun"));
    EXPECT_EQ(eventsOfThisClick(), (Lines{busyPointer, fileDialogShown, defaultPointer}));
    EXPECT_EQ(ui.captions(), captionsBefore);
    EXPECT_EQ(outputDoc(), firstDocument);
    EXPECT_TRUE(host.log().empty());
}

// The applet finds out by itself that the file is open, before it touches a label or calls the
// host. The box has an empty title, so its event line ends right after the word messagebox and a
// space.
TEST_F(ARunClickWithAFileOpen, ReportsTheSameFileAsAlreadyOpenAndTouchesNothing) {
    ui.chooseFile(firstFile);
    ui.answerMessageBox(Ok);
    EXPECT_TRUE(click("cmdRun"));
    EXPECT_EQ(eventsOfThisClick(), (Lines{busyPointer, fileDialogShown, "messagebox ", defaultPointer}));
    const auto& box = ui.lastMessageBox();
    EXPECT_EQ(box.prompt, u"File is already open");
    EXPECT_EQ(box.title, Text());
    EXPECT_EQ(box.style, platform::msgbox::OkOnly);
    EXPECT_EQ(ui.captions(), captionsBefore);
    EXPECT_EQ(outputDoc(), firstDocument);
    EXPECT_TRUE(host.log().empty());
}

// Five items give the index 4. The document must be another object than the first one, which shows
// that the reference was replaced and not only the labels.
TEST_F(ARunClickWithAFileOpen, ReplacesBothLabelsAndTheDocumentForANewFile) {
    ui.chooseFile(secondFile);
    EXPECT_TRUE(click("cmdRun"));
    EXPECT_EQ(fileName(), secondFile);
    EXPECT_EQ(index(), u"4");
    EXPECT_EQ(outputDoc(), lastOpened());
    EXPECT_NE(outputDoc(), firstDocument);
    EXPECT_EQ(eventsOfThisClick(), (Lines{busyPointer, fileDialogShown, defaultPointer}));
    EXPECT_EQ(host.log(), openingCalls(secondFile));
}

// A file whose opening failed must not be remembered as the open one, or choosing it again would
// end with the message that it is already open.
TEST_F(ARunClickWithAFileOpen, TriesAFileAgainAfterItsOpeningFailed) {
    // The 1 limits the failure to one call, so the second click can succeed.
    host.failOn("HostApplication.OpenOutputFile", runtime::ErrorCode::HostFileFormat, 1);
    ui.chooseFile(secondFile);
    click("cmdRun");
    ui.chooseFile(secondFile);
    EXPECT_TRUE(click("cmdRun"));
    EXPECT_EQ(fileName(), secondFile);
    EXPECT_EQ(index(), u"4");
    // The failed opening leaves one line, as the host records a call even when it fails. The
    // second try then adds the full six.
    EXPECT_EQ(host.log(), Lines{"HostApplication.OpenOutputFile(" + runtime::toUtf8(secondFile) + ")"} +
                              openingCalls(secondFile));
}

// The new name appears before the host is asked, so a failure has to undo it. The final label
// alone could not tell this from a name that was never changed.
TEST_F(ARunClickWithAFileOpen, PutsTheEarlierNameBackOnlyAfterTheOpeningFailed) {
    host.failOn("HostApplication.OpenOutputFile", runtime::ErrorCode::HostFileFormat);
    const std::size_t before = timeline.size();
    ui.chooseFile(secondFile);
    EXPECT_TRUE(click("cmdRun"));
    EXPECT_EQ(timeline.mid(before), (Lines{busyPointer, fileDialogShown, "lblFileName: /home/ana/output/second.kno",
                                           "HostApplication.OpenOutputFile(/home/ana/output/second.kno)",
                                           "lblFileName: /home/ana/output/first.kno", defaultPointer}));
}

// A failure on the way keeps both labels about the earlier file; objOutputDoc holds the new document
// as soon as the host has given it.
struct OpeningFailure {
    const char* name;
    std::string failingCall;
    // Counts from the start of the sequence: 1 stops at the opening, 2 at SetMarked and 6 at the
    // item count.
    int callsMade;  // of openingCalls(secondFile), the failing one included
    // False only when the opening itself fails, since the host has then given no document and the
    // earlier one stays.
    bool holdsTheNewDocument;
};
void PrintTo(const OpeningFailure& failure, std::ostream* out) { *out << failure.name; }

class AFailedOpening : public ARunClickWithAFileOpen, public ::testing::WithParamInterface<OpeningFailure> {};

// The label of the name was already changed when the call failed, so it has to be put back, while
// the index was not yet touched. The document is not put back: after a later failure the labels
// speak of the first file, but objOutputDoc already holds the second.
TEST_P(AFailedOpening, KeepsBothLabelsOfTheEarlierFileAndReportsNothing) {
    const OpeningFailure& failure = GetParam();
    host.failOn(failure.failingCall);
    ui.chooseFile(secondFile);
    EXPECT_TRUE(click("cmdRun"));
    EXPECT_EQ(fileName(), firstFile);
    EXPECT_EQ(index(), u"2");
    EXPECT_EQ(outputDoc(), failure.holdsTheNewDocument ? lastOpened() : firstDocument);
    EXPECT_EQ(eventsOfThisClick(), (Lines{busyPointer, fileDialogShown, defaultPointer}));
    // Nothing may be called after the failing call, so the log is exactly the first callsMade
    // lines of a full opening.
    EXPECT_EQ(host.log(), openingCalls(secondFile).mid(0, failure.callsMade));
}

// The host names a document's calls by its path, so a failure set with this prefix hits the second
// file's document only.
const std::string secondDocument = "OutputDocument(" + runtime::toUtf8(secondFile) + ").";

// The three rows fail at the opening, at the first call on the new document and at the last call
// of all. The word At comes before each name, which gives test names such as AtMarked.
INSTANTIATE_TEST_SUITE_P(, AFailedOpening,
                         ::testing::Values(OpeningFailure{"OpenOutputFile", "HostApplication.OpenOutputFile", 1, false},
                                           OpeningFailure{"Marked", secondDocument + "SetMarked", 2, true},
                                           OpeningFailure{"Count", "OutputItems.Count", 6, true}),
                         [](const auto& info) { return std::string("At") + info.param.name; });

// ---- A host that has gone -----------------------------------------------------------------------

// The host ended behind the applet's back (another applet's Exit shut it down): the next call fails
// as ServerUnavailable, quietly, and the Run after it starts or joins a host again.
class AGoneHost : public ARunClickWithAFileOpen {
protected:
    // The base set-up opens the first file, and the click here then loses the host. The failure is
    // limited to one call, so a host created later works. Events and log are taken afresh, which
    // leaves the tests with only what their own click does.
    void SetUp() override {
        ARunClickWithAFileOpen::SetUp();
        host.failOn("HostApplication.OpenOutputFile", runtime::ErrorCode::ServerUnavailable, 1);
        ui.chooseFile(secondFile);
        click("cmdRun");
        eventsBefore = ui.events();
        host.clearLog();
    }
};

TEST_F(AGoneHost, EndsItsClickQuietlyAsAnyFailure) {
    EXPECT_EQ(fileName(), firstFile);
    EXPECT_EQ(index(), u"2");
    EXPECT_EQ(ui.mousePointer(), platform::pointer::Default);
    // Unlike other failures of the opening, which keep the earlier document, losing the host
    // empties the reference, because that document went with it.
    EXPECT_EQ(outputDoc(), nullptr);
}

// The lost host allows a new creation, but the question has been answered once for the whole run
// of the program. The log therefore starts with a creation, while the events show no message box.
TEST_F(AGoneHost, IsStartedOrJoinedAgainByTheNextRunWithoutTheQuestion) {
    ui.chooseFile(secondFile);
    EXPECT_TRUE(click("cmdRun"));
    EXPECT_EQ(fileName(), secondFile);
    EXPECT_EQ(index(), u"4");
    EXPECT_EQ(eventsOfThisClick(), (Lines{busyPointer, fileDialogShown, defaultPointer}));
    EXPECT_EQ(host.log(), Lines{hostCreated} + openingCalls(secondFile));
}

// The label still shows the first file, but its document is gone. Choosing it must open it again
// instead of reporting it as already open, which would add a second message box.
TEST_F(AGoneHost, OpensTheFileAgainThatWasOpenInIt) {
    ui.chooseFile(firstFile);
    EXPECT_TRUE(click("cmdRun"));
    EXPECT_EQ(ui.messageBoxes().size(), 1u) << "only the question of the first Run";
    EXPECT_EQ(host.log(), Lines{hostCreated} + openingCalls(firstFile));
}

// Each loss allows a single new creation. Here it fails, so the click after it shows the dialog
// but neither creates a host nor reaches one, and the log keeps its one line.
TEST_F(AGoneHost, IsCreatedOnlyOnceForEachLoss) {
    host.failOn("CreateObject", runtime::ErrorCode::CannotCreateObject, 1);
    click("cmdRun");  // ends at the failed creation, before the dialog
    ui.chooseFile(secondFile);
    click("cmdRun");
    EXPECT_EQ(host.log(), Lines{hostCreated});
    EXPECT_EQ(fileName(), firstFile);
}

// The applet has dropped its reference to the lost host, so Exit has nothing to shut down and must
// still end the program.
TEST_F(AGoneHost, IsNotShutDownByExit) {
    click("cmdExit");
    EXPECT_TRUE(ui.ended());
    EXPECT_TRUE(host.log().empty());
}

// ---- Long paths ---------------------------------------------------------------------------------

// A path written with "/" in the form of the platform the tests run on: the window shortens at the
// platform's own separator.
Text inPlatformForm(Text path) {
    // Where the platform's separator is the slash itself, this changes nothing.
    std::replace(path.begin(), path.end(), u'/', directorySeparator);
    return path;
}

class ALongPath : public LastIndexAppletTest {
protected:
    void SetUp() override {
        start();
        addOutputFile(longFile, 1);
        openFirst(longFile);
        // Removes the calls of the first opening, so that an empty log later means that the second
        // choice of the file reached no host.
        host.clearLog();
    }

    const Text longFile = inPlatformForm(u"/home/ana/projects/household panel/wave three/frequencies.kno");
};

// The tail wave three/frequencies.kno has 26 characters and fits into 33; with household panel in
// front it would have 42. So the label keeps /ho, two dots and that tail. The shortening is for
// the label only: the host must get the whole path, or it could not find the file.
TEST_F(ALongPath, IsShownShortenedAndSentWhole) {
    EXPECT_EQ(fileName(), inPlatformForm(u"/ho../wave three/frequencies.kno"));
    const support::RecordedOutputDocument* opened = host.lastOutputDocument();
    // An assertion that ends the test, because the next line reads through the pointer.
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->name(), "OutputDocument(" + runtime::toUtf8(longFile) + ")");
}

// The label no longer equals the chosen path, so the applet has to compare with the whole path
// that it opened. Comparing with the caption would open the file a second time.
TEST_F(ALongPath, ChosenAgainIsRecognisedAsOpen) {
    ui.chooseFile(longFile);
    ui.answerMessageBox(Ok);
    click("cmdRun");
    EXPECT_EQ(ui.lastMessageBox().prompt, u"File is already open");
    EXPECT_TRUE(host.log().empty());
}

// ---- The last index -----------------------------------------------------------------------------

struct LastIndexCase {
    const char* name;
    int items;
    const char16_t* shown;
};
void PrintTo(const LastIndexCase& row, std::ostream* out) { *out << row.name; }

class ALastIndex : public LastIndexAppletTest, public ::testing::WithParamInterface<LastIndexCase> {};

// An empty document gives 0 - 1 = -1, which is shown as it is and not treated as an error. Twelve
// items give 11.
TEST_P(ALastIndex, IsTheItemCountLessOne) {
    start();
    addOutputFile(firstFile, GetParam().items);
    openFirst(firstFile);
    EXPECT_EQ(index(), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(, ALastIndex,
                         ::testing::Values(LastIndexCase{"OfAnEmptyDocument", 0, u"-1"},
                                           LastIndexCase{"OfTwelveItems", 12, u"11"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Looks into records that are still empty -------------------------------------------------------

// Each look fails the test with a message and gives an empty value, so that the test program goes on
// to its other tests.
TEST_F(LastIndexAppletTest, LooksIntoEmptyRecordsWithAFailureRatherThanACrash) {
    start();
    support::RecordedOutputDocument standIn(host, "stand-in");
    // Starts at a real object, so that the null afterwards can only come from the look itself.
    common::OutputDocument* opened = &standIn;
    // The macro passes only if the statement reports exactly one non-fatal failure with this text,
    // and it keeps that failure from counting against the test.
    EXPECT_NONFATAL_FAILURE(opened = lastOpened(), "expected an output document");
    EXPECT_EQ(opened, nullptr);
    EXPECT_NONFATAL_FAILURE(ui.lastMessageBox(), "expected a message box");
    // No Run has been clicked, so the host's log is still empty.
    EXPECT_NONFATAL_FAILURE(host.log().last(), "expected a line");
}

// ---- Exit ---------------------------------------------------------------------------------------

class AnExitClick : public LastIndexAppletTest {
protected:
    void SetUp() override { start(); }

    // Looks only at the last two events, since the tests differ in what came before. The window
    // must be unloaded before the program quits.
    void expectTheProgramEnded() {
        EXPECT_TRUE(ui.ended());
        EXPECT_EQ(ui.events().mid(ui.events().size() - 2), (Lines{"unload wManWin", "quit"}));
    }
};

// Exit must not create a host only to shut it down, so without a Run click the log stays empty.
TEST_F(AnExitClick, EndsWithoutShutDownBeforeAnyRunClick) {
    EXPECT_FALSE(click("cmdExit"));
    expectTheProgramEnded();
    EXPECT_TRUE(host.log().empty());
}

// The creation was tried but gave no host, so Exit finds none to shut down. The only line in the
// log is the failed try.
TEST_F(AnExitClick, EndsWithoutShutDownAfterAFailedCreation) {
    host.failOn("CreateObject", runtime::ErrorCode::CannotCreateObject);
    ui.answerMessageBox(Ok);
    click("cmdRun");
    click("cmdExit");
    expectTheProgramEnded();
    EXPECT_EQ(host.log(), Lines{hostCreated});
}

TEST_F(AnExitClick, EndsEvenWhenShutDownFails) {
    host.failOn("HostApplication.ShutDown");
    ui.answerMessageBox(Ok);
    // The host exists as soon as the question is answered, so a cancelled dialog is enough to give
    // Exit something to shut down.
    ui.cancelFileDialog();
    click("cmdRun");
    click("cmdExit");
    expectTheProgramEnded();
    // The shutdown was really asked for and failed, yet the window was unloaded and the program
    // quit as usual.
    EXPECT_EQ(host.log(), (Lines{hostCreated, "HostApplication.ShutDown()"}));
}

}  // namespace
