// A small pull reader of JSON (RFC 8259) for the .kno files: the caller says what it expects
// next (an object, a text, a number) and the reader checks the text as it goes, so a document is
// read in one pass with no tree built in between. Plain C++ on both platforms. A number becomes
// the correctly rounded double, as std::from_chars gives it: by one exact division or product
// where its digits and power of ten allow, else through fast_float.
//
// Two kinds of fault, thrown as exceptions: JsonSyntaxError where the text is not JSON (with the
// byte offset of the fault), and JsonTypeError where it is JSON but not the kind of value the
// caller expects, or an object names a member twice (RFC 8259 leaves the meaning of that open,
// so readers differ on which value counts). Texts are checked to be UTF-8, and a noncharacter in
// one (as it is or escaped) comes out as U+FFFD, since the bus cannot carry it. Values that the
// caller skips may nest at most maxSkippedDepth levels deep: the skipping recurses, and the
// documents read need only a few levels.
#pragma once

#include "host/engine/text/text_checks.h"
#include "runtime/text.h"

#include <fast_float/fast_float.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <forward_list>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

namespace host::engine {

struct JsonSyntaxError {
    std::size_t offset;
    const char* what;
};

struct JsonTypeError {
    std::string what;
};

class JsonReader {
public:
    static constexpr int maxSkippedDepth = 64;

    explicit JsonReader(std::string_view text)
        : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

    std::size_t offset() const { return static_cast<std::size_t>(p_ - begin_); }

    // The first byte of the next value, or '\0' at the end of the text. It comes before every
    // value, so it is compiled inline even into callers that grow large.
    [[gnu::always_inline]] char peek() {
        // White space is all below "!", and the host writes next to none of it.
        if (p_ != end_ && static_cast<unsigned char>(*p_) > ' ') return *p_;
        return peekPastSpace();
    }

    // Calls member(key) for each member of the object that comes next; member reads the value.
    // The key views the reader's own buffer or the text, valid until the next key.
    template <class Member>
    void object(const char* notAnObject, Member&& member) {
        if (peek() != '{') typeFault(notAnObject);
        ++p_;
        if (consume('}')) return;
        MemberNames names;
        for (;;) {
            if (peek() != '"') syntax("expected the name of a member in quotes");
            const std::string_view key = rawString(keyBuffer_);
            addMember(names, key);
            if (!consume(':')) syntax("expected \":\" after the name of a member");
            member(key);
            if (consume(',')) continue;
            if (!consume('}')) syntax("expected \",\" or \"}\" after a member");
            return;
        }
    }

    // Calls element() for each element of the array that comes next; element reads it.
    template <class Element>
    void array(const char* notAnArray, Element&& element) {
        if (peek() != '[') typeFault(notAnArray);
        ++p_;
        if (consume(']')) return;
        for (;;) {
            element();
            if (consume(',')) continue;
            if (!consume(']')) syntax("expected \",\" or \"]\" after an element");
            return;
        }
    }

    // The text that comes next, its escapes resolved. Views the reader's own buffer or the
    // text, valid until the next text.
    std::string_view string(const char* notAString) {
        if (peek() != '"') typeFault(notAString);
        return rawString(stringBuffer_);
    }

    bool isNext(char first) { return peek() == first; }

    // Reads past c when it comes next (after white space), else reads nothing.
    [[gnu::always_inline]] bool consume(char c) {
        if (p_ == end_ || *p_ != c) {
            if (peek() != c) return false;
        }
        ++p_;
        return true;
    }

    // For a caller that reads what comes next by its bytes, as it knows them to be laid out: the
    // unread text, and the step past the part of it that the caller has read.
    std::string_view unread() const { return {p_, static_cast<std::size_t>(end_ - p_)}; }
    void readUpTo(const char* p) { p_ = p; }

    // The name of the member that comes next and the ":" after it, for a caller that checks the
    // names itself (one that knows every name it takes); the same view as object gives.
    std::string_view memberName() {
        if (peek() != '"') syntax("expected the name of a member in quotes");
        const std::string_view key = rawString(keyBuffer_);
        if (!consume(':')) syntax("expected \":\" after the name of a member");
        return key;
    }

    bool boolean(const char* notABoolean) {
        const char first = peek();
        if (first == 't' || first == 'f') {
            if (!(first == 't' ? literal("true") : literal("false"))) syntax("a value is misspelt");
            return first == 't';
        }
        typeFault(notABoolean);
    }

    // null, which the caller has seen coming with isNext('n').
    void null() {
        if (!literal("null")) syntax("a value is misspelt");
    }

    double number(const char* notANumber) {
        const char first = peek();
        if (first != '-' && !isDigit(first)) typeFault(notANumber);
        double value;
        const char* p = p_;
        if (end_ - p_ >= quickNumberRoom && quickNumber(p, value)) {
            p_ = p;
            return value;
        }
        return carefulNumber(first);
    }

    // The text must go on for this many bytes from the start of a number for quickNumber: its
    // digits are read eight at a time from at most 25 bytes on, so they end within 32; an
    // exponent's letter and sign then leave its digits at most 34 bytes on, and its fifth byte
    // is at most 38 bytes on.
    static constexpr std::ptrdiff_t quickNumberRoom = 48;

    // Nearly every number of a document: at most 19 digits after any zeros in front, at most 32
    // bytes before its exponent, and an exponent of at most 4 digits, so at most 38 bytes long.
    // Read at p, with the text known to go on for quickNumberRoom bytes, so the digits are taken
    // eight at a time and no byte is compared with the end; p is then past it. false, with p
    // unmoved, for any other number and any malformed one, which number() then reads the careful
    // way. For a caller that reads values laid out as it knows them, as well as for number().
    [[gnu::always_inline]] static bool quickNumber(const char*& p, double& value) {
        if constexpr (std::endian::native != std::endian::little) return false;
        const char* q = p;
        const bool negative = *q == '-';
        q += negative;
        const char* const whole = q;
        const char* const lastLoad = q + 24;
        std::uint64_t mantissa = 0;
        // A zero before the point stands alone, as in the careful reading.
        if (*q == '0') ++q;
        else if (!takeDigits(q, lastLoad, mantissa) || q == whole) return false;
        // The digits after any zeros in front, which count for nothing.
        std::size_t digits = mantissa == 0 ? 0 : static_cast<std::size_t>(q - whole);
        std::int64_t power = 0;
        if (*q == '.') {
            const char* const fraction = ++q;
            if (mantissa == 0)
                while (*q == '0' && q <= lastLoad) ++q;
            const char* const significant = q;
            if (!takeDigits(q, lastLoad, mantissa) || q == fraction) return false;
            digits += static_cast<std::size_t>(q - significant);
            power = -(q - fraction);
        }
        if (digits > maxExactDigits) return false;
        if (*q == 'e' || *q == 'E') {
            ++q;
            const bool negativeExponent = *q == '-';
            if (*q == '+' || *q == '-') ++q;
            const char* const exponentDigits = q;
            std::int64_t exponent = 0;
            for (; isDigit(*q); ++q) {
                if (q - exponentDigits == 4) return false;
                exponent = exponent * 10 + (*q - '0');
            }
            if (q == exponentDigits) return false;
            power += negativeExponent ? -exponent : exponent;
        }
        if (!roundedValue(negative, mantissa, power, value) || !std::isfinite(value)) return false;
        p = q;
        return true;
    }

    // The text must go on for this many bytes from the opening quote of a string for
    // shortPlainString.
    static constexpr std::ptrdiff_t shortStringRoom = 17;

    // A string of at most 15 bytes of ASCII with no escapes (as a cell's text or a member's name
    // nearly always is) at p, its opening quote, with the text known to go on for
    // shortStringRoom bytes: its view of the text, and p past its closing quote. false, with p
    // unmoved, for any other string.
    [[gnu::always_inline]] static bool shortPlainString(const char*& p, std::string_view& text) {
        if constexpr (std::endian::native == std::endian::little) {
            for (int word = 0; word < 2; ++word) {
                std::uint64_t bytes, nonAscii;
                std::memcpy(&bytes, p + 1 + 8 * word, sizeof bytes);
                const std::uint64_t special = specialBytes(bytes, nonAscii);
                if (special == 0) {
                    if (nonAscii != 0) return false;
                    continue;
                }
                const int at = std::countr_zero(special) / 8;
                const char* const quote = p + 1 + 8 * word + at;
                if (*quote != '"' || (nonAscii & ((std::uint64_t{1} << (8 * at)) - 1)) != 0) return false;
                text = std::string_view(p + 1, static_cast<std::size_t>(quote - p - 1));
                p = quote + 1;
                return true;
            }
        }
        return false;
    }

    std::int64_t integer(const char* notAWholeNumber) {
        const char first = peek();
        if (first != '-' && !isDigit(first)) typeFault(notAWholeNumber);
        bool integer = false;
        const char* start = scanNumber(integer);
        std::int64_t value = 0;
        const char* digits = *start == '-' ? start + 1 : start;
        if (!integer || p_ - digits > 18) throw JsonTypeError{notAWholeNumber};
        for (const char* q = digits; q != p_; ++q) value = value * 10 + (*q - '0');
        return *start == '-' ? -value : value;
    }

    // Reads past the value that comes next, whatever it is, checking it.
    void skipValue(int depth = 0) {
        if (depth >= maxSkippedDepth) syntax("the values are nested more than 64 levels deep");
        switch (peek()) {
        case '{':
            object("", [&](std::string_view) { skipValue(depth + 1); });
            return;
        case '[':
            array("", [&] { skipValue(depth + 1); });
            return;
        case '"':
            rawString(stringBuffer_);
            return;
        case 't':
        case 'f':
            boolean("");
            return;
        case 'n':
            null();
            return;
        default: {
            const char first = peek();
            if (first != '-' && !isDigit(first)) syntax("expected a value");
            bool integer = false;
            scanNumber(integer);
        }
        }
    }

    // Only white space may follow the document.
    void finish() {
        if (peek() != '\0') syntax("more text follows the end of the document");
    }

    // A value of the wrong kind is a type error; anything that cannot start a value is not JSON.
    [[noreturn]] void typeFault(const char* what) {
        const char first = peek();
        const bool startsAValue = first == '"' || first == '-' || isDigit(first) || first == 't' || first == 'f' ||
                                  first == 'n' || first == '{' || first == '[';
        if (!startsAValue) syntax(first == '\0' ? "the text ends where a value should follow" : "expected a value");
        throw JsonTypeError{what};
    }

private:
    static_assert(maxSkippedDepth == 64, "the message of skipValue names the depth");

    // The names of one object's members so far: a few compared in turn, more in a hash set made
    // only for an object of many, so that neither kind costs more than its length and reading
    // the small objects of a document stays as fast as without the check.
    class MemberNames {
    public:
        // Whether the name is new; it is then kept. A name that views the document itself
        // (stable) can be kept as a view, one from the reader's buffer only as a copy.
        bool add(std::string_view name, bool stable) {
            if (many_ == nullptr && stable && fewCount_ < fewLimit) {
                for (std::size_t i = 0; i < fewCount_; ++i)
                    if (few_[i] == name) return false;
                few_[fewCount_++] = name;
                return true;
            }
            return addToMany(name, stable);
        }

    private:
        static constexpr std::size_t fewLimit = 8;
        struct Many {
            std::unordered_set<std::string_view> names;
            std::forward_list<std::string> copies;
        };

        bool addToMany(std::string_view name, bool stable) {
            if (many_ == nullptr) {
                many_ = std::make_unique<Many>();
                many_->names.insert(few_, few_ + fewCount_);
            }
            if (!stable) {
                if (many_->names.contains(name)) return false;
                name = many_->copies.emplace_front(name);
            }
            return many_->names.insert(name).second;
        }

        std::string_view few_[fewLimit];
        std::size_t fewCount_ = 0;
        std::unique_ptr<Many> many_;
    };

    // Out of line, so that the callers' code for each member stays small enough to be compiled
    // inline with the reading of the values: the check costs a call, not the speed of the loop.
    [[gnu::noinline]] void addMember(MemberNames& names, std::string_view key) const {
        const bool viewsTheText =
            !std::less<const char*>()(key.data(), begin_) && std::less<const char*>()(key.data(), end_);
        if (!names.add(key, viewsTheText))
            throw JsonTypeError{"the member " + quotedForMessage(key) + " is given twice in one object"};
    }

    [[gnu::noinline]] char peekPastSpace() {
        while (p_ != end_ && isSpace(*p_)) ++p_;
        return p_ == end_ ? '\0' : *p_;
    }

    static bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    static constexpr std::size_t maxExactDigits = 19;  // fit a 64-bit whole number
    static constexpr std::uint64_t maxExactMantissa = std::uint64_t{1} << 53;
    static constexpr std::int64_t maxExactPower = 22;  // the largest power of ten that a double holds exactly

    static double exactPowerOfTen(std::int64_t power) {
        static constexpr double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                            1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        return powers[power];
    }

    // Any number by the grammar; the digits of one of at most 19 are read but once.
    [[gnu::noinline]] double carefulNumber(char first) {
        const char* const start = p_;
        if (first == '-') ++p_;
        // The digits are found first and read eight at a time after, which costs less than
        // reading them one by one as they are found.
        const char* const whole = p_;
        if (p_ == end_ || !isDigit(*p_)) syntax("a number is malformed");
        p_ = *p_ == '0' ? p_ + 1 : digitsEnd(p_);
        const std::size_t wholeDigits = static_cast<std::size_t>(p_ - whole);
        const char* fraction = p_;
        std::size_t fractionDigits = 0;
        if (p_ != end_ && *p_ == '.') {
            fraction = ++p_;
            p_ = digitsEnd(p_);
            fractionDigits = static_cast<std::size_t>(p_ - fraction);
            if (fractionDigits == 0) syntax("a number is malformed");
        }
        std::int64_t exponent = 0;
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            const bool negativeExponent = p_ != end_ && *p_ == '-';
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            const char* const exponentDigits = p_;
            p_ = digitsEnd(p_);
            if (p_ == exponentDigits) syntax("a number is malformed");
            // Beyond a few hundred, any exponent gives zero or an overflow, whichever way it is read.
            for (const char* q = exponentDigits; q != p_ && exponent < 100'000; ++q) exponent = exponent * 10 + (*q - '0');
            if (negativeExponent) exponent = -exponent;
        }
        if (wholeDigits + fractionDigits <= maxExactDigits) {
            const std::uint64_t mantissa = digitsValue(fraction, fractionDigits, digitsValue(whole, wholeDigits, 0));
            double value;
            if (roundedValue(first == '-', mantissa, exponent - static_cast<std::int64_t>(fractionDigits), value)) {
                if (!std::isfinite(value)) syntaxAt(start, "a number is out of range");
                return value;
            }
        }
        double value = 0;
        const auto result = fast_float::from_chars(start, p_, value);
        if (result.ec != std::errc() || result.ptr != p_ || !std::isfinite(value)) syntaxAt(start, "a number is out of range");
        return value;
    }

    // Appends the run of digits at p to value and reads past it: eight at a time while eight
    // come, then one by one (at most seven, as the eight bytes loaded last show). false where
    // eight bytes would be read from beyond lastLoad. The value wraps around past 19 digits,
    // which the caller refuses.
    [[gnu::always_inline]] static bool takeDigits(const char*& p, const char* lastLoad, std::uint64_t& value) {
        for (;; p += 8) {
            if (p > lastLoad) return false;
            std::uint64_t bytes;
            std::memcpy(&bytes, p, sizeof bytes);
            if (const std::uint64_t notDigits = notDigitBytes(bytes); notDigits != 0) {
                const char* const end = p + std::countr_zero(notDigits) / 8;
                for (; p != end; ++p) value = value * 10 + static_cast<std::uint64_t>(*p - '0');
                return true;
            }
            value = value * 100'000'000 + eightDigitsValue(bytes - 0x3030303030303030ull);
        }
    }

    // The double of mantissa x 10^power, correctly rounded; false for the rare value that needs
    // the whole reading (very near half-way between two doubles). Infinite beyond the range.
    static bool roundedValue(bool negative, std::uint64_t mantissa, std::int64_t power, double& value) {
        // Both the digits and the power of ten are exact doubles, so one division or product
        // rounds once, to the correctly rounded value (the engine keeps the default rounding).
        // Not where doubles are computed in a wider format (x87), which would round twice.
        if (mantissa <= maxExactMantissa && power >= -maxExactPower && power <= maxExactPower &&
            (FLT_EVAL_METHOD == 0 || FLT_EVAL_METHOD == 1 || power == 0)) {
            value = static_cast<double>(mantissa);
            value = power < 0 ? value / exactPowerOfTen(-power) : value * exactPowerOfTen(power);
            if (negative) value = -value;
            return true;
        }
        // Else the step that fast_float takes next for at most 19 digits, with the digits
        // already read.
        const fast_float::adjusted_mantissa rounded =
            fast_float::compute_float<fast_float::binary_format<double>>(power, mantissa);
        if (rounded.power2 < 0) return false;
        value = 0;
        fast_float::to_float(negative, rounded, value);
        return true;
    }

    // The bytes of the eight that are no digit, each as its high half: a byte is a digit when its
    // high half is 3 both as it is and with 6 added. A carry out of a byte that is no digit
    // spoils only the bytes after it, so only the lowest one counts.
    static std::uint64_t notDigitBytes(std::uint64_t bytes) {
        constexpr std::uint64_t highHalves = 0xF0F0F0F0F0F0F0F0ull, threes = 0x3030303030303030ull,
                                sixes = 0x0606060606060606ull;
        return ((bytes & highHalves) ^ threes) | (((bytes + sixes) & highHalves) ^ threes);
    }

    // Eight digits, each byte less '0', the first in the lowest byte, as a whole number.
    static std::uint64_t eightDigitsValue(std::uint64_t digits) {
        digits = digits * 10 + (digits >> 8);
        digits = (((digits & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
                  (((digits >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >>
                 32;
        return digits & 0xFFFFFFFFull;
    }

    // Where the run of digits from p ends, eight bytes at a time.
    const char* digitsEnd(const char* p) const {
        if constexpr (std::endian::native == std::endian::little) {
            while (end_ - p >= 8) {
                std::uint64_t bytes;
                std::memcpy(&bytes, p, sizeof bytes);
                if (const std::uint64_t notDigits = notDigitBytes(bytes); notDigits != 0)
                    return p + std::countr_zero(notDigits) / 8;
                p += 8;
            }
        }
        while (p != end_ && isDigit(*p)) ++p;
        return p;
    }

    // value followed by count digits from p, as a whole number; at most maxExactDigits in all.
    static std::uint64_t digitsValue(const char* p, std::size_t count, std::uint64_t value) {
        if constexpr (std::endian::native == std::endian::little) {
            for (; count >= 8; count -= 8, p += 8) {
                std::uint64_t bytes;
                std::memcpy(&bytes, p, sizeof bytes);
                value = value * 100'000'000 + eightDigitsValue(bytes - 0x3030303030303030ull);
            }
        }
        for (; count > 0; --count, ++p) value = value * 10 + static_cast<std::uint64_t>(*p - '0');
        return value;
    }

    // The word (a literal of constant length) at p_, read past when it is there.
    template <std::size_t size>
    bool literal(const char (&word)[size]) {
        constexpr std::size_t length = size - 1;
        if (static_cast<std::size_t>(end_ - p_) < length || std::memcmp(p_, word, length) != 0) return false;
        p_ += length;
        return true;
    }


    [[noreturn]] void syntax(const char* what) { syntaxAt(p_, what); }
    [[noreturn]] void syntaxAt(const char* at, const char* what) {
        throw JsonSyntaxError{static_cast<std::size_t>(at - begin_), what};
    }

    // A number by the JSON grammar: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?. Leaves p_
    // after it; gives its start and whether it has neither fraction nor exponent.
    const char* scanNumber(bool& integer) {
        const char* start = p_;
        if (p_ != end_ && *p_ == '-') ++p_;
        if (p_ == end_ || !isDigit(*p_)) syntax("a number is malformed");
        if (*p_ == '0') ++p_;
        else
            while (p_ != end_ && isDigit(*p_)) ++p_;
        integer = true;
        if (p_ != end_ && *p_ == '.') {
            ++p_;
            if (p_ == end_ || !isDigit(*p_)) syntax("a number is malformed");
            while (p_ != end_ && isDigit(*p_)) ++p_;
            integer = false;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ == end_ || !isDigit(*p_)) syntax("a number is malformed");
            while (p_ != end_ && isDigit(*p_)) ++p_;
            integer = false;
        }
        return start;
    }

    // The bytes of the eight from p that are a quote, a backslash or a control character: the
    // high bit of each such byte, and maybe of bytes after the first (a borrow runs upwards), so
    // only the lowest one counts. Also gives the high bits of bytes beyond ASCII.
    static std::uint64_t specialBytes(std::uint64_t bytes, std::uint64_t& nonAscii) {
        constexpr std::uint64_t ones = 0x0101010101010101ull, highBits = 0x8080808080808080ull;
        const auto zeroBytes = [](std::uint64_t x) { return (x - ones) & ~x & highBits; };
        nonAscii = bytes & highBits;
        return zeroBytes(bytes ^ (ones * '"')) | zeroBytes(bytes ^ (ones * '\\')) |
               ((bytes - ones * 0x20) & ~bytes & highBits);
    }

    // The string at p_ (its opening quote), the view of the text itself when it has no escapes.
    // Most strings of a document are short plain ASCII (cells' texts, members' names), read here
    // inline; the others out of line.
    [[gnu::always_inline]] std::string_view rawString(std::string& buffer) {
        if (end_ - p_ >= shortStringRoom) {
            std::string_view text;
            if (shortPlainString(p_, text)) return text;
        }
        return longString(buffer);
    }

    // Where the run of plain bytes from p (none a quote, a backslash or a control character)
    // ends, at the end of the text at the latest; ascii tells whether the run is all ASCII.
    const char* plainRunEnd(const char* p, bool& ascii) const {
        std::uint64_t nonAsciiSeen = 0;
        if constexpr (std::endian::native == std::endian::little) {
            while (end_ - p >= 8) {
                std::uint64_t bytes, nonAscii;
                std::memcpy(&bytes, p, sizeof bytes);
                const std::uint64_t special = specialBytes(bytes, nonAscii);
                if (special != 0) {
                    const int at = std::countr_zero(special) / 8;
                    ascii = (nonAsciiSeen | (nonAscii & ((std::uint64_t{1} << (8 * at)) - 1))) == 0;
                    return p + at;
                }
                nonAsciiSeen |= nonAscii;
                p += 8;
            }
        }
        unsigned char bytesOr = 0;
        while (p != end_ && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20)
            bytesOr |= static_cast<unsigned char>(*p++);
        ascii = nonAsciiSeen == 0 && bytesOr < 0x80;
        return p;
    }

    [[gnu::noinline]] std::string_view longString(std::string& buffer) {
        const char* const start = ++p_;
        bool ascii = true;
        p_ = plainRunEnd(p_, ascii);
        if (p_ == end_) syntax("a text has no closing quote");
        if (*p_ == '"') {
            const std::string_view text(start, static_cast<std::size_t>(p_ - start));
            ++p_;
            if (ascii) return text;
            checkUtf8(text, start);
            if (firstUnsendable(text) == std::string_view::npos) return text;
            buffer = mendedForSending(text);
            return buffer;
        }
        if (*p_ != '\\') syntax("a text holds a control character; it must be escaped");
        buffer.assign(start, p_);
        if (!ascii) {
            checkUtf8(buffer, start);
            mendForSending(buffer);
        }
        return unescape(buffer);
    }

    void checkUtf8(std::string_view text, const char* at) {
        if (const std::size_t invalid = firstInvalidUtf8(text); invalid != std::string_view::npos)
            syntaxAt(at + invalid, "a text is not UTF-8");
    }

    // The rest of a string with escapes, from p_ on its first backslash, appended to buffer.
    std::string_view unescape(std::string& buffer) {
        for (;;) {
            const char* plain = p_;
            bool ascii = true;
            p_ = plainRunEnd(p_, ascii);
            if (p_ == end_) syntax("a text has no closing quote");
            const std::string_view run(plain, static_cast<std::size_t>(p_ - plain));
            if (!ascii) checkUtf8(run, plain);
            if (!ascii && firstUnsendable(run) != std::string_view::npos) buffer.append(mendedForSending(run));
            else buffer.append(run);
            if (*p_ == '"') {
                ++p_;
                return buffer;
            }
            if (*p_ != '\\') syntax("a text holds a control character; it must be escaped");
            if (++p_ == end_) syntax("a text has no closing quote");
            switch (*p_++) {
            case '"': buffer.push_back('"'); break;
            case '\\': buffer.push_back('\\'); break;
            case '/': buffer.push_back('/'); break;
            case 'b': buffer.push_back('\b'); break;
            case 'f': buffer.push_back('\f'); break;
            case 'n': buffer.push_back('\n'); break;
            case 'r': buffer.push_back('\r'); break;
            case 't': buffer.push_back('\t'); break;
            case 'u': {
                const char32_t c = escapedCodePoint();
                runtime::appendUtf8(buffer, isNoncharacter(c) ? U'\uFFFD' : c);
                break;
            }
            default: syntaxAt(p_ - 1, "a text holds an unknown escape");
            }
        }
    }

    // The code point of \uXXXX (p_ after the u), with a second \uXXXX for a surrogate pair.
    char32_t escapedCodePoint() {
        const char32_t first = hexUnit();
        if (first < 0xD800 || first > 0xDFFF) return first;
        if (first > 0xDBFF || end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u')
            syntax("a text holds half of a surrogate pair");
        p_ += 2;
        const char32_t second = hexUnit();
        if (second < 0xDC00 || second > 0xDFFF) syntax("a text holds half of a surrogate pair");
        return 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00);
    }

    char32_t hexUnit() {
        if (end_ - p_ < 4) syntax("a \\u escape has fewer than four hex digits");
        char32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *p_++;
            const int digit = isDigit(c) ? c - '0' : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10 : -1;
            if (digit < 0) syntax("a \\u escape has fewer than four hex digits");
            value = value * 16 + static_cast<char32_t>(digit);
        }
        return value;
    }

    const char* begin_;
    const char* p_;
    const char* end_;
    std::string keyBuffer_;
    std::string stringBuffer_;
};

}  // namespace host::engine
