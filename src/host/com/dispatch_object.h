// IDispatch from a table of members, for the host's objects. Each object kind lists its members
// (name, number of arguments, how to read or call it, how to set it); a member's DISPID is its
// place in the list from 1, and names match without regard to case, as the platform's late
// binding looks them up. A collection also names its default member, whose DISPID is then
// DISPID_VALUE, and answers _NewEnum (DISPID_NEWENUM) with an IEnumVARIANT. A member that gives
// a collection, read with arguments, gives the collection's default member with them, as scripts
// write app.OutputDocuments(0) for app.OutputDocuments.Item(0).
//
// The table, not the type library, answers Invoke: the library (kestrum.idl) describes the same
// DISPIDs, and GetTypeInfo gives each object its dispinterface from the library in the host's
// own resources, for TypeName and early-bound clients. DispInvoke over that type information was
// weighed and left: it needs a vtable (dual) interface per object kind, fills EXCEPINFO from
// IErrorInfo and converts arguments its own way, where the table keeps, in one place, the
// EXCEPINFO and the codes below that the applets' client reads.
//
// Invoke takes DISPATCH_METHOD and DISPATCH_PROPERTYGET alike for reading or calling (the
// platform's late binding sends both for a member read as a value), DISPATCH_PROPERTYPUT with
// the DISPID_PROPERTYPUT named argument for setting. Arguments convert as the platform converts
// (VariantChangeType); one that does not is DISP_E_TYPEMISMATCH with puArgErr naming it. A
// run-time error of the engine is DISP_E_EXCEPTION with the EXCEPINFO of platform/win32/com/
// com_errors.h and the source "Kestrum.Application"; an allocation that fails is E_OUTOFMEMORY.
// Nothing thrown ever leaves a method of the interface.
#pragma once

#include "host/core/host.h"
#include "host/engine/engine.h"
#include "runtime/errors.h"
#include "platform/win32/com/com_handles.h"

#include <windows.h>
#include <oleauto.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace host::com {

using platform::com::ComPtr;

// What the objects need of the process that serves them.
class ServerProcess {
public:
    virtual ~ServerProcess() = default;
    // Each object of ours counts while it lives; the process ends when the last one goes.
    virtual void objectMade() = 0;
    virtual void objectGone() = 0;
    // A client called: the idle time starts again.
    virtual void callArrived() = 0;
    // Ends the host once the current call has been answered.
    virtual void shutDown() = 0;
    // Asks for HostContext::runPendingCommand() once the calls now waiting are answered.
    virtual void schedulePendingCommands() = 0;
};

// The state every object shares: the engine and the host's operations over it, which also keep
// the commands that RunCommands(..., False) left for later. Objects hold it by shared_ptr, so it
// lasts as long as the last of them. The windows observe the changes through host().setObserver.
class HostContext final : private core::CommandScheduler {
public:
    explicit HostContext(ServerProcess& process) : process_(process), host_(engine_, *this) {}
    engine::Engine& engine() noexcept { return engine_; }
    core::Host& host() noexcept { return host_; }
    ServerProcess& process() noexcept { return process_; }

    // Runs the oldest of the commands left for later; a failure there is the host's to report.
    void runPendingCommand() noexcept { host_.runPendingCommand(); }

private:
    void scheduleCommand() override { process_.schedulePendingCommands(); }

    ServerProcess& process_;
    engine::Engine engine_;
    core::Host host_;
};

// Positional arguments, first to last as the member declares them, with a property's new value.
class Arguments {
public:
    Arguments(const DISPPARAMS& parameters, bool isPut);
    unsigned count() const noexcept { return count_; }
    bool hasValue() const noexcept { return hasValue_; }

    std::int32_t integer(unsigned position) const;
    bool flag(unsigned position) const;
    std::string utf8(unsigned position) const;
    std::int32_t integerValue() const;
    bool flagValue() const;

private:
    const VARIANTARG& at(unsigned position) const;
    platform::com::Variant converted(const VARIANTARG& argument, VARTYPE type, UINT index) const;

    const DISPPARAMS& parameters_;
    unsigned count_;
    bool hasValue_;
};

// Where a member puts what it gives; a caller that asked for nothing gets nothing.
class Result {
public:
    explicit Result(VARIANT* result) noexcept : result_(result) {}
    void set(std::int32_t value);
    void set(bool value);
    void set(std::string_view utf8);
    void set(ComPtr<IDispatch> object);
    void set(ComPtr<IUnknown> object);

private:
    VARIANT* result_;
};

// A failure of the dispatch itself, not of the member's work: the HRESULT that Invoke returns.
struct DispatchFailure {
    HRESULT result;
    UINT argumentIndex;  // in rgvarg, for puArgErr
};

template <class Self>
struct Member {
    const wchar_t* name;
    unsigned arguments;
    void (*read)(Self& self, const Arguments& arguments, Result& result);   // property get or method
    void (*write)(Self& self, const Arguments& arguments);                  // property put; nullptr if none
};

class DispatchObject : public IDispatch {
public:
    DispatchObject(const DispatchObject&) = delete;
    DispatchObject& operator=(const DispatchObject&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID id, LPOLESTR* names, UINT count, LCID locale,
                                            DISPID* ids) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID id, LCID locale, WORD flags, DISPPARAMS* parameters,
                                     VARIANT* result, EXCEPINFO* exception, UINT* argumentError) override;

protected:
    // An object that is not `counted` does not keep the process; the one in the running object
    // table is such (host_server.cpp).
    explicit DispatchObject(std::shared_ptr<HostContext> context, bool counted = true);
    virtual ~DispatchObject();

    HostContext& context() const noexcept { return *context_; }
    engine::Engine& engine() const noexcept { return context_->engine(); }
    core::Host& host() const noexcept { return context_->host(); }
    const std::shared_ptr<HostContext>& sharedContext() const noexcept { return context_; }

    virtual std::size_t memberCount() const = 0;
    virtual const wchar_t* memberName(std::size_t index) const = 0;
    virtual unsigned memberArguments(std::size_t index) const = 0;
    // Whether the member only gives a collection, so that arguments it does not take go to that
    // collection's default member. Members that act never do: a wrong call must not act.
    virtual bool givesCollection(std::size_t) const { return false; }
    // Throws DispatchFailure for a call the member does not take.
    virtual void invokeMember(std::size_t index, WORD flags, const Arguments& arguments, Result& result) = 0;
    // The object's dispinterface in the type library.
    virtual const IID& interfaceId() const = 0;
    // A collection's default member, the index in its table; none for other objects.
    virtual std::optional<std::size_t> defaultMember() const { return std::nullopt; }
    // A collection's enumerator over its objects, from its first; only where hasNewEnum().
    virtual bool hasNewEnum() const { return false; }
    virtual ComPtr<IEnumVARIANT> newEnum() { return {}; }

private:
    std::optional<DISPID> memberOf(DISPID member) const;
    HRESULT invokeNewEnum(WORD flags, const DISPPARAMS* parameters, VARIANT* result);
    HRESULT invokeDefaultOfResult(DISPID member, WORD flags, DISPPARAMS* parameters, VARIANT* result,
                                  EXCEPINFO* exception, UINT* argumentError);

    std::shared_ptr<HostContext> context_;
    std::atomic<ULONG> references_{1};
    bool counted_;
};

// An IEnumVARIANT over a collection of the host: the objects from 0 to the collection's count,
// each made when Next reaches it, so that it follows the collection as it changes. It keeps the
// process as the objects do.
class ObjectEnumerator final : public IEnumVARIANT {
public:
    using Count = std::function<std::int32_t()>;
    using Make = std::function<ComPtr<IDispatch>(std::int32_t index)>;
    ObjectEnumerator(std::shared_ptr<HostContext> context, Count count, Make make, std::int32_t position = 0);
    ObjectEnumerator(const ObjectEnumerator&) = delete;
    ObjectEnumerator& operator=(const ObjectEnumerator&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE Next(ULONG wanted, VARIANT* items, ULONG* fetched) override;
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
    HRESULT STDMETHODCALLTYPE Reset() override;
    HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT** copy) override;

private:
    ~ObjectEnumerator();

    std::shared_ptr<HostContext> context_;
    Count count_;
    Make make_;
    std::int32_t position_;
    std::atomic<ULONG> references_{1};
};

// An object kind whose members are Self::members(), a span over a constant table.
template <class Self>
class DispatchObjectOf : public DispatchObject {
protected:
    using DispatchObject::DispatchObject;
    using Members = std::span<const Member<Self>>;

    std::size_t memberCount() const override { return Self::members().size(); }
    const wchar_t* memberName(std::size_t index) const override { return Self::members()[index].name; }
    unsigned memberArguments(std::size_t index) const override { return Self::members()[index].arguments; }
    const IID& interfaceId() const override { return Self::interfaceId; }
    void invokeMember(std::size_t index, WORD flags, const Arguments& arguments, Result& result) override {
        const Member<Self>& member = Self::members()[index];
        if (arguments.count() != member.arguments) throw DispatchFailure{DISP_E_BADPARAMCOUNT, 0};
        Self& self = static_cast<Self&>(*this);
        if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
            if (!member.write) throw DispatchFailure{DISP_E_MEMBERNOTFOUND, 0};
            if (!arguments.hasValue()) throw DispatchFailure{DISP_E_PARAMNOTOPTIONAL, 0};
            member.write(self, arguments);
        } else if (flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)) {
            if (!member.read) throw DispatchFailure{DISP_E_MEMBERNOTFOUND, 0};
            member.read(self, arguments, result);
        } else {
            throw DispatchFailure{DISP_E_MEMBERNOTFOUND, 0};
        }
    }
};

// A new object of ours, its one reference handed to the caller.
template <class Object, class... Parameters>
ComPtr<IDispatch> makeObject(Parameters&&... parameters) {
    return ComPtr<IDispatch>::adopt(new Object(std::forward<Parameters>(parameters)...));
}

// The EXCEPINFO of a run-time error, and the HRESULT that Invoke returns with it.
HRESULT raiseToCaller(const runtime::RuntimeError& error, EXCEPINFO* exception) noexcept;

}  // namespace host::com
