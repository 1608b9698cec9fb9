// How long the applets' automation clients wait for the host's answer, on the bus and over COM
// alike: a call this long, RunCommands (which returns only when the output stands) longer, and
// KESTRUM_CALL_TIMEOUT_MS, a whole number of milliseconds from 1 to 2147483647, in place of both.
// A hung host thus becomes a run-time error in the applet, never a hang.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace platform {

inline constexpr std::chrono::milliseconds defaultCallTimeout{25'000};
inline constexpr std::chrono::milliseconds defaultRunCommandsTimeout{120'000};
inline constexpr char callTimeoutVariable[] = "KESTRUM_CALL_TIMEOUT_MS";

struct CallTimeouts {
    std::chrono::milliseconds call;
    std::chrono::milliseconds runCommands;
};

// The bounds for the variable's value (nothing or empty: the defaults). A value that is no such
// number raises CannotCreateObject, naming the variable and what it takes.
CallTimeouts callTimeoutsFrom(std::optional<std::string_view> value);

}  // namespace platform
