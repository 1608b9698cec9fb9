// The host's automation service: the engine's objects exported on a D-Bus connection, under the
// names of src/host/service/*.xml and src/platform/dbus/contract.h.
//
// Implemented: the application with the standard ObjectManager at the root path; each data and
// output document for as long as the engine keeps it; an output document's items and each item,
// exported when a caller first asks for them (Items(), GetItem()), so that a document of many
// items costs no objects until they are used; an activated pivot table until Deactivate, and its
// data cells from GetDataCells until then. Every error becomes org.kestrum.Host1.Error.<Name>.
// Documents close only from the host's own windows (closeDataDocument, closeOutputDocument),
// which also learn of every change made through the bus (ChangeObserver).
// Lacks: PropertiesChanged signals (nothing on the host changes a property behind a caller's
// back yet).
//
// The service runs on the thread of the connection's event loop and starts no thread: the caller
// drives the connection (getEventLoopPollData(), processPendingRequest()) and gives the service an
// EventLoop to run deferred work and to end.
#pragma once

#include "host/engine/engine.h"

#include <sdbus-c++/IConnection.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace host::service {

// What the service needs of the loop that drives its connection.
class EventLoop {
public:
    virtual ~EventLoop() = default;
    // Runs the task later, on the loop's thread, after the messages now pending are answered.
    virtual void post(std::function<void()> task) = 0;
    // Ends the loop, and with it the host, once control returns to it.
    virtual void quit() = 0;
};

// What a change through the bus did to an output document, for the windows that show it.
enum class OutputChange {
    ItemsAdded,   // new items at its end
    Selection,    // an item selected or unselected
    Activation,   // a pivot table activated or deactivated
    Cells,        // cells hidden or shown
    Saved,        // saved to a file: its name and unsaved state change
};

// Told of each change right after the service made it, on the loop's thread. The windows
// coalesce what they hear into one refresh; an observer must not call back into the service
// from here.
class ChangeObserver {
public:
    virtual ~ChangeObserver() = default;
    virtual void dataDocumentAdded(engine::DataDocument& document) = 0;
    virtual void outputDocumentAdded(engine::OutputDocument& document) = 0;
    // WindowState, Left, Top, Width, Height or Visible set.
    virtual void windowChanged(const engine::DataDocument& document) = 0;
    virtual void windowChanged(const engine::OutputDocument& document) = 0;
    virtual void outputChanged(const engine::OutputDocument& document, OutputChange change) = 0;
    // Another output document became the designated one.
    virtual void designationChanged() = 0;
};

// A start that cannot go on; what() is the message for a person, with the cause and the fix.
class StartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The session bus named by DBUS_SESSION_BUS_ADDRESS (or the user's own). StartError when there is
// none to reach.
std::unique_ptr<sdbus::IConnection> connectToSessionBus();

class ApplicationObject;
class DataDocumentObject;
class OutputDocumentObject;

class AutomationService {
public:
    // Exports the application and the ObjectManager at the root path. Takes no name yet: see
    // requestBusName().
    AutomationService(sdbus::IConnection& connection, engine::Engine& engine, EventLoop& loop);
    ~AutomationService();
    AutomationService(const AutomationService&) = delete;
    AutomationService& operator=(const AutomationService&) = delete;

    // Takes org.kestrum.Host1, after every object stands, so that a caller started by the name
    // finds them all. StartError when another connection owns the name.
    void requestBusName();

    // The operations of the application object, for ApplicationObject.
    std::string openDataFile(const std::string& path);
    std::string newOutputDocument();
    std::string openOutputFile(const std::string& path);
    void runCommands(const std::string& commands, bool wait);
    void shutDown();
    // ShowFiles: hands the files to the windows after the reply, so that an error box of theirs
    // never waits inside a bus call; HostFailed on a host that shows no windows.
    void showFiles(const std::vector<std::string>& files);

    // Where ShowFiles sends its files: the host's windows, or nothing for a host without them.
    using FilesForPerson = std::function<void(const std::vector<std::string>& files)>;
    void setFilesForPerson(FilesForPerson open) { filesForPerson_ = std::move(open); }

    // The observer of the changes, or nullptr for none; it must outlive the service or be reset.
    void setObserver(ChangeObserver* observer) { observer_ = observer != nullptr ? observer : &noObserver_; }
    ChangeObserver& observer() { return *observer_; }

    // What the host's windows do: save through the engine, and close a document, which first
    // leaves the bus (its objects and all below them) and then the engine.
    void saveOutputDocument(engine::OutputDocument& document, const std::string& path);
    void closeDataDocument(engine::DataDocument& document);
    void closeOutputDocument(engine::OutputDocument& document);

private:
    class NoObserver final : public ChangeObserver {
        void dataDocumentAdded(engine::DataDocument&) override {}
        void outputDocumentAdded(engine::OutputDocument&) override {}
        void windowChanged(const engine::DataDocument&) override {}
        void windowChanged(const engine::OutputDocument&) override {}
        void outputChanged(const engine::OutputDocument&, OutputChange) override {}
        void designationChanged() override {}
    };

    std::string exportDataDocument(engine::DataDocument& document);
    std::string exportOutputDocument(engine::OutputDocument& document);
    // Runs the engine's commands and tells the observer where the output went.
    void runAndReport(const std::string& commands);
    void runOnePendingCommand();
    void runPendingCommands();

    sdbus::IConnection& connection_;
    engine::Engine& engine_;
    EventLoop& loop_;
    // Commands that RunCommands(..., false) left to the loop, oldest first.
    std::deque<std::string> pendingCommands_;
    NoObserver noObserver_;
    ChangeObserver* observer_ = &noObserver_;
    FilesForPerson filesForPerson_;
    // Paths number the documents of each kind from 1 and never give a number twice, so a path that
    // a caller keeps never leads to another document.
    int nextDataNumber_ = 1;
    int nextOutputNumber_ = 1;
    // First, so that it goes last: the root object holds the ObjectManager, which must outlive the
    // objects it reports as removed.
    std::unique_ptr<ApplicationObject> application_;
    std::map<const engine::DataDocument*, std::unique_ptr<DataDocumentObject>> dataDocuments_;
    std::map<const engine::OutputDocument*, std::unique_ptr<OutputDocumentObject>> outputDocuments_;
};

}  // namespace host::service
