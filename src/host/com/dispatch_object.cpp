/*
 * Gives the host's COM objects their IDispatch behaviour and provides the enumerator behind For
 * Each. A script's call first turns a name into a DISPID in GetIDsOfNames and then reaches Invoke,
 * which maps the DISPID to a member index, wraps the parameters in Arguments and the result slot
 * in Result, and passes them to invokeMember. A member reports failure by throwing, and Invoke
 * turns the exception into an HRESULT or a filled EXCEPINFO. Objects and enumerators count their
 * own references and delete themselves at zero; both tell the context's process about arriving
 * calls and their own lifetime, except that a dispatch object made uncounted leaves out its
 * lifetime.
 */
#include "host/com/dispatch_object.h"

#include "host/com/host_class.h"
#include "host/core/errors.h"
#include "platform/win32/com/com_errors.h"

#include <algorithm>
#include <cwchar>
#include <new>

namespace host::com {
namespace {

// The member that For Each reads, by the name that the platform gives it.
constexpr wchar_t newEnumName[] = L"_NewEnum";

}  // namespace

using platform::com::Bstr;
using platform::com::Variant;

// Checks the shape of the call before any member sees it. A put must carry exactly one named
// argument, the new value, and other calls none. count_ leaves the new value out, so a put with
// one index has cArgs 2 and count_ 1.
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

// With three arguments, position 0 is rgvarg[2]. In a put with one index, position 0 is rgvarg[1],
// because rgvarg[0] holds the new value. The position is not checked here and must be below
// count_; a larger one reaches the new value or wraps around.
const VARIANTARG& Arguments::at(unsigned position) const {
    // rgvarg runs last argument first, after the new value of a put.
    return parameters_.rgvarg[parameters_.cArgs - 1 - position];
}

// Converts into a fresh variant and leaves the caller's argument unchanged; the const_cast is
// there because the API takes a non-const pointer. The index is the place in rgvarg, which Invoke
// hands back as the number of the faulty argument.
Variant Arguments::converted(const VARIANTARG& argument, VARTYPE type, UINT index) const {
    Variant value;
    const HRESULT hr = VariantChangeType(value.get(), const_cast<VARIANTARG*>(&argument), 0, type);
    if (hr == E_OUTOFMEMORY) throw std::bad_alloc();
    // Overflow keeps its own code, and the other failures become a type mismatch: the text "abc"
    // asked for as VT_I4 ends here.
    if (FAILED(hr)) throw DispatchFailure{hr == DISP_E_OVERFLOW ? DISP_E_OVERFLOW : DISP_E_TYPEMISMATCH, index};
    return value;
}

// Accepts whatever VariantChangeType can turn into a 32-bit integer, so the text "12" gives 12.
std::int32_t Arguments::integer(unsigned position) const {
    return converted(at(position), VT_I4, parameters_.cArgs - 1 - position).get()->lVal;
}

bool Arguments::flag(unsigned position) const {
    // VARIANT_TRUE is -1, not 1, so the test is against VARIANT_FALSE.
    return converted(at(position), VT_BOOL, parameters_.cArgs - 1 - position).get()->boolVal != VARIANT_FALSE;
}

std::string Arguments::utf8(unsigned position) const {
    // The variant owns the string, so it is kept in a variable until the text has been converted.
    const Variant text = converted(at(position), VT_BSTR, parameters_.cArgs - 1 - position);
    return runtime::toUtf8(platform::com::textOf(text.get()->bstrVal));
}

// The new value of a put sits at rgvarg[0]. In other calls that slot holds the last ordinary
// argument, or nothing at all, so this is meant for puts.
std::int32_t Arguments::integerValue() const { return converted(parameters_.rgvarg[0], VT_I4, 0).get()->lVal; }

bool Arguments::flagValue() const {
    return converted(parameters_.rgvarg[0], VT_BOOL, 0).get()->boolVal != VARIANT_FALSE;
}

// A caller that passes no result slot does not want the value, and it is dropped. Otherwise detach
// hands ownership to the caller. The slot is overwritten without being cleared, which is why
// Invoke initialises it first.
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

// The reference held by the pointer moves into the caller's variant without another AddRef, and
// the caller releases it by clearing the variant.
void Result::set(ComPtr<IDispatch> object) {
    if (!result_) return;
    result_->vt = VT_DISPATCH;
    result_->pdispVal = object.detach();
}

void Result::set(ComPtr<IUnknown> object) {
    if (!result_) return;
    result_->vt = VT_UNKNOWN;
    result_->punkVal = object.detach();
}

// Reports a runtime error in the way Automation expects: DISP_E_EXCEPTION tells the caller to read
// the EXCEPINFO, whose strings then belong to the caller.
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

// An object made with counted false is not reported to the process, neither here nor in the
// destructor; the two must stay in step or the process's count drifts.
DispatchObject::DispatchObject(std::shared_ptr<HostContext> context, bool counted)
    : context_(std::move(context)), counted_(counted) {
    if (counted_) context_->process().objectMade();
}

DispatchObject::~DispatchObject() {
    if (counted_) context_->process().objectGone();
}

HRESULT DispatchObject::QueryInterface(REFIID id, void** object) {
    if (!object) return E_POINTER;
    // Both interfaces are answered with the same pointer, as COM requires for IUnknown, by which
    // clients compare objects.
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
    // The count is copied to a local because the member no longer exists after the delete.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
}

HRESULT DispatchObject::GetTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
}

HRESULT DispatchObject::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
    if (!info) return E_POINTER;
    *info = nullptr;
    // There is one description, in agreement with the count of 1 from GetTypeInfoCount.
    if (index != 0) return DISP_E_BADINDEX;
    // The library is the TYPELIB resource of the running program; oleaut32 keeps it loaded once
    // for all calls.
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A length of MAX_PATH means that the path was cut off, and loading it would look for the
    // wrong file.
    if (length == 0 || length >= MAX_PATH) return TYPE_E_CANTLOADLIBRARY;
    ComPtr<ITypeLib> library;
    // REGKIND_NONE loads the library without writing anything to the registry.
    const HRESULT loaded = LoadTypeLibEx(path, REGKIND_NONE, library.put());
    if (FAILED(loaded)) return loaded;
    return library->GetTypeInfoOfGuid(interfaceId(), info);
}

// Undoes the numbering of GetIDsOfNames, where a member's DISPID is its index plus 1: DISPID 3 is
// index 2. DISPID_VALUE is 0 and stands for the default member, if there is one.
std::optional<DISPID> DispatchObject::memberOf(DISPID member) const {
    if (member == DISPID_VALUE) {
        if (const auto index = defaultMember()) return static_cast<DISPID>(*index);
        return std::nullopt;
    }
    // The test for less than 1 comes first because a negative DISPID would become a huge number in
    // the cast.
    if (member < 1 || static_cast<std::size_t>(member) > memberCount()) return std::nullopt;
    return member - 1;
}

HRESULT DispatchObject::GetIDsOfNames(REFIID id, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    context_->process().callArrived();
    if (!IsEqualIID(id, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    if (!names || !ids) return E_POINTER;
    if (count == 0) return S_OK;
    // Stays unknown unless a member or _NewEnum matches below. Names are compared without regard
    // to case, as script languages expect.
    ids[0] = DISPID_UNKNOWN;
    const std::optional<std::size_t> defaultIndex = defaultMember();
    for (std::size_t index = 0; index < memberCount(); ++index)
        if (names[0] && _wcsicmp(names[0], memberName(index)) == 0)
            ids[0] = index == defaultIndex ? DISPID_VALUE : static_cast<DISPID>(index + 1);
    if (names[0] && _wcsicmp(names[0], newEnumName) == 0 && hasNewEnum()) ids[0] = DISPID_NEWENUM;
    // No member takes named arguments beyond a put's value.
    for (UINT other = 1; other < count; ++other) ids[other] = DISPID_UNKNOWN;
    // Names after the first are argument names, and none are known here. Asking for any therefore
    // fails the call, although ids[0] may hold the member's DISPID.
    return ids[0] != DISPID_UNKNOWN && count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
}

HRESULT DispatchObject::invokeNewEnum(WORD flags, const DISPPARAMS* parameters, VARIANT* result) {
    if (!(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET))) return DISP_E_MEMBERNOTFOUND;
    if (parameters && parameters->cArgs != 0) return DISP_E_BADPARAMCOUNT;
    if (result) VariantInit(result);
    try {
        ComPtr<IEnumVARIANT> enumerator = newEnum();
        Result answer(result);
        // detach and adopt pass the one reference on from the IEnumVARIANT pointer to an IUnknown
        // pointer, so the count stays the same.
        answer.set(ComPtr<IUnknown>::adopt(enumerator.detach()));
        return S_OK;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

// Serves a call such as Items(2) where Items itself takes no arguments but gives a collection: it
// reads Items and then passes the 2 to the default member of what came back.
HRESULT DispatchObject::invokeDefaultOfResult(DISPID member, WORD flags, DISPPARAMS* parameters, VARIANT* result,
                                              EXCEPINFO* exception, UINT* argumentError) {
    DISPPARAMS none{};
    Variant object;
    // This goes through Invoke again but with no arguments, so it cannot lead back here.
    const HRESULT read = Invoke(member, IID_NULL, 0, flags, &none, object.get(), exception, argumentError);
    if (FAILED(read)) return read;
    // Without an object to receive them, the arguments were simply too many for the member.
    if (object.get()->vt != VT_DISPATCH || !object.get()->pdispVal) return DISP_E_BADPARAMCOUNT;
    return object.get()->pdispVal->Invoke(DISPID_VALUE, IID_NULL, 0, flags, parameters, result, exception,
                                          argumentError);
}

HRESULT DispatchObject::Invoke(DISPID member, REFIID id, LCID, WORD flags, DISPPARAMS* parameters, VARIANT* result,
                               EXCEPINFO* exception, UINT* argumentError) {
    context_->process().callArrived();
    if (!IsEqualIID(id, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    // Must come before memberOf, which refuses DISPID_NEWENUM because it is negative.
    if (member == DISPID_NEWENUM && hasNewEnum()) return invokeNewEnum(flags, parameters, result);
    const std::optional<DISPID> index = memberOf(member);
    if (!index) return DISP_E_MEMBERNOTFOUND;
    // Holds for reads with positional arguments on a member that takes none and gives a
    // collection. Other calls go on, and the member judges its own arguments.
    if (parameters && parameters->cArgs > 0 && parameters->cNamedArgs == 0 &&
        memberArguments(static_cast<std::size_t>(*index)) == 0 && givesCollection(static_cast<std::size_t>(*index)) &&
        (flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)))
        return invokeDefaultOfResult(member, flags, parameters, result, exception, argumentError);
    const DISPPARAMS none{};
    // Gives the caller an empty variant even if the member fails or sets no result.
    if (result) VariantInit(result);
    try {
        const Arguments arguments(parameters ? *parameters : none,
                                  (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0);
        Result answer(result);
        invokeMember(static_cast<std::size_t>(*index), flags, arguments, answer);
        return S_OK;
    } catch (const DispatchFailure& failure) {
        // The index was set where the argument was converted and counts in rgvarg order, as the
        // caller expects.
        if (argumentError) *argumentError = failure.argumentIndex;
        return failure.result;
    } catch (...) {
        // Making the runtime error can itself throw, for instance when memory is short, and that
        // must not leave a COM method.
        try {
            return raiseToCaller(core::runtimeErrorOf(std::current_exception()), exception);
        } catch (...) {
            // Not even the error could be made.
            return E_OUTOFMEMORY;
        }
    }
}

// Knows the collection only through two functions: count gives its present size and make builds
// the object at a zero-based position.
ObjectEnumerator::ObjectEnumerator(std::shared_ptr<HostContext> context, Count count, Make make,
                                   std::int32_t position)
    : context_(std::move(context)), count_(std::move(count)), make_(std::move(make)), position_(position) {
    context_->process().objectMade();
}

ObjectEnumerator::~ObjectEnumerator() { context_->process().objectGone(); }

HRESULT ObjectEnumerator::QueryInterface(REFIID id, void** object) {
    if (!object) return E_POINTER;
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IEnumVARIANT)) {
        *object = static_cast<IEnumVARIANT*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG ObjectEnumerator::AddRef() { return ++references_; }

ULONG ObjectEnumerator::Release() {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
}

HRESULT ObjectEnumerator::Next(ULONG wanted, VARIANT* items, ULONG* fetched) {
    context_->process().callArrived();
    if (fetched) *fetched = 0;
    if (wanted == 0) return S_OK;
    if (!items) return E_POINTER;
    // The caller may leave out fetched when asking for one item, since the result code then says
    // whether it came. For more it could not tell how many were filled.
    if (wanted > 1 && !fetched) return E_INVALIDARG;
    ULONG given = 0;
    try {
        // The size is asked for again at each step, so a collection that shrinks during the walk
        // ends it early.
        for (; given < wanted && position_ < count_(); ++given, ++position_) {
            VariantInit(&items[given]);
            items[given].vt = VT_DISPATCH;
            items[given].pdispVal = make_(position_).detach();
        }
    } catch (...) {
        // A collection that went away (a closed document) ends the enumeration with its error
        // number as the result; nothing made here is left to the caller.
        for (ULONG index = 0; index < given; ++index) VariantClear(&items[index]);
        try {
            // Next has no EXCEPINFO to fill, so with a null pointer the error number itself
            // becomes the HRESULT.
            return raiseToCaller(core::runtimeErrorOf(std::current_exception()), nullptr);
        } catch (...) {
            return E_OUTOFMEMORY;
        }
    }
    if (fetched) *fetched = given;
    // S_FALSE means fewer than wanted: at position 2 of 3, a request for 2 gives one item and
    // S_FALSE.
    return given == wanted ? S_OK : S_FALSE;
}

HRESULT ObjectEnumerator::Skip(ULONG count) {
    try {
        const std::int32_t total = count_();
        // Added in 64 bits, since count may be as large as 4294967295. With 5 items, position 3
        // and count 4, wanted is 7, the position stops at 5 and the result is S_FALSE.
        const std::int64_t wanted = static_cast<std::int64_t>(position_) + count;
        position_ = static_cast<std::int32_t>(std::min<std::int64_t>(wanted, total));
        return wanted <= total ? S_OK : S_FALSE;
    } catch (...) {
        // When the size cannot be had, the position stays where it was.
        return S_FALSE;
    }
}

HRESULT ObjectEnumerator::Reset() {
    position_ = 0;
    return S_OK;
}

// The copy starts at the current position and moves on independently of this one. It registers
// with the process as an object of its own.
HRESULT ObjectEnumerator::Clone(IEnumVARIANT** copy) {
    if (!copy) return E_POINTER;
    *copy = nullptr;
    try {
        *copy = new ObjectEnumerator(context_, count_, make_, position_);
        return S_OK;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace host::com
