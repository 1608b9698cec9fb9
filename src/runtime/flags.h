// Flags as the platform keeps them: a Boolean in a 16-bit signed integer, True -1, False 0.
#pragma once

#include <cstdint>

namespace runtime {

using Flag = std::int16_t;

inline constexpr Flag True = -1;
inline constexpr Flag False = 0;

constexpr Flag toFlag(bool value) { return value ? True : False; }
// Any non-zero value counts as True, as in the platform's tests of a flag.
constexpr bool isTrue(Flag flag) { return flag != 0; }

}  // namespace runtime
