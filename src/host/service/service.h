// The host's automation service: the engine's objects exported on a D-Bus connection, under the
// names of src/host/service/*.xml and src/platform/dbus/contract.h.
//
// Implemented: the application with the standard ObjectManager at the root path; each data and
// output document for as long as the engine keeps it; an output document's items and each item,
// exported when a caller first asks for them (Items(), GetItem()), so that a document of many
// items costs no objects until they are used; an activated pivot table until Deactivate, and its
// data cells from GetDataCells until then. Every error becomes org.kestrum.Host1.Error.<Name>.
// The operations and their rules are the host's (host/core); these objects convert the bus's types
// and errors. Documents close by Close() on the bus or from the host's own windows
// (closeDataDocument, closeOutputDocument), which also learn of every change (ChangeObserver).
// Lacks: PropertiesChanged signals (nothing on the host changes a property behind a caller's
// back yet).
//
// The service runs on the thread of the connection's event loop and starts no thread: the caller
// drives the connection (getEventLoopPollData(), processPendingRequest()) and gives the service an
// EventLoop to run deferred work and to end.
#pragma once

#include "host/core/host.h"
#include "host/engine/engine.h"

#include <sdbus-c++/IConnection.h>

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
    // Runs the task as soon as the handler of the message now being handled has returned, before
    // any other message is handled: for what a handler may not do to its own object.
    virtual void afterThisMessage(std::function<void()> task) = 0;
    // Ends the loop, and with it the host, once control returns to it.
    virtual void quit() = 0;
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

class AutomationService final : private core::ChangeObserver, private core::CommandScheduler {
public:
    // Exports the application and the ObjectManager at the root path. Takes no name yet: see
    // requestBusName().
    AutomationService(sdbus::IConnection& connection, engine::Engine& engine, EventLoop& loop);
    ~AutomationService() override;
    AutomationService(const AutomationService&) = delete;
    AutomationService& operator=(const AutomationService&) = delete;

    // Takes org.kestrum.Host1, after every object stands, so that a caller started by the name
    // finds them all. StartError when another connection owns the name.
    void requestBusName();

    // The host's operations, which the objects call.
    core::Host& host() noexcept { return host_; }

    // The operations of the application object; each gives the path of the document.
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
    void setObserver(core::ChangeObserver* observer) { observer_ = observer != nullptr ? observer : &noObserver_; }
    core::ChangeObserver& observer() { return *observer_; }

    // What the host's windows do: save through the engine, and close a document, which first
    // leaves the bus (its objects and all below them) and then the engine.
    void saveOutputDocument(engine::OutputDocument& document, const std::string& path);
    void closeDataDocument(engine::DataDocument& document);
    void closeOutputDocument(engine::OutputDocument& document);
    // Close() of a document's own object: as above, but that object and those below it leave the
    // bus once the call has been answered, since a handler cannot destroy the object it runs in.
    // Until then they answer NoSuchObject. Failed while the windows would keep the document
    // (core::Host::closeForCaller).
    void closeFromItsObject(engine::DataDocument& document);
    void closeFromItsObject(engine::OutputDocument& document);

private:
    template <class Document>
    void closeForItsObject(Document& document);
    // core::ChangeObserver: a new document is exported, a closing one withdrawn, and the windows
    // hear of each change after the bus has it.
    void dataDocumentAdded(engine::DataDocument& document) override;
    void outputDocumentAdded(engine::OutputDocument& document) override;
    void windowChanged(const engine::DataDocument& document) override { observer_->windowChanged(document); }
    void windowChanged(const engine::OutputDocument& document) override { observer_->windowChanged(document); }
    void outputChanged(const engine::OutputDocument& document, core::OutputChange change) override {
        observer_->outputChanged(document, change);
    }
    void designationChanged() override { observer_->designationChanged(); }
    void dataDocumentClosing(const engine::DataDocument& document) override;
    void outputDocumentClosing(const engine::OutputDocument& document) override;
    bool releasesClosedDocuments() const override { return observer_->releasesClosedDocuments(); }
    // core::CommandScheduler
    void scheduleCommand() override;

    template <class Objects>
    void withdraw(Objects& objects, const typename Objects::key_type document);
    std::string pathOf(const engine::DataDocument& document) const;
    std::string pathOf(const engine::OutputDocument& document) const;

    sdbus::IConnection& connection_;
    EventLoop& loop_;
    core::Host host_;
    core::NoChanges noObserver_;
    core::ChangeObserver* observer_ = &noObserver_;
    FilesForPerson filesForPerson_;
    // Paths number the documents of each kind from 1 and never give a number twice, so a path that
    // a caller keeps never leads to another document.
    int nextDataNumber_ = 1;
    int nextOutputNumber_ = 1;
    // While a document's own Close() runs: its objects go to closed_, to leave the bus later.
    bool closingFromItsObject_ = false;
    // First, so that it goes last: the root object holds the ObjectManager, which must outlive the
    // objects it reports as removed.
    std::unique_ptr<ApplicationObject> application_;
    std::map<const engine::DataDocument*, std::unique_ptr<DataDocumentObject>> dataDocuments_;
    std::map<const engine::OutputDocument*, std::unique_ptr<OutputDocumentObject>> outputDocuments_;
    std::vector<std::shared_ptr<void>> closed_;
};

}  // namespace host::service
