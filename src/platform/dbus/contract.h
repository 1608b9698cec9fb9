// The host's bus contract as both sides name it: the bus name, the object paths, the interfaces
// (described in the introspection XML of src/host/service) and the errors. An error crosses the
// bus as org.kestrum.Host1.Error.<Name>, where <Name> is the name of a row of the runtime's table
// of standard errors, so that its number and description arrive as the host raised them.
#pragma once

#include "runtime/errors.h"

#include <optional>
#include <string>
#include <string_view>

namespace platform::dbus {

inline constexpr char busName[] = "org.kestrum.Host1";
inline constexpr char rootPath[] = "/org/kestrum/Host1";
inline constexpr char errorPrefix[] = "org.kestrum.Host1.Error.";

// "org.kestrum.Host1.Error.BadPath" for the host's bad-path error.
std::string busErrorName(runtime::ErrorCode code);

// The table row an error name stands for; nothing for a name outside our contract (the bus's own
// errors, such as a missing or silent peer).
std::optional<runtime::ErrorCode> errorCodeOfBusName(std::string_view name);

}  // namespace platform::dbus
