#include "host/gui/windows.h"

#include "host/gui/output_view.h"
#include "host/gui/texts.h"
#include "runtime/errors.h"

#include <QAction>
#include <QFileInfo>
#include <QKeySequence>
#include <QMenuBar>
#include <QStringDecoder>

#include <algorithm>

namespace host::gui {
namespace {

constexpr char version[] = KESTRUM_HOST_VERSION;

// WindowState codes of the automation interface (docs/automation.md).
constexpr std::int32_t stateHidden = 0;
constexpr std::int32_t stateMinimized = 1;
constexpr std::int32_t stateMaximized = 3;

// Where a window that a person opens first stands, and how far each next one moves down and right.
constexpr int defaultLeft = 40, defaultTop = 40, defaultWidth = 900, defaultHeight = 600, cascadeStep = 30;

// The outer frame to the placement's pixels: Qt places a window's frame by move() but sizes
// its inside, so the frame's own width and height come off the size.
void place(QWidget& window, const engine::WindowPlacement& placement) {
    const QRect frame = window.frameGeometry();
    const QRect inside = window.geometry();
    const int extraWidth = frame.width() - inside.width();
    const int extraHeight = frame.height() - inside.height();
    window.move(placement.left, placement.top);
    window.resize(std::max(1, placement.width - extraWidth), std::max(1, placement.height - extraHeight));
}

void applyPlacement(QWidget& window, const engine::WindowPlacement& placement) {
    if (!placement.visible || placement.state == stateHidden) {
        window.hide();
        return;
    }
    switch (placement.state) {
        case stateMinimized:
            place(window, placement);
            window.showMinimized();
            break;
        case stateMaximized: window.showMaximized(); break;
        default: {
            const bool wasShown = window.isVisible();
            if (window.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))
                window.setWindowState(Qt::WindowNoState);
            place(window, placement);
            window.show();
            // The frame is known only once the window is shown (a window manager adds it then).
            if (!wasShown) place(window, placement);
        }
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
        if (found != pending.end() && found->second.placement) applyPlacement(*window, document->window);
    }
    for (const auto& [document, window] : outputWindows_) {
        const auto found = pending.find(window.get());
        if (found == pending.end()) continue;
        window->refresh(found->second.output);
        if (found->second.placement) applyPlacement(*window, document->window);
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
    if (!options_.endWithLastWindow) return;
    const auto shown = [&](const auto& windows) {
        return std::any_of(windows.begin(), windows.end(), [&](const auto& entry) {
            return entry.second.get() != &window && entry.second->isVisible();
        });
    };
    if (!shown(dataWindows_) && !shown(outputWindows_)) service_.shutDown();
}

}  // namespace host::gui
