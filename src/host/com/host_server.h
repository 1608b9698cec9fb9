// The host as a COM local server: its class factory registered for "Kestrum.Application"
// (CoRegisterClassObject, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, so every client's
// CoCreateInstance reaches this one process and its one engine) and the message loop of its
// single-threaded apartment, which COM needs to deliver calls.
//
// The host ends on the first of:
// - ShutDown, once its reply has gone out;
// - the release of its last object, after a client held one (CoReleaseServerProcess reaching 0);
// - an idle time with no client call: 30 minutes, or KESTRUM_HOST_IDLE_SECONDS seconds. Wine
//   never releases the objects of a client that was killed, so without it such a host would stay
//   for ever; on Windows, COM releases them a few minutes after the client's death, and the
//   idle time only ends a host that no client ever reached. It is long because an applet holds
//   its objects while a person reads a table between two clicks;
// - when COM started it (-Embedding): no request for an object (an application object, a
//   LockServer, a GetObject) within 60 s of the start, or KESTRUM_HOST_UNUSED_SECONDS seconds.
//   Two clients that start at once can each make COM start a host; one of them gets every
//   object, and the other has nothing to wait for.
// Objects that a client still holds then fail there as ServerUnavailable.
//
// While it serves, an application object of its own stands in the running object table under
// the class (RegisterActiveObject, ACTIVEOBJECT_WEAK), so GetObject(, "Kestrum.Application")
// joins the running host; it is revoked at the end, before the class. Weak, because a strong
// registration holds the object for ever and the host would never end by its last release;
// the clients that GetObject reaches count as its objects instead (host_objects.h).
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace host::com {

inline constexpr std::chrono::seconds defaultIdleTime{30 * 60};
// A whole number of seconds, 1 to 86400, that replaces the default; for tests.
inline constexpr wchar_t idleTimeVariable[] = L"KESTRUM_HOST_IDLE_SECONDS";

inline constexpr std::chrono::seconds defaultUnusedTime{60};
// Likewise for the time an -Embedding start waits for its first object request.
inline constexpr wchar_t unusedTimeVariable[] = L"KESTRUM_HOST_UNUSED_SECONDS";

// The default, or the variable's value; a value that is no such number is the default.
std::chrono::milliseconds idleTimeFromEnvironment();

// When COM started the host (-Embedding or -Automation on its command line): the time it waits
// for a first object request, from the environment as above; none for a start by hand.
std::optional<std::chrono::milliseconds> unusedTimeOfStart();

// Serves until one of the rules above ends it. Gives the exit status: 0, or 1 when COM could not
// start (the reason then on standard error).
int serve(std::chrono::milliseconds idleTime);

class HostContext;
// What the host's windows (src/host/win32gui) need of the loop: `started` runs once the host
// stands, before the loop, and what it gives lives until the loop has ended, before the host
// goes; `translate` sees each message first and takes it (true) when it was a window's
// accelerator key.
struct ServerHooks {
    std::function<std::shared_ptr<void>(HostContext&)> started;
    std::function<bool(MSG&)> translate;
};
int serve(std::chrono::milliseconds idleTime, const ServerHooks& hooks,
          std::optional<std::chrono::milliseconds> unusedTime = unusedTimeOfStart());

}  // namespace host::com
