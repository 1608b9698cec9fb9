/*
 * Keeps a COM apartment open for the whole test run, and starts and ends the host process within
 * it. Ending goes from a polite ShutDown through a wait to killing by process id.
 */
#include "host_session.h"

#include "host_process.h"
#include "platform/win32/com/com_handles.h"

#include <gtest/gtest.h>

#include <memory>

namespace comtest {
namespace {

using namespace std::chrono_literals;

// Every call of the tests goes through one single-threaded apartment, as the applets' do.
class ComEnvironment : public ::testing::Environment {
public:
    void SetUp() override { apartment_ = std::make_unique<platform::com::ComApartment>(); }
    void TearDown() override { apartment_.reset(); }

private:
    std::unique_ptr<platform::com::ComApartment> apartment_;
};

// Registered during static initialization, so before RUN_ALL_TESTS starts; GoogleTest owns the
// object and deletes it.
[[maybe_unused]] ::testing::Environment* const comEnvironment =
    ::testing::AddGlobalTestEnvironment(new ComEnvironment);

}  // namespace

runtime::ObjectRef<common::HostApplication> createHost() {
    platform::com::ComAutomation automation;
    return automation.CreateObject(hostProgId).as<common::HostApplication>();
}

void endEveryHost(runtime::ObjectRef<common::HostApplication> application) {
    if (application) {
        try {
            application->ShutDown();
        } catch (const runtime::RuntimeError&) {
            // A host that is gone already has ended as asked.
        }
        // Dropped before the wait, so that this reference cannot keep the host alive meanwhile.
        application.release();
    }
    if (waitUntilNoHost(5s)) return;
    for (DWORD id : hostProcesses()) {
        // Null when the process ended after it was listed, for example; it is then skipped.
        if (HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, id)) {
            TerminateProcess(process, 1);
            CloseHandle(process);
        }
    }
    // TerminateProcess only starts the ending, hence a second wait.
    waitUntilNoHost(10s);
}

std::int32_t numberOf(runtime::ErrorCode code) { return runtime::standardError(code).number; }

runtime::RuntimeError errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const runtime::RuntimeError& error) {
        return error;
    }
    ADD_FAILURE() << "expected a run-time error, but the call returned";
    // ADD_FAILURE does not leave the function, so a value must still be returned.
    return runtime::RuntimeError(0, u"");
}

}  // namespace comtest
