// How a .kno file writes a cell's value where JSON has no number for it (docs/kno-format.md):
// null for the empty value, texts for the infinities and for a NaN of any other bits. Shared by
// the writer and both readers.
#pragma once

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

namespace host::engine::kno {

inline constexpr std::uint64_t emptyValueBits = 0x7FF8000000000000ull;
inline constexpr std::string_view positiveInfinityText = "Infinity";
inline constexpr std::string_view negativeInfinityText = "-Infinity";
inline constexpr std::string_view notANumberPrefix = "NaN:";
inline constexpr std::size_t notANumberDigits = 16;

// The value that a text in a cell's value slot stands for; false for any other text. Out of the
// way of the cells of numbers, which are nearly all.
[[gnu::cold]] [[gnu::noinline]] inline bool valueOfText(std::string_view text, double& value) {
    if (text == positiveInfinityText || text == negativeInfinityText) {
        value = text == positiveInfinityText ? std::numeric_limits<double>::infinity()
                                             : -std::numeric_limits<double>::infinity();
        return true;
    }
    if (text.size() != notANumberPrefix.size() + notANumberDigits || !text.starts_with(notANumberPrefix)) return false;
    std::uint64_t bits = 0;
    const char* first = text.data() + notANumberPrefix.size();
    const auto [end, error] = std::from_chars(first, text.data() + text.size(), bits, 16);
    if (error != std::errc() || end != text.data() + text.size()) return false;
    value = std::bit_cast<double>(bits);
    return std::isnan(value);
}

}  // namespace host::engine::kno
