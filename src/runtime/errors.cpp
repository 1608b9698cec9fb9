/*
 * Keeps one row per standard error and builds the thrown exceptions from those rows. An ErrorCode
 * serves directly as an index into the constant table, while a name or a number is found by
 * walking it. The raise() overloads throw a RuntimeError; its constructors that take a code fetch
 * the number and text from the row and delegate to the one that composes the what() text. The
 * table has static storage, so callers may keep the pointers and references handed out.
 */
#include "runtime/errors.h"

#include <cstring>

namespace runtime {
namespace {

// Errors that an automation server raises carry numbers above the platform's base for object
// errors, so they never collide with the run time's own numbers.
constexpr std::int32_t objectErrorBase = -2147221504;

// A row's position must equal its enum value, because standardError() indexes without comparing
// the code field. Host rows count up from the base: HostFailed is -2147221504 + 1 = -2147221503.
constexpr StandardError table[] = {
    {ErrorCode::InvalidArgument, 5, "InvalidArgument", "Invalid procedure call or argument"},
    {ErrorCode::Overflow, 6, "Overflow", "Overflow"},
    {ErrorCode::OutOfMemory, 7, "OutOfMemory", "Out of memory"},
    {ErrorCode::SubscriptOutOfRange, 9, "SubscriptOutOfRange", "Subscript out of range"},
    {ErrorCode::TypeMismatch, 13, "TypeMismatch", "Type mismatch"},
    {ErrorCode::FileNotFound, 53, "FileNotFound", "File not found"},
    {ErrorCode::PathFileAccess, 75, "PathFileAccess", "Path/File access error"},
    {ErrorCode::RegistryFileFormat, 1009, "RegistryFileFormat", "The registry file is damaged"},
    {ErrorCode::ObjectNotSet, 91, "ObjectNotSet", "Object variable not set"},
    {ErrorCode::CannotCreateObject, 429, "CannotCreateObject", "Cannot create the automation object"},
    {ErrorCode::UnsupportedMember, 438, "UnsupportedMember", "Object doesn't support this property or method"},
    {ErrorCode::ServerUnavailable, 462, "ServerUnavailable",
     "The automation server is not running or does not answer"},
    {ErrorCode::DialogCancelled, 32755, "DialogCancelled", "Cancel was selected"},
    {ErrorCode::HostFailed, objectErrorBase + 1, "Failed", "The host could not carry out the operation"},
    {ErrorCode::HostBadPath, objectErrorBase + 2, "BadPath", "The host cannot open the file"},
    {ErrorCode::HostFileFormat, objectErrorBase + 3, "FileFormat", "The file is not in a format the host reads"},
    {ErrorCode::HostCommandError, objectErrorBase + 4, "CommandError", "The command contains an error"},
    {ErrorCode::HostNoSuchObject, objectErrorBase + 5, "NoSuchObject", "The host object no longer exists"},
    {ErrorCode::HostNotActivated, objectErrorBase + 6, "NotActivated", "The item is not activated"},
    {ErrorCode::HostOutOfRange, objectErrorBase + 7, "OutOfRange", "The index or value is out of range"},
};

// Compares the row count only: two swapped rows would still compile, so a new code needs its row
// at the same place as in the enum.
static_assert(std::size(table) == static_cast<std::size_t>(ErrorCode::HostOutOfRange) + 1,
              "one table row per error code, in the order of the enum");

}  // namespace

const StandardError* standardErrors(std::size_t* count) {
    *count = std::size(table);
    return table;
}

const StandardError& standardError(ErrorCode code) { return table[static_cast<std::size_t>(code)]; }

// The match is exact and case-sensitive, against the name column rather than the enumerator:
// "Failed" finds HostFailed's row, "HostFailed" finds none. The name must not be null, since
// strcmp reads it.
const StandardError* findStandardError(const char* name) {
    for (const auto& row : table)
        if (std::strcmp(row.name, name) == 0) return &row;
    return nullptr;
}

// No two rows share a number, so the first match is the only one.
const StandardError* findStandardError(std::int32_t number) {
    for (const auto& row : table)
        if (row.number == number) return &row;
    return nullptr;
}

// what_ reads description_ after the parameter was moved into it, which relies on description_
// being declared before what_. Number 13 with "Type mismatch" gives "Run-time error 13: Type
// mismatch".
RuntimeError::RuntimeError(std::int32_t number, Text description)
    : number_(number), description_(std::move(description)),
      what_("Run-time error " + std::to_string(number) + ": " + toUtf8(description_)) {}

RuntimeError::RuntimeError(ErrorCode code)
    : RuntimeError(standardError(code).number, ascii(standardError(code).description)) {}

// The detail follows the table's text: FileNotFound with "a.txt" reads "File not found: a.txt" and
// keeps number 53.
RuntimeError::RuntimeError(ErrorCode code, TextView detail)
    : RuntimeError(standardError(code).number, ascii(standardError(code).description) + u": " + Text(detail)) {}

RuntimeError::RuntimeError(ErrorCode code, std::string_view detailUtf8)
    : RuntimeError(standardError(code).number, ascii(standardError(code).description) + u": " + fromUtf8(detailUtf8)) {}

void raise(ErrorCode code) { throw RuntimeError(code); }
void raise(ErrorCode code, TextView detail) { throw RuntimeError(code, detail); }
void raise(ErrorCode code, std::string_view detailUtf8) { throw RuntimeError(code, detailUtf8); }

}  // namespace runtime
