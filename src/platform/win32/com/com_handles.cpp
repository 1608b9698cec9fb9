/*
 * Implements the owners of BSTRs, VARIANTs and apartments, and the copies between the 16-bit text
 * types. Lengths are counted rather than found by a terminator, so embedded nulls survive.
 */
#include "platform/win32/com/com_handles.h"

#include <cstring>
#include <new>

namespace platform::com {

// Given no source, SysAllocStringLen only reserves the units and adds the terminator; the copy
// fills them. An empty text still gives a non-null BSTR.
Bstr::Bstr(runtime::TextView text) {
    text_ = SysAllocStringLen(nullptr, static_cast<UINT>(text.size()));
    if (!text_) throw std::bad_alloc();
    std::memcpy(text_, text.data(), text.size() * sizeof(char16_t));
}

runtime::Text Bstr::text() const { return textOf(text_); }

runtime::Text textOf(BSTR text) {
    runtime::Text units(SysStringLen(text), u'\0');
    // A null BSTR has length 0, so the guard keeps memcpy from a null source.
    if (!units.empty()) std::memcpy(units.data(), text, units.size() * sizeof(char16_t));
    return units;
}

runtime::Text textOf(std::wstring_view wide) {
    runtime::Text text(wide.size(), u'\0');
    for (std::size_t i = 0; i < wide.size(); ++i) text[i] = static_cast<char16_t>(wide[i]);
    return text;
}

std::wstring wideOf(runtime::TextView text) {
    std::wstring wide(text.size(), L'\0');
    for (std::size_t i = 0; i < text.size(); ++i) wide[i] = static_cast<wchar_t>(text[i]);
    return wide;
}

Variant::Variant(const Variant& other) {
    // VariantCopy clears its destination first, so that must already be a valid VARIANT.
    VariantInit(&value_);
    if (FAILED(VariantCopy(&value_, const_cast<VARIANT*>(&other.value_)))) throw std::bad_alloc();
}

Variant Variant::integer(std::int32_t value) noexcept {
    Variant variant;
    variant.value_.vt = VT_I4;
    variant.value_.lVal = value;
    return variant;
}

Variant Variant::flag(bool value) noexcept {
    Variant variant;
    variant.value_.vt = VT_BOOL;
    variant.value_.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return variant;
}

Variant Variant::text(runtime::TextView value) {
    Variant variant;
    // Allocated before vt is set: if this throws, the variant is still VT_EMPTY and its destructor
    // frees nothing.
    variant.value_.bstrVal = Bstr(value).detach();
    variant.value_.vt = VT_BSTR;
    return variant;
}

Variant Variant::object(IDispatch* value) noexcept {
    Variant variant;
    variant.value_.vt = VT_DISPATCH;
    variant.value_.pdispVal = value;
    // Balanced by VariantClear in the destructor. A null value stays a VT_DISPATCH holding
    // Nothing.
    if (value) value->AddRef();
    return variant;
}

ComApartment::ComApartment(DWORD model) noexcept : result_(CoInitializeEx(nullptr, model)) {}

ComApartment::~ComApartment() {
    // Only a successful CoInitializeEx (S_OK or S_FALSE) is balanced by CoUninitialize.
    if (SUCCEEDED(result_)) CoUninitialize();
}

}  // namespace platform::com
