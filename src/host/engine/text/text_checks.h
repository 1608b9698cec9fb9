// Checks on raw bytes and on UTF-8 text that the readers share.
#pragma once

#include "runtime/text.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace host::engine {

using runtime::firstInvalidUtf8;

// The code point that starts at text[at], and its length in bytes. A byte that starts no valid
// sequence is one unit of its own: invalidCodePoint with length 1.
struct CodePoint {
    char32_t value;
    std::size_t length;
};
inline constexpr char32_t invalidCodePoint = 0xFFFFFFFF;
CodePoint codePointAt(std::string_view text, std::size_t at);

// Whether the code point is a letter or a number of the Basic Multilingual Plane, or white
// space, as the host's command language has always judged them (Qt's QChar of 16-bit units,
// which sees a code point beyond that plane as two surrogates: neither a letter nor space).
bool isLetterOrNumber(char32_t c);
bool isSpace(char32_t c);

// Whether two UTF-8 texts are equal under Unicode's simple case folding, as names and keywords
// match "without regard to case".
bool equalIgnoringCase(std::string_view a, std::string_view b);

// The text with every code point replaced by its simple case folding: two valid UTF-8 texts
// are equal without regard to case exactly when their folded forms are equal, so the folded
// form can key a hash table of names.
std::string foldedCase(std::string_view utf8);

// A piece of input as an error message quotes it: in quotes, and when longer than a person can
// read in one message, its first characters (cut between characters), an ellipsis and its length in bytes, so
// that a word of fifty megabytes does not make a message of fifty megabytes.
inline constexpr std::size_t quotedCharacterLimit = 60;
std::string quotedForMessage(std::string_view utf8);

// A path as an error message quotes it: as quotedForMessage, but a long one keeps its first
// characters and its last ones, cut in the middle, since the file's own name is at its end.
std::string quotedPathForMessage(std::string_view utf8);

// Unicode's noncharacters: U+FDD0 to U+FDEF and the last two code points of every plane. They
// are valid text, but the bus library refuses to carry a text that holds one.
constexpr bool isNoncharacter(char32_t c) { return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE; }

// The offset of the first noncharacter or byte that starts no valid UTF-8 sequence, or npos:
// where a text stops being one that the bus carries.
std::size_t firstUnsendable(std::string_view utf8);

// The text with each noncharacter, and each ill-formed sequence, replaced by U+FFFD. The readers
// store their texts so, and the service sends every other text so: a reply that quoted such a
// text as it is would never reach its caller.
std::string mendedForSending(std::string_view utf8);
void mendForSending(std::string& utf8);

}  // namespace host::engine
