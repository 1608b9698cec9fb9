// The display form of a chosen path, in the Windows form of the paths and in the Linux form.
#include "pellany/display_name.h"

#include "support/qt_printing.h"
#include "runtime/errors.h"

#include <gtest/gtest.h>

#include <optional>
#include <tuple>
#include <vector>

using pellany::TruncateFilename;

namespace {

// The largest position that a 16-bit signed integer holds.
constexpr int largestPosition = 32767;

struct ShorteningCase {
    const char* name;
    QString input;                  // written with "\" as its separator
    std::optional<QString> result;  // none: the overflow error, the string unchanged
};
void PrintTo(const ShorteningCase& row, std::ostream* out) { *out << row.name; }

// A separator as the third character and one more at `position`, followed by 10 characters.
QString secondSeparatorAt(int position) {
    return QStringLiteral("aa\\") + QString(position - 4, u'a') + QStringLiteral("\\") + QString(10, u'a');
}

QString onlySeparatorAt(int position) { return QString(position - 1, u'a') + QStringLiteral("\\kno"); }

std::vector<ShorteningCase> shorteningCases() {
    return {
        {"LeavesAnEmptyStringEmpty", QString(), QString()},
        {"LeavesThirtyNineCharactersWhole", QStringLiteral("C:\\Survey\\Results\\Quarterly\\table01.kno"),
         QStringLiteral("C:\\Survey\\Results\\Quarterly\\table01.kno")},
        {"ShortensFortyCharacters", QStringLiteral("C:\\Survey\\Results\\Quarterly\\tables01.kno"),
         QStringLiteral("C:\\..\\Results\\Quarterly\\tables01.kno")},
        {"KeepsTheLongestTailThatFits",
         QStringLiteral("D:\\Projects\\Household Panel\\Wave Three\\Output\\frequencies.kno"),
         QStringLiteral("D:\\..\\Wave Three\\Output\\frequencies.kno")},
        {"KeepsOnlyTheFileNameWhenNoLongerTailFits",
         QStringLiteral("D:\\Projects\\Household Panel\\Wave Three\\Output\\cross tabulations of income.kno"),
         QStringLiteral("D:\\..\\cross tabulations of income.kno")},
        {"MakesThirtyNineOfATailOfThirtyThree",
         QStringLiteral("C:\\Survey\\Results\\household income by region 01.kno"),
         QStringLiteral("C:\\..\\household income by region 01.kno")},
        {"MakesFortyOfATailOfThirtyFour", QStringLiteral("C:\\Survey\\Results\\household income by region 012.kno"),
         QStringLiteral("C:\\..\\household income by region 012.kno")},
        {"KeepsAFileNameLongerThanThirtyThreeWhole",
         QStringLiteral("E:\\Archive\\regional employment and wage survey tables.kno"),
         QStringLiteral("E:\\..\\regional employment and wage survey tables.kno")},
        {"PrefixesAStringWithoutSeparatorWhole", QStringLiteral("regional employment and wage survey tables.kno"),
         QStringLiteral("reg..\\regional employment and wage survey tables.kno")},
        {"KeepsALeadingDoubleSeparator", QStringLiteral("\\\\fileserver\\Surveys\\Household Panel\\frequencies.kno"),
         QStringLiteral("\\\\f..\\Household Panel\\frequencies.kno")},
        {"ShortensWithASeparatorOneBeforeTheLargestPosition", secondSeparatorAt(largestPosition - 1),
         QStringLiteral("aa\\..\\") + QString(10, u'a')},
        {"OverflowsWithASeparatorAtTheLargestPosition", secondSeparatorAt(largestPosition), std::nullopt},
        {"OverflowsWithASeparatorBeyondTheLargestPosition", onlySeparatorAt(largestPosition + 1), std::nullopt},
    };
}

struct PathForm {
    const char* name;
    QChar separator;
};
void PrintTo(const PathForm& form, std::ostream* out) { *out << form.name; }

const PathForm pathForms[] = {{"WindowsForm", u'\\'}, {"LinuxForm", u'/'}};

QString inForm(QString text, QChar separator) { return text.replace(u'\\', separator); }

class TruncateFilenameTable : public ::testing::TestWithParam<std::tuple<ShorteningCase, PathForm>> {};

TEST_P(TruncateFilenameTable, GivesTheDisplayForm) {
    const auto& [row, form] = GetParam();
    const QString input = inForm(row.input, form.separator);
    QString strFileSelected = input;
    if (row.result) {
        TruncateFilename(strFileSelected, form.separator);
        EXPECT_EQ(strFileSelected, inForm(*row.result, form.separator));
    } else {
        try {
            TruncateFilename(strFileSelected, form.separator);
            ADD_FAILURE() << "no overflow error";
        } catch (const runtime::RuntimeError& error) {
            EXPECT_EQ(error.number(), runtime::standardError(runtime::ErrorCode::Overflow).number);
        }
        EXPECT_EQ(strFileSelected, input);
    }
}

INSTANTIATE_TEST_SUITE_P(, TruncateFilenameTable,
                         ::testing::Combine(::testing::ValuesIn(shorteningCases()), ::testing::ValuesIn(pathForms)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_In" + std::get<1>(info.param).name;
                         });

}  // namespace
