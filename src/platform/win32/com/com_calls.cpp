#include "platform/win32/com/com_calls.h"

#include <objidl.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace platform::com {
namespace {

using std::chrono::milliseconds;

// One call thread: its queue of work, served in order. A thread whose call was abandoned serves
// what it was given before that and then ends; it never takes new work.
struct CallThread {
    SRWLOCK lock = SRWLOCK_INIT;
    CONDITION_VARIABLE queued = CONDITION_VARIABLE_INIT;
    std::deque<std::function<void()>> queue;
    bool abandoned = false;
};

DWORD WINAPI serve(void* parameter) {
    // The thread's own reference: it outlives the caller's when the thread is abandoned.
    std::shared_ptr<CallThread>* owned = static_cast<std::shared_ptr<CallThread>*>(parameter);
    const std::shared_ptr<CallThread> thread = std::move(*owned);
    delete owned;
    const HRESULT apartment = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    for (;;) {
        std::function<void()> work;
        AcquireSRWLockExclusive(&thread->lock);
        while (thread->queue.empty() && !thread->abandoned)
            SleepConditionVariableSRW(&thread->queued, &thread->lock, INFINITE, 0);
        if (thread->queue.empty()) {
            ReleaseSRWLockExclusive(&thread->lock);
            break;
        }
        work = std::move(thread->queue.front());
        thread->queue.pop_front();
        ReleaseSRWLockExclusive(&thread->lock);
        try {
            work();
        } catch (...) {
            // The work reports through what it captured; nothing may end the thread.
        }
    }
    if (SUCCEEDED(apartment)) CoUninitialize();
    return 0;
}

SRWLOCK currentLock = SRWLOCK_INIT;
// Never destroyed: a thread blocked in a call must not be waited for at the program's end.
std::shared_ptr<CallThread>* current = new std::shared_ptr<CallThread>();
std::atomic<bool> unanswered{false};

std::shared_ptr<CallThread> callThread() {
    AcquireSRWLockExclusive(&currentLock);
    if (!*current) {
        auto thread = std::make_shared<CallThread>();
        auto* parameter = new std::shared_ptr<CallThread>(thread);
        const HANDLE handle = CreateThread(nullptr, 0, serve, parameter, 0, nullptr);
        if (handle == nullptr) {
            delete parameter;
            ReleaseSRWLockExclusive(&currentLock);
            runtime::raise(runtime::ErrorCode::OutOfMemory);
        }
        CloseHandle(handle);
        *current = std::move(thread);
    }
    std::shared_ptr<CallThread> thread = *current;
    ReleaseSRWLockExclusive(&currentLock);
    return thread;
}

void post(const std::shared_ptr<CallThread>& thread, std::function<void()> work) {
    AcquireSRWLockExclusive(&thread->lock);
    thread->queue.push_back(std::move(work));
    ReleaseSRWLockExclusive(&thread->lock);
    WakeConditionVariable(&thread->queued);
}

void abandon(const std::shared_ptr<CallThread>& thread) {
    AcquireSRWLockExclusive(&currentLock);
    if (*current == thread) current->reset();
    ReleaseSRWLockExclusive(&currentLock);
    AcquireSRWLockExclusive(&thread->lock);
    thread->abandoned = true;
    ReleaseSRWLockExclusive(&thread->lock);
    WakeConditionVariable(&thread->queued);
    unanswered = true;
}

// Paints and answers sent messages (PeekMessage delivers those by itself); input, posted messages
// and timers stay queued for the handler's return.
void paint() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE | PM_QS_PAINT)) DispatchMessageW(&message);
}

// Until the event is set or the deadline has passed; true for the event.
bool waitPainting(HANDLE event, std::chrono::steady_clock::time_point deadline) {
    paint();
    for (;;) {
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
        const DWORD wait = left.count() <= 0 ? 0 : static_cast<DWORD>(std::min<std::int64_t>(left.count(), INFINITE - 1));
        const DWORD woken = MsgWaitForMultipleObjectsEx(event ? 1 : 0, event ? &event : nullptr, wait,
                                                        QS_PAINT | QS_SENDMESSAGE, 0);
        if (event && woken == WAIT_OBJECT_0) return true;
        if (woken == WAIT_TIMEOUT || wait == 0) return false;
        paint();
    }
}


}  // namespace

CallTimeouts callTimeoutsFromEnvironment() {
    // The process's environment, which SetEnvironmentVariable changes too (getenv reads a copy).
    char text[64];
    const DWORD length = GetEnvironmentVariableA(callTimeoutVariable, text, sizeof text);
    if (length == 0) return platform::callTimeoutsFrom(std::nullopt);
    return platform::callTimeoutsFrom(length < sizeof text ? std::string_view(text, length) : "(too long)");
}

bool runOnCallThread(std::function<void()> work, milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    const std::shared_ptr<void> done(CreateEventW(nullptr, TRUE, FALSE, nullptr), CloseHandle);
    if (!done.get()) runtime::raise(runtime::ErrorCode::OutOfMemory);
    const std::shared_ptr<CallThread> thread = callThread();
    post(thread, [work = std::move(work), done] {
        work();
        SetEvent(done.get());
    });
    if (waitPainting(done.get(), deadline)) return true;
    abandon(thread);
    return false;
}

void leaveToCallThread(std::function<void()> work) {
    // The work may wait for a hung host for ever: the calls after it go to a thread of their own.
    const std::shared_ptr<CallThread> thread = callThread();
    post(thread, std::move(work));
    abandon(thread);
}

void waitPainting(milliseconds pause) { waitPainting(nullptr, std::chrono::steady_clock::now() + pause); }

bool anyCallUnanswered() noexcept { return unanswered; }

bool isProxy(IUnknown* object) noexcept {
    // A proxy's own manager answers this without a call to the server.
    IClientSecurity* security = nullptr;
    if (!object || FAILED(object->QueryInterface(IID_IClientSecurity, reinterpret_cast<void**>(&security))))
        return false;
    security->Release();
    return true;
}

}  // namespace platform::com
