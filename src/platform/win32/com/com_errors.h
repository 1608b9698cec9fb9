// Run-time errors and COM's failure codes, both ways.
//
// A server raises a run-time error as DISP_E_EXCEPTION with an EXCEPINFO whose scode carries the
// error's number and whose bstrDescription its description. The number goes into scode as the
// platform's own late binding reads it back: a number that fits in 16 bits as an HRESULT of
// FACILITY_CONTROL (5 is 0x800A0005), any other number (the host's errors, above the base for
// object errors) as it stands. A client gets the same number and description back.
//
// Every other failure of a call becomes the platform's error for it: a server that died or cannot
// be reached ServerUnavailable, an argument of the wrong type TypeMismatch, no memory OutOfMemory,
// an HRESULT of FACILITY_CONTROL its own number, and any other HRESULT an "Automation error" with
// the HRESULT as its number, as the platform reports one.
#pragma once

#include "runtime/errors.h"

#include <windows.h>
#include <oleauto.h>

#include <chrono>
#include <string>
#include <string_view>

namespace platform::com {

SCODE scodeOfErrorNumber(std::int32_t number);
std::int32_t errorNumberOfScode(SCODE scode);

// The error of a failed IDispatch call (GetIDsOfNames or Invoke) of the member `member`.
// exception is the call's EXCEPINFO, read (and its deferred part filled in) for DISP_E_EXCEPTION.
runtime::RuntimeError callError(HRESULT result, EXCEPINFO* exception, std::wstring_view member);

// The error of a failed step of creating an object from its ProgID: CannotCreateObject with the
// cause and what to do about it.
runtime::RuntimeError creationError(HRESULT result, std::string_view step, runtime::TextView progId);

// Whether the failure means that the server is gone or cannot be reached.
bool isServerUnavailable(HRESULT result);

// Whether the server refused the call because it is busy (RPC_E_CALL_REJECTED, which a message
// filter's SERVERCALL_REJECTED gives, or RPC_E_SERVERCALL_RETRYLATER): worth making again.
bool isServerBusy(HRESULT result);

// ServerUnavailable (462) for a call of `member` that the server left unanswered for `bound`, and
// for one that it kept refusing as busy for as long.
runtime::RuntimeError noAnswerError(std::wstring_view member, std::chrono::milliseconds bound);
runtime::RuntimeError busyError(HRESULT result, std::wstring_view member, std::chrono::milliseconds bound);

// CannotCreateObject for a server that did not give the object within `bound`.
runtime::RuntimeError creationTimedOut(runtime::TextView progId, std::chrono::milliseconds bound);

// "RPC_E_DISCONNECTED (0x80010108): <the system's text>", for messages.
std::string describeResult(HRESULT result);

}  // namespace platform::com
