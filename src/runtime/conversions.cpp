#include "runtime/conversions.h"

#include "runtime/errors.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace runtime {
namespace {

bool isBlank(char16_t unit) {
    switch (unit) {
    case u' ': case u'\t': case u'\n': case u'\v': case u'\f': case u'\r':
    case u'\u0085': case u'\u00A0': case u'\u1680': case u'\u2028': case u'\u2029':
    case u'\u202F': case u'\u205F': case u'\u3000':
        return true;
    default:
        return unit >= u'\u2000' && unit <= u'\u200A';
    }
}

TextView trimmed(TextView text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

char16_t asciiLower(char16_t unit) { return unit >= u'A' && unit <= u'Z' ? unit + (u'a' - u'A') : unit; }

bool equalsIgnoringCase(TextView text, std::u16string_view lowerWord) {
    if (text.size() != lowerWord.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (asciiLower(text[i]) != lowerWord[i]) return false;
    return true;
}

// Only the invariant form: an optional sign, digits with a full stop as the decimal separator,
// an optional exponent. "inf", "nan" and hexadecimal forms are no numbers on the platform.
bool readInvariantNumber(TextView text, double& value) {
    std::string digits;
    digits.reserve(text.size());
    for (const char16_t unit : text) {
        const bool allowed = (unit >= u'0' && unit <= u'9') || unit == u'.' || unit == u'e' || unit == u'E' ||
                             unit == u'+' || unit == u'-';
        if (!allowed) return false;
        digits.push_back(static_cast<char>(unit));
    }
    const char* begin = digits.data();
    const char* end = begin + digits.size();
    if (begin != end && *begin == '+') ++begin;  // from_chars takes a minus sign only
    if (begin != end && (*begin == '+' || (*begin == '-' && begin != digits.data()))) return false;
    const auto [stop, error] = std::from_chars(begin, end, value, std::chars_format::general);
    // Out of the range of a double is no finite number, which the caller refuses as well.
    return stop == end && error == std::errc();
}

}  // namespace


std::int32_t toLong(double value) {
    if (std::isnan(value)) raise(ErrorCode::Overflow);
    // nearbyint under the default rounding mode rounds halves to even.
    const double rounded = std::nearbyint(value);
    if (rounded < static_cast<double>(std::numeric_limits<std::int32_t>::min()) ||
        rounded > static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        raise(ErrorCode::Overflow);
    return static_cast<std::int32_t>(rounded);
}

std::int16_t toInteger(std::int32_t value) {
    if (value < std::numeric_limits<std::int16_t>::min() || value > std::numeric_limits<std::int16_t>::max())
        raise(ErrorCode::Overflow);
    return static_cast<std::int16_t>(value);
}

bool toBoolean(TextView text) {
    if (equalsIgnoringCase(text, u"true")) return true;
    if (equalsIgnoringCase(text, u"false")) return false;
    const TextView number = trimmed(text);
    if (number.empty()) raise(ErrorCode::TypeMismatch);
    double value = 0;
    if (!readInvariantNumber(number, value) || !std::isfinite(value)) raise(ErrorCode::TypeMismatch);
    return value != 0.0;
}

Text toDecimalText(std::int32_t value) { return ascii(std::to_string(value)); }

}  // namespace runtime
