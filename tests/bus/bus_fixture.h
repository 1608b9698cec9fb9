// Tests of the automation client against the real host on a private bus: every test has a bus of
// its own, whose only activatable server is the build's kestrum-host, the client under test on that
// bus, and a probe that reads the host's state on a connection of its own.
#pragma once

#include "bus_support/private_bus.h"
#include "common/host.h"
#include "host_probe.h"
#include "platform/automation.h"
#include "platform/dbus/bus_automation.h"
#include "runtime/errors.h"
#include "support/text_printing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>


namespace bus_tests {

using runtime::ObjectRef;
using runtime::Text;

inline const platform::ServerRegistration hostRegistration{u"Kestrum.Application", u"org.kestrum.Host1",
                                                           u"/org/kestrum/Host1"};

// The correlation applet's command, joined as its window joins it.
inline constexpr char appletsCommand[] =
    "CORRELATIONS /VARIABLES=educ jobtime jobcat minority prevexp salbegin salary /PRINT=TWOTAIL NOSIG "
    "/MISSING=PAIRWISE .";

// The sample file that the build writes, where the host's registry value Directory names it.
std::string employeeDataFile();

// The error that the operation raises; a failure when it raises none.
runtime::RuntimeError errorOf(const std::function<void()>& operation);

// How long the operation took, in milliseconds.
std::int64_t millisecondsOf(const std::function<void()>& operation);

// Sets an environment variable for the scope, or unsets it (nullopt), and puts back what stood
// before.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::optional<std::string>& value);
    ~ScopedVariable();
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    std::string name_;
    std::optional<std::string> before_;
};

class HostOnPrivateBus : public ::testing::Test {
protected:
    ObjectRef<common::HostApplication> connect(platform::dbus::BusServerConnector& through) {
        return through.connect(hostRegistration).as<common::HostApplication>();
    }
    ObjectRef<common::HostApplication> connect() { return connect(connector); }
    // Stops the running host with SIGSTOP; the bus's end kills it.
    void stopHost();
    // The path of the one output document on the host.
    std::string outputDocumentPath();
    // A file of that name in the bus's folder, which is the test's own.
    std::string scratchFile(const std::string& name) const { return (bus.folder() / name).string(); }

    testbus::PrivateBus bus;
    HostProbe probe{bus.address()};
    // Opens its connection, and reads the timeout variable, at its first connect().
    platform::dbus::BusServerConnector connector{bus.address()};
};

// The client's objects of a host as the correlation applet leaves it after its preparation: the
// sample data open, a marked output document, the applet's command run into it.
struct PreparedObjects {
    ObjectRef<common::HostApplication> application;
    ObjectRef<common::DataDocument> dataDocument;
    ObjectRef<common::OutputDocument> outputDocument;
    ObjectRef<common::OutputItems> items;
};

class PreparedHost : public HostOnPrivateBus {
protected:
    void SetUp() override;

    PreparedObjects host;
};

}  // namespace bus_tests
