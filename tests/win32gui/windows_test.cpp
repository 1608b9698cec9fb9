// The host's Win32 windows draw what presentation decides from what the host's operations report:
// placement, titles, the data window's cells, the output window's items with hidden cells blank,
// the activated table's frame, Selected both ways, Save As from the menu, and the close question.
#include "host/core/host.h"
#include "host/engine/data/sample_data.h"
#include "host/win32gui/document_windows.h"
#include "host/win32gui/host_windows.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace host;
using namespace host::win32gui;
using testing::ElementsAre;

// One command over three variables of the sample data; outputWithCorrelations runs it, and the
// tests then look for the pivot table among the items it produced.
constexpr char correlations[] =
    "CORRELATIONS /VARIABLES=salary salbegin jobtime /PRINT=TWOTAIL NOSIG /MISSING=PAIRWISE .";

// GetTempPathW ends its result with a backslash, so the folder name is appended directly. The
// result of CreateDirectoryW is ignored because the folder usually exists already: the fixture and
// several tests call this repeatedly.
std::string temporaryFolder() {
    wchar_t path[MAX_PATH] = L"";
    GetTempPathW(MAX_PATH, path);
    std::string folder = utf8(path) + "kestrum-win32gui-test";
    CreateDirectoryW(wide(folder).c_str(), nullptr);
    return folder;
}

// Answers for the person and a log of what the windows asked.
class ScriptedDialogs final : public Dialogs {
public:
    // A test sets answer and savePath before it triggers a dialog. Left alone, a close question is
    // answered with Cancel and the save dialog returns an empty path.
    SaveAnswer answer = SaveAnswer::Cancel;
    std::string savePath;
    // One entry per question, save dialog or error, in the order they came. Tests compare its size
    // as well as its text, so an unexpected dialog shows up as an extra entry.
    std::vector<std::string> log;

    SaveAnswer askToSave(HWND, const presentation::CloseQuestion& question) override {
        log.push_back("ask " + question.question);
        return answer;
    }
    std::string chooseFileToSave(HWND, const std::string&) override {
        log.push_back("save");
        return savePath;
    }
    // Returns no files and logs nothing, so a test cannot tell from the log that this dialog was
    // opened.
    std::vector<std::string> chooseFilesToOpen(HWND, FileKind, const std::string&) override { return {}; }
    void showError(HWND, const std::string& message) override { log.push_back("error " + message); }
    void showAbout(HWND, const presentation::AboutBox&) override {}
};

// Ignores every request to schedule a command. The tests therefore call runCommands and
// flushChanges themselves, at the point where they need the result.
class NoLoop final : public core::CommandScheduler {
public:
    void scheduleCommand() override {}
};

// Delivers what is waiting for the windows of this thread (deferred ends, paints).
void pumpMessages() {
    MSG message;
    // The null window takes messages for every window of this thread, and PeekMessageW returns at
    // once when the queue is empty, so the loop ends instead of waiting.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

std::wstring titleOf(HWND window) {
    wchar_t text[512] = L"";
    GetWindowTextW(window, text, 512);
    return text;
}

// The command of the menu bar's entry whose label, without its "&" and shortcut, is `label`.
UINT menuCommand(HWND window, const std::wstring& label) {
    const HMENU bar = GetMenu(window);
    for (int menu = 0; menu < GetMenuItemCount(bar); ++menu) {
        const HMENU popup = GetSubMenu(bar, menu);
        for (int entry = 0; entry < GetMenuItemCount(popup); ++entry) {
            wchar_t text[256] = L"";
            GetMenuStringW(popup, static_cast<UINT>(entry), text, 256, MF_BYPOSITION);
            std::wstring shown;
            // Copying stops at the tab before the shortcut and drops each "&": "Save &As...", a
            // tab and "Ctrl+Shift+S" would compare as "Save As...".
            for (const wchar_t* c = text; *c != L'\0' && *c != L'\t'; ++c)
                if (*c != L'&') shown.push_back(*c);
            if (shown == label) return GetMenuItemID(popup, entry);
        }
    }
    return 0;
}

class TheHostWindows : public testing::Test {
protected:
    TheHostWindows()
        : samples(engine::writeSampleData(temporaryFolder())), host(engine, loop), windows(host, dialogs) {}

    // The output document is created before the commands run, so that their output has a document
    // to go to. The flush at the end lets a caller ask windowOf for its window straight away.
    engine::OutputDocument& outputWithCorrelations() {
        host.openDataFile(samples.front());
        engine::OutputDocument& document = host.newOutputDocument();
        host.runCommands(correlations, true);
        windows.flushChanges();
        return document;
    }
    // The index of the document's first pivot table.
    static int tableIndex(const engine::OutputDocument& document) {
        for (int index = 0; index < document.count(); ++index)
            if (document.item(index).pivotTable() != nullptr) return index;
        return -1;
    }
    // Makes six separate changes, five settings and the visibility, and flushes once at the end.
    // APlacement relies on that: it expects exactly one refresh for the whole call.
    void place(engine::OutputDocument& document, std::int32_t state, std::int32_t left, std::int32_t top,
               std::int32_t width, std::int32_t height) {
        host.setWindow(document, core::WindowSetting::State, state);
        host.setWindow(document, core::WindowSetting::Left, left);
        host.setWindow(document, core::WindowSetting::Top, top);
        host.setWindow(document, core::WindowSetting::Width, width);
        host.setWindow(document, core::WindowSetting::Height, height);
        host.setVisible(document, true);
        windows.flushChanges();
    }

    // The order of these members matters. host is built on engine and loop, and windows on host
    // and dialogs, so each must be declared after what it refers to; destruction then runs the
    // other way round.
    std::vector<std::string> samples;
    ScriptedDialogs dialogs;
    NoLoop loop;
    engine::Engine engine;
    core::Host host;
    HostWindows windows;
};

// The data document carries no mark, while the output document shows an asterisk for the unsaved
// results and the designated mark.
TEST_F(TheHostWindows, TitleTheDocumentsWithTheirMarks) {
    engine::OutputDocument& document = outputWithCorrelations();
    const engine::DataDocument& data = *engine.dataDocuments().front();
    EXPECT_EQ(titleOf(windows.windowOf(data)->handle()), L"Employee data.sav - Kestrum Data");
    EXPECT_EQ(titleOf(windows.windowOf(document)->handle()), L"Output1* (Designated) - Kestrum Output");
}

// The one file does not exist, so exactly one error is logged. A single output document still
// appears, without the asterisk because nothing has been put into it.
TEST_F(TheHostWindows, ShowAnEmptyOutputWindowToAPersonWhenEveryFileFails) {
    windows.openForPerson({temporaryFolder() + "\\no such file.kno"});
    ASSERT_EQ(dialogs.log.size(), 1u);
    EXPECT_THAT(dialogs.log[0], testing::StartsWith("error "));
    ASSERT_EQ(engine.outputDocuments().size(), 1u);
    const HWND window = windows.windowOf(*engine.outputDocuments().front())->handle();
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(titleOf(window), L"Output1 (Designated) - Kestrum Output");
}

TEST_F(TheHostWindows, ShowTheCasesInAVirtualListWithMissingCellsBlank) {
    const engine::DataDocument& data = host.openDataFile(samples.front());
    windows.flushChanges();
    const HWND list = windows.windowOf(data)->list();
    EXPECT_EQ(static_cast<std::size_t>(ListView_GetItemCount(list)), data.data().caseCount);
    wchar_t header[64] = L"";
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT;
    column.pszText = header;
    column.cchTextMax = 64;
    SendMessageW(list, LVM_GETCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    EXPECT_EQ(utf8(header), data.data().variables[0].name);
    // Every cell of the first rows reads as the engine gives it, a missing one blank.
    int missing = 0;
    for (int row = 0; row < 60; ++row)
        for (std::size_t variable = 0; variable < data.data().variables.size(); ++variable) {
            // The buffer starts as "x", so a missing cell passes only if the window really writes
            // an empty string into it.
            wchar_t text[256] = L"x";
            LVITEMW cell{};
            cell.iSubItem = static_cast<int>(variable);
            cell.pszText = text;
            cell.cchTextMax = 256;
            SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&cell));
            const engine::Variable& shown = data.data().variables[variable];
            if (shown.isMissing(static_cast<std::size_t>(row))) {
                ++missing;
                EXPECT_EQ(std::wstring(text), L"") << row << "," << variable;
            } else {
                EXPECT_EQ(utf8(text), shown.text(static_cast<std::size_t>(row))) << row << "," << variable;
            }
        }
    // The count goes into the test report only; no expectation depends on how many missing cells
    // the sample has.
    RecordProperty("missing cells seen", missing);
}

TEST_F(TheHostWindows, OpenAMillionCasesAtOnceAndScrollToTheLast) {
    constexpr std::size_t cases = 1'000'000;
    engine::DataSet data;
    data.caseCount = cases;
    engine::Variable number;
    number.name = "number";
    number.numbers.resize(cases);
    // Row 0 holds 1 and the last row, index 999,999, holds 1,000,000, so every row has a different
    // value and a wrong row would show.
    for (std::size_t row = 0; row < cases; ++row) number.numbers[row] = static_cast<double>(row + 1);
    data.variables.push_back(std::move(number));
    engine::DataDocument document("C:\\data\\million.sav", std::move(data));
    // This document is built here and not opened through the host, so the test itself tells the
    // windows that it was added.
    windows.dataDocumentAdded(document);
    windows.flushChanges();
    const HWND list = windows.windowOf(document)->list();
    EXPECT_EQ(ListView_GetItemCount(list), static_cast<int>(cases));
    // FALSE asks for the whole row to be visible, not just part of it.
    ListView_EnsureVisible(list, static_cast<int>(cases) - 1, FALSE);
    wchar_t text[64] = L"";
    LVITEMW cell{};
    cell.pszText = text;
    cell.cchTextMax = 64;
    SendMessageW(list, LVM_GETITEMTEXTW, cases - 1, reinterpret_cast<LPARAM>(&cell));
    EXPECT_EQ(utf8(text), document.data().variables[0].text(cases - 1));
    // The document is a local that dies before the fixture's windows do, so its closing must be
    // announced while it still exists.
    windows.dataDocumentClosing(document);
}

// The keys as a person presses them, on the window that has the focus.
void pressKeys(std::initializer_list<WORD> keys) {
    std::vector<INPUT> inputs;
    for (const WORD key : keys) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = key;
        inputs.push_back(input);
    }
    for (auto key = keys.end(); key != keys.begin();) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = *--key;
        input.ki.dwFlags = KEYEVENTF_KEYUP;
        inputs.push_back(input);
    }
    // One call for the whole batch keeps other keyboard input from slipping in between the events.
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

TEST_F(TheHostWindows, AnswerSaveAsOnItsAcceleratorKey) {
    engine::OutputDocument& document = outputWithCorrelations();
    host.setWindow(document, core::WindowSetting::State, 2);
    host.setVisible(document, true);
    windows.flushChanges();
    const HWND window = windows.windowOf(document)->handle();
    // SendInput goes to whichever window has the keyboard focus in the foreground, so the output
    // window has to be visible and in front before the keys are sent.
    SetForegroundWindow(window);
    SetFocus(window);
    pumpMessages();
    pressKeys({VK_CONTROL, VK_SHIFT, 'S'});
    // The loop of kestrum-host.exe: the accelerators first.
    const ULONGLONG deadline = GetTickCount64() + 5000;
    // The keys arrive through the system's input queue some time after SendInput returns, so the
    // loop polls until a dialog is logged. The deadline of five seconds turns a lost key into a
    // failed expectation instead of a hang.
    while (dialogs.log.empty() && GetTickCount64() < deadline) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            // A message taken as an accelerator must not also be dispatched as ordinary typing.
            if (windows.translateAccelerator(message)) continue;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(10);
    }
    EXPECT_THAT(dialogs.log, ElementsAre("save"));
}

// The name becomes part of the test's name, so it may hold only letters and digits. The numbers go
// to place unchanged, and the three flags are what Windows should report afterwards.
struct PlacementCase {
    const char* name;
    std::int32_t state, left, top, width, height;
    bool visible, minimized, maximized;
};

class APlacement : public TheHostWindows, public testing::WithParamInterface<PlacementCase> {};

TEST_P(APlacement, MovesTheOuterFrameOnceAsPresentationDecides) {
    const PlacementCase& row = GetParam();
    engine::OutputDocument& document = host.newOutputDocument();
    // Flushes the change made by creating the document, so that the count taken next covers only
    // the work of place.
    windows.flushChanges();
    const int refreshesBefore = windows.refreshCount();
    place(document, row.state, row.left, row.top, row.width, row.height);
    EXPECT_EQ(windows.refreshCount(), refreshesBefore + 1);  // six settings, one move
    const HWND window = windows.windowOf(document)->handle();
    EXPECT_EQ(IsWindowVisible(window) != FALSE, row.visible);
    EXPECT_EQ(IsIconic(window) != FALSE, row.minimized);
    EXPECT_EQ(IsZoomed(window) != FALSE, row.maximized);
    // Only state 2 leaves the frame at the requested rectangle, so the comparison of position and
    // size ends here for hidden, minimized and maximized windows.
    if (row.state != 2) return;
    RECT frame{};
    GetWindowRect(window, &frame);
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_EQ(frame.left, row.left);
    EXPECT_EQ(frame.top, row.top);
    // Expects the smaller of the requested size and the work area: 500 stays 500 on a work area
    // 1920 wide, while 16000 becomes 1920.
    EXPECT_EQ(frame.right - frame.left, std::min<LONG>(row.width, work.right - work.left));
    EXPECT_EQ(frame.bottom - frame.top, std::min<LONG>(row.height, work.bottom - work.top));
}

// State 0 stays hidden although place asks for a visible window. The last row requests 16000 by
// 16000 to reach the limit set by the work area.
INSTANTIATE_TEST_SUITE_P(
    States, APlacement,
    testing::Values(PlacementCase{"NeverPlacedIsHidden", 0, 10, 20, 500, 400, false, false, false},
                    PlacementCase{"Minimized", 1, 10, 20, 500, 400, true, true, false},
                    PlacementCase{"Normal", 2, 30, 40, 500, 400, true, false, false},
                    PlacementCase{"Maximized", 3, 10, 20, 500, 400, true, false, true},
                    PlacementCase{"BeyondTheScreenClamped", 2, 0, 0, 16000, 16000, true, false, false}),
    [](const testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

TEST_F(TheHostWindows, DrawExactlyTheHiddenCellsBlankAndFrameTheActivatedTable) {
    engine::OutputDocument& document = outputWithCorrelations();
    const int index = tableIndex(document);
    ASSERT_GE(index, 0);
    engine::OutputItem& item = document.item(index);
    const engine::PivotTable& table = host.activate(document, item);
    // The test's own record of what it hid, so the drawn text is checked against that and not
    // against the table's flags.
    std::set<std::pair<int, int>> hidden;
    for (int row = 0; row < table.rowCount(); ++row)
        for (int column = row % table.columnCount(); column < table.columnCount(); column += 2) {
            host.setCellHidden(document, item, row, column, true);
            hidden.insert({row, column});
        }
    windows.flushChanges();
    const OutputWindow& window = *windows.windowOf(document);
    EXPECT_TRUE(window.drawsActivationFrame(index));
    for (int row = 0; row < table.rowCount(); ++row)
        for (int column = 0; column < table.columnCount(); ++column) {
            const std::wstring drawn = window.drawnCellText(index, row, column);
            if (hidden.count({row, column}))
                EXPECT_EQ(drawn, L"") << row << "," << column;
            else
                EXPECT_EQ(utf8(drawn), std::string(table.cellText(row, column))) << row << "," << column;
            // A hidden cell keeps its place in the grid.
            const RECT cell = window.cellRect(index, row, column);
            EXPECT_GT(cell.right, cell.left);
        }
    // The frame belongs to the activation, so it has to disappear once the table is deactivated
    // and the change is flushed.
    host.deactivate(document, item);
    windows.flushChanges();
    EXPECT_FALSE(window.drawsActivationFrame(index));
}

// The pane drawn into a bitmap, as a person would see it: the pixels that differ from the
// background inside each cell, its grid lines left out.
class PaneBitmap {
public:
    explicit PaneBitmap(HWND pane) {
        GetClientRect(pane, &area_);
        const HDC screen = GetDC(nullptr);
        context_ = CreateCompatibleDC(screen);
        BITMAPINFO info{};
        // The negative height makes the bitmap top-down, so row 0 comes first in memory. At 32
        // bits a pixel the rows need no padding, and pixel (x, y) is simply element y * width + x.
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), area_.right, -area_.bottom, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        bitmap_ = CreateDIBSection(screen, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&pixels_), nullptr, 0);
        ReleaseDC(nullptr, screen);
        old_ = SelectObject(context_, bitmap_);
        // Has the pane paint its client area into the memory context, so the result does not
        // depend on other windows covering it on the screen.
        SendMessageW(pane, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(context_), PRF_CLIENT);
        // GDI may batch its drawing calls; they must be finished before the pixels are read
        // straight from memory.
        GdiFlush();
    }
    ~PaneBitmap() {
        // A bitmap cannot be deleted while it is selected into a context, so the old object goes
        // back first.
        SelectObject(context_, old_);
        DeleteObject(bitmap_);
        DeleteDC(context_);
    }
    // Call this before inkIn, which indexes the pixels without checking bounds. A cell may end
    // exactly at the client area's edge, since right and bottom lie just outside a rectangle.
    bool holds(const RECT& cell) const {
        return cell.left >= 0 && cell.top >= 0 && cell.right <= area_.right && cell.bottom <= area_.bottom;
    }
    int inkIn(RECT cell) const {
        // Shrinks the cell by two pixels on each side to leave out the grid lines: 10 to 60
        // becomes 12 to 58. The top left pixel that remains is taken as the background, so text
        // must not reach into that corner.
        InflateRect(&cell, -2, -2);
        const std::uint32_t background = pixels_[static_cast<std::size_t>(cell.top) * area_.right + cell.left];
        int ink = 0;
        for (LONG y = cell.top; y < cell.bottom; ++y)
            for (LONG x = cell.left; x < cell.right; ++x)
                ink += pixels_[static_cast<std::size_t>(y) * area_.right + x] != background;
        return ink;
    }

private:
    RECT area_{};
    HDC context_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    std::uint32_t* pixels_ = nullptr;
};

TEST_F(TheHostWindows, DrawNoInkInHiddenCellsAndTextInTheOthers) {
    engine::OutputDocument& document = outputWithCorrelations();
    // Gives the window a real size first, because the bitmap takes its dimensions from the pane's
    // client area.
    place(document, 2, 0, 0, 1200, 780);
    const int index = tableIndex(document);
    engine::OutputItem& item = document.item(index);
    const engine::PivotTable& table = host.activate(document, item);
    for (int row = 0; row < table.rowCount(); ++row)
        for (int column = row % table.columnCount(); column < table.columnCount(); ++column)
            host.setCellHidden(document, item, row, column, true);
    windows.flushChanges();
    OutputWindow& window = *windows.windowOf(document);
    window.chooseInOutline(index);  // scrolls the table into the pane
    const PaneBitmap drawn(window.pane());
    int checked = 0;
    for (int row = 0; row < table.rowCount(); ++row)
        for (int column = 0; column < table.columnCount(); ++column) {
            const RECT cell = window.cellRect(index, row, column);
            // Cells not wholly inside the pane have no complete set of pixels to judge, so they
            // are skipped.
            if (!drawn.holds(cell)) continue;
            ++checked;
            if (table.isCellHidden(row, column))
                EXPECT_EQ(drawn.inkIn(cell), 0) << row << "," << column;
            else
                EXPECT_GT(drawn.inkIn(cell), 0) << row << "," << column;
        }
    // Requires at least two full rows' worth of cells to have been examined; otherwise a table
    // scrolled out of view would pass with nothing checked.
    EXPECT_GE(checked, 2 * table.columnCount());
}

TEST_F(TheHostWindows, SelectItemsBothWays) {
    engine::OutputDocument& document = outputWithCorrelations();
    ASSERT_GE(document.count(), 3);
    OutputWindow& window = *windows.windowOf(document);
    host.setSelected(document, document.item(1), true);
    // A selection made through the host reaches the outline only with this flush. In the other
    // direction, choosing in the outline changes the document at once, and it also deselects item
    // 1.
    windows.flushChanges();
    EXPECT_EQ(window.outlineSelection(), 1);
    window.chooseInOutline(2);
    EXPECT_FALSE(document.item(1).isSelected());
    EXPECT_TRUE(document.item(2).isSelected());
}

TEST_F(TheHostWindows, SaveAsFromTheMenuWritesWhatOpensAgainWithItsHiddenCells) {
    engine::OutputDocument& document = outputWithCorrelations();
    const int index = tableIndex(document);
    engine::OutputItem& item = document.item(index);
    host.activate(document, item);
    host.setCellHidden(document, item, 0, 1, true);
    host.setCellHidden(document, item, 2, 0, true);
    host.deactivate(document, item);
    dialogs.savePath = temporaryFolder() + "\\saved from the menu";
    // Removes the file of an earlier run, so that the one opened below must have been written by
    // this save. The chosen path has no extension; the save adds .kno.
    DeleteFileW(wide(dialogs.savePath + ".kno").c_str());
    const HWND handle = windows.windowOf(document)->handle();
    // SendMessageW returns only after the window has handled the command, so the log, the unsaved
    // flag and the title can be checked right away.
    SendMessageW(handle, WM_COMMAND, menuCommand(handle, L"Save As..."), 0);
    EXPECT_THAT(dialogs.log, ElementsAre("save"));
    EXPECT_FALSE(document.unsaved);
    EXPECT_EQ(titleOf(handle), L"saved from the menu.kno (Designated) - Kestrum Output");

    // Reads the file back as a second document and compares it with the one still open, item by
    // item. The loop over the cells then expects exactly the two hidden above, so an extra hidden
    // cell fails too.
    const engine::OutputDocument& opened = engine.openOutputFile(dialogs.savePath + ".kno");
    ASSERT_EQ(opened.count(), document.count());
    for (int each = 0; each < document.count(); ++each) {
        EXPECT_EQ(opened.item(each).label(), document.item(each).label());
        EXPECT_EQ(opened.item(each).type(), document.item(each).type());
    }
    const engine::PivotTable& table = *opened.item(index).pivotTable();
    for (int row = 0; row < table.rowCount(); ++row)
        for (int column = 0; column < table.columnCount(); ++column)
            EXPECT_EQ(table.isCellHidden(row, column), (row == 0 && column == 1) || (row == 2 && column == 0));
}

TEST_F(TheHostWindows, AskBeforeClosingUnsavedOutputAndTakeTheDocumentOffTheAutomation) {
    engine::OutputDocument& document = outputWithCorrelations();
    const core::Held<engine::OutputDocument> held = host.hold(document);
    // The handle is taken now because the document, and with it windowOf, can no longer be used
    // after the close.
    const HWND handle = windows.windowOf(document)->handle();

    dialogs.answer = SaveAnswer::Cancel;
    SendMessageW(handle, WM_CLOSE, 0, 0);
    ASSERT_EQ(dialogs.log.size(), 1u);
    EXPECT_THAT(dialogs.log[0], testing::StartsWith("ask "));
    // Cancel must leave the document open, so the same window can be asked to close a second time
    // below.
    EXPECT_TRUE(held.isOpen());

    dialogs.answer = SaveAnswer::Discard;
    SendMessageW(handle, WM_CLOSE, 0, 0);
    // Exactly one more entry, the second question: discarding opens no save dialog and reports no
    // error.
    EXPECT_EQ(dialogs.log.size(), 2u);
    EXPECT_FALSE(held.isOpen());
    EXPECT_THROW(held.get(), runtime::RuntimeError);
    // The document is closed as soon as the message returns, but the window itself is destroyed by
    // a deferred message, so the queue is emptied before IsWindow is asked.
    pumpMessages();
    EXPECT_FALSE(IsWindow(handle));
}

TEST_F(TheHostWindows, CloseSavedOutputWithoutAsking) {
    // Nothing is run into this new document, so it has no unsaved changes and closes without a
    // question.
    engine::OutputDocument& document = host.newOutputDocument();
    windows.flushChanges();
    const core::Held<engine::OutputDocument> held = host.hold(document);
    SendMessageW(windows.windowOf(document)->handle(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(dialogs.log.empty());
    EXPECT_FALSE(held.isOpen());
}

}  // namespace
