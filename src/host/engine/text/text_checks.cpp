/*
 * Classifies, compares, quotes and mends UTF-8 text that may hold ill-formed bytes, without
 * refusing it. Classification takes single code points, while folding, comparing and cutting walk
 * a text through codePointAt, which makes each bad byte a unit of its own. The search for
 * unsendable text and its mending call runtime::decodeUtf8 directly and rely on it to move their
 * index. The lookups are binary searches, so the Unicode tables must stay sorted by their first
 * member.
 */
#include "host/engine/text/text_checks.h"

#include "host/engine/text/unicode_tables.h"
#include "runtime/text.h"

#include <algorithm>

namespace host::engine {

// The caller must keep at below text.size(). On success the length is how far decodeUtf8 moved
// next: for C3 A9 at 0 it moves to 2, giving U+00E9 with length 2. On failure the length is 1,
// however far it moved.
CodePoint codePointAt(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return {lead, 1};
    std::size_t next = at;
    const std::int32_t value = runtime::decodeUtf8(text, next);
    if (value < 0) return {invalidCodePoint, 1};
    return {static_cast<char32_t>(value), next - at};
}

bool isLetterOrNumber(char32_t c) {
    // Setting bit 0x20 turns a capital into its small letter, so one range test serves both: 'Q'
    // (0x51) becomes 'q' (0x71), while '@' (0x40) becomes 0x60, just below 'a'.
    if (c < 0x80) return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
    // This also turns away invalidCodePoint.
    if (c > 0xFFFF) return false;
    const auto* end = unicode::letterOrNumberRanges + unicode::letterOrNumberRangeCount;
    // Finds the first range that starts after c, so only the one before it can hold c. When c lies
    // below every range there is none before, and the return must test that before it steps back.
    const auto* range = std::upper_bound(unicode::letterOrNumberRanges, end, c,
                                         [](char32_t code, const unicode::CodeRange& r) { return code < r.first; });
    return range != unicode::letterOrNumberRanges && c <= (range - 1)->last;
}

bool isSpace(char32_t c) {
    // The white space of Unicode (categories Zs, Zl and Zp) and the ASCII controls from tab to
    // carriage return, with the next line control U+0085.
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

namespace {

// A code point without an entry folds to itself, invalidCodePoint among them. lower_bound may stop
// at the next larger entry, hence the test for an exact match.
char32_t caseFolded(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 0x20 : c;
    const auto* end = unicode::caseFoldings + unicode::caseFoldingCount;
    const auto* found = std::lower_bound(unicode::caseFoldings, end, c,
                                         [](const unicode::CaseFolding& f, char32_t code) { return f.from < code; });
    return found != end && found->from == c ? found->to : c;
}

}  // namespace

std::string foldedCase(std::string_view utf8) {
    std::string folded;
    folded.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const CodePoint c = codePointAt(utf8, i);
        // A byte that starts no valid sequence stays as it is, as equalIgnoringCase compares it.
        if (c.value == invalidCodePoint) folded.push_back(utf8[i]);
        else runtime::appendUtf8(folded, caseFolded(c.value));
        // Steps by the length read, not the length written, as a folding can change it: the Kelvin
        // sign U+212A takes three bytes and folds to a one-byte 'k'.
        i += c.length;
    }
    return folded;
}

namespace {

constexpr std::string_view ellipsis = "\xE2\x80\xA6";  // U+2026

// The end of the first `characters` characters of the text.
std::size_t afterCharacters(std::string_view utf8, std::size_t characters) {
    std::size_t cut = 0;
    for (std::size_t counted = 0; cut < utf8.size() && counted < characters; ++counted)
        cut += codePointAt(utf8, cut).length;
    return cut;
}

// The start of the last `characters` characters of the text, never before `from`: each
// character begins with a byte that continues no sequence.
std::size_t beforeCharacters(std::string_view utf8, std::size_t characters, std::size_t from) {
    // Steps back over continuation bytes (10xxxxxx) to the byte that leads them. For "a" and C3 A9
    // with one character wanted, the cut goes from 3 to 2, then to 1, where C3 starts.
    std::size_t cut = utf8.size();
    for (std::size_t counted = 0; cut > from && counted < characters; ++counted) {
        --cut;
        while (cut > from && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80) --cut;
    }
    return cut;
}

std::string quotedPieces(std::string_view head, std::string_view tail, std::size_t wholeBytes) {
    // Pieces that add up to less than the whole mean that something was left out; only then do the
    // ellipsis and the byte count appear.
    const bool cut = head.size() + tail.size() < wholeBytes;
    std::string quoted;
    quoted.reserve(head.size() + tail.size() + 32);
    quoted.push_back('"');
    quoted.append(head);
    if (cut) quoted.append(ellipsis);
    quoted.append(tail);
    quoted.push_back('"');
    if (cut) quoted.append(" (" + std::to_string(wholeBytes) + " bytes in all)");
    return quoted;
}

}  // namespace

std::string quotedForMessage(std::string_view utf8) {
    return quotedPieces(utf8.substr(0, afterCharacters(utf8, quotedCharacterLimit)), {}, utf8.size());
}

std::string quotedPathForMessage(std::string_view utf8) {
    // Measured over the full limit first, so that a path of exactly 60 characters is quoted whole.
    const std::size_t headEnd = afterCharacters(utf8, quotedCharacterLimit);
    if (headEnd == utf8.size()) return quotedPieces(utf8, {}, utf8.size());
    // A third from the start (its root and first folders), two thirds from the end.
    const std::size_t head = afterCharacters(utf8, quotedCharacterLimit / 3);
    // With a limit of 60 the head gets 20 characters and the tail 40; subtracting keeps the sum at
    // the limit even if it does not divide by three. Passing head as the floor keeps the pieces
    // from overlapping.
    const std::size_t tail = beforeCharacters(utf8, quotedCharacterLimit - quotedCharacterLimit / 3, head);
    return quotedPieces(utf8.substr(0, head), utf8.substr(tail), utf8.size());
}

std::size_t firstUnsendable(std::string_view utf8) {
    for (std::size_t i = 0; i < utf8.size();) {
        if (static_cast<unsigned char>(utf8[i]) < 0x80) {
            ++i;
            continue;
        }
        // Kept because decodeUtf8 moves i past the sequence, while the caller needs its start.
        const std::size_t at = i;
        const std::int32_t value = runtime::decodeUtf8(utf8, i);
        if (value < 0 || isNoncharacter(static_cast<char32_t>(value))) return at;
    }
    return std::string_view::npos;
}

std::string mendedForSending(std::string_view utf8) {
    std::string mended;
    mended.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t at = i;
        const std::int32_t value = runtime::decodeUtf8(utf8, i);
        // Whatever decodeUtf8 steps over in one failed call becomes a single U+FFFD. That takes
        // three bytes, so the result can outgrow the reserved size.
        if (value < 0 || isNoncharacter(static_cast<char32_t>(value))) runtime::appendUtf8(mended, U'\uFFFD');
        else mended.append(utf8.substr(at, i - at));
    }
    return mended;
}

// Looks first, so that a text with nothing to mend is neither copied nor reallocated.
void mendForSending(std::string& utf8) {
    if (firstUnsendable(utf8) != std::string_view::npos) utf8 = mendedForSending(utf8);
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const CodePoint x = codePointAt(a, i), y = codePointAt(b, j);
        if (x.value != y.value && caseFolded(x.value) != caseFolded(y.value)) return false;
        // All bad bytes share the value invalidCodePoint, so the bytes themselves must decide: FF
        // and FE are not equal.
        if (x.value == invalidCodePoint && a[i] != b[j]) return false;
        i += x.length;
        j += y.length;
    }
    // Both texts must be used up, or a text would equal any longer one that starts with it.
    return i == a.size() && j == b.size();
}

}  // namespace host::engine
