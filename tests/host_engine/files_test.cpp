#include "host/engine/system/files.h"

#include "host/engine/batch.h"
#include "host/engine/commands/commands.h"
#include "host/engine/data/data_file.h"
#include "host/engine/kno/kno.h"

#include "engine_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace host::engine {
namespace {

using runtime::ErrorCode;
using testing::errorOf;
using testing::numberOf;

// Inputs that would not fit in memory, or would never end, are refused before they are read.
struct Unreadable {
    const char* name;
    std::uint64_t size;                  // of a sparse file made for the case; 0 for a device
    void (*read)(const std::string& path);
    const char* message;                 // a part of the description
};

void PrintTo(const Unreadable& param, std::ostream* out) { *out << param.name; }

class AnInputThatCannotFit : public ::testing::TestWithParam<Unreadable> {};

TEST_P(AnInputThatCannotFit, IsRefusedBeforeItIsRead) {
    testing::TemporaryFolder folder;
    std::string path = "/dev/zero";
    if (GetParam().size > 0) {
        path = folder.filePath("large");
        testing::writeFile(path, "");
        std::filesystem::resize_file(testing::pathOf(path), GetParam().size);  // no disk space: a hole
    }
    const auto error = errorOf([&] { GetParam().read(path); });
    EXPECT_EQ(error.number, numberOf(ErrorCode::HostBadPath));
    EXPECT_NE(error.description.find(GetParam().message), std::string::npos) << error.description;
}

void readData(const std::string& path) { readDataFile(path); }
void readKno(const std::string& path) { openKno(path); }
void readCommands(const std::string& path) {
    testing::TemporaryFolder folder;
    runBatch({"", path, folder.filePath("out.kno")}, [] { return std::string(); });
}

const Unreadable unreadables[] = {
    {"DataFileOverItsLimit", maxDataFileBytes + 1, readData, "is larger than the"},
    {"KnoFileOverItsLimit", maxKnoFileBytes + 1, readKno, "is larger than the"},
    {"CommandsFileOverItsLimit", maxCommandBytes + 1, readCommands, "is larger than the 16 MiB"},
#ifndef _WIN32
    {"DataFileThatIsADevice", 0, readData, "\"/dev/zero\" is a device, not a file"},
    {"KnoFileThatIsADevice", 0, readKno, "\"/dev/zero\" is a device, not a file"},
    {"CommandsFileThatIsADevice", 0, readCommands, "\"/dev/zero\" is a device, not a file"},
#endif
};

INSTANTIATE_TEST_SUITE_P(Table, AnInputThatCannotFit, ::testing::ValuesIn(unreadables),
                         [](const auto& info) { return std::string(info.param.name); });

#ifndef _WIN32

namespace fs = std::filesystem;

// A save over what stands at the target: the POSIX half, where links, pipes, owners and modes are.
class ASave : public ::testing::Test {
protected:
    void save(const std::string& path) { writeFileAtomically(path, "new"); }

    static mode_t modeOf(const std::string& path) {
        struct stat status {};
        EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
        return status.st_mode;
    }

    // The names in the folder that start with a dot, as temporary files of a save do.
    std::vector<std::string> hiddenNames() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(testing::pathOf(folder.path())))
            if (std::string name = testing::utf8(entry.path().filename()); name.front() == '.')
                names.push_back(std::move(name));
        std::sort(names.begin(), names.end());
        return names;
    }

    testing::TemporaryFolder folder;
};

struct LinkChain {
    const char* name;
    // Makes the links under the folder; gives the path saved to and the file it leads to.
    std::pair<std::string, std::string> (*make)(const std::string& folder);
};

void PrintTo(const LinkChain& param, std::ostream* out) { *out << param.name; }

class ASaveThroughALink : public ASave, public ::testing::WithParamInterface<LinkChain> {};

TEST_P(ASaveThroughALink, ReplacesTheFileItLeadsToAndKeepsTheLink) {
    const auto [link, target] = GetParam().make(folder.path());
    save(link);
    EXPECT_TRUE(S_ISLNK(modeOf(link)));
    EXPECT_EQ(testing::fileBytes(target), "new");
    EXPECT_TRUE(S_ISREG(modeOf(target)));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ASaveThroughALink,
    ::testing::Values(
        LinkChain{"ToAFile",
                  [](const std::string& folder) {
                      testing::writeFile(folder + "/target.kno", "old");
                      fs::create_symlink(folder + "/target.kno", folder + "/link.kno");
                      return std::pair{folder + "/link.kno", folder + "/target.kno"};
                  }},
        LinkChain{"ThroughRelativeLinksAcrossFolders",
                  [](const std::string& folder) {
                      fs::create_directories(folder + "/a/b");
                      testing::writeFile(folder + "/a/b/target.kno", "old");
                      fs::create_symlink("b/target.kno", folder + "/a/second.kno");
                      fs::create_symlink("a/second.kno", folder + "/first.kno");
                      return std::pair{folder + "/first.kno", folder + "/a/b/target.kno"};
                  }},
        LinkChain{"ToNothingYet",
                  [](const std::string& folder) {
                      fs::create_symlink("made.kno", folder + "/link.kno");
                      return std::pair{folder + "/link.kno", folder + "/made.kno"};
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

struct NoFile {
    const char* name;
    std::string (*make)(const std::string& folder);  // gives the path saved to
    const char* message;                              // a part of the description
};

void PrintTo(const NoFile& param, std::ostream* out) { *out << param.name; }

class ASaveOverWhatIsNoFile : public ASave, public ::testing::WithParamInterface<NoFile> {};

TEST_P(ASaveOverWhatIsNoFile, IsRefusedAndLeavesItAsItWas) {
    const std::string path = GetParam().make(folder.path());
    const mode_t before = modeOf(path);
    const auto error = errorOf([&] { save(path); });
    EXPECT_EQ(error.number, numberOf(ErrorCode::HostBadPath));
    EXPECT_NE(error.description.find(GetParam().message), std::string::npos) << error.description;
    EXPECT_EQ(modeOf(path), before);
    EXPECT_EQ(hiddenNames(), std::vector<std::string>{}) << "a temporary file is left";
}

std::string namedPipe(const std::string& folder) {
    const std::string path = folder + "/pipe.kno";
    EXPECT_EQ(::mkfifo(path.c_str(), 0644), 0);
    return path;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ASaveOverWhatIsNoFile,
    ::testing::Values(
        NoFile{"Folder",
               [](const std::string& folder) {
                   fs::create_directory(folder + "/out.kno");
                   return folder + "/out.kno";
               },
               "is a folder, not a file"},
        NoFile{"NamedPipe", namedPipe, "it is a named pipe, not a file"},
        NoFile{"LinkToANamedPipe",
               [](const std::string& folder) {
                   fs::create_symlink(namedPipe(folder), folder + "/link.kno");
                   return folder + "/link.kno";
               },
               "it is a named pipe, not a file"},
        NoFile{"Socket",
               [](const std::string& folder) {
                   const std::string path = folder + "/socket.kno";
                   sockaddr_un address{};
                   address.sun_family = AF_UNIX;
                   path.copy(address.sun_path, sizeof address.sun_path - 1);
                   const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
                   EXPECT_EQ(::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
                   ::close(descriptor);
                   return path;
               },
               "it is a socket, not a file"},
        NoFile{"LoopOfLinks",
               [](const std::string& folder) {
                   fs::create_symlink("second.kno", folder + "/first.kno");
                   fs::create_symlink("first.kno", folder + "/second.kno");
                   return folder + "/first.kno";
               },
               "leads through more than 40 links"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ASave, KeepsThePermissionsOfTheReplacedFile) {
    const std::string path = folder.filePath("out.kno");
    testing::writeFile(path, "old");
    ::chmod(path.c_str(), 0640);
    save(path);
    EXPECT_EQ(modeOf(path) & 07777, 0640u);
}

TEST_F(ASave, GivesANewFileTheUsualMode) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    save(folder.filePath("out.kno"));
    EXPECT_EQ(modeOf(folder.filePath("out.kno")) & 07777, 0666u & ~mask);
}

// The administrator may replace a read-only file, and keeps it read-only; anyone else is refused.
TEST_F(ASave, OverAReadOnlyFileIsRefusedExceptToTheAdministrator) {
    const std::string path = folder.filePath("out.kno");
    testing::writeFile(path, "old");
    ::chmod(path.c_str(), 0444);
    const auto error = errorOf([&] { save(path); });
    if (::geteuid() == 0) {
        EXPECT_FALSE(error.raised) << error.description;
        EXPECT_EQ(testing::fileBytes(path), "new");
    } else {
        EXPECT_EQ(error.number, numberOf(ErrorCode::HostBadPath));
        EXPECT_NE(error.description.find("read-only or another user's"), std::string::npos) << error.description;
        EXPECT_EQ(testing::fileBytes(path), "old");
    }
    EXPECT_EQ(modeOf(path) & 07777, 0444u);
}

TEST_F(ASave, ByTheAdministratorKeepsTheOwnerOfAnotherUsersFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "only the administrator can give a file to another user";
    const std::string path = folder.filePath("out.kno");
    testing::writeFile(path, "old");
    constexpr uid_t nobody = 65534;
    ASSERT_EQ(::chown(path.c_str(), nobody, nobody), 0);
    ::chmod(path.c_str(), 0604);
    save(path);
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, nobody);
    EXPECT_EQ(status.st_gid, nobody);
    EXPECT_EQ(status.st_mode & 07777, 0604u);
    EXPECT_EQ(testing::fileBytes(path), "new");
}

// The process number of a process that has ended.
pid_t endedProcess() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

void makeTemporary(const std::string& path, int minutesOld) {
    testing::writeFile(path, "half");
    const auto written = fs::file_time_type::clock::now() - std::chrono::minutes(minutesOld);
    fs::last_write_time(testing::pathOf(path), written);
}

// Whatever their target: a killed save of another name leaves its temporary in the same folder.
TEST_F(ASave, RemovesTheStaleTemporaryFilesThatKilledSavesInItsFolderLeft) {
    const std::string ended = std::to_string(endedProcess()), running = std::to_string(::getpid());
    makeTemporary(folder.filePath(".out.kno.save-" + ended + "-Killed"), 2);
    makeTemporary(folder.filePath(".other.kno.save-" + ended + "-Killed"), 2);
    makeTemporary(folder.filePath(".out.kno.save-" + running + "-Old123"), 61);
    makeTemporary(folder.filePath(".out.kno.save-" + running + "-Runnin"), 2);
    makeTemporary(folder.filePath(".out.kno.save-" + ended + "-Young1"), 0);  // perhaps another computer's
    makeTemporary(folder.filePath(".notes.save-draft"), 120);                  // no temporary of ours
    save(folder.filePath("out.kno"));
    std::vector<std::string> kept{".notes.save-draft", ".out.kno.save-" + ended + "-Young1",
                                  ".out.kno.save-" + running + "-Runnin"};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(hiddenNames(), kept);
}

// A file name may have 255 bytes; the temporary beside it must fit that too, whatever the
// target's length.
struct LongName {
    const char* name;
    std::string fileName;
    bool exists;
};

void PrintTo(const LongName& param, std::ostream* out) { *out << param.name; }

class ASaveToALongName : public ASave, public ::testing::WithParamInterface<LongName> {};

TEST_P(ASaveToALongName, ReplacesItAndLeavesNoTemporaryFile) {
    const std::string path = folder.filePath(GetParam().fileName);
    if (GetParam().exists) testing::writeFile(path, "old");
    const auto error = errorOf([&] { save(path); });
    EXPECT_FALSE(error.raised) << error.description;
    EXPECT_EQ(testing::fileBytes(path), "new");
    EXPECT_EQ(hiddenNames(), std::vector<std::string>{});
}

std::string twoByteLetters(std::size_t count) {
    std::string letters;
    for (std::size_t i = 0; i < count; ++i) letters += "\xc3\xa9";
    return letters;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ASaveToALongName,
    ::testing::Values(LongName{"NewOf238Bytes", std::string(234, 'n') + ".kno", false},
                      LongName{"NewOf255Bytes", std::string(251, 'n') + ".kno", false},
                      LongName{"ExistingOf255Bytes", std::string(251, 'e') + ".kno", true},
                      LongName{"ExistingOf255BytesInTwoByteLetters", twoByteLetters(125) + "x.kno", true}),
    [](const auto& info) { return std::string(info.param.name); });

#endif

}  // namespace
}  // namespace host::engine
