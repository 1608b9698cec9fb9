// How long a call to a host process may take, and the thread that makes it.
//
// Every call to an object of another process (a proxy) is made on the call thread, a worker of the
// process's multithreaded apartment, while the caller's thread, the window's, waits for it in a loop
// that paints and answers sent messages but takes no user input (what the user does meanwhile stays
// in the queue until the click's handler has returned). When the call does not come back within its
// bound, the caller stops waiting: the call thread is left to its call, which may never return, and
// a fresh one makes the next calls. That is the way that holds under Wine as under Windows:
//   - CoCancelCall is what Windows documents for it, but Wine 8 does not implement it (the call
//     aborts the program);
//   - a message filter's MessagePending that answers PENDINGMSG_CANCELCALL is called by Wine 8 but
//     does not end the call (measured: still waiting 8 s after a bound of 1.5 s);
//   - a worker's wait uses nothing but documented rules of apartments: proxies of the
//     multithreaded apartment may be used from any of its threads, and a blocked call holds only
//     the thread that made it.
// The proxies therefore live in the multithreaded apartment: the objects are created there
// (createLocalObject) and the objects that calls return are its proxies as well.
//
// A busy host's rejection is retried in the call path (com_dispatch.h), not by a message filter:
// filters serve single-threaded apartments only, and Wine 8 never calls a client's
// RetryRejectedCall anyway (it hands SERVERCALL_REJECTED over as RPC_E_CALL_REJECTED at once).
#pragma once

#include "platform/call_bounds.h"
#include "runtime/errors.h"

#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>

namespace platform::com {

// The bounds of calls, as the bus client's (platform/call_bounds.h).
using platform::CallTimeouts;
using platform::callTimeoutVariable;
using platform::defaultCallTimeout;
using platform::defaultRunCommandsTimeout;
// Creating the object may start the host, which Wine takes its time over on a first start.
inline constexpr std::chrono::milliseconds creationTimeout{60'000};
// A call that the host rejects because it is busy is made again after this pause, until the call's
// bound has passed.
inline constexpr std::chrono::milliseconds rejectedCallRetryInterval{200};

// The defaults, or the variable's value for both; a value that is no such number raises
// CannotCreateObject, naming the variable.
CallTimeouts callTimeoutsFromEnvironment();

// Runs `work` on the call thread and waits for it at most `bound`, painting meanwhile. false when
// the bound passed first: the work still runs on, and keeps what it captured alive until it ends.
bool runOnCallThread(std::function<void()> work, std::chrono::milliseconds bound);

// Gives `work` to the call thread without waiting for it; later calls go to a fresh call thread.
void leaveToCallThread(std::function<void()> work);

// Waits `pause` the way a call waits: painting, with no user input.
void waitPainting(std::chrono::milliseconds pause);

// Whether a call has ever gone unanswered in this process: later releases are then left to the
// call thread without waiting for them.
bool anyCallUnanswered() noexcept;

// Whether the object is a proxy of an object in another apartment or process.
bool isProxy(IUnknown* object) noexcept;

}  // namespace platform::com
