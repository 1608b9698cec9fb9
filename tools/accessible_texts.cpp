// Prints what the accessibility bus shows of the programs on the display, so that a script can wait
// for a text that a window shows (a status label, a button's state) as a person would read it.
//
//   kestrum-accessible-texts [APPLICATION]
//
// One line for each object of each application (only of APPLICATION, when given), tab separated:
//   application  role  name  enabled|disabled
// Qt programs join the bus when QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 is set for them; the bus itself is
// at-spi2-core's, which the session bus starts on the first request for its address.
#include <sdbus-c++/sdbus-c++.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr char accessibleInterface[] = "org.a11y.atspi.Accessible";
constexpr auto callTimeout = std::chrono::seconds(5);
// The tree is the program's to shape; a walk stops at these bounds rather than run away.
constexpr int deepestLevel = 64;
constexpr std::size_t mostObjects = 20000;
// AT-SPI's state bit "enabled" (ATSPI_STATE_ENABLED), in the first word of GetState's answer.
constexpr std::uint32_t enabledStateBit = 8;

using ObjectReference = sdbus::Struct<std::string, sdbus::ObjectPath>;

struct Walk {
    sdbus::IConnection& connection;
    std::string application;
    std::size_t objects = 0;
};

std::unique_ptr<sdbus::IProxy> proxyOf(sdbus::IConnection& connection, const ObjectReference& object) {
    return sdbus::createProxy(connection, object.get<0>(), object.get<1>());
}

std::vector<ObjectReference> childrenOf(sdbus::IProxy& proxy) {
    std::vector<ObjectReference> children;
    proxy.callMethod("GetChildren").onInterface(accessibleInterface).withTimeout(callTimeout).storeResultsTo(children);
    return children;
}

std::string nameOf(sdbus::IProxy& proxy) {
    return proxy.getProperty("Name").onInterface(accessibleInterface).get<std::string>();
}

// Names with a tab or a line break would break the lines apart; a person reads them as blanks.
std::string oneLine(std::string text) {
    for (char& c : text)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return text;
}

void print(Walk& walk, const ObjectReference& object, int level) {
    if (level > deepestLevel || ++walk.objects > mostObjects) return;
    std::vector<ObjectReference> children;
    // An object can leave the bus between its parent's answer and this one (a window that closes): it
    // is then no longer shown, and the walk goes on without it.
    try {
        const auto proxy = proxyOf(walk.connection, object);
        std::string role;
        proxy->callMethod("GetRoleName").onInterface(accessibleInterface).withTimeout(callTimeout).storeResultsTo(role);
        std::vector<std::uint32_t> states;
        proxy->callMethod("GetState").onInterface(accessibleInterface).withTimeout(callTimeout).storeResultsTo(states);
        const bool enabled = !states.empty() && (states[0] & (1u << enabledStateBit)) != 0;
        std::printf("%s\t%s\t%s\t%s\n", walk.application.c_str(), oneLine(role).c_str(), oneLine(nameOf(*proxy)).c_str(),
                    enabled ? "enabled" : "disabled");
        children = childrenOf(*proxy);
    } catch (const sdbus::Error&) {
        return;
    }
    for (const ObjectReference& child : children) print(walk, child, level + 1);
}

std::string accessibilityBusAddress() {
    const auto sessionBus = sdbus::createSessionBusConnection();
    const auto bus = sdbus::createProxy(*sessionBus, "org.a11y.Bus", "/org/a11y/bus");
    std::string address;
    bus->callMethod("GetAddress").onInterface("org.a11y.Bus").withTimeout(callTimeout).storeResultsTo(address);
    return address;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string wanted = argc >= 2 ? argv[1] : "";
    std::unique_ptr<sdbus::IConnection> connection;
    std::vector<ObjectReference> applications;
    try {
        connection = sdbus::createSessionBusConnectionWithAddress(accessibilityBusAddress());
        const auto registry =
            sdbus::createProxy(*connection, "org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root");
        applications = childrenOf(*registry);
    } catch (const sdbus::Error& error) {
        std::fprintf(stderr,
                     "kestrum-accessible-texts: the accessibility bus does not answer (%s: %s). It needs a session "
                     "bus and at-spi2-core (scripts/install-deps.sh installs it).\n",
                     error.getName().c_str(), error.getMessage().c_str());
        return 1;
    }
    for (const ObjectReference& application : applications) {
        Walk walk{*connection, {}};
        try {
            walk.application = oneLine(nameOf(*proxyOf(*connection, application)));
        } catch (const sdbus::Error&) {
            continue;  // gone since the registry listed it
        }
        if (!wanted.empty() && walk.application != wanted) continue;
        print(walk, application, 0);
    }
    return 0;
}
