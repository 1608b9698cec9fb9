// The one converter between the applets' 16-bit texts and the UTF-8 of the engine and the bus.
#include "runtime/text.h"
#include "support/text_printing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace runtime {
namespace {

template <class Row>
std::string rowName(const testing::TestParamInfo<Row>& info) {
    return info.param.name;
}

// UTF-8 to 16-bit units ----------------------------------------------------------------------------

struct FromUtf8Row {
    const char* name;
    // A std::string and not a char pointer, because one row has a zero byte inside, where a
    // pointer's text would end.
    std::string utf8;
    Text expected;
    bool valid;  // nothing is replaced
};
// GoogleTest finds this through the namespace of the row's type, so it must stay beside the
// struct. Failures then show the row's name instead of a dump of its bytes.
void PrintTo(const FromUtf8Row& row, std::ostream* out) { *out << row.name; }

class FromUtf8 : public testing::TestWithParam<FromUtf8Row> {};

// A sequence that starts well but breaks off gives one replacement for all its bytes: E2 82 at the
// end gives one U+FFFD. A byte that cannot continue the sequence is judged afresh: after E0 the
// second byte must be at least A0, so E0 80 AF gives three. In the last row F1 80 80, E1 80 and C2
// give one each before the b. The byte that breaks a sequence is kept if it is good itself, as the
// A after E2.
TEST_P(FromUtf8, GivesTheUnitsWithOneReplacementPerMaximalIllFormedSubsequence) {
    EXPECT_EQ(fromUtf8(GetParam().utf8), GetParam().expected);
}

// Validity cannot be read off the result: EF BF BD is valid and decodes to U+FFFD, the same unit
// that stands for a replaced sequence.
TEST_P(FromUtf8, IsValidExactlyWhenNothingIsReplaced) { EXPECT_EQ(isValidUtf8(GetParam().utf8), GetParam().valid); }

// Byte strings are joined from pieces where a hex escape would swallow the next letter.
INSTANTIATE_TEST_SUITE_P(Sequences, FromUtf8, testing::Values(
    FromUtf8Row{"Empty", "", u"", true},
    FromUtf8Row{"Ascii", "C:\\STATS", u"C:\\STATS", true},
    FromUtf8Row{"AZeroInside", std::string("a\0b", 3), Text(u"a\0b", 3), true},
    FromUtf8Row{"TwoByteSequence", "Gr\xC3\xB6\xC3\x9F" "e", u"Gr\u00F6\u00DFe", true},
    FromUtf8Row{"LowestTwoByteSequence", "\xC2\x80", u"\u0080", true},
    FromUtf8Row{"ThreeByteSequence", "\xE2\x82\xAC", u"\u20AC", true},
    FromUtf8Row{"LastThreeByteSequenceBeforeTheSurrogates", "\xED\x9F\xBF", u"\uD7FF", true},
    FromUtf8Row{"FirstThreeByteSequenceAfterTheSurrogates", "\xEE\x80\x80", u"\uE000", true},
    FromUtf8Row{"TheReplacementCharacterItself", "\xEF\xBF\xBD", u"\uFFFD", true},
    FromUtf8Row{"FourByteSequenceBecomesAPair", "\xF0\x9F\x98\x80", u"\xD83D\xDE00", true},
    FromUtf8Row{"LastScalarValueBecomesAPair", "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF", true},
    FromUtf8Row{"StrayContinuationByte", "a\x80" "b", u"a\uFFFDb", false},
    FromUtf8Row{"TwoStrayContinuationBytes", "\x80\xBF", u"\uFFFD\uFFFD", false},
    FromUtf8Row{"CutOffAtTheEnd", "a\xE2\x82", u"a\uFFFD", false},
    FromUtf8Row{"CutOffFourByteSequenceBeforeALetter", "\xF0\x9F\x98" "z", u"\uFFFDz", false},
    FromUtf8Row{"CutOffBeforeAWholeSequence", "\xE2\x82\xC3\xB6", u"\uFFFD\u00F6", false},
    FromUtf8Row{"BadSecondByteIsNotSwallowed", "\xE2" "A", u"\uFFFDA", false},
    FromUtf8Row{"OverlongTwoByteForm", "\xC0\xAF", u"\uFFFD\uFFFD", false},
    FromUtf8Row{"OverlongThreeByteForm", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD", false},
    FromUtf8Row{"OverlongFourByteForm", "\xF0\x8F\xBF\xBF", u"\uFFFD\uFFFD\uFFFD\uFFFD", false},
    FromUtf8Row{"EncodedSurrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", false},
    FromUtf8Row{"AboveTheLastScalarValue", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", false},
    FromUtf8Row{"LeadByteC0", "\xC0" "a", u"\uFFFDa", false},
    FromUtf8Row{"LeadByteC1", "\xC1\xBF", u"\uFFFD\uFFFD", false},
    FromUtf8Row{"LeadBytesF5ToFF", "\xF5\xF7\xF8\xFB\xFC\xFE\xFF", Text(7, u'\uFFFD'), false},
    FromUtf8Row{"LeadByteF5WithContinuations", "\xF5\x80\x80\x80", Text(4, u'\uFFFD'), false},
    // The example of the Unicode standard for the replacement of maximal subpart sequences.
    FromUtf8Row{"TheStandardsExample", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
                u"a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd", false}),
    rowName<FromUtf8Row>);

// 16-bit units to UTF-8 ----------------------------------------------------------------------------

struct ToUtf8Row {
    const char* name;
    Text text;
    std::string expected;
    bool unpaired;  // holds a surrogate without its partner
};
void PrintTo(const ToUtf8Row& row, std::ostream* out) { *out << row.name; }

class ToUtf8 : public testing::TestWithParam<ToUtf8Row> {};

// A high surrogate pairs only with a low one directly after it. In D83D D83D DE00 the first unit
// is alone and becomes U+FFFD, while the second and third become the four bytes F0 9F 98 80. A low
// before a high gives two replacements.
TEST_P(ToUtf8, WritesPairsAsOneSequenceAndLoneSurrogatesAsTheReplacementCharacter) {
    EXPECT_EQ(toUtf8(GetParam().text), GetParam().expected);
}

// Needed as a separate question because the UTF-8 does not tell a replaced surrogate from a U+FFFD
// that was in the text.
TEST_P(ToUtf8, FindsTheUnpairedSurrogates) { EXPECT_EQ(hasUnpairedSurrogate(GetParam().text), GetParam().unpaired); }

// The UTF-8 form of U+FFFD. As a plain array it needs a std::string on one side when joined, since
// two char arrays cannot be added.
constexpr char replacement[] = "\xEF\xBF\xBD";

INSTANTIATE_TEST_SUITE_P(Units, ToUtf8, testing::Values(
    ToUtf8Row{"Empty", u"", "", false},
    ToUtf8Row{"Ascii", u"Kestrum.Application", "Kestrum.Application", false},
    ToUtf8Row{"AZeroInside", Text(u"a\0b", 3), std::string("a\0b", 3), false},
    ToUtf8Row{"TwoAndThreeByteSequences", u"\u00F6\u20AC", "\xC3\xB6\xE2\x82\xAC", false},
    ToUtf8Row{"APair", u"\xD83D\xDE00", "\xF0\x9F\x98\x80", false},
    ToUtf8Row{"TheLastPair", u"\xDBFF\xDFFF", "\xF4\x8F\xBF\xBF", false},
    ToUtf8Row{"ALoneHigh", u"a\xD83D" u"b", std::string("a") + replacement + "b", true},
    ToUtf8Row{"ALoneLow", u"a\xDE00" u"b", std::string("a") + replacement + "b", true},
    ToUtf8Row{"AHighAtTheEnd", u"a\xD83D", std::string("a") + replacement, true},
    ToUtf8Row{"ALowBeforeAHighIsTwoLoneOnes", u"\xDE00\xD83D", std::string(replacement) + replacement, true},
    ToUtf8Row{"TwoHighsThenALowPairTheSecond", u"\xD83D\xD83D\xDE00", std::string(replacement) + "\xF0\x9F\x98\x80",
              true}),
    rowName<ToUtf8Row>);

// Round trips -------------------------------------------------------------------------------------

// The units of one scalar value, worked out apart from the converter.
Text unitsOf(std::uint32_t value) {
    if (value < 0x10000) return Text(1, static_cast<char16_t>(value));
    // U+1F600 leaves the offset F600: its upper bits are 3D and give D83D, its lower ten bits are
    // 200 and give DE00.
    const std::uint32_t offset = value - 0x10000;
    return {static_cast<char16_t>(0xD800 + (offset >> 10)), static_cast<char16_t>(0xDC00 + (offset & 0x3FF))};
}

// The lengths of the shortest forms, so that a longer encoding of the same value would be noticed.
std::size_t utf8LengthOf(std::uint32_t value) { return value < 0x80 ? 1 : value < 0x800 ? 2 : value < 0x10000 ? 3 : 4; }

TEST(ARoundTrip, KeepsEveryScalarValue) {
    // Failures are collected and reported once, since a check per value could print over a million
    // messages.
    std::vector<std::uint32_t> lost;
    for (std::uint32_t value = 0; value <= 0x10FFFF; ++value) {
        // Jumps from D800 straight to E000, the first value after the surrogates, which is then
        // tested in the same pass.
        if (value == 0xD800) value = 0xE000;  // the surrogates are no scalar values
        const Text text = unitsOf(value);
        const std::string utf8 = toUtf8(text);
        // Comparing the round trip alone could miss an encoder and decoder that share a mistake,
        // so the length and the validity are checked too.
        if (utf8.size() != utf8LengthOf(value) || !isValidUtf8(utf8) || fromUtf8(utf8) != text ||
            hasUnpairedSurrogate(text))
            lost.push_back(value);
    }
    // The message is built only when the check fails, so front is not called on an empty vector.
    EXPECT_TRUE(lost.empty()) << lost.size() << " scalar values are lost, the first U+" << std::hex << lost.front();
}

TEST(ARoundTrip, TurnsEveryLoneSurrogateIntoTheReplacementCharacter) {
    std::vector<std::uint32_t> kept;
    for (std::uint32_t unit = 0xD800; unit <= 0xDFFF; ++unit) {
        const Text text(1, static_cast<char16_t>(unit));
        // The loss has to be visible on each path: the bytes are the replacement's, decoding them
        // gives a single U+FFFD and not the old unit, and the original text is reported as
        // unpaired.
        if (toUtf8(text) != replacement || fromUtf8(toUtf8(text)) != u"\uFFFD" || !hasUnpairedSurrogate(text))
            kept.push_back(unit);
    }
    EXPECT_TRUE(kept.empty()) << kept.size() << " surrogates go through, the first " << std::hex << kept.front();
}

// Plain ASCII ---------------------------------------------------------------------------------------

TEST(Ascii, CopiesPlainAsciiAndDecodesAnythingElseAsUtf8) {
    EXPECT_EQ(ascii("Kestrum.Application"), u"Kestrum.Application");
    EXPECT_EQ(ascii("Gr\xC3\xB6\xC3\x9F" "e"), u"Gr\u00F6\u00DFe");
    // Ill-formed bytes are replaced here just as in fromUtf8; the stray 80 is not widened to
    // U+0080.
    EXPECT_EQ(ascii("a\x80"), u"a\uFFFD");
}

}  // namespace
}  // namespace runtime
