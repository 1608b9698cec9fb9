/*
 * Runs the applets' correlations command on generated sample data and checks the output document
 * it leaves, from the list of items down to the numbers and texts in the table's cells. The
 * fixture opens the data, creates the document and runs the command in SetUp, so its tests start
 * with four items, the table last at index 3. The table stacks r, p and N for seven variables, so
 * row 7 * block + i belongs to variable i. The last two tests build an engine of their own, for a
 * run without a document and for a data file that cannot be read.
 */
#include "host/engine/commands/correlations_output.h"
#include "host/engine/engine.h"
#include "host/engine/data/sample_data.h"

#include "engine_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace host::engine {
namespace {

using runtime::ErrorCode;
using testing::errorOf;
using testing::appletsCommand;
using testing::numberOf;

// The literal 7 and 14 in the tests below are this count and its double: the first rows of the p
// and N blocks.
constexpr int variableCount = 7;

// The number with that many decimals, as the table's texts show it.
std::string fixed(double value, int decimals) {
    // snprintf never writes past the buffer; fixed(0.5, 3) gives "0.500", and with 0 decimals no
    // point is written.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

class TheCorrelationsOutput : public ::testing::Test {
protected:
    void SetUp() override {
        const std::vector<std::string> files = writeSampleData(folder.path());
        engine.openDataFile(testing::withBackslashes(files.front()));
        // Made before the command runs, so that the items land in a document the test holds;
        // otherwise the engine would make one itself, as the first AnEngine test shows.
        output = &engine.newOutputDocument();
        engine.runCommands(appletsCommand);
    }

    const PivotTable& table() const { return *output->item(3).pivotTable(); }

    // Declared before the engine, so it is destroyed after it.
    testing::TemporaryFolder folder;
    Engine engine;
    OutputDocument* output = nullptr;
};

TEST_F(TheCorrelationsOutput, IsALogATitleNotesAndTheTable) {
    // An assertion rather than an expectation, since item(3) further down would throw on a shorter
    // document.
    ASSERT_EQ(output->count(), 4);
    std::vector<std::pair<std::int32_t, std::string>> items;
    for (std::int32_t i = 0; i < output->count(); ++i) items.emplace_back(output->item(i).typeCode(), output->item(i).label());
    const std::vector<std::pair<std::int32_t, std::string>> expected{
        {1, "Log"}, {2, "Title"}, {3, "Notes"},
        {5, "Correlations"}};
    EXPECT_EQ(items, expected);
    EXPECT_EQ(output->item(0).text(), std::string(appletsCommand));
    EXPECT_NE(output->item(3).pivotTable(), nullptr);
    EXPECT_EQ(output->item(0).pivotTable(), nullptr);
}

TEST_F(TheCorrelationsOutput, HasTwentyOneRowsInBlocksOfRThenPThenN) {
    const PivotTable& grid = table();
    // The loops below index by these sizes, so a wrong shape must end the test here.
    ASSERT_EQ(grid.rowCount(), 3 * variableCount);
    ASSERT_EQ(grid.columnCount(), variableCount);
    const std::vector<std::string> names{"educ", "jobtime", "jobcat", "minority", "prevexp", "salbegin", "salary"};
    EXPECT_EQ(grid.columnLabels(), names);
    for (int row = 0; row < grid.rowCount(); ++row) {
        const std::string& label = grid.rowLabels()[static_cast<std::size_t>(row)];
        // Row 9, for example, is in the p block (9 is at least 7 and below 14) and 9 % 7 = 2, so
        // its label starts with "p (two-tailed)" and ends with ": jobcat".
        EXPECT_TRUE(label.ends_with(std::string(": ") + names[row % variableCount])) << label;
        EXPECT_TRUE(label.starts_with(row < 7 ? std::string("Pearson r") : row < 14 ? std::string("p (two-tailed)")
                                                                                   : std::string("N")))
            << label;
    }
    for (int i = 0; i < variableCount; ++i)
        for (int j = 0; j < variableCount; ++j) {
            SCOPED_TRACE(::testing::Message() << i << "," << j);
            const double r = grid.cellValue(i, j), p = grid.cellValue(7 + i, j), n = grid.cellValue(14 + i, j);
            // Exact equality of doubles: both halves of the matrix must carry the very same value,
            // not merely close ones.
            EXPECT_EQ(r, grid.cellValue(j, i));
            EXPECT_EQ(n, grid.cellValue(14 + j, i));
            EXPECT_GT(n, 400);
            EXPECT_EQ(grid.cellText(14 + i, j), fixed(n, 0));
            if (i == j) {
                EXPECT_EQ(r, 1.0);
                // NaN compares unequal even to itself, so only isnan can check it. The cell has no
                // p value on the diagonal and shows an empty text.
                EXPECT_TRUE(std::isnan(p));
                EXPECT_EQ(grid.cellText(7 + i, j), std::string());
            } else {
                EXPECT_LT(std::fabs(r), 1.0);
                // A NaN fails this comparison too, so off the diagonal a p value must really be
                // there.
                EXPECT_GE(p, 0.0);
                EXPECT_LE(p, 1.0);
            }
        }
}

TEST_F(TheCorrelationsOutput, FlagsSignificantCoefficientsWithAFootnote) {
    const PivotTable& grid = table();
    bool anyFlag = false;
    for (int i = 0; i < variableCount; ++i)
        for (int j = 0; j < variableCount; ++j) {
            // The diagonal has no p value to derive a flag from.
            if (i == j) continue;
            const double p = grid.cellValue(7 + i, j);
            const std::string text(grid.cellText(i, j));
            // Both limits are strict: p = 0.004 gives "**", 0.03 gives "*", exactly 0.01 still
            // gives "*", and exactly 0.05 gives nothing.
            const std::string flag = p < 0.01 ? std::string("**") : p < 0.05 ? std::string("*") : std::string();
            EXPECT_EQ(text, fixed(grid.cellValue(i, j), 3) + flag) << i << "," << j;
            anyFlag = anyFlag || !flag.empty();
        }
    // Without this, a table in which no pair is significant would pass the loop and prove nothing
    // about flags.
    ASSERT_TRUE(anyFlag);
    ASSERT_FALSE(grid.footnotes().empty());
    EXPECT_TRUE(grid.footnotes().front().starts_with("** "));
}

TEST_F(TheCorrelationsOutput, HasNoFlagsWithSig) {
    engine.runCommands("CORRELATIONS /VARIABLES=salbegin salary /PRINT=SIG .");
    // The second run appends four more items to the same document, at 4 to 7, so its table is item
    // 7. It has two variables, and cell (0, 1) is r of salbegin with salary.
    const PivotTable& grid = *output->item(7).pivotTable();
    EXPECT_EQ(grid.cellText(0, 1), fixed(grid.cellValue(0, 1), 3));
    EXPECT_TRUE(grid.footnotes().empty());
}

TEST_F(TheCorrelationsOutput, HidesAndShowsTheUpperDiagonalOfEachBlock) {
    PivotTable& grid = *output->item(3).activate();
    int hidden = 0;
    // i % variableCount is the row's place within its block, so j starts on that block's diagonal:
    // row 8 hides columns 1 to 6.
    for (int i = 0; i < grid.rowCount(); ++i)
        for (int j = i % variableCount; j < grid.columnCount(); ++j) grid.setCellHidden(i, j, true);
    for (int i = 0; i < grid.rowCount(); ++i)
        for (int j = 0; j < grid.columnCount(); ++j) {
            EXPECT_EQ(grid.isCellHidden(i, j), j >= i % variableCount) << i << "," << j;
            hidden += grid.isCellHidden(i, j);
        }
    // A block hides 7 + 6 + 5 + 4 + 3 + 2 + 1 = 28 cells, the diagonal included, and three blocks
    // make 84.
    EXPECT_EQ(hidden, 84);
    for (int i = 0; i < grid.rowCount(); ++i)
        for (int j = 0; j < grid.columnCount(); ++j) grid.setCellHidden(i, j, false);
    EXPECT_FALSE(grid.isCellHidden(0, 0));
    output->item(3).deactivate();
    EXPECT_FALSE(output->item(3).isActivated());
}

TEST_F(TheCorrelationsOutput, RefusesCellsAndItemsOutsideTheGrid) {
    PivotTable& grid = *output->item(3).pivotTable();
    // One past the end and one before the start, for rows and for columns; 21 and 7 are the sizes,
    // so 20 and 6 are the last valid indexes.
    for (const auto& [row, column] : {std::pair{21, 0}, std::pair{0, 7}, std::pair{-1, 0}, std::pair{0, -1}}) {
        const auto error = errorOf([&, row = row, column = column] { grid.setCellHidden(row, column, true); });
        EXPECT_EQ(error.number, numberOf(ErrorCode::HostOutOfRange)) << row << "," << column;
    }
    const auto error = errorOf([&] { output->item(4); });
    EXPECT_EQ(error.description, "The index or value is out of range: there is no item 4; the document has 4 items, "
                                 "counted from 0");
}

TEST_F(TheCorrelationsOutput, GoesToTheDesignatedDocument) {
    // The newest document becomes the designated one, so the second run goes there. If it went to
    // the first, that one would hold eight items.
    OutputDocument& second = engine.newOutputDocument();
    engine.runCommands(appletsCommand);
    EXPECT_EQ(output->count(), 4);
    EXPECT_EQ(second.count(), 4);
}

TEST(AnEngine, MakesAnOutputDocumentWhenNoneIsDesignated) {
    testing::TemporaryFolder folder;
    const std::vector<std::string> files = writeSampleData(folder.path());
    Engine engine;
    engine.openDataFile(files.back());
    engine.runCommands(appletsCommand);
    ASSERT_NE(engine.designatedOutputDocument(), nullptr);
    EXPECT_EQ(engine.designatedOutputDocument()->count(), 4);
}

TEST(AnEngine, KeepsNoDocumentOfADataFileItCannotRead) {
    testing::TemporaryFolder folder;
    const std::string path = folder.filePath("bad.sav");
    // The header names two columns but the row gives one value, so reading fails after the file
    // itself was found.
    testing::writeFile(path, "a,b\n1\n");
    Engine engine;
    EXPECT_EQ(errorOf([&] { engine.openDataFile(path); }).number, numberOf(ErrorCode::HostFileFormat));
    // A failed open must leave nothing half registered: neither an entry in the list nor an active
    // document.
    EXPECT_TRUE(engine.dataDocuments().empty());
    EXPECT_EQ(engine.activeDataDocument(), nullptr);
}

}  // namespace
}  // namespace host::engine
