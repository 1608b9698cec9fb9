/*
 * Maps error codes to bus error names and back, both ways through the runtime's standard errors.
 */
#include "platform/dbus/contract.h"

namespace platform::dbus {

std::string busErrorName(runtime::ErrorCode code) {
    return std::string(errorPrefix) + runtime::standardError(code).name;
}

std::optional<runtime::ErrorCode> errorCodeOfBusName(std::string_view name) {
    const std::string_view prefix = errorPrefix;
    // A name shorter than the prefix compares unequal and leaves here, so the substr below cannot
    // start past its end.
    if (name.substr(0, prefix.size()) != prefix) return std::nullopt;
    const std::string rest(name.substr(prefix.size()));
    const runtime::StandardError* row = runtime::findStandardError(rest.c_str());
    if (row == nullptr) return std::nullopt;
    return row->code;
}

}  // namespace platform::dbus
