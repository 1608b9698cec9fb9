#include "host/core/errors.h"

#include <new>
#include <string_view>

namespace host::core {

runtime::RuntimeError runtimeErrorOf(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const runtime::RuntimeError& error) {
        return error;
    } catch (const std::bad_alloc&) {
        // The table's own text, which needs no more memory than the error itself.
        return runtime::RuntimeError(runtime::ErrorCode::OutOfMemory);
    } catch (const std::exception& error) {
        return runtime::RuntimeError(runtime::ErrorCode::HostFailed, std::string_view(error.what()));
    } catch (...) {
        return runtime::RuntimeError(runtime::ErrorCode::HostFailed, std::string_view("an unforeseen failure"));
    }
}

}  // namespace host::core
