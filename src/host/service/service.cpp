#include "host/service/service.h"

#include "host/service/objects.h"
#include "platform/dbus/contract.h"
#include "runtime/errors.h"

#include <sdbus-c++/Error.h>

#include <cstdio>
#include <string>

namespace host::service {
namespace {

// sd-bus reports a name that another connection owns as EEXIST.
bool isNameTaken(const sdbus::Error& error) {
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
    : connection_(connection), engine_(engine), loop_(loop),
      application_(std::make_unique<ApplicationObject>(connection, *this)) {}

AutomationService::~AutomationService() {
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

std::string AutomationService::openDataFile(const std::string& path) {
    return exportDataDocument(engine_.openDataFile(path));
}

std::string AutomationService::newOutputDocument() { return exportOutputDocument(engine_.newOutputDocument()); }

std::string AutomationService::openOutputFile(const std::string& path) {
    return exportOutputDocument(engine_.openOutputFile(path));
}

void AutomationService::runCommands(const std::string& commands, bool wait) {
    if (!wait) {
        pendingCommands_.push_back(commands);
        loop_.post([this] { runOnePendingCommand(); });
        return;
    }
    // Commands sent earlier without waiting run first, so that output lands in the order sent.
    runPendingCommands();
    runAndReport(commands);
}

void AutomationService::shutDown() { loop_.quit(); }

void AutomationService::showFiles(const std::vector<std::string>& files) {
    if (!filesForPerson_)
        runtime::raise(runtime::ErrorCode::HostFailed,
                       std::string_view("this host shows no windows (it was started without a display); end it "
                                        "(its ShutDown method) and start kestrum-host --window again"));
    loop_.post([open = filesForPerson_, files] { open(files); });
}

void AutomationService::runAndReport(const std::string& commands) {
    const engine::OutputDocument* before = engine_.designatedOutputDocument();
    const std::int32_t countBefore = before != nullptr ? before->count() : 0;
    engine_.runCommands(commands);
    // Running the commands may have made the designated document; exporting it tells the observer.
    engine::OutputDocument* designated = engine_.designatedOutputDocument();
    if (designated == nullptr) return;
    exportOutputDocument(*designated);
    if (designated == before && designated->count() != countBefore)
        observer_->outputChanged(*designated, OutputChange::ItemsAdded);
}

void AutomationService::saveOutputDocument(engine::OutputDocument& document, const std::string& path) {
    engine_.saveOutputDocument(document, path);
    observer_->outputChanged(document, OutputChange::Saved);
}

void AutomationService::closeDataDocument(engine::DataDocument& document) {
    dataDocuments_.erase(&document);
    engine_.closeDataDocument(document);
}

void AutomationService::closeOutputDocument(engine::OutputDocument& document) {
    const bool designated = engine_.designatedOutputDocument() == &document;
    outputDocuments_.erase(&document);
    engine_.closeOutputDocument(document);
    if (designated) observer_->designationChanged();
}

void AutomationService::runOnePendingCommand() {
    if (pendingCommands_.empty()) return;
    const std::string commands = std::move(pendingCommands_.front());
    pendingCommands_.pop_front();
    try {
        runAndReport(commands);
    } catch (const std::exception& error) {
        // The caller did not wait, so nobody is left to answer; the person running the host hears.
        std::fprintf(stderr, "kestrum-host: commands sent without waiting failed: %s\n", error.what());
    }
}

void AutomationService::runPendingCommands() {
    while (!pendingCommands_.empty()) runOnePendingCommand();
}

std::string AutomationService::exportDataDocument(engine::DataDocument& document) {
    auto found = dataDocuments_.find(&document);
    if (found == dataDocuments_.end()) {
        const std::string path = std::string(platform::dbus::rootPath) + "/data/" + std::to_string(nextDataNumber_);
        found =
            dataDocuments_.emplace(&document, std::make_unique<DataDocumentObject>(connection_, path, document, *this))
                .first;
        ++nextDataNumber_;
        observer_->dataDocumentAdded(document);
    }
    return found->second->getObjectPath();
}

std::string AutomationService::exportOutputDocument(engine::OutputDocument& document) {
    auto found = outputDocuments_.find(&document);
    if (found == outputDocuments_.end()) {
        const std::string path =
            std::string(platform::dbus::rootPath) + "/output/" + std::to_string(nextOutputNumber_);
        found = outputDocuments_
                    .emplace(&document,
                             std::make_unique<OutputDocumentObject>(connection_, path, document, engine_, *this))
                    .first;
        ++nextOutputNumber_;
        observer_->outputDocumentAdded(document);
    }
    return found->second->getObjectPath();
}

}  // namespace host::service
