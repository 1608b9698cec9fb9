// The platform's standard conversions.
#pragma once

#include "runtime/flags.h"
#include "runtime/text.h"

#include <cstdint>

namespace runtime {

// Floating point to a 32-bit whole number: the nearest one, an exact half going to the even
// neighbour; out of range (or not a number) is the overflow error.
std::int32_t toLong(double value);

// 32-bit to 16-bit whole number; out of range is the overflow error.
std::int16_t toInteger(std::int32_t value);

// Text to Boolean: "True" and "False" in any letter case, or a number (zero is False, any other
// number True). Blanks around a number are allowed; anything else, the empty text and a text of
// blanks among it, is the type-mismatch error.
bool toBoolean(TextView text);

// A whole number as decimal text: a minus sign for negative values, no leading blank, no
// separators.
Text toDecimalText(std::int32_t value);

}  // namespace runtime
