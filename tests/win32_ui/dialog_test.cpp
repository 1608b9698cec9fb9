// The system's dialogs as the Win32 backend shows them: message boxes and their answers, the Open dialog's
// title, filter, chosen file and cancel.
#include "platform/win32/win32_ui.h"

#include "pellany/wManWin.h"
#include "person.h"
#include "runtime/errors.h"
#include "runtime/stances.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::win32::Win32Ui;
using namespace win32test;
namespace msgbox = platform::msgbox;

// The length call leaves out the closing zero, so the buffer is one longer, and the copy's return
// value cuts it back: "File is already open" gets 21 places and ends with 20 characters.
std::wstring textOf(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

// Member order carries the setup: the desktop is set, then ui is built, then the window comes from
// ui. Destruction runs the other way, so the window goes before the ui that made it. The handle is
// a lookup of that same window and owns nothing.
class ADialog : public testing::Test {
protected:
    ADialog() {
        window = ui.createWindow(pellany::wManWin::design);
        window->show();
        // Found by class and caption, so this literal has to match the caption in the design; on a
        // mismatch handle is null and the owner check below fails.
        handle = FindWindowW(platform::win32::windowClassName, L"Find Last Index");
    }
    ~ADialog() override { dropQuitMessage(); }

    OnTestDesktop desktop;
    Win32Ui ui{GetModuleHandleW(nullptr), u"pellany"};
    std::unique_ptr<platform::Window> window;
    HWND handle = nullptr;
};

// ---- Message boxes -------------------------------------------------------------------------------

enum class Action { Enter, Escape, CloseButton, ClickCancel, ClickNo };

struct AnswerCase {
    const char* name;
    std::int32_t style;
    Action action;
    std::int32_t answer;
};

class AMessageBox : public ADialog, public testing::WithParamInterface<AnswerCase> {};

// The watcher has to exist before messageBox is called, because that call holds this thread until
// the box is answered. GetParam is static, so the action reads the case from the watcher's thread
// without a capture.
TEST_P(AMessageBox, AnswersWithTheButtonThatThePersonChose) {
    const WhenWindowShows person(dialogClass, L"Save files before continuing", [](HWND box) {
        switch (GetParam().action) {
        case Action::Enter: pressKey(box, VK_RETURN); break;
        case Action::Escape: pressKey(box, VK_ESCAPE); break;
        case Action::CloseButton: close(box); break;
        // Posted rather than sent, so the watcher does not wait while the box's own thread handles
        // the click and closes the box.
        case Action::ClickCancel: PostMessageW(GetDlgItem(box, IDCANCEL), BM_CLICK, 0, 0); break;
        case Action::ClickNo: PostMessageW(GetDlgItem(box, IDNO), BM_CLICK, 0, 0); break;
        }
    });
    const std::int32_t answer = ui.messageBox({u"Go on?", u"Save files before continuing", GetParam().style});
    // The answer alone would not prove that a box with this title appeared.
    EXPECT_TRUE(person.ran());
    EXPECT_EQ(answer, GetParam().answer);
}

constexpr std::int32_t saveFilesStyle = msgbox::OkCancel | msgbox::Exclamation;  // 49

// Escape and the close button give Ok on an OK-only box, which has no Cancel to choose. Enter
// takes the default button, so DefaultButton2 on OK/Cancel gives Cancel. The Yes/No row clicks
// instead, because such a box does not react to Escape. The names become test name suffixes and
// must stay unique.
INSTANTIATE_TEST_SUITE_P(
    Styles, AMessageBox,
    testing::Values(AnswerCase{"SaveFilesQuestionOnEnter", saveFilesStyle, Action::Enter, msgbox::Ok},
                    AnswerCase{"SaveFilesQuestionOnEscape", saveFilesStyle, Action::Escape, msgbox::Cancel},
                    AnswerCase{"SaveFilesQuestionOnTheCloseButton", saveFilesStyle, Action::CloseButton,
                               msgbox::Cancel},
                    AnswerCase{"SaveFilesQuestionOnCancel", saveFilesStyle, Action::ClickCancel, msgbox::Cancel},
                    AnswerCase{"OkOnlyOnEnter", msgbox::OkOnly, Action::Enter, msgbox::Ok},
                    AnswerCase{"OkOnlyOnEscape", msgbox::OkOnly, Action::Escape, msgbox::Ok},
                    AnswerCase{"OkOnlyOnTheCloseButton", msgbox::OkOnly, Action::CloseButton, msgbox::Ok},
                    AnswerCase{"OkCancelWithTheSecondDefaultOnEnter", msgbox::OkCancel | msgbox::DefaultButton2,
                               Action::Enter, msgbox::Cancel},
                    AnswerCase{"YesNoOnNo", msgbox::YesNo | msgbox::Question, Action::ClickNo, msgbox::No},
                    AnswerCase{"AbortRetryIgnoreWithTheThirdDefaultOnEnter",
                               msgbox::AbortRetryIgnore | msgbox::DefaultButton3, Action::Enter, msgbox::Ignore}),
    [](const testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

TEST_F(ADialog, ShowsTheTextAloneUnderTheProgramsNameModalToItsWindow) {
    std::wstring prompt;
    // Starts as true so that the check for a disabled window fails if the action did not run.
    bool windowEnabled = true;
    // The action writes these locals from the watcher's thread. The key press comes last because
    // it ends the box and lets the test's thread go on to read them; anything after it could run
    // too late.
    const WhenWindowShows person(dialogClass, L"pellany", [&](HWND box) {
        prompt = textOf(GetDlgItem(box, 0xFFFF));
        windowEnabled = IsWindowEnabled(handle) != FALSE;
        EXPECT_EQ(GetWindow(box, GW_OWNER), handle);
        EXPECT_EQ(GetDlgItem(box, IDCANCEL), nullptr);
        pressKey(box, VK_RETURN);
    });
    EXPECT_EQ(ui.messageBox({u"File is already open", runtime::Text(), msgbox::OkOnly}), msgbox::Ok);
    EXPECT_TRUE(person.ran());
    EXPECT_EQ(prompt, L"File is already open");
    EXPECT_FALSE(windowEnabled);
    EXPECT_TRUE(IsWindowEnabled(handle));
}

// No watcher stands by here: a box or dialog that did open would leave nobody to close it and
// would hold the test.
TEST_F(ADialog, RaisesProgramEndedOnceTheProgramHasEnded) {
    ui.quit();
    EXPECT_THROW(ui.messageBox({u"Go on?", runtime::Text(), msgbox::OkOnly}), runtime::ProgramEnded);
    EXPECT_THROW(window->fileDialog("cdlGetFile").showOpen(), runtime::ProgramEnded);
}

// ---- The Open dialog -------------------------------------------------------------------------------

constexpr wchar_t openTitle[] = L"Choose Navigator File to Open";
// These ids belong to the system's common file dialog, not to the program. They run in sequence,
// so cmb13 lies 12 above cmb1: 0x470 + 12 = 0x47c.
constexpr int fileTypeList = 0x470;  // cmb1: the file types
constexpr int fileNameBox = 0x47c;   // cmb13: the file name

// A folder of its own for the dialog to list, the program's current folder while the test runs.
class AnOpenDialog : public ADialog {
protected:
    AnOpenDialog() {
        wchar_t temp[MAX_PATH] = L"";
        GetTempPathW(MAX_PATH, temp);
        // GetTempPathW ends its path with a backslash, so the name follows directly. The process
        // id keeps test programs that run side by side out of each other's folder.
        folder = std::wstring(temp) + L"win32-ui-open-" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(folder.c_str(), nullptr);
        for (const wchar_t* name : {L"\\output.kno", L"\\notes.txt"}) {
            // Opened with no sharing, so the handle is closed at once; while it stayed open,
            // nothing else could open or delete the file.
            const HANDLE file =
                CreateFileW((folder + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            CloseHandle(file);
        }
        // Saved before the switch, since the destructor needs the old folder to step back out.
        GetCurrentDirectoryW(MAX_PATH, previousFolder);
        SetCurrentDirectoryW(folder.c_str());
    }
    // The order matters: Windows does not remove a folder that is a process's current one, nor one
    // that still holds files. A file added in the constructor needs its own deletion here.
    ~AnOpenDialog() override {
        SetCurrentDirectoryW(previousFolder);
        DeleteFileW((folder + L"\\output.kno").c_str());
        DeleteFileW((folder + L"\\notes.txt").c_str());
        RemoveDirectoryW(folder.c_str());
    }

    // Looked up afresh on each call, so the tests rely on the same name giving the same dialog:
    // what one call sets, the next must see.
    platform::FileDialog& dialog() { return window->fileDialog("cdlGetFile"); }

    std::wstring folder;
    wchar_t previousFolder[MAX_PATH] = L"";
};

TEST_F(AnOpenDialog, ShowsTheDesignTitleAndTheFilterAtItsIndex) {
    dialog().setFilter(u"All Files (*.*)|*.*|Navigator Files (*.kno)|*.kno");
    // The filter index counts from 1 and the list's selection from 0, so 2 picks the second pair,
    // Navigator Files, and the list reports 1.
    dialog().setFilterIndex(2);
    std::vector<std::wstring> types;
    LRESULT selected = -1;
    const WhenWindowShows person(dialogClass, openTitle, [&](HWND box) {
        const HWND list = GetDlgItem(box, fileTypeList);
        const auto count = SendMessageW(list, CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            // The messages are sent to the test's thread, which answers them from the dialog's
            // modal loop. The length leaves out the closing zero, hence the extra place that the
            // second resize drops.
            std::wstring item(static_cast<std::size_t>(SendMessageW(list, CB_GETLBTEXTLEN, i, 0)) + 1, L'\0');
            item.resize(static_cast<std::size_t>(
                SendMessageW(list, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item.data()))));
            types.push_back(item);
        }
        selected = SendMessageW(list, CB_GETCURSEL, 0, 0);
        PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(dialog().dialogTitle(), u"Choose Navigator File to Open");
    dialog().showOpen();
    EXPECT_TRUE(person.ran());
    EXPECT_EQ(types, (std::vector<std::wstring>{L"All Files (*.*)", L"Navigator Files (*.kno)"}));
    EXPECT_EQ(selected, 1);
}

TEST_F(AnOpenDialog, GivesTheChosenFilesFullPath) {
    dialog().setFilter(u"Navigator Files (*.kno)|*.kno");
    dialog().setFilterIndex(1);
    const WhenWindowShows person(dialogClass, openTitle, [](HWND box) {
        // Sent, so the bare name is in the box before the posted IDOK is handled. The dialog has
        // to complete it from the current folder.
        SendMessageW(GetDlgItem(box, fileNameBox), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"output.kno"));
        PostMessageW(box, WM_COMMAND, IDOK, 0);
    });
    dialog().showOpen();
    EXPECT_TRUE(person.ran());
    wchar_t full[MAX_PATH] = L"";
    // Puts the expected path through the system's own normalising, so that it is compared in the
    // form of a full path.
    GetFullPathNameW((folder + L"\\output.kno").c_str(), MAX_PATH, full, nullptr);
    EXPECT_EQ(dialog().fileName(), platform::win32::fromWide(full, std::wcslen(full)));
    EXPECT_EQ(dialog().filterIndex(), 1);
}

struct CancelCase {
    const char* name;
    bool cancelError;
};

class ACancelledOpenDialog : public AnOpenDialog, public testing::WithParamInterface<CancelCase> {};

TEST_P(ACancelledOpenDialog, RaisesTheCancelErrorOnlyWhenAskedToAndKeepsTheName) {
    dialog().setFilter(u"Navigator Files (*.kno)|*.kno");
    // Set beforehand so that a cancel which cleared or replaced the name would show at the end.
    dialog().setFileName(u"C:\\earlier.kno");
    dialog().setCancelError(GetParam().cancelError);
    const WhenWindowShows person(dialogClass, openTitle, [](HWND box) { pressKey(box, VK_ESCAPE); });
    if (GetParam().cancelError) {
        // Caught by hand because the error's number is checked too; an exception of another type
        // leaves the test and fails it.
        try {
            dialog().showOpen();
            ADD_FAILURE() << "the cancel raised no error";
        } catch (const runtime::RuntimeError& error) {
            EXPECT_EQ(error.number(), runtime::standardError(runtime::ErrorCode::DialogCancelled).number);
        }
    } else {
        dialog().showOpen();
    }
    EXPECT_TRUE(person.ran());
    EXPECT_EQ(dialog().fileName(), u"C:\\earlier.kno");
}

INSTANTIATE_TEST_SUITE_P(Flags, ACancelledOpenDialog,
                         testing::Values(CancelCase{"WithTheCancelErrorFlag", true},
                                         CancelCase{"WithoutTheCancelErrorFlag", false}),
                         [](const testing::TestParamInfo<CancelCase>& info) { return std::string(info.param.name); });

}  // namespace
