#include "host/engine/batch.h"

#include "host/engine/commands/commands.h"
#include "host/engine/kno/kno.h"
#include "host/engine/data/sample_data.h"

#include "engine_test_support.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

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

// ---- The locale ---------------------------------------------------------------------------------

// A decimal-comma locale for the process while it stands, as a desktop session gives one to the
// host (Qt takes it from the environment); the C locale again at its end. Made from the system's
// locale sources into `folder` where the system has none compiled; absent (`active()` false) where
// neither is possible.
class DecimalCommaLocale {
public:
    explicit DecimalCommaLocale(const std::string& folder) {
#ifdef _WIN32
        (void)folder;
        for (const char* name : {"German_Germany.1252", "de-DE", "German"})
            if (use(name)) return;
#else
        if (use("de_DE.UTF-8")) return;
        // The C library finds a locale of a folder of its own through LOCPATH alone.
        const std::string command = "localedef -i de_DE -f UTF-8 '" + folder + "/de_DE.UTF-8' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) return;
        ::setenv("LOCPATH", folder.c_str(), 1);
        madeHere_ = true;
        use("de_DE.UTF-8");
#endif
    }
    ~DecimalCommaLocale() {
        std::setlocale(LC_ALL, "C");
#ifndef _WIN32
        if (madeHere_) ::unsetenv("LOCPATH");
#endif
    }
    DecimalCommaLocale(const DecimalCommaLocale&) = delete;
    DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

    bool active() const { return active_; }

private:
    // Taken only where the C library then writes a decimal comma, the fault that the tests look for.
    bool use(const char* name) {
        if (std::setlocale(LC_ALL, name) == nullptr) return false;
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%.1f", 0.5);
        active_ = std::string(buffer) == "0,5";
        if (!active_) std::setlocale(LC_ALL, "C");
        return active_;
    }

    bool active_ = false;
    bool madeHere_ = false;
};

TEST_F(ABatchRun, SavesTheSameKnoUnderADecimalCommaLocaleAsUnderC) {
    testing::writeFile(commandsFile, appletsCommand);
    runBatch({dataFile, commandsFile, outputFile}, [] { return std::string(); });
    const std::string underC = testing::fileBytes(outputFile);
    const std::string sampleUnderC = sampleDataCsv(employeeDataShape);

    const DecimalCommaLocale locale(folder.path());
    if (!locale.active())
        GTEST_SKIP() << "no decimal-comma locale: de_DE.UTF-8 is not installed and localedef cannot make it";
    const std::string outputUnderComma = folder.filePath("comma.kno");
    runBatch({dataFile, commandsFile, outputUnderComma}, [] { return std::string(); });
    EXPECT_EQ(testing::fileBytes(outputUnderComma), underC);
    EXPECT_EQ(sampleDataCsv(employeeDataShape), sampleUnderC);
    // The cell texts are among what is compared: each variable's r with itself.
    EXPECT_NE(underC.find("\"1.000\""), std::string::npos);
}

}  // namespace
}  // namespace host::engine
