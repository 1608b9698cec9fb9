#include "host/engine/batch.h"

#include "host/engine/commands.h"
#include "host/engine/kno.h"
#include "host/engine/sample_data.h"

#include "engine_test_support.h"

#include <gtest/gtest.h>

namespace host::engine {
namespace {

using runtime::ErrorCode;
using testing::errorOf;
using testing::appletsCommand;
using testing::numberOf;

class ABatchRun : public ::testing::Test {
protected:
    void SetUp() override {
        dataFile = writeSampleData(folder.path()).front();
        commandsFile = folder.filePath("commands.txt");
        outputFile = folder.filePath("out.kno");
    }

    testing::TemporaryFolder folder;
    std::string dataFile, commandsFile, outputFile;
};

TEST_F(ABatchRun, SavesTheOutputOfTheCommandsFile) {
    testing::writeFile(commandsFile, appletsCommand);
    runBatch({dataFile, commandsFile, outputFile}, [] { return std::string(); });
    const auto document = openKno(outputFile);
    ASSERT_EQ(document->count(), 4);
    EXPECT_EQ(document->item(3).pivotTable()->rowCount(), 21);
}

TEST_F(ABatchRun, ReadsTheCommandsFromStandardInputForADash) {
    runBatch({dataFile, "-", outputFile}, [] { return std::string(appletsCommand); });
    EXPECT_EQ(openKno(outputFile)->count(), 4);
}

TEST_F(ABatchRun, ThatFailsLeavesAnEarlierOutputFileAsItWas) {
    testing::writeFile(outputFile, "earlier");
    testing::writeFile(commandsFile, "CORRELATIONS /VARIABLES=educ wage .");
    const auto error = errorOf([&] { runBatch({dataFile, commandsFile, outputFile}, [] { return std::string(); }); });
    EXPECT_EQ(error.number, numberOf(ErrorCode::HostCommandError));
    EXPECT_EQ(testing::fileBytes(outputFile), "earlier");
}

TEST_F(ABatchRun, ThatFailsWritesNoOutputFile) {
    const auto error = errorOf([&] {
        runBatch({folder.filePath("missing.sav"), "-", outputFile},
                 [] { return std::string(appletsCommand); });
    });
    EXPECT_EQ(error.number, numberOf(ErrorCode::HostBadPath));
    EXPECT_FALSE(testing::fileExists(outputFile));
}

TEST_F(ABatchRun, RefusesCommandsFromStandardInputOverTheirLimit) {
    const auto error = errorOf([&] {
        runBatch({dataFile, "-", outputFile}, [] { return std::string(maxCommandBytes + 1, ' '); });
    });
    EXPECT_EQ(error.number, numberOf(ErrorCode::HostBadPath));
    EXPECT_NE(error.description.find("longer than the 16 MiB"), std::string::npos) << error.description;
    EXPECT_FALSE(testing::fileExists(outputFile));
}

}  // namespace
}  // namespace host::engine
