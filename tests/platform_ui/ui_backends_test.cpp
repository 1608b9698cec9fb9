// The ui backends' shared decisions: filters, the filter shown, tab order, scroll bars, the file
// dialog's state after it closes, and the answers of message boxes.
#include "platform/ui_backends.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace platform {
namespace {

struct FilterCase {
    const char* name;
    Text filter;
    std::vector<FileFilter> filters;
};

class AFileFilter : public testing::TestWithParam<FilterCase> {};

// The text is cut at each bar, and the parts are taken in pairs of description and pattern.
// Several patterns joined by semicolons stay together in one string.
TEST_P(AFileFilter, SplitsIntoDescriptionsAndPatterns) { EXPECT_EQ(parseFileFilter(GetParam().filter), GetParam().filters); }

// An odd part at the end is dropped, so "Output|*.kno|Orphan" gives one pair. Empty parts count:
// "|*.kno||" has four, the first, third and fourth of them empty, and so gives two pairs.
const FilterCase filterCases[] = {
    {"Empty", u"", {}},
    {"OnePair", u"Output (*.kno)|*.kno", {{u"Output (*.kno)", u"*.kno"}}},
    {"TwoPairsWithSeveralPatterns",
     u"Output|*.kno;*.knx|All files|*.*",
     {{u"Output", u"*.kno;*.knx"}, {u"All files", u"*.*"}}},
    {"ADescriptionWithoutItsPattern", u"Output|*.kno|Orphan", {{u"Output", u"*.kno"}}},
    {"EmptyParts", u"|*.kno||", {{u"", u"*.kno"}, {u"", u""}}},
};

INSTANTIATE_TEST_SUITE_P(Table, AFileFilter, testing::ValuesIn(filterCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The index counts from 1, so with three filters 1 to 3 are in range, and 0, -1 and 4 fall back to
// 1.
TEST(TheShownFilter, IsTheIndexInRangeElseTheFirst) {
    EXPECT_EQ(shownFilterIndex(2, 3), 2u);
    EXPECT_EQ(shownFilterIndex(3, 3), 3u);
    for (const std::int32_t outOfRange : {0, -1, 4}) EXPECT_EQ(shownFilterIndex(outOfRange, 3), 1u) << outOfRange;
}

TEST(TheTabOrder, FollowsTheTabIndexesAndKeepsTheDesignsOrderForEqualOnes) {
    const std::array<ControlDesign, 4> controls{{
        {"c", ControlKind::CommandButton, "", 0, 0, 0, 0, 2},
        {"a", ControlKind::Label, "", 0, 0, 0, 0, 0},
        {"d", ControlKind::TextBox, "", 0, 0, 0, 0, 2},
        {"b", ControlKind::FileDialog, "", 0, 0, 0, 0, 1},
    }};
    // The result holds positions in the array, not tab indexes. The indexes 2, 0, 2, 1 give
    // positions 1 and 3 first, then 0 before 2 for the tie. Labels and file dialogs are listed
    // too, so a caller has to pass over what takes no focus.
    EXPECT_EQ(tabOrder(controls), (std::vector<std::size_t>{1, 3, 0, 2}));
}

TEST(TheScrollBars, AreDecodedForEachAxis) {
    EXPECT_FALSE(scrollBarsOf(ScrollBars::None).horizontal || scrollBarsOf(ScrollBars::None).vertical);
    EXPECT_TRUE(scrollBarsOf(ScrollBars::Horizontal).horizontal && !scrollBarsOf(ScrollBars::Horizontal).vertical);
    EXPECT_TRUE(!scrollBarsOf(ScrollBars::Vertical).horizontal && scrollBarsOf(ScrollBars::Vertical).vertical);
    EXPECT_TRUE(scrollBarsOf(ScrollBars::Both).horizontal && scrollBarsOf(ScrollBars::Both).vertical);
}

TEST(TwipsPerPixel, AreAnInchsTwipsOverTheDotsPerInch) {
    EXPECT_FLOAT_EQ(twipsPerPixel(96.0f), 15.0f);
    // 1440 twips to the inch over 120 dots give 12.
    EXPECT_FLOAT_EQ(twipsPerPixel(120.0f), 12.0f);
}

// A dialog that closes as the test says, as a backend's would after the person acted.
class ClosingDialog final : public FileDialogState {
public:
    ClosingDialog() : FileDialogState(u"Open") {}
    std::optional<Text> chosen;
    std::int32_t filterShown = 0;
    // An empty chosen stands for a cancelled dialog. closed() does the work under test: it stores
    // the outcome or raises the error.
    void showOpen() override { closed(chosen, filterShown); }
};

TEST(AFileDialog, KeepsTheChosenFileAndTheFilterShown) {
    ClosingDialog dialog;
    // Starts on another filter than the one the dialog closes with, so the 2 read back must come
    // from closing.
    dialog.setFilterIndex(1);
    dialog.chosen = u"/data/out.kno";
    dialog.filterShown = 2;
    dialog.showOpen();
    EXPECT_EQ(dialog.fileName(), u"/data/out.kno");
    EXPECT_EQ(dialog.filterIndex(), 2);
}

TEST(AFileDialog, CancelledKeepsTheNameOrRaisesWhenAskedTo) {
    ClosingDialog dialog;
    dialog.setFileName(u"/data/before.kno");
    // Cancel raises nothing until setCancelError(true) asks for it, so this first call must return
    // normally.
    dialog.showOpen();
    EXPECT_EQ(dialog.fileName(), u"/data/before.kno");
    dialog.setCancelError(true);
    try {
        dialog.showOpen();
        // Reached only if showOpen() did not throw; without it a missing error would pass
        // unnoticed.
        ADD_FAILURE() << "no error";
    } catch (const runtime::RuntimeError& error) {
        EXPECT_EQ(error.number(), runtime::standardError(runtime::ErrorCode::DialogCancelled).number);
    }
    EXPECT_EQ(dialog.fileName(), u"/data/before.kno");
}

struct BoxCase {
    const char* name;
    std::int32_t style;
    // No value means that Esc and the close button give no answer, so the box stays open.
    std::optional<std::int32_t> escape;
    std::int32_t closedAnswers;  // what the platform answers when the toolkit says Cancel
};

class AMessageBox : public testing::TestWithParam<BoxCase> {};

TEST_P(AMessageBox, AnswersEscAndItsCloseButtonAsThePlatformDoes) {
    EXPECT_EQ(escapeAnswer(GetParam().style), GetParam().escape);
    // The toolkit is taken to report Cancel whatever buttons the box has, and the answer is then
    // fitted to the style.
    EXPECT_EQ(platformAnswer(GetParam().style, msgbox::Cancel), GetParam().closedAnswers);
}

// An OK-only box has no Cancel button, so a Cancel from the toolkit becomes Ok. Some styles also
// carry an icon or default button flag, which must not affect how the set of buttons is
// recognised.
const BoxCase boxCases[] = {
    {"OkOnlyAnswersOk", msgbox::OkOnly | msgbox::Critical, msgbox::Ok, msgbox::Ok},
    {"OkCancelAnswersCancel", msgbox::OkCancel, msgbox::Cancel, msgbox::Cancel},
    {"YesNoCancelAnswersCancel", msgbox::YesNoCancel | msgbox::DefaultButton2, msgbox::Cancel, msgbox::Cancel},
    {"RetryCancelAnswersCancel", msgbox::RetryCancel, msgbox::Cancel, msgbox::Cancel},
    {"YesNoCannotBeClosed", msgbox::YesNo | msgbox::Question, std::nullopt, msgbox::Cancel},
    {"AbortRetryIgnoreCannotBeClosed", msgbox::AbortRetryIgnore, std::nullopt, msgbox::Cancel},
};

INSTANTIATE_TEST_SUITE_P(Table, AMessageBox, testing::ValuesIn(boxCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace platform
