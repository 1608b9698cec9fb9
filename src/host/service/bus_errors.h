// How a failure of the engine crosses the bus: a runtime::RuntimeError becomes the error
// org.kestrum.Host1.Error.<Name> of its table row, with the full description as its message;
// anything else becomes org.kestrum.Host1.Error.Failed.
#pragma once

#include "runtime/errors.h"

#include <sdbus-c++/Error.h>

#include <exception>
#include <new>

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
    } catch (const runtime::RuntimeError& error) {
        throw busError(error);
    } catch (const std::bad_alloc&) {
        throw failedError("the host ran out of memory");
    } catch (const std::exception& error) {
        throw failedError(error.what());
    }
}

}  // namespace host::service
