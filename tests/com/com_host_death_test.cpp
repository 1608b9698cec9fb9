// A host that dies while a call waits for it: the call fails as ServerUnavailable, not a hang, and
// so does every later call on its objects. A program of its own, so that what Wine keeps of a
// killed server reaches no other test.
#include "host_session.h"

#include "host_process.h"

#include <gtest/gtest.h>

#include <tlhelp32.h>

#include <thread>
#include <vector>

namespace {

using namespace comtest;
using runtime::ErrorCode;
using runtime::ObjectRef;
using runtime::RuntimeError;

// Stops every thread of the process, so that a call to it waits for an answer that never comes.
void suspendThreads(DWORD processId) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != processId) continue;
        if (HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID)) {
            SuspendThread(thread);
            CloseHandle(thread);
        }
    }
    CloseHandle(snapshot);
}

class AHostThatDies : public ::testing::Test {
protected:
    void SetUp() override { endEveryHost(); }
    void TearDown() override { endEveryHost(); }
};

TEST_F(AHostThatDies, FailsTheCallInProgressAsServerUnavailable) {
    const ObjectRef<common::HostApplication> application = createHost();
    const ObjectRef<common::OutputItems> items = application->NewOutputDocument()->Items();
    const std::vector<DWORD> hosts = hostProcesses();
    ASSERT_EQ(hosts.size(), 1u);
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, hosts[0]);
    ASSERT_NE(process, nullptr);
    suspendThreads(hosts[0]);
    std::thread killer([process] {
        Sleep(500);
        TerminateProcess(process, 1);
    });
    const ULONGLONG start = GetTickCount64();
    const RuntimeError error = errorOf([&] { items->Count(); });
    const ULONGLONG elapsed = GetTickCount64() - start;
    killer.join();
    CloseHandle(process);

    EXPECT_EQ(error.number(), numberOf(ErrorCode::ServerUnavailable)) << error.what();
    EXPECT_GE(elapsed, 400u) << "the call ended before the host was killed";
    EXPECT_LT(elapsed, 10'000u);
    EXPECT_EQ(errorOf([&] { application->NewOutputDocument(); }).number(), numberOf(ErrorCode::ServerUnavailable));
}

}  // namespace
