// A private session bus for the tests that need the real host: a dbus-daemon of its own whose
// service folder (in the build tree) starts the build tree's kestrum-host on the first call to
// org.kestrum.Host1, so the tests never touch the person's bus, registry file or service folder.
//
// Implemented: starting dbus-daemon with a generated configuration (--nofork, its address read
// from --print-address); DBUS_SESSION_BUS_ADDRESS, XDG_CONFIG_HOME, XDG_DATA_HOME and
// KESTRUM_REGISTRY set for this process and its children (the daemon and every host it starts) to
// the bus and to folders of its own under the build tree, and given back as they were by the
// destructor; hosts started by hand; the host's registration (--register) in those folders;
// teardown that ends the daemon and every host it or a test started, a stopped one too, even when a
// test fails (the daemon and the hosts share one process group, ended as a whole), and that ends
// the daemon when the test program itself dies (its parent-death signal).
// Lacks: use from several threads (it sets the environment); two buses at once in one process.
//
// In a fixture, one bus for each test:
//
//   class AHost : public ::testing::Test {
//   protected:
//       testbus::PrivateBus bus;  // before anything that connects to the session bus
//   };
//
// or one bus for the whole program, from a gtest Environment (its folders are then shared):
//
//   ::testing::AddGlobalTestEnvironment(new testbus::PrivateBusEnvironment);
//
// A test program that uses it links tessaly::test_bus, which builds kestrum-host and the sample
// data first.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sdbus {
class IConnection;
}

namespace testbus {

using namespace std::chrono_literals;

inline constexpr char hostBusName[] = "org.kestrum.Host1";

// The build tree's kestrum-host, absolute.
const std::filesystem::path& hostProgram();
// The build tree's sample folder, which holds "Employee data.sav" and "bank.sav".
const std::filesystem::path& sampleFolder();

// How a process ended: its exit code, or 128 + the signal that ended it.
struct Finished {
    int status = -1;
    std::string standardOutput;
    std::string standardError;
};

// A kestrum-host started by hand, in the bus's process group. Its destructor kills it (SIGKILL)
// if it still runs and reaps it.
class HostProcess {
public:
    HostProcess(pid_t pid, std::filesystem::path standardOutput, std::filesystem::path standardError);
    ~HostProcess();
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    pid_t pid() const { return pid_; }
    // The exit status (as Finished::status) once it has ended; nothing when it still runs after
    // `timeout`.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout = 10s);
    std::string standardOutput() const;
    std::string standardError() const;

private:
    pid_t pid_;
    std::optional<int> status_;
    std::filesystem::path standardOutput_;
    std::filesystem::path standardError_;
};

class PrivateBus {
public:
    // Starts the daemon and sets the environment. `name` names the bus's folder under the build
    // tree (.../bus_support/runs/<program>/<name>), made afresh; by default the running gtest
    // test's suite and name, or "environment" outside a test. Throws std::runtime_error when the
    // daemon does not start.
    explicit PrivateBus(std::string name = {});
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // The bus's address, as DBUS_SESSION_BUS_ADDRESS now holds it.
    const std::string& address() const { return address_; }
    // The bus's own folder, and the places below it that the environment names.
    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path configHome() const { return folder_ / "config"; }
    std::filesystem::path dataHome() const { return folder_ / "data"; }
    std::filesystem::path registryFile() const {
        return folder_ / "config" / "kestrum-platform" / "HKEY_CURRENT_USER.reg";
    }
    // What the daemon and the hosts it started wrote to standard error.
    std::string daemonLog() const;

    // Starts kestrum-host with `arguments` (none: the automation service). `environment` adds or
    // replaces variables ("NAME=value") for that process alone.
    std::unique_ptr<HostProcess> startHost(const std::vector<std::string>& arguments = {},
                                           const std::vector<std::string>& environment = {});
    // Runs kestrum-host with `arguments` to its end; status -1 when it still runs after `timeout`
    // (it is then killed).
    Finished runHost(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {},
                     std::chrono::milliseconds timeout = 20s);
    // kestrum-host --register in this bus's folders, so that creating "Kestrum.Application" finds
    // the class registration. Throws std::runtime_error when it fails.
    void registerHost();

    // The process that owns org.kestrum.Host1 now, if any.
    std::optional<pid_t> hostProcess() const;
    // Waits until org.kestrum.Host1 has an owner (true) or the timeout passes (false).
    bool waitForHost(std::chrono::milliseconds timeout = 10s) const;
    // Waits until org.kestrum.Host1 has no owner (true) or the timeout passes (false).
    bool waitForNoHost(std::chrono::milliseconds timeout = 10s) const;
    // Kills every host of the bus, started by it or by hand, and waits until the name is free.
    void killHosts();

private:
    bool nameHasOwner() const;
    void end() noexcept;

    std::filesystem::path folder_;
    std::string address_;
    pid_t daemon_ = -1;
    std::vector<std::pair<std::string, std::optional<std::string>>> savedEnvironment_;
    int hostsStarted_ = 0;
    mutable std::unique_ptr<sdbus::IConnection> connection_;  // for the questions to the bus itself
};

// One bus for a whole test program.
class PrivateBusEnvironment : public ::testing::Environment {
public:
    void SetUp() override { bus_ = std::make_unique<PrivateBus>("environment"); }
    void TearDown() override { bus_.reset(); }
    PrivateBus& bus() { return *bus_; }

private:
    std::unique_ptr<PrivateBus> bus_;
};

}  // namespace testbus
