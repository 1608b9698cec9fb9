#include "host/gui/windows.h"

#include "host/gui/output_view.h"
#include "host/gui/texts.h"
#include "runtime/errors.h"

#include <QAction>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMenuBar>
#include <QScreen>
#include <QStringDecoder>

#include <algorithm>
#include <optional>

namespace host::gui {
namespace {

constexpr char version[] = KESTRUM_HOST_VERSION;

// WindowState codes of the automation interface (docs/automation.md).
constexpr std::int32_t stateHidden = 0;
constexpr std::int32_t stateMinimized = 1;
constexpr std::int32_t stateMaximized = 3;

// Where a window that a person opens first stands, and how far each next one moves down and right.
constexpr int defaultLeft = 40, defaultTop = 40, defaultWidth = 900, defaultHeight = 600, cascadeStep = 30;

// The frame of a window whose Width or Height the automation never set (the engine's 0): an
// output window as large as a person's, which shows a table of correlations whole.
constexpr QSize defaultOutputFrame{defaultWidth, defaultHeight}, defaultDataFrame{600, 400};

// The frame that the automation wants: its corner and its size, outside the window manager's frame.
struct WantedFrame {
    std::optional<QPoint> corner;  // none: the window manager places it
    QSize size;
};

// Keeps a window's outer frame where the automation put it. Qt places a top-level window by its
// frame but sizes it by its inside, and the window manager adds its frame only some milliseconds
// after the window is shown (it reparents the window then), so a size given at show() is the
// inside's. The wanted frame is kept and applied again whenever the frame's margins change while
// the window still stands as it was put. The margins are the window manager's to change, not
// ours, so this never fights it; a window that a person has moved or resized since is theirs.
class FrameKeeper final : public QObject {
public:
    static FrameKeeper& of(QWidget& window) {
        // Found by its C++ type: without a meta-object of its own, findChild would take any child.
        for (QObject* child : window.children())
            if (auto* keeper = dynamic_cast<FrameKeeper*>(child)) return *keeper;
        return *new FrameKeeper(window);
    }

    void place(const WantedFrame& frame) {
        wanted_ = frame;
        apply();
    }
    void forget() { wanted_.reset(); }

    // The automation's settings that the window shows now, if any.
    std::optional<engine::WindowPlacement> shown;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (wanted_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) follow();
        return false;
    }

private:
    explicit FrameKeeper(QWidget& window) : QObject(&window), window_(window) { window.installEventFilter(this); }

    QMargins margins() const {
        const QRect frame = window_.frameGeometry();
        const QRect inside = window_.geometry();
        return {inside.left() - frame.left(), inside.top() - frame.top(), frame.right() - inside.right(),
                frame.bottom() - inside.bottom()};
    }

    void apply() {
        // Set first: the move and resize below report back through eventFilter at once.
        margins_ = margins();
        if (wanted_->corner) window_.move(*wanted_->corner);
        window_.resize(std::max(1, wanted_->size.width() - margins_.left() - margins_.right()),
                       std::max(1, wanted_->size.height() - margins_.top() - margins_.bottom()));
        insideSize_ = window_.size();
    }

    void follow() {
        if (margins() == margins_) return;
        const bool untouched = window_.size() == insideSize_ &&
                               (!wanted_->corner || window_.frameGeometry().topLeft() == *wanted_->corner);
        if (untouched)
            apply();
        else
            wanted_.reset();
    }

    QWidget& window_;
    std::optional<WantedFrame> wanted_;
    QMargins margins_;
    QSize insideSize_;
};

// A window never placed has all four settings still at the engine's 0: the window manager then
// chooses its place, as for any new window, instead of putting its title bar off the screen's
// top-left corner. A size never set is the default one, within the screen.
WantedFrame wantedFrame(const QWidget& window, const engine::WindowPlacement& placement, QSize defaultFrame) {
    const bool neverPlaced = placement.left == 0 && placement.top == 0 && placement.width == 0 && placement.height == 0;
    const QScreen* screen = window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
    const QSize fitting = screen != nullptr ? defaultFrame.boundedTo(screen->availableGeometry().size()) : defaultFrame;
    WantedFrame frame{std::nullopt, {placement.width > 0 ? placement.width : fitting.width(),
                                     placement.height > 0 ? placement.height : fitting.height()}};
    if (!neverPlaced) frame.corner = QPoint(placement.left, placement.top);
    return frame;
}

bool samePlace(const engine::WindowPlacement& one, const engine::WindowPlacement& other) {
    return one.state == other.state && one.left == other.left && one.top == other.top && one.width == other.width &&
           one.height == other.height;
}

void applyPlacement(QWidget& window, const engine::WindowPlacement& placement, QSize defaultFrame) {
    FrameKeeper& keeper = FrameKeeper::of(window);
    if (!placement.visible || placement.state == stateHidden) {
        window.hide();
        keeper.shown.reset();
        return;
    }
    // A setting that leaves the place as it was (Visible again, say) leaves the window where it
    // stands, also where a person has moved it.
    const bool placeAgain = !window.isVisible() || !keeper.shown || !samePlace(*keeper.shown, placement);
    keeper.shown = placement;
    if (!placeAgain) return;
    switch (placement.state) {
        case stateMinimized:
            keeper.place(wantedFrame(window, placement, defaultFrame));
            window.showMinimized();
            break;
        case stateMaximized:
            keeper.forget();
            window.showMaximized();
            break;
        default:
            if (window.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))
                window.setWindowState(Qt::WindowNoState);
            keeper.place(wantedFrame(window, placement, defaultFrame));
            window.show();
    }
}

QString errorText(const std::exception& error) {
    if (const auto* runtimeError = dynamic_cast<const runtime::RuntimeError*>(&error))
        return QString::fromStdString(runtimeError->descriptionUtf8());
    return QString::fromLocal8Bit(error.what());
}

}  // namespace

QString qtText(std::string_view utf8) {
    // QString::fromUtf8 drops a leading U+FEFF as a byte order mark; the decoder keeps it when asked.
    constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
    if (utf8.starts_with(byteOrderMark)) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        return decoder(QByteArrayView(utf8.data(), static_cast<qsizetype>(utf8.size())));
    }
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QString fileNameOf(const std::string& path) {
    const std::size_t lastSeparator = path.find_last_of("\\/");
    return qtText(lastSeparator == std::string::npos ? std::string_view(path)
                                                     : std::string_view(path).substr(lastSeparator + 1));
}

HostWindows::HostWindows(service::AutomationService& service, engine::Engine& engine, Dialogs& dialogs,
                         WindowsOptions options)
    : service_(service), engine_(engine), dialogs_(dialogs), options_(options) {
    refreshTimer_.setSingleShot(true);
    QObject::connect(&refreshTimer_, &QTimer::timeout, [this] { refresh(); });
    service_.setObserver(this);
    for (const auto& document : engine_.dataDocuments()) dataDocumentAdded(*document);
    for (const auto& document : engine_.outputDocuments()) outputDocumentAdded(*document);
}

HostWindows::~HostWindows() {
    service_.setObserver(nullptr);
    refreshTimer_.stop();
    pending_.clear();
    outputWindows_.clear();
    dataWindows_.clear();
}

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

void HostWindows::dataDocumentAdded(engine::DataDocument& document) {
    auto window = std::make_unique<DataWindow>(document, *this);
    DataWindow* shown = window.get();
    dataWindows_.emplace(&document, std::move(window));
    mark(shown, true, 0);
}

void HostWindows::outputDocumentAdded(engine::OutputDocument& document) {
    const int number = document.path().empty() ? nextOutputNumber_++ : 0;
    auto window = std::make_unique<OutputWindow>(document, number, *this);
    OutputWindow* shown = window.get();
    outputWindows_.emplace(&document, std::move(window));
    mark(shown, true, 0);
    // A new designated document takes the mark from another one.
    if (isDesignated(document)) designationChanged();
}

void HostWindows::windowChanged(const engine::DataDocument& document) { mark(windowOf(document), true, 0); }

void HostWindows::windowChanged(const engine::OutputDocument& document) { mark(windowOf(document), true, 0); }

void HostWindows::outputChanged(const engine::OutputDocument& document, service::OutputChange change) {
    switch (change) {
        case service::OutputChange::ItemsAdded:
            mark(windowOf(document), false, OutputWindow::Items | OutputWindow::Title);
            break;
        case service::OutputChange::Selection: mark(windowOf(document), false, OutputWindow::Selection); break;
        case service::OutputChange::Activation: mark(windowOf(document), false, OutputWindow::Drawing); break;
        case service::OutputChange::Cells:
            mark(windowOf(document), false, OutputWindow::Drawing | OutputWindow::Title);
            break;
        case service::OutputChange::Saved: mark(windowOf(document), false, OutputWindow::Title); break;
    }
}

void HostWindows::designationChanged() {
    for (const auto& [document, window] : outputWindows_) mark(window.get(), false, OutputWindow::Title);
}

void HostWindows::mark(QMainWindow* window, bool placement, unsigned output) {
    if (window == nullptr) return;
    Pending& pending = pending_[window];
    pending.placement = pending.placement || placement;
    pending.output |= output;
    if (!refreshTimer_.isActive()) refreshTimer_.start(options_.refreshDelay);
}

void HostWindows::flushChanges() {
    refreshTimer_.stop();
    refresh();
}

void HostWindows::refresh() {
    if (pending_.empty()) return;
    ++refreshes_;
    std::map<QMainWindow*, Pending> pending;
    pending.swap(pending_);
    for (const auto& [document, window] : dataWindows_) {
        const auto found = pending.find(window.get());
        if (found != pending.end() && found->second.placement)
            applyPlacement(*window, document->window, defaultDataFrame);
    }
    for (const auto& [document, window] : outputWindows_) {
        const auto found = pending.find(window.get());
        if (found == pending.end()) continue;
        window->refresh(found->second.output);
        if (found->second.placement) applyPlacement(*window, document->window, defaultOutputFrame);
    }
}

void HostWindows::addMenus(QMainWindow& window, OutputWindow* output) {
    QMenu* file = window.menuBar()->addMenu(QStringLiteral("&File"));
    QAction* openOutput = file->addAction(QStringLiteral("&Open..."));
    openOutput->setShortcut(QKeySequence::Open);
    QObject::connect(openOutput, &QAction::triggered, [this, &window] { open(&window, FileKind::Output); });
    QAction* openData = file->addAction(QStringLiteral("Open &Data File..."));
    QObject::connect(openData, &QAction::triggered, [this, &window] { open(&window, FileKind::Data); });
    if (output != nullptr) {
        QAction* saveOutput = file->addAction(QStringLiteral("Save &As..."));
        saveOutput->setShortcut(QKeySequence::SaveAs);
        QObject::connect(saveOutput, &QAction::triggered, [this, output] { saveAs(*output); });
    }
    file->addSeparator();
    QAction* close = file->addAction(QStringLiteral("&Close"));
    close->setShortcut(QKeySequence::Close);
    QObject::connect(close, &QAction::triggered, [&window] { window.close(); });

    QMenu* help = window.menuBar()->addMenu(QStringLiteral("&Help"));
    QAction* about = help->addAction(QStringLiteral("&About Kestrum"));
    QObject::connect(about, &QAction::triggered, [this, &window] {
        dialogs_.showAbout(&window, QStringLiteral("About Kestrum"),
                           QStringLiteral("Kestrum, the stand-in statistics host\nVersion %1").arg(QLatin1String(version)));
    });
}

void HostWindows::open(QWidget* parent, FileKind kind) {
    for (const QString& path : dialogs_.chooseFilesToOpen(parent, kind)) {
        try {
            openFile(path, kind);
        } catch (const std::exception& error) {
            dialogs_.showError(parent, errorText(error));
        }
    }
}

void HostWindows::openFile(const QString& path, FileKind kind) {
    // Through the service, so the document is on the bus like any other and its window comes
    // from the same report.
    if (kind == FileKind::Output) {
        service_.openOutputFile(path.toStdString());
        engine::OutputDocument& document = *engine_.outputDocuments().back();
        showAtDefaultPlace(document.window, *windowOf(document));
    } else {
        service_.openDataFile(path.toStdString());
        engine::DataDocument& document = *engine_.dataDocuments().back();
        showAtDefaultPlace(document.window, *windowOf(document));
    }
}

void HostWindows::showAtDefaultPlace(engine::WindowPlacement& placement, QMainWindow& window) {
    const int step = cascadeStep * (peopleWindowsPlaced_++ % 10);
    placement = {2, defaultLeft + step, defaultTop + step, defaultWidth, defaultHeight, true};
    mark(&window, true, 0);
}

void HostWindows::openForPerson(const QStringList& files) {
    bool anyOutput = false;
    for (const QString& path : files) {
        const bool output = QFileInfo(path).suffix().compare(QStringLiteral("kno"), Qt::CaseInsensitive) == 0;
        anyOutput = anyOutput || output;
        try {
            openFile(path, output ? FileKind::Output : FileKind::Data);
        } catch (const std::exception& error) {
            dialogs_.showError(nullptr, errorText(error));
        }
    }
    if (!anyOutput) {
        service_.newOutputDocument();
        engine::OutputDocument& document = *engine_.outputDocuments().back();
        showAtDefaultPlace(document.window, *windowOf(document));
    }
    flushChanges();
}

void HostWindows::openHandedOver(const QStringList& files) {
    QMainWindow* newest = nullptr;
    for (const QString& path : files) {
        const bool output = QFileInfo(path).suffix().compare(QStringLiteral("kno"), Qt::CaseInsensitive) == 0;
        const std::size_t before = output ? engine_.outputDocuments().size() : engine_.dataDocuments().size();
        try {
            openFile(path, output ? FileKind::Output : FileKind::Data);
        } catch (const std::exception& error) {
            dialogs_.showError(nullptr, errorText(error));
            continue;
        }
        if (output && engine_.outputDocuments().size() > before)
            newest = windowOf(*engine_.outputDocuments().back());
        else if (!output && engine_.dataDocuments().size() > before)
            newest = windowOf(*engine_.dataDocuments().back());
    }
    const auto shown = [](const auto& windows) {
        return std::any_of(windows.begin(), windows.end(), [](const auto& entry) { return entry.second->isVisible(); });
    };
    if (files.isEmpty() || (newest == nullptr && !shown(dataWindows_) && !shown(outputWindows_))) {
        service_.newOutputDocument();
        engine::OutputDocument& document = *engine_.outputDocuments().back();
        newest = windowOf(document);
        showAtDefaultPlace(document.window, *newest);
    }
    flushChanges();
    if (newest != nullptr) {
        newest->raise();
        newest->activateWindow();
    }
}

bool HostWindows::saveAs(OutputWindow& window) {
    engine::OutputDocument* document = window.document();
    if (document == nullptr) return false;
    const QString suggested =
        document->path().empty() ? window.documentName() + QStringLiteral(".kno") : qtText(document->path());
    const QString path = dialogs_.chooseFileToSave(&window, suggested);
    if (path.isEmpty()) return false;
    try {
        service_.saveOutputDocument(*document, path.toStdString());
    } catch (const std::exception& error) {
        dialogs_.showError(&window, errorText(error));
        return false;
    }
    flushChanges();
    return true;
}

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
    pending_.erase(&window);
    window.detach();
    const auto found = outputWindows_.find(document);
    service_.closeOutputDocument(*document);
    // The window is inside its own close event: it goes once that has returned.
    found->second.release()->deleteLater();
    outputWindows_.erase(found);
    closed(window);
    return true;
}

bool HostWindows::closeByPerson(DataWindow& window) {
    engine::DataDocument* document = window.document();
    pending_.erase(&window);
    window.detach();
    const auto found = dataWindows_.find(document);
    service_.closeDataDocument(*document);
    found->second.release()->deleteLater();
    dataWindows_.erase(found);
    closed(window);
    return true;
}

void HostWindows::closed(QMainWindow& window) {
    if (!options_.endWithLastWindow && !options_.lastWindowClosed) return;
    const auto shown = [&](const auto& windows) {
        return std::any_of(windows.begin(), windows.end(), [&](const auto& entry) {
            return entry.second.get() != &window && entry.second->isVisible();
        });
    };
    if (shown(dataWindows_) || shown(outputWindows_)) return;
    if (options_.lastWindowClosed)
        options_.lastWindowClosed();
    else
        service_.shutDown();
}

}  // namespace host::gui
