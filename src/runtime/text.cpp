/*
 * Converts between UTF-8 bytes and 16-bit code units, and checks either form for damage.
 * fromUtf8() walks the bytes with decodeUtf8(), which moves the caller's index past what it read;
 * toUtf8() joins surrogate pairs and writes code points through appendUtf8(). Both put the
 * replacement character where the input is ill-formed instead of failing, so a caller that must
 * not lose data has to check first. decodeUtf8() and firstInvalidUtf8() each hold their own copy
 * of the byte ranges, so a change to one belongs in the other.
 */
#include "runtime/text.h"

namespace runtime {
namespace {

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }
bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

// Needs i below the size on entry and moves it at least one byte on, so a caller's loop always
// ends. Gives -1 for an ill-formed sequence. E2 82 AC: the lead leaves 2, then 2 << 6 | 2 = 0x82,
// then 0x82 << 6 | 0x2C = 0x20AC.
std::int32_t decodeUtf8(std::string_view utf8, std::size_t& i) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    int length = 0;
    std::int32_t value = 0;
    // The second byte's range depends on the lead byte, so that overlong forms, surrogates and
    // values above U+10FFFF are ill-formed at their second byte (Unicode table 3-7).
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        ++i;
        return -1;
    }
    std::size_t at = i + 1;
    for (int k = 1; k < length; ++k, ++at) {
        if (at >= utf8.size()) {
            i = at;
            return -1;
        }
        const auto byte = static_cast<unsigned char>(utf8[at]);
        const bool inRange = k == 1 ? byte >= low && byte <= high : isContinuation(byte);
        if (!inRange) {
            // The offending byte is left unread, since it may start a character of its own: E2 41
            // gives -1, then "A" on the next call.
            i = at;
            return -1;
        }
        value = value << 6 | (byte & 0x3F);
    }
    i = at;
    return value;
}

// Gives the offset of the lead byte of the first bad sequence, not of the byte that broke it; npos
// means that the whole input is well-formed, as empty input is.
std::size_t firstInvalidUtf8(std::string_view bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    std::size_t i = 0;
    while (i < size) {
        const unsigned char lead = data[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;   // no overlong forms
            if (lead == 0xED) high = 0x9F;  // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
        } else {
            return i;
        }
        // A sequence cut off by the end counts as invalid at its lead; this test also keeps the
        // reads below within bounds.
        if (i + length > size) return i;
        if (data[i + 1] < low || data[i + 1] > high) return i;
        for (std::size_t k = 2; k < length; ++k)
            if (data[i + k] < 0x80 || data[i + k] > 0xBF) return i;
        i += length;
    }
    return std::string_view::npos;
}

// Checks nothing: the value must be a code point up to U+10FFFF and no surrogate, which toUtf8()
// sees to. 0xE9 takes two bytes, 0xC0 | 3 = C3 and 0x80 | 0x29 = A9.
void appendUtf8(std::string& out, char32_t value) {
    if (value < 0x80) {
        out.push_back(static_cast<char>(value));
    } else if (value < 0x800) {
        out.push_back(static_cast<char>(0xC0 | value >> 6));
        out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    } else if (value < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | value >> 12));
        out.push_back(static_cast<char>(0x80 | (value >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | value >> 18));
        out.push_back(static_cast<char>(0x80 | (value >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (value >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    }
}

Text fromUtf8(std::string_view utf8) {
    Text text;
    // Enough for any input, as no sequence yields more units than it has bytes.
    text.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const std::int32_t value = decodeUtf8(utf8, i);
        if (value < 0) {
            text.push_back(replacementCharacter);
        } else if (value < 0x10000) {
            text.push_back(static_cast<char16_t>(value));
        } else {
            // Above U+FFFF the value is split into a surrogate pair: 0x1F600 leaves 0xF600, whose
            // upper bits 0x3D give D83D and lower ten bits 0x200 give DE00. toUtf8() reverses
            // this.
            const std::int32_t offset = value - 0x10000;
            text.push_back(static_cast<char16_t>(0xD800 + (offset >> 10)));
            text.push_back(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
        }
    }
    return text;
}

std::string toUtf8(TextView text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (isHighSurrogate(unit) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            appendUtf8(out, 0x10000 + ((static_cast<std::uint32_t>(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
            // A surrogate without its partner has no UTF-8 form, so such text does not survive a
            // round trip.
            appendUtf8(out, replacementCharacter);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

bool isValidUtf8(std::string_view utf8) { return firstInvalidUtf8(utf8) == std::string_view::npos; }

bool hasUnpairedSurrogate(TextView text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isHighSurrogate(text[i]) && i + 1 < text.size() && isLowSurrogate(text[i + 1]))
            ++i;
        else if (isHighSurrogate(text[i]) || isLowSurrogate(text[i]))
            return true;
    }
    return false;
}

// Plain ASCII widens byte for byte; a single byte from 0x80 up sends the whole text through
// fromUtf8() instead.
Text ascii(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return fromUtf8(text);
    return Text(text.begin(), text.end());
}

}  // namespace runtime
