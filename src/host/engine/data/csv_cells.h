// The numeric cells of a data file, read the same way by the general reading (data_file.cpp) and
// by the fast reading of plain numeric rows (csv_fast.cpp): whichever reads a cell, it must come
// out as the same double, bit for bit, and be refused in the same cases. Internal to the engine.
#pragma once

#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <system_error>

namespace host::engine::csv {

// Bytes that parseShortCell may read from the start of a cell.
inline constexpr std::size_t shortCellReach = 18;

inline constexpr double exactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
inline constexpr std::uint64_t largestExactMantissa = std::uint64_t{1} << 53;

// The common case of a data file, a plain decimal such as -12 or 3.25 with few digits, read
// directly: a mantissa below 2^53 divided by an exact power of ten is one correctly rounded
// operation, so the result is the same double that std::from_chars gives. The standard
// library's from_chars here costs about 45 ns a number, ten times this. Anything else (an
// exponent, many digits) goes to from_chars. Gives the end of the number, or nullptr.
inline const char* parsePlainDecimal(const char* first, const char* last, double& value) {
    const char* p = first;
    const bool negative = p != last && *p == '-';
    if (negative) ++p;
    std::uint64_t mantissa = 0;
    int digits = 0, fractionDigits = 0;
    const char* digitsStart = p;
    while (p != last && *p >= '0' && *p <= '9' && digits < 19) {
        mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p++ - '0');
        ++digits;
    }
    bool anyDigit = p != digitsStart;
    if (p != last && *p == '.') {
        const char* fractionStart = ++p;
        while (p != last && *p >= '0' && *p <= '9' && digits < 19) {
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p++ - '0');
            ++digits;
        }
        fractionDigits = static_cast<int>(p - fractionStart);
        anyDigit = anyDigit || fractionDigits > 0;
    }
    if (!anyDigit || mantissa > largestExactMantissa || fractionDigits > 22) return nullptr;
    if (p != last && ((*p >= '0' && *p <= '9') || *p == 'e' || *p == 'E' || *p == '.')) return nullptr;
    const double magnitude = static_cast<double>(mantissa) / exactPowersOfTen[fractionDigits];
    value = negative ? -magnitude : magnitude;
    return p;
}

inline constexpr std::uint64_t asciiZeros = 0x3030303030303030ull;

// Which of the eight bytes (the first in the lowest byte) are not ASCII digits: the high bit of
// each such byte is set. The sums stay within their bytes, so each byte is judged alone.
[[gnu::always_inline]] inline std::uint64_t nonDigitBytes(std::uint64_t bytes) {
    constexpr std::uint64_t highBits = 0x8080808080808080ull;
    const std::uint64_t low = bytes & ~highBits;
    const std::uint64_t fromZero = low + 0x5050505050505050ull;  // high bit set from '0' (0x30) up
    const std::uint64_t fromColon = low + 0x4646464646464646ull;  // and from the byte after '9' up
    return (bytes | ~fromZero | fromColon) & highBits;
}

// How many of the eight bytes, from the first, are ASCII digits (0 to 8).
[[gnu::always_inline]] inline int leadingDigits(std::uint64_t bytes) {
    const std::uint64_t nonDigits = nonDigitBytes(bytes);
    return nonDigits == 0 ? 8 : std::countr_zero(nonDigits) / 8;
}

// The value of the first `count` (0 to 8) bytes, all digits: they are moved to the top so that
// the zeros below them read as leading zeros, then combined eight at a time.
[[gnu::always_inline]] inline std::uint64_t leadingDigitsValue(std::uint64_t bytes, int count) {
    const std::uint64_t below = count == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * count)) - 1;
    const int half = 4 * (8 - count);  // the shift by 8 * (8 - count) in two, as 64 may be among them
    std::uint64_t digits = ((bytes - asciiZeros) & below) << half << half;
    digits = digits * 10 + (digits >> 8);
    return (((digits & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
            (((digits >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >> 32;
}

[[gnu::always_inline]] inline std::uint64_t load8(const char* p) {
    std::uint64_t bytes;
    std::memcpy(&bytes, p, sizeof bytes);
    return bytes;
}

inline constexpr std::uint64_t integerPowersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

// The unquoted numeric cell of a row as data files mostly hold it: empty, or an optional minus
// and at most seven digits before and seven after a point, followed by a comma or a line end.
// Digits are found and combined a word at a time, so the varying lengths of the cells cost no
// mispredicted branches. At most 18 bytes from p are read; the caller ensures they exist. The
// value is exactly parsePlainDecimal's (a mantissa below 10^14 divided by an exact power of
// ten). Gives the cell's end, or nullptr for the general reading to take the cell.
[[gnu::always_inline]] inline const char* parseShortCell(const char* p, double& value) {
    const char first = *p;
    if (first == ',' || first == '\n' || first == '\r') {
        value = std::numeric_limits<double>::quiet_NaN();
        return p;
    }
    const bool negative = first == '-';
    p += negative;
    const std::uint64_t integerBytes = load8(p);
    const int integerDigits = leadingDigits(integerBytes);
    if (integerDigits == 8) return nullptr;
    std::uint64_t mantissa = leadingDigitsValue(integerBytes, integerDigits);
    p += integerDigits;
    int fractionDigits = 0;
    if (*p == '.') {
        const std::uint64_t fractionBytes = load8(p + 1);
        fractionDigits = leadingDigits(fractionBytes);
        if (fractionDigits == 8) return nullptr;
        mantissa = mantissa * integerPowersOfTen[fractionDigits] + leadingDigitsValue(fractionBytes, fractionDigits);
        p += 1 + fractionDigits;
    }
    if (integerDigits + fractionDigits == 0) return nullptr;
    if (*p != ',' && *p != '\n' && *p != '\r') return nullptr;
    const double magnitude = static_cast<double>(static_cast<std::int64_t>(mantissa)) / exactPowersOfTen[fractionDigits];
    value = negative ? -magnitude : magnitude;
    return p;
}

// A numeric cell whose length is known (from the separators found around it), of at most eight
// bytes, read as parseShortCell would read it, from one load and with one combination of its
// digits: an optional minus, digits and at most one point. Gives false for the general reading.
[[gnu::always_inline]] inline bool parseCellOfLength(const char* p, std::size_t length, double& value) {
    if (length == 0) {
        value = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    std::uint64_t bytes = load8(p);
    const bool negative = (bytes & 0xFF) == '-';
    bytes = (bytes >> (4 * negative)) >> (4 * negative);
    const int count = static_cast<int>(length) - negative;
    const std::uint64_t inCell = count == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * count)) - 1;
    const std::uint64_t nonDigits = nonDigitBytes(bytes) & inCell;
    int fractionDigits = 0;
    if (nonDigits != 0) {
        // One point, taken out: the digits after it move down a byte onto it.
        const int point = std::countr_zero(nonDigits) / 8;
        if ((nonDigits & (nonDigits - 1)) != 0 || ((bytes >> (8 * point)) & 0xFF) != '.') return false;
        const std::uint64_t before = (std::uint64_t{1} << (8 * point)) - 1;
        bytes = (bytes & before) | ((bytes >> 8) & ~before);
        fractionDigits = count - point - 1;
    }
    const int digits = count - (nonDigits != 0);
    if (digits <= 0) return false;
    const auto mantissa = static_cast<std::int64_t>(leadingDigitsValue(bytes, digits));
    const double magnitude = static_cast<double>(mantissa) / exactPowersOfTen[fractionDigits];
    value = negative ? -magnitude : magnitude;
    return true;
}

// The value of eight ASCII digits, the first in the lowest byte.
[[gnu::always_inline]] inline std::uint64_t eightDigitsValue(std::uint64_t bytes) {
    std::uint64_t digits = bytes - asciiZeros;
    digits = digits * 10 + (digits >> 8);
    return (((digits & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
            (((digits >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >> 32;
}

// parseCellOfLength with fewer steps, for the rows' inner loop: the cell (1 to 8 bytes) is moved
// to the top of the word and the bytes below it become zeros, so that one shape of the word serves
// every length; a point is taken out by moving the digits before it up a byte. The same cells
// are taken and refused, with the same values. Empty cells are the caller's.
[[gnu::always_inline]] inline bool parseShortCellOfLength(const char* p, std::size_t length, double& value) {
    const bool negative = *p == '-';
    const int count = static_cast<int>(length) - negative;
    if (count <= 0) return false;
    const std::uint64_t keep = ~std::uint64_t{0} << (8 * (8 - count));
    std::uint64_t bytes = load8(p) << (8 * (8 - static_cast<int>(length)));
    bytes = (bytes & keep) | (asciiZeros & ~keep);
    const std::uint64_t nonDigits = nonDigitBytes(bytes);
    int fractionDigits = 0;
    if (nonDigits != 0) {
        const int point = std::countr_zero(nonDigits) / 8;
        if ((nonDigits & (nonDigits - 1)) != 0 || ((bytes >> (8 * point)) & 0xFF) != '.' || count == 1) return false;
        const std::uint64_t before = (std::uint64_t{1} << (8 * point)) - 1;
        bytes = ((bytes & before) << 8) | (bytes & (~before << 8)) | '0';
        fractionDigits = 7 - point;
    }
    const auto mantissa = static_cast<std::int64_t>(eightDigitsValue(bytes));
    const double magnitude = static_cast<double>(mantissa) / exactPowersOfTen[fractionDigits];
    value = negative ? -magnitude : magnitude;
    return true;
}

// Reads a number at first; gives its end, or nullptr when no finite number starts there.
inline const char* parseNumber(const char* first, const char* last, double& value) {
    if (const char* end = parsePlainDecimal(first, last, value)) return end;
    const auto [end, error] = std::from_chars(first, last, value);
    return error == std::errc() && std::isfinite(value) ? end : nullptr;
}

// Reads a number that fills the whole text, as a numeric cell must.
inline bool parseWholeNumber(std::string_view text, double& value) {
    const char* last = text.data() + text.size();
    return parseNumber(text.data(), last, value) == last;
}

}  // namespace host::engine::csv
