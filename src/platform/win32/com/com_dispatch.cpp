#include "platform/win32/com/com_dispatch.h"

#include "platform/win32/com/com_errors.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace platform::com {
namespace {

Variant converted(const Variant& value, VARTYPE type, std::wstring_view member) {
    Variant result;
    const HRESULT hr = VariantChangeType(result.get(), const_cast<VARIANT*>(value.get()), 0, type);
    if (hr == E_OUTOFMEMORY) throw runtime::RuntimeError(runtime::ErrorCode::OutOfMemory);
    if (FAILED(hr)) throw callError(DISP_E_TYPEMISMATCH, nullptr, member);
    return result;
}

// Clears what the server put in an EXCEPINFO, whichever way the call ended.
class ExceptionInfo {
public:
    ExceptionInfo() { std::memset(&info_, 0, sizeof info_); }
    ~ExceptionInfo() {
        SysFreeString(info_.bstrSource);
        SysFreeString(info_.bstrDescription);
        SysFreeString(info_.bstrHelpFile);
    }
    ExceptionInfo(const ExceptionInfo&) = delete;
    ExceptionInfo& operator=(const ExceptionInfo&) = delete;
    EXCEPINFO* get() { return &info_; }

private:
    EXCEPINFO info_;
};

}  // namespace

// Released on the call thread when it is a proxy, as its apartment requires; without waiting once a
// call has gone unanswered, since the release of a hung host's proxy would wait for it too.
struct DispatchClient::Held {
    Held(ComPtr<IDispatch> held, bool remote) : object(std::move(held)), proxy(remote) {}
    ~Held() {
        if (!proxy || !object) return;
        try {
            auto release = [object = std::move(object)]() mutable { object.reset(); };
            if (anyCallUnanswered())
                leaveToCallThread(std::move(release));
            else
                runOnCallThread(std::move(release), callTimeoutsFromEnvironment().call);
        } catch (...) {
            // No memory for the hand-over, or a variable gone bad since the creation: the proxy is left.
        }
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

    ComPtr<IDispatch> object;
    bool proxy;
};

// One call's arguments, answer and error, owned where the call thread can still reach them after
// the caller stopped waiting.
struct DispatchClient::Call {
    ComPtr<IDispatch> object;
    std::wstring name;
    DISPID id = DISPID_UNKNOWN;
    bool lookUp = false;  // GetIDsOfNames only
    WORD flags = 0;
    std::vector<Variant> reversed;  // rgvarg: the last argument first, a property's new value before all
    bool put = false;
    HRESULT result = S_OK;
    Variant answer;
    std::unique_ptr<ExceptionInfo> exception;

    void operator()() {
        exception = std::make_unique<ExceptionInfo>();
        answer = Variant();
        if (lookUp) {
            LPOLESTR names[] = {name.data()};
            result = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
            return;
        }
        // Shallow copies: Invoke does not change arguments passed by value, and the Variants keep
        // owning what they hold.
        std::vector<VARIANTARG> arguments;
        arguments.reserve(reversed.size());
        for (const Variant& argument : reversed) arguments.push_back(*argument.get());
        DISPID putId = DISPID_PROPERTYPUT;
        DISPPARAMS parameters{};
        parameters.rgvarg = arguments.empty() ? nullptr : arguments.data();
        parameters.cArgs = static_cast<UINT>(arguments.size());
        if (put) {
            parameters.rgdispidNamedArgs = &putId;
            parameters.cNamedArgs = 1;
        }
        UINT argumentError = 0;
        result = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &parameters, put ? nullptr : answer.get(),
                                exception->get(), &argumentError);
    }
};

DispatchClient::DispatchClient(ComPtr<IDispatch> object) {
    if (!object) runtime::raise(runtime::ErrorCode::ObjectNotSet);
    const bool proxy = isProxy(object.get());
    object_ = std::make_shared<Held>(std::move(object), proxy);
}

IDispatch* DispatchClient::object() const noexcept { return object_->object.get(); }

void DispatchClient::run(const std::shared_ptr<Call>& call, std::wstring_view name) const {
    if (!object_->proxy) {
        (*call)();
        return;
    }
    const CallTimeouts timeouts = callTimeoutsFromEnvironment();
    const std::chrono::milliseconds bound = name == L"RunCommands" ? timeouts.runCommands : timeouts.call;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        const auto left = std::max(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       deadline - std::chrono::steady_clock::now()),
                                   std::chrono::milliseconds(1));
        if (!runOnCallThread([call] { (*call)(); }, left)) throw noAnswerError(name, bound);
        if (!isServerBusy(call->result)) return;
        if (std::chrono::steady_clock::now() + rejectedCallRetryInterval >= deadline)
            throw busyError(call->result, name, bound);
        waitPainting(rejectedCallRetryInterval);
    }
}

DISPID DispatchClient::idOf(std::wstring_view name) const {
    for (const auto& [known, id] : ids_)
        if (known == name) return id;
    auto call = std::make_shared<Call>();
    call->object = object_->object;
    call->name = std::wstring(name);
    call->lookUp = true;
    run(call, name);
    if (FAILED(call->result)) throw callError(call->result, nullptr, name);
    ids_.emplace_back(std::wstring(name), call->id);
    return call->id;
}

Variant DispatchClient::invoke(std::wstring_view name, WORD flags, std::initializer_list<Variant> arguments,
                               const Variant* putValue) const {
    auto call = std::make_shared<Call>();
    call->id = idOf(name);
    call->object = object_->object;
    call->name = std::wstring(name);
    call->flags = flags;
    call->put = putValue != nullptr;
    call->reversed.reserve(arguments.size() + 1);
    if (putValue) call->reversed.push_back(*putValue);
    for (auto argument = std::rbegin(arguments); argument != std::rend(arguments); ++argument)
        call->reversed.push_back(*argument);
    run(call, name);
    if (FAILED(call->result)) throw callError(call->result, call->exception->get(), name);
    return std::move(call->answer);
}

Variant DispatchClient::get(std::wstring_view name, std::initializer_list<Variant> arguments) const {
    return invoke(name, DISPATCH_METHOD | DISPATCH_PROPERTYGET, arguments, nullptr);
}

void DispatchClient::put(std::wstring_view name, const Variant& value) const {
    invoke(name, DISPATCH_PROPERTYPUT, {}, &value);
}

void DispatchClient::call(std::wstring_view name, std::initializer_list<Variant> arguments) const {
    invoke(name, DISPATCH_METHOD, arguments, nullptr);
}

ComPtr<IDispatch> createLocalObject(runtime::TextView progId) {
    // The objects live in the multithreaded apartment, but the caller's thread still needs one of its
    // own to wait in, as a window's thread has.
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    if (CoGetApartmentType(&type, &qualifier) == CO_E_NOTINITIALIZED)
        throw creationError(CO_E_NOTINITIALIZED, "CoCreateInstance", progId);
    callTimeoutsFromEnvironment();  // a variable that is no timeout fails here, as the bus client's does
    const std::wstring name = wideOf(progId);
    CLSID classId{};
    const HRESULT found = CLSIDFromProgID(name.c_str(), &classId);
    if (FAILED(found)) throw creationError(found, "CLSIDFromProgID", progId);
    struct Creation {
        CLSID classId;
        HRESULT result = E_FAIL;
        ComPtr<IDispatch> object;
    };
    auto creation = std::make_shared<Creation>();
    creation->classId = classId;
    const bool answered = runOnCallThread(
        [creation] {
            creation->result = CoCreateInstance(creation->classId, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                                                creation->object.putVoid());
            // Wine keeps the class registration of a server that was killed, and the first creation
            // after it fails so while dropping that registration; the next one starts the server afresh.
            if (isServerUnavailable(creation->result))
                creation->result = CoCreateInstance(creation->classId, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                                                    creation->object.putVoid());
        },
        creationTimeout);
    if (!answered) throw creationTimedOut(progId, creationTimeout);
    if (FAILED(creation->result)) throw creationError(creation->result, "CoCreateInstance", progId);
    if (!creation->object) throw creationError(E_NOINTERFACE, "CoCreateInstance", progId);
    return std::move(creation->object);
}

std::int32_t integerResult(const Variant& value, std::wstring_view member) {
    return converted(value, VT_I4, member).get()->lVal;
}

bool flagResult(const Variant& value, std::wstring_view member) {
    return converted(value, VT_BOOL, member).get()->boolVal != VARIANT_FALSE;
}

runtime::Text textResult(const Variant& value, std::wstring_view member) {
    return textOf(converted(value, VT_BSTR, member).get()->bstrVal);
}

ComPtr<IDispatch> objectResult(const Variant& value, std::wstring_view member) {
    const VARIANT& variant = *value.get();
    switch (variant.vt) {
    case VT_EMPTY:
    case VT_NULL:
        return {};
    case VT_DISPATCH:
        return ComPtr<IDispatch>::share(variant.pdispVal);
    case VT_UNKNOWN: {
        ComPtr<IDispatch> object;
        if (!variant.punkVal) return {};
        if (SUCCEEDED(variant.punkVal->QueryInterface(IID_IDispatch, object.putVoid()))) return object;
        break;
    }
    default:
        break;
    }
    throw callError(DISP_E_TYPEMISMATCH, nullptr, member);
}

}  // namespace platform::com
