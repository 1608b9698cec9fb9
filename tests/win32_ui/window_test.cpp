// The applets' window designs as Win32 windows: places and sizes, frame, controls, tab order, first focus,
// access keys, Enter, the pointer, and the end of the program by a click, an error or the close button.
#include "platform/win32/win32_ui.h"

#include "pellany/wManWin.h"
#include "person.h"
#include "runtime/stances.h"
#include "tessaly2/frmCorrtabl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using platform::WindowDesign;
using platform::win32::Win32Ui;
using namespace win32test;

// A twip is 1/1440 inch, so at 96 pixels to the inch one pixel is 1440 / 96 = 15 twips.
constexpr float twipsPerPixelAt96Dpi = 15.0f;

// The case tables take the addresses of these designs, so the tests work on the program's own
// designs and not on copies.
const WindowDesign& tessaly2Design = tessaly2::frmCorrtabl::design;
const WindowDesign& pellanyDesign = pellany::wManWin::design;

// Gives the control's position in the design's list, from which its window id is built. An unknown
// name is recorded as a failure, and the -1 then makes an id one below the first control's.
int controlIndex(const WindowDesign& design, const char* name) {
    for (std::size_t i = 0; i < design.controls.size(); ++i)
        if (std::strcmp(design.controls[i].name, name) == 0) return static_cast<int>(i);
    ADD_FAILURE() << design.name << " has no control " << name;
    return -1;
}

// Ids follow the order of design.controls: the control at index 2 has firstControlId + 2. If the
// backend numbered its controls in another way, each lookup by name here would find the wrong
// window or none.
HWND controlOf(HWND window, const WindowDesign& design, const char* name) {
    return GetDlgItem(window, platform::win32::firstControlId + controlIndex(design, name));
}

// The name is cut at 63 characters, well above the "Static", "Edit" and "Button" that the cases
// expect.
std::wstring classOf(HWND window) {
    wchar_t name[64] = L"";
    GetClassNameW(window, name, 64);
    return name;
}

// Reads the text that the system holds for the window, so tests can compare it with what the
// platform objects report. Ampersands come back as stored, and the final resize drops the place
// kept for the closing zero.
std::wstring textOf(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

// Each test keeps its window in a local variable, which is destroyed before the fixture and so
// before the ui that made it. The desktop is declared ahead of the ui because a thread can change
// desktop only while it has no windows.
class AWindow : public testing::Test {
protected:
    ~AWindow() override { dropQuitMessage(); }

    // The design's window, shown.
    std::unique_ptr<platform::Window> show(const WindowDesign& design) {
        auto window = ui.createWindow(design);
        window->show();
        // The lookup goes by class and caption, so two open windows of the same design could be
        // confused; the tests open one at a time.
        handle = FindWindowW(platform::win32::windowClassName, platform::win32::fromUtf8(design.caption).c_str());
        // An expectation and not an assertion, because a fatal assertion cannot be used in a
        // function that returns a value. After a failure the test goes on with a null handle.
        EXPECT_NE(handle, nullptr);
        return window;
    }
    // Needs handle, so it works only after show or after a test has set handle itself.
    HWND control(const WindowDesign& design, const char* name) { return controlOf(handle, design, name); }

    OnTestDesktop desktop;
    // This name is also the title of the error box that the last test waits for, so the two have
    // to change together.
    Win32Ui ui{GetModuleHandleW(nullptr), u"tessaly2"};
    HWND handle = nullptr;
};

// ---- Places and sizes ------------------------------------------------------------------------

struct PlaceCase {
    const char* name;
    const WindowDesign* design;
    const char* control;
    const wchar_t* className;
    // Right and bottom lie just outside the control: {16, 8, 313, 25} is 297 pixels wide and 17
    // high.
    RECT pixels;  // left, top, right, bottom in the client area at 96 DPI
};

class AControlPlace : public AWindow, public testing::WithParamInterface<PlaceCase> {};

TEST_P(AControlPlace, StandsWhereItsDesignPutsIt) {
    // The designs are scaled by the screen's resolution, so the literal pixels hold only when both
    // axes give 15 twips to a pixel.
    if (ui.twipsPerPixelX() != twipsPerPixelAt96Dpi || ui.twipsPerPixelY() != twipsPerPixelAt96Dpi)
        GTEST_SKIP() << "the expected pixels are those of a 96 DPI screen";
    const auto window = show(*GetParam().design);
    const HWND child = control(*GetParam().design, GetParam().control);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(classOf(child), GetParam().className);
    RECT place{};
    GetWindowRect(child, &place);
    // The null source window means screen coordinates. A RECT is laid out as two points, so a
    // count of 2 moves both corners into the client area of the window.
    MapWindowPoints(nullptr, handle, reinterpret_cast<POINT*>(&place), 2);
    EXPECT_EQ(place.left, GetParam().pixels.left);
    EXPECT_EQ(place.top, GetParam().pixels.top);
    EXPECT_EQ(place.right, GetParam().pixels.right);
    EXPECT_EQ(place.bottom, GetParam().pixels.bottom);
}

// The rectangles are written out and not computed from the designs, so a control moved or resized
// in a design needs its row changed here. The class name also checks the kind of window: labels
// are Static, text boxes Edit, and command buttons Button.
INSTANTIATE_TEST_SUITE_P(
    Designs, AControlPlace,
    testing::Values(PlaceCase{"Tessaly2Label1", &tessaly2Design, "Label1", L"Static", {16, 8, 313, 25}},
                    PlaceCase{"Tessaly2Text1", &tessaly2Design, "Text1", L"Edit", {16, 24, 393, 97}},
                    PlaceCase{"Tessaly2Remove", &tessaly2Design, "cmdRemove", L"Button", {16, 104, 153, 129}},
                    PlaceCase{"Tessaly2Restore", &tessaly2Design, "cmdRestore", L"Button", {160, 104, 297, 129}},
                    PlaceCase{"Tessaly2Exit", &tessaly2Design, "cmdExit", L"Button", {304, 104, 393, 129}},
                    PlaceCase{"Tessaly2StatusHeading", &tessaly2Design, "Label2", L"Static", {16, 144, 97, 161}},
                    PlaceCase{"Tessaly2Status", &tessaly2Design, "lblStatus", L"Static", {104, 144, 361, 161}},
                    PlaceCase{"PellanyFileHeading", &pellanyDesign, "lblCurrentFile", L"Static", {16, 8, 81, 25}},
                    PlaceCase{"PellanyFileName", &pellanyDesign, "lblFileName", L"Static", {88, 8, 329, 25}},
                    PlaceCase{"PellanyRun", &pellanyDesign, "cmdRun", L"Button", {16, 32, 89, 57}},
                    PlaceCase{"PellanyDescription", &pellanyDesign, "txtDescription", L"Edit", {104, 32, 337, 105}},
                    PlaceCase{"PellanyIndexHeading", &pellanyDesign, "lblLastIndex", L"Static", {16, 120, 73, 137}},
                    PlaceCase{"PellanyIndex", &pellanyDesign, "lblIndex", L"Static", {88, 120, 129, 137}},
                    PlaceCase{"PellanyExit", &pellanyDesign, "cmdExit", L"Button", {264, 120, 329, 145}}),
    [](const testing::TestParamInfo<PlaceCase>& info) { return std::string(info.param.name); });

struct FrameCase {
    const char* name;
    const WindowDesign* design;
    // The place is that of the outer frame, while the size beside it is that of the client area,
    // without caption and borders.
    POINT framePlace;  // pixels on the screen at 96 DPI
    SIZE clientSize;
};

class AWindowFrame : public AWindow, public testing::WithParamInterface<FrameCase> {};

TEST_P(AWindowFrame, StandsAtTheDesignPlaceWithTheDesignClientSize) {
    if (ui.twipsPerPixelX() != twipsPerPixelAt96Dpi || ui.twipsPerPixelY() != twipsPerPixelAt96Dpi)
        GTEST_SKIP() << "the expected pixels are those of a 96 DPI screen";
    const auto window = show(*GetParam().design);
    RECT frame{};
    RECT client{};
    GetWindowRect(handle, &frame);
    GetClientRect(handle, &client);
    EXPECT_EQ(frame.left, GetParam().framePlace.x);
    EXPECT_EQ(frame.top, GetParam().framePlace.y);
    // A client rectangle starts at 0, 0, so its right and bottom are the width and height.
    EXPECT_EQ(client.right, GetParam().clientSize.cx);
    EXPECT_EQ(client.bottom, GetParam().clientSize.cy);
    // Read back in twips, the frame included.
    EXPECT_EQ(window->left(), frame.left * twipsPerPixelAt96Dpi);
    // For the first design the frame's top at 26 pixels reads back as 26 * 15 = 390 twips.
    EXPECT_EQ(window->top(), frame.top * twipsPerPixelAt96Dpi);
    // The outer width, which is more than the client's 408 pixels, or 6120 twips, in the first
    // design.
    EXPECT_EQ(window->width(), (frame.right - frame.left) * twipsPerPixelAt96Dpi);
    EXPECT_EQ(window->height(), (frame.bottom - frame.top) * twipsPerPixelAt96Dpi);
}

TEST_P(AWindowFrame, IsAFixedDialogFrameWithNoTaskbarButton) {
    const auto window = show(*GetParam().design);
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(handle, GWL_STYLE));
    const auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(handle, GWL_EXSTYLE));
    // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME. Comparing the whole mask demands
    // both, where a test for nonzero would accept a window that has only a border.
    EXPECT_EQ(style & WS_CAPTION, static_cast<DWORD>(WS_CAPTION));
    EXPECT_TRUE(style & WS_SYSMENU);
    // One mask for three styles: a sizing frame, a minimise box or a maximise box would each make
    // it nonzero.
    EXPECT_FALSE(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
    EXPECT_TRUE(exStyle & WS_EX_DLGMODALFRAME);
    // The taskbar shows unowned windows and those that ask for a button; this one is owned by a hidden window.
    EXPECT_FALSE(exStyle & (WS_EX_APPWINDOW | WS_EX_TOOLWINDOW));
    const HWND owner = GetWindow(handle, GW_OWNER);
    ASSERT_NE(owner, nullptr);
    EXPECT_FALSE(IsWindowVisible(owner));
    EXPECT_EQ(textOf(handle), platform::win32::fromUtf8(GetParam().design->caption));
}

// Each row runs through both tests above, though the frame test uses the place and size and the
// style test only the design.
INSTANTIATE_TEST_SUITE_P(Designs, AWindowFrame,
                         testing::Values(FrameCase{"Tessaly2", &tessaly2Design, {40, 26}, {408, 174}},
                                         FrameCase{"Pellany", &pellanyDesign, {63, 107}, {350, 153}}),
                         [](const testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

// ---- Controls ----------------------------------------------------------------------------------

TEST_F(AWindow, MakesTheLockedTextBoxReadOnlyWithAVerticalScrollBarAndReadsItsTextBackExactly) {
    const auto window = show(tessaly2Design);
    const HWND edit = control(tessaly2Design, "Text1");
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(edit, GWL_STYLE));
    EXPECT_TRUE(style & ES_MULTILINE);
    // Read-only and not disabled, so the box can still take the focus, which the tab order cases
    // count on.
    EXPECT_TRUE(style & ES_READONLY);
    EXPECT_TRUE(style & WS_VSCROLL);
    EXPECT_FALSE(style & WS_HSCROLL);
    // The blank line, the leading spaces and the missing last break are there to catch a round
    // trip that trims, joins or completes lines.
    const runtime::Text text = u"first line\r\n\r\n   third line\r\nlast, with no break";
    window->textBox("Text1").setText(text);
    EXPECT_EQ(window->textBox("Text1").text(), text);
    EXPECT_EQ(textOf(edit), std::wstring(platform::win32::wide(text)));
    // Locked: a person's typing changes nothing.
    PostMessageW(edit, WM_CHAR, L'x', 1);
    // The character is only queued until messages are dispatched. Without this the text would be
    // compared before the box had seen the key, and the check would prove nothing.
    pumpPending();
    EXPECT_EQ(window->textBox("Text1").text(), text);
}

// A read-only edit asks its parent for colours with WM_CTLCOLORSTATIC, as a label does, so the
// default answer would give it the grey of a label. The test sends that message itself and checks
// both parts of the answer: the returned brush, and the colours set in the device context.
TEST_F(AWindow, PaintsTheLockedTextBoxBlackOnWhite) {
    const auto window = show(tessaly2Design);
    const HWND edit = control(tessaly2Design, "Text1");
    // The context is borrowed from the edit and has to be released at the end; the parent's answer
    // changes its colours.
    const HDC dc = GetDC(edit);
    const auto brush = reinterpret_cast<HBRUSH>(
        SendMessageW(handle, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(edit)));
    EXPECT_EQ(brush, GetStockObject(WHITE_BRUSH));
    EXPECT_EQ(GetBkColor(dc), RGB(255, 255, 255));
    EXPECT_EQ(GetTextColor(dc), RGB(0, 0, 0));
    ReleaseDC(edit, dc);
}

TEST_F(AWindow, ShowsALabelCaptionAtOnceWithItsAmpersandsAsTheyAre) {
    const auto window = show(tessaly2Design);
    const HWND status = control(tessaly2Design, "lblStatus");
    EXPECT_TRUE(GetWindowLongPtrW(status, GWL_STYLE) & WS_BORDER);  // the thin single border
    // Without this style a Static control takes "&" as the mark for an underlined letter and does
    // not draw it.
    EXPECT_TRUE(GetWindowLongPtrW(status, GWL_STYLE) & SS_NOPREFIX);
    window->label("lblStatus").setCaption(u"Salary & Benefits");
    EXPECT_EQ(window->label("lblStatus").caption(), u"Salary & Benefits");
    EXPECT_EQ(textOf(status), L"Salary & Benefits");
    // Painted already: the click that set it may not come back to the message loop for a while.
    EXPECT_FALSE(GetUpdateRect(status, nullptr, FALSE));
}

// The captions keep their "&", which marks the access key: "Re&move" answers to Alt+M and
// "Re&store" to Alt+S. Restore starts disabled, and the test checks the platform object and the
// real window, so the two cannot drift apart.
TEST_F(AWindow, GivesButtonsTheirCaptionsAndEnabledStates) {
    const auto window = show(tessaly2Design);
    EXPECT_EQ(textOf(control(tessaly2Design, "cmdRemove")), L"Re&move Upper Diagonal");
    EXPECT_TRUE(IsWindowEnabled(control(tessaly2Design, "cmdRemove")));
    EXPECT_FALSE(IsWindowEnabled(control(tessaly2Design, "cmdRestore")));
    EXPECT_FALSE(window->commandButton("cmdRestore").enabled());
    window->commandButton("cmdRestore").setEnabled(true);
    EXPECT_TRUE(IsWindowEnabled(control(tessaly2Design, "cmdRestore")));
    EXPECT_EQ(window->commandButton("cmdRestore").caption(), u"Re&store Upper Diagonal");
}

TEST_F(AWindow, ThrowsForANameThatItsDesignLacks) {
    const auto window = show(tessaly2Design);
    // This control exists but is a button, so asking for it as a label must fail just as an
    // unknown name does.
    EXPECT_THROW(window->label("cmdRemove"), std::logic_error);
    EXPECT_THROW(window->onClick("Nothing", [] {}), std::logic_error);
}

// ---- Focus and keys ------------------------------------------------------------------------------

struct TabCase {
    const char* name;
    const WindowDesign* design;
    std::vector<const char*> enable;  // controls enabled before the window shows
    // The first name stands again at the end, which checks that the last Tab wraps round.
    std::vector<const char*> order;   // the focus from the first focus on, Tab by Tab, back to the first
};

class ATabOrder : public AWindow, public testing::WithParamInterface<TabCase> {};

// The window is made here and not by show, because the buttons have to be enabled before it
// appears. Each step checks the focus and then presses Tab, so a wrong move is reported by the
// next step with the name it expected.
TEST_P(ATabOrder, StartsOnTheLowestTabIndexAndFollowsTheTabIndexes) {
    auto window = ui.createWindow(*GetParam().design);
    for (const char* name : GetParam().enable) window->commandButton(name).setEnabled(true);
    window->show();
    handle = FindWindowW(platform::win32::windowClassName,
                         platform::win32::fromUtf8(GetParam().design->caption).c_str());
    const std::vector<const char*>& order = GetParam().order;
    for (std::size_t step = 0; step < order.size(); ++step) {
        const HWND expected = control(*GetParam().design, order[step]);
        ASSERT_EQ(GetFocus(), expected) << "step " << step << " should focus " << order[step];
        pressKey(handle, VK_TAB);
        // The focus moves only when the posted key is dispatched. The wait ends as soon as the
        // focus leaves the expected control, or after a second if Tab did nothing.
        pumpUntil([&] { return GetFocus() != expected; }, 1000ms);
    }
}

// A disabled control is passed over, so Restore appears only in the row that enables it, where it
// comes after Text1. The order follows the tab indexes and not the places on the window: Exit
// comes before Text1, although the box stands above it.
INSTANTIATE_TEST_SUITE_P(
    Designs, ATabOrder,
    testing::Values(
        TabCase{"Tessaly2WhenItOpens", &tessaly2Design, {}, {"cmdRemove", "cmdExit", "Text1", "cmdRemove"}},
        TabCase{"Tessaly2WithRestoreEnabled", &tessaly2Design, {"cmdRestore"},
                {"cmdRemove", "cmdExit", "Text1", "cmdRestore", "cmdRemove"}},
        TabCase{"Pellany", &pellanyDesign, {}, {"cmdRun", "txtDescription", "cmdExit", "cmdRun"}}),
    [](const testing::TestParamInfo<TabCase>& info) { return std::string(info.param.name); });

TEST_F(AWindow, MovesTheFocusOnWhenTheFocusedButtonIsDisabled) {
    const auto window = show(tessaly2Design);
    ASSERT_EQ(GetFocus(), control(tessaly2Design, "cmdRemove"));
    // Restore is enabled too, so there is a wrong choice to make: the focus must go to Exit, the
    // next in tab order after Remove, and not to Restore.
    window->commandButton("cmdRestore").setEnabled(true);
    window->commandButton("cmdRemove").setEnabled(false);
    // No messages are pumped in between, so the focus has to have moved by the time setEnabled
    // returns.
    EXPECT_EQ(GetFocus(), control(tessaly2Design, "cmdExit"));
}

struct KeyCase {
    const char* name;
    wchar_t altLetter;  // 0: Enter on the focused button instead
    const char* clicked;  // nullptr: no click
};

class AKey : public AWindow, public testing::WithParamInterface<KeyCase> {};

// All three buttons record their clicks under their own names, so a key that reaches the wrong
// button shows in the list and not only as a missing click.
TEST_P(AKey, ClicksItsButtonAtOnce) {
    const auto window = show(tessaly2Design);
    std::vector<std::string> clicks;
    // The name is captured by value because the loop variable changes, and the list by reference
    // because the test reads it afterwards.
    for (const char* name : {"cmdRemove", "cmdRestore", "cmdExit"})
        window->onClick(name, [&clicks, name] { clicks.emplace_back(name); });
    if (GetParam().altLetter != 0)
        pressAltKey(handle, GetParam().altLetter);
    else
        pressKey(handle, VK_RETURN);
    // Ends at the first click. In the case that expects none it runs the full second, and that
    // silence is what the test then checks.
    pumpUntil([&] { return !clicks.empty(); }, 1000ms);
    if (GetParam().clicked == nullptr)
        EXPECT_TRUE(clicks.empty());
    else
        EXPECT_EQ(clicks, std::vector<std::string>{GetParam().clicked});
}

// Enter needs no letter, since Remove has the first focus when the window opens. Alt+S belongs to
// Restore, which the design starts disabled, so it must click nothing.
INSTANTIATE_TEST_SUITE_P(Tessaly2, AKey,
                         testing::Values(KeyCase{"AltM", L'm', "cmdRemove"}, KeyCase{"AltX", L'x', "cmdExit"},
                                         KeyCase{"AltSOnTheDisabledRestore", L's', nullptr},
                                         KeyCase{"EnterOnTheFocusedRemove", 0, "cmdRemove"}),
                         [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

// ---- The pointer ---------------------------------------------------------------------------------

struct PointerCase {
    const char* name;
    std::int16_t shape;
    const char* over;  // a control, or nullptr for the window's own client area
    const wchar_t* cursor;
};

class APointer : public AWindow, public testing::WithParamInterface<PointerCase> {};

// The real mouse is not moved. The test sends WM_SETCURSOR as the system would for a move over the
// client area: the window under the pointer, then the hit code in the low word and the mouse
// message in the high word.
TEST_P(APointer, ShowsItsShapeOverTheProgramsWindow) {
    const auto window = show(tessaly2Design);
    ui.setMousePointer(GetParam().shape);
    EXPECT_EQ(ui.mousePointer(), GetParam().shape);
    const HWND under = GetParam().over != nullptr ? control(tessaly2Design, GetParam().over) : handle;
    // Clears the cursor first, so a shape left from earlier cannot pass for the answer.
    SetCursor(nullptr);
    SendMessageW(under, WM_SETCURSOR, reinterpret_cast<WPARAM>(under), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    // The system's own cursors are shared, so loading one again gives the same handle and the two
    // can be compared.
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, GetParam().cursor));
}

// An edit control shows the I-beam when left to itself. The last row therefore checks that the
// program's default pointer also holds over the text box, where the arrow has to replace it.
INSTANTIATE_TEST_SUITE_P(
    Shapes, APointer,
    testing::Values(PointerCase{"BusyOverTheWindow", platform::pointer::Busy, nullptr, IDC_WAIT},
                    PointerCase{"BusyOverAButton", platform::pointer::Busy, "cmdExit", IDC_WAIT},
                    PointerCase{"BusyOverTheTextBox", platform::pointer::Busy, "Text1", IDC_WAIT},
                    PointerCase{"DefaultOverTheWindow", platform::pointer::Default, nullptr, IDC_ARROW},
                    PointerCase{"DefaultOverTheTextBoxIsTheArrow", platform::pointer::Default, "Text1", IDC_ARROW}),
    [](const testing::TestParamInfo<PointerCase>& info) { return std::string(info.param.name); });

// ---- The end of the program ----------------------------------------------------------------------

TEST_F(AWindow, EndsTheMessageLoopWhenItsCloseButtonIsPressed) {
    const auto window = show(pellanyDesign);
    // This only posts the command, so nothing is closed until the loop below takes it from the
    // queue.
    close(handle);
    EXPECT_EQ(platform::win32::runMessageLoop(), 0);
    EXPECT_FALSE(IsWindow(handle));
    // Checked apart from the window, because a window can be destroyed without the program
    // counting as ended.
    EXPECT_TRUE(ui.programEnded());
}

TEST_F(AWindow, EndsTheMessageLoopWhenAClickEndsTheProgram) {
    const auto window = show(pellanyDesign);
    bool ran = false;
    window->onClick("cmdExit", [&] {
        // Set before the two calls that end things, so the check holds even if control does not
        // come back from them.
        ran = true;
        // The window is destroyed while its own button's click is still being handled, so the
        // backend must not use it on the way out of the handler.
        window->unload();
        runtime::endProgram();
    });
    // Posted, so the click runs inside the message loop as a person's would. A sent click would
    // run at once, before the loop had started.
    PostMessageW(control(pellanyDesign, "cmdExit"), BM_CLICK, 0, 0);
    EXPECT_EQ(platform::win32::runMessageLoop(), 0);
    EXPECT_TRUE(ran);
    EXPECT_FALSE(IsWindow(handle));
    // The controls outlive their window.
    window->label("lblIndex").setCaption(u"11");
    // The window is gone by now, so the caption has to come from the label object itself.
    EXPECT_EQ(window->label("lblIndex").caption(), u"11");
}

TEST_F(AWindow, ShowsTheStandardMessageForAnErrorThatLeavesAClickAndEnds) {
    const auto window = show(tessaly2Design);
    // Nothing in the handler catches the error, so it travels out of the click to the backend,
    // which has to show it and end the program.
    window->onClick("cmdRemove", [] { runtime::raise(runtime::ErrorCode::ObjectNotSet); });
    std::wstring prompt;
    // Must be in place before the loop starts, since the box appears inside the loop and holds
    // this thread until the key is pressed.
    const WhenWindowShows person(dialogClass, L"tessaly2", [&](HWND box) {
        prompt = textOf(GetDlgItem(box, 0xFFFF));  // the box's text
        pressKey(box, VK_RETURN);
    });
    PostMessageW(control(tessaly2Design, "cmdRemove"), BM_CLICK, 0, 0);
    // Returns once the box is dismissed and the program has ended, with the same 0 as an ordinary
    // end.
    EXPECT_EQ(platform::win32::runMessageLoop(), 0);
    EXPECT_TRUE(person.ran());
    // The expected text is made by the program's own function from an equal error, so this test
    // ties the box to that function and does not fix the wording.
    const runtime::Text expected =
        platform::unhandledErrorPrompt(runtime::RuntimeError(runtime::ErrorCode::ObjectNotSet));
    EXPECT_EQ(prompt, std::wstring(platform::win32::wide(expected)));
    EXPECT_FALSE(IsWindow(handle));
}

}  // namespace
