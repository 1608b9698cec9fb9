/*
 * Makes a window for each document that the service reports and brings it up to date after
 * changes. A report passes through hear() into the gathered changes, a short timer runs refresh(),
 * and that retitles, redraws and places the windows concerned. What a person asks for goes the
 * same way round: it calls the service or writes the document's placement, and the window follows
 * from the report. The windows are owned by two maps keyed by the document's address, so an entry
 * must go when its document closes.
 */
#include "host/gui/host_windows.h"

#include "host/gui/output_view.h"
#include "host/gui/texts.h"
#include "host/presentation/file_choices.h"
#include "host/presentation/menus.h"
#include "host/presentation/window_rules.h"

#include <QAction>
#include <QDir>
#include <QEvent>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMenuBar>
#include <QScreen>

#include <algorithm>
#include <optional>

namespace host::gui {
namespace {

using presentation::Heard;
using presentation::Refresh;

constexpr char version[] = KESTRUM_HOST_VERSION;
constexpr char iconResource[] = ":/icons/kestrum-host.svg";

QPoint qtPoint(presentation::Point point) { return {point.left, point.top}; }

// Keeps a window's outer frame where the automation put it. Qt places a top-level window by its
// frame but sizes it by its inside, and the window manager adds its frame only some milliseconds
// after the window is shown (it reparents the window then), so a size given at show() is the
// inside's. The wanted frame is kept and applied again whenever the frame's margins change while
// the window still stands as it was put. The margins are the window manager's to change, not
// ours, so this never fights it; a window that a person has moved or resized since is theirs.
class FrameKeeper final : public QObject {
public:
    // One keeper per window, made at the first call and found again later. The kind counts only
    // when the keeper is made. The window is its parent and so deletes it.
    static FrameKeeper& of(QWidget& window, presentation::WindowKind kind) {
        // Found by its C++ type: without a meta-object of its own, findChild would take any child.
        for (QObject* child : window.children())
            if (auto* keeper = dynamic_cast<FrameKeeper*>(child)) return *keeper;
        return *new FrameKeeper(window, kind);
    }

    // Replaces any earlier wanted frame, so the latest placement is the one that follow() defends.
    void place(const presentation::WantedFrame& frame) {
        wanted_ = frame;
        apply();
    }
    // With no wanted frame the event filter does nothing, and the window's size is left to whoever
    // changes it.
    void forget() { wanted_.reset(); }

    // Which of the automation's settings the window shows now.
    presentation::PlacementRule rule;

protected:
    // Returns false in every case: the keeper only watches, and the window must still get its own
    // events.
    bool eventFilter(QObject*, QEvent* event) override {
        if (wanted_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) follow();
        return false;
    }

private:
    FrameKeeper(QWidget& window, presentation::WindowKind kind) : QObject(&window), rule(kind), window_(window) {
        window.installEventFilter(this);
    }

    // The widths of the frame on the four sides, all zero while there is no frame. QRect's right
    // and bottom are the last pixel inside, but the one-pixel shift is in both rectangles and
    // cancels out. A frame at 0,0 of 808 x 634 around an inside at 4,30 of 800 x 600 gives left 4,
    // top 30, right 807 - 803 = 4 and bottom 633 - 629 = 4.
    QMargins margins() const {
        const QRect frame = window_.frameGeometry();
        const QRect inside = window_.geometry();
        return {inside.left() - frame.left(), inside.top() - frame.top(), frame.right() - inside.right(),
                frame.bottom() - inside.bottom()};
    }

    void apply() {
        // Set first: the move and resize below report back through eventFilter at once.
        margins_ = margins();
        // Without a wanted corner the window stays where it is, or where the window manager puts
        // it, and only its size is set.
        if (wanted_->corner) window_.move(qtPoint(*wanted_->corner));
        // The frame is taken off the wanted outer size: 800 wide with margins of 4 and 4 asks for
        // an inside of 792. At least 1 is asked for, as a wanted size smaller than the frame would
        // otherwise give zero or less.
        window_.resize(std::max(1, wanted_->size.width - margins_.left() - margins_.right()),
                       std::max(1, wanted_->size.height - margins_.top() - margins_.bottom()));
        // Read back rather than taken from the sum above, because the window's minimum or maximum
        // size may have changed what was asked; follow() would then take the difference for a
        // person's resize.
        insideSize_ = window_.size();
    }

    void follow() {
        // Moves and resizes that leave the margins alone end here, among them those that apply()
        // itself causes. A person's move is not noted at this point; it shows in the comparison
        // below when the margins next change.
        if (margins() == margins_) return;
        // The window counts as untouched while it has the inside size that apply() left and, if a
        // corner was wanted, still stands on it. Otherwise the wanted frame is dropped for good,
        // until the next place().
        const bool untouched = window_.size() == insideSize_ &&
                               (!wanted_->corner || window_.frameGeometry().topLeft() == qtPoint(*wanted_->corner));
        if (untouched)
            apply();
        else
            wanted_.reset();
    }

    QWidget& window_;
    std::optional<presentation::WantedFrame> wanted_;
    QMargins margins_;
    QSize insideSize_;
};

// The room on the window's screen without task bars and panels. It falls back to the primary
// screen, and to an empty size when there is no screen at all.
presentation::Size availableScreenOf(const QWidget& window) {
    const QScreen* screen = window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) return {};
    const QSize available = screen->availableGeometry().size();
    return {available.width(), available.height()};
}

// Carries out what the window's placement rule decides. The rule lives in the keeper, one per
// window, since it compares the settings with those the window already shows.
void applyPlacement(QWidget& window, const engine::WindowPlacement& placement, presentation::WindowKind kind) {
    FrameKeeper& keeper = FrameKeeper::of(window, kind);
    const presentation::PlacementDecision decision =
        keeper.rule.decide(placement, window.isVisible(), availableScreenOf(window));
    // Hiding comes before the test of decision.place, so a window is hidden whether or not it is
    // also to be placed.
    if (decision.showing == presentation::Showing::Hidden) {
        window.hide();
        return;
    }
    // Nothing to place: the window stays as it is, with any place and size that a person gave it.
    if (!decision.place) return;
    switch (decision.showing) {
        case presentation::Showing::Minimized:
            // The frame is set before the window is minimized, so the place and size are already
            // given when it is restored.
            keeper.place(decision.frame);
            window.showMinimized();
            break;
        case presentation::Showing::Maximized:
            // Forgotten first: maximizing resizes the window and may change its margins, and the
            // keeper must not answer by putting the old frame back.
            keeper.forget();
            window.showMaximized();
            break;
        default:
            // Back to the normal state before placing, so that the frame is given to a normal
            // window and not to a minimized, maximized or full-screen one.
            if (window.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))
                window.setWindowState(Qt::WindowNoState);
            keeper.place(decision.frame);
            window.show();
    }
}

std::string homeFolder() { return QDir::homePath().toStdString(); }

// The platform's usual shortcut for a command. Commands without one here, such as opening a data
// file, get a menu entry with no shortcut.
std::optional<QKeySequence> standardKeyOf(presentation::Command command) {
    switch (command) {
        case presentation::Command::OpenOutput: return QKeySequence(QKeySequence::Open);
        case presentation::Command::SaveAs: return QKeySequence(QKeySequence::SaveAs);
        case presentation::Command::Close: return QKeySequence(QKeySequence::Close);
        default: return std::nullopt;
    }
}

}  // namespace

HostWindows::HostWindows(service::AutomationService& service, engine::Engine& engine, Dialogs& dialogs,
                         WindowsOptions options)
    : service_(service), engine_(engine), dialogs_(dialogs), options_(std::move(options)),
      icon_(QString::fromLatin1(iconResource)) {
    refreshTimer_.setSingleShot(true);
    QObject::connect(&refreshTimer_, &QTimer::timeout, [this] { refresh(); });
    service_.setObserver(this);
    // Documents that were open before the observer was set are passed through the same functions
    // that a report calls, so their windows are made in the same way.
    for (const auto& document : engine_.dataDocuments()) dataDocumentAdded(*document);
    for (const auto& document : engine_.outputDocuments()) outputDocumentAdded(*document);
}

// The observer goes first, so that no report reaches a half-destroyed object, and the timer next,
// so that no refresh runs. The windows are cleared by hand because the timer, the numbers and the
// gathered changes are declared after the maps and would be destroyed before them; this way the
// windows go while everything they may refer to still stands.
HostWindows::~HostWindows() {
    service_.setObserver(nullptr);
    refreshTimer_.stop();
    stale_.take();
    outputWindows_.clear();
    dataWindows_.clear();
}

// nullptr when the document has no window, which is so once letGo() has run for it.
DataWindow* HostWindows::windowOf(const engine::DataDocument& document) const {
    const auto found = dataWindows_.find(&document);
    return found != dataWindows_.end() ? found->second.get() : nullptr;
}

OutputWindow* HostWindows::windowOf(const engine::OutputDocument& document) const {
    const auto found = outputWindows_.find(&document);
    return found != outputWindows_.end() ? found->second.get() : nullptr;
}

bool HostWindows::isDesignated(const engine::OutputDocument& document) const {
    return engine_.designatedOutputDocument() == &document;
}

// The new window is not shown here. It appears when the refresh applies the document's placement,
// so settings made within the delay are already in it at first sight.
void HostWindows::dataDocumentAdded(engine::DataDocument& document) {
    auto window = std::make_unique<DataWindow>(document, *this);
    DataWindow* shown = window.get();
    dataWindows_.emplace(&document, std::move(window));
    hear(shown, Heard::DocumentAdded);
}

// As for a data document, but the window also gets its number, and a designated document is heard
// as its own kind of change.
void HostWindows::outputDocumentAdded(engine::OutputDocument& document) {
    auto window = std::make_unique<OutputWindow>(document, outputNumbers_.numberFor(document), *this);
    OutputWindow* shown = window.get();
    outputWindows_.emplace(&document, std::move(window));
    hear(shown, isDesignated(document) ? Heard::DesignatedDocumentAdded : Heard::DocumentAdded);
}

void HostWindows::windowChanged(const engine::DataDocument& document) { hear(windowOf(document), Heard::WindowSettings); }

void HostWindows::windowChanged(const engine::OutputDocument& document) {
    hear(windowOf(document), Heard::WindowSettings);
}

void HostWindows::outputChanged(const engine::OutputDocument& document, core::OutputChange change) {
    hear(windowOf(document), presentation::heardOf(change));
}

// The designation belongs to no single window, hence nullptr; hear() hands over all the output
// windows along with it.
void HostWindows::designationChanged() { hear(nullptr, Heard::DesignationChanged); }

void HostWindows::hear(QMainWindow* window, Heard heard) {
    // The timer is started only when the gatherer asks for it. Starting it on each report would
    // begin the delay anew, and a steady stream of changes could put off the refresh without end.
    if (stale_.hear(window, heard, outputWindows_)) refreshTimer_.start(options_.refreshDelay);
}

void HostWindows::flushChanges() {
    refreshTimer_.stop();
    refresh();
}

void HostWindows::refresh() {
    // A flush may have shown everything already; such a call is not counted as a refresh.
    if (stale_.empty()) return;
    ++refreshes_;
    // Taken out before any window is touched, so changes heard while the windows are being updated
    // are gathered for a later refresh and not lost at the end of this one.
    const std::map<QMainWindow*, unsigned> stale = stale_.take();
    const auto staleOf = [&](QMainWindow* window) {
        const auto found = stale.find(window);
        return found != stale.end() ? found->second : 0u;
    };
    for (const auto& [document, window] : dataWindows_) {
        const unsigned changes = staleOf(window.get());
        // The changes are bits, so one window may need both steps. The title comes before the
        // placement, so that a window shown for the first time already carries it.
        if (changes & Refresh::Title) window->retitle();
        if (changes & Refresh::Placement)
            applyPlacement(*window, document->window, presentation::WindowKind::Data);
    }
    for (const auto& [document, window] : outputWindows_) {
        const unsigned changes = staleOf(window.get());
        if (changes == 0) continue;
        // The contents too are brought up to date before the placement may show the window.
        window->refresh(changes);
        if (changes & Refresh::Placement)
            applyPlacement(*window, document->window, presentation::WindowKind::Output);
    }
}

void HostWindows::dress(QMainWindow& window, OutputWindow* output) {
    window.setWindowIcon(icon_);
    for (const presentation::Menu& menu : presentation::windowMenus()) {
        QMenu* shown = window.menuBar()->addMenu(QString::fromUtf8(menu.title));
        for (const presentation::MenuEntry& entry : menu.entries) {
            if (entry.outputOnly && output == nullptr) continue;
            if (entry.separatorBefore) shown->addSeparator();
            QAction* action = shown->addAction(QString::fromUtf8(entry.label));
            const presentation::Command command = entry.command;
            if (const auto key = standardKeyOf(command)) action->setShortcut(*key);
            // The captured window and output outlive the connection: the action belongs to the
            // window's menu and is deleted with the window.
            QObject::connect(action, &QAction::triggered, [this, &window, output, command] {
                run(command, window, output);
            });
        }
    }
}

void HostWindows::run(presentation::Command command, QMainWindow& window, OutputWindow* output) {
    switch (command) {
        case presentation::Command::OpenOutput: open(window, FileKind::Output); break;
        case presentation::Command::OpenData: open(window, FileKind::Data); break;
        case presentation::Command::SaveAs:
            if (output != nullptr) saveAs(*output);
            break;
        // Goes through the window's close event, as its title bar button does, so both ways of
        // closing meet the same questions.
        case presentation::Command::Close: window.close(); break;
        case presentation::Command::About: {
            const presentation::AboutBox about = presentation::aboutBox(version);
            dialogs_.showAbout(&window, qtText(about.title), qtText(about.text));
            break;
        }
    }
}

// The maps are keyed by document, so the window is looked for entry by entry. The result is empty
// for a window that letGo() has taken out.
std::string HostWindows::documentPathOf(const QMainWindow& window) const {
    for (const auto& [document, each] : outputWindows_)
        if (each.get() == &window) return document->path();
    for (const auto& [document, each] : dataWindows_)
        if (each.get() == &window) return document->path();
    return {};
}

void HostWindows::open(QMainWindow& window, FileKind kind) {
    const std::string startFolder = presentation::dialogStartFolder(documentPathOf(window), lastFolder_, homeFolder());
    // Each file stands alone: a failure is shown and the next file is still tried. The start
    // folder is worked out once, before the dialog, and the remembered folder moves only after a
    // file has opened.
    for (const QString& path : dialogs_.chooseFilesToOpen(&window, kind, qtText(startFolder))) {
        try {
            openFile(path, kind);
            lastFolder_ = presentation::folderOf(path.toStdString());
        } catch (const std::exception& error) {
            dialogs_.showError(&window, qtText(presentation::openErrorMessage(error)));
        }
    }
}

QMainWindow* HostWindows::openFile(const QString& path, FileKind kind) {
    // Through the service, so the document is on the bus like any other and its window comes
    // from the same report.
    if (kind == FileKind::Output) {
        // An output file that is already open is brought forward instead of being opened again.
        // The lookup is made for output files only.
        if (engine::OutputDocument* open = presentation::openOutputDocumentOf(engine_, path.toStdString())) {
            showToPerson(*open);
            return windowOf(*open);
        }
        service_.openOutputFile(path.toStdString());
        // Counts on the service to have put the new document last and reported it before
        // returning: back() must be that document, and its window must exist, as the pointer is
        // used unchecked. If opening throws, this line is not reached and the caller shows the
        // error.
        engine::OutputDocument& document = *engine_.outputDocuments().back();
        showAtDefaultPlace(document.window, *windowOf(document));
        return windowOf(document);
    }
    service_.openDataFile(path.toStdString());
    engine::DataDocument& document = *engine_.dataDocuments().back();
    showAtDefaultPlace(document.window, *windowOf(document));
    return windowOf(document);
}

void HostWindows::showToPerson(engine::OutputDocument& document) {
    OutputWindow& window = *windowOf(document);
    // A window that the person can already see keeps its place. A hidden or minimized one gets a
    // default place, and the flush shows it at once, since raising does nothing useful to a window
    // that is not on the screen.
    if (!window.isVisible() || window.isMinimized()) {
        showAtDefaultPlace(document.window, window);
        flushChanges();
    }
    window.raise();
    window.activateWindow();
}

void HostWindows::showAtDefaultPlace(engine::WindowPlacement& placement, QMainWindow& window) {
    // Written into the document's own placement, because refresh() places the window from there.
    // The count is shared by data and output windows and only goes up: the first window gets 0,
    // the next 1, whatever has closed since.
    placement = presentation::personPlacement(peopleWindowsPlaced_++);
    hear(&window, Heard::WindowSettings);
}

QMainWindow* HostWindows::openEach(const QStringList& files) {
    QMainWindow* last = nullptr;
    for (const QString& path : files) {
        try {
            // A failed open leaves the earlier window in place: if the first of two files opens
            // and the second fails, the first one's window is returned. The result is nullptr only
            // when none opened.
            last = openFile(path, presentation::opensAsOutput(path.toStdString()) ? FileKind::Output : FileKind::Data);
        } catch (const std::exception& error) {
            dialogs_.showError(nullptr, qtText(presentation::openErrorMessage(error)));
        }
    }
    return last;
}

// The same path as opening a file: the service reports the new document, its window is made, and
// then it is placed. The window shows at the next refresh or flush.
OutputWindow* HostWindows::showNewOutputWindow() {
    service_.newOutputDocument();
    engine::OutputDocument& document = *engine_.outputDocuments().back();
    showAtDefaultPlace(document.window, *windowOf(document));
    return windowOf(document);
}

void HostWindows::openForPerson(const QStringList& files) {
    openEach(files);
    // Judged by the file names, not by what opened. One data file alone thus gives two windows,
    // its own and a new output window.
    const bool anyOutput = std::any_of(files.begin(), files.end(),
                                       [](const QString& path) { return presentation::opensAsOutput(path.toStdString()); });
    if (!anyOutput) showNewOutputWindow();
    flushChanges();
}

void HostWindows::openHandedOver(const QStringList& files) {
    QMainWindow* newest = openEach(files);
    const auto shown = [](const auto& windows) {
        return std::any_of(windows.begin(), windows.end(), [](const auto& entry) { return entry.second->isVisible(); });
    };
    // A new window is made for an empty list, or when every file failed and nothing is visible. If
    // every file failed but some window is visible, newest stays nullptr and nothing is raised.
    if (files.isEmpty() || (newest == nullptr && !shown(dataWindows_) && !shown(outputWindows_)))
        newest = showNewOutputWindow();
    // The flush must come before raising: the windows just opened are not on the screen until a
    // refresh has placed them.
    flushChanges();
    if (newest != nullptr) {
        newest->raise();
        newest->activateWindow();
    }
}

bool HostWindows::saveAs(OutputWindow& window) {
    engine::OutputDocument* document = window.document();
    // A window lets go of its document before it is deleted, so there may be nothing left to save.
    if (document == nullptr) return false;
    const std::string suggested = presentation::suggestedSavePath(*document, window.documentName().toStdString(),
                                                                  lastFolder_, homeFolder());
    const QString path = dialogs_.chooseFileToSave(&window, qtText(suggested));
    if (path.isEmpty()) return false;
    try {
        service_.saveOutputDocument(*document, path.toStdString());
    } catch (const std::exception& error) {
        dialogs_.showError(&window, qtText(presentation::saveErrorMessage(error)));
        return false;
    }
    // Reached only after a successful save, so a cancelled or failed one leaves the remembered
    // folder alone. The flush then shows what the save changed without waiting for the delay.
    lastFolder_ = presentation::folderOf(path.toStdString());
    flushChanges();
    return true;
}

// The window must still have its document. Cancelling the question, cancelling the file dialog and
// a failed save all return false before anything is closed.
bool HostWindows::closeByPerson(OutputWindow& window) {
    engine::OutputDocument* document = window.document();
    if (document->unsaved) {
        switch (dialogs_.askToSave(&window, window.documentName())) {
            case SaveAnswer::Cancel: return false;
            case SaveAnswer::Save:
                if (!saveAs(window)) return false;
                break;
            case SaveAnswer::Discard: break;
        }
    }
    // The close tells the windows (outputDocumentClosing), which let this one go.
    service_.closeOutputDocument(*document);
    // The window is detached and hidden by now but not yet deleted, so the reference still holds.
    closed(window);
    return true;
}

// Data documents close without a question, so this answers true whenever it returns.
bool HostWindows::closeByPerson(DataWindow& window) {
    engine::DataDocument* document = window.document();
    service_.closeDataDocument(*document);
    closed(window);
    return true;
}

void HostWindows::dataDocumentClosing(const engine::DataDocument& document) { letGo(dataWindows_, &document); }

void HostWindows::outputDocumentClosing(const engine::OutputDocument& document) { letGo(outputWindows_, &document); }

// Whoever closes the document (a person, or Close() over the automation), its window stops
// reading it now, and goes once the event it may be inside (its own close) has returned.
template <class Windows>
void HostWindows::letGo(Windows& windows, typename Windows::key_type document) {
    const auto found = windows.find(document);
    if (found == windows.end()) return;
    // Its gathered changes go first, so that no later refresh finds an entry for a window that is
    // gone.
    stale_.forget(found->second.get());
    found->second->detach();
    found->second->hide();
    // Released from the map's pointer, since erasing the entry would otherwise delete the window
    // at once, perhaps inside its own close event. deleteLater() waits for the event loop.
    found->second.release()->deleteLater();
    windows.erase(found);
}

// Runs the end-of-host rule after a person's close. Hidden windows do not count, so a host whose
// other documents are all invisible has lost its last window. The window being closed is left out
// by address.
void HostWindows::closed(QMainWindow& window) {
    const auto shown = [&](const auto& windows) {
        return std::any_of(windows.begin(), windows.end(), [&](const auto& entry) {
            return entry.second.get() != &window && entry.second->isVisible();
        });
    };
    if (shown(dataWindows_) || shown(outputWindows_)) return;
    // The callback is optional and comes before the shutdown, so it runs while the service is
    // still up.
    if (options_.lastWindowClosed) options_.lastWindowClosed();
    if (options_.endWithLastWindow) service_.shutDown();
}

}  // namespace host::gui
