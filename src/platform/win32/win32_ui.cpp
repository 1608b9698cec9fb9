// Win32 backend of the platform ui; what it implements and lacks is listed in win32_ui.h.
#include "platform/win32/win32_ui.h"

#include "platform/ui_backends.h"

#include "runtime/stances.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <map>
#include <stdexcept>
#include <utility>

namespace platform::win32 {

Win32Ui* Win32Ui::current_ = nullptr;

namespace {

constexpr int dialogFontPoints = 8;
constexpr int smallestFontPoints = 6;
constexpr int buttonMarginPixels = 8;  // the frame and padding on both sides of a button's caption
constexpr wchar_t dialogFontFace[] = L"MS Shell Dlg";
constexpr wchar_t ownerClassName[] = L"TessalyOwner";
// The chosen path's room: far beyond MAX_PATH, for long paths.
constexpr std::size_t fileNameRoom = 32768;
constexpr std::int16_t busyPointer = pointer::Busy;

// The screen's device context for as long as one read needs it.
class ScreenDc {
public:
    ScreenDc() : dc_(GetDC(nullptr)) {}
    ~ScreenDc() {
        if (dc_ != nullptr) ReleaseDC(nullptr, dc_);
    }
    ScreenDc(const ScreenDc&) = delete;
    ScreenDc& operator=(const ScreenDc&) = delete;
    HDC get() const { return dc_; }

private:
    HDC dc_;
};

int screenDpi(int axis) {
    const ScreenDc screen;
    const int dpi = screen.get() != nullptr ? GetDeviceCaps(screen.get(), axis) : 0;
    return dpi > 0 ? dpi : USER_DEFAULT_SCREEN_DPI;
}

HFONT dialogFontOfHeight(int pixels) {
    return CreateFontW(-pixels, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, dialogFontFace);
}

int textWidth(HFONT font, const std::wstring& text) {
    const ScreenDc screen;
    const HGDIOBJ old = SelectObject(screen.get(), font);
    SIZE size{};
    GetTextExtentPoint32W(screen.get(), text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(screen.get(), old);
    return size.cx;
}

std::wstring withoutAccessKeys(const std::wstring& caption) {
    std::wstring shown;
    for (std::size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] == L'&' && i + 1 < caption.size()) ++i;
        shown.push_back(caption[i]);
    }
    return shown;
}

bool registerClass(const WNDCLASSEXW& windowClass) {
    return RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

[[noreturn]] void failWithLastError(const char* what) {
    throw std::runtime_error(std::string(what) + " failed with system error " + std::to_string(GetLastError()));
}

LRESULT CALLBACK windowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// ---- Controls ------------------------------------------------------------------------------

// The controls keep what was written to them, so that they read back exactly, and outlive their window's
// handles: the applet may still hold a control after its window was unloaded.
class Win32CommandButton final : public CommandButton {
public:
    Win32CommandButton(HWND button, Text caption, bool enabled)
        : button_(button), caption_(std::move(caption)), enabled_(enabled) {}
    Text caption() const override { return caption_; }
    void setEnabled(bool enabled) override {
        enabled_ = enabled;
        if (button_ == nullptr) return;
        // A disabled control cannot keep the focus: it moves on to the next in the tab order first, as the
        // system's dialogs do, so the keyboard still reaches the window.
        if (!enabled && GetFocus() == button_) {
            const HWND window = GetParent(button_);
            const HWND next = GetNextDlgTabItem(window, button_, FALSE);
            SetFocus(next != nullptr && next != button_ ? next : window);
        }
        EnableWindow(button_, enabled ? TRUE : FALSE);
    }
    bool enabled() const override { return enabled_; }

    HWND handle() const { return button_; }
    void detach() { button_ = nullptr; }

private:
    HWND button_;
    Text caption_;
    bool enabled_;
};

class Win32Label final : public Label {
public:
    Win32Label(Win32Ui& ui, HWND label) : ui_(ui), label_(label) {}
    void setCaption(const Text& caption) override {
        caption_ = caption;
        if (label_ == nullptr) return;
        // One line: the caption fits the label's width, in a smaller face if need be.
        if (caption_.find(u'\n') == Text::npos) {
            RECT room{};
            GetClientRect(label_, &room);
            const HFONT font = ui_.fittingFont(std::wstring(wide(caption_), caption_.size()), room.right);
            SendMessageW(label_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        }
        SetWindowTextW(label_, wide(caption_));
        // Shown now, not at the next paint: the click that writes a status text goes on with host calls
        // before the message loop runs again.
        UpdateWindow(label_);
    }
    Text caption() const override { return caption_; }
    void detach() { label_ = nullptr; }

private:
    Win32Ui& ui_;
    HWND label_;
    Text caption_;
};

class Win32TextBox final : public TextBox {
public:
    explicit Win32TextBox(HWND edit) : edit_(edit) {}
    void setText(const Text& text) override {
        written_ = text;
        if (edit_ == nullptr) return;
        SetWindowTextW(edit_, wide(written_));
        SendMessageW(edit_, EM_SETMODIFY, FALSE, 0);
    }
    Text text() const override {
        // Until the user edits an unlocked box, the text as written is its text (a zero inside it included,
        // which the control would cut off).
        if (edit_ == nullptr || SendMessageW(edit_, EM_GETMODIFY, 0, 0) == 0) return written_;
        std::wstring shown(static_cast<std::size_t>(GetWindowTextLengthW(edit_)) + 1, L'\0');
        const int length = GetWindowTextW(edit_, shown.data(), static_cast<int>(shown.size()));
        return fromWide(shown.data(), static_cast<std::size_t>(std::max(length, 0)));
    }
    HWND handle() const { return edit_; }
    void detach() { edit_ = nullptr; }

private:
    HWND edit_;
    Text written_;
};

// The filters in the system's form: each part ended by a zero, the list by a second zero.
std::wstring systemFilter(const std::vector<FileFilter>& filters) {
    std::wstring list;
    for (const FileFilter& each : filters) {
        for (const Text& part : {each.description, each.patterns}) {
            list.append(wide(part), part.size());
            list.push_back(L'\0');
        }
    }
    list.push_back(L'\0');
    return list;
}

class Win32FileDialog final : public FileDialogState {
public:
    Win32FileDialog(Win32Ui& ui, HWND window, const char* title)
        : FileDialogState(runtime::fromUtf8(title != nullptr ? title : "")), ui_(ui), window_(window) {}

    void showOpen() override {
        ui_.throwIfEnded();
        const Text title = dialogTitle(), name = fileName();
        const std::vector<FileFilter> filters = parseFileFilter(filter());
        const std::wstring systemFilters = systemFilter(filters);
        std::vector<wchar_t> file(fileNameRoom, L'\0');
        std::copy_n(wide(name), std::min(name.size(), file.size() - 1), file.begin());

        OPENFILENAMEW request{};
        request.lStructSize = sizeof request;
        request.hwndOwner = window_ != nullptr && IsWindow(window_) ? window_ : ui_.activeWindow();
        request.lpstrFilter = filters.empty() ? nullptr : systemFilters.c_str();
        request.nFilterIndex = static_cast<DWORD>(shownFilterIndex(filterIndex(), filters.size()));
        request.lpstrFile = file.data();
        request.nMaxFile = static_cast<DWORD>(file.size());
        request.lpstrTitle = wide(title);
        // An existing file only; the program's current folder stays where it was.
        request.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;

        const bool chosen = GetOpenFileNameW(&request) != FALSE;
        ui_.throwIfEnded();
        if (!chosen) {
            const DWORD failure = CommDlgExtendedError();
            if (failure != 0)
                runtime::raise(runtime::ErrorCode::InvalidArgument,
                               "the Open dialog failed (common dialog error " + std::to_string(failure) + ")");
            return closed(std::nullopt, 0);
        }
        closed(fromWide(file.data(), std::wcslen(file.data())), static_cast<std::int32_t>(request.nFilterIndex));
    }

    void detach() { window_ = nullptr; }

private:
    Win32Ui& ui_;
    HWND window_;
};

}  // namespace

// ---- Windows -------------------------------------------------------------------------------

class Win32Window final
    : public WindowOfControls<Win32CommandButton, Win32Label, Win32TextBox, Win32FileDialog> {
public:
    Win32Window(Win32Ui& ui, const WindowDesign& design) : WindowOfControls(design.name), ui_(ui) {
        // The fixed dialog frame: a caption with the close button, no sizing border, no minimise or maximise
        // button. Owned by the ui's hidden window, so the taskbar shows no button for it.
        constexpr DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
        constexpr DWORD exStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
        RECT frame{0, 0, pixelsX(design.width), pixelsY(design.height)};
        AdjustWindowRectEx(&frame, style, FALSE, exStyle);
        const HWND window = CreateWindowExW(exStyle, windowClassName, fromUtf8(design.caption).c_str(), style,
                                            pixelsX(design.left), pixelsY(design.top), frame.right - frame.left,
                                            frame.bottom - frame.top, ui.owner(), nullptr, ui.instance(), this);
        if (window == nullptr) failWithLastError("CreateWindowExW of a program window");
        window_ = std::make_unique<WindowHandle>(window);
        ui_.windowCreated(this);
        SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(ui_.dialogFont()), FALSE);

        // The dialog keys follow the z-order of the controls, so they are made in the order of their tab indexes.
        try {
            for (const std::size_t index : tabOrder(design.controls))
                build(design.controls[index], firstControlId + static_cast<int>(index));
        } catch (...) {
            destroyedByOwner_ = true;
            window_.reset();
            ui_.windowDestroyed(this, false);
            throw;
        }
    }

    ~Win32Window() override {
        destroyedByOwner_ = true;
        window_.reset();
        ui_.windowDestroyed(this, false);
    }

    void show() override {
        const HWND window = handle();
        if (window == nullptr) return;
        ShowWindow(window, SW_SHOW);
        UpdateWindow(window);
        SetForegroundWindow(window);
        // Chosen now rather than when built: the Load handler may have disabled a control.
        focusFirstControl();
    }

    void setFocus() override {
        const HWND window = handle();
        if (window == nullptr) return;
        SetForegroundWindow(window);
        SetActiveWindow(window);
        const HWND focus = GetFocus();
        if (focus == nullptr || (focus != window && !IsChild(window, focus))) focusFirstControl();
    }

    void bringToFront() override {
        if (const HWND window = handle())
            SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }

    void unload() override { window_.reset(); }

    float left() const override { return static_cast<float>(frame().left) * ui_.twipsPerPixelX(); }
    float top() const override { return static_cast<float>(frame().top) * ui_.twipsPerPixelY(); }
    float width() const override { return static_cast<float>(frame().right - frame().left) * ui_.twipsPerPixelX(); }
    float height() const override { return static_cast<float>(frame().bottom - frame().top) * ui_.twipsPerPixelY(); }

    HWND handle() const { return window_ ? window_->get() : nullptr; }

    LRESULT handleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        switch (message) {
        case WM_COMMAND:
            if (const auto button = buttonNames_.find(reinterpret_cast<HWND>(lParam)); button != buttonNames_.end()) {
                const HWND buttonHandle = button->first;
                const std::string name = button->second;
                switch (HIWORD(wParam)) {
                case BN_CLICKED: click(name); return 0;
                case BN_SETFOCUS: markDefault(buttonHandle, true); return 0;
                case BN_KILLFOCUS: markDefault(buttonHandle, false); return 0;
                default: break;
                }
            }
            return 0;
        case WM_NEXTDLGCTL:
            // From a multi-line edit, which takes Tab itself and hands the focus on as in a dialog.
            if (LOWORD(lParam) != 0)
                SetFocus(reinterpret_cast<HWND>(wParam));
            else if (const HWND next = GetNextDlgTabItem(hwnd, GetFocus(), wParam != 0 ? TRUE : FALSE))
                SetFocus(next);
            return 0;
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLOREDIT:
            if (isTextBox(reinterpret_cast<HWND>(lParam))) {
                // Fixed colours, locked or not: black on white.
                const HDC dc = reinterpret_cast<HDC>(wParam);
                SetTextColor(dc, RGB(0, 0, 0));
                SetBkColor(dc, RGB(255, 255, 255));
                return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
            }
            break;
        case WM_SETCURSOR: {
            // Children ask their parent first, so this covers every control of the window. The busy shape shows
            // over the frame too; otherwise the client area, the text box included, shows the arrow.
            const auto hit = static_cast<short>(LOWORD(lParam));
            if ((ui_.mousePointer() == busyPointer && hit != HTERROR) || hit == HTCLIENT) {
                SetCursor(ui_.cursor());
                return TRUE;
            }
            break;
        }
        case WM_ACTIVATE:
            // The focus comes back to the control that had it, as in a dialog.
            if (LOWORD(wParam) == WA_INACTIVE) {
                const HWND focus = GetFocus();
                if (focus != nullptr && IsChild(hwnd, focus)) lastFocus_ = focus;
                return 0;
            }
            if (lastFocus_ != nullptr && IsWindow(lastFocus_) && IsWindowEnabled(lastFocus_))
                SetFocus(lastFocus_);
            else
                focusFirstControl();
            return 0;
        case WM_DESTROY:
            for (auto& [name, button] : buttons_) button->detach();
            for (auto& [name, label] : labels_) label->detach();
            for (auto& [name, textBox] : textBoxes_) textBox->detach();
            for (auto& [name, dialog] : fileDialogs_) dialog->detach();
            buttonNames_.clear();
            textBoxHandles_.clear();
            return 0;
        case WM_NCDESTROY:
            if (window_) window_->forget();
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            // A window that the person closed, or that the program unloaded, counts as gone from the program;
            // the last one to go ends the message loop.
            if (!destroyedByOwner_) ui_.windowDestroyed(this, true);
            return DefWindowProcW(hwnd, message, wParam, lParam);
        default:
            break;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }

private:
    int pixelsX(int twips) const { return static_cast<int>(std::lround(twips / ui_.twipsPerPixelX())); }
    int pixelsY(int twips) const { return static_cast<int>(std::lround(twips / ui_.twipsPerPixelY())); }

    RECT frame() const {
        RECT rect{};
        if (const HWND window = handle()) GetWindowRect(window, &rect);
        return rect;
    }

    HWND createControl(const ControlDesign& control, int id, const wchar_t* className, DWORD style, DWORD exStyle,
                       const std::wstring& text) {
        const HWND child = CreateWindowExW(exStyle, className, text.c_str(), WS_CHILD | WS_VISIBLE | style,
                                           pixelsX(control.left), pixelsY(control.top), pixelsX(control.width),
                                           pixelsY(control.height), handle(),
                                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ui_.instance(), nullptr);
        if (child == nullptr) failWithLastError("CreateWindowExW of a control");
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(ui_.dialogFont()), FALSE);
        if (!control.enabled) EnableWindow(child, FALSE);
        return child;
    }

    void build(const ControlDesign& control, int id) {
        const std::wstring caption = fromUtf8(control.caption);
        switch (control.kind) {
        case ControlKind::CommandButton: {
            // BS_NOTIFY: the focus notifications, by which the focused button is drawn as the default one.
            const HWND button = createControl(control, id, L"BUTTON", BS_PUSHBUTTON | BS_NOTIFY | WS_TABSTOP, 0,
                                              caption);
            const HFONT font =
                ui_.fittingFont(withoutAccessKeys(caption), pixelsX(control.width) - 2 * buttonMarginPixels);
            SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
            buttons_[control.name] = std::make_unique<Win32CommandButton>(
                button, fromWide(caption.c_str(), caption.size()), control.enabled);
            buttonNames_[button] = control.name;
            break;
        }
        case ControlKind::Label: {
            // SS_NOPREFIX: a status text with "&" in it shows the "&".
            DWORD style = SS_LEFT | SS_NOPREFIX;
            if (control.border == BorderStyle::FixedSingle) style |= WS_BORDER;
            const HWND label = createControl(control, id, L"STATIC", style, 0, L"");
            auto& wrapper = labels_[control.name] = std::make_unique<Win32Label>(ui_, label);
            wrapper->setCaption(fromWide(caption.c_str(), caption.size()));
            break;
        }
        case ControlKind::TextBox: {
            if (!control.multiLine)
                throw std::logic_error(std::string("single-line text box ") + control.name + " is not supported");
            const auto [horizontal, vertical] = scrollBarsOf(control.scrollBars);
            // Lines wrap at the box's width unless the box scrolls sideways.
            DWORD style = ES_MULTILINE | ES_AUTOVSCROLL | WS_TABSTOP;
            if (horizontal) style |= WS_HSCROLL | ES_AUTOHSCROLL;
            if (vertical) style |= WS_VSCROLL;
            // Locked: the person reads, selects and scrolls, but cannot change the text.
            if (control.locked) style |= ES_READONLY;
            const HWND edit = createControl(control, id, L"EDIT", style, WS_EX_CLIENTEDGE, L"");
            auto& wrapper = textBoxes_[control.name] = std::make_unique<Win32TextBox>(edit);
            wrapper->setText(fromWide(caption.c_str(), caption.size()));
            textBoxHandles_.push_back(edit);
            break;
        }
        case ControlKind::FileDialog:
            fileDialogs_[control.name] = std::make_unique<Win32FileDialog>(ui_, handle(), control.caption);
            break;
        }
    }

    bool isTextBox(HWND control) const {
        return std::find(textBoxHandles_.begin(), textBoxHandles_.end(), control) != textBoxHandles_.end();
    }

    // The focused button is the one that Enter presses; it shows the default button's heavier frame.
    static void markDefault(HWND button, bool isDefault) {
        SendMessageW(button, BM_SETSTYLE, (isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | BS_NOTIFY, TRUE);
    }

    void focusFirstControl() {
        const HWND window = handle();
        if (window == nullptr) return;
        for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
            const LONG_PTR style = GetWindowLongPtrW(child, GWL_STYLE);
            if ((style & WS_TABSTOP) && (style & WS_VISIBLE) && !(style & WS_DISABLED)) {
                SetFocus(child);
                return;
            }
        }
        SetFocus(window);
    }

    void click(const std::string& name) { WindowOfControls::click(ui_, ui_.programEnded(), name); }

    Win32Ui& ui_;
    std::unique_ptr<WindowHandle> window_;
    bool destroyedByOwner_ = false;
    HWND lastFocus_ = nullptr;
    std::map<HWND, std::string> buttonNames_;
    std::vector<HWND> textBoxHandles_;
    ClickHandlers handlers_;
};

namespace {

LRESULT CALLBACK windowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
    }
    auto* window = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (window == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
    // No exception may unwind through the system's frames: it is kept and rethrown by runMessageLoop().
    try {
        return window->handleMessage(hwnd, message, wParam, lParam);
    } catch (...) {
        if (Win32Ui* ui = Win32Ui::current()) ui->keepException(std::current_exception());
        return 0;
    }
}

}  // namespace

// ---- The toolkit ----------------------------------------------------------------------------

std::wstring fromUtf8(const char* utf8) {
    if (utf8 == nullptr || *utf8 == '\0') return {};
    const Text text = runtime::fromUtf8(utf8);
    return std::wstring(wide(text), text.size());
}

Win32Ui::Win32Ui(HINSTANCE instance, Text programTitle)
    : instance_(instance),
      programTitle_(std::move(programTitle)),
      twipsPerPixelX_(twipsPerPixel(static_cast<float>(screenDpi(LOGPIXELSX)))),
      twipsPerPixelY_(twipsPerPixel(static_cast<float>(screenDpi(LOGPIXELSY)))),
      font_(dialogFontOfHeight(MulDiv(dialogFontPoints, screenDpi(LOGPIXELSY), 72))) {
    if (current_ != nullptr) throw std::logic_error("a program has one Win32Ui at a time");
    // The controls of common controls 6, which the programs' manifest asks for.
    const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = instance_;
    windowClass.hIcon = LoadIconW(instance_, MAKEINTRESOURCEW(1));  // the program's icon, where it has one
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = windowClassName;
    if (!registerClass(windowClass)) failWithLastError("RegisterClassExW");

    WNDCLASSEXW ownerClass{};
    ownerClass.cbSize = sizeof ownerClass;
    ownerClass.lpfnWndProc = DefWindowProcW;
    ownerClass.hInstance = instance_;
    ownerClass.hIcon = windowClass.hIcon;
    ownerClass.lpszClassName = ownerClassName;
    if (!registerClass(ownerClass)) failWithLastError("RegisterClassExW");
    // Never shown: it keeps its owned windows out of the taskbar.
    const HWND owner = CreateWindowExW(0, ownerClassName, wide(programTitle_), WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
                                       nullptr, instance_, nullptr);
    if (owner == nullptr) failWithLastError("CreateWindowExW of the owner window");
    owner_ = std::make_unique<WindowHandle>(owner);
    current_ = this;
}

Win32Ui::~Win32Ui() {
    owner_.reset();
    if (current_ == this) current_ = nullptr;
}

HFONT Win32Ui::fittingFont(const std::wstring& shown, int room) {
    const int dpi = screenDpi(LOGPIXELSY);
    const int smallest = MulDiv(smallestFontPoints, dpi, 72);
    HFONT font = dialogFont();
    for (int height = MulDiv(dialogFontPoints, dpi, 72); height > smallest && textWidth(font, shown) > room;) {
        --height;
        auto& smaller = smallerFonts_[height];
        if (!smaller) smaller = std::make_unique<GdiObject>(dialogFontOfHeight(height));
        font = static_cast<HFONT>(smaller->get());
    }
    return font;
}

std::unique_ptr<Window> Win32Ui::createWindow(const WindowDesign& design) {
    return std::make_unique<Win32Window>(*this, design);
}

HCURSOR Win32Ui::cursor() const { return LoadCursorW(nullptr, pointer_ == busyPointer ? IDC_WAIT : IDC_ARROW); }

void Win32Ui::setMousePointer(std::int16_t shape) {
    pointer_ = shape;
    // At once where the pointer is over one of the program's windows: the click that sets it goes on without
    // the messages that would change it.
    POINT where{};
    if (!GetCursorPos(&where)) return;
    const HWND under = WindowFromPoint(where);
    const HWND root = under != nullptr ? GetAncestor(under, GA_ROOT) : nullptr;
    for (const Win32Window* window : windows_) {
        if (window->handle() == root && root != nullptr) {
            SetCursor(cursor());
            return;
        }
    }
}

HWND Win32Ui::activeWindow() const {
    const HWND active = GetActiveWindow();
    HWND any = nullptr;
    for (const Win32Window* window : windows_) {
        if (window->handle() == nullptr) continue;
        if (window->handle() == active) return active;
        if (any == nullptr) any = window->handle();
    }
    return any;
}

std::int32_t Win32Ui::messageBox(const MessageBoxRequest& request) {
    throwIfEnded();
    // Modal to the program alone: its window is disabled while the box waits; other programs, the host among
    // them, stay usable.
    const HWND owner = activeWindow();
    auto style = static_cast<UINT>(request.style);
    if (owner == nullptr) style |= MB_TASKMODAL;
    const Text& title = request.title.empty() ? programTitle_ : request.title;
    const int answer = MessageBoxW(owner, wide(request.prompt), wide(title), style);
    throwIfEnded();
    if (answer == 0)
        runtime::raise(runtime::ErrorCode::InvalidArgument,
                       "the message box could not be shown (style " + std::to_string(request.style) + ")");
    return platformAnswer(request.style, answer);
}

void Win32Ui::quit() {
    ended_ = true;
    // A copy: each window leaves the list as it goes.
    const std::vector<Win32Window*> windows = windows_;
    for (Win32Window* window : windows) window->unload();
    PostQuitMessage(0);
}

void Win32Ui::throwIfEnded() const {
    if (ended_) throw runtime::ProgramEnded{};
}

void Win32Ui::windowCreated(Win32Window* window) { windows_.push_back(window); }

void Win32Ui::windowDestroyed(Win32Window* window, bool closed) {
    const auto found = std::find(windows_.begin(), windows_.end(), window);
    if (found == windows_.end()) return;
    windows_.erase(found);
    if (closed && windows_.empty() && !ended_) {
        ended_ = true;
        PostQuitMessage(0);
    }
}

void Win32Ui::keepException(std::exception_ptr error) {
    if (!pending_) pending_ = std::move(error);
    PostQuitMessage(1);
}

std::exception_ptr Win32Ui::takeException() { return std::exchange(pending_, nullptr); }

void dispatchThreadMessage(MSG& message) {
    // The dialog keys (Tab, Enter, Alt+letter) for the program's windows; IsDialogMessageW dispatches whatever
    // it does not take itself.
    const HWND root = message.hwnd != nullptr ? GetAncestor(message.hwnd, GA_ROOT) : nullptr;
    wchar_t className[64] = L"";
    if (root != nullptr && GetClassNameW(root, className, 64) > 0 && std::wcscmp(className, windowClassName) == 0 &&
        IsDialogMessageW(root, &message))
        return;
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

int runMessageLoop() {
    MSG message{};
    int code = 0;
    for (;;) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            code = static_cast<int>(message.wParam);
            break;
        }
        if (got == -1) break;
        dispatchThreadMessage(message);
    }
    if (Win32Ui* ui = Win32Ui::current())
        if (std::exception_ptr error = ui->takeException()) std::rethrow_exception(error);
    return code;
}

}  // namespace platform::win32
