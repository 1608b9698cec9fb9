/*
 * Parses the timeout variable's text strictly: it must be a decimal number in range from its first
 * character to its last, and that one number then serves as both bounds.
 */
#include "platform/call_bounds.h"

#include "runtime/errors.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <string>

namespace platform {

CallTimeouts callTimeoutsFrom(std::optional<std::string_view> value) {
    if (!value || value->empty()) return {defaultCallTimeout, defaultRunCommandsTimeout};
    // from_chars takes neither a sign nor blanks, so "+5" and " 5" are refused as "5x" is.
    std::int32_t number = 0;
    const char* end = value->data() + value->size();
    // from_chars succeeds on leading digits and stops at the first other character: "5x" gives 5
    // with stop at the "x", hence the comparison with end. "2147483648" sets error, while "0" and
    // "-5" parse whole and are refused by the test for less than 1.
    const auto [stop, error] = std::from_chars(value->data(), end, number);
    if (error != std::errc() || stop != end || number < 1)
        runtime::raise(runtime::ErrorCode::CannotCreateObject,
                       std::string_view(std::string(callTimeoutVariable) + " is \"" + std::string(*value) +
                                        "\", not a timeout: give it in whole milliseconds from 1 to " +
                                        std::to_string(std::numeric_limits<std::int32_t>::max()) +
                                        ", or unset it for the defaults (" +
                                        std::to_string(defaultCallTimeout.count()) + " ms, and " +
                                        std::to_string(defaultRunCommandsTimeout.count()) + " ms for RunCommands)"));
    const std::chrono::milliseconds timeout{number};
    return {timeout, timeout};
}

}  // namespace platform
