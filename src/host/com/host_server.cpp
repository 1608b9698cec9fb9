#include "host/com/host_server.h"

#include "host/com/host_class.h"
#include "host/com/host_objects.h"
#include "platform/win32/com/com_errors.h"

#include <oleauto.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <memory>
#include <string>

namespace host::com {
namespace {

using platform::com::ComApartment;

// Posted to the thread: run the commands that RunCommands(..., False) left.
constexpr UINT runPendingCommandsMessage = WM_APP + 1;
// How long the host goes on answering after it has decided to end.
constexpr DWORD replyTime = 300;

class ServerLoop final : public ServerProcess {
public:
    ServerLoop(std::chrono::milliseconds idleTime, std::optional<std::chrono::milliseconds> unusedTime)
        : idleTime_(static_cast<ULONGLONG>(idleTime.count())),
          unusedTime_(unusedTime ? static_cast<ULONGLONG>(unusedTime->count()) : 0), start_(GetTickCount64()),
          lastCall_(start_), thread_(GetCurrentThreadId()) {}

    void objectMade() override {
        used_ = true;
        CoAddRefServerProcess();
    }
    void objectGone() override {
        // At 0, Windows' COM has also stopped handing out the class factory, so no new client can
        // come in between this and the end (Wine's does not suspend it: a client that comes in
        // then sees the host end, as after ShutDown).
        if (CoReleaseServerProcess() == 0) end();
    }
    void callArrived() override { lastCall_ = GetTickCount64(); }
    void shutDown() override { end(); }
    void schedulePendingCommands() override { PostThreadMessageW(thread_, runPendingCommandsMessage, 0, 0); }

    // The factory's LockServer counts as an object.
    void lock(bool locked) {
        if (locked)
            objectMade();
        else
            objectGone();
    }

    void run(HostContext& context, const ServerHooks& hooks = {}) {
        // A thread timer looks at the idle time now and then; GetMessageW sleeps in between.
        const UINT_PTR timer = SetTimer(nullptr, 0, idleCheckPeriod(), nullptr);
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            if (message.hwnd == nullptr && message.message == runPendingCommandsMessage) {
                context.runPendingCommand();
                continue;
            }
            if (message.hwnd == nullptr && message.message == WM_TIMER && message.wParam == timer) {
                const ULONGLONG now = GetTickCount64();
                if (now - lastCall_ >= idleTime_) break;
                if (unusedTime_ != 0 && !used_ && now - start_ >= unusedTime_) break;
                continue;
            }
            if (hooks.translate && hooks.translate(message)) continue;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        KillTimer(nullptr, timer);
    }

    // Goes on answering for a moment before the end. Wine's COM sends a reply from a thread of its
    // own after the call has returned on this one, so the reply to ShutDown, or to a release,
    // could otherwise be lost with the process and the client get RPC_S_CALL_FAILED instead.
    void drain(DWORD milliseconds) {
        const ULONGLONG end = GetTickCount64() + milliseconds;
        for (ULONGLONG now = GetTickCount64(); now < end; now = GetTickCount64()) {
            MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(end - now), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                if (message.message == WM_QUIT || message.hwnd == nullptr) continue;
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
    }

private:
    void end() { PostQuitMessage(0); }
    // Often enough that the host ends within a tenth of its idle or unused time after it, at most
    // a minute.
    UINT idleCheckPeriod() const {
        const ULONGLONG shortest = unusedTime_ != 0 ? std::min(idleTime_, unusedTime_) : idleTime_;
        return static_cast<UINT>(std::clamp<ULONGLONG>(shortest / 10, 100, 60'000));
    }

    ULONGLONG idleTime_;
    ULONGLONG unusedTime_;  // 0: no such end
    ULONGLONG start_;
    ULONGLONG lastCall_;
    bool used_ = false;
    DWORD thread_;
};

// One factory for the process; it lives on the stack of serve(), so its count is not its life.
class HostClassFactory final : public IClassFactory {
public:
    HostClassFactory(ServerLoop& loop, std::shared_ptr<HostContext> context)
        : loop_(loop), context_(std::move(context)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (!object) return E_POINTER;
        if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IClassFactory)) {
            *object = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    // Each client gets an application object of its own over the one engine: what one opens,
    // the other sees.
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID id, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        loop_.callArrived();
        try {
            return makeApplication(context_)->QueryInterface(id, object);
        } catch (...) {
            return E_OUTOFMEMORY;
        }
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        loop_.lock(lock != FALSE);
        return S_OK;
    }

private:
    ServerLoop& loop_;
    std::shared_ptr<HostContext> context_;
};

std::chrono::milliseconds secondsFromEnvironment(const wchar_t* variable, std::chrono::seconds fallback) {
    wchar_t buffer[32];
    const DWORD length = GetEnvironmentVariableW(variable, buffer, 32);
    if (length == 0 || length >= 32) return fallback;
    wchar_t* end = nullptr;
    const long seconds = std::wcstol(buffer, &end, 10);
    if (end == buffer || *end != L'\0' || seconds < 1 || seconds > 86400) return fallback;
    return std::chrono::seconds(seconds);
}

}  // namespace

std::chrono::milliseconds idleTimeFromEnvironment() {
    return secondsFromEnvironment(idleTimeVariable, defaultIdleTime);
}

std::optional<std::chrono::milliseconds> unusedTimeOfStart() {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    bool byCom = false;
    for (int i = 1; arguments && i < count; ++i) {
        const wchar_t* argument = arguments[i];
        if ((argument[0] == L'/' || argument[0] == L'-') &&
            (_wcsicmp(argument + 1, L"Embedding") == 0 || _wcsicmp(argument + 1, L"Automation") == 0))
            byCom = true;
    }
    LocalFree(arguments);
    if (!byCom) return std::nullopt;
    return secondsFromEnvironment(unusedTimeVariable, defaultUnusedTime);
}

int serve(std::chrono::milliseconds idleTime) { return serve(idleTime, ServerHooks{}); }

int serve(std::chrono::milliseconds idleTime, const ServerHooks& hooks,
          std::optional<std::chrono::milliseconds> unusedTime) {
    // First, so that it outlives the apartment: CoUninitialize releases the objects that clients
    // still hold, and each tells the loop that it went.
    ServerLoop loop(idleTime, unusedTime);
    const ComApartment apartment(COINIT_APARTMENTTHREADED);
    if (FAILED(apartment.result())) {
        std::fprintf(stderr, "kestrum-host: COM cannot start: %s\n",
                     platform::com::describeResult(apartment.result()).c_str());
        return 1;
    }
    auto context = std::make_shared<HostContext>(loop);
    HostClassFactory factory(loop, context);
    DWORD cookie = 0;
    const HRESULT hr = CoRegisterClassObject(hostClassId, &factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    if (FAILED(hr)) {
        std::fprintf(stderr, "kestrum-host: the class cannot be offered to clients (CoRegisterClassObject): %s\n",
                     platform::com::describeResult(hr).c_str());
        return 1;
    }
    // A host that GetObject cannot find still serves CreateObject, so a failure here is only
    // reported. The table holds the object weakly; it lasts until revoked, below.
    const ComPtr<IDispatch> activeObject = makeActiveApplication(context);
    DWORD activeCookie = 0;
    const HRESULT registered = RegisterActiveObject(activeObject.get(), hostClassId, ACTIVEOBJECT_WEAK, &activeCookie);
    if (FAILED(registered)) {
        activeCookie = 0;
        std::fprintf(stderr, "kestrum-host: GetObject will not find the host (RegisterActiveObject): %s\n",
                     platform::com::describeResult(registered).c_str());
    }
    std::shared_ptr<void> started = hooks.started ? hooks.started(*context) : nullptr;
    loop.run(*context, hooks);
    started.reset();
    // No new client from here on; those that called last get their replies.
    if (activeCookie != 0) RevokeActiveObject(activeCookie, nullptr);
    CoRevokeClassObject(cookie);
    loop.drain(replyTime);
    return 0;
}

}  // namespace host::com
