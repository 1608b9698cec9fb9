/*
 * Walks the bytes one sequence at a time and returns the offset where the first ill-formed one
 * starts, not that of the byte within it that broke the rule.
 */
#include "host/engine/text_checks.h"

namespace host::engine {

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
            // Bytes 80 to BF only continue a sequence, C0 and C1 could only start overlong forms,
            // and F5 to FF start nothing.
            return i;
        }
        // Must come before the reads below, which would otherwise pass the end of a text cut off
        // within a sequence.
        if (i + length > size) return i;
        // For ED A0 80, a surrogate, high is 9F, so A0 fails and ED's offset is returned.
        if (data[i + 1] < low || data[i + 1] > high) return i;
        for (std::size_t k = 2; k < length; ++k)
            if (data[i + k] < 0x80 || data[i + k] > 0xBF) return i;
        i += length;
    }
    return std::string_view::npos;
}

}  // namespace host::engine
