#include "platform/dbus/bus_automation.h"

#include "common/host.h"
#include "platform/dbus/contract.h"
#include "runtime/errors.h"
#include "runtime/text.h"

#include "kestrum_bus/application_proxy.h"
#include "kestrum_bus/data_cells_proxy.h"
#include "kestrum_bus/data_document_proxy.h"
#include "kestrum_bus/output_document_proxy.h"
#include "kestrum_bus/output_item_proxy.h"
#include "kestrum_bus/output_items_proxy.h"
#include "kestrum_bus/pivot_table_proxy.h"

#include <sdbus-c++/sdbus-c++.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace platform::dbus {

struct BusServerConnector::Session {
    std::unique_ptr<sdbus::IConnection> connection;
    CallTimeouts timeouts;
};

namespace {

namespace Host1 = org::kestrum::Host1;
using runtime::ObjectRef;
using runtime::Text;

constexpr char busDaemonName[] = "org.freedesktop.DBus";
constexpr char busDaemonPath[] = "/org/freedesktop/DBus";
constexpr char busDaemonInterface[] = "org.freedesktop.DBus";
constexpr char serviceUnknown[] = "org.freedesktop.DBus.Error.ServiceUnknown";
constexpr char nameHasNoOwner[] = "org.freedesktop.DBus.Error.NameHasNoOwner";
constexpr char spawnErrorPrefix[] = "org.freedesktop.DBus.Error.Spawn.";
constexpr char activationTimedOut[] = "org.freedesktop.DBus.Error.TimedOut";
constexpr char unknownObject[] = "org.freedesktop.DBus.Error.UnknownObject";

constexpr char noBusHint[] =
    "Run the program in a desktop session, or under dbus-run-session, so that DBUS_SESSION_BUS_ADDRESS names a bus";
constexpr char registerHint[] = "Register the host, which writes its .service file: kestrum-host --register";
constexpr char startFailedHint[] =
    "Run the program that the name's .service file names (its Exec line) by hand to see why it does not start";

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

[[noreturn]] void cannotCreate(const std::string& detail) {
    runtime::raise(runtime::ErrorCode::CannotCreateObject, std::string_view(detail));
}

std::string reasonOf(const sdbus::Error& error) { return error.getName() + ": " + error.getMessage(); }

// An error of the contract keeps the number of its row and the description that the host gave it;
// anything else the bus reports (no reply, a peer gone, a timeout, a reply of the wrong type) means
// the server cannot be relied on any more, except that a server which answers that it has no object
// at the path is there and has let the object go (a closed document, a deactivated table), as the
// host answers over COM.
[[noreturn]] void raiseCallError(const sdbus::Error& error, const std::string& path) {
    if (error.getName() == unknownObject)
        runtime::raise(runtime::ErrorCode::HostNoSuchObject, std::string_view("the host has no object at " + path));
    if (const auto code = errorCodeOfBusName(error.getName())) {
        const runtime::StandardError& row = runtime::standardError(*code);
        const std::string& message = error.getMessage();
        throw runtime::RuntimeError(row.number, message.empty() ? runtime::ascii(row.description)
                                                                : runtime::fromUtf8(message));
    }
    runtime::raise(runtime::ErrorCode::ServerUnavailable, std::string_view(reasonOf(error)));
}

// The server that connect() found, by the unique name of its connection, and the session that keeps
// the connection open. Every object of one server calls that unique name, never the well-known
// name: the bus daemon delivers a call addressed to a unique name only to that connection, and
// passes back only the reply of the connection that it delivered the call to (it drops replies that
// no call awaits), and sd-bus matches the reply to its call by serial. So every reply is the
// server's that owned the name at connect(), and an object outlives its server only as an error:
// once that server is gone, its objects' calls fail as ServerUnavailable instead of reaching a
// server started anew, whose paths name other objects.
struct Server {
    std::shared_ptr<BusServerConnector::Session> session;
    std::string uniqueName;
};

template <class Interface>
class Proxy final : public sdbus::ProxyInterfaces<Interface> {
public:
    Proxy(sdbus::IConnection& connection, const std::string& destination, const std::string& path)
        : sdbus::ProxyInterfaces<Interface>(connection, destination, path) {
        this->registerProxy();
    }
    ~Proxy() { this->unregisterProxy(); }

    sdbus::IProxy& untyped() { return this->getProxy(); }
};

// A host object: the proxy of its interface on its path, and the server whose object it is.
template <class Interface>
class HostObject {
protected:
    HostObject(Server server, const std::string& path)
        : server_(std::move(server)), proxy_(*server_.session->connection, server_.uniqueName, path) {}

    template <class Call>
    decltype(auto) call(Call&& operation) {
        try {
            return operation(proxy_);
        } catch (const sdbus::Error& error) {
            raiseCallError(error, proxy_.untyped().getObjectPath());
        }
    }

    template <class Object>
    ObjectRef<Object> object(const sdbus::ObjectPath& path) const {
        return ObjectRef<Object>(std::make_shared<Object>(server_, path));
    }

    Server server_;
    Proxy<Interface> proxy_;
};

class BusDataCells final : public common::DataCells, HostObject<Host1::DataCells_proxy> {
public:
    BusDataCells(Server server, const std::string& path) : HostObject(std::move(server), path) {}

    std::int32_t RowCount() override {
        return call([](auto& proxy) { return proxy.RowCount(); });
    }
    std::int32_t ColumnCount() override {
        return call([](auto& proxy) { return proxy.ColumnCount(); });
    }
    void SetCellHidden(std::int32_t row, std::int32_t column, bool hidden) override {
        call([&](auto& proxy) { proxy.SetCellHidden(row, column, hidden); });
    }
};

class BusPivotTable final : public common::PivotTable, HostObject<Host1::PivotTable_proxy> {
public:
    BusPivotTable(Server server, const std::string& path) : HostObject(std::move(server), path) {}

    ObjectRef<common::DataCells> GetDataCells() override {
        return object<BusDataCells>(call([](auto& proxy) { return proxy.GetDataCells(); }));
    }
};

class BusOutputItem final : public common::OutputItem, HostObject<Host1::OutputItem_proxy> {
public:
    BusOutputItem(Server server, const std::string& path) : HostObject(std::move(server), path) {}

    std::int32_t ItemType() override {
        return call([](auto& proxy) { return proxy.ItemType(); });
    }
    Text Label() override {
        return runtime::fromUtf8(call([](auto& proxy) { return proxy.Label(); }));
    }
    void SetSelected(bool selected) override {
        call([&](auto& proxy) { proxy.Selected(selected); });
    }
    ObjectRef<runtime::Object> Activate() override {
        return object<BusPivotTable>(call([](auto& proxy) { return proxy.Activate(); }));
    }
    void Deactivate() override {
        call([](auto& proxy) { proxy.Deactivate(); });
    }
};

class BusOutputItems final : public common::OutputItems, HostObject<Host1::OutputItems_proxy> {
public:
    BusOutputItems(Server server, const std::string& path) : HostObject(std::move(server), path) {}

    std::int32_t Count() override {
        return call([](auto& proxy) { return proxy.Count(); });
    }
    ObjectRef<common::OutputItem> GetItem(std::int32_t index) override {
        return object<BusOutputItem>(call([&](auto& proxy) { return proxy.GetItem(index); }));
    }
};

// The window of a data or an output document; both interfaces name its properties alike.
template <class Document, class Interface>
class BusDocument : public Document, protected HostObject<Interface> {
public:
    BusDocument(Server server, const std::string& path) : HostObject<Interface>(std::move(server), path) {}

    void SetWindowState(std::int32_t state) override {
        this->call([&](auto& proxy) { proxy.WindowState(state); });
    }
    void SetLeft(std::int32_t pixels) override {
        this->call([&](auto& proxy) { proxy.Left(pixels); });
    }
    void SetTop(std::int32_t pixels) override {
        this->call([&](auto& proxy) { proxy.Top(pixels); });
    }
    void SetWidth(std::int32_t pixels) override {
        this->call([&](auto& proxy) { proxy.Width(pixels); });
    }
    void SetHeight(std::int32_t pixels) override {
        this->call([&](auto& proxy) { proxy.Height(pixels); });
    }
    void SetVisible(bool visible) override {
        this->call([&](auto& proxy) { proxy.Visible(visible); });
    }
};

using BusDataDocument = BusDocument<common::DataDocument, Host1::DataDocument_proxy>;

class BusOutputDocument final : public BusDocument<common::OutputDocument, Host1::OutputDocument_proxy> {
public:
    using BusDocument::BusDocument;

    void SetMarked(bool marked) override {
        call([&](auto& proxy) { proxy.Marked(marked); });
    }
    ObjectRef<common::OutputItems> Items() override {
        return object<BusOutputItems>(call([](auto& proxy) { return proxy.Items(); }));
    }
};

class BusHostApplication final : public common::HostApplication, HostObject<Host1::Application_proxy> {
public:
    BusHostApplication(Server server, const std::string& path) : HostObject(std::move(server), path) {}

    ObjectRef<common::DataDocument> OpenDataFile(const Text& path) override {
        return object<BusDataDocument>(call([&](auto& proxy) { return proxy.OpenDataFile(runtime::toUtf8(path)); }));
    }
    ObjectRef<common::OutputDocument> NewOutputDocument() override {
        return object<BusOutputDocument>(call([](auto& proxy) { return proxy.NewOutputDocument(); }));
    }
    ObjectRef<common::OutputDocument> OpenOutputFile(const Text& path) override {
        return object<BusOutputDocument>(
            call([&](auto& proxy) { return proxy.OpenOutputFile(runtime::toUtf8(path)); }));
    }
    // With its own timeout, which the generated method cannot take.
    void RunCommands(const Text& commands, bool wait) override {
        call([&](auto& proxy) {
            proxy.untyped()
                .callMethod("RunCommands")
                .onInterface(Host1::Application_proxy::INTERFACE_NAME)
                .withTimeout(server_.session->timeouts.runCommands)
                .withArguments(runtime::toUtf8(commands), wait);
        });
    }
    void ShutDown() override {
        call([](auto& proxy) { proxy.ShutDown(); });
    }
};

std::unique_ptr<sdbus::IConnection> openConnection(const std::optional<std::string>& address) {
    try {
        return address ? sdbus::createSessionBusConnectionWithAddress(*address) : sdbus::createSessionBusConnection();
    } catch (const sdbus::Error& error) {
        cannotCreate("there is no session bus to reach the server through (" + error.getMessage() + "). " +
                     noBusHint);
    }
}

// Asks the bus to start the server unless it runs (the bus starts it from its .service file and
// answers once it has taken its name), then asks who owns the name now.
std::string startOrJoin(sdbus::IConnection& connection, const std::string& busName) {
    const auto daemon = sdbus::createProxy(connection, busDaemonName, busDaemonPath);
    try {
        std::uint32_t started = 0;
        daemon->callMethod("StartServiceByName")
            .onInterface(busDaemonInterface)
            .withTimeout(hostStartTimeout)
            .withArguments(busName, std::uint32_t{0})
            .storeResultsTo(started);
        std::string uniqueName;
        daemon->callMethod("GetNameOwner").onInterface(busDaemonInterface).withArguments(busName).storeResultsTo(
            uniqueName);
        return uniqueName;
    } catch (const sdbus::Error& error) {
        const std::string& name = error.getName();
        if (name == serviceUnknown)
            cannotCreate(busName + " is not running, and the session bus cannot start it (" + error.getMessage() +
                         "). " + registerHint);
        if (startsWith(name, spawnErrorPrefix) || name == activationTimedOut)
            cannotCreate("the session bus could not start " + busName + " (" + reasonOf(error) + "). " +
                         startFailedHint);
        if (name == nameHasNoOwner)
            cannotCreate(busName + " ended as soon as it had started (" + error.getMessage() + "). " +
                         startFailedHint);
        cannotCreate(busName + " could not be started or joined (" + reasonOf(error) + ")");
    }
}

}  // namespace

CallTimeouts callTimeoutsFromEnvironment() {
    const char* text = std::getenv(callTimeoutVariable);
    return platform::callTimeoutsFrom(text ? std::optional<std::string_view>(text) : std::nullopt);
}

BusServerConnector::BusServerConnector() = default;
BusServerConnector::BusServerConnector(std::string busAddress) : busAddress_(std::move(busAddress)) {}
BusServerConnector::BusServerConnector(std::string busAddress, CallTimeouts timeouts)
    : busAddress_(std::move(busAddress)), timeouts_(timeouts) {}
BusServerConnector::~BusServerConnector() = default;

BusServerConnector::Session& BusServerConnector::session() {
    if (!session_) {
        const CallTimeouts timeouts = timeouts_ ? *timeouts_ : callTimeoutsFromEnvironment();
        auto connection = openConnection(busAddress_);
        // The bound of every call made without one of its own: methods and properties alike.
        connection->setMethodCallTimeout(timeouts.call);
        session_ = std::make_shared<Session>(Session{std::move(connection), timeouts});
    }
    return *session_;
}

runtime::ObjectRef<runtime::Object> BusServerConnector::connect(const platform::ServerRegistration& registration) {
    const std::string busName = runtime::toUtf8(registration.busName);
    const std::string objectPath = runtime::toUtf8(registration.objectPath);
    Session& bus = session();
    Server server{session_, startOrJoin(*bus.connection, busName)};
    try {
        return ObjectRef<runtime::Object>(std::make_shared<BusHostApplication>(std::move(server), objectPath));
    } catch (const sdbus::Error& error) {
        cannotCreate("the class registration of \"" + runtime::toUtf8(registration.progId) + "\" names the object \"" +
                     objectPath + "\" of " + busName + ", which is no D-Bus object path (" + error.getMessage() +
                     ")");
    }
}

}  // namespace platform::dbus
