// The host's document windows: one data window per data document and one output window per
// output document, made as the service reports each document and kept in step with what the
// automation changes. What they show and how they take the automation's settings is decided in
// src/host/presentation; these classes draw it with Qt Widgets.
//
// Implemented: placement (WindowState, Left, Top, Width, Height of the outer frame, Visible), the
// frame kept where it was set when the window manager adds its frame after the window is shown;
// titles, the outline and the items, hidden cells, the activated table's frame, Selected; File >
// Open (an open .kno shows its window), Open Data File, Save As, Close (asking Save / Discard /
// Cancel for unsaved output), the dialogs starting in the document's folder, else the last one
// used, else the home folder; Help > About; the host's icon on every window. Changes are
// coalesced: one refresh, a few milliseconds after the first change, brings every window up to
// date.
// Lacks: the place and size that a person gives a window are not written back to the
// document's properties, so settings that leave them unchanged (Visible again, or the same Left)
// leave the window where the person put it.
#pragma once

#include "host/engine/engine.h"
#include "host/gui/data_window.h"
#include "host/gui/dialogs.h"
#include "host/gui/output_window.h"
#include "host/presentation/changes.h"
#include "host/presentation/menus.h"
#include "host/presentation/titles.h"
#include "host/service/service.h"

#include <QIcon>
#include <QTimer>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

class QMainWindow;

namespace host::gui {

struct WindowsOptions {
    // A host that a person started (--window) ends when the person closes its last window; one
    // that the automation started waits for ShutDown.
    bool endWithLastWindow = false;
    // How long changes gather before the windows show them.
    std::chrono::milliseconds refreshDelay{10};
    // Called when a person has closed the last window that was on the screen, before any end
    // that endWithLastWindow asks for; the program's own rule for its end may hang on it.
    std::function<void()> lastWindowClosed;
};

class HostWindows final : public core::ChangeObserver {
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

    // For the windows: their menus and icon (`output` is the window itself for an output window,
    // else nullptr), and a close that a person asked for, which may be refused (true: it closes).
    void dress(QMainWindow& window, OutputWindow* output);
    bool closeByPerson(DataWindow& window);
    bool closeByPerson(OutputWindow& window);
    // Save As from the window; false when the person cancels or the save fails.
    bool saveAs(OutputWindow& window);
    // File > Open and Open Data File from the window.
    void open(QMainWindow& window, FileKind kind);

    // ChangeObserver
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
    void run(presentation::Command command, QMainWindow& window, OutputWindow* output);
    void hear(QMainWindow* window, presentation::Heard heard);
    void refresh();
    // The window of the file, opened now or already open.
    QMainWindow* openFile(const QString& path, FileKind kind);
    // Opens each as a person's start does, each failure in the error box; the last window opened.
    QMainWindow* openEach(const QStringList& files);
    OutputWindow* showNewOutputWindow();
    void showToPerson(engine::OutputDocument& document);
    void showAtDefaultPlace(engine::WindowPlacement& placement, QMainWindow& window);
    std::string documentPathOf(const QMainWindow& window) const;
    void closed(QMainWindow& window);
    template <class Windows>
    void letGo(Windows& windows, typename Windows::key_type document);

    service::AutomationService& service_;
    engine::Engine& engine_;
    Dialogs& dialogs_;
    WindowsOptions options_;
    QIcon icon_;
    std::map<const engine::DataDocument*, std::unique_ptr<DataWindow>> dataWindows_;
    std::map<const engine::OutputDocument*, std::unique_ptr<OutputWindow>> outputWindows_;
    presentation::ChangeGatherer<QMainWindow> stale_;
    presentation::OutputNumbers outputNumbers_;
    QTimer refreshTimer_;
    std::string lastFolder_;  // where a person last chose a file
    int refreshes_ = 0;
    int peopleWindowsPlaced_ = 0;
};

}  // namespace host::gui
