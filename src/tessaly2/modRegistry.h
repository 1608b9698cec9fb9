// The host's own registry entries that the correlation applet reads: its installation directory
// and its long-file-name setting, both under HKEY_CURRENT_USER.
#pragma once

#include "platform/registry.h"
#include "runtime/flags.h"
#include "runtime/text.h"

namespace modRegistry {

inline constexpr char installDirectoryKey[] = "Software\\Kestrum\\Kestrum for Windows\\7.0\\Kestrumwin";
inline constexpr char installDirectoryValue[] = "Directory";
inline constexpr char longFileNamesKey[] = "Software\\Kestrum\\Kestrum for Windows\\7.0\\Setup";
inline constexpr char longFileNamesValue[] = "LongFileNames";

// The "Directory" value as text; the empty text when its key or the value is missing.
runtime::Text ReadInstallDirectory(platform::Registry& registry);

// The "LongFileNames" value converted to a Boolean (True -1, False 0); a missing key or value, or a
// text that is neither a truth word nor a number, raises the type-mismatch error.
runtime::Flag ReadLongFileNames(platform::Registry& registry);

}  // namespace modRegistry
