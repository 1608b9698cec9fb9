// kestrum-host --register and --unregister, in the private bus's folders: what the applets read
// back from the registration, the .service file, and an unregistration that leaves everything
// else as it was.
#include "private_bus.h"

#include "platform/automation.h"
#include "platform/regfile/regfile_store.h"
#include "platform/registry.h"
#include "runtime/flags.h"
#include "tessaly2/modRegistry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <sstream>

namespace servicetest {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// A file that cannot be opened gives an empty text, not an error. The tests below rely on this
// when they read a registry file that may not exist yet.
std::string fileText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Every file below a folder with its text; nothing for a folder that is not there.
std::map<std::string, std::string> folderContents(const fs::path& folder) {
    // Folders are entered as "/", so an empty folder left behind shows up as a difference just as
    // a file does. The names are relative to `folder`.
    std::map<std::string, std::string> contents;
    if (!fs::exists(folder)) return contents;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        contents[fs::relative(entry.path(), folder).string()] = entry.is_regular_file() ? fileText(entry.path()) : "/";
    return contents;
}

regfile::RegFileStore loaded(const fs::path& file) {
    regfile::RegFileStore store;
    store.load(file);
    return store;
}

class ARegistration : public ::testing::Test {
protected:
    fs::path serviceFolder() const { return bus.dataHome() / "dbus-1" / "services"; }
    fs::path serviceFile() const { return serviceFolder() / "org.kestrum.Host1.service"; }

    // ASSERT_EQ leaves only this function, not the test that called it: after a failed run the
    // test goes on and may report further failures that follow from the first.
    void run(const char* option) {
        const testbus::Finished finished = bus.runHost({option});
        ASSERT_EQ(finished.status, 0) << finished.standardError;
    }

    testbus::PrivateBus bus;
};

// A connector that is never reached: the tests only look the registration up.
class NoConnector : public platform::ServerConnector {
public:
    // An empty reference is enough, because `lookUp` below gives the registration without a
    // connection being used.
    runtime::ObjectRef<runtime::Object> connect(const platform::ServerRegistration&) override { return {}; }
};

TEST_F(ARegistration, GivesTheAppletsTheHostsClassAndItsOwnValues) {
    run("--register");
    // Read anew from the file, so the checks see what the host process wrote to disk.
    regfile::RegFileStore store = loaded(bus.registryFile());

    NoConnector connector;
    const platform::ServerRegistration server =
        platform::RegisteredAutomation(store, connector).lookUp(u"Kestrum.Application");
    EXPECT_EQ(server.busName, u"org.kestrum.Host1");
    EXPECT_EQ(server.objectPath, u"/org/kestrum/Host1");

    platform::StoreRegistry registry(store);
    EXPECT_EQ(modRegistry::ReadInstallDirectory(registry), runtime::fromUtf8(testbus::sampleFolder().string()));
    EXPECT_EQ(modRegistry::ReadLongFileNames(registry), runtime::True);
}

TEST_F(ARegistration, WritesAServiceFileThatStartsThisHostByItsAbsolutePath) {
    run("--register");
    const std::string text = fileText(serviceFile());
    EXPECT_THAT(text, HasSubstr("[D-BUS Service]\nName=org.kestrum.Host1\n"));
    // The line break in the search text ties "Exec=" to the start of a line. Line break and key
    // are six characters, so a match at 40 puts the command at 46, and its length is the position
    // of the next line break less 46. If no line break follows, `substr` stops at the end of the
    // text.
    const std::size_t exec = text.find("\nExec=");
    ASSERT_NE(exec, std::string::npos);
    const std::string command = text.substr(exec + 6, text.find('\n', exec + 6) - exec - 6);
    EXPECT_TRUE(fs::path(command).is_absolute()) << command;
    EXPECT_EQ(fs::path(command), testbus::hostProgram());
}

TEST_F(ARegistration, MakesTheServiceFoldersForItsUserAloneWhateverTheUmask) {
    // The folders must be missing at first; otherwise their permissions would not be the host's
    // doing.
    ASSERT_FALSE(fs::exists(bus.dataHome() / "dbus-1"));
    // The host inherits the mask, and a mask of 0 takes no permission away, so what the folders
    // end up with is what the host asked for. The old mask is restored before the ASSERT, which
    // may leave the test.
    const mode_t before = ::umask(0);
    const testbus::Finished finished = bus.runHost({"--register"});
    ::umask(before);
    ASSERT_EQ(finished.status, 0) << finished.standardError;
    for (const fs::path& folder : {bus.dataHome() / "dbus-1", serviceFolder()})
        EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all) << folder;
}

// Nothing is registered first: the service file and the Directory value point to /opt/other, and
// --unregister must see that neither belongs to this host. Leaving them is a success with status
// 0, mentioned on standard output.
TEST_F(ARegistration, LeavesAServiceFileAndAValueThatAnotherHostWrote) {
    const std::string otherService = "[D-BUS Service]\nName=org.kestrum.Host1\nExec=/opt/other/bin/kestrum-host\n";
    writeFile(serviceFile(), otherService);
    regfile::RegFileStore::update(bus.registryFile(), [](platform::RegistryStore& store) {
        store.setValue(u"HKEY_CURRENT_USER\\Software\\Kestrum\\Kestrum for Windows\\7.0\\Kestrumwin", u"Directory",
                       {platform::REG_SZ, platform::registryString(u"/opt/other/share/kestrum")});
    });
    const std::string registryBefore = fileText(bus.registryFile());

    const testbus::Finished finished = bus.runHost({"--unregister"});
    EXPECT_EQ(finished.status, 0) << finished.standardError;
    EXPECT_EQ(fileText(serviceFile()), otherService);
    EXPECT_EQ(fileText(bus.registryFile()), registryBefore);
    EXPECT_THAT(finished.standardOutput, HasSubstr("left"));
}

// Register, then unregister, from a starting state: the registry and the service folder end as
// they began.
struct StartingState {
    const char* name;
    // An empty value name is used too, as in the Setup and .kno rows below.
    std::vector<std::pair<std::string, std::string>> values;  // key below HKEY_CURRENT_USER\, value name
    std::vector<std::string> serviceFiles;
};

// Takes only the parameter interface, since ARegistration already is a `::testing::Test`;
// TestWithParam would bring in that base a second time.
class ARegistrationUndone : public ARegistration, public ::testing::WithParamInterface<StartingState> {};

TEST_P(ARegistrationUndone, LeavesTheRegistryAndTheServiceFolderAsTheyWere) {
    const StartingState& state = GetParam();
    // A state without values writes no registry file at all, which is a different start from a
    // file with an empty store.
    if (!state.values.empty()) {
        regfile::RegFileStore store;
        for (const auto& [key, name] : state.values)
            store.setValue(u"HKEY_CURRENT_USER\\" + runtime::fromUtf8(key), runtime::fromUtf8(name),
                           {platform::REG_SZ, platform::registryString(u"kept")});
        store.save(bus.registryFile());
    }
    for (const std::string& file : state.serviceFiles)
        writeFile(serviceFolder() / file, "[D-BUS Service]\nName=org.other.Thing\nExec=/usr/bin/true\n");
    // These are taken after the starting state is complete and before the host runs, so they are
    // the state to come back to.
    const bool registryExisted = fs::exists(bus.registryFile());
    const std::string registryBefore = fileText(bus.registryFile());
    const auto servicesBefore = folderContents(bus.dataHome());

    run("--register");
    // Without this check, a --register that did nothing would pass the whole test.
    ASSERT_NE(fileText(bus.registryFile()), registryBefore);
    run("--unregister");

    // If there was a file, it must come back byte for byte. If there was none, the host may leave
    // a file behind, but one that loads as an empty store; comparing exported bytes ignores how
    // that file is written.
    if (registryExisted)
        EXPECT_EQ(fileText(bus.registryFile()), registryBefore);
    else
        EXPECT_EQ(loaded(bus.registryFile()).exportBytes(), regfile::RegFileStore().exportBytes());
    // Taken from the data home, not the service folder, so that folders made by --register must go
    // as well, unless they were there before.
    EXPECT_EQ(folderContents(bus.dataHome()), servicesBefore);
}

// The name in each row becomes part of the test's name, so it must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    StartingStates, ARegistrationUndone,
    ::testing::Values(
        StartingState{"Empty", {}, {}},
        StartingState{"OtherValuesInTheSameKeys",
                      {{"Software\\Classes\\Kestrum.Application\\DBusServer", "Flags"},
                       {"Software\\Kestrum\\Kestrum for Windows\\7.0\\Kestrumwin", "Version"},
                       {"Software\\Kestrum\\Kestrum for Windows\\7.0\\Setup", ""}},
                      {}},
        StartingState{"OtherKeys",
                      {{"Software\\Classes\\.kno", ""},
                       {"Software\\Kestrum\\Kestrum for Windows\\7.0\\Kestrumwin\\Recent", "File1"},
                       {"Software\\Other", "Name"}},
                      {}},
        StartingState{"OtherServices", {}, {"org.other.Thing.service"}}),
    [](const ::testing::TestParamInfo<StartingState>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace servicetest
