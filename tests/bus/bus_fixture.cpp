/*
 * Carries out the shared steps of the bus tests: catching and timing errors, setting variables for
 * a scope, stopping the host and preparing its documents. PreparedHost::SetUp connects first,
 * opens the data, marks a new output document and only then runs the command, whose output goes to
 * the marked document. The items are fetched last and kept in host for the tests.
 */
#include "bus_fixture.h"

#include <csignal>
#include <cstdlib>

namespace bus_tests {

std::string employeeDataFile() { return (testbus::sampleFolder() / "Employee data.sav").string(); }

runtime::RuntimeError errorOf(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const runtime::RuntimeError& error) {
        return error;
    }
    // ADD_FAILURE does not leave the function, so an error with number 0 is returned for the
    // caller's checks.
    ADD_FAILURE() << "no error was raised";
    return runtime::RuntimeError(0, Text());
}

std::int64_t millisecondsOf(const std::function<void()>& operation) {
    const auto start = std::chrono::steady_clock::now();
    operation();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

ScopedVariable::ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* before = std::getenv(name)) before_ = before;
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

ScopedVariable::~ScopedVariable() {
    if (before_)
        ::setenv(name_.c_str(), before_->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

void HostOnPrivateBus::stopHost() {
    const auto pid = bus.hostProcess();
    ASSERT_TRUE(pid) << "no host runs";
    // SIGSTOP cannot be caught or ignored, so the host surely stops answering while its process
    // and connections remain.
    ASSERT_EQ(::kill(*pid, SIGSTOP), 0);
}

void PreparedHost::SetUp() {
    host.application = connect();
    host.dataDocument = host.application->OpenDataFile(runtime::fromUtf8(employeeDataFile()));
    host.outputDocument = host.application->NewOutputDocument();
    host.outputDocument->SetMarked(true);
    host.application->RunCommands(runtime::fromUtf8(appletsCommand), true);
    host.items = host.outputDocument->Items();
}

std::string HostOnPrivateBus::outputDocumentPath() {
    const auto documents = probe.objectsWith("org.kestrum.Host1.OutputDocument");
    EXPECT_EQ(documents.size(), 1u);
    return documents.empty() ? std::string() : documents.begin()->first;
}

}  // namespace bus_tests
