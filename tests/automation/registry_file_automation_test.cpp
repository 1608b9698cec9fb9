// Object creation as the programs do it: through the registry file, read at each creation, over
// the machine's defaults that the package installs.
#include "platform/regfile/regfile_automation.h"
#include "platform/regfile/regfile_store.h"
#include "runtime/flags.h"
#include "tessaly2/modRegistry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

// runHost hands this to posix_spawn, so the host it starts sees the variables that the test has
// set by then, XDG_CONFIG_HOME among them.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using runtime::Text;
using testing::HasSubstr;

class ServerObject : public runtime::Object {};

// Takes the place of the bus: it notes each registration it is given and answers with an empty
// object, so no server has to run and a test can tell which registration was used.
class CountingConnector : public platform::ServerConnector {
public:
    runtime::ObjectRef<runtime::Object> connect(const platform::ServerRegistration& registration) override {
        // Joined with a blank, so that one comparison checks both values, as in "org.kestrum.Host1
        // /org/kestrum/Host1".
        connected.push_back(registration.busName + u' ' + registration.objectPath);
        return runtime::ObjectRef<runtime::Object>(std::make_shared<ServerObject>());
    }
    std::vector<Text> connected;
};

class ARegistryFileAutomation : public testing::Test {
protected:
    void SetUp() override {
        std::string name = (fs::temp_directory_path() / "registry-automation-test-XXXXXX").string();
        // mkdtemp writes the unique name over the six X's in place, so it needs the string's own
        // writable buffer. A fatal failure here keeps the test body from running.
        ASSERT_NE(::mkdtemp(name.data()), nullptr) << std::generic_category().message(errno);
        folder = name;
        // Only named, not created: until a test calls write(), KESTRUM_REGISTRY names a file that
        // does not exist.
        path = folder / "HKEY_CURRENT_USER.reg";
        ::setenv("KESTRUM_REGISTRY", path.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("KESTRUM_REGISTRY");
        std::error_code ignored;
        // With an error code the removal reports a file system error there instead of throwing, so
        // a folder that cannot be removed does not fail the test.
        fs::remove_all(folder, ignored);
    }

    void write(std::string_view text) {
        // Replaces what an earlier write left. The stream closes on return, so the next
        // CreateObject reads the whole text.
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        ASSERT_TRUE(file.is_open());
        file.write(text.data(), static_cast<std::streamsize>(text.size()));
    }

    // Gives the number of the error that the creation raises, or 0 when it succeeds. An exception
    // of another type passes through and fails the test.
    int createNumber() {
        try {
            automation.CreateObject(u"Kestrum.Application");
        } catch (const runtime::RuntimeError& error) {
            return error.number();
        }
        return 0;
    }

    fs::path folder;
    fs::path path;
    CountingConnector connector;
    // Constructed with the fixture, before SetUp sets KESTRUM_REGISTRY, so the tests rely on the
    // variable being read at CreateObject. It is declared after the connector that it is given.
    regfile::RegistryFileAutomation automation{connector};
};

const std::string registration =
    "Windows Registry Editor Version 5.00\r\n\r\n"
    "[HKEY_CURRENT_USER\\Software\\Classes\\Kestrum.Application\\DBusServer]\r\n"
    "\"BusName\"=\"org.kestrum.Host1\"\r\n"
    "\"ObjectPath\"=\"/org/kestrum/Host1\"\r\n";

// Both creations go through the same automation object, so a registry kept from the first one
// would fail the second.
TEST_F(ARegistryFileAutomation, FindsARegistrationWrittenAfterItStarted) {
    EXPECT_EQ(createNumber(), 429);  // no file yet: an empty registry
    write(registration);
    EXPECT_EQ(createNumber(), 0);
    // One entry for two creations: the failed one did not reach the connector.
    EXPECT_EQ(connector.connected, std::vector<Text>{u"org.kestrum.Host1 /org/kestrum/Host1"});
}

TEST_F(ARegistryFileAutomation, CannotCreateTheObjectFromADamagedFile) {
    // The key on the third line lacks its closing bracket, and the value on the fourth its closing
    // quote. The error has to name the first of them, hence ":3" below.
    write("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\r\n\"BusName\"=\"unterminated\r\n");
    try {
        automation.CreateObject(u"Kestrum.Application");
        FAIL() << "expected the cannot-create-object error";
    } catch (const runtime::RuntimeError& error) {
        EXPECT_EQ(error.number(), 429);
        EXPECT_THAT(error.descriptionUtf8(), HasSubstr("HKEY_CURRENT_USER.reg:3"));
    }
    EXPECT_TRUE(connector.connected.empty());
}

// ---------------------------------------------------------------------------------------------
// A fresh user of an installed host: no registry file of their own, the machine's defaults as the
// package's build has the host write them.

constexpr const char* installedSamples = "/usr/share/kestrum";

// Makes the missing parent folders first, because a fresh temporary folder has none of them. A
// failed ASSERT leaves only this function, and the caller goes on.
void writeText(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    ASSERT_TRUE(file.is_open()) << path;
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// The host's exit status for its arguments.
int runHost(const std::vector<std::string>& arguments) {
    std::vector<std::string> words{TESSALY_TEST_HOST_PROGRAM};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers are taken only once words is complete, since a vector that grows moves its
    // strings and would leave them dangling.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child;
    // posix_spawn returns its error instead of setting errno, and does not search PATH, so the
    // first word must be the program's path.
    if (::posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    // A signal can interrupt the wait before the child has ended; only that case is tried again.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal has no exit status. It gives -1, which no exit status from 0 to
    // 255 can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

enum class MachineDefaults { WrittenByTheHost, Broken };

struct FreshUserCase {
    const char* name;
    MachineDefaults defaults;
    std::optional<std::string> usersFile;  // the user's own registry file, or none
    bool registryNamed;                    // KESTRUM_REGISTRY names the user's file
    std::optional<Text> connected;         // the server reached, or none for error 429
    // Must not be null when connected is empty, because the test then builds a matcher from it.
    const char* errorSays;                 // with 429: a part of its description
};

// GoogleTest finds this by the argument's type and prints the row's name instead of its bytes.
void PrintTo(const FreshUserCase& row, std::ostream* out) { *out << row.name; }

// Sets a variable for one test and gives it back its value at the end.
class Variable {
public:
    Variable(const char* name, std::optional<std::string> value) : name_(name) {
        // Copied at once, since a later setenv may invalidate the pointer that getenv returned.
        if (const char* before = std::getenv(name)) before_ = before;
        apply(value);
    }
    Variable(const Variable&) = delete;
    Variable& operator=(const Variable&) = delete;
    ~Variable() { apply(before_); }

private:
    // An empty string sets the variable to an empty value; only nullopt removes it.
    void apply(const std::optional<std::string>& value) {
        if (value)
            ::setenv(name_.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    std::string name_;
    std::optional<std::string> before_;
};

class AFreshUsersRegistry : public testing::Test {
protected:
    // Sets the variables before it runs the host, which inherits them. Both XDG folders lie in the
    // test's own folder, so the registry files of the account that runs the tests take no part.
    void prepare(const FreshUserCase& row) {
        std::string name = (fs::temp_directory_path() / "fresh-user-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(name.data()), nullptr) << std::generic_category().message(errno);
        folder = name;
        configHome.emplace("XDG_CONFIG_HOME", (folder / "config").string());
        configDirs.emplace("XDG_CONFIG_DIRS", (folder / "xdg").string());
        // Without a name the variable is removed, even if the test run's own environment has it.
        registry.emplace("KESTRUM_REGISTRY",
                         row.registryNamed ? std::optional<std::string>(usersFile().string()) : std::nullopt);
        if (row.defaults == MachineDefaults::WrittenByTheHost) {
            fs::create_directories(defaultsFile().parent_path());
            const int status =
                runHost({"--write-registry-defaults", defaultsFile().string(), "--sample-folder", installedSamples});
            ASSERT_EQ(status, 0);
        } else {
            // The key line has no closing bracket, so the defaults exist but cannot be read.
            writeText(defaultsFile(), "REGEDIT4\n[HKEY_CURRENT_USER\\Software\n");
        }
        if (row.usersFile) writeText(usersFile(), *row.usersFile);
    }
    // Runs before the members are destroyed: the folder goes first, then each Variable puts its
    // old value back.
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    fs::path usersFile() const { return folder / "config" / "kestrum-platform" / "HKEY_CURRENT_USER.reg"; }
    fs::path defaultsFile() const { return folder / "xdg" / "kestrum-platform" / "HKEY_CURRENT_USER.reg"; }

    fs::path folder;
    // Optional because their values depend on the folder, which is known only in prepare().
    std::optional<Variable> configHome, configDirs, registry;
};

class AFreshUser : public AFreshUsersRegistry, public testing::WithParamInterface<FreshUserCase> {
protected:
    void SetUp() override { prepare(GetParam()); }

    CountingConnector connector;
    regfile::RegistryFileAutomation automation{connector};
};

TEST_P(AFreshUser, FindsTheHostThroughTheMachinesDefaultsUnlessTheyCannotServe) {
    const FreshUserCase& row = GetParam();
    try {
        automation.CreateObject(u"Kestrum.Application");
        EXPECT_TRUE(row.connected) << "the object was created";
    } catch (const runtime::RuntimeError& error) {
        EXPECT_FALSE(row.connected) << error.what();
        EXPECT_EQ(error.number(), 429);
        EXPECT_THAT(error.descriptionUtf8(), HasSubstr(row.errorSays));
    }
    // Checked after success and failure alike: a refused creation must leave the list empty.
    EXPECT_EQ(connector.connected, row.connected ? std::vector<Text>{*row.connected} : std::vector<Text>{});
}

// The same key as in registration but other values, so the recorded entry shows which of the two
// files was used.
const std::string otherRegistration =
    "Windows Registry Editor Version 5.00\r\n\r\n"
    "[HKEY_CURRENT_USER\\Software\\Classes\\Kestrum.Application\\DBusServer]\r\n"
    "\"BusName\"=\"org.example.Mine\"\r\n"
    "\"ObjectPath\"=\"/org/example/Mine\"\r\n";

// A registration of the user's own wins over the defaults, even over broken ones. In the last row
// KESTRUM_REGISTRY names a file that does not exist, and the good defaults are then left out, so
// the program is not registered.
const FreshUserCase freshUserCases[] = {
    {"WithTheDefaultsAlone", MachineDefaults::WrittenByTheHost, std::nullopt, false,
     u"org.kestrum.Host1 /org/kestrum/Host1", nullptr},
    {"WithARegistrationOfTheirOwn", MachineDefaults::WrittenByTheHost, otherRegistration, false,
     u"org.example.Mine /org/example/Mine", nullptr},
    {"WithARegistrationOfTheirOwnOverBrokenDefaults", MachineDefaults::Broken, otherRegistration, false,
     u"org.example.Mine /org/example/Mine", nullptr},
    {"WithNeitherButBrokenDefaults", MachineDefaults::Broken, std::nullopt, false, std::nullopt,
     "The machine's registry defaults cannot be read either"},
    {"WithTheRegistryFileNamed", MachineDefaults::WrittenByTheHost, std::nullopt, true, std::nullopt,
     "is not registered"},
};

INSTANTIATE_TEST_SUITE_P(Registries, AFreshUser, testing::ValuesIn(freshUserCases),
                         [](const auto& info) { return std::string(info.param.name); });

class AFreshUsersCorrelationApplet : public AFreshUsersRegistry {
protected:
    // Relies on the first row staying the one with written defaults, no file of the user's and no
    // named registry.
    void SetUp() override { prepare(freshUserCases[0]); }
};

// As tessaly2's main() reads the registry: the installed sample folder and the long file names.
TEST_F(AFreshUsersCorrelationApplet, ReadsTheInstalledHostsValuesFromTheDefaults) {
    // The path is worked out here, after SetUp has set the variables. An error the store reports
    // to the callback fails the test without ending it.
    regfile::RegFileStore store(regfile::defaultRegistryPath(),
                                [](const runtime::RuntimeError& error) { ADD_FAILURE() << error.what(); });
    platform::StoreRegistry registry(store);
    // The folder that prepare() gave the host as --sample-folder has to come back unchanged.
    EXPECT_EQ(modRegistry::ReadInstallDirectory(registry), runtime::fromUtf8(installedSamples));
    EXPECT_EQ(modRegistry::ReadLongFileNames(registry), runtime::True);
}

}  // namespace
