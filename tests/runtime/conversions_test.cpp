/*
 * Runs number and text conversions over tables of named rows and compares each result, or the
 * number of the run-time error raised, with what the row expects. toLong and toBoolean have
 * separate suites for accepted and refused input, while toInteger keeps both in one table and
 * tells them apart by an optional result. Failures pass through errorNumberOf, which turns a
 * thrown RuntimeError into its number, and are compared with numberOf, which reads the number from
 * the standard error table. Texts are written as UTF-8 and go through fromUtf8, so the toBoolean
 * and toDecimalText tests depend on that converter too.
 */
#include "runtime/conversions.h"
#include "runtime/errors.h"
#include "support/text_printing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace runtime {
namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr std::int32_t longMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t longMax = std::numeric_limits<std::int32_t>::max();

// Runs a conversion and gives the number of the run-time error it raised, or nothing.
template <class Conversion>
std::optional<std::int32_t> errorNumberOf(Conversion&& conversion) {
    // Catches RuntimeError alone; another exception leaves the helper, and GoogleTest then reports
    // the test as failed.
    try {
        conversion();
    } catch (const RuntimeError& error) {
        return error.number();
    }
    // An empty optional equals no number, so a conversion that succeeds where an error is expected
    // fails the comparison.
    return std::nullopt;
}

// Reads the number from the table instead of repeating a literal, so these tests check which error
// is raised and not how it is numbered.
std::int32_t numberOf(ErrorCode code) { return standardError(code).number; }

template <class Row>
std::string rowName(const testing::TestParamInfo<Row>& info) {
    // GoogleTest makes this part of the test's name, so a row's name must be unique within its
    // suite and hold only letters, digits and underscores.
    return info.param.name;
}

// toLong ------------------------------------------------------------------------------------------

struct ToLongRow {
    const char* name;
    double value;
    std::int32_t expected;
};

class ToLong : public testing::TestWithParam<ToLongRow> {};

// A value halfway between two whole numbers goes to the even one: 32.5 lies between 32 and 33 and
// gives 32, while 33.5 gives 34. The range applies to the rounded value: 2147483647.4 is above
// longMax, yet it rounds to 2147483647 and is accepted.
TEST_P(ToLong, GivesTheNearestWholeNumberWithHalvesToEven) {
    EXPECT_EQ(toLong(GetParam().value), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Rounding, ToLong, testing::Values(
    ToLongRow{"HalfBelowAnEvenNumberGoesDown", 32.5, 32},
    ToLongRow{"HalfBelowAnOddNumberGoesUp", 33.5, 34},
    ToLongRow{"TwoAndAHalfGoesToTwo", 2.5, 2},
    ToLongRow{"NegativeHalfGoesToZero", -0.5, 0},
    ToLongRow{"MinusOneAndAHalfGoesToMinusTwo", -1.5, -2},
    ToLongRow{"FractionBelowAHalfGoesDown", 7.49, 7},
    ToLongRow{"FractionAboveAHalfGoesUp", -7.51, -8},
    ToLongRow{"WholeNumberStaysAsItIs", 473.0, 473},
    ToLongRow{"JustBelowTheUpperLimitGoesToTheLimit", 2147483647.4, longMax},
    ToLongRow{"JustAboveTheLowerLimitGoesToTheLimit", -2147483648.4, longMin},
    ToLongRow{"HalfBeyondTheLowerLimitGoesToTheEvenLimit", -2147483648.5, longMin}),
    rowName<ToLongRow>);

struct OutOfRangeRow {
    const char* name;
    double value;
};

class ToLongOutOfRange : public testing::TestWithParam<OutOfRangeRow> {};

TEST_P(ToLongOutOfRange, RaisesOverflow) {
    // GetParam is a static member, so the lambda can call it without a capture.
    EXPECT_EQ(errorNumberOf([] { toLong(GetParam().value); }), numberOf(ErrorCode::Overflow));
}

INSTANTIATE_TEST_SUITE_P(Limits, ToLongOutOfRange, testing::Values(
    OutOfRangeRow{"HalfBeyondTheUpperLimitRoundsUpToTheEvenNeighbourOutside", 2147483647.5},
    OutOfRangeRow{"OneBeyondTheUpperLimit", 2147483648.0},
    OutOfRangeRow{"HalfBeyondTheLowerLimitWhoseEvenNeighbourIsOutside", -2147483649.5},
    OutOfRangeRow{"NotANumber", notANumber},
    OutOfRangeRow{"PlusInfinity", infinity},
    OutOfRangeRow{"MinusInfinity", -infinity}),
    rowName<OutOfRangeRow>);

// toInteger ---------------------------------------------------------------------------------------

struct ToIntegerRow {
    const char* name;
    std::int32_t value;
    std::optional<std::int16_t> expected;  // nothing: overflow
};

class ToInteger : public testing::TestWithParam<ToIntegerRow> {};

TEST_P(ToInteger, KeepsSixteenBitValuesAndRaisesOverflowBeyond) {
    const ToIntegerRow& row = GetParam();
    // Asks whether a result is expected, not what it is: the row for 0 holds a zero and still
    // takes this branch.
    if (row.expected) {
        EXPECT_EQ(toInteger(row.value), *row.expected);
    } else {
        EXPECT_EQ(errorNumberOf([&] { toInteger(row.value); }), numberOf(ErrorCode::Overflow));
    }
}

INSTANTIATE_TEST_SUITE_P(Limits, ToInteger, testing::Values(
    ToIntegerRow{"UpperLimit", 32767, std::int16_t{32767}},
    ToIntegerRow{"LowerLimit", -32768, std::int16_t{-32768}},
    ToIntegerRow{"Zero", 0, std::int16_t{0}},
    ToIntegerRow{"OneAboveTheUpperLimitOverflows", 32768, std::nullopt},
    ToIntegerRow{"OneBelowTheLowerLimitOverflows", -32769, std::nullopt},
    ToIntegerRow{"LargestLongOverflows", longMax, std::nullopt}),
    rowName<ToIntegerRow>);

// toBoolean ---------------------------------------------------------------------------------------

struct ToBooleanRow {
    const char* name;
    const char* text;
    bool expected;
};

class ToBoolean : public testing::TestWithParam<ToBooleanRow> {};

// A number is false when its value is zero, however it is written: "0.0" and "+0" are false, "-1"
// and "2.5" are true. Blanks around the number do not matter.
TEST_P(ToBoolean, ReadsTheWordsInAnyCaseAndNumbersAsZeroOrNot) {
    EXPECT_EQ(toBoolean(fromUtf8(GetParam().text)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Accepted, ToBoolean, testing::Values(
    ToBooleanRow{"TrueCapitalised", "True", true},
    ToBooleanRow{"FalseInCapitals", "FALSE", false},
    ToBooleanRow{"TrueInMixedCase", "tRuE", true},
    ToBooleanRow{"One", "1", true},
    ToBooleanRow{"MinusOne", "-1", true},
    ToBooleanRow{"Zero", "0", false},
    ToBooleanRow{"Fraction", "2.5", true},
    ToBooleanRow{"ZeroWithADecimalPoint", "0.0", false},
    ToBooleanRow{"NumberAmongBlanks", " 1 ", true},
    ToBooleanRow{"NumberWithAnExponent", "1e3", true},
    ToBooleanRow{"ZeroWithAPlusSign", "+0", false}),
    rowName<ToBooleanRow>);

struct MismatchRow {
    const char* name;
    const char* text;
};

class ToBooleanMismatch : public testing::TestWithParam<MismatchRow> {};

// Text that is neither word nor number is an error and never counts as false, and that includes
// empty text. Parsers such as strtod accept "inf", "nan" and "0x1", so these rows pin down that
// toBoolean refuses them. "1 2" shows that the whole text must be one number, not just its
// beginning.
TEST_P(ToBooleanMismatch, RaisesTypeMismatch) {
    EXPECT_EQ(errorNumberOf([] { toBoolean(fromUtf8(GetParam().text)); }),
              numberOf(ErrorCode::TypeMismatch));
}

INSTANTIATE_TEST_SUITE_P(Rejected, ToBooleanMismatch, testing::Values(
    MismatchRow{"EmptyText", ""},
    MismatchRow{"OnlyBlanks", "   "},
    MismatchRow{"AnotherWord", "yes"},
    MismatchRow{"Infinity", "inf"},
    MismatchRow{"NegativeInfinity", "-inf"},
    MismatchRow{"NotANumber", "nan"},
    MismatchRow{"HexadecimalNumber", "0x1"},
    MismatchRow{"CommaAsDecimalSeparator", "1,5"},
    MismatchRow{"TwoNumbers", "1 2"}),
    rowName<MismatchRow>);

// toDecimalText -----------------------------------------------------------------------------------

struct DecimalTextRow {
    const char* name;
    std::int32_t value;
    const char* expected;
};

class ToDecimalText : public testing::TestWithParam<DecimalTextRow> {};

// The lowest Long matters here because 2147483648 does not fit in 32 signed bits: code that
// negated the value before writing its digits would overflow.
TEST_P(ToDecimalText, WritesDigitsWithAMinusSignOnlyForNegatives) {
    EXPECT_EQ(toDecimalText(GetParam().value), fromUtf8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Values, ToDecimalText, testing::Values(
    DecimalTextRow{"Zero", 0, "0"},
    DecimalTextRow{"MinusOne", -1, "-1"},
    DecimalTextRow{"Eleven", 11, "11"},
    DecimalTextRow{"LowestLong", longMin, "-2147483648"}),
    rowName<DecimalTextRow>);

}  // namespace
}  // namespace runtime
