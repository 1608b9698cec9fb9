// The host's document windows on Windows, native Win32 (common controls 6): one data window per
// data document and one output window per output document, made as the host reports each
// document (core::ChangeObserver) and kept in step with what the automation changes. What they
// show and how they take the automation's settings is decided in src/host/presentation, as for
// the Qt windows of the Linux host (src/host/gui); these classes draw it.
//
// Implemented: placement (WindowState 0-3, Left, Top, Width, Height of the outer frame, Visible;
// sizes clamped to the screen's work area), coalesced: the changes of one pass of calls gather
// for a few milliseconds and move each window once; titles with their marks; the data window's
// cases in a virtual list view; the output window's outline (tree view with type icons) and its
// items drawn (text, tables with hidden cells blank, the activated table framed, Selected both
// ways); File > Open..., Open Data File..., Save As..., Close with access keys and accelerators
// (Ctrl+O, Ctrl+Shift+S, Ctrl+W), the close question for unsaved output; Help > About.
// Lacks: a person's moves and sizes are not written back to the document's properties; a second
// start by a person (another double-clicked .kno) starts a second host rather than handing its
// files to the running one.
#pragma once

#include "host/core/host.h"
#include "host/presentation/changes.h"
#include "host/presentation/menus.h"
#include "host/presentation/titles.h"
#include "host/win32gui/dialogs.h"
#include "host/win32gui/handles.h"

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace host::win32gui {

class DocumentWindow;
class DataWindow;
class OutputWindow;

struct WindowsOptions {
    // Called when a person has closed the last window that was on the screen.
    std::function<void()> lastWindowClosed;
    // How long changes gather before the windows show them, in milliseconds.
    UINT refreshDelay = 10;
};

class HostWindows final : public core::ChangeObserver {
public:
    // Observes the host from here on and makes windows for the documents already open.
    HostWindows(core::Host& host, Dialogs& dialogs, WindowsOptions options = {});
    ~HostWindows() override;
    HostWindows(const HostWindows&) = delete;
    HostWindows& operator=(const HostWindows&) = delete;

    // A person's start: opens the files (full paths, UTF-8; .kno as output documents, any other as
    // data), and a new output document unless a .kno is among them, each shown at a person's place.
    void openForPerson(const std::vector<std::string>& files);

    DataWindow* windowOf(const engine::DataDocument& document) const;
    OutputWindow* windowOf(const engine::OutputDocument& document) const;

    // Shows the changes heard so far now instead of at the end of the delay.
    void flushChanges();
    int refreshCount() const { return refreshes_; }
    // The keyboard's accelerators of the window that the message goes to; true when it was one.
    bool translateAccelerator(MSG& message);

    // For the windows.
    HMENU makeMenuBar(bool output) const;
    void run(presentation::Command command, DocumentWindow& window);
    bool closeByPerson(DocumentWindow& window);
    bool saveAs(OutputWindow& window);
    core::Host& host() noexcept { return host_; }
    bool isDesignated(const engine::OutputDocument& document) const;
    HICON icon() const noexcept { return icon_; }

    // core::ChangeObserver
    void dataDocumentAdded(engine::DataDocument& document) override;
    void outputDocumentAdded(engine::OutputDocument& document) override;
    void windowChanged(const engine::DataDocument& document) override;
    void windowChanged(const engine::OutputDocument& document) override;
    void outputChanged(const engine::OutputDocument& document, core::OutputChange change) override;
    void designationChanged() override;
    void dataDocumentClosing(const engine::DataDocument& document) override;
    void outputDocumentClosing(const engine::OutputDocument& document) override;
    bool releasesClosedDocuments() const override { return true; }

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void hear(DocumentWindow* window, presentation::Heard heard);
    void refresh();
    void open(DocumentWindow& window, FileKind kind);
    void openFile(const std::string& path, FileKind kind);
    void showAtPersonPlace(engine::WindowPlacement& placement, DocumentWindow& window);
    template <class Windows>
    void letGo(Windows& windows, typename Windows::key_type document);
    void closed(DocumentWindow& window);

    core::Host& host_;
    Dialogs& dialogs_;
    WindowsOptions options_;
    HICON icon_;
    // A message-only window: the refresh timer and the windows' deferred ends.
    WindowHandle messages_;
    AcceleratorTable accelerators_;
    std::map<const engine::DataDocument*, std::unique_ptr<DataWindow>> dataWindows_;
    std::map<const engine::OutputDocument*, std::unique_ptr<OutputWindow>> outputWindows_;
    // Windows whose document closed, destroyed once the message they may be inside has returned.
    std::vector<std::unique_ptr<DocumentWindow>> closing_;
    presentation::ChangeGatherer<DocumentWindow> stale_;
    presentation::OutputNumbers outputNumbers_;
    std::string lastFolder_;
    int refreshes_ = 0;
    int peopleWindowsPlaced_ = 0;
};

}  // namespace host::win32gui
