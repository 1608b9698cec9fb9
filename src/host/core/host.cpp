/*
 * Carries out operations on documents through the engine and tells one observer what changed. Most
 * operations check their input, alter the engine's object and then notify; closing notifies first,
 * while the document is still whole. The map open_ is the shared state: it holds one flag per
 * known document address, which gives a document a single arrival notice and lets Held handles
 * notice a close. Commands sent without waiting sit in a queue until the loop asks for them or a
 * waiting call drains it.
 */
#include "host/core/host.h"

#include "host/core/errors.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace host::core {
namespace {

constexpr char failureLabel[] = "Error";

// Both ends are allowed: 0 and 3 pass, -1 and 4 raise.
void checkWindowState(std::int32_t state) {
    if (state < lowestWindowState || state > highestWindowState)
        runtime::raise(runtime::ErrorCode::HostOutOfRange,
                       "there is no window state " + std::to_string(state) + "; the states are 0 hidden, 1 minimised, "
                                                                             "2 normal and 3 maximised");
}

// Gives a reference into the placement, so that one switch serves both the reading in windowValue
// and the writing in setWindow.
std::int32_t& windowField(engine::WindowPlacement& window, WindowSetting setting) {
    switch (setting) {
        case WindowSetting::State: return window.state;
        case WindowSetting::Left: return window.left;
        case WindowSetting::Top: return window.top;
        case WindowSetting::Width: return window.width;
        case WindowSetting::Height: return window.height;
    }
    // Reached only by a value that is no enumerator, which then falls back to the state field.
    return window.state;
}

// Raises before anything changes, so that the observer never hears of a close that does not happen.
template <class Document>
void checkOpen(const std::vector<std::unique_ptr<Document>>& documents, const Document& document) {
    // Compared by address: the document must be the very object that the engine owns, not an equal
    // one.
    for (const auto& open : documents)
        if (open.get() == &document) return;
    runtime::raise(runtime::ErrorCode::HostNoSuchObject, std::string_view("the document is not open"));
}

}  // namespace

std::int32_t windowValue(const engine::WindowPlacement& window, WindowSetting setting) {
    // The cast lets the shared switch be used on a const placement; the value is copied out at
    // once and nothing is written through the reference.
    return windowField(const_cast<engine::WindowPlacement&>(window), setting);
}

const char* itemTypeName(engine::ItemType type) {
    switch (type) {
        case engine::ItemType::Log: return "log";
        case engine::ItemType::Title: return "title";
        case engine::ItemType::Notes: return "notes item";
        case engine::ItemType::Text: return "text item";
        case engine::ItemType::PivotTable: return "pivot table";
    }
    return "item";
}

Host::Host(engine::Engine& engine, CommandScheduler& scheduler) : engine_(engine), scheduler_(scheduler) {}

// The application.

engine::DataDocument& Host::openDataFile(std::string_view path) {
    engine::DataDocument& document = engine_.openDataFile(path);
    // The returned handle is dropped: the call is made to register the document and, if it was
    // unknown, to tell the observer.
    hold(document);
    return document;
}

engine::OutputDocument& Host::newOutputDocument() {
    engine::OutputDocument& document = engine_.newOutputDocument();
    announce(document);
    return document;
}

engine::OutputDocument& Host::openOutputFile(std::string_view path) {
    engine::OutputDocument& document = engine_.openOutputFile(path);
    announce(document);
    return document;
}

// A waiting call empties the queue before it runs its own commands. A failure among the queued
// ones is reported by runPendingCommand and does not stop this call, while a failure of its own
// commands reaches the caller.
void Host::runCommands(std::string commands, bool wait) {
    if (!wait) {
        pendingCommands_.push_back(std::move(commands));
        scheduler_.scheduleCommand();
        return;
    }
    while (!pendingCommands_.empty()) runPendingCommand();
    runAndReport(commands);
}

void Host::runPendingCommand() noexcept {
    // The queue can be empty here, since a waiting call may have drained it after this run was
    // scheduled.
    if (pendingCommands_.empty()) return;
    // Taken off the queue before it runs, so commands that fail are not tried again.
    const std::string commands = std::move(pendingCommands_.front());
    pendingCommands_.pop_front();
    try {
        // Turns whatever is thrown into a RuntimeError, so that the one handler below is enough;
        // an exception leaving this noexcept function would end the process.
        asRuntimeError([&] { runAndReport(commands); });
    } catch (const runtime::RuntimeError& error) {
        reportFailure(error);
    }
}

void Host::runAndReport(std::string_view commands) {
    // The designated document and its item count are noted first, to be compared after the run: 3
    // items before and 5 after send one ItemsAdded, 3 and 3 send nothing.
    const engine::OutputDocument* before = engine_.designatedOutputDocument();
    const std::int32_t countBefore = before != nullptr ? before->count() : 0;
    engine_.runCommands(commands);
    // Running the commands may have made the designated document.
    engine::OutputDocument* designated = engine_.designatedOutputDocument();
    if (designated == nullptr) return;
    if (designated != before) {
        announce(*designated);
    } else if (designated->count() != countBefore) {
        observer_->outputChanged(*designated, OutputChange::ItemsAdded);
    }
}

void Host::reportFailure(const runtime::RuntimeError& error) noexcept {
    // Written before anything else, as the steps below can themselves fail.
    std::fprintf(stderr, "kestrum-host: commands sent without waiting failed: %s\n", error.what());
    try {
        engine::OutputDocument* designated = engine_.designatedOutputDocument();
        const bool made = designated == nullptr;
        // Asks the engine directly instead of Host::newOutputDocument(), so that the observer is
        // told once, when the item is already in the document.
        if (made) designated = &engine_.newOutputDocument();
        designated->append(std::make_unique<engine::OutputItem>(
            engine::ItemType::Log, failureLabel,
            "The commands sent without waiting did not run: " + error.descriptionUtf8()));
        designated->unsaved = true;
        if (made)
            announce(*designated);
        else
            observer_->outputChanged(*designated, OutputChange::ItemsAdded);
    } catch (...) {
        // Out of memory for the item as well: standard error has said it.
    }
}

// Shares the flag with hold(), so a document that was opened, held and written to still gets one
// outputDocumentAdded.
void Host::announce(engine::OutputDocument& document) {
    bool made = false;
    openFlag(&document, made);
    if (made) observer_->outputDocumentAdded(document);
}

// Documents.

std::shared_ptr<bool>& Host::openFlag(const void* document, bool& made) {
    auto found = open_.find(document);
    // Tells the caller whether this call creates the flag, which is its sign to send the arrival
    // notice.
    made = found == open_.end();
    if (made) found = open_.emplace(document, std::make_shared<bool>(true)).first;
    return found->second;
}

void Host::forget(const void* document) {
    const auto found = open_.find(document);
    if (found == open_.end()) return;
    *found->second = false;
    // Handles own a share of the flag and go on reading false after the entry is gone. The entry
    // must go too, because a later document may be allocated at the same address and needs a fresh
    // flag and its own notice.
    open_.erase(found);
}

Held<engine::DataDocument> Host::hold(engine::DataDocument& document) {
    bool made = false;
    std::shared_ptr<bool>& open = openFlag(&document, made);
    Held<engine::DataDocument> held(open, document);
    if (made) observer_->dataDocumentAdded(document);
    return held;
}

Held<engine::OutputDocument> Host::hold(engine::OutputDocument& document) {
    bool made = false;
    std::shared_ptr<bool>& open = openFlag(&document, made);
    Held<engine::OutputDocument> held(open, document);
    if (made) observer_->outputDocumentAdded(document);
    return held;
}

void Host::setWindow(engine::DataDocument& document, WindowSetting setting, std::int32_t value) {
    // A refused state raises before the write, so the field keeps its value and the observer hears
    // nothing.
    if (setting == WindowSetting::State) checkWindowState(value);
    windowField(document.window, setting) = value;
    observer_->windowChanged(document);
}

void Host::setWindow(engine::OutputDocument& document, WindowSetting setting, std::int32_t value) {
    if (setting == WindowSetting::State) checkWindowState(value);
    windowField(document.window, setting) = value;
    observer_->windowChanged(document);
}

void Host::setVisible(engine::DataDocument& document, bool visible) {
    document.window.visible = visible;
    observer_->windowChanged(document);
}

void Host::setVisible(engine::OutputDocument& document, bool visible) {
    document.window.visible = visible;
    observer_->windowChanged(document);
}

bool Host::isMarked(const engine::OutputDocument& document) const {
    return engine_.designatedOutputDocument() == &document;
}

void Host::setMarked(engine::OutputDocument& document, bool marked) {
    if (marked) {
        // Read before the engine moves the mark; marking the document that already has it sends no
        // notice.
        const bool moved = !isMarked(document);
        engine_.setDesignatedOutputDocument(document);
        if (moved) observer_->designationChanged();
    } else if (isMarked(document)) {
        // Once there is an output document one is designated, so that commands always have
        // somewhere to put their output.
        runtime::raise(runtime::ErrorCode::HostFailed,
                       std::string_view("the designated output document cannot be unmarked; mark another one instead"));
    }
}

void Host::saveAs(engine::OutputDocument& document, std::string_view path) {
    // If the engine raises, the observer is not told of a save.
    engine_.saveOutputDocument(document, path);
    observer_->outputChanged(document, OutputChange::Saved);
}

void Host::close(engine::DataDocument& document) {
    checkOpen(engine_.dataDocuments(), document);
    observer_->dataDocumentClosing(document);
    // The flag turns false before the engine lets the document go, so no handle counts as open
    // while its pointer dangles. After the engine's call the reference must not be used.
    forget(&document);
    engine_.closeDataDocument(document);
}

void Host::close(engine::OutputDocument& document) {
    checkOpen(engine_.outputDocuments(), document);
    // Asked before the close, as afterwards the engine has already passed the designation on.
    const bool designated = isMarked(document);
    observer_->outputDocumentClosing(document);
    forget(&document);
    engine_.closeOutputDocument(document);
    if (designated) observer_->designationChanged();
}

// With no observer set, NoChanges answers true and the close goes ahead; an observer that does not
// override releasesClosedDocuments() gets the refusal.
void Host::checkObserverReleases() const {
    if (!observer_->releasesClosedDocuments())
        runtime::raise(runtime::ErrorCode::HostFailed,
                       std::string_view("the host's windows show the document; close its window instead"));
}

void Host::closeForCaller(engine::DataDocument& document) {
    checkObserverReleases();
    close(document);
}

void Host::closeForCaller(engine::OutputDocument& document) {
    checkObserverReleases();
    close(document);
}

// Items.

void Host::setSelected(engine::OutputDocument& document, engine::OutputItem& item, bool selected) {
    item.setSelected(selected);
    observer_->outputChanged(document, OutputChange::Selection);
}

engine::PivotTable& Host::activate(engine::OutputDocument& document, engine::OutputItem& item) {
    if (item.pivotTable() == nullptr)
        runtime::raise(runtime::ErrorCode::HostNotActivated,
                       std::string("the item is a ") + itemTypeName(item.type()) +
                           ", not a pivot table; only a pivot table opens for editing");
    engine::PivotTable* table = item.activate();
    observer_->outputChanged(document, OutputChange::Activation);
    return *table;
}

void Host::deactivate(engine::OutputDocument& document, engine::OutputItem& item) {
    item.deactivate();
    observer_->outputChanged(document, OutputChange::Activation);
}

// Looked up anew for each use, as the item can be deactivated between two calls of a face.
engine::PivotTable& Host::activatedTable(const engine::OutputItem& item) {
    if (!item.isActivated() || item.pivotTable() == nullptr)
        runtime::raise(runtime::ErrorCode::HostNoSuchObject,
                       std::string_view("the table's item was deactivated; activate the item again to edit it"));
    return *item.pivotTable();
}

void Host::setCellHidden(engine::OutputDocument& document, engine::OutputItem& item, std::int32_t row,
                         std::int32_t column, bool hidden) {
    // A deactivated item or a refused cell raises here, before the document is marked unsaved and
    // the observer told.
    activatedTable(item).setCellHidden(row, column, hidden);
    document.unsaved = true;
    observer_->outputChanged(document, OutputChange::Cells);
}

}  // namespace host::core
