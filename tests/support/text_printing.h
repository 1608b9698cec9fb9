// Readable texts in failure messages. GoogleTest prints a std::u16string itself, as u"..." with
// every unit outside printable ASCII as a hex escape ("Gr\xF6\xDF" "e"), and its overload cannot
// be outdone from here: argument-dependent lookup of a std type looks in std alone. So the printer
// of runtime::Text is specialised instead. It shows the text as UTF-8, escapes line breaks and
// other control characters as a source literal would, and shows a surrogate without its partner as
// its unit (\xD800), which UTF-8 cannot carry.
//
// Every test file that compares texts includes this header (the support headers do), so that one
// test program has one printer of texts.
#pragma once

#include "runtime/text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace testing::internal {

template <>
class UniversalPrinter<runtime::Text> {
public:
    static void Print(const runtime::Text& text, std::ostream* out) {
        *out << "u\"";
        bool afterHexEscape = false;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char16_t unit = text[i];
            // "\x1" then "A" would read as "\x1A": the literal is broken in two, as GoogleTest does.
            if (afterHexEscape && isHexDigit(unit)) *out << "\" u\"";
            afterHexEscape = false;
            const bool high = unit >= 0xD800 && unit <= 0xDBFF;
            const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
            if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                *out << runtime::toUtf8(text.substr(i, 2));
                ++i;
            } else if (high || low || unit < 0x20 || unit == 0x7F) {
                afterHexEscape = printEscaped(unit, out);
            } else if (unit == u'"' || unit == u'\\') {
                *out << '\\' << static_cast<char>(unit);
            } else {
                *out << runtime::toUtf8(runtime::TextView(&text[i], 1));
            }
        }
        *out << '"';
    }

private:
    static bool isHexDigit(char16_t unit) {
        return (unit >= u'0' && unit <= u'9') || (unit >= u'a' && unit <= u'f') || (unit >= u'A' && unit <= u'F');
    }

    // Gives whether the unit was written as a hex escape.
    static bool printEscaped(char16_t unit, std::ostream* out) {
        switch (unit) {
        case u'\r': *out << "\\r"; return false;
        case u'\n': *out << "\\n"; return false;
        case u'\t': *out << "\\t"; return false;
        case u'\0': *out << "\\0"; return false;
        default: break;
        }
        constexpr char digits[] = "0123456789ABCDEF";
        std::string hex;
        for (unsigned value = unit; value != 0 || hex.empty(); value >>= 4)
            hex.insert(hex.begin(), digits[value & 0xF]);
        *out << "\\x" << hex;
        return true;
    }
};

}  // namespace testing::internal
