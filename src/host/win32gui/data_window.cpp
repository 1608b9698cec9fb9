/*
 * Shows a data document in its own top-level window, as a grid with a row for each case and a
 * column for each variable. The grid is a list view that stores no cell texts: it is told the row
 * count once and then asks for a text whenever it must draw a cell, which is answered from the
 * document's data. Messages reach the object through the window procedure, are offered first to
 * the handling shared by document windows (commands and closing), and only then to the data
 * window's own. The UTF-8 and UTF-16 conversions and the placing of a window on its monitor stand
 * here too.
 */
#include "host/presentation/titles.h"
#include "host/win32gui/document_windows.h"
#include "host/win32gui/host_windows.h"

#include <algorithm>

namespace host::win32gui {
namespace {

constexpr wchar_t dataClass[] = L"KestrumDataWindow";
constexpr int listId = 1;
constexpr int columnWidth = 90;

}  // namespace

// Converts in two calls: the first, without a buffer, only counts the UTF-16 units, the second
// fills a string of that length. Empty text returns early because the system call fails on a
// length of zero. The length is passed explicitly, so no terminating null is counted; "é", two
// bytes, gives one unit.
std::wstring wide(std::string_view text) {
    if (text.empty()) return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), length);
    return result;
}

// The reverse of wide(), in the same two calls; "é", one unit, gives two bytes. The last two
// arguments must stay null, since the system refuses a default character for UTF-8.
std::string utf8(std::wstring_view text) {
    if (text.empty()) return {};
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), length, nullptr,
                        nullptr);
    return result;
}

// The rule decides from the request, the window's present visibility and the size of the monitor's
// work area; this method only carries the decision out. Hiding comes first and ignores any frame.
void DocumentWindow::applyPlacement(const engine::WindowPlacement& placement) {
    const HWND window = handle();
    MONITORINFO monitor{};
    // The system reads the size field to know the structure, so it must be set before the call.
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const presentation::Size screen{monitor.rcWork.right - monitor.rcWork.left,
                                    monitor.rcWork.bottom - monitor.rcWork.top};
    const presentation::PlacementDecision decision = rule_.decide(placement, IsWindowVisible(window) != FALSE, screen);
    if (decision.showing == presentation::Showing::Hidden) {
        ShowWindow(window, SW_HIDE);
        return;
    }
    // Without a place to take, the window stays as it is, and the decision's showing state is not
    // applied either.
    if (!decision.place) return;
    // The normal frame, kept by the system while the window is minimised or maximised; one
    // SetWindowPlacement moves, sizes and shows the window at once.
    WINDOWPLACEMENT shown{};
    shown.length = sizeof shown;
    GetWindowPlacement(window, &shown);
    RECT frame = shown.rcNormalPosition;
    if (decision.frame.corner) {
        frame.left = decision.frame.corner->left;
        frame.top = decision.frame.corner->top;
    }
    // Right and bottom are derived from left and top, so the corner must be settled first: left 50
    // and width 800 give right 850.
    frame.right = frame.left + decision.frame.size.width;
    frame.bottom = frame.top + decision.frame.size.height;
    // rcNormalPosition is in work-area coordinates; the automation's are the screen's.
    OffsetRect(&frame, -(monitor.rcWork.left - monitor.rcMonitor.left), -(monitor.rcWork.top - monitor.rcMonitor.top));
    shown.rcNormalPosition = frame;
    shown.flags = 0;
    switch (decision.showing) {
        case presentation::Showing::Minimized: shown.showCmd = SW_SHOWMINIMIZED; break;
        case presentation::Showing::Maximized: shown.showCmd = SW_SHOWMAXIMIZED; break;
        // Hidden has returned above, so what is left is shown in its normal frame.
        default: shown.showCmd = SW_SHOWNORMAL;
    }
    SetWindowPlacement(window, &shown);
}

// Returns true when the message is dealt with, and only then is result set; on false the caller
// goes on with its own handling. A WM_COMMAND that stands for no known command is passed on in
// this way.
bool DocumentWindow::handleCommon(UINT message, WPARAM wParam, LPARAM, LRESULT& result) {
    presentation::Command command;
    switch (message) {
        case WM_COMMAND:
            if (!commandOf(wParam, command)) return false;
            windows_.run(command, *this);
            result = 0;
            return true;
        case WM_CLOSE:
            // The message must not go on to DefWindowProcW, which would destroy the window at
            // once; whether and how it closes is left to the host's windows.
            windows_.closeByPerson(*this);
            result = 0;
            return true;
        default: return false;
    }
}

DataWindow::DataWindow(engine::DataDocument& document, HostWindows& windows)
    : DocumentWindow(windows, presentation::WindowKind::Data), document_(&document) {
    // A function's static is initialised once, so the first data window registers the class and
    // later ones reuse it.
    static const ATOM registered = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &DataWindow::procedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        windowClass.lpszClassName = dataClass;
        return RegisterClassExW(&windowClass);
    }();
    static_cast<void>(registered);
    // The object goes along as the creation parameter, for the procedure to pick up. window_ is
    // still empty while this call runs, so messages sent during creation get the system's default
    // handling and cannot reach list_, which does not exist yet.
    window_.reset(CreateWindowExW(0, dataClass, L"", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, windows.makeMenuBar(false),
                                  GetModuleHandleW(nullptr), this));
    SendMessageW(handle(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(windows.icon()));
    // LVS_OWNERDATA makes the list keep a row count and no texts. The size of 100 by 100 is
    // provisional: WM_SIZE fits the list to the window.
    list_ = CreateWindowExW(0, WC_LISTVIEWW, L"",
                            WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_OWNERDATA | LVS_SHOWSELALWAYS, 0, 0, 100, 100,
                            handle(), reinterpret_cast<HMENU>(static_cast<INT_PTR>(listId)),
                            GetModuleHandleW(nullptr), nullptr);
    ListView_SetExtendedListViewStyle(list_, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_DOUBLEBUFFER);
    fillColumns();
    retitle();
}

// Columns are inserted in the order of the variables, so a column's index is its variable's index;
// onDisplayInfo relies on that.
void DataWindow::fillColumns() {
    const engine::DataSet& data = document_->data();
    for (std::size_t column = 0; column < data.variables.size(); ++column) {
        // A named, writable string, because the header takes a non-const pointer that must stay
        // valid until the message returns.
        std::wstring name = wide(data.variables[column].name);
        LVCOLUMNW header{};
        header.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
        header.fmt = data.variables[column].kind == engine::VariableKind::Numeric ? LVCFMT_RIGHT : LVCFMT_LEFT;
        header.cx = columnWidth;
        header.pszText = name.data();
        SendMessageW(list_, LVM_INSERTCOLUMNW, column, reinterpret_cast<LPARAM>(&header));
    }
    // The list view takes an int of rows; the engine's count fits for any file it reads.
    ListView_SetItemCountEx(list_, static_cast<int>(std::min<std::size_t>(data.caseCount, 0x7fffffff)),
                            LVSICF_NOINVALIDATEALL);
}

void DataWindow::retitle() {
    if (document_ == nullptr) return;
    SetWindowTextW(handle(), wide(presentation::dataWindowTitle(*document_)).c_str());
}

LRESULT CALLBACK DataWindow::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // WM_NCCREATE carries the creation parameter, so the object is tied to the window here. The
    // message still goes on to the default handling, whose result lets the creation continue.
    if (message == WM_NCCREATE) {
        auto* self = static_cast<DataWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<DataWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Covers messages that come before the object is stored and those that come before its
    // constructor holds the handle.
    if (self == nullptr || self->handle() != window) return DefWindowProcW(window, message, wParam, lParam);
    return self->onMessage(message, wParam, lParam);
}

LRESULT DataWindow::onMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (handleCommon(message, wParam, lParam, result)) return result;
    switch (message) {
        case WM_SIZE:
            // The low and high words are the new client width and height, so the list fills the
            // whole window.
            MoveWindow(list_, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
            return 0;
        case WM_SETFOCUS:
            // The list takes the keyboard, so that keys move through the rows.
            SetFocus(list_);
            return 0;
        case WM_NOTIFY: {
            auto* header = reinterpret_cast<NMHDR*>(lParam);
            // Both tests must precede the cast: only this notification carries an NMLVDISPINFOW.
            if (header->hwndFrom == list_ && header->code == LVN_GETDISPINFOW)
                onDisplayInfo(*reinterpret_cast<NMLVDISPINFOW*>(lParam));
            return 0;
        }
        default: return DefWindowProcW(handle(), message, wParam, lParam);
    }
}

// The list view asks for the texts of the rows it shows, and only those.
void DataWindow::onDisplayInfo(NMLVDISPINFOW& info) const {
    // The list may ask for something other than text, and a buffer of no length could not take
    // even the ending null.
    if (!(info.item.mask & LVIF_TEXT) || info.item.cchTextMax <= 0) return;
    // Emptied first, so that each early return below leaves a blank cell.
    info.item.pszText[0] = L'\0';
    if (document_ == nullptr) return;
    const engine::DataSet& data = document_->data();
    const auto row = static_cast<std::size_t>(info.item.iItem);
    const auto column = static_cast<std::size_t>(info.item.iSubItem);
    // A negative index has become a huge unsigned number by now, so these upper bounds refuse it
    // as well.
    if (row >= data.caseCount || column >= data.variables.size()) return;
    // A missing value's text is empty: the cell stays blank.
    const std::wstring text = wide(data.variables[column].text(row));
    // Cuts a long text to fit and always ends it with a null: a buffer of 260 takes at most 259
    // characters.
    lstrcpynW(info.item.pszText, text.c_str(), info.item.cchTextMax);
}

}  // namespace host::win32gui
