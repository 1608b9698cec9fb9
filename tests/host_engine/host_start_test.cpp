// kestrum-host as scripts run it: a batch job runs on the engine alone, and every other command
// line reaches the whole host, which answers it as before (its messages, its exit statuses).
#include "host/engine/kno/kno.h"

#include "engine_test_support.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <fcntl.h>

#include <string>
#include <vector>

extern char** environ;

namespace host::engine {
namespace {

struct Outcome {
    int status = -1;
    std::string standardOutput, standardError;
};

Outcome runHost(const std::vector<std::string>& arguments, const testing::TemporaryFolder& folder) {
    const std::string out = folder.filePath("stdout.txt"), err = folder.filePath("stderr.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> words{KESTRUM_TESTED_HOST};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    Outcome outcome;
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, KESTRUM_TESTED_HOST, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return outcome;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.standardOutput = testing::fileBytes(out);
    outcome.standardError = testing::fileBytes(err);
    return outcome;
}

class TheHostProgram : public ::testing::Test {
protected:
    void SetUp() override {
        testing::writeFile(data, "a,b\n1,2\n2,3.5\n3,3\n4,7\n");
        testing::writeFile(commands, "CORRELATIONS /VARIABLES=a b .\n");
    }

    testing::TemporaryFolder folder;
    const std::string data = folder.filePath("data.csv"), commands = folder.filePath("commands.txt");
    const std::string output = folder.filePath("out.kno");
};

TEST_F(TheHostProgram, RunsABatchJobGivenEitherWay) {
    for (const auto& arguments : {std::vector<std::string>{"--data", data, "--run", commands, "--save", output},
                                  std::vector<std::string>{"--save=" + output, "--run=" + commands, "--data=" + data}}) {
        const Outcome outcome = runHost(arguments, folder);
        EXPECT_EQ(outcome.status, 0) << outcome.standardError;
        EXPECT_EQ(outcome.standardError, "");
        EXPECT_EQ(openKno(output)->count(), 4);
        testing::writeFile(output, "");
    }
}

TEST_F(TheHostProgram, NamesItselfAndTheFaultOfAFailedBatchJob) {
    const Outcome outcome = runHost({"--data", data, "--run", folder.filePath("missing.txt"), "--save", output}, folder);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.standardError.rfind("kestrum-host: ", 0), 0u) << outcome.standardError;
    EXPECT_NE(outcome.standardError.find("missing.txt"), std::string::npos) << outcome.standardError;
    EXPECT_FALSE(testing::fileExists(output));
}

// Command lines that the batch start leaves to the whole host.
TEST_F(TheHostProgram, AnswersEveryOtherCommandLineAsTheWholeHost) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char* standardOutput;  // a part of it
        const char* standardError;   // a part of it
    };
    const Case cases[] = {
        {{"--data", data, "--save", output}, 2, "", "the batch mode needs --run and --save"},
        {{"--data", data, "--run", commands, "--save", output, "extra"}, 2, "", "unexpected argument \"extra\""},
        {{"--version"}, 0, "kestrum-host", ""},
        {{"--help"}, 0, "--data <FILE>", ""},
        {{"--data", data, "--run", commands, "--save", output, "--register"}, 2, "",
         "--register and --unregister go alone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front() + " ... " + c.arguments.back());
        const Outcome outcome = runHost(c.arguments, folder);
        EXPECT_EQ(outcome.status, c.status) << outcome.standardError;
        EXPECT_NE(outcome.standardOutput.find(c.standardOutput), std::string::npos) << outcome.standardOutput;
        EXPECT_NE(outcome.standardError.find(c.standardError), std::string::npos) << outcome.standardError;
        EXPECT_FALSE(testing::fileExists(output));
    }
}

}  // namespace
}  // namespace host::engine
