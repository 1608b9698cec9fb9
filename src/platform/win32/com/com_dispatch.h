// Late-bound calls on an IDispatch by member name, as the platform's own late binding makes them:
// GetIDsOfNames once per name and object, then Invoke. A member read as a value goes with
// DISPATCH_METHOD | DISPATCH_PROPERTYGET, so that a server may expose it as a property or as a
// method; a property set with DISPATCH_PROPERTYPUT and the DISPID_PROPERTYPUT named argument; a
// call whose result is not used with DISPATCH_METHOD. A failed call raises its run-time error
// (com_errors.h).
//
// A call to another process's object goes through the call thread with its bound (com_calls.h):
// one the host rejects as busy is made again every 200 ms until the bound has passed, and one that
// gets no answer, or only rejections, within the bound is ServerUnavailable (462), saying which.
// Calls to an object of the caller's own apartment are made directly.
#pragma once

#include "platform/win32/com/com_calls.h"
#include "platform/win32/com/com_handles.h"

#include <cstdint>
#include <memory>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::com {

class DispatchClient {
public:
    explicit DispatchClient(ComPtr<IDispatch> object);

    // Arguments in the order the member declares them.
    Variant get(std::wstring_view name, std::initializer_list<Variant> arguments = {}) const;
    void put(std::wstring_view name, const Variant& value) const;
    void call(std::wstring_view name, std::initializer_list<Variant> arguments = {}) const;

    IDispatch* object() const noexcept;

    // The object's own state, which the call thread may hold beyond the client (a call given up on).
    struct Held;
    struct Call;

private:
    DISPID idOf(std::wstring_view name) const;
    Variant invoke(std::wstring_view name, WORD flags, std::initializer_list<Variant> arguments,
                   const Variant* putValue) const;
    // Runs the call, again while the host rejects it as busy; raises 462 when its bound passes.
    void run(const std::shared_ptr<Call>& call, std::wstring_view name) const;

    std::shared_ptr<Held> object_;
    // Names already looked up on this object: the applets call the same few members over and
    // over, and each look-up is a round trip to the server.
    mutable std::vector<std::pair<std::wstring, DISPID>> ids_;
};

// The object of a ProgID's class, created as a local server (CLSIDFromProgID, then
// CoCreateInstance with CLSCTX_LOCAL_SERVER for IDispatch, on the call thread): the running
// server's, or a server started for it. CannotCreateObject (com_errors.h creationError) when there
// is none to have, when the server does not answer within creationTimeout, or when
// KESTRUM_CALL_TIMEOUT_MS is no timeout. The caller's thread needs an apartment all the same.
ComPtr<IDispatch> createLocalObject(runtime::TextView progId);

// A result taken as the type the caller needs, converted as the platform converts (VariantChangeType);
// one that does not convert is TypeMismatch, naming the member.
std::int32_t integerResult(const Variant& value, std::wstring_view member);
bool flagResult(const Variant& value, std::wstring_view member);
runtime::Text textResult(const Variant& value, std::wstring_view member);
// An object, or an empty pointer for Nothing (VT_EMPTY, VT_NULL or a null object).
ComPtr<IDispatch> objectResult(const Variant& value, std::wstring_view member);

}  // namespace platform::com
