// The host's operations, once for every face: what the bus service and the COM server do when a
// caller sets a window, marks a document, activates a table, hides a cell, saves, closes or runs
// commands, and what the windows do when a person saves or closes. Each face only converts its
// types and errors: every failure here is a runtime::RuntimeError of the one table (see
// errors.h), and every change is told to the one ChangeObserver (see changes.h).
//
// Implemented: the window settings and their validation, the designation (Marked), Activate and
// Deactivate, hidden cells and the unsaved mark, SaveAs, Close, and the commands that a caller
// did not wait for, queued in the order sent and run by the face's loop.
// Lacks: bounds on window sizes and on the total work of one call (they belong here when they
// come).
//
// Not thread-safe: everything runs on the thread of the face's loop.
#pragma once

#include "host/core/changes.h"
#include "host/engine/engine.h"
#include "runtime/errors.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

namespace host::core {

// The window states: 0 a window never placed (hidden), 1 minimised, 2 normal, 3 maximised.
inline constexpr std::int32_t lowestWindowState = 0;
inline constexpr std::int32_t highestWindowState = 3;

enum class WindowSetting { State, Left, Top, Width, Height };

std::int32_t windowValue(const engine::WindowPlacement& window, WindowSetting setting);

// "pivot table", "log", ...: how a message names an item's kind.
const char* itemTypeName(engine::ItemType type);

// A document as a face keeps it between calls. The document may close meanwhile (a person closes
// its window, a caller calls Close()); every use then raises NoSuchObject instead of reaching a
// document that is gone.
template <class Document>
class Held {
public:
    Document& get() const {
        if (!*open_) runtime::raise(runtime::ErrorCode::HostNoSuchObject, std::string_view(closedMessage()));
        return *document_;
    }
    bool isOpen() const noexcept { return *open_; }

private:
    friend class Host;
    Held(std::shared_ptr<const bool> open, Document& document) : open_(std::move(open)), document_(&document) {}
    static constexpr const char* closedMessage() {
        if constexpr (std::is_same_v<Document, engine::DataDocument>)
            return "the data document was closed";
        else
            return "the output document was closed";
    }

    std::shared_ptr<const bool> open_;
    Document* document_;
};

// An output item as a face keeps it: its document and its place there, which keeps its item since
// a document only grows at its end.
struct HeldItem {
    Held<engine::OutputDocument> document;
    std::int32_t index;

    engine::OutputItem& get() const { return document.get().item(index); }
};

// What the host needs of the loop that serves its face.
class CommandScheduler {
public:
    virtual ~CommandScheduler() = default;
    // Asks for Host::runPendingCommand() once, after the calls now waiting are answered.
    virtual void scheduleCommand() = 0;
};

class Host {
public:
    Host(engine::Engine& engine, CommandScheduler& scheduler);
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    engine::Engine& engine() noexcept { return engine_; }

    // The observer of the changes, or nullptr for none; it must outlive the host or be reset.
    void setObserver(ChangeObserver* observer) { observer_ = observer != nullptr ? observer : &noObserver_; }
    ChangeObserver& observer() noexcept { return *observer_; }

    // The application.
    engine::DataDocument& openDataFile(std::string_view path);
    engine::OutputDocument& newOutputDocument();
    engine::OutputDocument& openOutputFile(std::string_view path);
    // With wait, runs the commands left for later and then these; without, leaves these for later
    // (CommandScheduler) and returns, so that output lands in the order the commands were sent.
    void runCommands(std::string commands, bool wait);
    // Runs the oldest of the commands left for later. A failure there has no caller left to answer:
    // it goes to standard error and, as a log item labelled "Error", into the designated output
    // document (made when there is none), where a person and a script both find it.
    void runPendingCommand() noexcept;

    // Documents. A document that the host has not seen yet becomes known when a face holds it.
    Held<engine::DataDocument> hold(engine::DataDocument& document);
    Held<engine::OutputDocument> hold(engine::OutputDocument& document);
    // OutOfRange for a state outside 0 to 3; place and size are taken as they come.
    void setWindow(engine::DataDocument& document, WindowSetting setting, std::int32_t value);
    void setWindow(engine::OutputDocument& document, WindowSetting setting, std::int32_t value);
    void setVisible(engine::DataDocument& document, bool visible);
    void setVisible(engine::OutputDocument& document, bool visible);
    // Marked is the designation: the one output document that receives the output of commands.
    bool isMarked(const engine::OutputDocument& document) const;
    // Failed for false on the designated document: another one takes the mark, none drops it.
    void setMarked(engine::OutputDocument& document, bool marked);
    // Through the engine, which clears the unsaved mark.
    void saveAs(engine::OutputDocument& document, std::string_view path);
    // Closes without asking, unsaved output or not (the caller decided): the observer hears first,
    // then the engine lets the document go and passes on its role (active, designated); every Held
    // of it raises NoSuchObject from then on.
    void close(engine::DataDocument& document);
    void close(engine::OutputDocument& document);
    // Close() of a caller: as above, but Failed, and nothing changes, while the observer would not
    // let go of the document (ChangeObserver::releasesClosedDocuments).
    void closeForCaller(engine::DataDocument& document);
    void closeForCaller(engine::OutputDocument& document);

    // Items of `document`.
    void setSelected(engine::OutputDocument& document, engine::OutputItem& item, bool selected);
    // NotActivated, and the item stays as it was, for an item that is no pivot table.
    engine::PivotTable& activate(engine::OutputDocument& document, engine::OutputItem& item);
    void deactivate(engine::OutputDocument& document, engine::OutputItem& item);
    // The table of an activated item; NoSuchObject once it was deactivated, as for any object that
    // is gone.
    static engine::PivotTable& activatedTable(const engine::OutputItem& item);
    // Hides or shows a cell of the activated table; the document then has unsaved output.
    void setCellHidden(engine::OutputDocument& document, engine::OutputItem& item, std::int32_t row,
                       std::int32_t column, bool hidden);

private:
    void checkObserverReleases() const;
    // Whether the document is open, shared with every Held of it; made when the host first sees it.
    std::shared_ptr<bool>& openFlag(const void* document, bool& made);
    void forget(const void* document);
    // Runs the commands and tells the observer where the output went.
    void runAndReport(std::string_view commands);
    void reportFailure(const runtime::RuntimeError& error) noexcept;
    void announce(engine::OutputDocument& document);

    engine::Engine& engine_;
    CommandScheduler& scheduler_;
    NoChanges noObserver_;
    ChangeObserver* observer_ = &noObserver_;
    std::deque<std::string> pendingCommands_;
    std::map<const void*, std::shared_ptr<bool>> open_;
};

}  // namespace host::core
