// Win32 backend of the platform ui (platform/ui.h), built from the same window designs as the Qt one.
//
// Implemented:
//   [x] windows built from their designs: twips to pixels by the screen's DPI (1440 / LOGPIXELSX, LOGPIXELSY);
//       the design place is the frame's, the design size the client area's; the fixed dialog frame (caption and
//       close button, no sizing border, no minimise or maximise button) and no taskbar button: each window is
//       owned by a hidden window of the ui, as the platform's own dialog-framed forms are, which keeps the
//       full-height caption that a tool window would shrink
//   [x] the 8-point dialog font "MS Shell Dlg", the face that dialogs name; a caption that would not fit its
//       control in it is drawn a little smaller, down to 6 points, so a person still reads it whole
//   [x] tab order from the tab indexes (the controls are made in that order, so the z-order is the tab order);
//       first focus on the lowest tab index that can take it when the window shows; Tab, Shift+Tab, Enter on
//       the focused button and Alt+letter through IsDialogMessageW in runMessageLoop()
//   [x] command buttons: access keys from "&" that click at once; the focused button is drawn as the default
//   [x] labels: plain text (no access key, "&" shown as it is), caption shown at once and read back exactly;
//       the thin single border
//   [x] multi-line text boxes: locked ones read-only but selectable, scroll bars, white background, black text,
//       arrow pointer; text read back exactly as written, CR LF included
//   [x] the file-open dialog control through GetOpenFileNameW: title, filter, filter index, chosen full path,
//       cancel-raises-error flag
//   [x] the pointer over all of the program's windows (WM_SETCURSOR): 11 the hourglass, every other shape the
//       arrow; focus; bring to front; place and size in twips; unload
//   [x] message boxes: MessageBoxW with the style value passed through, so buttons, icons, default buttons and
//       the answers of Esc and the close button are the system's own (an OK-only box answers OK however it
//       is closed, as the system documents and Wine does not)
//   [x] ending the program: destroys every window, posts the quit message and makes any later dialog raise
//       runtime::ProgramEnded in its caller
// Missing:
//   [ ] single-line text boxes (no design uses one; createWindow() throws std::logic_error)
//   [ ] pointer shapes other than 0 and 11: they read back but show the arrow
//   [ ] the busy pointer over the system's own dialogs (message boxes, the Open dialog): they show their own
//   [ ] the file dialog's save mode, multiple selection, initial folder and default extension
//   [ ] per-monitor DPI: the program is system-DPI aware, one ratio for the whole run
#pragma once

#include "platform/registry.h"  // before <windows.h>, whose macros take the names of the registry's constants
#include "platform/ui.h"

#include <windows.h>

#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform::win32 {

// The applets' texts and the system's WCHAR strings are both 16-bit code units: each passes to the other unit
// for unit, with nothing checked or replaced.
inline const wchar_t* wide(const Text& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }
inline Text fromWide(const wchar_t* text, std::size_t length) {
    return Text(reinterpret_cast<const char16_t*>(text), length);
}
// The designs' captions are UTF-8.
std::wstring fromUtf8(const char* utf8);

// One window handle, destroyed with its owner.
class WindowHandle {
public:
    WindowHandle() = default;
    explicit WindowHandle(HWND handle) : handle_(handle) {}
    ~WindowHandle() { reset(); }
    WindowHandle(const WindowHandle&) = delete;
    WindowHandle& operator=(const WindowHandle&) = delete;

    HWND get() const { return handle_; }
    void reset() {
        if (handle_ != nullptr && IsWindow(handle_)) DestroyWindow(handle_);
        handle_ = nullptr;
    }
    // The system destroyed the window already (WM_NCDESTROY): nothing is left to destroy.
    void forget() { handle_ = nullptr; }

private:
    HWND handle_ = nullptr;
};

// One GDI object (a font, a brush), deleted with its owner.
class GdiObject {
public:
    explicit GdiObject(HGDIOBJ object = nullptr) : object_(object) {}
    ~GdiObject() {
        if (object_ != nullptr) DeleteObject(object_);
    }
    GdiObject(const GdiObject&) = delete;
    GdiObject& operator=(const GdiObject&) = delete;
    HGDIOBJ get() const { return object_; }

private:
    HGDIOBJ object_;
};

class Win32Window;

// The toolkit on the calling thread, which must run runMessageLoop() and must have initialised COM (or not)
// before. Construct it in main() before the first window; it must outlive every window that it creates.
class Win32Ui final : public Ui {
public:
    // `programTitle`: the default caption of message boxes, the program's internal name.
    Win32Ui(HINSTANCE instance, Text programTitle);
    ~Win32Ui() override;
    Win32Ui(const Win32Ui&) = delete;
    Win32Ui& operator=(const Win32Ui&) = delete;

    std::unique_ptr<Window> createWindow(const WindowDesign& design) override;

    void setMousePointer(std::int16_t shape) override;
    std::int16_t mousePointer() const override { return pointer_; }
    float twipsPerPixelX() const override { return twipsPerPixelX_; }
    float twipsPerPixelY() const override { return twipsPerPixelY_; }

    std::int32_t messageBox(const MessageBoxRequest& request) override;
    Text programTitle() const override { return programTitle_; }

    void quit() override;

    // True once quit() ran: from then on clicks run no handler, and a dialog raises runtime::ProgramEnded
    // instead of showing.
    bool programEnded() const { return ended_; }
    void throwIfEnded() const;

    // For the backend's windows.
    HINSTANCE instance() const { return instance_; }
    HFONT dialogFont() const { return static_cast<HFONT>(font_.get()); }
    // The dialog font, or where `shown` would be wider than `room` pixels in it, the largest smaller one that
    // fits (down to 6 points): the designs were laid out for the original face, and a wider face here would
    // cut a caption off or wrap it out of its one line.
    HFONT fittingFont(const std::wstring& shown, int room);
    HWND owner() const { return owner_ ? owner_->get() : nullptr; }
    HCURSOR cursor() const;
    // The program's window that is active now, or any of them; null when none is left.
    HWND activeWindow() const;
    void windowCreated(Win32Window* window);
    // `closed`: the person closed it or the program unloaded it, rather than its owner destroying it; the last
    // window closed ends the message loop.
    void windowDestroyed(Win32Window* window, bool closed);
    // An exception that must not cross the system's frames: kept, the loop ends, runMessageLoop() rethrows it.
    void keepException(std::exception_ptr error);
    std::exception_ptr takeException();

    static Win32Ui* current() { return current_; }

private:
    static Win32Ui* current_;

    HINSTANCE instance_;
    Text programTitle_;
    float twipsPerPixelX_;
    float twipsPerPixelY_;
    GdiObject font_;
    std::map<int, std::unique_ptr<GdiObject>> smallerFonts_;  // by height in pixels
    std::unique_ptr<WindowHandle> owner_;
    std::vector<Win32Window*> windows_;
    std::int16_t pointer_ = pointer::Default;
    bool ended_ = false;
    std::exception_ptr pending_;
};

// One message as runMessageLoop() handles it, for loops of one's own (tests, drivers).
void dispatchThreadMessage(MSG& message);

// Runs the thread's messages until the program ends (quit(), or its last window closed); gives the quit code.
// Tab, Enter and access keys go to the program's windows through IsDialogMessageW. An exception that a
// handler let out of the toolkit's dispatcher is rethrown here.
int runMessageLoop();

// For tests and drivers that look for a program's windows: the window class of every window made from a design,
// and the id of each control, the control of the design's entry i having firstControlId + i (above IDOK, IDCANCEL
// and the other ids that IsDialogMessageW sends for Enter and Esc).
inline constexpr wchar_t windowClassName[] = L"TessalyWindow";
inline constexpr int firstControlId = 100;

}  // namespace platform::win32
