// Automation backend on COM, for the Windows programs: the host interface of common/host.h as
// late-bound IDispatch calls by the operations' names (com_dispatch.h), so the programs drive any
// server that exposes those names.
//
// Implemented: CreateObject looks the ProgID up (CLSIDFromProgID) and creates the class as a local
// server (CoCreateInstance with CLSCTX_LOCAL_SERVER), which starts the server or, when it runs,
// joins it: a server registered with REGCLS_MULTIPLEUSE serves every client from one process.
// Each host object wraps the server's IDispatch; an object result is the next host object, and
// an Activate result is a common::PivotTable. A server's error arrives as its own number and
// description; a server that died becomes ServerUnavailable (com_errors.h), and so does one that
// leaves a call unanswered for its bound (25 s, 120 s for RunCommands, KESTRUM_CALL_TIMEOUT_MS for
// both) or keeps refusing it as busy that long (com_dispatch.h, com_calls.h).
// Missing: the platform's error 438 ("Object doesn't support this property or method"), which the
// run-time table lacks: an unknown name raises InvalidArgument.
//
// The calls are made on the call thread (com_calls.h) while the calling thread waits, painting but
// taking no input; that thread must have an apartment (CoInitializeEx with
// COINIT_APARTMENTTHREADED, or ComApartment of com_handles.h), as a window's thread has. Every host
// object should be released before that thread's CoUninitialize.
//
// This header includes no system header, because platform/registry.h declares names that
// <windows.h> makes macros: include it, and platform's headers, before any system header.
#pragma once

#include "platform/automation.h"

namespace platform::com {

class DispatchClient;

class ComAutomation : public platform::Automation {
public:
    // CannotCreateObject, with the cause, when the class is not registered or cannot be created.
    runtime::ObjectRef<runtime::Object> CreateObject(const runtime::Text& progId) override;
};

// The server object behind a host object of this backend, for calls beyond common/host.h (the
// script-facing members that tests and the checker read back). TypeMismatch for any other object.
const DispatchClient& dispatchOf(const runtime::Object& object);

}  // namespace platform::com
