// Run-time errors: the one exception type that every error of the platform and the host takes,
// and the one table of standard errors with their fixed numbers.
#pragma once

#include <QString>

#include <cstdint>
#include <exception>
#include <string>

namespace runtime {

// The standard errors. Numbers are the platform's own, so a message or a log that shows the
// number means the same as on the original platform; the host's errors have numbers of their own.
enum class ErrorCode {
    InvalidArgument,      // invalid procedure call or argument
    Overflow,
    SubscriptOutOfRange,
    TypeMismatch,
    FileNotFound,
    PathFileAccess,       // a file could not be read or written
    RegistryFileFormat,   // the registry file is malformed
    ObjectNotSet,         // object variable not set
    CannotCreateObject,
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
    RuntimeError(std::int32_t number, QString description);
    explicit RuntimeError(ErrorCode code);
    // A standard error whose description says more than the table's text (a file name, a line).
    RuntimeError(ErrorCode code, const QString& detail);

    std::int32_t number() const noexcept { return number_; }
    const QString& description() const noexcept { return description_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    std::int32_t number_;
    QString description_;
    std::string what_;
};

[[noreturn]] void raise(ErrorCode code);
[[noreturn]] void raise(ErrorCode code, const QString& detail);

}  // namespace runtime
