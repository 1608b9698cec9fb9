/*
 * Checks the generated sample files at three levels: the CSV text that a shape and seed produce,
 * the variables and gaps found when it is parsed, and the correlations table that the engine makes
 * of it. The parameterised tests run for the employee and the bank file alike and work from the
 * shape alone. The last test covers the writer that puts both files on disk.
 */
#include "host/engine/data/sample_data.h"

#include "host/engine/commands/correlations_output.h"
#include "host/engine/data/data_file.h"
#include "host/engine/engine.h"

#include "engine_test_support.h"

#include <gtest/gtest.h>

#include <set>

namespace host::engine {
namespace {

// Seven variables give the 21 by 7 table expected below. With pairwise missing values, a pair uses
// the cases in which both of its variables have a value, so N can differ from pair to pair.
constexpr char appletsCommand[] =
    "CORRELATIONS /VARIABLES=educ jobtime jobcat minority prevexp salbegin salary /PRINT=TWOTAIL NOSIG "
    "/MISSING=PAIRWISE .";

// The name is also the file name under which the correlations test saves the data.
struct SampleFile {
    const char* name;
    SampleDataShape shape;
};

void PrintTo(const SampleFile& param, std::ostream* out) { *out << param.name; }

class ASampleDataFile : public ::testing::TestWithParam<SampleFile> {};

TEST_P(ASampleDataFile, IsTheSameBytesForTheSameSeed) {
    EXPECT_EQ(sampleDataCsv(GetParam().shape), sampleDataCsv(GetParam().shape));
    SampleDataShape otherSeed = GetParam().shape;
    // Only the seed differs, so a change in the bytes can come from nothing else.
    ++otherSeed.seed;
    EXPECT_NE(sampleDataCsv(otherSeed), sampleDataCsv(GetParam().shape));
}

TEST_P(ASampleDataFile, HoldsTheNamedVariablesWithSomeMissingValues) {
    const DataSet data = parseCsv(sampleDataCsv(GetParam().shape), "sample");
    std::string names;
    for (const auto& variable : data.variables) names += (names.empty() ? "" : " ") + variable.name;
    EXPECT_EQ(names, "id bdate educ jobtime jobcat minority prevexp salbegin salary");
    EXPECT_EQ(data.caseCount, static_cast<std::size_t>(GetParam().shape.cases));
    EXPECT_EQ(data.variables[1].kind, VariableKind::Text);
    // Starts at index 2, with educ; index 1 is bdate, the text variable checked above.
    for (std::size_t v = 2; v < data.variables.size(); ++v) EXPECT_EQ(data.variables[v].kind, VariableKind::Numeric);
    for (const char* name : {"educ", "jobtime", "prevexp", "salbegin", "salary"}) {
        const Variable& variable = data.variables[static_cast<std::size_t>(data.indexOf(std::string(name)))];
        std::size_t missing = 0;
        // isMissing counts as 0 or 1, so the sum is the number of gaps.
        for (std::size_t row = 0; row < data.caseCount; ++row) missing += variable.isMissing(row);
        EXPECT_GT(missing, 0u) << name;
        // Integer division, and the limit itself is excluded: 200 cases would allow at most 19
        // gaps.
        EXPECT_LT(missing, data.caseCount / 10) << name;
    }
}

TEST_P(ASampleDataFile, GivesTheCorrelationsTableWithPairwiseCountsThatDiffer) {
    testing::TemporaryFolder folder;
    const std::string path = folder.filePath(GetParam().name);
    const std::string csv = sampleDataCsv(GetParam().shape);
    testing::writeFile(path, csv);
    Engine engine;
    engine.openDataFile(testing::withBackslashes(path));
    OutputDocument& output = engine.newOutputDocument();
    engine.runCommands(appletsCommand);
    ASSERT_EQ(output.count(), 4);
    const OutputItem& item = output.item(3);
    EXPECT_EQ(item.typeCode(), 5);
    EXPECT_EQ(item.label(), std::string(correlationsLabel));
    const PivotTable& table = *item.pivotTable();
    EXPECT_EQ(table.rowCount(), 21);
    EXPECT_EQ(table.columnCount(), 7);
    std::set<double> counts;
    for (int i = 0; i < 7; ++i)
        for (int j = i + 1; j < 7; ++j) counts.insert(table.cellValue(14 + i, j));
    EXPECT_GT(counts.size(), 5u);
}

// The tests are named by index, because the file names contain characters that GoogleTest does not
// accept in a test name.
INSTANTIATE_TEST_SUITE_P(BothFiles, ASampleDataFile,
                         ::testing::Values(SampleFile{employeeDataFileName, employeeDataShape},
                                           SampleFile{bankDataFileName, bankDataShape}),
                         [](const auto& info) { return info.index == 0 ? std::string("EmployeeData") : std::string("Bank"); });

TEST(TheSampleDataWriter, WritesBothFilesIntoTheFolder) {
    testing::TemporaryFolder folder;
    // Neither level of this folder exists yet, so the writer has to create both.
    const std::vector<std::string> paths = writeSampleData(folder.filePath("new/folder"));
    ASSERT_EQ(paths.size(), 2);
    // The order counts: other tests take the employee file with front() and the bank file with
    // back().
    EXPECT_TRUE(paths[0].ends_with("/Employee data.sav"));
    EXPECT_TRUE(paths[1].ends_with("/bank.sav"));
    EXPECT_EQ(testing::fileBytes(paths[0]), sampleDataCsv(employeeDataShape));
    EXPECT_EQ(testing::fileBytes(paths[1]), sampleDataCsv(bankDataShape));
}

}  // namespace
}  // namespace host::engine
