// Run-time errors: the one exception type that every error of the platform and the host takes,
// and the one table of standard errors with their fixed numbers.
#pragma once

#include "runtime/text.h"

#include <cstdint>
#include <exception>
#include <string>

namespace runtime {

// The standard errors. Numbers are the platform's own, so a message or a log that shows the
// number means the same as on the original platform; the host's errors have numbers of their own.
enum class ErrorCode {
    InvalidArgument,      // invalid procedure call or argument
    Overflow,
    OutOfMemory,
    SubscriptOutOfRange,
    TypeMismatch,
    FileNotFound,
    PathFileAccess,       // a file could not be read or written
    RegistryFileFormat,   // the registry file is malformed
    ObjectNotSet,         // object variable not set
    CannotCreateObject,
    UnsupportedMember,    // the object does not support the property or method
    ServerUnavailable,    // the automation server died, hung or cannot be reached
    DialogCancelled,      // cancel in a file dialog with the cancel-raises-error flag set
    // The host's errors.
    HostFailed,
    HostBadPath,
    HostFileFormat,
    HostCommandError,
    HostNoSuchObject,
    HostNotActivated,
    HostOutOfRange,
};

struct StandardError {
    ErrorCode code;
    std::int32_t number;
    const char* name;         // stable name, used where an error crosses a process boundary
    const char* description;  // our own short description
};

// The whole table, in the order of ErrorCode.
const StandardError* standardErrors(std::size_t* count);
const StandardError& standardError(ErrorCode code);
// Lookup by name or number; nullptr when the table has no such entry.
const StandardError* findStandardError(const char* name);
const StandardError* findStandardError(std::int32_t number);

class RuntimeError : public std::exception {
public:
    RuntimeError(std::int32_t number, Text description);
    explicit RuntimeError(ErrorCode code);
    // A standard error whose description says more than the table's text (a file name, a line):
    // the detail in the applets' texts, or in UTF-8 as the engine and the bus keep it.
    RuntimeError(ErrorCode code, TextView detail);
    RuntimeError(ErrorCode code, std::string_view detailUtf8);

    std::int32_t number() const noexcept { return number_; }
    const Text& description() const noexcept { return description_; }
    std::string descriptionUtf8() const { return toUtf8(description_); }
    // "Run-time error N: description", in UTF-8.
    const char* what() const noexcept override { return what_.c_str(); }

private:
    std::int32_t number_;
    Text description_;
    std::string what_;
};

[[noreturn]] void raise(ErrorCode code);
[[noreturn]] void raise(ErrorCode code, TextView detail);
[[noreturn]] void raise(ErrorCode code, std::string_view detailUtf8);

}  // namespace runtime
