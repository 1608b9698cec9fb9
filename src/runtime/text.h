// Texts as the platform keeps them: strings of 16-bit code units, compared exactly, with lengths
// and positions counted in those units. The engine and the bus speak UTF-8; the conversion
// between the two happens only at the edges, through the two functions here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace runtime {

using Text = std::u16string;
using TextView = std::u16string_view;

// UTF-8 to 16-bit units. Nothing is refused: each maximal ill-formed subsequence (a stray
// continuation byte, a cut-off sequence, an overlong form, an encoded surrogate, a value above
// U+10FFFF) becomes one U+FFFD, as the Unicode standard recommends and as browsers decode.
Text fromUtf8(std::string_view utf8);

// 16-bit units to UTF-8. A surrogate without its partner becomes U+FFFD; pairs become one
// four-byte sequence.
std::string toUtf8(TextView text);

// Appends one scalar value (at most U+10FFFF, no surrogate) as UTF-8, for readers that decode
// escapes or fold letters in UTF-8 text.
void appendUtf8(std::string& out, char32_t value);

// The scalar value that starts at utf8[at], with `at` moved past it; or -1, with `at` moved past
// the maximal ill-formed subsequence there (at least one byte).
std::int32_t decodeUtf8(std::string_view utf8, std::size_t& at);

// Offset of the first byte that does not belong to a valid UTF-8 sequence, or npos.
std::size_t firstInvalidUtf8(std::string_view bytes);

// Whether a conversion would replace anything.
bool isValidUtf8(std::string_view utf8);
bool hasUnpairedSurrogate(TextView text);

inline constexpr char16_t replacementCharacter = u'\uFFFD';

// A text from plain ASCII (names, fixed messages of our own); faster than fromUtf8 and free of
// surprises for the literals it is meant for. Bytes above 0x7F go through fromUtf8.
Text ascii(std::string_view text);

}  // namespace runtime
