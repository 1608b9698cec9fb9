// Plain sdbus-c++ calls to the host on the private bus, so that the tests see the host exactly as
// the bus carries it: object paths, error names, properties by name.
#pragma once

#include "private_bus.h"

#include <sdbus-c++/sdbus-c++.h>

#include <gtest/gtest.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace servicetest {

using namespace std::chrono_literals;

inline constexpr char root[] = "/org/kestrum/Host1";
inline constexpr char applicationInterface[] = "org.kestrum.Host1.Application";
inline constexpr char dataDocumentInterface[] = "org.kestrum.Host1.DataDocument";
inline constexpr char outputDocumentInterface[] = "org.kestrum.Host1.OutputDocument";
inline constexpr char itemsInterface[] = "org.kestrum.Host1.OutputItems";
inline constexpr char itemInterface[] = "org.kestrum.Host1.OutputItem";
inline constexpr char tableInterface[] = "org.kestrum.Host1.PivotTable";
inline constexpr char cellsInterface[] = "org.kestrum.Host1.DataCells";
inline constexpr char objectManagerInterface[] = "org.freedesktop.DBus.ObjectManager";

// The correlation applet's command.
inline constexpr char correlations[] =
    "CORRELATIONS /VARIABLES=educ jobtime jobcat minority prevexp salbegin salary /PRINT=TWOTAIL NOSIG "
    "/MISSING=PAIRWISE .";
// What one run of it adds: a log, a title, notes and the "Correlations" table, which is item 3.
inline constexpr int itemsOfOneRun = 4;
inline constexpr int tableItem = 3;

using ManagedObjects = std::map<sdbus::ObjectPath, std::map<std::string, std::map<std::string, sdbus::Variant>>>;

class HostCalls {
public:
    explicit HostCalls(sdbus::IConnection& connection) : connection_(connection) {}

    template <typename Result, typename... Arguments>
    Result call(const std::string& path, const char* interface, const char* method, const Arguments&... arguments) {
        Result result{};
        proxy(path)->callMethod(method).onInterface(interface).withArguments(arguments...).storeResultsTo(result);
        return result;
    }

    template <typename... Arguments>
    void invoke(const std::string& path, const char* interface, const char* method, const Arguments&... arguments) {
        proxy(path)->callMethod(method).onInterface(interface).withArguments(arguments...);
    }

    template <typename Value>
    Value get(const std::string& path, const char* interface, const char* property) {
        return proxy(path)->getProperty(property).onInterface(interface).template get<Value>();
    }

    template <typename Value>
    void set(const std::string& path, const char* interface, const char* property, const Value& value) {
        proxy(path)->setProperty(property).onInterface(interface).toValue(value);
    }

    ManagedObjects managedObjects() {
        return call<ManagedObjects>(root, objectManagerInterface, "GetManagedObjects");
    }

    // The applets' preparation: the sample file, a new output document and the correlations in
    // it. Gives the output document's path.
    std::string prepare() {
        const std::string sample = (testbus::sampleFolder() / "Employee data.sav").string();
        call<sdbus::ObjectPath>(root, applicationInterface, "OpenDataFile", sample);
        const std::string output = call<sdbus::ObjectPath>(root, applicationInterface, "NewOutputDocument");
        invoke(root, applicationInterface, "RunCommands", std::string(correlations), true);
        return output;
    }

    // The activated table's cells, from a prepared output document.
    std::string activateTable(const std::string& output) {
        const std::string items = call<sdbus::ObjectPath>(output, outputDocumentInterface, "Items");
        const std::string item = call<sdbus::ObjectPath>(items, itemsInterface, "GetItem", tableItem);
        const std::string table = call<sdbus::ObjectPath>(item, itemInterface, "Activate");
        return call<sdbus::ObjectPath>(table, tableInterface, "GetDataCells");
    }

    // Handles what has arrived for the connection (signals) until `done` holds or the timeout.
    bool handleUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            while (connection_.processPendingRequest()) {
            }
            if (done()) return true;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            // Short waits, so that a `done` that asks the host itself is asked again soon.
            pollfd watched{connection_.getEventLoopPollData().fd, POLLIN, 0};
            ::poll(&watched, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 10)));
        }
    }

private:
    std::unique_ptr<sdbus::IProxy> proxy(const std::string& path) {
        return sdbus::createProxy(connection_, testbus::hostBusName, path);
    }

    sdbus::IConnection& connection_;
};

// The error that `operation` raised, or nothing.
inline std::optional<sdbus::Error> errorOf(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const sdbus::Error& error) {
        return error;
    }
    return std::nullopt;
}

// A host on a bus of its own for each test, started by the bus on the first call.
class AHost : public ::testing::Test {
protected:
    testbus::PrivateBus bus;
    std::unique_ptr<sdbus::IConnection> connection = sdbus::createSessionBusConnectionWithAddress(bus.address());
    HostCalls host{*connection};
};

}  // namespace servicetest
