// The paths that the engine takes: full ones alone, whatever the host's working folder, and
// quoted in errors at a length a person can read.
#include "host/engine/batch.h"
#include "host/engine/engine.h"
#include "host/engine/kno/kno.h"
#include "host/engine/data/sample_data.h"

#include "engine_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace host::engine {
namespace {

using runtime::ErrorCode;
using testing::appletsCommand;
using testing::errorOf;
using testing::numberOf;

// One path with the expected answer for each system, since the same text can be full on one and
// not on the other: "/home/you/x.kno" starts at the root on POSIX but names no drive on Windows.
struct PathForm {
    const char* name;
    const char* path;
    bool fullHere;     // on this system's rules: POSIX
    bool fullOnWindows;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in messages instead
// of its raw bytes.
void PrintTo(const PathForm& param, std::ostream* out) { *out << param.name; }

class APathForm : public ::testing::TestWithParam<PathForm> {};

TEST_P(APathForm, IsFullOnlyWhereItNamesItsFileFromTheRoot) {
#ifdef _WIN32
    // A build checks only the column of its own system; the other column is checked where the
    // tests are built for that one.
    EXPECT_EQ(isFullPath(GetParam().path), GetParam().fullOnWindows);
#else
    EXPECT_EQ(isFullPath(GetParam().path), GetParam().fullHere);
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Table, APathForm,
    ::testing::Values(PathForm{"FromTheRoot", "/home/you/x.kno", true, false},
                      PathForm{"FromTheRootWithBackslashes", "\\data\\x.sav", true, false},
                      PathForm{"DrivePath", "C:\\data\\x.sav", false, true},
                      PathForm{"DrivePathWithSlashes", "d:/data/x.sav", false, true},
                      PathForm{"RelativeToADrivesFolder", "C:x.sav", false, false},
                      PathForm{"UncPath", "\\\\server\\share\\x.sav", true, true},
                      PathForm{"UncPathWithSlashes", "//server/share/x.sav", true, true},
                      PathForm{"FileNameAlone", "x.kno", false, false},
                      PathForm{"ParentFolder", "../x.kno", false, false},
                      PathForm{"ParentFolderWithABackslash", "..\\x.kno", false, false},
                      PathForm{"ThisFolder", "./x.kno", false, false},
                      PathForm{"HomeOfTheShell", "~/x.kno", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The engine in a working folder of the test's own, so that a relative path taken would land in
// the test's folder.
class AnEngineInAWorkingFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // One level below the test's folder, so that "../x.kno" would still land inside that
        // folder.
        std::filesystem::create_directory(testing::pathOf(folder.filePath("work")));
        std::filesystem::current_path(testing::pathOf(folder.filePath("work")));
        // The sample files go into the working folder itself, so the bare name "Employee data.sav"
        // would be found if relative paths were accepted.
        data = writeSampleData(folder.filePath("work")).front();
    }
    // The working folder belongs to the whole process. It must be put back before the temporary
    // folder is destroyed, and TearDown runs ahead of the members' destructors.
    void TearDown() override { std::filesystem::current_path(before); }

    // Initialised when the fixture is constructed, thus before SetUp changes the working folder.
    const std::filesystem::path before = std::filesystem::current_path();
    testing::TemporaryFolder folder;
    std::string data;
    Engine engine;
};

struct RelativePathCase {
    const char* name;
    // Gets the fixture's engine and is expected to throw; the test catches the error and looks at
    // what is left behind.
    std::function<void(Engine&)> operation;
};

void PrintTo(const RelativePathCase& param, std::ostream* out) { *out << param.name; }

// Takes WithParamInterface rather than TestWithParam, because the latter derives from
// ::testing::Test as well and the fixture would then have that base twice.
class ARelativePath : public AnEngineInAWorkingFolder, public ::testing::WithParamInterface<RelativePathCase> {};

TEST_P(ARelativePath, IsABadPathSayingThatAFullOneIsNeeded) {
    const auto error = errorOf([&] { GetParam().operation(engine); });
    EXPECT_EQ(error.number, numberOf(ErrorCode::HostBadPath));
    EXPECT_NE(error.description.find("is not a full path; give the whole path of the file"), std::string::npos)
        << error.description;
    EXPECT_TRUE(engine.dataDocuments().empty());
    // Three of the cases create one output document themselves, so one is allowed; a second would
    // mean that the refused open had added its own.
    EXPECT_LE(engine.outputDocuments().size(), 1u);
    // This is where "../x.kno" leads from the working folder, so a save that went ahead would be
    // seen here.
    EXPECT_FALSE(testing::fileExists(folder.filePath("x.kno")));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ARelativePath,
    ::testing::Values(
        RelativePathCase{"OpenDataFile", [](Engine& engine) { engine.openDataFile("Employee data.sav"); }},
        RelativePathCase{"OpenOutputFile",
                         [](Engine& engine) {
                             OutputDocument& document = engine.newOutputDocument();
                             // Saves the file under its full path first. It then really exists
                             // where "../y.kno" points, so the refusal that follows is about the
                             // form of the path and not about a missing file.
                             saveKno(document, testing::utf8(std::filesystem::absolute("../y.kno")));
                             engine.openOutputFile("../y.kno");
                         }},
        RelativePathCase{"SaveAs", [](Engine& engine) { engine.saveOutputDocument(engine.newOutputDocument(), "../x.kno"); }},
        RelativePathCase{"SaveAsWithABackslash",
                         [](Engine& engine) { engine.saveOutputDocument(engine.newOutputDocument(), "..\\x.kno"); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AnEngineInAWorkingFolder, KeepsTheFullPathOfADocumentAsGiven) {
    // The path is compared as text: the engine must keep it letter for letter, for an opened data
    // file as for a saved output document.
    EXPECT_EQ(engine.openDataFile(data).path(), data);
    OutputDocument& output = engine.newOutputDocument();
    engine.saveOutputDocument(output, folder.filePath("x.kno"));
    EXPECT_EQ(output.path(), folder.filePath("x.kno"));
}

TEST_F(AnEngineInAWorkingFolder, RunsABatchWithPathsRelativeToItsWorkingFolder) {
    // The batch, unlike the engine, accepts relative paths: "commands.txt" is looked up in work,
    // and "../out.kno" ends up one level higher, in the test's folder.
    testing::writeFile(folder.filePath("work/commands.txt"), appletsCommand);
    runBatch({"Employee data.sav", "commands.txt", "../out.kno"}, [] { return std::string(); });
    // Reading the saved file back shows that the whole run reached it: log, title, notes and
    // table.
    EXPECT_EQ(openKno(folder.filePath("out.kno"))->count(), 4);
}

TEST(AnErrorOnAPath, QuotesALongPathCutWithItsLength) {
    // 16 << 20 is 16,777,216 letters; with the slash in front and the six characters of "/x.sav"
    // the path has 16,777,223 bytes.
    const std::string path = "/" + std::string(std::size_t{16} << 20, 'p') + "/x.sav";
    Engine engine;
    const auto error = errorOf([&] { engine.openDataFile(path); });
    EXPECT_EQ(error.number, numberOf(ErrorCode::HostBadPath));
    // The failure message is cut as well, or a failing test would print megabytes.
    EXPECT_LT(error.description.size(), 400u) << error.description.substr(0, 400);
    // The end of the path must survive the cut, with the file name and some letters before it,
    // followed by the full length.
    EXPECT_NE(error.description.find("pppp/x.sav\" (" + std::to_string(path.size()) + " bytes in all)"),
              std::string::npos)
        << error.description.substr(0, 400);
}

}  // namespace
}  // namespace host::engine
