// The display form of a chosen path, in the Windows form of the paths and in the Linux form.
#include "pellany/display_name.h"

#include "runtime/errors.h"
#include "support/text_printing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

using pellany::TruncateFilename;
using runtime::Text;

namespace {

// The largest position that a 16-bit signed integer holds.
constexpr int largestPosition = 32767;

// Each row is written once and run in both forms of the path, so neither input nor result may
// contain a slash of its own.
struct ShorteningCase {
    const char* name;
    Text input;                  // written with "\" as its separator
    std::optional<Text> result;  // none: the overflow error, the string unchanged
};
void PrintTo(const ShorteningCase& row, std::ostream* out) { *out << row.name; }

// A separator as the third character and one more at `position`, followed by 10 characters.
Text secondSeparatorAt(int position) {
    // Positions count from 1. The first three characters and position - 4 letters fill the places
    // before the second separator, so it lands at position itself: for 32766 that is 3 + 32762
    // letters, then the separator.
    return u"aa\\" + Text(static_cast<std::size_t>(position - 4), u'a') + u"\\" + Text(10, u'a');
}

// Here position - 1 letters come first, which puts the separator at position.
Text onlySeparatorAt(int position) { return Text(static_cast<std::size_t>(position - 1), u'a') + u"\\kno"; }

// Up to 39 characters stay as they are. A longer string keeps its first three characters, then two
// dots, then the longest tail that starts at a separator and has at most 33 characters after it.
// That makes 3 + 2 + 1 + 33 = 39 at most, as with Wave Three\Output\frequencies.kno, which has
// exactly 33. When no tail fits, the file name follows whole, however long, and a string without a
// separator follows whole too, so the result can be longer than the input.
std::vector<ShorteningCase> shorteningCases() {
    return {
        {"LeavesAnEmptyStringEmpty", Text(), Text()},
        {"LeavesThirtyNineCharactersWhole", u"C:\\Survey\\Results\\Quarterly\\table01.kno",
         u"C:\\Survey\\Results\\Quarterly\\table01.kno"},
        {"ShortensFortyCharacters", u"C:\\Survey\\Results\\Quarterly\\tables01.kno",
         u"C:\\..\\Results\\Quarterly\\tables01.kno"},
        {"KeepsTheLongestTailThatFits",
         u"D:\\Projects\\Household Panel\\Wave Three\\Output\\frequencies.kno",
         u"D:\\..\\Wave Three\\Output\\frequencies.kno"},
        {"KeepsOnlyTheFileNameWhenNoLongerTailFits",
         u"D:\\Projects\\Household Panel\\Wave Three\\Output\\cross tabulations of income.kno",
         u"D:\\..\\cross tabulations of income.kno"},
        {"MakesThirtyNineOfATailOfThirtyThree",
         u"C:\\Survey\\Results\\household income by region 01.kno",
         u"C:\\..\\household income by region 01.kno"},
        {"MakesFortyOfATailOfThirtyFour", u"C:\\Survey\\Results\\household income by region 012.kno",
         u"C:\\..\\household income by region 012.kno"},
        {"KeepsAFileNameLongerThanThirtyThreeWhole",
         u"E:\\Archive\\regional employment and wage survey tables.kno",
         u"E:\\..\\regional employment and wage survey tables.kno"},
        // The middle separator leaves a tail of 34: one character too many, so only the file name follows.
        {"SkipsATailOneCharacterTooLong", u"C:\\Data\\quarterly survey results\\table.kno", u"C:\\..\\table.kno"},
        {"PrefixesAStringWithoutSeparatorWhole", u"regional employment and wage survey tables.kno",
         u"reg..\\regional employment and wage survey tables.kno"},
        {"KeepsALeadingDoubleSeparator", u"\\\\fileserver\\Surveys\\Household Panel\\frequencies.kno",
         u"\\\\f..\\Household Panel\\frequencies.kno"},
        {"ShortensWithASeparatorOneBeforeTheLargestPosition", secondSeparatorAt(largestPosition - 1),
         u"aa\\..\\" + Text(10, u'a')},
        {"OverflowsWithASeparatorAtTheLargestPosition", secondSeparatorAt(largestPosition), std::nullopt},
        {"OverflowsWithASeparatorBeyondTheLargestPosition", onlySeparatorAt(largestPosition + 1), std::nullopt},
    };
}

struct PathForm {
    const char* name;
    char16_t separator;
};
void PrintTo(const PathForm& form, std::ostream* out) { *out << form.name; }

const PathForm pathForms[] = {{"WindowsForm", u'\\'}, {"LinuxForm", u'/'}};

// Works on its own copy and is applied to input and expected result alike, so the two always use
// the same separator.
Text inForm(Text text, char16_t separator) {
    std::replace(text.begin(), text.end(), u'\\', separator);
    return text;
}

// Combines 14 rows with 2 forms, which makes 28 tests.
class TruncateFilenameTable : public ::testing::TestWithParam<std::tuple<ShorteningCase, PathForm>> {};

TEST_P(TruncateFilenameTable, GivesTheDisplayForm) {
    const auto& [row, form] = GetParam();
    const Text input = inForm(row.input, form.separator);
    // The function changes its argument in place, so the input is kept apart for the comparison
    // after an overflow.
    Text strFileSelected = input;
    if (row.result) {
        TruncateFilename(strFileSelected, form.separator);
        EXPECT_EQ(strFileSelected, inForm(*row.result, form.separator));
    } else {
        // A catch is used because the error's number has to be checked. If nothing is thrown,
        // ADD_FAILURE records that and the test still goes on to the last check.
        try {
            TruncateFilename(strFileSelected, form.separator);
            ADD_FAILURE() << "no overflow error";
        } catch (const runtime::RuntimeError& error) {
            EXPECT_EQ(error.number(), runtime::standardError(runtime::ErrorCode::Overflow).number);
        }
        // The overflow must come before any change to the string, so that the caller still has the
        // whole path.
        EXPECT_EQ(strFileSelected, input);
    }
}

INSTANTIATE_TEST_SUITE_P(, TruncateFilenameTable,
                         ::testing::Combine(::testing::ValuesIn(shorteningCases()), ::testing::ValuesIn(pathForms)),
                         [](const auto& info) {
                             // GoogleTest needs a different name for each combination, made of
                             // letters, digits and underscores, such as
                             // ShortensFortyCharacters_InLinuxForm.
                             return std::string(std::get<0>(info.param).name) + "_In" + std::get<1>(info.param).name;
                         });

}  // namespace
