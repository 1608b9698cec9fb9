// The host's document windows: one data window per data document and one output window per
// output document, made as the service reports each document and kept in step with what the
// automation changes.
//
// Implemented: placement (WindowState, Left, Top, Width, Height of the outer frame, Visible), the
// frame kept where it was set when the window manager adds its frame after the window is shown; a
// window never placed at a default size where the window manager puts it; titles that name the
// document and mark unsaved output and the designated document, the outline and the items,
// hidden cells, the activated table's frame, Selected; File > Open, Open Data File, Save As,
// Close (asking Save / Discard / Cancel for unsaved output); Help > About. Changes are coalesced:
// each marks what it touches, and one refresh, a few milliseconds after the first change, brings
// every window up to date, so a pass of many calls draws once or a few times, not once a call.
// Lacks: the place and size that a person gives a window are not written back to the
// document's properties, so settings that leave them unchanged (Visible again, or the same Left)
// leave the window where the person put it.
#pragma once

#include "host/engine/engine.h"
#include "host/gui/data_window.h"
#include "host/gui/dialogs.h"
#include "host/gui/output_window.h"
#include "host/service/service.h"

#include <QTimer>

#include <chrono>
#include <functional>
#include <map>
#include <memory>

class QMainWindow;

namespace host::gui {

struct WindowsOptions {
    // A host that a person started (--window) ends when the person closes its last window; one
    // that the automation started waits for ShutDown.
    bool endWithLastWindow = false;
    // Told, when set, that a person has closed a window and none is shown any more, in place of
    // the end that endWithLastWindow asks for: the program decides.
    std::function<void()> lastWindowClosed;
    // How long changes gather before the windows show them.
    std::chrono::milliseconds refreshDelay{10};
};

class HostWindows final : public service::ChangeObserver {
public:
    // Observes the service from here on and makes windows for the documents already open.
    HostWindows(service::AutomationService& service, engine::Engine& engine, Dialogs& dialogs,
                WindowsOptions options = {});
    ~HostWindows() override;
    HostWindows(const HostWindows&) = delete;
    HostWindows& operator=(const HostWindows&) = delete;

    // A person's start: opens the files (.kno as output documents, any other as data), or a new
    // output document when no .kno is among them, and shows each at a default place.
    void openForPerson(const QStringList& files);
    // A person's later start (a second --window) hands its files over: each opened as File > Open
    // opens it, the window of the last raised; with no files, or none that opened while no window
    // is shown, a new output window.
    void openHandedOver(const QStringList& files);

    DataWindow* windowOf(const engine::DataDocument& document) const;
    OutputWindow* windowOf(const engine::OutputDocument& document) const;
    bool isDesignated(const engine::OutputDocument& document) const;

    // Shows the changes heard so far now instead of at the end of the delay.
    void flushChanges();
    // How many refreshes have run: the coalescing shows in it.
    int refreshCount() const { return refreshes_; }

    // For the windows: their menus (`output` is the window itself for an output window, else
    // nullptr), and a close that a person asked for, which may be refused (true: it closes).
    void addMenus(QMainWindow& window, OutputWindow* output);
    bool closeByPerson(DataWindow& window);
    bool closeByPerson(OutputWindow& window);
    // Save As from the window; false when the person cancels or the save fails.
    bool saveAs(OutputWindow& window);

    // ChangeObserver
    void dataDocumentAdded(engine::DataDocument& document) override;
    void outputDocumentAdded(engine::OutputDocument& document) override;
    void windowChanged(const engine::DataDocument& document) override;
    void windowChanged(const engine::OutputDocument& document) override;
    void outputChanged(const engine::OutputDocument& document, service::OutputChange change) override;
    void designationChanged() override;

private:
    struct Pending {
        bool placement = false;
        unsigned output = 0;  // OutputWindow::Change flags
    };

    void mark(QMainWindow* window, bool placement, unsigned output);
    void refresh();
    void open(QWidget* parent, FileKind kind);
    void openFile(const QString& path, FileKind kind);
    void showAtDefaultPlace(engine::WindowPlacement& placement, QMainWindow& window);
    void closed(QMainWindow& window);

    service::AutomationService& service_;
    engine::Engine& engine_;
    Dialogs& dialogs_;
    WindowsOptions options_;
    std::map<const engine::DataDocument*, std::unique_ptr<DataWindow>> dataWindows_;
    std::map<const engine::OutputDocument*, std::unique_ptr<OutputWindow>> outputWindows_;
    std::map<QMainWindow*, Pending> pending_;
    QTimer refreshTimer_;
    int nextOutputNumber_ = 1;
    int refreshes_ = 0;
    int peopleWindowsPlaced_ = 0;
};

}  // namespace host::gui
