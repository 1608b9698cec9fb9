// The class that the host serves: its ProgID and its CLSID, a GUID of ours made once.
#pragma once

#include <guiddef.h>

namespace host::com {

inline constexpr wchar_t hostProgId[] = L"Kestrum.Application";
inline constexpr wchar_t hostClassIdText[] = L"{EEB69544-3EB4-4C97-8B5B-5760B5BC994C}";
inline constexpr GUID hostClassId = {0xeeb69544, 0x3eb4, 0x4c97, {0x8b, 0x5b, 0x57, 0x60, 0xb5, 0xbc, 0x99, 0x4c}};
// What EXCEPINFO's bstrSource names.
inline constexpr char errorSource[] = "Kestrum.Application";

}  // namespace host::com
