#include "host/engine/correlations_output.h"
#include "host/engine/engine.h"
#include "host/engine/sample_data.h"

#include "engine_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace host::engine {
namespace {

using runtime::ErrorCode;
using testing::errorOf;
using testing::appletsCommand;
using testing::numberOf;

constexpr int variableCount = 7;

class TheCorrelationsOutput : public ::testing::Test {
protected:
    void SetUp() override {
        const QStringList files = writeSampleData(folder.path());
        engine.openDataFile(testing::withBackslashes(files.front()));
        output = &engine.newOutputDocument();
        engine.runCommands(QString::fromLatin1(appletsCommand));
    }

    const PivotTable& table() const { return *output->item(3).pivotTable(); }

    QTemporaryDir folder;
    Engine engine;
    OutputDocument* output = nullptr;
};

TEST_F(TheCorrelationsOutput, IsALogATitleNotesAndTheTable) {
    ASSERT_EQ(output->count(), 4);
    std::vector<std::pair<std::int32_t, QString>> items;
    for (std::int32_t i = 0; i < output->count(); ++i) items.emplace_back(output->item(i).typeCode(), output->item(i).label());
    const std::vector<std::pair<std::int32_t, QString>> expected{
        {1, QStringLiteral("Log")}, {2, QStringLiteral("Title")}, {3, QStringLiteral("Notes")},
        {5, QStringLiteral("Correlations")}};
    EXPECT_EQ(items, expected);
    EXPECT_EQ(output->item(0).text(), QString::fromLatin1(appletsCommand));
    EXPECT_NE(output->item(3).pivotTable(), nullptr);
    EXPECT_EQ(output->item(0).pivotTable(), nullptr);
}

TEST_F(TheCorrelationsOutput, HasTwentyOneRowsInBlocksOfRThenPThenN) {
    const PivotTable& grid = table();
    ASSERT_EQ(grid.rowCount(), 3 * variableCount);
    ASSERT_EQ(grid.columnCount(), variableCount);
    const QStringList names{"educ", "jobtime", "jobcat", "minority", "prevexp", "salbegin", "salary"};
    EXPECT_EQ(grid.columnLabels(), names);
    for (int row = 0; row < grid.rowCount(); ++row) {
        const QString& label = grid.rowLabels()[row];
        EXPECT_TRUE(label.endsWith(QStringLiteral(": ") + names[row % variableCount])) << label.toStdString();
        EXPECT_TRUE(label.startsWith(row < 7 ? QStringLiteral("Pearson r") : row < 14 ? QStringLiteral("p (two-tailed)")
                                                                                   : QStringLiteral("N")))
            << label.toStdString();
    }
    for (int i = 0; i < variableCount; ++i)
        for (int j = 0; j < variableCount; ++j) {
            SCOPED_TRACE(::testing::Message() << i << "," << j);
            const double r = grid.cellValue(i, j), p = grid.cellValue(7 + i, j), n = grid.cellValue(14 + i, j);
            EXPECT_EQ(r, grid.cellValue(j, i));
            EXPECT_EQ(n, grid.cellValue(14 + j, i));
            EXPECT_GT(n, 400);
            EXPECT_EQ(grid.cellText(14 + i, j), QString::number(n, 'f', 0));
            if (i == j) {
                EXPECT_EQ(r, 1.0);
                EXPECT_TRUE(std::isnan(p));
                EXPECT_EQ(grid.cellText(7 + i, j), QString());
            } else {
                EXPECT_LT(std::fabs(r), 1.0);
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
            if (i == j) continue;
            const double p = grid.cellValue(7 + i, j);
            const QString text = grid.cellText(i, j);
            const QString flag = p < 0.01 ? QStringLiteral("**") : p < 0.05 ? QStringLiteral("*") : QString();
            EXPECT_EQ(text, QString::number(grid.cellValue(i, j), 'f', 3) + flag) << i << "," << j;
            anyFlag = anyFlag || !flag.isEmpty();
        }
    ASSERT_TRUE(anyFlag);
    ASSERT_FALSE(grid.footnotes().isEmpty());
    EXPECT_TRUE(grid.footnotes().front().startsWith(QStringLiteral("** ")));
}

TEST_F(TheCorrelationsOutput, HasNoFlagsWithSig) {
    engine.runCommands(QStringLiteral("CORRELATIONS /VARIABLES=salbegin salary /PRINT=SIG ."));
    const PivotTable& grid = *output->item(7).pivotTable();
    EXPECT_EQ(grid.cellText(0, 1), QString::number(grid.cellValue(0, 1), 'f', 3));
    EXPECT_TRUE(grid.footnotes().isEmpty());
}

TEST_F(TheCorrelationsOutput, HidesAndShowsTheUpperDiagonalOfEachBlock) {
    PivotTable& grid = *output->item(3).activate();
    int hidden = 0;
    for (int i = 0; i < grid.rowCount(); ++i)
        for (int j = i % variableCount; j < grid.columnCount(); ++j) grid.setCellHidden(i, j, true);
    for (int i = 0; i < grid.rowCount(); ++i)
        for (int j = 0; j < grid.columnCount(); ++j) {
            EXPECT_EQ(grid.isCellHidden(i, j), j >= i % variableCount) << i << "," << j;
            hidden += grid.isCellHidden(i, j);
        }
    EXPECT_EQ(hidden, 84);
    for (int i = 0; i < grid.rowCount(); ++i)
        for (int j = 0; j < grid.columnCount(); ++j) grid.setCellHidden(i, j, false);
    EXPECT_FALSE(grid.isCellHidden(0, 0));
    output->item(3).deactivate();
    EXPECT_FALSE(output->item(3).isActivated());
}

TEST_F(TheCorrelationsOutput, RefusesCellsAndItemsOutsideTheGrid) {
    PivotTable& grid = *output->item(3).pivotTable();
    for (const auto& [row, column] : {std::pair{21, 0}, std::pair{0, 7}, std::pair{-1, 0}, std::pair{0, -1}}) {
        const auto error = errorOf([&, row = row, column = column] { grid.setCellHidden(row, column, true); });
        EXPECT_EQ(error.number, numberOf(ErrorCode::HostOutOfRange)) << row << "," << column;
    }
    const auto error = errorOf([&] { output->item(4); });
    EXPECT_EQ(error.description, "The index or value is out of range: there is no item 4; the document has 4 items, "
                                 "counted from 0");
}

TEST_F(TheCorrelationsOutput, GoesToTheDesignatedDocument) {
    OutputDocument& second = engine.newOutputDocument();
    engine.runCommands(QString::fromLatin1(appletsCommand));
    EXPECT_EQ(output->count(), 4);
    EXPECT_EQ(second.count(), 4);
}

TEST(AnEngine, MakesAnOutputDocumentWhenNoneIsDesignated) {
    QTemporaryDir folder;
    const QStringList files = writeSampleData(folder.path());
    Engine engine;
    engine.openDataFile(files.back());
    engine.runCommands(QString::fromLatin1(appletsCommand));
    ASSERT_NE(engine.designatedOutputDocument(), nullptr);
    EXPECT_EQ(engine.designatedOutputDocument()->count(), 4);
}

TEST(AnEngine, KeepsNoDocumentOfADataFileItCannotRead) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("bad.sav"));
    testing::writeFile(path, "a,b\n1\n");
    Engine engine;
    EXPECT_EQ(errorOf([&] { engine.openDataFile(path); }).number, numberOf(ErrorCode::HostFileFormat));
    EXPECT_TRUE(engine.dataDocuments().empty());
    EXPECT_EQ(engine.activeDataDocument(), nullptr);
}

}  // namespace
}  // namespace host::engine
