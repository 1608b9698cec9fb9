// The store over its file: loading, the atomic locked update, following the file as other programs
// change it, the key rules and the default place.
#include "platform/regfile/regfile_store.h"
#include "runtime/errors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using platform::RegistryValue;
using runtime::Text;
using runtime::TextView;
using testing::HasSubstr;

// Builds the expected value as the store holds it, type and UTF-16LE bytes with the terminating
// zero, so comparisons are of bytes and not of text.
RegistryValue sz(TextView text) { return {platform::REG_SZ, platform::registryString(text)}; }

// A file that can't be opened is recorded as a failure and read as empty. The caller goes on,
// since a function that returns a value can't use ASSERT.
std::string readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    EXPECT_TRUE(file.is_open()) << path;
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Writes in place: an existing file keeps its inode and permissions, unlike one replaced by a
// save. The ASSERT leaves only this helper, not the test that called it.
void writeFile(const fs::path& path, std::string_view bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    ASSERT_TRUE(file.is_open()) << path;
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A fresh folder of its own, removed with everything in it.
class TemporaryFolder {
public:
    // mkdtemp replaces the X letters in the string it is given, so it needs a buffer of its own to
    // write to, and path_ is set only afterwards.
    TemporaryFolder() {
        std::string name = (fs::temp_directory_path() / "regfile-test-XXXXXX").string();
        if (::mkdtemp(name.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
        path_ = name;
    }
    // Two copies would own the same folder, and the first to be destroyed would remove it under
    // the other.
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    ~TemporaryFolder() {
        // The overload with an error code does not throw for file system errors, which would end
        // the program if it happened in a destructor.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

class ARegistryFile : public testing::Test {
protected:
    // Must stay before path, which is built from it: members are initialised in the order they are
    // declared.
    TemporaryFolder folder;
    // The fixture does not create the folder kestrum-platform. Tests that go through save or
    // update rely on the store to make it, and those that write the file themselves create it
    // first.
    const fs::path path = folder.path() / "kestrum-platform" / "HKEY_CURRENT_USER.reg";
    const Text keyA = u"HKEY_CURRENT_USER\\Software\\A";
    const Text keyB = u"HKEY_CURRENT_USER\\Software\\B";
};

// Loading replaces what the store held, it does not add to it: the old value goes, although there
// is no file to read. The root key stays, so the registry is empty and not absent.
TEST_F(ARegistryFile, ThatIsMissingIsAnEmptyRegistry) {
    regfile::RegFileStore store;
    store.setValue(keyA, u"old", sz(u"x"));
    store.load(path);
    EXPECT_TRUE(store.keyExists(u"HKEY_CURRENT_USER"));
    EXPECT_TRUE(store.subKeys(u"HKEY_CURRENT_USER").empty());
}

// The registry names the programs that automation starts: another user who could write into its
// folder could have an applet start a program of theirs.
TEST_F(ARegistryFile, ThatIsSavedFirstMakesItsFolderForItsUserAloneWhateverTheUmask) {
    regfile::RegFileStore store;
    store.setValue(keyA, u"Directory", sz(u"C:\\STATS"));
    // With an umask of 0 nothing is taken from the mode that the store asks for, so the private
    // folder must come from the store itself. The umask belongs to the whole process, so it is put
    // back right after the save and before any check.
    const mode_t before = ::umask(0);
    store.save(path);
    ::umask(before);
    EXPECT_EQ(fs::status(path.parent_path()).permissions(), fs::perms::owner_all);
}

// A save leaves two files: the registry and its lock file, which stays on purpose for the expected
// list. A temporary file left behind would be a third name.
TEST_F(ARegistryFile, ThatIsSavedIsReadBackAndLeavesNoTemporaryFile) {
    regfile::RegFileStore store;
    store.setValue(keyA, u"Directory", sz(u"C:\\STATS"));
    store.save(path);

    regfile::RegFileStore reread;
    reread.load(path);
    EXPECT_EQ(reread.value(keyA, u"Directory"), sz(u"C:\\STATS"));
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(path.parent_path()))
        names.push_back(entry.path().filename().string());
    // The order in which a folder lists its entries is not defined.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"HKEY_CURRENT_USER.reg", "HKEY_CURRENT_USER.reg.lock"}));
}

// The same promise as for loadBytes, here through a real file, where the message begins with the
// full path.
TEST_F(ARegistryFile, ThatIsMalformedNamesItsLineAndLeavesTheStoreAsItWas) {
    regfile::RegFileStore store;
    store.setValue(keyA, u"kept", sz(u"yes"));
    fs::create_directories(path.parent_path());
    writeFile(path, "REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\\B]\r\n\"a\"=dword:xyz\r\n");
    try {
        store.load(path);
        FAIL() << "the file was accepted";
    } catch (const runtime::RuntimeError& error) {
        EXPECT_THAT(error.descriptionUtf8(), HasSubstr(path.string() + ":3: bad dword value"));
    }
    EXPECT_EQ(store.value(keyA, u"kept"), sz(u"yes"));
    EXPECT_FALSE(store.keyExists(keyB));
}

// Each update starts from the file's present content. Had the second begun with an empty store,
// its save would have dropped the first key.
TEST_F(ARegistryFile, KeepsTheKeysOfAnotherWriterAcrossUpdates) {
    regfile::RegFileStore::update(path, [&](platform::RegistryStore& store) {
        store.setValue(keyA, u"first", sz(u"1"));
    });
    regfile::RegFileStore::update(path, [&](platform::RegistryStore& store) {
        store.setValue(keyB, u"second", sz(u"2"));
    });

    regfile::RegFileStore reread;
    reread.load(path);
    EXPECT_EQ(reread.value(keyA, u"first"), sz(u"1"));
    EXPECT_EQ(reread.value(keyB, u"second"), sz(u"2"));
}

// Tries to take the lock from inside the callback, the time between reading the file and writing
// it back.
TEST_F(ARegistryFile, IsLockedAgainstOtherWritersWhileAnUpdateChangesIt) {
    // Empty until the callback has run, so an update that never called it fails the comparison as
    // well.
    std::optional<int> otherLock;
    regfile::RegFileStore::update(path, [&](platform::RegistryStore&) {
        // Opened without O_CREAT: the update must have made the lock file before it called back. A
        // flock lock belongs to the open file, so this second open competes with the update's own
        // although both are in one process.
        const int fd = ::open((path.string() + ".lock").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        // LOCK_NB makes a held lock fail at once with EWOULDBLOCK. A waiting call would never
        // return, as the update can't finish before its callback does.
        otherLock = ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
        ::close(fd);
    });
    EXPECT_EQ(otherLock, EWOULDBLOCK);
}

TEST_F(ARegistryFile, StaysAsItWasWhenAnUpdateFails) {
    regfile::RegFileStore::update(path, [&](platform::RegistryStore& store) { store.setValue(keyA, u"a", sz(u"1")); });
    const std::string before = readFile(path);
    // The callback changes the store first and raises then. The exception must reach the caller,
    // and the change must not reach the file.
    EXPECT_THROW(regfile::RegFileStore::update(path, [&](platform::RegistryStore& store) {
        store.setValue(keyB, u"b", sz(u"2"));
        runtime::raise(runtime::ErrorCode::InvalidArgument);
    }), runtime::RuntimeError);
    EXPECT_EQ(readFile(path), before);
}

// ---------------------------------------------------------------------------------------------

const Text directoryKey = u"HKEY_CURRENT_USER\\Software\\Kestrum";

// Another program that writes the file, as the host does when it registers.
struct AnotherProgram {
    fs::path file;
    // Goes through update and not through the follower's store, so the follower can learn of the
    // change only from the file.
    void setDirectory(const Text& text) const {
        regfile::RegFileStore::update(file, [&](platform::RegistryStore& store) {
            store.setValue(directoryKey, u"Directory", sz(text));
        });
    }
};

// A store that follows the file, as a program's registry does.
class AFollowedFile : public ARegistryFile {
protected:
    // The read that the following tests repeat. Each call has to reflect the file as it is at that
    // moment.
    std::optional<RegistryValue> directory() const { return store.value(directoryKey, u"Directory"); }

    AnotherProgram other{path};
    // Declared before store, whose callback writes to it: it exists before the store is built and
    // is destroyed after it.
    std::vector<std::string> reports;
    regfile::RegFileStore store{path, [this](const runtime::RuntimeError& error) {
                                    reports.push_back(error.descriptionUtf8());
                                }};
};

// The store was built over a path that did not exist. It has to go on looking, and neither the
// missing file nor its later appearance is an error to report.
TEST_F(AFollowedFile, SeesAValueWrittenWhileItRuns) {
    EXPECT_EQ(directory(), std::nullopt);  // neither the file nor its folder exist yet
    other.setDirectory(u"/opt/kestrum");
    EXPECT_EQ(directory(), sz(u"/opt/kestrum"));
    EXPECT_TRUE(reports.empty());
}

TEST_F(AFollowedFile, ReportsABrokenFileOnceAndReadsItAsAnEmptyRegistryUntilItIsMended) {
    fs::create_directories(path.parent_path());
    writeFile(path, "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Kestrum]\n\"Directory\"=\"unterminated\n");
    // Each read finds the same broken file, and only the first may report it. A program that reads
    // often would otherwise repeat the message each time.
    for (int read = 0; read < 3; ++read) EXPECT_EQ(directory(), std::nullopt);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_THAT(reports.front(), HasSubstr(path.string() + ":3: unterminated string"));

    // The file is removed first because an update refuses to change a file it can't read, as
    // RefusesAChangeToABrokenFileAndLeavesIt shows.
    fs::remove(path);
    other.setDirectory(u"/opt/kestrum");
    EXPECT_EQ(directory(), sz(u"/opt/kestrum"));
    // Still the one report from before: reading the mended file adds none.
    EXPECT_EQ(reports.size(), 1u);
}

struct ChangeCase {
    const char* name;
    // A plain function pointer, so a row can hold a lambda only if it captures nothing. What it
    // needs comes in through other.
    void (*change)(const AnotherProgram& other);
    std::optional<RegistryValue> seen;
};

void PrintTo(const ChangeCase& row, std::ostream* out) { *out << row.name; }

// WithParamInterface adds the parameter alone. The fixture already is a testing::Test, and
// TestWithParam would bring in a second one.
class AChangeOfTheFollowedFile : public AFollowedFile, public testing::WithParamInterface<ChangeCase> {};

TEST_P(AChangeOfTheFollowedFile, IsSeenAtTheNextRead) {
    other.setDirectory(u"before");
    // More than a check of the setup: the store has now read the file, so the next read tests
    // whether it notices that what it holds is out of date.
    ASSERT_EQ(directory(), sz(u"before"));
    GetParam().change(other);
    EXPECT_EQ(directory(), GetParam().seen);
    EXPECT_TRUE(reports.empty());
}

// Two writes within one tick of the file system's clock keep the time; with the same size, only
// the inode tells the new file from the old.
void renameOverWithTheSameSizeAndTime(const AnotherProgram& other) {
    // Taken before the change, because the times of the old file are gone once the new one has
    // replaced it.
    struct stat before;
    ASSERT_EQ(::stat(other.file.c_str(), &before), 0);
    // "after!" has six letters like "before", so the new file has the size of the old one.
    other.setDirectory(u"after!");
    // Both times are put back to the nanosecond, so neither size nor modification time gives the
    // change away.
    const struct timespec times[] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, other.file.c_str(), times, 0), 0);
}

const ChangeCase changeCases[] = {
    {"AnUpdate", [](const AnotherProgram& other) { other.setDirectory(u"after, longer"); }, sz(u"after, longer")},
    {"ARenameOverWithTheSameSizeAndTime", renameOverWithTheSameSizeAndTime, sz(u"after!")},
    {"ARemoval", [](const AnotherProgram& other) { fs::remove(other.file); }, std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(ByAnotherProgram, AChangeOfTheFollowedFile, testing::ValuesIn(changeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------

class AStore : public testing::Test {
protected:
    regfile::RegFileStore store;
};

// A name is found in any spelling but listed in the first one. The third call replaces the data of
// Directory with "3" and leaves the name as it was first written, and the second adds Setup to the
// existing key instead of making another.
TEST_F(AStore, KeepsTheCaseOfKeysAndValueNamesFirstWritten) {
    store.setValue(u"HKEY_CURRENT_USER\\Software\\Kestrum", u"Directory", sz(u"1"));
    store.setValue(u"hkey_current_user\\SOFTWARE\\KESTRUM\\Setup", u"DIRECTORY", sz(u"2"));
    store.setValue(u"HKEY_CURRENT_USER\\software\\kestrum", u"DIRECTORY", sz(u"3"));

    EXPECT_EQ(store.subKeys(u"HKEY_CURRENT_USER"), std::vector<Text>{u"Software"});
    EXPECT_EQ(store.subKeys(u"HKEY_CURRENT_USER\\Software\\Kestrum"), std::vector<Text>{u"Setup"});
    EXPECT_EQ(store.valueNames(u"HKEY_CURRENT_USER\\Software\\Kestrum"), std::vector<Text>{u"Directory"});
    EXPECT_EQ(store.value(u"HKEY_CURRENT_USER\\SOFTWARE\\kestrum", u"directory"), sz(u"3"));
}

// A exists only because A\deep was created, and it is listed while deep is not.
TEST_F(AStore, ListsOnlyTheKeysDirectlyBelowAKeyInCaseInsensitiveOrder) {
    for (const TextView name : {u"b", u"A\\deep", u"C", u"a b", u"_x"})
        store.createKey(u"HKEY_CURRENT_USER\\K\\" + Text(name));
    // The underscore comes after the letters, which holds when names are compared as capitals: C
    // is 43 and the underscore 5f, while a small c would be 63 and sort behind it.
    EXPECT_EQ(store.subKeys(u"HKEY_CURRENT_USER\\K"), (std::vector<Text>{u"A", u"a b", u"b", u"C", u"_x"}));
}

TEST_F(AStore, DeletesAKeyWithTheKeysBelowItButNotItsNamesakes) {
    for (const TextView name : {u"K\\A\\B", u"K\\AB", u"K\\A B"}) store.createKey(u"HKEY_CURRENT_USER\\" + Text(name));
    // The deletion names the key in another case than it was created with. AB and "A B" begin with
    // the same letter but are no keys below A.
    store.deleteKey(u"HKEY_CURRENT_USER\\k\\a");
    EXPECT_FALSE(store.keyExists(u"HKEY_CURRENT_USER\\K\\A\\B"));
    EXPECT_EQ(store.subKeys(u"HKEY_CURRENT_USER\\K"), (std::vector<Text>{u"A B", u"AB"}));
}

TEST_F(AStore, RefusesAKeyItCouldNotWriteToItsFile) {
    // An unknown root, an empty name in the middle, and a backslash at the end, which leaves an
    // empty last name. The reader refuses the first two in a file, so a store that took them could
    // write a file it can't read again.
    for (const char* path : {"HKEY_NOWHERE\\K", "HKEY_CURRENT_USER\\\\K", "HKEY_CURRENT_USER\\K\\"}) {
        try {
            store.setValue(runtime::ascii(path), u"a", sz(u"1"));
            ADD_FAILURE() << path << " was accepted";
        } catch (const runtime::RuntimeError& error) {
            EXPECT_EQ(error.number(), runtime::standardError(runtime::ErrorCode::InvalidArgument).number) << path;
        }
    }
}

struct CaseFoldCase {
    const char* name;
    const char16_t* written;
    const char16_t* asked;
    // Whether the two spellings must name one key and one value. The false rows guard against
    // folding too much.
    bool same;
};

void PrintTo(const CaseFoldCase& row, std::ostream* out) { *out << row.name; }

class TwoSpellings : public AStore, public testing::WithParamInterface<CaseFoldCase> {};

TEST_P(TwoSpellings, NameTheSameKeyAndValueOnlyWhenTheyDifferInCaseAlone) {
    const Text root = u"HKEY_CURRENT_USER\\";
    // The spelling serves as key name and as value name at once, so one row checks both
    // comparisons.
    store.setValue(root + GetParam().written, GetParam().written, sz(u"1"));
    EXPECT_EQ(store.keyExists(root + GetParam().asked), GetParam().same);
    // The key is asked for as it was written, so only the value name's spelling can decide this
    // result.
    EXPECT_EQ(store.value(root + GetParam().written, GetParam().asked).has_value(), GetParam().same);
}

const CaseFoldCase caseFoldCases[] = {
    {"AsciiLetters", u"Directory", u"dIRECTORY", true},
    {"AsciiPunctuationIsNoLetter", u"a[", u"A{", false},
    {"LatinOneLetters", u"Z\u00fcrich \u00e9t\u00e9", u"Z\u00dcRICH \u00c9T\u00c9", true},
    {"YWithDiaeresisAndItsCapitalBeyondLatinOne", u"\u00ff", u"\u0178", true},
    {"MultiplicationAndDivisionSigns", u"\u00f7", u"\u00d7", false},
    {"SharpSKeptAsItIs", u"Stra\u00dfe", u"STRASSE", false},
    {"MicroSignAndCapitalMu", u"\u00b5", u"\u039c", true},
    {"LatinExtendedLetters", u"\u0142\u00f3d\u017a \u0151", u"\u0141\u00d3D\u0179 \u0150", true},
    {"DotlessIAndCapitalI", u"\u0131", u"I", true},
    {"LongSAndCapitalS", u"\u017f", u"S", true},
    {"GreekWithFinalSigmaAndAccents", u"\u03ac\u03bb\u03c2", u"\u0386\u039b\u03a3", true},
    {"CyrillicLetters", u"\u0436\u0451\u045f", u"\u0416\u0401\u040f", true},
};

INSTANTIATE_TEST_SUITE_P(Letters, TwoSpellings, testing::ValuesIn(caseFoldCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------

struct PlaceCase {
    const char* name;
    const char* registry;    // KESTRUM_REGISTRY, or null when unset
    const char* configHome;  // XDG_CONFIG_HOME, or null when unset
    const char* expected;
};

class TheDefaultRegistryPath : public testing::TestWithParam<PlaceCase> {
protected:
    // The environment belongs to the whole process, so the old values are copied before anything
    // is set. Null is kept apart from an empty string: the variable must be unset again, not set
    // to nothing. HOME is then fixed so that the table can name whole paths.
    void SetUp() override {
        for (const char* name : variables) {
            const char* value = std::getenv(name);
            saved_.push_back(value == nullptr ? std::nullopt : std::optional<std::string>(value));
        }
        ::setenv("HOME", "/home/user", 1);
    }
    // Goes by position: saved_ was filled in the order of variables, so the two lists must be
    // walked alike.
    void TearDown() override {
        for (std::size_t i = 0; i < std::size(variables); ++i)
            set(variables[i], saved_[i] ? saved_[i]->c_str() : nullptr);
    }
    // Null unsets the variable and an empty string sets it to nothing, two states that the table
    // tells apart.
    static void set(const char* name, const char* text) {
        if (text == nullptr)
            ::unsetenv(name);
        else
            ::setenv(name, text, 1);
    }

private:
    static constexpr const char* variables[] = {"KESTRUM_REGISTRY", "XDG_CONFIG_HOME", "HOME"};
    std::vector<std::optional<std::string>> saved_;
};

// Only the path is computed and compared. None of the places in the table has to exist.
TEST_P(TheDefaultRegistryPath, FollowsTheEnvironment) {
    set("KESTRUM_REGISTRY", GetParam().registry);
    set("XDG_CONFIG_HOME", GetParam().configHome);
    EXPECT_EQ(regfile::defaultRegistryPath().string(), GetParam().expected);
}

// The order of precedence is KESTRUM_REGISTRY, then XDG_CONFIG_HOME, then .config in HOME. An
// empty variable counts as unset, and a relative XDG_CONFIG_HOME is passed over. The file named by
// KESTRUM_REGISTRY is used as it stands, with no folder added.
const PlaceCase placeCases[] = {
    {"UnderTheConfigFolderInHome", nullptr, nullptr, "/home/user/.config/kestrum-platform/HKEY_CURRENT_USER.reg"},
    {"UnderTheConfigHome", nullptr, "/xdg", "/xdg/kestrum-platform/HKEY_CURRENT_USER.reg"},
    {"UnderHomeWhenTheConfigHomeIsEmpty", nullptr, "", "/home/user/.config/kestrum-platform/HKEY_CURRENT_USER.reg"},
    {"UnderHomeWhenTheConfigHomeIsRelative", nullptr, "xdg",
     "/home/user/.config/kestrum-platform/HKEY_CURRENT_USER.reg"},
    {"TheFileTheVariableNames", "/tmp/other.reg", "/xdg", "/tmp/other.reg"},
    {"UnderTheConfigHomeWhenTheVariableIsEmpty", "", "/xdg", "/xdg/kestrum-platform/HKEY_CURRENT_USER.reg"},
};

INSTANTIATE_TEST_SUITE_P(Environments, TheDefaultRegistryPath, testing::ValuesIn(placeCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// ---------------------------------------------------------------------------------------------

namespace {

// The bytes that a file must hold when this value is all there is in it. Comparing the whole file
// with them also shows anything lost or added, not just the value.
std::string savedContent(const Text& value) {
    regfile::RegFileStore store;
    store.setValue(directoryKey, u"Directory", sz(value));
    return store.exportBytes();
}

// lstat describes the name itself and does not follow a link, so a link that took the place of a
// file, or the reverse, would be noticed.
mode_t modeOf(const fs::path& path) {
    struct stat info;
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode;
}

// Expects an error of the kind PathFileAccess whose text contains what. An exception of another
// type passes through and fails the test.
void expectPathFileAccess(const std::function<void()>& action, const std::string& what) {
    try {
        action();
        ADD_FAILURE() << "no error";
    } catch (const runtime::RuntimeError& error) {
        EXPECT_EQ(error.number(), runtime::standardError(runtime::ErrorCode::PathFileAccess).number);
        EXPECT_THAT(error.descriptionUtf8(), HasSubstr(what));
    }
}

void makeSocket(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A socket's address has a short fixed buffer for its path. The length is checked first, with
    // room for the final zero, so the copy below fits even when the temporary folder has a long
    // name.
    ASSERT_LT(path.string().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    // bind is what creates the name in the file system. The name stays after the descriptor is
    // closed, which is all that the tests need.
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

// What stands at the registry's name and is no regular file.
struct OtherKindCase {
    const char* name;
    void (*make)(const fs::path& path);
    mode_t kind;
};

void PrintTo(const OtherKindCase& row, std::ostream* out) { *out << row.name; }

const OtherKindCase otherKindCases[] = {
    {"AFifo", [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, S_IFIFO},
    {"ASocket", makeSocket, S_IFSOCK},
    {"AFolder", [](const fs::path& path) { fs::create_directory(path); }, S_IFDIR},
};

class ASaveToAName : public ARegistryFile, public testing::WithParamInterface<OtherKindCase> {
protected:
    // The make functions create their entry directly in this folder, so it has to be there first.
    void SetUp() override { fs::create_directories(path.parent_path()); }
};

// A save that replaced whatever has the name would put a regular file in place of the fifo or
// socket. Both ways of writing are tried, and the kind is compared afterwards to show that the
// entry is still what it was.
TEST_P(ASaveToAName, RefusesWhatIsNoRegularFileAndLeavesIt) {
    GetParam().make(path);
    expectPathFileAccess([&] { regfile::RegFileStore().save(path); }, ", not a file");
    expectPathFileAccess([&] { regfile::RegFileStore::update(path, [](platform::RegistryStore&) {}); },
                         ", not a file");
    EXPECT_EQ(modeOf(path) & S_IFMT, GetParam().kind);
}

// The refusal has to look at what the link leads to, since the name itself is only a link. Neither
// the link nor its target may change.
TEST_P(ASaveToAName, RefusesALinkToWhatIsNoRegularFile) {
    const fs::path target = folder.path() / "target";
    GetParam().make(target);
    fs::create_symlink(target, path);
    expectPathFileAccess([&] { regfile::RegFileStore().save(path); }, ", not a file");
    EXPECT_EQ(modeOf(target) & S_IFMT, GetParam().kind);
    EXPECT_TRUE(fs::is_symlink(path));
}

INSTANTIATE_TEST_SUITE_P(OtherKinds, ASaveToAName, testing::ValuesIn(otherKindCases),
                         [](const auto& info) { return std::string(info.param.name); });

class ALinkedRegistryFile : public ARegistryFile {
protected:
    void SetUp() override {
        fs::create_directories(path.parent_path());
        fs::create_directories(elsewhere);
    }
    // Updates through path and then checks both ends. The links must still be links, the content
    // must be at the target, and the lock must lie beside the target, so that programs reaching
    // the file by different names meet at the same lock.
    void expectSavedThroughTheLinks(const fs::path& target) {
        regfile::RegFileStore::update(path, [](platform::RegistryStore& store) {
            store.setValue(directoryKey, u"Directory", sz(u"/opt/kestrum"));
        });
        EXPECT_TRUE(fs::is_symlink(path));
        EXPECT_EQ(readFile(target), savedContent(u"/opt/kestrum"));
        EXPECT_TRUE(fs::exists(target.string() + ".lock")) << "the lock goes beside the file that is replaced";
        EXPECT_FALSE(fs::exists(path.string() + ".lock"));
    }
    const fs::path elsewhere = folder.path() / "elsewhere";
};

TEST_F(ALinkedRegistryFile, IsReplacedAtTheEndOfTheChainOfLinks) {
    const fs::path target = elsewhere / "real.reg";
    writeFile(target, savedContent(u"before"));
    // Two links in a row, one relative and one absolute. Resolving the first against the current
    // folder instead of the link's own would miss the file.
    fs::create_symlink("../elsewhere/middle.reg", path);  // relative to the link's own folder
    fs::create_symlink(target, elsewhere / "middle.reg");
    expectSavedThroughTheLinks(target);
    EXPECT_TRUE(fs::is_symlink(elsewhere / "middle.reg"));
}

// A link whose target is not there yet is followed all the same. The update creates the target and
// does not put a file in the link's place.
TEST_F(ALinkedRegistryFile, ThatLeadsNowhereGetsItsFileMade) {
    const fs::path target = elsewhere / "new.reg";
    fs::create_symlink(target, path);
    expectSavedThroughTheLinks(target);
}

// The two links point at each other, so following them never reaches a file. The limit on the
// number of links is what ends the search with an error.
TEST_F(ALinkedRegistryFile, ThatLoopsIsRefused) {
    fs::create_symlink(elsewhere / "other.reg", path);
    fs::create_symlink(path, elsewhere / "other.reg");
    expectPathFileAccess([&] { regfile::RegFileStore().save(path); }, "more than 40 links");
    EXPECT_TRUE(fs::is_symlink(path));
}

// A following store writes on each change, so one setValue is enough to show that this way of
// writing also follows the link and puts no lock beside it.
TEST_F(ALinkedRegistryFile, IsReadAndLockedAtItsEndByAFollowingStore) {
    const fs::path target = elsewhere / "real.reg";
    fs::create_symlink(target, path);
    regfile::RegFileStore store{path, nullptr};
    store.setValue(directoryKey, u"Directory", sz(u"/opt/kestrum"));
    EXPECT_EQ(readFile(target), savedContent(u"/opt/kestrum"));
    EXPECT_FALSE(fs::exists(path.string() + ".lock"));
}

// The permission bits of a file that a save replaces, and of one that it makes.
struct ModeCase {
    const char* name;
    std::optional<mode_t> before;  // nothing: no file yet
    mode_t after;
};

void PrintTo(const ModeCase& row, std::ostream* out) { *out << row.name; }

class ASavedFile : public ARegistryFile, public testing::WithParamInterface<ModeCase> {};

// A replaced file is a new file, so its permissions don't carry over by themselves. The value is
// changed too, to show that the file really was written.
TEST_P(ASavedFile, KeepsThePermissionsItHad) {
    fs::create_directories(path.parent_path());
    if (GetParam().before) {
        writeFile(path, savedContent(u"before"));
        // Set by chmod and not when the file is created, because the umask would take bits away
        // there. In the row 0660 that would usually be the group's right to write.
        ASSERT_EQ(::chmod(path.c_str(), *GetParam().before), 0);
    }
    regfile::RegFileStore::update(path, [](platform::RegistryStore& store) {
        store.setValue(directoryKey, u"Directory", sz(u"after"));
    });
    // The mask drops the bits that tell the kind of file and keeps the permissions, so the table
    // can give plain modes.
    EXPECT_EQ(modeOf(path) & 07777, GetParam().after);
    EXPECT_EQ(readFile(path), savedContent(u"after"));
}

const ModeCase modeCases[] = {
    {"ANewFileIsTheUsersAlone", std::nullopt, 0600},
    {"ReadableByTheGroup", 0640, 0640},
    {"ReadableByAll", 0644, 0644},
    {"WritableByTheGroup", 0660, 0660},
};

INSTANTIATE_TEST_SUITE_P(Modes, ASavedFile, testing::ValuesIn(modeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ARegistryFile, ThatTheUserMayNotWriteIsRefusedAndLeftAsItWas) {
    // Root is not held back by permission bits, so the refusal could not be seen.
    if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
    fs::create_directories(path.parent_path());
    writeFile(path, savedContent(u"before"));
    // Replacing a file by a rename needs the right to write to the folder, not to the file. The
    // folder here is writable, so a save that relied on the rename alone would succeed, and the
    // file's own mode has to be checked.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    expectPathFileAccess([&] { regfile::RegFileStore().save(path); }, "Permission denied");
    EXPECT_EQ(readFile(path), savedContent(u"before"));
    EXPECT_EQ(modeOf(path) & 07777, 0444u);
}

// The replacement is created by root and would belong to root. Owner, group and mode all have to
// be carried over, or the file's user could lose access to it.
TEST_F(ARegistryFile, OfAnotherUserKeepsItsOwnerGroupAndModeWhenRootSavesIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root may save another user's file and keep its owner";
    constexpr uid_t nobody = 65534;
    constexpr gid_t nogroup = 65534;
    fs::create_directories(path.parent_path());
    writeFile(path, savedContent(u"before"));
    ASSERT_EQ(::chown(path.c_str(), nobody, nogroup), 0);
    // Read only even for its owner, which does not stop root. The same mode is refused to an
    // ordinary user in the test above.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    regfile::RegFileStore::update(path, [](platform::RegistryStore& store) {
        store.setValue(directoryKey, u"Directory", sz(u"after"));
    });
    struct stat info;
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, nobody);
    EXPECT_EQ(info.st_gid, nogroup);
    EXPECT_EQ(info.st_mode & 07777, 0444u);
    EXPECT_EQ(readFile(path), savedContent(u"after"));
}

// A save that was killed midway leaves its temporary file; the next save in the folder clears it
// away once it is stale, whichever file it was for (the rule itself is fileio's, tested there).
class AFolderWithTemporaries : public ARegistryFile {
protected:
    void SetUp() override { fs::create_directories(path.parent_path()); }
    // Makes a leftover by the naming rule the tests rely on: a dot, the file's name, .save-, the
    // writer's process number and a random part. The age is set last, because writing the content
    // would set the time to now.
    fs::path temporary(pid_t pid, std::chrono::minutes age, const std::string& of = "HKEY_CURRENT_USER.reg") const {
        const fs::path name = path.parent_path() / ("." + of + ".save-" + std::to_string(pid) + "-AbC123");
        writeFile(name, "half a file");
        fs::last_write_time(name, fs::file_time_type::clock::now() - age);
        return name;
    }
    // Gives the number of a process that is certainly over: the child ends at once and is waited
    // for. Without the wait it would remain as a zombie and its number would still count as in
    // use. _exit keeps the child from running the test program's own cleanup.
    static pid_t endedProcess() {
        const pid_t child = ::fork();
        if (child == 0) ::_exit(0);
        ::waitpid(child, nullptr, 0);
        return child;
    }
};

// The five files differ in writer and age. An ended writer's file goes after two minutes,
// whichever registry file it was for. A running writer's file of the same age stays, but one of
// two hours goes even though its writer, this very process, still runs. A fresh file stays
// although its writer has ended.
TEST_F(AFolderWithTemporaries, LosesTheStaleOnesOfEveryFileAtTheNextSave) {
    using std::chrono::minutes;
    const fs::path ofAnEndedWriter = temporary(endedProcess(), minutes(2));
    const fs::path ofAnotherFile = temporary(endedProcess(), minutes(2), "other.reg");
    const fs::path old = temporary(::getpid(), minutes(120));
    const fs::path ofARunningWriter = temporary(::getppid(), minutes(2));
    const fs::path young = temporary(endedProcess(), minutes(0));

    regfile::RegFileStore().save(path);
    EXPECT_FALSE(fs::exists(ofAnEndedWriter));
    EXPECT_FALSE(fs::exists(ofAnotherFile));
    EXPECT_FALSE(fs::exists(old));
    EXPECT_TRUE(fs::exists(ofARunningWriter));
    EXPECT_TRUE(fs::exists(young)) << "its writer may run on another computer that shares the folder";
}

// Another process holds "<registry>.lock" and does not let go, as a hung program would.
class ALockHeldByAnotherProcess : public ARegistryFile {
protected:
    void SetUp() override {
        // Gives the readers something to read and also creates the lock file, which the child
        // below opens without O_CREAT.
        regfile::RegFileStore::update(path, [](platform::RegistryStore& store) {
            store.setValue(directoryKey, u"Directory", sz(u"before"));
        });
        // The child reports over this pipe once it has tried for the lock. Without that the test
        // could start before the lock was held and pass by luck.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        holder = ::fork();
        if (holder == 0) {
            const int lock = ::open((path.string() + ".lock").c_str(), O_RDWR | O_CLOEXEC);
            // Opening and locking are reported as one letter, since a failed check in the child
            // would not count in the parent's results. The child then sleeps with the lock held
            // until it is killed.
            const char locked = lock >= 0 && ::flock(lock, LOCK_EX) == 0 ? 'y' : 'n';
            (void)::write(ready[1], &locked, 1);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char locked = 0;
        // Waits for the child's letter. The parent has closed its own writing end, so a child that
        // died early gives end of file here and not an endless wait.
        ASSERT_EQ(::read(ready[0], &locked, 1), 1);
        ::close(ready[0]);
        ASSERT_EQ(locked, 'y');
    }
    void TearDown() override { endHolder(); }
    // May be called twice: a test ends the holder itself, and TearDown does so again. The check at
    // the top also matters after a failed fork, where holder is -1, because kill with -1 would
    // signal every process it may reach.
    void endHolder() {
        if (holder <= 0) return;
        ::kill(holder, SIGKILL);
        ::waitpid(holder, nullptr, 0);
        holder = 0;
    }

    pid_t holder = 0;
};

TEST_F(ALockHeldByAnotherProcess, KeepsReadersReading) {
    // On a thread of its own: a read that waited for the lock would hang the test.
    auto read = std::async(std::launch::async, [this] {
        // Built while the lock is held by the other process, so neither opening the store nor
        // reading from it may wait for the lock.
        regfile::RegFileStore store{path, nullptr};
        return store.value(directoryKey, u"Directory");
    });
    const bool ended = read.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    // Before any check and before get: if the read did wait for the lock, this frees it, so the
    // test reports a failure and does not hang.
    endHolder();
    EXPECT_TRUE(ended) << "the read waited for the lock";
    EXPECT_EQ(read.get(), sz(u"before"));
}

TEST_F(ALockHeldByAnotherProcess, FailsAWriterAfterItsWaitAndLeavesTheFile) {
    // On a thread of its own for the same reason as the read above: a writer that ignored its time
    // limit would otherwise block the whole test.
    auto write = std::async(std::launch::async, [this] {
        expectPathFileAccess(
            [&] {
                // Given 200 ms in place of the default wait, to keep the test short. The message
                // has to name the lock file and the time that was allowed.
                regfile::RegFileStore::update(
                    path,
                    [](platform::RegistryStore& store) { store.setValue(directoryKey, u"Directory", sz(u"after")); },
                    std::chrono::milliseconds(200));
            },
            "another program has held " + path.string() + ".lock for more than 200 ms");
    });
    // Five seconds are far more than the 200 ms allowed, so a slow machine does not fail this,
    // only a wait without end.
    const bool ended = write.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    endHolder();
    EXPECT_TRUE(ended) << "the writer waited without end";
    write.get();
    // The update gave up before it had the lock, so its change must not be in the file.
    EXPECT_EQ(readFile(path), savedContent(u"before"));
}

// ---------------------------------------------------------------------------------------------

// A read runs on a thread of its own, so that a read that would wait forever fails the test
// instead of hanging it.
std::optional<std::string> loadError(const fs::path& path) {
    // Gives no value when the file was read and the error's text when it was refused. An error of
    // another kind is marked as such in the text. The path is captured by copy, so the thread does
    // not depend on the caller's variable.
    auto error = std::async(std::launch::async, [path]() -> std::optional<std::string> {
        try {
            regfile::RegFileStore().load(path);
            return std::nullopt;
        } catch (const runtime::RuntimeError& error) {
            if (error.number() != runtime::standardError(runtime::ErrorCode::PathFileAccess).number)
                return "another error: " + error.descriptionUtf8();
            return error.descriptionUtf8();
        }
    });
    // The future's destructor waits for the thread, so a stuck read has to be freed before this
    // function can return at all.
    if (error.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) {
        // A reader stuck on a fifo returns once a writer comes and goes.
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        // With O_NONBLOCK the open fails when no reader has the fifo open, and there is nothing to
        // close then.
        if (fd >= 0) ::close(fd);
        error.wait();
        return "the read did not end";
    }
    return error.get();
}

struct UnreadableCase {
    const char* name;
    void (*make)(const fs::path& path);  // null: `device` names the file
    const char* device;
};

void PrintTo(const UnreadableCase& row, std::ostream* out) { *out << row.name; }

class AReadOfAName : public ARegistryFile, public testing::WithParamInterface<UnreadableCase> {};

TEST_P(AReadOfAName, RefusesWhatIsNoRegularFileWithoutWaiting) {
    fs::create_directories(path.parent_path());
    // A row either makes its entry at the registry's path or names one that the system already
    // has. A device is named because creating one takes rights that a test normally lacks.
    const fs::path file = GetParam().make != nullptr ? path : fs::path(GetParam().device);
    if (GetParam().make != nullptr) GetParam().make(path);
    // Optional fails on an empty result, so a read that succeeded is caught too, as is the text
    // "the read did not end".
    EXPECT_THAT(loadError(file), testing::Optional(HasSubstr("is not a regular file")));
}

const UnreadableCase unreadableCases[] = {
    {"AFifo", [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, nullptr},
    {"AFolder", [](const fs::path& path) { fs::create_directory(path); }, nullptr},
    {"ADevice", nullptr, "/dev/null"},
};

INSTANTIATE_TEST_SUITE_P(OtherKinds, AReadOfAName, testing::ValuesIn(unreadableCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ARegistryFile, LargerThanARegistryMayBeIsRefusedBeforeItIsRead) {
    fs::create_directories(path.parent_path());
    writeFile(path, "");
    // One byte past the limit: 64 MiB are 67108864 bytes.
    fs::resize_file(path, 64 * 1024 * 1024 + 1);  // sparse: no disk space taken
    try {
        regfile::RegFileStore().load(path);
        FAIL() << "the file was read";
    } catch (const runtime::RuntimeError& error) {
        EXPECT_EQ(error.number(), runtime::standardError(runtime::ErrorCode::RegistryFileFormat).number);
        // The text matters here. The file holds only zeros and is no registry file either, and
        // that complaint has the same error number.
        EXPECT_THAT(error.descriptionUtf8(), HasSubstr("larger than the 64 MiB"));
    }
}

// The same hazard as for load, met by a following store: opening a fifo to read normally waits for
// a writer. A follower does not throw on a read, it reports the error and shows an empty registry.
TEST_F(AFollowedFile, ReportsAFifoAtItsNameWithoutWaiting) {
    fs::create_directories(path.parent_path());
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    auto read = std::async(std::launch::async, [this] { return directory(); });
    // Frees the stuck read as loadError does. The thread uses the fixture's store, so it must have
    // ended before the fixture is destroyed.
    if (read.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
        read.wait();
        FAIL() << "the read did not end";
    }
    EXPECT_EQ(read.get(), std::nullopt);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_THAT(reports.front(), HasSubstr("is not a regular file"));
}

// ---------------------------------------------------------------------------------------------

// Programs that change the registry at the same time, each through a store that follows the
// file; flock locks belong to each open of the lock file, so two stores of one process exclude
// each other as two processes do. Each change reads and writes the whole file, so the test's time
// grows with the square of its values.
TEST_F(ARegistryFile, KeepsEveryChangeOfWritersThatFollowItAtTheSameTime) {
    // Large enough for the two writers to overlap many times, small enough for the growing file to
    // stay quick to rewrite.
    constexpr int valuesEach = 150;
    // Each thread builds its own store, so the two share nothing but the file. The prefixes keep
    // their value names apart, and no write replaces another's.
    const auto writer = [&](const char16_t* prefix) {
        regfile::RegFileStore store{path, nullptr};
        for (int i = 0; i < valuesEach; ++i)
            store.setValue(keyA, prefix + runtime::ascii(std::to_string(i)), sz(u"x"));
    };
    std::thread first(writer, u"first ");
    std::thread second(writer, u"second ");
    first.join();
    second.join();

    regfile::RegFileStore reread;
    reread.load(path);
    // All 300 names must be there. Had one writer saved a copy it read before the other's change,
    // that change would be missing.
    EXPECT_EQ(reread.valueNames(keyA).size(), 2u * valuesEach);
}

struct FollowedChangeCase {
    const char* name;
    void (*change)(platform::RegistryStore& store);
    std::vector<std::string> namesAfter;  // of the key's values and [sub keys], read from the file
};

void PrintTo(const FollowedChangeCase& row, std::ostream* out) { *out << row.name; }

const Text followedKey = u"HKEY_CURRENT_USER\\Software\\A";

class AChangeThroughAFollowingStore : public AFollowedFile, public testing::WithParamInterface<FollowedChangeCase> {};

// The change has to be made to the file's present content. A store that wrote back what it had
// read earlier would also pass for its own key, but it would wipe out the other program's value.
TEST_P(AChangeThroughAFollowingStore, ReachesTheFileAndKeepsWhatAnotherProgramWrote) {
    regfile::RegFileStore::update(path, [](platform::RegistryStore& file) {
        file.setValue(followedKey, u"kept", sz(u"1"));
        file.setValue(followedKey, u"gone", sz(u"2"));
    });
    // Makes the store read the file now, so that it holds a copy which the next line puts out of
    // date.
    ASSERT_TRUE(store.keyExists(followedKey));
    other.setDirectory(u"written meanwhile");
    GetParam().change(store);

    regfile::RegFileStore reread;
    reread.load(path);
    std::vector<std::string> names;
    // Read through a fresh store, so the check is of the file and not of what the changing store
    // remembers.
    for (const Text& name : reread.valueNames(followedKey)) names.push_back(runtime::toUtf8(name));
    for (const Text& name : reread.subKeys(followedKey)) names.push_back("[" + runtime::toUtf8(name) + "]");
    EXPECT_EQ(names, GetParam().namesAfter);
    EXPECT_EQ(reread.value(directoryKey, u"Directory"), sz(u"written meanwhile"));
    EXPECT_TRUE(reports.empty());
}

// Values are listed in the order they were written, not sorted: "gone" stands after "kept" and
// "new" comes last. The deletion asks for GONE, so the lookup without regard to case is covered
// too.
const FollowedChangeCase followedChangeCases[] = {
    {"SetValue", [](platform::RegistryStore& s) { s.setValue(followedKey, u"new", sz(u"3")); },
     {"kept", "gone", "new"}},
    {"DeleteValue", [](platform::RegistryStore& s) { s.deleteValue(followedKey, u"GONE"); }, {"kept"}},
    {"CreateKey", [](platform::RegistryStore& s) { s.createKey(followedKey + u"\\Below"); },
     {"kept", "gone", "[Below]"}},
    {"DeleteKey", [](platform::RegistryStore& s) { s.deleteKey(followedKey); }, {}},
};

INSTANTIATE_TEST_SUITE_P(Changes, AChangeThroughAFollowingStore, testing::ValuesIn(followedChangeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A read may treat a broken file as empty, but a change may not: writing back an empty registry
// plus one value would destroy what the user could still mend by hand. So the error reaches the
// caller here.
TEST_F(AFollowedFile, RefusesAChangeToABrokenFileAndLeavesIt) {
    fs::create_directories(path.parent_path());
    const std::string broken = "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Kestrum]\n\"Directory\"=\"unterminated\n";
    writeFile(path, broken);
    EXPECT_THROW(store.setValue(directoryKey, u"Directory", sz(u"x")), runtime::RuntimeError);
    EXPECT_EQ(readFile(path), broken);
}

// ---------------------------------------------------------------------------------------------
// The machine's defaults beneath the user's file.

const Text installedKey = u"HKEY_CURRENT_USER\\Software\\Kestrum\\Kestrum for Windows\\7.0\\Kestrumwin";
// A key that none of the defaults hold, so what is found there came from the user's side.
const Text keyOfTheUser = u"HKEY_CURRENT_USER\\Software\\Mine";

// A .reg file's text of one key and its string values, the form an administrator would write.
std::string regText(std::initializer_list<std::pair<std::string, std::vector<std::string>>> keys) {
    // Each value is a whole line as it stands in the file, name, equals sign and quotes included,
    // and is copied without escaping. A key with an empty list gives a key line alone, which is
    // enough to make the key exist.
    std::string text = "Windows Registry Editor Version 5.00\r\n";
    for (const auto& [key, values] : keys) {
        text += "\r\n[" + key + "]\r\n";
        for (const std::string& value : values) text += value + "\r\n";
    }
    return text;
}

// The same path as installedKey, as narrow text for building files. The two must be changed
// together, or the files would fill one key and the checks look at another.
const std::string installed = "HKEY_CURRENT_USER\\Software\\Kestrum\\Kestrum for Windows\\7.0\\Kestrumwin";
const std::string brokenText = "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Kestrum]\n\"Directory\"=\"unterminated\n";

// A key as the store shows it: each value as name=text, in the order listed, then [sub key].
std::vector<std::string> shown(const platform::RegistryStore& store, const Text& key) {
    std::vector<std::string> lines;
    for (const Text& name : store.valueNames(key)) {
        const auto value = store.value(key, name);
        // A name that is listed but has no value would show as "(none)", so a disagreement between
        // the list of names and the lookup becomes visible.
        lines.push_back(runtime::toUtf8(name) + "=" +
                        (value ? runtime::toUtf8(platform::registryStringText(value->data)) : "(none)"));
    }
    for (const Text& name : store.subKeys(key)) lines.push_back("[" + runtime::toUtf8(name) + "]");
    return lines;
}

class ARegistryOverDefaults : public testing::Test {
protected:
    // Creates the folder too, since neither file nor folder exists when the fixture is built. The
    // store already follows both paths by then and has to notice them when they appear.
    void writeUser(const std::string& text) {
        fs::create_directories(user.parent_path());
        writeFile(user, text);
    }
    void writeDefaults(const std::string& text) {
        fs::create_directories(defaults.parent_path());
        writeFile(defaults, text);
    }

    TemporaryFolder folder;
    const fs::path user = folder.path() / "config" / "kestrum-platform" / "HKEY_CURRENT_USER.reg";
    const fs::path defaults = folder.path() / "xdg" / "kestrum-platform" / "HKEY_CURRENT_USER.reg";
    std::vector<std::string> reports;
    // Names both files itself, so the environment has no say in where the defaults are. It comes
    // after reports, which its callback fills.
    regfile::RegFileStore store{user, defaults, [this](const runtime::RuntimeError& error) {
                                    reports.push_back(error.descriptionUtf8());
                                }};
};

struct LayerCase {
    const char* name;
    std::optional<std::string> user;      // the user's file, or none
    std::optional<std::string> defaults;  // the machine's, or none
    std::vector<std::string> shown;       // the key installedKey as the store shows it
};

void PrintTo(const LayerCase& row, std::ostream* out) { *out << row.name; }

class TwoLayers : public ARegistryOverDefaults, public testing::WithParamInterface<LayerCase> {};

TEST_P(TwoLayers, ShowTheUsersValueWhereTheUserHasOneAndTheDefaultsElsewhere) {
    // A layer without a text gets no file at all, which is not the same as an empty one.
    if (GetParam().user) writeUser(*GetParam().user);
    if (GetParam().defaults) writeDefaults(*GetParam().defaults);
    EXPECT_EQ(shown(store, installedKey), GetParam().shown);
    // Works because a row with nothing shown means that the key is absent. A row whose key exists
    // but is empty would need another check.
    EXPECT_EQ(store.keyExists(installedKey), !GetParam().shown.empty());
    EXPECT_THAT(reports, testing::IsEmpty());
}

// Names are matched without regard to case when the layers are joined: the machine's "mine" is
// hidden by the user's "Mine", and the key shared as b and B is listed once, in the user's
// spelling. Values come in two groups, the user's first. Sub keys are sorted as one list, so [a]
// from the machine stands before the user's [b].
const LayerCase layerCases[] = {
    {"AValueOnlyTheDefaultsHold", std::nullopt, regText({{installed, {R"("Directory"="/usr/share/kestrum")"}}}),
     {"Directory=/usr/share/kestrum"}},
    {"AValueOfBothAsTheUserSpellsIt", regText({{installed, {R"("DIRECTORY"="/home/me/kestrum")"}}}),
     regText({{installed, {R"("Directory"="/usr/share/kestrum")"}}}), {"DIRECTORY=/home/me/kestrum"}},
    {"TheUsersValuesFirstThenTheOthersOfTheDefaults", regText({{installed, {R"("Mine"="1")"}}}),
     regText({{installed, {R"("Directory"="/usr/share/kestrum")", R"("mine"="machine")"}}}),
     {"Mine=1", "Directory=/usr/share/kestrum"}},
    {"SubKeysOfBothInExportOrder", regText({{installed + "\\b", {}}, {installed + "\\D", {}}}),
     regText({{installed + "\\a", {}}, {installed + "\\B", {}}, {installed + "\\c", {}}}),
     {"[a]", "[b]", "[c]", "[D]"}},
    {"TheUsersAloneWithoutDefaults", regText({{installed, {R"("Directory"="/home/me/kestrum")"}}}), std::nullopt,
     {"Directory=/home/me/kestrum"}},
    {"NothingWhereNeitherHasTheKey", regText({{"HKEY_CURRENT_USER\\Software\\Other", {}}}),
     regText({{"HKEY_CURRENT_USER\\Software\\Kestrum", {}}}), {}},
};

INSTANTIATE_TEST_SUITE_P(Files, TwoLayers, testing::ValuesIn(layerCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ARegistryOverDefaults, WritesTheUsersFileAloneAndLeavesTheDefaultsAsTheyWere) {
    const std::string machine =
        regText({{installed, {R"("Directory"="/usr/share/kestrum")", R"("Version"="7")"}}});
    writeDefaults(machine);
    // The user has no file yet. This change creates it, and it may hold only what was set.
    store.setValue(installedKey, u"Directory", sz(u"/home/me/kestrum"));
    EXPECT_EQ(store.value(installedKey, u"Directory"), sz(u"/home/me/kestrum"));

    regfile::RegFileStore usersFile;
    usersFile.load(user);
    // Version is visible through the store but must not be copied into the user's file. A copy
    // would hide later changes of the machine's value.
    EXPECT_EQ(shown(usersFile, installedKey), std::vector<std::string>{"Directory=/home/me/kestrum"});
    EXPECT_EQ(readFile(defaults), machine);
    // A deletion reaches the user's file alone, so the machine's value shows again.
    store.deleteValue(installedKey, u"Directory");
    EXPECT_EQ(store.value(installedKey, u"Directory"), sz(u"/usr/share/kestrum"));
    EXPECT_EQ(readFile(defaults), machine);
    // Reading takes no lock beside the defaults: that would leave a file among the machine's.
    std::vector<std::string> names;
    // The folder was made for the defaults alone, so a lock or temporary file would show up as a
    // second name.
    for (const fs::directory_entry& entry : fs::directory_iterator(defaults.parent_path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"HKEY_CURRENT_USER.reg"});
}

TEST_F(ARegistryOverDefaults, InMemorySavesTheKeysWithoutTheDefaults) {
    writeDefaults(regText({{installed, {R"("Directory"="/usr/share/kestrum")"}}}));
    regfile::RegFileStore memory;
    memory.loadDefaults(defaults);
    memory.setValue(keyOfTheUser, u"Mine", sz(u"1"));
    // Shows that the defaults are in view before the save. Without this the check of the saved
    // file would prove nothing.
    ASSERT_EQ(memory.value(installedKey, u"Directory"), sz(u"/usr/share/kestrum"));
    memory.save(user);

    regfile::RegFileStore reread;
    reread.load(user);
    // Not even an empty key may be left of the defaults. Only what was set in the store itself is
    // saved.
    EXPECT_FALSE(reread.keyExists(installedKey));
    EXPECT_EQ(reread.value(keyOfTheUser, u"Mine"), sz(u"1"));
}

TEST_F(ARegistryOverDefaults, ReportsBrokenDefaultsOnceReadsThemAsNoneAndSeesThemMended) {
    writeUser(regText({{installed, {R"("Mine"="1")"}}}));
    writeDefaults(brokenText);
    // Each call to shown asks the store several times, so the single report has to last over many
    // reads, not just three. The user's own value stays readable all the while.
    for (int read = 0; read < 3; ++read) EXPECT_EQ(shown(store, installedKey), std::vector<std::string>{"Mine=1"});
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_THAT(reports.front(), HasSubstr(defaults.string() + ":3: unterminated string"));
    // A broken default never stands in the way of a change to the user's file.
    store.setValue(installedKey, u"Other", sz(u"2"));

    // Written in place over the broken file. The store has to notice the change and drop its
    // earlier verdict.
    writeDefaults(regText({{installed, {R"("Directory"="/usr/share/kestrum")"}}}));
    // "Other" was set while the defaults were broken and went into the user's file, so it stands
    // among the user's values, before the machine's.
    EXPECT_EQ(shown(store, installedKey),
              (std::vector<std::string>{"Mine=1", "Other=2", "Directory=/usr/share/kestrum"}));
    EXPECT_EQ(reports.size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Where the defaults are found.

// Sets variables for one test and gives them back their values at its end.
class Environment {
public:
    // Goes backwards so that a variable set twice ends with its oldest value: the copy saved first
    // is put back last.
    ~Environment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) apply(it->first, it->second);
    }
    void set(const char* name, std::optional<std::string> value) {
        const char* before = std::getenv(name);
        // Copied into a string before the change, because the pointer from getenv may not outlive
        // a setenv.
        saved_.emplace_back(name, before == nullptr ? std::nullopt : std::optional<std::string>(before));
        apply(name, value);
    }

private:
    // No value means unset, which differs from a value that is empty.
    static void apply(const std::string& name, const std::optional<std::string>& value) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// "@" stands for the test's own folder.
struct DefaultsPlaceCase {
    const char* name;
    const char* registry;                 // KESTRUM_REGISTRY, or null when unset
    const char* configDirs;               // XDG_CONFIG_DIRS, or null when unset
    std::vector<const char*> holdingIt;   // the folders that hold the defaults
    const char* expected;                 // the defaults' path, or null for none
};

void PrintTo(const DefaultsPlaceCase& row, std::ostream* out) { *out << row.name; }

class TheRegistryDefaultsPath : public testing::TestWithParam<DefaultsPlaceCase> {
protected:
    // Replaces each "@" with the test's folder: with /tmp/t, "@/a:@/b" becomes
    // "/tmp/t/a:/tmp/t/b". A table of constants can't name the folder itself, since it is new for
    // each test.
    std::string placed(const char* pattern) const {
        std::string text = pattern;
        for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1))
            text.replace(at, 1, folder.path().string());
        return text;
    }

    TemporaryFolder folder;
    Environment environment;
};

TEST_P(TheRegistryDefaultsPath, IsTheFirstConfigFolderThatHoldsThem) {
    const DefaultsPlaceCase& row = GetParam();
    // Creates the defaults only in the folders that the row lists, so the others in the search
    // list are missing altogether.
    for (const char* holding : row.holdingIt) {
        const fs::path file = fs::path(placed(holding)) / "kestrum-platform" / "HKEY_CURRENT_USER.reg";
        fs::create_directories(file.parent_path());
        writeFile(file, "REGEDIT4\n");
    }
    // Null stays unset, while an empty pattern gives an empty variable. The table has a row for
    // each.
    const auto placedOrUnset = [this](const char* pattern) {
        return pattern ? std::optional<std::string>(placed(pattern)) : std::nullopt;
    };
    environment.set("KESTRUM_REGISTRY", placedOrUnset(row.registry));
    environment.set("XDG_CONFIG_DIRS", placedOrUnset(row.configDirs));
    const auto found = regfile::registryDefaultsPath();
    // The expected path is filled in like the inputs, and null stands for no defaults at all.
    if (row.expected == nullptr)
        EXPECT_EQ(found, std::nullopt);
    else
        EXPECT_EQ(found, fs::path(placed(row.expected)));
}

// The first folder that holds the file wins, even if it is not the first in the list: @/a is
// passed over for @/b. When none holds it, the first absolute folder is given all the same.
// Relative and empty entries are skipped, and a list with nothing else gives no path. A file named
// by KESTRUM_REGISTRY switches the defaults off, unless the variable is empty.
const DefaultsPlaceCase defaultsPlaceCases[] = {
    {"UnderEtcXdgWhenNoFolderIsListed", nullptr, nullptr, {}, "/etc/xdg/kestrum-platform/HKEY_CURRENT_USER.reg"},
    {"UnderEtcXdgWhenTheListIsEmpty", nullptr, "", {}, "/etc/xdg/kestrum-platform/HKEY_CURRENT_USER.reg"},
    {"InTheFirstFolderThatHoldsThem", nullptr, "@/a:@/b:@/c", {"@/b", "@/c"},
     "@/b/kestrum-platform/HKEY_CURRENT_USER.reg"},
    {"InTheFirstFolderWhenNoneHoldsThem", nullptr, "@/a:@/b", {}, "@/a/kestrum-platform/HKEY_CURRENT_USER.reg"},
    {"PastRelativeAndEmptyEntries", nullptr, "relative::@/b", {}, "@/b/kestrum-platform/HKEY_CURRENT_USER.reg"},
    {"NoneWhenNoFolderIsAbsolute", nullptr, "relative:other", {}, nullptr},
    {"NoneWhenTheRegistryFileIsNamed", "@/mine.reg", "@/a", {"@/a"}, nullptr},
    {"ListedWhenTheNamedFileIsEmpty", "", "@/a", {"@/a"}, "@/a/kestrum-platform/HKEY_CURRENT_USER.reg"},
};

INSTANTIATE_TEST_SUITE_P(Environments, TheRegistryDefaultsPath, testing::ValuesIn(defaultsPlaceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A program's store over the user's registry: the defaults lie beneath the default place alone, so
// a file named by KESTRUM_REGISTRY (as the tests' private bus names one) stands alone.
struct BeneathCase {
    const char* name;
    bool namedByTheVariable;  // KESTRUM_REGISTRY names the user's file at its default place
    bool otherFile;           // the store follows another file than the default place
    bool seesTheDefaults;
};

void PrintTo(const BeneathCase& row, std::ostream* out) { *out << row.name; }

class AProgramsStore : public ARegistryOverDefaults, public testing::WithParamInterface<BeneathCase> {
protected:
    Environment environment;
};

// Builds the store as a program does, with the user's path alone, so that it has to decide by
// itself whether defaults belong beneath it.
TEST_P(AProgramsStore, ReadsTheDefaultsBeneathTheUsersDefaultPlaceAlone) {
    // Moves both search places into the test's folder, so that they match the fixture's paths and
    // no real registry is read.
    environment.set("XDG_CONFIG_HOME", (folder.path() / "config").string());
    environment.set("XDG_CONFIG_DIRS", (folder.path() / "xdg").string());
    environment.set("KESTRUM_REGISTRY",
                    GetParam().namedByTheVariable ? std::optional<std::string>(user.string()) : std::nullopt);
    writeDefaults(regText({{installed, {R"("Directory"="/usr/share/kestrum")"}}}));
    // Must hold in all rows. Where the variable is set it names the very same path, so the rows
    // differ in how the place was chosen and not in the place itself.
    ASSERT_EQ(regfile::defaultRegistryPath(), user);

    // In the row OfAnotherFile the path has no file behind it, so nothing but the defaults could
    // supply a value. The callback fails the test if the store reports an error.
    const regfile::RegFileStore programs(GetParam().otherFile ? folder.path() / "other.reg" : user,
                                         [](const runtime::RuntimeError& error) { FAIL() << error.what(); });
    EXPECT_EQ(programs.value(installedKey, u"Directory"),
              GetParam().seesTheDefaults ? std::optional(sz(u"/usr/share/kestrum")) : std::nullopt);
}

// Only the default place with no variable set sees the machine's value. The other two rows each
// change one condition and lose it.
const BeneathCase beneathCases[] = {
    {"AtTheDefaultPlace", false, false, true},
    {"NamedByTheVariable", true, false, false},
    {"OfAnotherFile", false, true, false},
};

INSTANTIATE_TEST_SUITE_P(Places, AProgramsStore, testing::ValuesIn(beneathCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
