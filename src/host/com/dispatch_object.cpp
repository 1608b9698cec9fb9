#include "host/com/dispatch_object.h"

#include "host/com/host_class.h"
#include "host/core/errors.h"
#include "platform/win32/com/com_errors.h"

#include <cwchar>
#include <new>

namespace host::com {

using platform::com::Bstr;
using platform::com::Variant;

Arguments::Arguments(const DISPPARAMS& parameters, bool isPut)
    : parameters_(parameters), count_(parameters.cArgs), hasValue_(false) {
    if (isPut) {
        // The new value is the named argument DISPID_PROPERTYPUT, first in rgvarg.
        if (parameters.cNamedArgs != 1 || parameters.rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
            throw DispatchFailure{parameters.cNamedArgs == 0 ? DISP_E_PARAMNOTOPTIONAL : DISP_E_NONAMEDARGS, 0};
        if (count_ == 0) throw DispatchFailure{DISP_E_PARAMNOTOPTIONAL, 0};
        hasValue_ = true;
        --count_;
    } else if (parameters.cNamedArgs != 0) {
        throw DispatchFailure{DISP_E_NONAMEDARGS, 0};
    }
}

const VARIANTARG& Arguments::at(unsigned position) const {
    // rgvarg runs last argument first, after the new value of a put.
    return parameters_.rgvarg[parameters_.cArgs - 1 - position];
}

Variant Arguments::converted(const VARIANTARG& argument, VARTYPE type, UINT index) const {
    Variant value;
    const HRESULT hr = VariantChangeType(value.get(), const_cast<VARIANTARG*>(&argument), 0, type);
    if (hr == E_OUTOFMEMORY) throw std::bad_alloc();
    if (FAILED(hr)) throw DispatchFailure{hr == DISP_E_OVERFLOW ? DISP_E_OVERFLOW : DISP_E_TYPEMISMATCH, index};
    return value;
}

std::int32_t Arguments::integer(unsigned position) const {
    return converted(at(position), VT_I4, parameters_.cArgs - 1 - position).get()->lVal;
}

bool Arguments::flag(unsigned position) const {
    return converted(at(position), VT_BOOL, parameters_.cArgs - 1 - position).get()->boolVal != VARIANT_FALSE;
}

std::string Arguments::utf8(unsigned position) const {
    const Variant text = converted(at(position), VT_BSTR, parameters_.cArgs - 1 - position);
    return runtime::toUtf8(platform::com::textOf(text.get()->bstrVal));
}

std::int32_t Arguments::integerValue() const { return converted(parameters_.rgvarg[0], VT_I4, 0).get()->lVal; }

bool Arguments::flagValue() const {
    return converted(parameters_.rgvarg[0], VT_BOOL, 0).get()->boolVal != VARIANT_FALSE;
}

void Result::set(std::int32_t value) {
    if (!result_) return;
    *result_ = Variant::integer(value).detach();
}

void Result::set(bool value) {
    if (!result_) return;
    *result_ = Variant::flag(value).detach();
}

void Result::set(std::string_view utf8) {
    if (!result_) return;
    *result_ = Variant::text(runtime::fromUtf8(utf8)).detach();
}

void Result::set(ComPtr<IDispatch> object) {
    if (!result_) return;
    result_->vt = VT_DISPATCH;
    result_->pdispVal = object.detach();
}

HRESULT raiseToCaller(const runtime::RuntimeError& error, EXCEPINFO* exception) noexcept {
    const SCODE scode = platform::com::scodeOfErrorNumber(error.number());
    // A caller that passes no EXCEPINFO still gets the number, as the HRESULT itself.
    if (!exception) return scode;
    *exception = EXCEPINFO{};
    exception->scode = scode;
    try {
        exception->bstrSource = Bstr(runtime::ascii(errorSource)).detach();
        exception->bstrDescription = Bstr(error.description()).detach();
    } catch (const std::bad_alloc&) {
        // The number alone still says what failed.
    }
    return DISP_E_EXCEPTION;
}

DispatchObject::DispatchObject(std::shared_ptr<HostContext> context) : context_(std::move(context)) {
    context_->process().objectMade();
}

DispatchObject::~DispatchObject() { context_->process().objectGone(); }

HRESULT DispatchObject::QueryInterface(REFIID id, void** object) {
    if (!object) return E_POINTER;
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IDispatch)) {
        *object = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG DispatchObject::AddRef() { return ++references_; }

ULONG DispatchObject::Release() {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
}

HRESULT DispatchObject::GetTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT DispatchObject::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    if (info) *info = nullptr;
    return DISP_E_BADINDEX;
}

HRESULT DispatchObject::GetIDsOfNames(REFIID id, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    context_->process().callArrived();
    if (!IsEqualIID(id, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    if (!names || !ids) return E_POINTER;
    if (count == 0) return S_OK;
    ids[0] = DISPID_UNKNOWN;
    for (std::size_t index = 0; index < memberCount(); ++index)
        if (names[0] && _wcsicmp(names[0], memberName(index)) == 0) ids[0] = static_cast<DISPID>(index + 1);
    // No member takes named arguments beyond a put's value.
    for (UINT other = 1; other < count; ++other) ids[other] = DISPID_UNKNOWN;
    return ids[0] != DISPID_UNKNOWN && count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
}

HRESULT DispatchObject::Invoke(DISPID member, REFIID id, LCID, WORD flags, DISPPARAMS* parameters, VARIANT* result,
                               EXCEPINFO* exception, UINT* argumentError) {
    context_->process().callArrived();
    if (!IsEqualIID(id, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    if (member < 1 || static_cast<std::size_t>(member) > memberCount()) return DISP_E_MEMBERNOTFOUND;
    const DISPPARAMS none{};
    if (result) VariantInit(result);
    try {
        const Arguments arguments(parameters ? *parameters : none,
                                  (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0);
        Result answer(result);
        invokeMember(static_cast<std::size_t>(member - 1), flags, arguments, answer);
        return S_OK;
    } catch (const DispatchFailure& failure) {
        if (argumentError) *argumentError = failure.argumentIndex;
        return failure.result;
    } catch (...) {
        try {
            return raiseToCaller(core::runtimeErrorOf(std::current_exception()), exception);
        } catch (...) {
            // Not even the error could be made.
            return E_OUTOFMEMORY;
        }
    }
}

}  // namespace host::com
