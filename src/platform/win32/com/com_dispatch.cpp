#include "platform/win32/com/com_dispatch.h"

#include "platform/win32/com/com_errors.h"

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

DispatchClient::DispatchClient(ComPtr<IDispatch> object) : object_(std::move(object)) {
    if (!object_) runtime::raise(runtime::ErrorCode::ObjectNotSet);
}

DISPID DispatchClient::idOf(std::wstring_view name) const {
    for (const auto& [known, id] : ids_)
        if (known == name) return id;
    std::wstring terminated(name);
    LPOLESTR names[] = {terminated.data()};
    DISPID id = DISPID_UNKNOWN;
    const HRESULT hr = object_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) throw callError(hr, nullptr, name);
    ids_.emplace_back(std::move(terminated), id);
    return id;
}

Variant DispatchClient::invoke(std::wstring_view name, WORD flags, std::initializer_list<Variant> arguments,
                               const Variant* putValue) const {
    const DISPID id = idOf(name);
    // rgvarg holds the arguments last first, and a property's new value before them all. The
    // entries are shallow copies: Invoke does not change arguments passed by value, and the
    // Variants keep owning what they hold.
    std::vector<VARIANTARG> reversed;
    reversed.reserve(arguments.size() + 1);
    if (putValue) reversed.push_back(*putValue->get());
    for (auto argument = std::rbegin(arguments); argument != std::rend(arguments); ++argument)
        reversed.push_back(*argument->get());
    DISPID putId = DISPID_PROPERTYPUT;
    DISPPARAMS parameters{};
    parameters.rgvarg = reversed.empty() ? nullptr : reversed.data();
    parameters.cArgs = static_cast<UINT>(reversed.size());
    if (putValue) {
        parameters.rgdispidNamedArgs = &putId;
        parameters.cNamedArgs = 1;
    }
    Variant result;
    ExceptionInfo exception;
    UINT argumentError = 0;
    const HRESULT hr = object_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &parameters,
                                       putValue ? nullptr : result.get(), exception.get(), &argumentError);
    if (FAILED(hr)) throw callError(hr, exception.get(), name);
    return result;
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
    const std::wstring name = wideOf(progId);
    CLSID classId{};
    HRESULT hr = CLSIDFromProgID(name.c_str(), &classId);
    if (FAILED(hr)) throw creationError(hr, "CLSIDFromProgID", progId);
    ComPtr<IDispatch> object;
    hr = CoCreateInstance(classId, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, object.putVoid());
    // Wine keeps the class registration of a server that was killed, and the first creation after
    // it fails so while dropping that registration; the next one starts the server afresh.
    if (isServerUnavailable(hr))
        hr = CoCreateInstance(classId, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, object.putVoid());
    if (FAILED(hr)) throw creationError(hr, "CoCreateInstance", progId);
    if (!object) throw creationError(E_NOINTERFACE, "CoCreateInstance", progId);
    return object;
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
