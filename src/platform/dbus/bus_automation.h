// Automation backend on D-Bus, for the Linux programs: the host interface of common/host.h over the
// session bus, as the ServerConnector of platform::RegisteredAutomation.
//
// Implemented: connect() starts the registered server through bus activation or joins the running
// one; each host object is a proxy, generated from the contract's XML, on its object path; every
// call is synchronous with a timeout; the host's named errors arrive as their own run-time errors,
// every other failure of the bus as ServerUnavailable.
// Missing: signals and asynchronous calls (the applets use neither); following a host that was
// started again after its objects were handed out (they stay bound to the host that made them).
//
// Calls block the calling thread, which is the window's thread: no user input reaches the applet
// while a call is under way, as the applets' click handlers expect (each step returns before the
// next); what the user does meanwhile waits in the window system's queue until the handler has
// returned. The price is a window that does not repaint during a long RunCommands; hence the
// timeouts, so that a hung host costs at most that long.
#pragma once

#include "platform/automation.h"
#include "platform/call_bounds.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace platform::dbus {

// The bounds of calls (platform/call_bounds.h), read when the connector opens its bus connection.
using platform::CallTimeouts;
using platform::callTimeoutVariable;
using platform::defaultCallTimeout;
using platform::defaultRunCommandsTimeout;
// Starting the host: the session bus gives up on a server that does not take its name within
// 25 s and says why; this is a little longer, so that its answer arrives first.
inline constexpr std::chrono::milliseconds hostStartTimeout{30'000};

// The defaults, or the variable's value for both; a value that is no such number raises
// CannotCreateObject, naming the variable.
CallTimeouts callTimeoutsFromEnvironment();

class BusServerConnector : public platform::ServerConnector {
public:
    // The session bus that the environment names (DBUS_SESSION_BUS_ADDRESS, else the user's bus).
    BusServerConnector();
    // The bus at this address, such as a private bus of the tests. (sdbus-c++ 1.2 leaks its bus
    // object when it cannot reach the address; the programs take the constructor above.)
    explicit BusServerConnector(std::string busAddress);
    // The same with these bounds in place of the environment's (the tests set the two apart).
    BusServerConnector(std::string busAddress, CallTimeouts timeouts);
    ~BusServerConnector() override;

    BusServerConnector(const BusServerConnector&) = delete;
    BusServerConnector& operator=(const BusServerConnector&) = delete;

    // Opens the bus connection on first use (one for the program, shared by every object, which
    // keeps it open for as long as any of them lives), starts or joins the server of the
    // registration's bus name and gives the object at its object path. Raises CannotCreateObject
    // when there is no bus or the server cannot be started.
    runtime::ObjectRef<runtime::Object> connect(const platform::ServerRegistration& registration) override;

    // The connection and its timeouts, which every object made through it shares.
    struct Session;

private:
    Session& session();

    std::optional<std::string> busAddress_;
    std::optional<CallTimeouts> timeouts_;
    std::shared_ptr<Session> session_;
};

}  // namespace platform::dbus
