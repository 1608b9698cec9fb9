// The one error of every failure of the host's operations: each face raises what this gives, so a
// caller meets the same number and description over the bus and over COM.
#pragma once

#include "runtime/errors.h"

#include <exception>

namespace host::core {

// A RuntimeError as it was; std::bad_alloc as OutOfMemory; any other exception as HostFailed with
// what it says.
runtime::RuntimeError runtimeErrorOf(std::exception_ptr failure);

// Runs the operation and lets only a RuntimeError out.
template <typename Operation>
auto asRuntimeError(Operation&& operation) -> decltype(operation()) {
    try {
        return operation();
    } catch (const runtime::RuntimeError&) {
        throw;
    } catch (...) {
        throw runtimeErrorOf(std::current_exception());
    }
}

}  // namespace host::core
