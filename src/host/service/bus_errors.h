// How a failure of the host crosses the bus: a runtime::RuntimeError becomes the error
// org.kestrum.Host1.Error.<Name> of its table row, with the full description as its message;
// any other exception first becomes the host's one error for it (host/core/errors.h).
#pragma once

#include "host/core/errors.h"
#include "runtime/errors.h"

#include <sdbus-c++/Error.h>

#include <exception>

namespace host::service {

sdbus::Error busError(const runtime::RuntimeError& error);
// org.kestrum.Host1.Error.Failed, its description followed by the detail.
sdbus::Error failedError(const char* detail);

// Runs one handler of a method or property. sdbus-c++ turns only sdbus::Error into an error reply;
// any other exception would unwind through sd-bus's C frames, so every handler goes through here.
template <typename Handler>
auto answered(Handler&& handler) -> decltype(handler()) {
    try {
        return handler();
    } catch (const sdbus::Error&) {
        throw;
    } catch (...) {
        throw busError(core::runtimeErrorOf(std::current_exception()));
    }
}

}  // namespace host::service
