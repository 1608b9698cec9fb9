#include "host/service/bus_errors.h"

#include "host/engine/text/text_checks.h"
#include "platform/dbus/contract.h"

#include <string>

namespace host::service {

sdbus::Error busError(const runtime::RuntimeError& error) {
    const runtime::StandardError* row = runtime::findStandardError(error.number());
    if (row == nullptr) {
        const std::string detail = "run-time error " + std::to_string(error.number()) + ": " + error.descriptionUtf8();
        return failedError(detail.c_str());
    }
    return sdbus::Error(platform::dbus::busErrorName(row->code), engine::mendedForSending(error.descriptionUtf8()));
}

sdbus::Error failedError(const char* detail) {
    const runtime::StandardError& failed = runtime::standardError(runtime::ErrorCode::HostFailed);
    // The bus refuses a message that is not UTF-8 or holds a noncharacter, and the caller would
    // then wait for an answer that never comes.
    return sdbus::Error(platform::dbus::busErrorName(failed.code),
                        engine::mendedForSending(std::string(failed.description) + ": " + detail));
}

}  // namespace host::service
