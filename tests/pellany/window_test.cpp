// The last-index applet's window, its Run and Exit clicks.
#include "window_fixture.h"

#include "common/kestrum_alert.h"
#include "runtime/errors.h"

using namespace pellany;
using platform::msgbox::Cancel;
using platform::msgbox::Ok;

namespace {

const QString none = QStringLiteral("[none]");

// ---- The window as it opens -------------------------------------------------------------------

class ALastIndexWindow : public LastIndexAppletTest {};

TEST_F(ALastIndexWindow, OpensWithTheTextsOfItsDesign) {
    start();
    auto& window = ui.window();
    EXPECT_STREQ(window.design().caption, "Find Last Index");
    EXPECT_EQ(window.textBox("txtDescription").text(),
              "This applet does the following things:\r\n"
              "   (1) Start Kestrum application if not running\r\n"
              "   (2) Open the specified output document\r\n"
              "   (3) Returns the index of the last item in the output document\r\n"
              "\r\n"
              "Note: The index is 0-based.\r\n"
              "\r\n"
              "Coded by: Marrit\r\n");
    EXPECT_EQ(window.label("lblCurrentFile").caption(), "Current File : ");
    EXPECT_EQ(window.label("lblLastIndex").caption(), "Last Index : ");
    EXPECT_EQ(fileName(), none);
    EXPECT_EQ(index(), none);
    EXPECT_EQ(window.fileDialog("cdlGetFile").dialogTitle(), "Choose Navigator File to Open");
    EXPECT_FALSE(window.fileDialog("cdlGetFile").cancelError());
    EXPECT_EQ(ui.events(), QStringList{"show wManWin"});
    EXPECT_TRUE(host.log().isEmpty());
}

// ---- The first Run click ----------------------------------------------------------------------

class AFirstRunClick : public LastIndexAppletTest {
protected:
    void SetUp() override { start(); }

    bool answerOkThenCancelTheDialog() {
        ui.answerMessageBox(Ok);
        ui.cancelFileDialog();
        return click("cmdRun");
    }
};

TEST_F(AFirstRunClick, EndsTheProgramBeforeAnyHostCallOnCancelInTheQuestion) {
    ui.answerMessageBox(Cancel);
    EXPECT_FALSE(click("cmdRun"));
    EXPECT_TRUE(ui.ended());
    EXPECT_EQ(ui.events(), (QStringList{"show wManWin", busyPointer, saveQuestionShown, "quit"}));
    EXPECT_TRUE(host.log().isEmpty());
}

TEST_F(AFirstRunClick, AsksTheSaveQuestionWithItsTitleAndStyle) {
    answerOkThenCancelTheDialog();
    ASSERT_EQ(ui.messageBoxes().size(), 1u);
    EXPECT_EQ(ui.messageBoxes()[0].prompt, common::kestrumAlertPrompt());
    EXPECT_EQ(ui.messageBoxes()[0].style, common::kestrumAlertStyle);
}

TEST_F(AFirstRunClick, StartsTheHostAndChangesNothingOnCancelInTheDialog) {
    EXPECT_TRUE(answerOkThenCancelTheDialog());
    EXPECT_EQ(fileName(), none);
    EXPECT_EQ(index(), none);
    EXPECT_EQ(ui.mousePointer(), platform::pointer::Default);
    EXPECT_EQ(ui.events(), (QStringList{"show wManWin", busyPointer, saveQuestionShown, fileDialogShown, defaultPointer}));
    EXPECT_EQ(host.log(), QStringList{hostCreated});
}

TEST_F(AFirstRunClick, SetsTheFilterAndThenTheCancelErrorFlag) {
    answerOkThenCancelTheDialog();
    auto& cdlGetFile = ui.window().fileDialog("cdlGetFile");
    EXPECT_EQ(cdlGetFile.filter(), "Navigator Files (*.kno)|*.kno");
    EXPECT_EQ(cdlGetFile.filterIndex(), 1);
    EXPECT_TRUE(cdlGetFile.cancelError());
}

TEST_F(AFirstRunClick, IsTheOnlyOneThatAsksTheQuestion) {
    answerOkThenCancelTheDialog();
    ui.cancelFileDialog();
    EXPECT_TRUE(click("cmdRun"));
    EXPECT_EQ(ui.events(), (QStringList{"show wManWin", busyPointer, saveQuestionShown, fileDialogShown, defaultPointer,
                                        busyPointer, fileDialogShown, defaultPointer}));
    EXPECT_EQ(host.log(), QStringList{hostCreated});
}

TEST_F(AFirstRunClick, OpensTheChosenFileAndShowsItsNameAndLastIndex) {
    addOutputFile(firstFile, 3);
    openFirst(firstFile);
    EXPECT_EQ(fileName(), firstFile);
    EXPECT_EQ(index(), "2");
    EXPECT_EQ(outputDoc(), lastOpened());
    EXPECT_EQ(ui.events(), (QStringList{"show wManWin", busyPointer, saveQuestionShown, fileDialogShown, defaultPointer}));
    EXPECT_EQ(host.log(), QStringList{hostCreated} + openingCalls(firstFile));
}

// ---- A host that could not be created -----------------------------------------------------------

class AHostThatCouldNotBeCreated : public LastIndexAppletTest {
protected:
    void SetUp() override {
        start();
        host.failOn(QStringLiteral("CreateObject"), runtime::ErrorCode::CannotCreateObject);
        ui.answerMessageBox(Ok);
        click("cmdRun");
    }
};

TEST_F(AHostThatCouldNotBeCreated, EndsTheClickQuietlyBeforeTheDialog) {
    EXPECT_FALSE(ui.ended());
    EXPECT_EQ(ui.events(), (QStringList{"show wManWin", busyPointer, saveQuestionShown, defaultPointer}));
    EXPECT_EQ(host.log(), QStringList{hostCreated});
}

TEST_F(AHostThatCouldNotBeCreated, IsNotTriedAgainAndEveryOpeningFailsQuietly) {
    addOutputFile(firstFile, 3);
    const qsizetype eventsBefore = ui.events().size();
    ui.chooseFile(firstFile);
    EXPECT_TRUE(click("cmdRun"));
    EXPECT_EQ(fileName(), none);
    EXPECT_EQ(index(), none);
    EXPECT_EQ(ui.events().mid(eventsBefore), (QStringList{busyPointer, fileDialogShown, defaultPointer}));
    EXPECT_EQ(host.log(), QStringList{hostCreated});
}

// ---- Later Run clicks ---------------------------------------------------------------------------

class ARunClickWithAFileOpen : public LastIndexAppletTest {
protected:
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

    QStringList eventsOfThisClick() const { return ui.events().mid(eventsBefore.size()); }

    common::OutputDocument* firstDocument = nullptr;
    QStringList eventsBefore;
    QStringList captionsBefore;
};

TEST_F(ARunClickWithAFileOpen, ChangesNothingWhenTheDialogIsCancelled) {
    ui.cancelFileDialog();
    EXPECT_TRUE(click("cmdRun"));
    EXPECT_EQ(eventsOfThisClick(), (QStringList{busyPointer, fileDialogShown, defaultPointer}));
    EXPECT_EQ(ui.captions(), captionsBefore);
    EXPECT_EQ(outputDoc(), firstDocument);
    EXPECT_TRUE(host.log().isEmpty());
}

TEST_F(ARunClickWithAFileOpen, ReportsTheSameFileAsAlreadyOpenAndTouchesNothing) {
    ui.chooseFile(firstFile);
    ui.answerMessageBox(Ok);
    EXPECT_TRUE(click("cmdRun"));
    EXPECT_EQ(eventsOfThisClick(), (QStringList{busyPointer, fileDialogShown, "messagebox ", defaultPointer}));
    const auto& box = ui.messageBoxes().back();
    EXPECT_EQ(box.prompt, "File is already open");
    EXPECT_EQ(box.title, QString());
    EXPECT_EQ(box.style, platform::msgbox::OkOnly);
    EXPECT_EQ(ui.captions(), captionsBefore);
    EXPECT_EQ(outputDoc(), firstDocument);
    EXPECT_TRUE(host.log().isEmpty());
}

TEST_F(ARunClickWithAFileOpen, ReplacesBothLabelsAndTheDocumentForANewFile) {
    ui.chooseFile(secondFile);
    EXPECT_TRUE(click("cmdRun"));
    EXPECT_EQ(fileName(), secondFile);
    EXPECT_EQ(index(), "4");
    EXPECT_EQ(outputDoc(), lastOpened());
    EXPECT_NE(outputDoc(), firstDocument);
    EXPECT_EQ(eventsOfThisClick(), (QStringList{busyPointer, fileDialogShown, defaultPointer}));
    EXPECT_EQ(host.log(), openingCalls(secondFile));
}

TEST_F(ARunClickWithAFileOpen, TriesAFileAgainAfterItsOpeningFailed) {
    host.failOn(QStringLiteral("HostApplication.OpenOutputFile"), runtime::ErrorCode::HostFileFormat, 1);
    ui.chooseFile(secondFile);
    click("cmdRun");
    ui.chooseFile(secondFile);
    EXPECT_TRUE(click("cmdRun"));
    EXPECT_EQ(fileName(), secondFile);
    EXPECT_EQ(index(), "4");
    EXPECT_EQ(host.log(), QStringList{"HostApplication.OpenOutputFile(" + secondFile + ")"} + openingCalls(secondFile));
}

// A failure on the way keeps both labels about the earlier file; objOutputDoc holds the new document
// as soon as the host has given it.
struct OpeningFailure {
    const char* name;
    QString failingCall;
    int callsMade;  // of openingCalls(secondFile), the failing one included
    bool holdsTheNewDocument;
};
void PrintTo(const OpeningFailure& failure, std::ostream* out) { *out << failure.name; }

class AFailedOpening : public ARunClickWithAFileOpen, public ::testing::WithParamInterface<OpeningFailure> {};

TEST_P(AFailedOpening, KeepsBothLabelsOfTheEarlierFileAndReportsNothing) {
    const OpeningFailure& failure = GetParam();
    host.failOn(failure.failingCall);
    ui.chooseFile(secondFile);
    EXPECT_TRUE(click("cmdRun"));
    EXPECT_EQ(fileName(), firstFile);
    EXPECT_EQ(index(), "2");
    EXPECT_EQ(outputDoc(), failure.holdsTheNewDocument ? lastOpened() : firstDocument);
    EXPECT_EQ(eventsOfThisClick(), (QStringList{busyPointer, fileDialogShown, defaultPointer}));
    EXPECT_EQ(host.log(), openingCalls(secondFile).mid(0, failure.callsMade));
}

const QString secondDocument = "OutputDocument(" + secondFile + ").";

INSTANTIATE_TEST_SUITE_P(, AFailedOpening,
                         ::testing::Values(OpeningFailure{"OpenOutputFile", "HostApplication.OpenOutputFile", 1, false},
                                           OpeningFailure{"Marked", secondDocument + "SetMarked", 2, true},
                                           OpeningFailure{"Count", "OutputItems.Count", 6, true}),
                         [](const auto& info) { return std::string("At") + info.param.name; });

// ---- Long paths ---------------------------------------------------------------------------------

class ALongPath : public LastIndexAppletTest {
protected:
    void SetUp() override {
        start();
        addOutputFile(longFile, 1);
        openFirst(longFile);
        host.clearLog();
    }

    const QString longFile = QStringLiteral("/home/ana/projects/household panel/wave three/frequencies.kno");
};

TEST_F(ALongPath, IsShownShortenedAndSentWhole) {
    EXPECT_EQ(fileName(), "/ho../wave three/frequencies.kno");
    EXPECT_EQ(host.outputDocuments.back()->name(), "OutputDocument(" + longFile + ")");
}

TEST_F(ALongPath, ChosenAgainIsRecognisedAsOpen) {
    ui.chooseFile(longFile);
    ui.answerMessageBox(Ok);
    click("cmdRun");
    EXPECT_EQ(ui.messageBoxes().back().prompt, "File is already open");
    EXPECT_TRUE(host.log().isEmpty());
}

// ---- The last index -----------------------------------------------------------------------------

struct LastIndexCase {
    const char* name;
    int items;
    const char* shown;
};
void PrintTo(const LastIndexCase& row, std::ostream* out) { *out << row.name; }

class ALastIndex : public LastIndexAppletTest, public ::testing::WithParamInterface<LastIndexCase> {};

TEST_P(ALastIndex, IsTheItemCountLessOne) {
    start();
    addOutputFile(firstFile, GetParam().items);
    openFirst(firstFile);
    EXPECT_EQ(index(), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(, ALastIndex,
                         ::testing::Values(LastIndexCase{"OfAnEmptyDocument", 0, "-1"},
                                           LastIndexCase{"OfTwelveItems", 12, "11"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Exit ---------------------------------------------------------------------------------------

class AnExitClick : public LastIndexAppletTest {
protected:
    void SetUp() override { start(); }

    void expectTheProgramEnded() {
        EXPECT_TRUE(ui.ended());
        EXPECT_EQ(ui.events().mid(ui.events().size() - 2), (QStringList{"unload wManWin", "quit"}));
    }
};

TEST_F(AnExitClick, EndsWithoutShutDownBeforeAnyRunClick) {
    EXPECT_FALSE(click("cmdExit"));
    expectTheProgramEnded();
    EXPECT_TRUE(host.log().isEmpty());
}

TEST_F(AnExitClick, EndsWithoutShutDownAfterAFailedCreation) {
    host.failOn(QStringLiteral("CreateObject"), runtime::ErrorCode::CannotCreateObject);
    ui.answerMessageBox(Ok);
    click("cmdRun");
    click("cmdExit");
    expectTheProgramEnded();
    EXPECT_EQ(host.log(), QStringList{hostCreated});
}

TEST_F(AnExitClick, EndsEvenWhenShutDownFails) {
    host.failOn(QStringLiteral("HostApplication.ShutDown"));
    ui.answerMessageBox(Ok);
    ui.cancelFileDialog();
    click("cmdRun");
    click("cmdExit");
    expectTheProgramEnded();
    EXPECT_EQ(host.log(), (QStringList{hostCreated, "HostApplication.ShutDown()"}));
}

}  // namespace
