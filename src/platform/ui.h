// The windowing toolkit as the applets see it. Backends: platform/qt (Qt Widgets) and
// tests/support (scripted). Requests are plain structs and answers numbers, so the scripted
// backend can record each request and give a queued answer.
#pragma once

#include "runtime/errors.h"
#include "runtime/text.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace platform {

using runtime::Text;

// ---- Window designs: constant tables in the window classes -----------------------------------

enum class ControlKind { Label, CommandButton, TextBox, FileDialog };
enum class ScrollBars { None, Horizontal, Vertical, Both };
enum class BorderStyle { None, FixedSingle };

struct ControlDesign {
    const char* name;
    ControlKind kind;
    const char* caption;  // caption of a label or button, text of a text box, title of a file dialog
    int left = 0;         // place and size in twips, relative to the window's client area
    int top = 0;
    int width = 0;
    int height = 0;
    int tabIndex = 0;
    bool enabled = true;
    bool multiLine = false;
    ScrollBars scrollBars = ScrollBars::None;
    bool locked = false;
    BorderStyle border = BorderStyle::None;
};

struct WindowDesign {
    const char* name;
    const char* caption;
    int left;  // place and size in twips on the screen; the size is the client area's
    int top;
    int width;
    int height;
    std::span<const ControlDesign> controls;
};

// ---- Controls ------------------------------------------------------------------------------

class CommandButton {
public:
    virtual ~CommandButton() = default;
    virtual Text caption() const = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual bool enabled() const = 0;
};

class Label {
public:
    virtual ~Label() = default;
    virtual void setCaption(const Text& caption) = 0;
    virtual Text caption() const = 0;  // read back exactly as it was set
};

class TextBox {
public:
    virtual ~TextBox() = default;
    virtual void setText(const Text& text) = 0;
    virtual Text text() const = 0;  // read back exactly as written, CR LF line breaks included
};

// The file-open dialog control.
class FileDialog {
public:
    virtual ~FileDialog() = default;
    virtual Text dialogTitle() const = 0;
    // Pairs of "description|pattern", separated by "|".
    virtual void setFilter(const Text& filter) = 0;
    virtual Text filter() const = 0;
    virtual void setFilterIndex(std::int32_t index) = 0;  // counted from 1
    virtual std::int32_t filterIndex() const = 0;
    virtual void setCancelError(bool raises) = 0;  // off until first set
    virtual bool cancelError() const = 0;
    // Modal. A cancel with the cancel-raises-error flag set raises DialogCancelled; without it the
    // chosen name stays as it was.
    virtual void showOpen() = 0;
    virtual Text fileName() const = 0;  // full path of the chosen file, kept between showings
    virtual void setFileName(const Text& name) = 0;
};

// ---- Windows -------------------------------------------------------------------------------

class Window {
public:
    virtual ~Window() = default;

    // Typed controls by the names of the design; a name that the design lacks, or of another
    // kind, is a programming error and throws std::logic_error.
    virtual CommandButton& commandButton(const char* name) = 0;
    virtual Label& label(const char* name) = 0;
    virtual TextBox& textBox(const char* name) = 0;
    virtual FileDialog& fileDialog(const char* name) = 0;

    // The Click handler of a command button. The backend runs it through dispatchEvent().
    virtual void onClick(const char* name, std::function<void()> handler) = 0;

    virtual void show() = 0;
    virtual void setFocus() = 0;      // the window becomes the active one and takes the focus
    virtual void bringToFront() = 0;  // position 0 of the z-order
    virtual void unload() = 0;

    // The window's place and size in twips, as they are now (the frame included where the
    // toolkit knows it).
    virtual float left() const = 0;
    virtual float top() const = 0;
    virtual float width() const = 0;
    virtual float height() const = 0;
};

// ---- Message boxes --------------------------------------------------------------------------

namespace msgbox {
inline constexpr std::int32_t OkOnly = 0;
inline constexpr std::int32_t OkCancel = 1;
inline constexpr std::int32_t AbortRetryIgnore = 2;
inline constexpr std::int32_t YesNoCancel = 3;
inline constexpr std::int32_t YesNo = 4;
inline constexpr std::int32_t RetryCancel = 5;
inline constexpr std::int32_t Critical = 16;
inline constexpr std::int32_t Question = 32;
inline constexpr std::int32_t Exclamation = 48;
inline constexpr std::int32_t Information = 64;
inline constexpr std::int32_t DefaultButton2 = 256;
inline constexpr std::int32_t DefaultButton3 = 512;

inline constexpr std::int32_t Ok = 1;
inline constexpr std::int32_t Cancel = 2;
inline constexpr std::int32_t Abort = 3;
inline constexpr std::int32_t Retry = 4;
inline constexpr std::int32_t Ignore = 5;
inline constexpr std::int32_t Yes = 6;
inline constexpr std::int32_t No = 7;
}  // namespace msgbox

struct MessageBoxRequest {
    Text prompt;
    Text title;  // empty: the program's default caption
    std::int32_t style = msgbox::OkOnly;
};

// ---- The toolkit ----------------------------------------------------------------------------

namespace pointer {
inline constexpr std::int16_t Default = 0;
inline constexpr std::int16_t Busy = 11;
}  // namespace pointer

class Ui {
public:
    virtual ~Ui() = default;

    virtual std::unique_ptr<Window> createWindow(const WindowDesign& design) = 0;

    // The screen.
    virtual void setMousePointer(std::int16_t shape) = 0;  // over all of the program's windows
    virtual std::int16_t mousePointer() const = 0;
    virtual float twipsPerPixelX() const = 0;
    virtual float twipsPerPixelY() const = 0;

    // Modal to the program's windows alone; gives the button's number.
    virtual std::int32_t messageBox(const MessageBoxRequest& request) = 0;

    // The program's name: the default caption of its message boxes.
    virtual Text programTitle() const = 0;

    // Closes every window and leaves the event loop. Used by dispatchEvent(); applets end the
    // program through runtime::endProgram().
    virtual void quit() = 0;
};

// Runs an event handler as the toolkit's dispatcher does: runtime::ProgramEnded ends the program;
// an error that leaves the handler shows the standard unhandled-error message box ("Run-time
// error 'N':", a blank line, the description; titled with the program's name) and then ends it;
// std::bad_alloc is the platform's "Out of memory" error there.
// Gives false when the program ended.
bool dispatchEvent(Ui& ui, const std::function<void()>& handler);

// The prompt of the standard unhandled-error message.
Text unhandledErrorPrompt(const runtime::RuntimeError& error);

}  // namespace platform
