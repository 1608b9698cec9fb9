// One owner per COM handle kind: an interface pointer, a BSTR, a VARIANT and a thread's apartment.
// Each releases what it holds in its destructor, so that no error path leaks a reference or a
// string. They copy texts unit for unit: runtime::Text and BSTR are both 16-bit code units.
#pragma once

#include "runtime/text.h"

#include <windows.h>
#include <oleauto.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace platform::com {

template <class Interface>
class ComPtr {
public:
    ComPtr() = default;
    // Takes over a reference that the caller owns, as an out parameter hands one over.
    static ComPtr adopt(Interface* pointer) noexcept {
        ComPtr owner;
        owner.pointer_ = pointer;
        return owner;
    }
    // Takes a reference of its own.
    static ComPtr share(Interface* pointer) noexcept {
        if (pointer) pointer->AddRef();
        return adopt(pointer);
    }

    ComPtr(const ComPtr& other) noexcept : pointer_(other.pointer_) {
        if (pointer_) pointer_->AddRef();
    }
    ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(pointer_, other.pointer_);
        return *this;
    }
    ~ComPtr() { reset(); }

    // The result of Release is a count for debugging only; a proxy whose server died answers at
    // once, so releasing never waits on a dead host.
    void reset() noexcept {
        if (Interface* pointer = std::exchange(pointer_, nullptr)) pointer->Release();
    }
    Interface* get() const noexcept { return pointer_; }
    Interface* operator->() const noexcept { return pointer_; }
    explicit operator bool() const noexcept { return pointer_ != nullptr; }
    // The slot of an out parameter, emptied first.
    Interface** put() noexcept {
        reset();
        return &pointer_;
    }
    void** putVoid() noexcept { return reinterpret_cast<void**>(put()); }
    Interface* detach() noexcept { return std::exchange(pointer_, nullptr); }

private:
    Interface* pointer_ = nullptr;
};

class Bstr {
public:
    Bstr() = default;
    // std::bad_alloc when the system has no memory for it.
    explicit Bstr(runtime::TextView text);
    static Bstr adopt(BSTR text) noexcept {
        Bstr owner;
        owner.text_ = text;
        return owner;
    }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    Bstr(Bstr&& other) noexcept : text_(std::exchange(other.text_, nullptr)) {}
    Bstr& operator=(Bstr&& other) noexcept {
        std::swap(text_, other.text_);
        return *this;
    }
    ~Bstr() { SysFreeString(text_); }

    BSTR get() const noexcept { return text_; }
    BSTR* put() noexcept {
        SysFreeString(std::exchange(text_, nullptr));
        return &text_;
    }
    BSTR detach() noexcept { return std::exchange(text_, nullptr); }
    runtime::Text text() const;

private:
    BSTR text_ = nullptr;
};

// A BSTR's units; a null BSTR is the empty text, as COM defines it.
runtime::Text textOf(BSTR text);

// The system's wide strings are the same 16-bit units under another type.
runtime::Text textOf(std::wstring_view wide);
std::wstring wideOf(runtime::TextView text);

class Variant {
public:
    Variant() noexcept { VariantInit(&value_); }
    Variant(const Variant& other);
    Variant(Variant&& other) noexcept : value_(other.value_) { VariantInit(&other.value_); }
    Variant& operator=(Variant other) noexcept {
        std::swap(value_, other.value_);
        return *this;
    }
    ~Variant() { VariantClear(&value_); }

    static Variant integer(std::int32_t value) noexcept;
    static Variant flag(bool value) noexcept;
    static Variant text(runtime::TextView value);
    static Variant object(IDispatch* value) noexcept;  // takes a reference of its own

    VARIANT* get() noexcept { return &value_; }
    const VARIANT* get() const noexcept { return &value_; }
    VARTYPE type() const noexcept { return value_.vt; }
    // The slot of an out parameter, emptied first.
    VARIANT* put() noexcept {
        VariantClear(&value_);
        return &value_;
    }
    VARIANT detach() noexcept {
        VARIANT value = value_;
        VariantInit(&value_);
        return value;
    }

private:
    VARIANT value_;
};

// The thread's COM apartment, for as long as the object lives. The programs make one first thing
// in main, single-threaded as a window's thread must be, and keep it to the end: every host
// object must be released before it goes, or its Release would reach an uninitialised COM.
class ComApartment {
public:
    explicit ComApartment(DWORD model = COINIT_APARTMENTTHREADED) noexcept;
    ~ComApartment();
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

    // S_OK or S_FALSE when the thread has an apartment (of this model, or another one that it
    // had already: RPC_E_CHANGED_MODE, which still lets it call servers); a failure otherwise,
    // which creating an object then reports.
    HRESULT result() const noexcept { return result_; }

private:
    HRESULT result_;
};

}  // namespace platform::com
