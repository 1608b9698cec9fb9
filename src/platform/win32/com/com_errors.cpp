/*
 * Turns the HRESULTs and EXCEPINFOs of COM calls into run-time errors, and error numbers into
 * scodes and back. A failed call goes through callError, which tries the cases from the most
 * specific to the most general: the server's own EXCEPINFO, a server that is gone, the dispatch
 * and argument codes, and last a number derived from the HRESULT. Failures to create an object
 * share one error code and differ in their message. The tables are constant and the error
 * functions return the error instead of throwing it, so the throw stays with the caller.
 */
#include "platform/win32/com/com_errors.h"

#include "platform/win32/com/com_handles.h"

#include <cstdio>
#include <iterator>

namespace platform::com {
namespace {

using runtime::ErrorCode;
using runtime::RuntimeError;

// Win32 codes are listed in the form COM returns them, wrapped by HRESULT_FROM_WIN32, but under
// their bare name: 1722 arrives as 0x800706BA and is shown as RPC_S_SERVER_UNAVAILABLE.
struct KnownResult {
    HRESULT result;
    const char* name;
};

// The failures a client meets in practice, by the names their headers give them.
const KnownResult knownResults[] = {
    {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
    {E_INVALIDARG, "E_INVALIDARG"},
    {E_NOINTERFACE, "E_NOINTERFACE"},
    {E_FAIL, "E_FAIL"},
    {E_UNEXPECTED, "E_UNEXPECTED"},
    {E_ACCESSDENIED, "E_ACCESSDENIED"},
    {CO_E_CLASSSTRING, "CO_E_CLASSSTRING"},
    {CO_E_NOTINITIALIZED, "CO_E_NOTINITIALIZED"},
    {CO_E_SERVER_EXEC_FAILURE, "CO_E_SERVER_EXEC_FAILURE"},
    {CO_E_APPNOTFOUND, "CO_E_APPNOTFOUND"},
    {CO_E_OBJNOTCONNECTED, "CO_E_OBJNOTCONNECTED"},
    {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG"},
    {REGDB_E_READREGDB, "REGDB_E_READREGDB"},
    {CLASS_E_CLASSNOTAVAILABLE, "CLASS_E_CLASSNOTAVAILABLE"},
    {RPC_E_DISCONNECTED, "RPC_E_DISCONNECTED"},
    {RPC_E_SERVERFAULT, "RPC_E_SERVERFAULT"},
    {RPC_E_SERVER_DIED, "RPC_E_SERVER_DIED"},
    {RPC_E_SERVER_DIED_DNE, "RPC_E_SERVER_DIED_DNE"},
    {RPC_E_CALL_REJECTED, "RPC_E_CALL_REJECTED"},
    {RPC_E_SERVERCALL_RETRYLATER, "RPC_E_SERVERCALL_RETRYLATER"},
    {RPC_E_CALL_CANCELED, "RPC_E_CALL_CANCELED"},
    {RPC_E_SYS_CALL_FAILED, "RPC_E_SYS_CALL_FAILED"},
    {RPC_E_CONNECTION_TERMINATED, "RPC_E_CONNECTION_TERMINATED"},
    {HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE), "RPC_S_SERVER_UNAVAILABLE"},
    {HRESULT_FROM_WIN32(RPC_S_CALL_FAILED), "RPC_S_CALL_FAILED"},
    {HRESULT_FROM_WIN32(RPC_S_CALL_FAILED_DNE), "RPC_S_CALL_FAILED_DNE"},
    {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "ERROR_FILE_NOT_FOUND"},
    {DISP_E_EXCEPTION, "DISP_E_EXCEPTION"},
    {DISP_E_UNKNOWNNAME, "DISP_E_UNKNOWNNAME"},
    {DISP_E_MEMBERNOTFOUND, "DISP_E_MEMBERNOTFOUND"},
    {DISP_E_TYPEMISMATCH, "DISP_E_TYPEMISMATCH"},
    {DISP_E_BADPARAMCOUNT, "DISP_E_BADPARAMCOUNT"},
    {DISP_E_PARAMNOTOPTIONAL, "DISP_E_PARAMNOTOPTIONAL"},
    {DISP_E_NONAMEDARGS, "DISP_E_NONAMEDARGS"},
    {DISP_E_OVERFLOW, "DISP_E_OVERFLOW"},
    {DISP_E_BADINDEX, "DISP_E_BADINDEX"},
    {DISP_E_BADVARTYPE, "DISP_E_BADVARTYPE"},
    {DISP_E_UNKNOWNINTERFACE, "DISP_E_UNKNOWNINTERFACE"},
};

// A server gone (killed, ended, crashed in the call) or out of reach. RPC_E_SERVERFAULT is a
// fault inside the server's method, after which its state is unknown: treated as gone.
const HRESULT unavailableResults[] = {
    RPC_E_DISCONNECTED,
    RPC_E_SERVERFAULT,
    RPC_E_SERVER_DIED,
    RPC_E_SERVER_DIED_DNE,
    RPC_E_CALL_REJECTED,
    RPC_E_SYS_CALL_FAILED,
    RPC_E_CONNECTION_TERMINATED,
    CO_E_OBJNOTCONNECTED,
    HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE),
    HRESULT_FROM_WIN32(RPC_S_CALL_FAILED),
    HRESULT_FROM_WIN32(RPC_S_CALL_FAILED_DNE),
};

// Empty when the system has no message for the code. Trailing line breaks, spaces and periods are
// cut so that the text can end a longer message.
std::string systemText(HRESULT result) {
    wchar_t* buffer = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address in
    // buffer, so the pointer's own address is passed, cast to the parameter's type.
    // FORMAT_MESSAGE_IGNORE_INSERTS leaves placeholders such as %1 alone, since no arguments are
    // given for them.
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(result), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0 || !buffer) return {};
    runtime::Text text = textOf(std::wstring_view(buffer, length));
    LocalFree(buffer);
    while (!text.empty() && runtime::TextView(u"\r\n .").find(text.back()) != runtime::TextView::npos) text.pop_back();
    return runtime::toUtf8(text);
}

std::string memberName(std::wstring_view member) { return runtime::toUtf8(textOf(member)); }

// The failure bit is tested as well, so a success code of the same facility, such as 0x000A0005,
// does not count as carrying an error number.
bool hasControlFacility(SCODE scode) {
    return FAILED(scode) && HRESULT_FACILITY(scode) == FACILITY_CONTROL;
}

// The description of an error whose raiser gave none: the table's, else the platform's words.
runtime::Text standardDescription(std::int32_t number) {
    if (const runtime::StandardError* standard = runtime::findStandardError(number))
        return runtime::ascii(standard->description);
    return runtime::ascii("Automation error");
}

RuntimeError raisedByServer(EXCEPINFO* exception, std::wstring_view member) {
    if (!exception)
        return RuntimeError(ErrorCode::HostFailed, "the server raised an error in " + memberName(member) +
                                                       " without saying which");
    // A server may leave the EXCEPINFO to be filled in only when the caller reads it.
    if (exception->pfnDeferredFillIn) exception->pfnDeferredFillIn(exception);
    // wCode counts only when scode is 0: scode 0x800A03EC gives 1004, and so does scode 0 with
    // wCode 1004.
    const std::int32_t number = exception->scode != 0 ? errorNumberOfScode(exception->scode) : exception->wCode;
    runtime::Text description = textOf(exception->bstrDescription);
    // Reached when both fields are 0, or when scode is 0x800A0000, whose low 16 bits are 0. The
    // server's description is kept in the message.
    if (number == 0)
        return RuntimeError(ErrorCode::HostFailed, "the server raised an error in " + memberName(member) +
                                                       " with the number 0: " + runtime::toUtf8(description));
    if (description.empty()) description = standardDescription(number);
    return RuntimeError(number, std::move(description));
}

}  // namespace

// Numbers from 1 to 65535 are packed into FACILITY_CONTROL, so 438 becomes 0x800A01B6. A negative
// number already has the failure bit of an HRESULT and passes unchanged. Zero and anything above
// 65535 become E_FAIL, and the number is lost.
SCODE scodeOfErrorNumber(std::int32_t number) {
    if (number > 0 && number <= 0xFFFF) return MAKE_HRESULT(SEVERITY_ERROR, FACILITY_CONTROL, number);
    if (number < 0) return static_cast<SCODE>(number);
    // No error of the platform has such a number; it stays recognisable as a failure.
    return E_FAIL;
}

// Undoes the packing: 0x800A01B6 gives 438. Any other code keeps all its 32 bits, so E_FAIL
// (0x80004005) reads as -2147467259.
std::int32_t errorNumberOfScode(SCODE scode) {
    if (hasControlFacility(scode)) return HRESULT_CODE(scode);
    return static_cast<std::int32_t>(scode);
}

// Besides choosing the error in callError, this decides whether createLocalObject tries the
// creation a second time, so a code added to the table changes both.
bool isServerUnavailable(HRESULT result) {
    for (HRESULT unavailable : unavailableResults)
        if (result == unavailable) return true;
    return false;
}

// RPC_E_CALL_REJECTED also counts as unavailable above. DispatchClient::run asks this question
// first, so a rejected call is repeated there before it can be reported as a lost server.
bool isServerBusy(HRESULT result) { return result == RPC_E_CALL_REJECTED || result == RPC_E_SERVERCALL_RETRYLATER; }

// bound is the whole time allowed for the call, not the part that was left for the last attempt.
RuntimeError noAnswerError(std::wstring_view member, std::chrono::milliseconds bound) {
    return RuntimeError(ErrorCode::ServerUnavailable, "the host did not answer " + memberName(member) + " within " +
                                                          std::to_string(bound.count()) + " ms");
}

// result is the last refusal, after the retries have used up the bound.
RuntimeError busyError(HRESULT result, std::wstring_view member, std::chrono::milliseconds bound) {
    return RuntimeError(ErrorCode::ServerUnavailable, "the host was busy and refused " + memberName(member) +
                                                          " for " + std::to_string(bound.count()) +
                                                          " ms: " + describeResult(result));
}

RuntimeError creationTimedOut(runtime::TextView progId, std::chrono::milliseconds bound) {
    return RuntimeError(ErrorCode::CannotCreateObject,
                        std::string_view(runtime::toUtf8(progId) + ": the server did not give the object within " +
                                         std::to_string(bound.count()) + " ms"));
}

// A code missing from the table is shown by its hexadecimal value alone, followed by the system's
// text if there is one.
std::string describeResult(HRESULT result) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(result));
    std::string text;
    for (const KnownResult& known : knownResults)
        if (known.result == result) text = std::string(known.name) + " (" + hex + ")";
    if (text.empty()) text = hex;
    const std::string system = systemText(result);
    if (!system.empty()) text += ": " + system;
    return text;
}

// exception may be null, as it is for a name look-up or a result that does not convert; it is read
// only for DISP_E_EXCEPTION.
RuntimeError callError(HRESULT result, EXCEPINFO* exception, std::wstring_view member) {
    const std::string name = memberName(member);
    if (result == DISP_E_EXCEPTION) return raisedByServer(exception, member);
    // Tested before the general fallback, which would otherwise report a lost server as an
    // Automation error numbered with its HRESULT.
    if (isServerUnavailable(result))
        return RuntimeError(ErrorCode::ServerUnavailable,
                            "the host ended, or cannot be reached, during " + name + ": " + describeResult(result));
    switch (result) {
    // The platform's "Object doesn't support this property or method" (438).
    case DISP_E_UNKNOWNNAME:
    case DISP_E_MEMBERNOTFOUND:
        return RuntimeError(ErrorCode::UnsupportedMember,
                            "the object does not support the property or method " + name + ": " +
                                describeResult(result));
    case DISP_E_TYPEMISMATCH:
    case DISP_E_BADVARTYPE:
        return RuntimeError(ErrorCode::TypeMismatch, "an argument of " + name + " has the wrong type");
    case DISP_E_BADPARAMCOUNT:
    case DISP_E_PARAMNOTOPTIONAL:
    case DISP_E_NONAMEDARGS:
    case E_INVALIDARG:
        return RuntimeError(ErrorCode::InvalidArgument, name + ": " + describeResult(result));
    case DISP_E_OVERFLOW:
        return RuntimeError(ErrorCode::Overflow, "an argument of " + name + " is out of the range of its type");
    case DISP_E_BADINDEX:
        return RuntimeError(ErrorCode::SubscriptOutOfRange, name + ": " + describeResult(result));
    case E_OUTOFMEMORY:
        return RuntimeError(ErrorCode::OutOfMemory);
    default:
        break;
    }
    const std::int32_t number = errorNumberOfScode(result);
    // The number comes from the low 16 bits here: 0x800A0009 is reported as error 9, with the
    // table's description or, failing that, "Automation error".
    if (hasControlFacility(result)) return RuntimeError(number, standardDescription(number));
    // Without the control facility, number is the whole HRESULT, so this matches only if the table
    // of standard errors lists that value itself.
    if (runtime::findStandardError(number)) return RuntimeError(number, standardDescription(number));
    return RuntimeError(number, runtime::fromUtf8("Automation error in " + name + ": " + describeResult(result)));
}

// step names the COM function that failed. The hint appended for some causes tells the user what
// to do; other codes get the description alone.
RuntimeError creationError(HRESULT result, std::string_view step, runtime::TextView progId) {
    std::string detail = runtime::toUtf8(progId) + ": " + std::string(step) + " failed with " + describeResult(result);
    if (result == CO_E_CLASSSTRING || result == REGDB_E_CLASSNOTREG || result == REGDB_E_READREGDB)
        detail += "; the class is not registered: run kestrum-host.exe /RegServer";
    else if (result == CO_E_NOTINITIALIZED)
        detail += "; COM is not initialised on this thread";
    else if (result == CO_E_SERVER_EXEC_FAILURE || result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))
        detail += "; the registered server program did not start: register it again from where it now stands";
    return RuntimeError(ErrorCode::CannotCreateObject, std::string_view(detail));
}

}  // namespace platform::com
