/*
 * Checks the two text helpers for what leaves the engine: the mending of characters that the bus
 * refuses, and the shortening of paths quoted in messages. A table drives the mending tests, one
 * row for each kind of text, while the path tests compare whole quotes or their size.
 */
#include "host/engine/text/text_checks.h"

#include <gtest/gtest.h>

#include <string>

namespace host::engine {
namespace {

constexpr char replacement[] = "\xEF\xBF\xBD";  // U+FFFD

struct Mending {
    const char* name;
    std::string text;
    std::string sent;  // as the bus gets it
};

void PrintTo(const Mending& param, std::ostream* out) { *out << param.name; }

class ATextToSend : public ::testing::TestWithParam<Mending> {};

TEST_P(ATextToSend, IsMendedWhereTheBusWouldRefuseIt) {
    const Mending& row = GetParam();
    EXPECT_EQ(mendedForSending(row.text), row.sent);
    // The search and the mending must agree: nothing unsendable is found exactly when mending
    // leaves the text as it was.
    EXPECT_EQ(firstUnsendable(row.text) == std::string::npos, row.text == row.sent);
    std::string inPlace = row.text;
    // The variant that changes its argument must give the same result as the one that returns a
    // copy.
    mendForSending(inPlace);
    EXPECT_EQ(inPlace, row.sent);
}

// Rows come in pairs around a limit, so that a range off by one fails: the reserved range starts
// at U+FDD0 and ends at U+FDEF, and its neighbours on both sides pass unchanged. Broken UTF-8 is
// replaced byte by byte, which is why the three bytes of a surrogate become three replacements.
// Literals are split before an "e" or "b" because a hex escape would otherwise swallow that letter
// as another digit.
INSTANTIATE_TEST_SUITE_P(
    Table, ATextToSend,
    ::testing::Values(
        Mending{"PlainText", "x = 1.5, \"y\"", "x = 1.5, \"y\""},
        Mending{"LettersBeyondAscii", "gr\xC3\xB6\xC3\x9F" "e \xF0\x9F\x98\x80", "gr\xC3\xB6\xC3\x9F" "e \xF0\x9F\x98\x80"},
        Mending{"LastOfThePlane", "x\xEF\xBF\xBFy", std::string("x") + replacement + "y"},
        Mending{"NextToLastOfThePlane", "\xEF\xBF\xBE", replacement},
        Mending{"FirstOfTheReservedRange", "\xEF\xB7\x90", replacement},
        Mending{"LastOfTheReservedRange", "\xEF\xB7\xAF", replacement},
        Mending{"JustBeforeTheReservedRange", "\xEF\xB7\x8F", "\xEF\xB7\x8F"},
        Mending{"JustAfterTheReservedRange", "\xEF\xB7\xB0", "\xEF\xB7\xB0"},
        Mending{"TheReplacementCharacterItself", replacement, replacement},
        Mending{"EndOfTheFirstSupplementaryPlane", "\xF0\x9F\xBF\xBE\xF0\x9F\xBF\xBF",
                std::string(replacement) + replacement},
        Mending{"EndOfTheLastPlane", "\xF4\x8F\xBF\xBF", replacement},
        Mending{"JustBeforeThePlanesEnd", "\xF0\x9F\xBF\xBD", "\xF0\x9F\xBF\xBD"},
        Mending{"NotUtf8", "a\xFF" "b\xC3", std::string("a") + replacement + "b" + replacement},
        Mending{"AnEncodedSurrogate", "\xED\xA0\x80", std::string(replacement) + replacement + replacement}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AQuotedPath, IsWholeWhenShort) {
    const std::string path = "/home/you/Documents/results.kno";
    EXPECT_EQ(quotedPathForMessage(path), "\"" + path + "\"");
}

TEST(AQuotedPath, ThatIsLongKeepsItsStartAndItsFileNameWithItsLength) {
    // 10 + 100 + 18 = 128 bytes, each é counting as two. The quote keeps the first 20 bytes, then
    // an ellipsis, the last 24 f and the whole file name, so 66 of the f are dropped.
    const std::string path = "/home/you/" + std::string(100, 'f') + "/results \xC3\xA9t\xC3\xA9.kno";
    const std::string quoted = quotedPathForMessage(path);
    EXPECT_EQ(quoted, "\"/home/you/ffffffffff\xE2\x80\xA6" + std::string(24, 'f') + "/results \xC3\xA9t\xC3\xA9.kno\" (" +
                          std::to_string(path.size()) + " bytes in all)");
}

TEST(AQuotedPath, OfSixteenMegabytesMakesAShortQuote) {
    // The only slash is the first character, so here the file name itself is too long and has to
    // be cut too.
    const std::string path = "/" + std::string(std::size_t{16} << 20, 'p');
    EXPECT_LT(quotedPathForMessage(path).size(), 200u);
}

}  // namespace
}  // namespace host::engine
