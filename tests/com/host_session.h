// What the tests against the host process share: one single-threaded apartment for the test
// program (registered as a GoogleTest environment), creating the host as the applets do, ending
// every host between tests, and the error that a call raised.
#pragma once

// Platform's headers before the system's (platform/win32/com/com_automation.h says why).
#include "common/host.h"
#include "platform/win32/com/com_automation.h"

#include <functional>

namespace comtest {

inline constexpr char16_t hostProgId[] = u"Kestrum.Application";

runtime::ObjectRef<common::HostApplication> createHost();

// Ends the host of this application by ShutDown, and then whatever host still runs, so that the
// next test starts its own: a host that does not end by itself within a few seconds (one that a
// timed-out test left, say) is killed, so that one broken test does not break the ones after it.
// It creates no object: a creation could wait on a broken host.
void endEveryHost(runtime::ObjectRef<common::HostApplication> application = {});

std::int32_t numberOf(runtime::ErrorCode code);

// The run-time error that the call raised; a failure, and an error numbered 0, when it raised none.
runtime::RuntimeError errorOf(const std::function<void()>& call);

}  // namespace comtest
