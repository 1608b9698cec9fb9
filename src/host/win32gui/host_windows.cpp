/*
 * Keeps one native window for each open document and turns a person's menu commands into calls on
 * the host. A change that the host reports goes through hear into a gatherer; a timer on a
 * message-only window then fires, and refresh hands the gathered flags to the windows they
 * concern. Commands arrive at run and lead to open, saveAs or a posted WM_CLOSE. The window of a
 * closing document passes through letGo into closing_ and is destroyed later, from a posted
 * message. Opening code relies on the host having called the observer by the time it returns a
 * document, because it dereferences windowOf at once.
 */
#include "host/win32gui/host_windows.h"

#include "host/presentation/file_choices.h"
#include "host/presentation/window_rules.h"
#include "host/win32gui/document_windows.h"

#include <shlobj.h>

#include <algorithm>

namespace host::win32gui {
namespace {

using presentation::Command;
using presentation::Heard;
using presentation::Refresh;

constexpr char version[] = KESTRUM_HOST_VERSION;
constexpr wchar_t messageClass[] = L"KestrumHostMessages";
// One fixed identifier: setting the timer again replaces the pending one, so there is at most one
// refresh waiting.
constexpr UINT_PTR refreshTimer = 1;
constexpr UINT deleteClosedMessage = WM_APP + 20;
// The menu's command identifiers: this base and the command's number.
constexpr UINT commandBase = 40100;

// The inverse of commandOf: the command numbered 2 becomes 40102 and is turned back into 2 when
// its WM_COMMAND arrives.
UINT commandId(Command command) { return commandBase + static_cast<UINT>(command); }

// The platform's standard keys where it has them; Save As has none, so Ctrl+Shift+S as
// editors give it.
const wchar_t* shortcutText(Command command) {
    // The tab puts the text in the menu's shortcut column. It is display only; the keys work
    // through makeAccelerators, so the two must be changed together.
    switch (command) {
        case Command::OpenOutput: return L"\tCtrl+O";
        case Command::SaveAs: return L"\tCtrl+Shift+S";
        case Command::Close: return L"\tCtrl+W";
        default: return L"";
    }
}

// Virtual key codes, so Caps Lock makes no difference. Ctrl+F4 is a second key for Close that the
// menu does not show.
HACCEL makeAccelerators() {
    ACCEL keys[] = {
        {FVIRTKEY | FCONTROL, 'O', static_cast<WORD>(commandId(Command::OpenOutput))},
        {FVIRTKEY | FCONTROL | FSHIFT, 'S', static_cast<WORD>(commandId(Command::SaveAs))},
        {FVIRTKEY | FCONTROL, 'W', static_cast<WORD>(commandId(Command::Close))},
        {FVIRTKEY | FCONTROL, VK_F4, static_cast<WORD>(commandId(Command::Close))},
    };
    return CreateAcceleratorTableW(keys, static_cast<int>(std::size(keys)));
}

std::string homeFolder() {
    wchar_t path[MAX_PATH] = {};
    // The function writes at most MAX_PATH characters, which the buffer holds. On failure the
    // result is an empty path.
    if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, 0, path))) return utf8(path);
    return {};
}

// The class starts with DefWindowProcW, and the constructor puts its own procedure on the window
// afterwards. When the class is already registered, the second registration fails and the creation
// uses the existing class.
HWND makeMessageWindow() {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = messageClass;
    RegisterClassExW(&windowClass);
    return CreateWindowExW(0, messageClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr),
                           nullptr);
}

}  // namespace

HostWindows::HostWindows(core::Host& host, Dialogs& dialogs, WindowsOptions options)
    : host_(host), dialogs_(dialogs), options_(std::move(options)),
      icon_(LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1))), messages_(makeMessageWindow()),
      accelerators_(makeAccelerators()) {
    // The list view and tree view classes must be ready before the loops below create windows that
    // contain them.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_TREEVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    // A system icon stands in when the module has no icon resource 1.
    if (icon_ == nullptr) icon_ = LoadIconW(nullptr, MAKEINTRESOURCEW(32512));
    // The object's pointer is stored before the procedure is exchanged, so that the procedure
    // finds it from its first message on.
    SetWindowLongPtrW(messages_.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(messages_.get(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HostWindows::procedure));
    host_.setObserver(this);
    // Documents opened before the observer was set were not reported to it, so they are passed
    // through the same methods here. These calls may set the refresh timer, which needs messages_
    // to exist.
    for (const auto& document : host_.engine().dataDocuments()) dataDocumentAdded(*document);
    for (const auto& document : host_.engine().outputDocuments()) outputDocumentAdded(*document);
}

// The order matters: first the host stops calling in, then the timer and the procedure are taken
// off, so that a delete message still in the queue ends in DefWindowProcW instead of in this
// object. The windows are destroyed here in the body, while the other members that their last
// messages may reach still exist.
HostWindows::~HostWindows() {
    host_.setObserver(nullptr);
    KillTimer(messages_.get(), refreshTimer);
    SetWindowLongPtrW(messages_.get(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DefWindowProcW));
    stale_.take();
    closing_.clear();
    outputWindows_.clear();
    dataWindows_.clear();
}

LRESULT CALLBACK HostWindows::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<HostWindows*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr && message == WM_TIMER && wParam == refreshTimer) {
        // A Windows timer repeats until killed. It is killed before the refresh, so that a timer
        // set by a change heard during the refresh stays.
        KillTimer(window, refreshTimer);
        self->refresh();
        return 0;
    }
    // Clears all the waiting windows at once. Two closes in a row post two messages, and the
    // second may find the list empty.
    if (self != nullptr && message == deleteClosedMessage) {
        self->closing_.clear();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Null when the document has no window, also once letGo has removed it.
DataWindow* HostWindows::windowOf(const engine::DataDocument& document) const {
    const auto found = dataWindows_.find(&document);
    return found != dataWindows_.end() ? found->second.get() : nullptr;
}

OutputWindow* HostWindows::windowOf(const engine::OutputDocument& document) const {
    const auto found = outputWindows_.find(&document);
    return found != outputWindows_.end() ? found->second.get() : nullptr;
}

bool HostWindows::isDesignated(const engine::OutputDocument& document) const {
    return host_.engine().designatedOutputDocument() == &document;
}

void HostWindows::dataDocumentAdded(engine::DataDocument& document) {
    auto window = std::make_unique<DataWindow>(document, *this);
    DataWindow* shown = window.get();
    dataWindows_.emplace(&document, std::move(window));
    hear(shown, Heard::DocumentAdded);
}

void HostWindows::outputDocumentAdded(engine::OutputDocument& document) {
    auto window = std::make_unique<OutputWindow>(document, outputNumbers_.numberFor(document), *this);
    OutputWindow* shown = window.get();
    // The window is in the map before hear runs, because hear passes the map of output windows to
    // the gatherer.
    outputWindows_.emplace(&document, std::move(window));
    hear(shown, isDesignated(document) ? Heard::DesignatedDocumentAdded : Heard::DocumentAdded);
}

void HostWindows::windowChanged(const engine::DataDocument& document) {
    hear(windowOf(document), Heard::WindowSettings);
}

void HostWindows::windowChanged(const engine::OutputDocument& document) {
    hear(windowOf(document), Heard::WindowSettings);
}

void HostWindows::outputChanged(const engine::OutputDocument& document, core::OutputChange change) {
    hear(windowOf(document), presentation::heardOf(change));
}

// The designation belongs to no single window, hence the null; the gatherer gets all output
// windows with the call.
void HostWindows::designationChanged() { hear(nullptr, Heard::DesignationChanged); }

void HostWindows::hear(DocumentWindow* window, Heard heard) {
    if (stale_.hear(window, heard, outputWindows_))
        SetTimer(messages_.get(), refreshTimer, options_.refreshDelay, nullptr);
}

// The pending timer is dropped, since refresh shows everything gathered and nothing would be left
// for it.
void HostWindows::flushChanges() {
    KillTimer(messages_.get(), refreshTimer);
    refresh();
}

void HostWindows::refresh() {
    if (stale_.empty()) return;
    ++refreshes_;
    // Taking empties the gatherer before any window is touched, so changes heard while the windows
    // update count for the next pass.
    const std::map<DocumentWindow*, unsigned> stale = stale_.take();
    const auto staleOf = [&](DocumentWindow* window) {
        const auto found = stale.find(window);
        return found != stale.end() ? found->second : 0u;
    };
    for (const auto& [document, window] : dataWindows_) {
        const unsigned changes = staleOf(window.get());
        if (changes & Refresh::Title) window->retitle();
        if (changes & Refresh::Placement) window->applyPlacement(document->window);
    }
    for (const auto& [document, window] : outputWindows_) {
        const unsigned changes = staleOf(window.get());
        if (changes == 0) continue;
        window->refresh(changes);
        // Placement comes after the contents, so that a window which now appears already shows the
        // current items.
        if (changes & Refresh::Placement) window->applyPlacement(document->window);
    }
}

bool HostWindows::translateAccelerator(MSG& message) {
    if (message.hwnd == nullptr || message.message < WM_KEYFIRST || message.message > WM_KEYLAST) return false;
    // The focus is usually in a child such as the list or the outline, so the top-level window is
    // looked up. It must be one of ours, as keys typed in a dialog must not run menu commands.
    const HWND root = GetAncestor(message.hwnd, GA_ROOT);
    const auto ours = [&](const auto& windows) {
        return std::any_of(windows.begin(), windows.end(),
                           [&](const auto& entry) { return entry.second->handle() == root; });
    };
    if (!ours(dataWindows_) && !ours(outputWindows_)) return false;
    return TranslateAcceleratorW(root, accelerators_.get(), &message) != 0;
}

// The popups belong to the bar, and the bar to the window it is given to, which destroys it. A bar
// that is never attached must be destroyed by the caller.
HMENU HostWindows::makeMenuBar(bool output) const {
    HMENU bar = CreateMenu();
    for (const presentation::Menu& menu : presentation::windowMenus()) {
        HMENU popup = CreatePopupMenu();
        for (const presentation::MenuEntry& entry : menu.entries) {
            if (entry.outputOnly && !output) continue;
            if (entry.separatorBefore) AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
            const std::wstring label = wide(entry.label) + shortcutText(entry.command);
            AppendMenuW(popup, MF_STRING, commandId(entry.command), label.c_str());
        }
        AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), wide(menu.title).c_str());
    }
    return bar;
}

void HostWindows::run(Command command, DocumentWindow& window) {
    switch (command) {
        case Command::OpenOutput: open(window, FileKind::Output); break;
        case Command::OpenData: open(window, FileKind::Data); break;
        case Command::SaveAs:
            // Both kinds of window share one accelerator table, so Ctrl+Shift+S can arrive from a
            // data window too, where it does nothing.
            if (window.isOutput()) saveAs(static_cast<OutputWindow&>(window));
            break;
        // Posted, so that the command's handler returns before the close begins and the menu takes
        // the same way as the close button.
        case Command::Close: PostMessageW(window.handle(), WM_CLOSE, 0, 0); break;
        case Command::About: dialogs_.showAbout(window.handle(), presentation::aboutBox(version)); break;
    }
}

// The menu's command of a WM_COMMAND, for the windows.
bool commandOf(WPARAM wParam, Command& command) {
    const UINT id = LOWORD(wParam);
    // Relies on About having the highest command number: a command numbered after it would be
    // refused here.
    if (id < commandBase || id > commandBase + static_cast<UINT>(Command::About)) return false;
    command = static_cast<Command>(id - commandBase);
    return true;
}

void HostWindows::open(DocumentWindow& window, FileKind kind) {
    const std::string startFolder =
        presentation::dialogStartFolder(window.documentPath(), lastFolder_, homeFolder());
    // Each file stands alone: a failure is shown and the next file is still tried. Only a file
    // that opened changes the folder where the next dialog starts.
    for (const std::string& path : dialogs_.chooseFilesToOpen(window.handle(), kind, startFolder)) {
        try {
            openFile(path, kind);
            lastFolder_ = presentation::folderOf(path);
        } catch (const std::exception& error) {
            dialogs_.showError(window.handle(), presentation::openErrorMessage(error));
        }
    }
    flushChanges();
}

// Lets the host's exceptions through to the callers, which show them. An output file that is
// already open gets its existing window brought forward instead of a second document.
void HostWindows::openFile(const std::string& path, FileKind kind) {
    engine::Engine& engine = host_.engine();
    if (kind == FileKind::Output) {
        if (engine::OutputDocument* open = presentation::openOutputDocumentOf(engine, path)) {
            OutputWindow& window = *windowOf(*open);
            // A window already on the screen keeps its place; only a hidden or minimised one is
            // placed anew.
            if (!IsWindowVisible(window.handle()) || IsIconic(window.handle())) showAtPersonPlace(open->window, window);
            SetForegroundWindow(window.handle());
            return;
        }
        engine::OutputDocument& document = host_.openOutputFile(path);
        showAtPersonPlace(document.window, *windowOf(document));
    } else {
        engine::DataDocument& document = host_.openDataFile(path);
        showAtPersonPlace(document.window, *windowOf(document));
    }
}

void HostWindows::showAtPersonPlace(engine::WindowPlacement& placement, DocumentWindow& window) {
    // Writes into the document's own placement, which refresh reads later. The counter gives
    // successive windows the numbers 0, 1, 2 and so on.
    placement = presentation::personPlacement(peopleWindowsPlaced_++);
    hear(&window, Heard::WindowSettings);
}

void HostWindows::openForPerson(const std::vector<std::string>& files) {
    bool anyOutput = false;
    bool anyOpened = false;
    for (const std::string& path : files) {
        const bool output = presentation::opensAsOutput(path);
        anyOutput = anyOutput || output;
        try {
            openFile(path, output ? FileKind::Output : FileKind::Data);
            anyOpened = true;
        } catch (const std::exception& error) {
            dialogs_.showError(nullptr, presentation::openErrorMessage(error));
        }
    }
    // When every file failed, an empty output window: a host that a person started and that shows
    // nothing could never be closed by that person.
    if (!anyOutput || !anyOpened) {
        engine::OutputDocument& document = host_.newOutputDocument();
        showAtPersonPlace(document.window, *windowOf(document));
    }
    flushChanges();
}

// False when the window has no document, the person cancels or the save fails; closeByPerson then
// keeps the document open.
bool HostWindows::saveAs(OutputWindow& window) {
    engine::OutputDocument* document = window.document();
    if (document == nullptr) return false;
    const std::string suggested =
        presentation::suggestedSavePath(*document, window.documentName(), lastFolder_, homeFolder());
    const std::string chosen = dialogs_.chooseFileToSave(window.handle(), suggested);
    if (chosen.empty()) return false;
    const std::string path = presentation::withOutputExtension(chosen);
    try {
        host_.saveAs(*document, path);
    } catch (const std::exception& error) {
        dialogs_.showError(window.handle(), presentation::saveErrorMessage(error));
        return false;
    }
    lastFolder_ = presentation::folderOf(path);
    flushChanges();
    return true;
}

bool HostWindows::closeByPerson(DocumentWindow& window) {
    if (window.isOutput()) {
        auto& output = static_cast<OutputWindow&>(window);
        engine::OutputDocument* document = output.document();
        // A detached window has nothing left to close or to ask about.
        if (document == nullptr) return true;
        if (document->unsaved) {
            switch (dialogs_.askToSave(window.handle(), presentation::closeQuestion(output.documentName()))) {
                case SaveAnswer::Cancel: return false;
                case SaveAnswer::Save:
                    if (!saveAs(output)) return false;
                    break;
                case SaveAnswer::Discard: break;
            }
        }
        // The close tells the windows (outputDocumentClosing), which let this one go.
        host_.close(*document);
    } else {
        engine::DataDocument* document = static_cast<DataWindow&>(window).document();
        if (document == nullptr) return true;
        host_.close(*document);
    }
    // The window object is still alive here although letGo took it from the map: it waits in
    // closing_ until a later message.
    closed(window);
    return true;
}

void HostWindows::dataDocumentClosing(const engine::DataDocument& document) { letGo(dataWindows_, &document); }

void HostWindows::outputDocumentClosing(const engine::OutputDocument& document) { letGo(outputWindows_, &document); }

// Whoever closes the document (a person, or Close() over the automation), its window stops
// reading it now, and is destroyed once the message it may be inside (its own WM_CLOSE) returned.
template <class Windows>
void HostWindows::letGo(Windows& windows, typename Windows::key_type document) {
    const auto found = windows.find(document);
    if (found == windows.end()) return;
    // The gatherer holds plain pointers to windows, so this one must leave it before the window
    // can be destroyed.
    stale_.forget(found->second.get());
    found->second->detach();
    ShowWindow(found->second->handle(), SW_HIDE);
    closing_.push_back(std::move(found->second));
    windows.erase(found);
    // Posted rather than sent: a sent message would destroy the window inside the handler that is
    // closing it.
    PostMessageW(messages_.get(), deleteClosedMessage, 0, 0);
}

// Hidden windows do not count, so documents that the automation keeps invisible do not hold back
// lastWindowClosed. Minimised ones do count, as Windows still reports them visible.
void HostWindows::closed(DocumentWindow& window) {
    const auto shown = [&](const auto& windows) {
        return std::any_of(windows.begin(), windows.end(), [&](const auto& entry) {
            return entry.second.get() != &window && IsWindowVisible(entry.second->handle());
        });
    };
    if (shown(dataWindows_) || shown(outputWindows_)) return;
    if (options_.lastWindowClosed) options_.lastWindowClosed();
}

}  // namespace host::win32gui
