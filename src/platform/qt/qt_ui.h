// Qt Widgets backend of the platform ui (platform/ui.h).
//
// Implemented:
//   [x] windows built from their designs: twips to pixels by the screen's ratio; the design place is the frame's,
//       the design size the client area's; a fixed dialog frame with no minimise, maximise or taskbar button
//       (a tool window, which taskbars leave out); tab order from the tab indexes; first focus on the lowest tab
//       index that can take it when the window shows
//   [x] captions in the 8-point dialog font (dialogFontFamily below), never shrunk to fit
//   [x] command buttons: access keys from "&" that click at once; Space, Return and Enter click the focused one;
//       enabled state
//   [x] labels: plain text, no access key, caption read back exactly and painted as soon as it is set; the thin
//       single border
//   [x] multi-line text boxes: locked ones read-only but selectable, scroll bars, white background, black text,
//       arrow pointer; text read back exactly as written, CR LF included
//   [x] the file-open dialog control, non-native so that it behaves alike on every desktop and in tests; it
//       keeps no state in the user's settings (QtProject.conf), as the applets keep none
//   [x] the pointer over all of the program's windows; focus; bring to front; place and size in twips; unload
//   [x] message boxes and the file dialog over the program's window, which is active again once they close
//   [x] message boxes: the six button sets, the four icons, default buttons 2 and 3; Esc and the close button
//       answer Cancel where Cancel is offered, OK where OK is the only button, and do nothing otherwise
//   [x] ending the program: closes every window, leaves every running event loop (modal ones too) and makes any
//       dialog that the end interrupted raise runtime::ProgramEnded in its caller
// Missing:
//   [ ] single-line text boxes (no design uses one; createWindow() throws std::logic_error)
//   [ ] pointer shapes other than 0 and 11: they read back but show the default pointer
//   [ ] message-box help buttons, system-modal and right-to-left styles: those bits are ignored
//   [ ] the file dialog's save mode, multiple selection, initial folder, flags and default extension
#pragma once

#include "platform/ui.h"

#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

class QObject;
class QWidget;

namespace platform::qt {

// The applets' texts and Qt's are both strings of UTF-16 code units, so each converts to the other
// unit for unit: nothing is checked or replaced, and a lone surrogate or a zero comes back as it went.
inline QString toQString(runtime::TextView text) {
    return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}
inline Text fromQString(const QString& text) {
    return Text(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
}

// The face of the windows' captions, at the designs' 8 points; the package fonts-liberation installs it.
inline constexpr char dialogFontFamily[] = "Liberation Sans";

// The toolkit over the running QApplication. Construct it in main() after the QApplication and before the
// first window; it must outlive every window that it creates.
class QtUi final : public Ui {
public:
    QtUi();  // throws std::logic_error when no QApplication exists
    ~QtUi() override;
    QtUi(const QtUi&) = delete;
    QtUi& operator=(const QtUi&) = delete;

    std::unique_ptr<Window> createWindow(const WindowDesign& design) override;

    void setMousePointer(std::int16_t shape) override;
    std::int16_t mousePointer() const override { return pointer_; }
    float twipsPerPixelX() const override;
    float twipsPerPixelY() const override;

    std::int32_t messageBox(const MessageBoxRequest& request) override;
    Text programTitle() const override;  // QCoreApplication::applicationName()

    void quit() override;

    // True once quit() ran: from then on clicks run no handler, and a dialog raises runtime::ProgramEnded
    // instead of showing.
    bool programEnded() const { return ended_; }
    // Raises runtime::ProgramEnded once the program has ended, so that no later step of a handler runs.
    void throwIfEnded() const;

private:
    // The window that a message box opens over: the active one of the program's windows, else the one last
    // active, else the first one still shown. The desktop may leave no window active once a dialog has closed.
    QWidget* ownerWindow() const;

    std::int16_t pointer_ = pointer::Default;
    std::vector<QPointer<QWidget>> windows_;  // in the order of their creation
    QPointer<QWidget> lastActive_;
    bool ended_ = false;
    // Context of the queued exit of quit() and of the watch on the active window: both die with this ui.
    std::unique_ptr<QObject> exitContext_;
};

}  // namespace platform::qt
