// Windows built from a design, their controls, and the screen, as a person meets them.
#include "platform/qt/qt_ui.h"

#include "next_modal.h"
#include "pellany/wManWin.h"
#include "runtime/stances.h"
#include "tessaly2/frmCorrtabl.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

// Readable failure messages for the texts that tests compare.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace {

using platform::BorderStyle;
using platform::ControlDesign;
using platform::ControlKind;
using platform::ScrollBars;
using platform::qt::QtUi;
using runtime::Text;

// The correlation applet's window, whose twips all fall on whole pixels at 15 twips per pixel.
constexpr ControlDesign testControls[] = {
    {.name = "Label1", .kind = ControlKind::Label, .caption = "Information about the applet:", .left = 240,
     .top = 120, .width = 4455, .height = 255, .tabIndex = 5},
    {.name = "Text1", .kind = ControlKind::TextBox, .caption = "", .left = 240, .top = 360, .width = 5655,
     .height = 1095, .tabIndex = 4, .multiLine = true, .scrollBars = ScrollBars::Vertical, .locked = true},
    {.name = "cmdRemove", .kind = ControlKind::CommandButton, .caption = "Re&move Upper Diagonal", .left = 240,
     .top = 1560, .width = 2055, .height = 375, .tabIndex = 0},
    {.name = "cmdRestore", .kind = ControlKind::CommandButton, .caption = "Re&store Upper Diagonal", .left = 2400,
     .top = 1560, .width = 2055, .height = 375, .tabIndex = 6, .enabled = false},
    {.name = "cmdExit", .kind = ControlKind::CommandButton, .caption = "E&xit", .left = 4560, .top = 1560,
     .width = 1335, .height = 375, .tabIndex = 3},
    {.name = "Label2", .kind = ControlKind::Label, .caption = "Current Status:", .left = 240, .top = 2160,
     .width = 1215, .height = 255, .tabIndex = 1},
    {.name = "lblStatus", .kind = ControlKind::Label, .caption = "", .left = 1560, .top = 2160, .width = 3855,
     .height = 255, .tabIndex = 2, .border = BorderStyle::FixedSingle},
};
// The four numbers are left, top, width and height in twips. At 15 twips per pixel they give a
// frame corner at (40, 26) and a client area of 408 by 174 pixels, which the placement tests below
// expect.
constexpr platform::WindowDesign testDesign{"frmTest", "Correlation Matrix Upper Diagonal", 600, 390, 6120, 2610,
                                            testControls};
// A window without controls, whose part is to take the activation away from the first one.
constexpr platform::WindowDesign otherDesign{"frmOther", "Other", 7000, 390, 1500, 1500, {}};

// Finds a window by its widget's object name, which has to equal the name in the design. It throws
// rather than return null, so a caller can bind the result to a reference.
QWidget& topLevel(const char* name) {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String(name)) return *widget;
    throw std::logic_error(std::string("no window named ") + name);
}

// Builds a new ui and window for each test but does not show them, so that a test can change
// states or set handlers before it calls open(). Tests drive the window from two sides: through
// the platform interface (window) and through the Qt widgets behind it (widget and control()).
class AWindow : public testing::Test {
protected:
    // The lookup matches the type as well as the name: control<QLabel>("cmdRemove") throws, just
    // as an unknown name does.
    template <class Widget = QWidget>
    Widget& control(const char* name) {
        auto* found = widget.findChild<Widget*>(QLatin1String(name));
        if (!found) throw std::logic_error(std::string("no control named ") + name);
        return *found;
    }

    // Shown and active, as when a person starts the program.
    void open() {
        window->show();
        // Handles the events that showing has posted, so that activation and the first focus are
        // settled before a test sends keys or asks for the focus.
        QCoreApplication::processEvents();
    }

    // Asks the window for its own focus widget, which it remembers even while another window is
    // active. Gives an empty string when there is none.
    std::string focusName() { return widget.focusWidget() ? widget.focusWidget()->objectName().toStdString() : ""; }

    // Each button click of the window, by name, in order.
    void recordClicks() {
        // The disabled cmdRestore gets a handler too, so that a click wrongly let through would
        // show up in the list. Each lambda copies the pointer to its name, a literal that outlives
        // the loop.
        for (const char* name : {"cmdRemove", "cmdRestore", "cmdExit"})
            window->onClick(name, [this, name] { clicks.push_back(name); });
    }

    // The order of these members matters: the window is made from the ui, and the widget is then
    // looked up by name, so it must exist by then. Destruction runs the other way, and the window
    // goes before its ui.
    QtUi ui;
    std::unique_ptr<platform::Window> window = ui.createWindow(testDesign);
    // Refers to a widget that the window owns. Once an unloaded window's deferred deletion has
    // run, this reference must not be used any more.
    QWidget& widget = topLevel("frmTest");
    std::vector<std::string> clicks;
};

// ---- Places and sizes ------------------------------------------------------------------------

TEST(AScreen, CountsFifteenTwipsPerPixelAtNinetySixDotsPerInch) {
    // An inch has 1440 twips, so 96 dots per inch give 1440 / 96 = 15. The pixel values in the
    // tests below rest on this, and a screen of another density would fail them.
    QtUi ui;
    EXPECT_FLOAT_EQ(ui.twipsPerPixelX(), 15.0f);
    EXPECT_FLOAT_EQ(ui.twipsPerPixelY(), 15.0f);
}

struct Placement {
    const char* control;
    QRect pixels;
};

// AWindow is already a gtest fixture, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second testing::Test base.
class AControlOfTheDesign : public AWindow, public testing::WithParamInterface<Placement> {};

TEST_P(AControlOfTheDesign, StandsAtItsDesignPlaceInPixels) {
    // The window is not opened here, so the geometry must already be set when the window is
    // created.
    EXPECT_EQ(control(GetParam().control).geometry(), GetParam().pixels);
}

// Each value is the design's twips divided by 15. For Label1, 240, 120, 4455 and 255 become 16, 8,
// 297 and 17.
INSTANTIATE_TEST_SUITE_P(TheCorrelationWindow, AControlOfTheDesign,
                         testing::Values(Placement{"Label1", {16, 8, 297, 17}}, Placement{"Text1", {16, 24, 377, 73}},
                                         Placement{"cmdRemove", {16, 104, 137, 25}},
                                         Placement{"cmdRestore", {160, 104, 137, 25}},
                                         Placement{"cmdExit", {304, 104, 89, 25}},
                                         Placement{"Label2", {16, 144, 81, 17}},
                                         Placement{"lblStatus", {104, 144, 257, 17}}),
                         [](const auto& info) { return std::string(info.param.control); });

TEST_F(AWindow, OpensWithItsFrameAtTheDesignPlaceAndAClientAreaOfTheDesignSize) {
    open();
    EXPECT_EQ(widget.windowTitle(), "Correlation Matrix Upper Diagonal");
    // The design's place is that of the frame, while its size is that of the client area without
    // the frame. Hence frameGeometry() for the corner and size() for the extent.
    EXPECT_EQ(widget.frameGeometry().topLeft(), QPoint(40, 26));
    EXPECT_EQ(widget.size(), QSize(408, 174));
}

TEST_F(AWindow, ReportsItsPlaceAndSizeInTwipsFrameIncludedAsTheyAreNow) {
    open();
    EXPECT_FLOAT_EQ(window->left(), 600.0f);
    EXPECT_FLOAT_EQ(window->top(), 390.0f);
    EXPECT_FLOAT_EQ(window->width(), widget.frameGeometry().width() * 15.0f);
    EXPECT_FLOAT_EQ(window->height(), widget.frameGeometry().height() * 15.0f);
    // The frame adds to the design's size, by an amount that depends on the platform and may be
    // nothing, so only a lower bound is known.
    EXPECT_GE(window->width(), 6120.0f);
    EXPECT_GE(window->height(), 2610.0f);

    // After a move the new place must be reported, not the design's: 100 * 15 = 1500 and 50 * 15 =
    // 750.
    widget.move(100, 50);
    EXPECT_FLOAT_EQ(window->left(), 1500.0f);
    EXPECT_FLOAT_EQ(window->top(), 750.0f);
}

TEST_F(AWindow, HasAFixedFrameWithoutMinimiseMaximiseOrTaskbarButton) {
    EXPECT_EQ(widget.windowType(), Qt::Tool);  // utility windows are kept out of taskbars
    EXPECT_FALSE(widget.windowFlags() & Qt::WindowMinMaxButtonsHint);
    EXPECT_TRUE(widget.windowFlags() & Qt::WindowCloseButtonHint);
    // Equal minimum and maximum sizes are what keeps a person from resizing the window.
    EXPECT_EQ(widget.minimumSize(), widget.maximumSize());
    // Qt sets this attribute by itself only for windows of type Qt::Window, so a Qt::Tool window
    // must be given it explicitly.
    EXPECT_TRUE(widget.testAttribute(Qt::WA_QuitOnClose));  // closing it still ends the program
}

// ---- Focus -----------------------------------------------------------------------------------

struct TabWalk {
    const char* name;
    bool restoreEnabled;
    std::vector<std::string> focus;
};

// The length of the expected list sets the number of Tab presses: its first name is the focus
// after opening, and each further name takes one press.
class ATabWalk : public AWindow, public testing::WithParamInterface<TabWalk> {};

TEST_P(ATabWalk, MovesTheFocusInTabIndexOrderPastLabelsAndDisabledButtons) {
    // Set in both cases and before open(), so the walk does not depend on the state that the
    // design gives the button.
    window->commandButton("cmdRestore").setEnabled(GetParam().restoreEnabled);
    open();
    std::vector<std::string> focus{focusName()};
    for (std::size_t step = 1; step < GetParam().focus.size(); ++step) {
        // The key goes to whichever control has the focus now. When that is Text1, Tab has to
        // leave the box instead of being taken as input to a multi-line text.
        QTest::keyClick(widget.focusWidget(), Qt::Key_Tab);
        focus.push_back(focusName());
    }
    EXPECT_EQ(focus, GetParam().focus);
}

// The tab indexes are cmdRemove 0, Label2 1, lblStatus 2, cmdExit 3, Text1 4, Label1 5 and
// cmdRestore 6. Leaving out the labels gives the lists below, and the repeated cmdRemove at the
// end shows that the walk wraps round.
INSTANTIATE_TEST_SUITE_P(
    TheCorrelationWindow, ATabWalk,
    testing::Values(TabWalk{"WhileRestoreIsDisabled", false, {"cmdRemove", "cmdExit", "Text1", "cmdRemove"}},
                    TabWalk{"WhileRestoreIsEnabled", true,
                            {"cmdRemove", "cmdExit", "Text1", "cmdRestore", "cmdRemove"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AWindow, OpensWithTheFocusOnTheLowestTabIndexThatTakesIt) {
    open();
    EXPECT_EQ(QApplication::activeWindow(), &widget);
    EXPECT_EQ(focusName(), "cmdRemove");
}

TEST_F(AWindow, OpensWithTheFocusPastAFirstButtonDisabledBeforeItShows) {
    // With index 0 disabled and 1 and 2 belonging to labels, the next control that can take the
    // focus is cmdExit at 3.
    window->commandButton("cmdRemove").setEnabled(false);
    open();
    EXPECT_EQ(focusName(), "cmdExit");
}

TEST_F(AWindow, TakesTheFocusBackFromAnotherWindowOfTheProgram) {
    open();
    const auto other = ui.createWindow(otherDesign);
    other->show();
    QCoreApplication::processEvents();
    // Unless the other window has really become active, the checks after setFocus() would pass
    // without proving anything.
    ASSERT_EQ(QApplication::activeWindow(), &topLevel("frmOther"));

    window->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), &widget);
    // This is the focus of the whole program. The window's own focusWidget() would name cmdRemove
    // even while the other window was active.
    EXPECT_EQ(QApplication::focusWidget(), &control("cmdRemove"));
}

// ---- Controls --------------------------------------------------------------------------------

TEST_F(AWindow, ShowsTheEnabledStatesOfItsDesignAndOfLaterChanges) {
    // States are read both from the platform's control and from the Qt widget, so that neither can
    // change without the other. The reference taken here must still report the change made through
    // it further down.
    auto& restore = window->commandButton("cmdRestore");
    EXPECT_FALSE(restore.enabled());
    EXPECT_FALSE(control("cmdRestore").isEnabled());

    restore.setEnabled(true);
    window->commandButton("cmdRemove").setEnabled(false);
    EXPECT_TRUE(control("cmdRestore").isEnabled());
    EXPECT_FALSE(control("cmdRemove").isEnabled());
    EXPECT_TRUE(restore.enabled());
}

struct AccessKey {
    const char* name;
    Qt::Key key;
    std::vector<std::string> clicks;
};

// An access key is the letter after the ampersand in a caption: "Re&move" answers to Alt+M and
// "E&xit" to Alt+X.
class AnAccessKey : public AWindow, public testing::WithParamInterface<AccessKey> {};

TEST_P(AnAccessKey, ClicksItsButtonAtOnceUnlessTheButtonIsDisabled) {
    recordClicks();
    open();
    // The key is sent to the window, not to the button, and Qt matches shortcuts against the
    // active window, which is why open() comes first.
    QTest::keyClick(&widget, GetParam().key, Qt::AltModifier);
    EXPECT_EQ(clicks, GetParam().clicks);
}

INSTANTIATE_TEST_SUITE_P(TheCorrelationWindow, AnAccessKey,
                         testing::Values(AccessKey{"AltMForRemove", Qt::Key_M, {"cmdRemove"}},
                                         AccessKey{"AltXForExit", Qt::Key_X, {"cmdExit"}},
                                         AccessKey{"AltSForTheDisabledRestore", Qt::Key_S, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ClickKey {
    const char* name;
    const char* focus;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    std::vector<std::string> clicks;
};

// Return and the keypad's Enter are different keys in Qt, so each has its own case. Outside a
// QDialog a QPushButton is not auto-default, so a click by Return needs checking apart from one by
// Space.
class AKeyOnTheFocus : public AWindow, public testing::WithParamInterface<ClickKey> {};

TEST_P(AKeyOnTheFocus, ClicksTheFocusedButtonOnly) {
    recordClicks();
    open();
    control(GetParam().focus).setFocus();
    // With the focus in Text1 the expected list is empty: Return there must not fall through to a
    // button as it would to a dialog's default button.
    QTest::keyClick(widget.focusWidget(), GetParam().key, GetParam().modifiers);
    EXPECT_EQ(clicks, GetParam().clicks);
}

INSTANTIATE_TEST_SUITE_P(
    TheCorrelationWindow, AKeyOnTheFocus,
    testing::Values(ClickKey{"ReturnOnRemove", "cmdRemove", Qt::Key_Return, Qt::NoModifier, {"cmdRemove"}},
                    ClickKey{"ReturnOnExit", "cmdExit", Qt::Key_Return, Qt::NoModifier, {"cmdExit"}},
                    ClickKey{"KeypadEnterOnExit", "cmdExit", Qt::Key_Enter, Qt::KeypadModifier, {"cmdExit"}},
                    ClickKey{"SpaceOnExit", "cmdExit", Qt::Key_Space, Qt::NoModifier, {"cmdExit"}},
                    ClickKey{"ReturnInTheLockedBox", "Text1", Qt::Key_Return, Qt::NoModifier, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AWindow, ReadsTextsBackExactlyAsWritten) {
    // A lone LF is kept as written too: the box shows it as a line break but must not read it back as CR LF.
    const Text helpText = u"- One paragraph.\r\n\r\n(1) A step\r\n(2) Another\r\n\r\nCoded by: us\n";
    // The text cannot be recovered from the Qt box, because toPlainText() gives "\n" for "\r\n"
    // and for a lone "\n" alike. What text() returns must therefore be kept apart from what the
    // box shows.
    window->textBox("Text1").setText(helpText);
    window->label("lblStatus").setCaption(u"Hiding R & S cells ");

    EXPECT_EQ(window->textBox("Text1").text(), helpText);
    EXPECT_EQ(control<QPlainTextEdit>("Text1").toPlainText(),
              QStringLiteral("- One paragraph.\n\n(1) A step\n(2) Another\n\nCoded by: us\n"));
    EXPECT_EQ(window->label("lblStatus").caption(), u"Hiding R & S cells ");
    EXPECT_EQ(control<QLabel>("lblStatus").text(), "Hiding R & S cells ");
    // A button's caption is read back with its ampersand, although the ampersand is not drawn.
    EXPECT_EQ(window->commandButton("cmdRemove").caption(), u"Re&move Upper Diagonal");
}

// The applets' texts may hold any code unit: a zero, or half of a pair that a procedure cut in two.
TEST_F(AWindow, ShowsEveryCodeUnitOfACaptionAsGiven) {
    // Lone surrogates would be replaced on a way through UTF-8, and a conversion that stops at a
    // zero would keep just the "a". The units must therefore be copied one by one, by count.
    const Text units{u'a', u'\0', char16_t(0xD800), u'\u00fc', char16_t(0xDC00), char16_t(0xFFFF)};
    window->label("lblStatus").setCaption(units);
    const QString shown = control<QLabel>("lblStatus").text();
    // The loop indexes both strings by the same position, so their lengths must agree before it
    // runs.
    ASSERT_EQ(shown.size(), static_cast<qsizetype>(units.size()));
    for (qsizetype i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i].unicode(), units[i]) << i;
    EXPECT_EQ(platform::qt::fromQString(shown), units);
}

TEST_F(AWindow, ShowsLabelsAsPlainTextWithoutAccessKeys) {
    // A QLabel that guesses its format would take this caption for rich text, and the ampersand
    // could be taken for an access key. Alt+S is also the key of cmdRestore, which the design
    // disables.
    window->label("Label2").setCaption(u"<b>&Status</b>");
    recordClicks();
    open();
    QTest::keyClick(&widget, Qt::Key_S, Qt::AltModifier);

    EXPECT_EQ(control<QLabel>("Label2").textFormat(), Qt::PlainText);
    EXPECT_EQ(focusName(), "cmdRemove");  // Alt+S neither moved the focus nor clicked the disabled Restore
    EXPECT_TRUE(clicks.empty());
}

// Without the face of the dialog font, the desktop's sans-serif stands in, and no width can be promised.
bool dialogFontInstalled() {
    return QFontDatabase::families().contains(QString::fromLatin1(platform::qt::dialogFontFamily));
}
constexpr char noDialogFont[] = "the dialog font is not installed: scripts/install-deps.sh installs it";

TEST_F(AWindow, ShowsEveryCaptionWholeWithinItsControl) {
    if (!dialogFontInstalled()) GTEST_SKIP() << noDialogFont;
    const Text longest = u"Information about Correlation Matrix Upper Diagonal Applet:";
    window->label("Label1").setCaption(longest);
    for (const char* name : {"Label1", "Label2"}) {
        const QLabel& label = control<QLabel>(name);
        // A label may fill its whole content area, which excludes any frame.
        EXPECT_LE(label.fontMetrics().horizontalAdvance(label.text()), label.contentsRect().width()) << name;
    }
    for (const char* name : {"cmdRemove", "cmdRestore", "cmdExit"}) {
        const QPushButton& button = control<QPushButton>(name);
        // The ampersand is not drawn and so is not measured; text() returns a copy, so the button
        // keeps its own. The text must be strictly narrower than the button, whose width includes
        // its border.
        EXPECT_LT(button.fontMetrics().horizontalAdvance(button.text().remove(QLatin1Char('&'))), button.width())
            << name;
    }
    EXPECT_EQ(control<QLabel>("lblStatus").font().pointSizeF(), 8.0);  // a caption that fits keeps the dialog font
}

// The text of a label at each of its paints.
class PaintedTexts final : public QObject {
public:
    // Qt drops a filter object by itself when the object is destroyed, but the label is held by
    // reference and so must outlive this recorder.
    explicit PaintedTexts(QLabel& label) : label_(label) { label.installEventFilter(this); }
    std::vector<QString> texts;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A filter sees the event before the label does, so the recorded text is the one about to
        // be painted.
        if (watched == &label_ && event->type() == QEvent::Paint) texts.push_back(label_.text());
        // False passes the event on, so the label still paints itself.
        return false;
    }

private:
    QLabel& label_;
};

// A handler's host calls block the window's thread, so a caption must be on the screen before the handler returns.
TEST_F(AWindow, PaintsEachCaptionAsSoonAsItIsSetWhileAClickRuns) {
    open();
    PaintedTexts painted(control<QLabel>("lblStatus"));
    std::vector<QString> paintedDuringClick;
    // The list is copied inside the handler, because a paint that came only after the handler
    // returned would otherwise look the same. Setting two captions in a row also shows that the
    // first is painted and not merged into the second.
    window->onClick("cmdRemove", [&] {
        window->label("lblStatus").setCaption(u"Opening Employee data.sav Data File");
        window->label("lblStatus").setCaption(u"Removing upper diagonal cells");
        paintedDuringClick = painted.texts;
    });
    QCoreApplication::processEvents();
    // Drops the paints caused by opening, so that the list holds those made during the click and
    // no others.
    painted.texts.clear();

    control<QPushButton>("cmdRemove").click();
    EXPECT_EQ(paintedDuringClick,
              (std::vector<QString>{"Opening Employee data.sav Data File", "Removing upper diagonal cells"}));
}

// Every caption of the applets' designs, and the longest that their handlers set, at the design's 8 points and
// unshrunk. A label's trailing blanks may be cut off unseen.
struct DesignFit {
    const char* name;
    // Held by reference, so the design must live as long as the test parameters, which gtest keeps
    // until the program ends.
    const platform::WindowDesign& design;
    std::vector<std::pair<const char*, Text>> captionsSet;
};

class TheCaptionsOfADesign : public testing::TestWithParam<DesignFit> {};

TEST_P(TheCaptionsOfADesign, FitTheirControlsInTheDialogFontAtEightPoints) {
    if (!dialogFontInstalled()) GTEST_SKIP() << noDialogFont;
    QtUi ui;
    ASSERT_FLOAT_EQ(ui.twipsPerPixelX(), 15.0f) << "the designs are measured at 96 dots per inch";
    const auto window = ui.createWindow(GetParam().design);
    for (const auto& [label, caption] : GetParam().captionsSet) window->label(label).setCaption(caption);
    QWidget& widget = topLevel(GetParam().design.name);

    for (const ControlDesign& design : GetParam().design.controls) {
        // Text boxes and file dialogs have no caption drawn within their bounds, so there is
        // nothing to measure.
        if (design.kind != ControlKind::Label && design.kind != ControlKind::CommandButton) continue;
        const auto* control = widget.findChild<QWidget*>(QLatin1String(design.name));
        ASSERT_NE(control, nullptr) << design.name;
        // QFontInfo tells which font is really used, whereas QFont::family() repeats the one asked
        // for and would hide a substitute.
        EXPECT_EQ(QFontInfo(control->font()).family(), platform::qt::dialogFontFamily) << design.name;
        // A smaller font could make a long caption fit, so the size is checked besides the width.
        EXPECT_EQ(control->font().pointSizeF(), 8.0) << design.name;
        if (const auto* label = qobject_cast<const QLabel*>(control)) {
            const QString shown = label->text().trimmed();
            EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width())
                << design.name << ": " << shown.toStdString();
        } else {
            const auto* button = qobject_cast<const QPushButton*>(control);
            EXPECT_LT(button->fontMetrics().horizontalAdvance(button->text().remove(QLatin1Char('&'))),
                      button->width())
                << design.name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    TheApplets, TheCaptionsOfADesign,
    testing::Values(DesignFit{"TheCorrelationWindow",
                              tessaly2::frmCorrtabl::design,
                              {{"lblStatus", u"Restoring upper diagonal of each matrix"}}},
                    // The file name as shown: shortened to 39 characters.
                    DesignFit{"TheLastIndexWindow",
                              pellany::wManWin::design,
                              {{"lblFileName", u"/ho../kestrum/Output/Employee data1.kno"}, {"lblIndex", u"1234"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AWindow, DrawsAThinSingleBorderAroundTheBorderedLabelOnly) {
    EXPECT_EQ(control<QLabel>("lblStatus").frameShape(), QFrame::Box);
    EXPECT_EQ(control<QLabel>("lblStatus").lineWidth(), 1);
    EXPECT_EQ(control<QLabel>("Label2").frameShape(), QFrame::NoFrame);
}

TEST_F(AWindow, KeepsTheTextOfItsLockedBoxAgainstTypingButLetsItBeSelected) {
    window->textBox("Text1").setText(u"Read me\r\n");
    open();
    auto& box = control<QPlainTextEdit>("Text1");
    box.setFocus();
    QTest::keyClicks(&box, QStringLiteral("typed"));
    QTest::keyClick(&box, Qt::Key_Delete);
    // Nothing has moved the cursor from the start of the text, so Shift+End selects the first
    // line, "Read me". Delete at that place would have removed the "R" from an editable box.
    QTest::keyClick(&box, Qt::Key_End, Qt::ShiftModifier);

    EXPECT_EQ(window->textBox("Text1").text(), u"Read me\r\n");
    EXPECT_EQ(box.toPlainText(), "Read me\n");
    EXPECT_TRUE(box.textCursor().hasSelection());
}

TEST_F(AWindow, ShowsItsLockedBoxWithAScrollBarBlackOnWhiteUnderAnArrow) {
    const auto& box = control<QPlainTextEdit>("Text1");
    EXPECT_TRUE(box.isReadOnly());
    EXPECT_EQ(box.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(box.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // Wrapping at the widget's width goes with having no horizontal bar: longer lines would
    // otherwise be out of reach.
    EXPECT_EQ(box.lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(box.palette().color(QPalette::Base), QColor(Qt::white));
    EXPECT_EQ(box.palette().color(QPalette::Text), QColor(Qt::black));
    // The viewport is the part of the box that lies under the pointer, and QPlainTextEdit gives it
    // a text cursor by default.
    EXPECT_EQ(box.viewport()->cursor().shape(), Qt::ArrowCursor);
}

// Three ways to fail: no such name, a name of another kind, and a click handler for a control that
// is no button. A wrong name is thus reported at the call and not ignored.
TEST_F(AWindow, RefusesAControlNameThatItsDesignLacksOrGivesToAnotherKind) {
    EXPECT_THROW(window->commandButton("cmdNone"), std::logic_error);
    EXPECT_THROW(window->label("cmdRemove"), std::logic_error);
    EXPECT_THROW(window->onClick("Label1", [] {}), std::logic_error);
}

// ---- Clicks, unloading and the end of the program ---------------------------------------------

TEST_F(AWindow, RunsTheHandlerOfAClickedButton) {
    recordClicks();
    open();
    QTest::mouseClick(&control("cmdExit"), Qt::LeftButton);
    EXPECT_EQ(clicks, std::vector<std::string>{"cmdExit"});
}

TEST_F(AWindow, EndsTheProgramWithTheStandardMessageWhenAnErrorLeavesAClick) {
    // raise() throws, and Qt does not support exceptions passing through its event handling, so
    // the backend has to catch the error at the edge of the click.
    window->onClick("cmdRemove", [] { runtime::raise(runtime::ErrorCode::ObjectNotSet); });
    open();
    QString text, title;
    // Must be set up before the click, which does not return until the message box has been
    // answered. The texts are copied out because the box need not exist afterwards.
    WhenNextModalShows readAndClose([&](QWidget& modal) {
        auto& box = as<QMessageBox>(modal);
        text = box.text();
        title = box.windowTitle();
        box.button(QMessageBox::Ok)->click();
    });
    control<QPushButton>("cmdRemove").click();

    EXPECT_EQ(text, "Run-time error '91':\n\nObject variable not set");
    EXPECT_EQ(title, "Qt backend tests");
    EXPECT_TRUE(ui.programEnded());
    EXPECT_FALSE(widget.isVisible());
}

TEST_F(AWindow, EndsTheProgramWithoutAMessageWhenAClickEndsIt) {
    bool laterStepRan = false;
    window->onClick("cmdExit", [&] {
        // Must not return to the handler: laterStepRan stays false only if the rest of the handler
        // is abandoned.
        runtime::endProgram();
        laterStepRan = true;
    });
    open();
    // A trap for a box that should not come. It closes whatever does appear, so that the test
    // fails instead of waiting for an answer.
    WhenNextModalShows anyBox([](QWidget& modal) { modal.close(); });
    control<QPushButton>("cmdExit").click();

    EXPECT_TRUE(ui.programEnded());
    EXPECT_FALSE(laterStepRan);
    EXPECT_FALSE(widget.isVisible());
    // Gives a box that was merely delayed the chance to show before its absence is checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(anyBox.ran());
}

TEST_F(AWindow, RunsNoHandlerOnceTheProgramHasEnded) {
    recordClicks();
    open();
    ui.quit();
    // click() works on a hidden button as well, so hiding the window alone would not keep the
    // handler from running.
    control<QPushButton>("cmdExit").click();
    EXPECT_TRUE(clicks.empty());
}

// Both tests below would hang, not fail, if the main loop kept running; CTest's timeout then fails them.
TEST_F(AWindow, EndsTheMainLoopWhenClosedByAnyMeans) {
    open();
    // The timer fires only when the main loop runs, so the window is closed from inside exec(), as
    // it would be by a person.
    QTimer::singleShot(0, &widget, [this] { widget.close(); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
}

TEST(AnEndDuringStartUp, EndsTheMainLoopAsSoonAsItRuns) {
    QtUi ui;
    // Qt ignores a request to quit while no main loop is running, so the ui has to remember this
    // one and act on it when exec() starts.
    ui.quit();
    EXPECT_EQ(QCoreApplication::exec(), 0);
}

TEST_F(AWindow, ClosesAndDeletesItsWidgetWhenUnloaded) {
    open();
    // A QPointer turns null when its widget is destroyed, which makes the deletion visible to the
    // test.
    const QPointer<QWidget> unloaded = &widget;
    window->unload();
    // The widget may still be used here because its deletion is deferred; a handler can thus
    // unload its own window without destroying the button whose click is running.
    EXPECT_FALSE(unloaded->isVisible());

    // Processing events from here would not carry out a deferred deletion, so it is asked for by
    // name. From this line on, widget refers to nothing.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(unloaded.isNull());
    EXPECT_EQ(window->commandButton("cmdExit").caption(), u"E&xit");  // the applet may still hold its controls
}

// ---- The programs' icons --------------------------------------------------------------------

class AProgramsIcon : public testing::TestWithParam<const char*> {};

// Each program embeds its SVG and sets it as the icon of its windows; Qt draws an SVG only with its SVG plugin.
TEST_P(AProgramsIcon, DrawsFromItsSvgAtTheSizesOfTitleBarsAndTaskbars) {
    const QIcon icon(QStringLiteral(TESSALY_ICON_DIR "/%1.svg").arg(QLatin1String(GetParam())));
    for (const int size : {16, 32, 48}) {
        const QImage image = icon.pixmap(size, size).toImage();
        // Without the plugin the icon yields a null pixmap, and the checks that follow would say
        // little about the cause.
        ASSERT_FALSE(image.isNull()) << size << " pixels: is Qt's SVG plugin (libqt6svg6) installed?";
        EXPECT_EQ(image.size(), QSize(size, size));
        // An image can have the right size and still be fully transparent, so the alpha of one
        // pixel is checked, at (8, 8) for size 16.
        EXPECT_NE(image.pixelColor(size / 2, size / 2).alpha(), 0) << size << " pixels: nothing drawn in the middle";
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, AProgramsIcon, testing::Values("tessaly2", "pellany"),
                         [](const auto& info) { return std::string(info.param); });

// ---- The pointer -----------------------------------------------------------------------------

struct PointerCase {
    const char* name;
    // Set in this order. The list must not be empty, since its last entry is the shape that the ui
    // is expected to report.
    std::vector<std::int16_t> shapes;
    bool busy;
};

class ThePointer : public testing::TestWithParam<PointerCase> {};

// Qt keeps override cursors on a stack, on which two busy settings could need two restores. The
// cases with 11 given twice check that a single 0 is enough.
TEST_P(ThePointer, ShowsTheBusyShapeOverTheWholeProgramUntilTheDefaultRestoresIt) {
    QtUi ui;
    for (const std::int16_t shape : GetParam().shapes) ui.setMousePointer(shape);
    EXPECT_EQ(ui.mousePointer(), GetParam().shapes.back());
    if (GetParam().busy) {
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    } else {
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, ThePointer,
                         testing::Values(PointerCase{"Busy", {11}, true}, PointerCase{"BusyTwice", {11, 11}, true},
                                         PointerCase{"DefaultAfterBusy", {11, 0}, false},
                                         PointerCase{"DefaultAfterBusyTwice", {11, 11, 0}, false},
                                         PointerCase{"DefaultAlone", {0}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ThePointerOfAnEndedUi, IsRestoredWhenTheUiGoes) {
    { QtUi ui; ui.setMousePointer(platform::pointer::Busy); }
    // The override cursor belongs to the application and not to the ui, so a ui that left it set
    // would pass it on to whatever runs next.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

}  // namespace
