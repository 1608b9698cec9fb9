// The host against callers and surroundings that try to break it: texts that the bus cannot
// carry, relative and very long paths, and a standard error that nobody reads.
#include "host_calls.h"

#include "runtime/errors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace servicetest {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Spelled as raw UTF-8 bytes, so that the files written below hold exactly this sequence. The
// tests expect each noncharacter to come back as one `replacement`, not one for each of its three
// bytes.
constexpr char noncharacter[] = "\xEF\xBF\xBF";  // U+FFFF
constexpr char replacement[] = "\xEF\xBF\xBD";   // U+FFFD

// The last part comes from the table in runtime/errors.h, so a renamed error changes the
// expectation with it; only the prefix is fixed here.
std::string busErrorName(runtime::ErrorCode code) {
    return std::string("org.kestrum.Host1.Error.") + runtime::standardError(code).name;
}

// The stream is a temporary, closed at the end of the statement, so the text is on disk before the
// host is asked to open the file. The folder must exist already.
void writeFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A host whose every reply must come: a reply that the bus refused would leave the call waiting
// for its whole timeout, so the timeout is short.
class AHostFacingHostileInput : public AHost {
protected:
    // The first call also has the bus start the host, so these five seconds must cover that start
    // as well as the answer.
    void SetUp() override { connection->setMethodCallTimeout(std::chrono::seconds(5)); }

    std::string dataFile(const std::string& name, const std::string& text) {
        const fs::path path = bus.folder() / name;
        writeFile(path, text);
        return path.string();
    }
};

// Noncharacters in files.

TEST_F(AHostFacingHostileInput, AnswersAnErrorThatQuotesACellWithANoncharacter) {
    // The noncharacter stands in column b of the first data row. Opening the file must succeed,
    // since this call is outside `errorOf`; the cell is only refused when the command needs
    // numbers from it.
    const std::string path = dataFile("cell.csv", std::string("a,b\n1,x") + noncharacter + "y\n2,3\n");
    host.call<sdbus::ObjectPath>(root, applicationInterface, "OpenDataFile", path);
    // The last argument asks the host to run the command before it answers, which is what brings
    // the failure back as this call's error.
    const auto error = errorOf(
        [&] { host.invoke(root, applicationInterface, "RunCommands", std::string("CORRELATIONS /VARIABLES=a b ."), true); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->getName(), busErrorName(runtime::ErrorCode::HostCommandError));
    EXPECT_THAT(error->getMessage(), HasSubstr(std::string("\"x") + replacement + "y\""));
}

TEST_F(AHostFacingHostileInput, AnswersAnErrorThatQuotesANameWithANoncharacter) {
    // Both columns get the same name, so the file is refused on opening and the message has to
    // quote the name.
    const std::string name = std::string("a") + noncharacter;
    const std::string path = dataFile("names.csv", name + "," + name + "\n1,2\n");
    const auto error = errorOf([&] { host.invoke(root, applicationInterface, "OpenDataFile", path); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->getName(), busErrorName(runtime::ErrorCode::HostFileFormat));
    EXPECT_THAT(error->getMessage(), HasSubstr(std::string("\"a") + replacement + "\" is used twice"));
}

TEST_F(AHostFacingHostileInput, ReadsTheItemsAndCellsOfAKnoFileWithNoncharacters) {
    // The noncharacter enters in two ways. The label holds the JSON escape, which the raw string
    // literal passes on with its backslash, and the cell holds the bytes themselves. Replacing
    // only one kind on the way out would fail one of the two checks below.
    const std::string path = dataFile(
        "marks.kno", std::string(R"({"format":"kestrum-output","version":1,"items":[{"type":5,"label":"T\uffff",)") +
                         R"("table":{"title":"","rows":["r"],"columns":["c"],"footnotes":[],"cells":[[1,"x)" +
                         noncharacter + R"(",false]]}}]})");
    const std::string output = host.call<sdbus::ObjectPath>(root, applicationInterface, "OpenOutputFile", path);
    const std::string items = host.call<sdbus::ObjectPath>(output, outputDocumentInterface, "Items");
    const std::string item = host.call<sdbus::ObjectPath>(items, itemsInterface, "GetItem", 0);
    EXPECT_EQ(host.get<std::string>(item, itemInterface, "Label"), std::string("T") + replacement);
    const std::string table = host.call<sdbus::ObjectPath>(item, itemInterface, "Activate");
    const std::string cells = host.call<sdbus::ObjectPath>(table, tableInterface, "GetDataCells");
    EXPECT_EQ(host.call<std::string>(cells, cellsInterface, "GetCellText", 0, 0), std::string("x") + replacement);
}

// Paths.

TEST_F(AHostFacingHostileInput, QuotesALongPathCutWithItsLength) {
    // 1 << 20 is 1,048,576 letters; with the leading slash and "/x.sav" the path has 1,048,583
    // bytes, and that is the number the message must give.
    const std::string path = "/" + std::string(std::size_t{1} << 20, 'p') + "/x.sav";
    const auto error = errorOf([&] { host.invoke(root, applicationInterface, "OpenDataFile", path); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->getName(), busErrorName(runtime::ErrorCode::HostBadPath));
    EXPECT_LT(error->getMessage().size(), 400u);
    // The cut must keep the end of the path, where the file name stands, and give the length of
    // the whole path, not of the part quoted.
    EXPECT_THAT(error->getMessage(), HasSubstr("/x.sav\" (" + std::to_string(path.size()) + " bytes in all)"));
}

struct RelativePathCase {
    const char* name;
    std::function<void(HostCalls&)> operation;
};

// GoogleTest finds this by argument type when it prints a parameter. Without it a failure would
// show the bytes of the struct, which holds a function and so has no printed form.
void PrintTo(const RelativePathCase& param, std::ostream* out) { *out << param.name; }

// A host started by hand in a working folder of the test's own, where a relative path taken
// would land.
class ARelativePath : public ::testing::TestWithParam<RelativePathCase> {
protected:
    // A child process inherits the working folder at its start, so the host must be started
    // between the two changes of `current_path`. The folder belongs to the whole test process and
    // is put back at once. Waiting for the host matters too: a call made earlier could have the
    // bus start another host, in another folder.
    void SetUp() override {
        const fs::path before = fs::current_path();
        fs::create_directories(bus.folder() / "work");
        fs::copy_file(testbus::sampleFolder() / "bank.sav", bus.folder() / "work" / "bank.sav");
        fs::current_path(bus.folder() / "work");
        started = bus.startHost();
        fs::current_path(before);
        ASSERT_TRUE(bus.waitForHost());
        connection->setMethodCallTimeout(std::chrono::seconds(5));
    }

    // Members are destroyed in reverse order: the connection first, then the host process, and the
    // bus they both use last.
    testbus::PrivateBus bus;
    std::unique_ptr<testbus::HostProcess> started;
    std::unique_ptr<sdbus::IConnection> connection = sdbus::createSessionBusConnectionWithAddress(bus.address());
};

TEST_P(ARelativePath, IsABadPathSayingThatAFullOneIsNeeded) {
    HostCalls host(*connection);
    const auto error = errorOf([&] { GetParam().operation(host); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->getName(), busErrorName(runtime::ErrorCode::HostBadPath));
    EXPECT_THAT(error->getMessage(), HasSubstr("is not a full path"));
    // The host works in "work" below the bus's folder, so "../x.kno" would land here if SaveAs
    // took it.
    EXPECT_FALSE(fs::exists(bus.folder() / "x.kno"));
    // The name must still belong to the process started in SetUp; a host that died and was started
    // again by the bus would have another process id.
    EXPECT_EQ(bus.hostProcess(), started->pid());
}

INSTANTIATE_TEST_SUITE_P(
    Table, ARelativePath,
    ::testing::Values(RelativePathCase{"OpenDataFile",
                                       [](HostCalls& host) {
                                           // SetUp copied this file into the host's working
                                           // folder, so the path is refused for being relative,
                                           // not because nothing is there.
                                           host.invoke(root, applicationInterface, "OpenDataFile", std::string("bank.sav"));
                                       }},
                      RelativePathCase{"OpenOutputFile",
                                       [](HostCalls& host) {
                                           host.invoke(root, applicationInterface, "OpenOutputFile", std::string("../x.kno"));
                                       }},
                      RelativePathCase{"SaveAs",
                                       [](HostCalls& host) {
                                           // The document must exist before SaveAs can be tried.
                                           // Should this call fail instead, `errorOf` would catch
                                           // that error too, and the check of its name would tell
                                           // the two apart.
                                           const std::string output =
                                               host.call<sdbus::ObjectPath>(root, applicationInterface, "NewOutputDocument");
                                           host.invoke(output, outputDocumentInterface, "SaveAs", std::string("../x.kno"));
                                       }}),
    [](const auto& info) { return std::string(info.param.name); });

// A standard error that nobody reads.

// Starts kestrum-host with its standard error on a pipe whose reading end is closed already.
pid_t startWithUnreadStandardError(const std::vector<std::string>& arguments) {
    // The argument list is built before the fork, so that the child has only system calls left to
    // make. The pointers in `argv` point into `words`, which must not change after they are taken.
    std::vector<std::string> words{testbus::hostProgram().string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    int ends[2];
    if (::pipe(ends) != 0) return -1;
    // Gives -1 when the fork fails, as when the pipe fails. The parent closes both ends below,
    // because a reading end kept open here would let the host's writes succeed. A program that
    // cannot be run ends with 127, which neither test below expects.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(ends[1], STDERR_FILENO);
        ::close(ends[0]);
        ::close(ends[1]);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(ends[0]);
    ::close(ends[1]);
    return pid;
}

class AHostWithNoReaderOfItsErrors : public ::testing::Test {
protected:
    testbus::PrivateBus bus;
};

TEST_F(AHostWithNoReaderOfItsErrors, ServesOnAfterReportingAFailureThere) {
    testbus::HostProcess started(startWithUnreadStandardError({}), bus.folder() / "none.out", bus.folder() / "none.err");
    ASSERT_TRUE(bus.waitForHost());
    auto connection = sdbus::createSessionBusConnectionWithAddress(bus.address());
    HostCalls host(*connection);
    // Sent without waiting, a failing command is reported on standard error and in an output
    // document made for it (output/1), once the next call that waits has run it.
    host.invoke(root, applicationInterface, "RunCommands", std::string("FREQUENCIES ."), false);
    // An empty command that waits makes the host run the deferred one first. The earlier failure
    // must not come back as the error of this call.
    EXPECT_FALSE(errorOf([&] { host.invoke(root, applicationInterface, "RunCommands", std::string(), true); }));
    // Number 2 shows that the failed command did get its own document, number 1.
    EXPECT_EQ(host.call<sdbus::ObjectPath>(root, applicationInterface, "NewOutputDocument"),
              "/org/kestrum/Host1/output/2");
    EXPECT_EQ(bus.hostProcess(), started.pid());
    host.invoke(root, applicationInterface, "ShutDown");
    EXPECT_EQ(started.waitForExit(), 0);
}

TEST_F(AHostWithNoReaderOfItsErrors, EndsABatchThatFailsWithItsFailureStatus) {
    // missing.sav is never written, so the batch fails at its data. Status 1 must come from the
    // host's own ending, although its message cannot be delivered.
    testbus::HostProcess started(
        startWithUnreadStandardError({"--data", (bus.folder() / "missing.sav").string(), "--run", "-", "--save",
                                      (bus.folder() / "out.kno").string()}),
        bus.folder() / "none.out", bus.folder() / "none.err");
    EXPECT_EQ(started.waitForExit(), 1);
}

}  // namespace
}  // namespace servicetest
