/*
 * Joins the host's operations to the bus by keeping an exported object for each open document.
 * When a document is opened or created, the host reports it to this class, which exports its
 * object; pathOf() then finds the path that the caller gets back. A closing report takes the
 * object away again. The constructor exports the application object and requestBusName() is a
 * separate, later step, so callers drawn by the name find that object in place.
 */
#include "host/service/service.h"

#include "host/service/objects.h"
#include "platform/dbus/contract.h"
#include "runtime/errors.h"

#include <sdbus-c++/Error.h>

#include <string>

namespace host::service {
namespace {

// sd-bus reports a name that another connection owns as EEXIST.
bool isNameTaken(const sdbus::Error& error) {
    // The same error can arrive under either name, so both are compared.
    return error.getName() == "System.Error.EEXIST" || error.getName() == "org.freedesktop.DBus.Error.FileExists";
}

}  // namespace

std::unique_ptr<sdbus::IConnection> connectToSessionBus() {
    try {
        return sdbus::createSessionBusConnection();
    } catch (const sdbus::Error& error) {
        throw StartError("cannot connect to the D-Bus session bus (" + error.getMessage() +
                         "). Run the host in a desktop session, which has a session bus, or give it one of its own: "
                         "dbus-run-session -- kestrum-host; DBUS_SESSION_BUS_ADDRESS names the bus to use.");
    }
}

AutomationService::AutomationService(sdbus::IConnection& connection, engine::Engine& engine, EventLoop& loop)
    : connection_(connection), loop_(loop), host_(engine, *this),
      application_(std::make_unique<ApplicationObject>(connection, *this)) {
    // Set in the body, when all members stand, since a report from the host uses the document
    // maps.
    host_.setObserver(this);
}

AutomationService::~AutomationService() {
    // Detached first, so that the host reports nothing into maps being cleared. The objects go
    // while the connection and the host still stand.
    host_.setObserver(nullptr);
    closed_.clear();
    outputDocuments_.clear();
    dataDocuments_.clear();
}

void AutomationService::requestBusName() {
    try {
        connection_.requestName(platform::dbus::busName);
    } catch (const sdbus::Error& error) {
        if (isNameTaken(error))
            throw StartError(std::string("another kestrum-host already serves ") + platform::dbus::busName +
                             " on this bus; use that one, or end it (its ShutDown method) before starting another.");
        throw StartError(std::string("cannot take the name ") + platform::dbus::busName + " on the session bus (" +
                         error.getMessage() + ").");
    }
}

std::string AutomationService::openDataFile(const std::string& path) { return pathOf(host_.openDataFile(path)); }

std::string AutomationService::newOutputDocument() { return pathOf(host_.newOutputDocument()); }

std::string AutomationService::openOutputFile(const std::string& path) { return pathOf(host_.openOutputFile(path)); }

void AutomationService::runCommands(const std::string& commands, bool wait) { host_.runCommands(commands, wait); }

void AutomationService::shutDown() { loop_.quit(); }

void AutomationService::showFiles(const std::vector<std::string>& files) {
    if (!filesForPerson_)
        runtime::raise(runtime::ErrorCode::HostFailed,
                       std::string_view("this host shows no windows (it was started without a display); end it "
                                        "(its ShutDown method) and start kestrum-host --window again"));
    // The closure holds its own copies of the callback and the list, because the message that
    // brought them may be gone when the loop runs it.
    loop_.post([open = filesForPerson_, files] { open(files); });
}

void AutomationService::saveOutputDocument(engine::OutputDocument& document, const std::string& path) {
    host_.saveAs(document, path);
}

// For a close that does not come from the document's own bus object: the flag stays unset, and
// withdraw() destroys that object at once.
void AutomationService::closeDataDocument(engine::DataDocument& document) { host_.close(document); }

void AutomationService::closeOutputDocument(engine::OutputDocument& document) { host_.close(document); }

void AutomationService::closeFromItsObject(engine::DataDocument& document) { closeForItsObject(document); }

void AutomationService::closeFromItsObject(engine::OutputDocument& document) { closeForItsObject(document); }

template <class Document>
void AutomationService::closeForItsObject(Document& document) {
    // Tells withdraw(), reached through the host's closing report during closeForCaller(), that
    // the object being removed is the one whose Close() is still running. It is cleared on failure
    // too, or a later ordinary close would be deferred as well.
    closingFromItsObject_ = true;
    try {
        host_.closeForCaller(document);
    } catch (...) {
        closingFromItsObject_ = false;
        throw;
    }
    closingFromItsObject_ = false;
}

void AutomationService::scheduleCommand() {
    loop_.post([this] { host_.runPendingCommand(); });
}

void AutomationService::dataDocumentAdded(engine::DataDocument& document) {
    const std::string path = std::string(platform::dbus::rootPath) + "/data/" + std::to_string(nextDataNumber_);
    dataDocuments_.emplace(&document,
                           std::make_unique<DataDocumentObject>(connection_, path, host_.hold(document), *this));
    // Raised only after the export has succeeded, and not lowered by a close: once data/3 has
    // closed, the next document is data/4, so a kept path does not come to mean another document.
    ++nextDataNumber_;
    observer_->dataDocumentAdded(document);
}

void AutomationService::outputDocumentAdded(engine::OutputDocument& document) {
    const std::string path = std::string(platform::dbus::rootPath) + "/output/" + std::to_string(nextOutputNumber_);
    outputDocuments_.emplace(&document,
                             std::make_unique<OutputDocumentObject>(connection_, path, host_.hold(document), *this));
    ++nextOutputNumber_;
    observer_->outputDocumentAdded(document);
}

void AutomationService::dataDocumentClosing(const engine::DataDocument& document) {
    withdraw(dataDocuments_, &document);
    observer_->dataDocumentClosing(document);
}

void AutomationService::outputDocumentClosing(const engine::OutputDocument& document) {
    withdraw(outputDocuments_, &document);
    observer_->outputDocumentClosing(document);
}

template <class Objects>
void AutomationService::withdraw(Objects& objects, const typename Objects::key_type document) {
    const auto found = objects.find(document);
    if (found == objects.end()) return;
    // A shared_ptr<void> keeps the deleter of the real type, so closed_ can hold both kinds of
    // document object. The map entry goes before the object is destroyed, so no lookup finds it
    // half gone.
    std::shared_ptr<void> object(std::move(found->second));
    objects.erase(found);
    // An ordinary close ends here: `object` goes out of scope and its destructor takes it off the
    // bus.
    if (!closingFromItsObject_) return;
    // Destroyed once the Close() that runs in it has been answered, before any other message is
    // handled: a GetManagedObjects meanwhile would read properties of a document that is gone.
    closed_.push_back(std::move(object));
    loop_.afterThisMessage([this] { closed_.clear(); });
}

std::string AutomationService::pathOf(const engine::DataDocument& document) const {
    // at() throws for a document that has no object, so the caller gets an error and not an empty
    // path.
    return dataDocuments_.at(&document)->getObjectPath();
}

std::string AutomationService::pathOf(const engine::OutputDocument& document) const {
    return outputDocuments_.at(&document)->getObjectPath();
}

}  // namespace host::service
