// Message boxes as a person meets them: buttons, icon, default button, answers, Esc and the close button.
#include "platform/qt/qt_ui.h"

#include "next_modal.h"
#include "runtime/stances.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::MessageBoxRequest;
using platform::qt::QtUi;
using B = QMessageBox;
namespace msgbox = platform::msgbox;

// The style is a sum of fields: 1 for the buttons and 48 for the icon make 49. 48 is also 16 | 32,
// the values of two other icons in the table below, so the icon has to be read as a whole and not
// bit by bit.
constexpr std::int32_t saveFilesStyle = msgbox::OkCancel | msgbox::Exclamation;  // 49

// Shows a box of the style and gives its answer; `action` plays the person.
std::int32_t answerOf(QtUi& ui, std::int32_t style, std::function<void(QMessageBox&)> action) {
    // messageBox() returns only when the box closes, so `action` has to end it, by a click, a key
    // or otherwise.
    WhenNextModalShows person([&](QWidget& modal) { action(as<QMessageBox>(modal)); });
    const std::int32_t answer = ui.messageBox({u"Go on?", u"Question", style});
    // Catches a call that returned an answer without showing a box, in which case the expectations
    // inside `action` would never have run.
    EXPECT_TRUE(person.ran());
    return answer;
}

void press(QMessageBox& box, QMessageBox::StandardButton button) {
    // ASSERT_NE leaves only this function, not the test, and needs a function that returns void.
    ASSERT_NE(box.button(button), nullptr);
    box.button(button)->click();
}

// ---- Buttons, icon and default button of each style -----------------------------------------

struct StyleCase {
    // Becomes the suffix of the test's name, where googletest accepts only letters, digits and
    // underscores.
    const char* name;
    std::int32_t style;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton;
    QMessageBox::Icon icon;
    // In the platform's numbering, not Qt's: messageBox() translates the button that was pressed.
    std::int32_t answerOnEnter;
};

class AStyle : public testing::TestWithParam<StyleCase> {
protected:
    QtUi ui;
};

TEST_P(AStyle, ShowsItsButtonsIconAndDefaultButton) {
    answerOf(ui, GetParam().style, [](QMessageBox& box) {
        EXPECT_EQ(box.standardButtons(), GetParam().buttons);
        // Compares the button objects, so it holds only if the default is the very button standing
        // in the box for that role.
        EXPECT_EQ(box.defaultButton(), box.button(GetParam().defaultButton));
        EXPECT_EQ(box.icon(), GetParam().icon);
        // Ends the box; the answer is of no interest here, as the next test checks it.
        box.defaultButton()->click();
    });
}

TEST_P(AStyle, AnswersItsDefaultButtonOnEnter) {
    const std::int32_t answer =
        answerOf(ui, GetParam().style, [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); });
    EXPECT_EQ(answer, GetParam().answerOnEnter);
}

// Buttons, icon and default are added up in one number: 2 | 512 | 16 is 530, which gives Abort,
// Retry and Ignore, the third of them as default, and the critical icon. 256 makes the second
// button the default. In the last case 512 asks for a third button where there is only one, and
// the default falls back to Ok.
INSTANTIATE_TEST_SUITE_P(
    Styles, AStyle,
    testing::Values(StyleCase{"OkOnly", 0, B::Ok, B::Ok, B::NoIcon, msgbox::Ok},
                    StyleCase{"SaveFilesQuestion", saveFilesStyle, B::Ok | B::Cancel, B::Ok, B::Warning, msgbox::Ok},
                    StyleCase{"OkCancelWithTheSecondDefault", 1 | 256, B::Ok | B::Cancel, B::Cancel, B::NoIcon,
                              msgbox::Cancel},
                    StyleCase{"AbortRetryIgnoreWithTheThirdDefault", 2 | 512 | 16, B::Abort | B::Retry | B::Ignore,
                              B::Ignore, B::Critical, msgbox::Ignore},
                    StyleCase{"YesNoCancel", 3 | 32, B::Yes | B::No | B::Cancel, B::Yes, B::Question, msgbox::Yes},
                    StyleCase{"YesNoWithTheSecondDefault", 4 | 256 | 64, B::Yes | B::No, B::No, B::Information,
                              msgbox::No},
                    StyleCase{"RetryCancel", 5, B::Retry | B::Cancel, B::Retry, B::NoIcon, msgbox::Retry},
                    StyleCase{"OkOnlyWithADefaultBeyondItsButtons", 512, B::Ok, B::Ok, B::NoIcon, msgbox::Ok}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Answers ---------------------------------------------------------------------------------

struct ClickCase {
    const char* name;
    std::int32_t style;
    QMessageBox::StandardButton button;
    std::int32_t answer;
};

class AClickedButton : public testing::TestWithParam<ClickCase> {
protected:
    QtUi ui;
};

TEST_P(AClickedButton, GivesThePlatformsNumberOfTheButton) {
    EXPECT_EQ(answerOf(ui, GetParam().style, [](QMessageBox& box) { press(box, GetParam().button); }),
              GetParam().answer);
}

// The answers are written as plain numbers, unlike in the other tables, so a wrong value in the
// msgbox constants fails here instead of matching itself. No style has all seven buttons, so three
// styles share them out.
INSTANTIATE_TEST_SUITE_P(Buttons, AClickedButton,
                         testing::Values(ClickCase{"Ok", saveFilesStyle, B::Ok, 1},
                                         ClickCase{"Cancel", saveFilesStyle, B::Cancel, 2},
                                         ClickCase{"Abort", msgbox::AbortRetryIgnore, B::Abort, 3},
                                         ClickCase{"Retry", msgbox::AbortRetryIgnore, B::Retry, 4},
                                         ClickCase{"Ignore", msgbox::AbortRetryIgnore, B::Ignore, 5},
                                         ClickCase{"Yes", msgbox::YesNoCancel, B::Yes, 6},
                                         ClickCase{"No", msgbox::YesNoCancel, B::No, 7}),
                         [](const auto& info) { return std::string(info.param.name); });

enum class Dismissal { Escape, CloseButton };

struct DismissalCase {
    const char* name;
    std::int32_t style;
    Dismissal how;
    std::int32_t answer;  // 0: the box ignores the dismissal and stays open
};

class ADismissal : public testing::TestWithParam<DismissalCase> {
protected:
    QtUi ui;
};

// Tries the dismissal first and looks at once whether the box is still there, as both the key and
// close() take effect before they return.
TEST_P(ADismissal, AnswersCancelWhereOfferedOkWhereAloneAndNothingOtherwise) {
    bool stayedOpen = false;
    const std::int32_t answer = answerOf(ui, GetParam().style, [&](QMessageBox& box) {
        if (GetParam().how == Dismissal::Escape)
            QTest::keyClick(&box, Qt::Key_Escape);
        else
            box.close();
        stayedOpen = box.isVisible();
        // A box that ignored the dismissal still has to be closed, or messageBox() would not
        // return; which button does it is irrelevant.
        if (stayedOpen) box.buttons().front()->click();
    });
    EXPECT_EQ(stayedOpen, GetParam().answer == 0);
    // Where 0 is expected, the answer comes from the clean-up click above and says nothing about
    // the dismissal.
    if (GetParam().answer != 0) {
        EXPECT_EQ(answer, GetParam().answer);
    }
}

// Ok alone answers Ok, and a style with Cancel answers Cancel. Yes/No and Abort/Retry/Ignore have
// neither a Cancel nor a single button to stand for it, so the box stays open.
INSTANTIATE_TEST_SUITE_P(
    EscAndClose, ADismissal,
    testing::Values(DismissalCase{"EscOnOkOnly", msgbox::OkOnly, Dismissal::Escape, msgbox::Ok},
                    DismissalCase{"CloseOnOkOnly", msgbox::OkOnly, Dismissal::CloseButton, msgbox::Ok},
                    DismissalCase{"EscOnTheSaveFilesQuestion", saveFilesStyle, Dismissal::Escape, msgbox::Cancel},
                    DismissalCase{"CloseOnTheSaveFilesQuestion", saveFilesStyle, Dismissal::CloseButton,
                                  msgbox::Cancel},
                    DismissalCase{"EscOnYesNoCancel", msgbox::YesNoCancel, Dismissal::Escape, msgbox::Cancel},
                    DismissalCase{"EscOnRetryCancel", msgbox::RetryCancel, Dismissal::Escape, msgbox::Cancel},
                    DismissalCase{"EscOnYesNo", msgbox::YesNo, Dismissal::Escape, 0},
                    DismissalCase{"CloseOnYesNo", msgbox::YesNo, Dismissal::CloseButton, 0},
                    DismissalCase{"EscOnAbortRetryIgnore", msgbox::AbortRetryIgnore, Dismissal::Escape, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Texts, modality and the end of the program -----------------------------------------------

TEST(AMessageBox, ShowsItsPromptAsPlainTextWithItsLineBreaks) {
    QtUi ui;
    QString shown;
    // Starts as a value other than the expected one, so the test cannot pass without having read
    // the box.
    Qt::TextFormat format = Qt::AutoText;
    WhenNextModalShows read([&](QWidget& modal) {
        auto& box = as<QMessageBox>(modal);
        shown = box.text();
        format = box.textFormat();
        box.button(B::Ok)->click();
    });
    ui.messageBox({u"<b>Save</b> first.\r\n\r\nSelect OK to continue.", {}, msgbox::OkOnly});
    // The tags stay visible as characters, and each \r\n arrives as a single \n, so the two in a
    // row still leave one blank line.
    EXPECT_EQ(shown, "<b>Save</b> first.\n\nSelect OK to continue.");
    // Under AutoText Qt would take the <b> for markup and show bold text instead of the tags.
    EXPECT_EQ(format, Qt::PlainText);
}

struct TitleCase {
    const char* name;
    const char* title;
    const char* shown;
};

class ATitle : public testing::TestWithParam<TitleCase> {};

// "Qt backend tests" is the application name that main.cpp sets before the tests run, so the two
// have to be changed together.
TEST_P(ATitle, IsShownAsGivenOrAsTheProgramsNameWhenEmpty) {
    QtUi ui;
    QString shown;
    WhenNextModalShows read([&](QWidget& modal) {
        shown = modal.windowTitle();
        as<QMessageBox>(modal).button(B::Ok)->click();
    });
    ui.messageBox({u"File is already open", runtime::ascii(GetParam().title), msgbox::OkOnly});
    EXPECT_EQ(shown, GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Titles, ATitle,
                         testing::Values(TitleCase{"Given", "Save files before continuing",
                                                   "Save files before continuing"},
                                         TitleCase{"Empty", "", "Qt backend tests"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AMessageBox, IsModalToTheProgramOverItsActiveWindow) {
    QtUi ui;
    constexpr platform::WindowDesign design{"frmOwner", "Owner", 600, 390, 3000, 1500, {}};
    const auto window = ui.createWindow(design);
    window->show();
    // Lets the activation of the window arrive before the active window is read.
    QCoreApplication::processEvents();
    QWidget* const owner = QApplication::activeWindow();
    ASSERT_NE(owner, nullptr);

    WhenNextModalShows check([&](QWidget& modal) {
        EXPECT_EQ(modal.windowModality(), Qt::ApplicationModal);
        EXPECT_EQ(modal.parentWidget(), owner);
        as<QMessageBox>(modal).button(B::Ok)->click();
    });
    ui.messageBox({u"File is already open", {}, msgbox::OkOnly});
    EXPECT_TRUE(check.ran());
}

// The box opens over the program's window even where the desktop leaves no window of the program active: after
// an earlier box closed, or while another program's window is active (here a window that the ui did not make).
struct OwnerCase {
    const char* name;
    bool earlierBox;
    bool foreignWindowActive;
};

class TheOwnerOfABox : public testing::TestWithParam<OwnerCase> {};

// Covers two relations: the widget parent within Qt, and the transient parent that tells the
// window system which window the box belongs to.
TEST_P(TheOwnerOfABox, IsTheProgramsWindowWhichIsActiveAgainOnceTheBoxCloses) {
    QtUi ui;
    constexpr platform::WindowDesign design{"frmOwner", "Owner", 600, 390, 3000, 1500, {}};
    const auto window = ui.createWindow(design);
    window->show();
    QCoreApplication::processEvents();
    QWidget* const owner = QApplication::activeWindow();
    ASSERT_NE(owner, nullptr);
    if (GetParam().earlierBox) {
        WhenNextModalShows close([](QWidget& modal) { as<QMessageBox>(modal).button(B::Ok)->click(); });
        ui.messageBox({u"Done", {}, msgbox::OkOnly});
        QCoreApplication::processEvents();
        // Checked between the boxes so that a failure shows whether the first or the second one
        // lost the active window.
        EXPECT_EQ(QApplication::activeWindow(), owner);
    }
    // Made directly and not through `ui`, which therefore has no record of it; it stays hidden
    // unless the case asks for it.
    QWidget foreign;
    if (GetParam().foreignWindowActive) {
        foreign.show();
        foreign.activateWindow();
        QCoreApplication::processEvents();
        // If the foreign window had not become active, the case would only repeat the one without
        // it.
        ASSERT_EQ(QApplication::activeWindow(), &foreign);
    }

    QWidget* parent = nullptr;
    QWindow* transientParent = nullptr;
    WhenNextModalShows check([&](QWidget& modal) {
        parent = modal.parentWidget();
        // The window handle exists by now, as the action runs only once the box is visible.
        transientParent = modal.windowHandle()->transientParent();
        as<QMessageBox>(modal).button(B::Ok)->click();
    });
    ui.messageBox({u"File is already open", {}, msgbox::OkOnly});
    EXPECT_EQ(parent, owner);
    EXPECT_EQ(transientParent, owner->windowHandle());
    QCoreApplication::processEvents();
    // Also holds where the foreign window was active before: closing the box activates the owner,
    // not the window that was in front earlier.
    EXPECT_EQ(QApplication::activeWindow(), owner);
}

// Covers the four combinations of the two conditions, so each is tested alone, together and
// absent.
INSTANTIATE_TEST_SUITE_P(Boxes, TheOwnerOfABox,
                         testing::Values(OwnerCase{"First", false, false}, OwnerCase{"AfterAnEarlierBox", true, false},
                                         OwnerCase{"WhileAnotherProgramIsActive", false, true},
                                         OwnerCase{"AfterAnEarlierBoxWhileAnotherProgramIsActive", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AMessageBox, ClosedByTheEndOfTheProgramLetsNoLaterStepOfItsCallerRun) {
    QtUi ui;
    bool closed = false;
    WhenNextModalShows endProgram([&](QWidget& modal) {
        ui.quit();
        // Read straight after quit(), still inside the box's own loop, so the box has to be gone
        // by the time quit() returns and not at some later event.
        closed = !modal.isVisible();
    });
    EXPECT_THROW(ui.messageBox({u"Go on?", {}, saveFilesStyle}), runtime::ProgramEnded);
    EXPECT_TRUE(closed);
}

TEST(AMessageBox, IsNotShownOnceTheProgramHasEnded) {
    QtUi ui;
    ui.quit();
    // Closes a box that appears against expectation, so the test fails rather than waits for an
    // answer.
    WhenNextModalShows anyBox([](QWidget& modal) { modal.close(); });
    EXPECT_THROW(ui.messageBox({u"Go on?", {}, msgbox::OkOnly}), runtime::ProgramEnded);
    // Gives the pending poll a turn; without it ran() could be false merely because the timer had
    // not fired yet.
    QCoreApplication::processEvents();
    EXPECT_FALSE(anyBox.ran());
}

}  // namespace
