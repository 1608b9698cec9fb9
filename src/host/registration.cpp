#include "host/registration.h"

#include "fileio/atomic_file.h"
#include "host/registry_paths.h"

#include "platform/dbus/contract.h"
#include "platform/regfile/regfile_store.h"
#include "platform/registry.h"
#include "runtime/errors.h"
#include "runtime/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <vector>

namespace host {
namespace {

namespace fs = std::filesystem;
using runtime::Text;

// The root of every key that registering writes.
constexpr char rootKey[] = "HKEY_CURRENT_USER";
// The store names a key by its full path, root first.
const std::string classKey = std::string(rootKey) + "\\" + registry::classesKey + "\\" + registry::progId + "\\DBusServer";
const std::string directoryKey = std::string(rootKey) + "\\" + registry::directoryKey;
const std::string setupKey = std::string(rootKey) + "\\" + registry::setupKey;
constexpr char serviceFileName[] = "org.kestrum.Host1.service";
constexpr const char* sampleFiles[] = {"Employee data.sav", "bank.sav"};

struct HostValue {
    std::string key;
    const char* name;
    std::string text;  // UTF-8
};

// What registering writes, and what the machine's defaults of an installed host hold: one list,
// so that the two never disagree.
std::vector<HostValue> hostValues(const fs::path& sampleFolder) {
    return {{classKey, "BusName", platform::dbus::busName},
            {classKey, "ObjectPath", platform::dbus::rootPath},
            {directoryKey, registry::directoryValue, sampleFolder.string()},
            {setupKey, registry::longFileNamesValue, registry::longFileNamesOn}};
}

platform::RegistryValue stringValue(const std::string& utf8) {
    return {platform::REG_SZ, platform::registryString(runtime::fromUtf8(utf8))};
}

void setHostValues(platform::RegistryStore& store, const std::vector<HostValue>& values) {
    for (const HostValue& value : values)
        store.setValue(runtime::fromUtf8(value.key), runtime::fromUtf8(value.name), stringValue(value.text));
}

std::string quoted(const std::string& text) { return '"' + text + '"'; }

// An absolute base directory of the XDG rules, or the default below $HOME.
fs::path baseDirectory(const char* variable, const char* defaultBelowHome) {
    const char* chosen = std::getenv(variable);
    if (chosen != nullptr && fs::path(chosen).is_absolute()) return chosen;
    const char* home = std::getenv("HOME");
    if (home == nullptr || !fs::path(home).is_absolute())
        throw RegistrationError(std::string("neither $") + variable + " nor $HOME names an absolute folder; set " +
                                variable + " to the folder for the host's files");
    return fs::path(home) / defaultBelowHome;
}

bool holdsSamples(const fs::path& folder) {
    std::error_code error;
    return std::all_of(std::begin(sampleFiles), std::end(sampleFiles),
                       [&](const char* name) { return fs::is_regular_file(folder / name, error); });
}

// Exec takes a command line with the shell's quoting: a path of plain characters stands as it is,
// any other goes in single quotes, so that a blank or a quote in a folder's name cannot split or
// change the command.
std::string execArgument(const std::string& path) {
    const bool plain = std::all_of(path.begin(), path.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::strchr("/._+-", c) != nullptr;
    });
    if (plain) return path;
    std::string argument = "'";
    for (char c : path) argument += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return argument + "'";
}

std::optional<std::string> fileText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The bus never reads half a file.
void writeAtomically(const fs::path& path, const std::string& text) {
    try {
        fileio::writeFileAtomically(path.string(), text, fileio::SaveRules{0644, true, std::nullopt});
    } catch (const fileio::SaveError& error) {
        throw RegistrationError("cannot write " + path.string() + ": " +
                                (error.step().empty() ? "" : error.step() + ": ") + error.what());
    }
}

// Removes a key that holds nothing, then each key above it that is left holding nothing. An empty
// root goes too: a root always exists, but the file then lists it no more than before.
void removeEmptyKeys(platform::RegistryStore& store, std::string key) {
    for (;;) {
        const Text path = runtime::fromUtf8(key);
        if (!store.keyExists(path) || !store.valueNames(path).empty() || !store.subKeys(path).empty()) return;
        store.deleteKey(path);
        if (key == rootKey) return;
        key = key.substr(0, key.rfind('\\'));
    }
}

// Whether the machine's defaults register a host; unreadable ones register none, as the applets
// read them.
bool defaultsRegisterAHost(const std::optional<fs::path>& defaults) {
    if (!defaults) return false;
    regfile::RegFileStore store;
    try {
        store.loadDefaults(*defaults);
    } catch (const runtime::RuntimeError&) {
        return false;
    }
    return store.keyExists(runtime::fromUtf8(classKey));
}

// Each folder made on the way is its owner's alone whatever the umask, as the base directory
// rules ask: whoever may write into the bus's service folder has the session bus start a program
// of theirs.
void makeOwnFolders(const fs::path& folder) {
    try {
        fileio::makeOwnFolders(folder.string());
    } catch (const fileio::SaveError& error) {
        throw RegistrationError("cannot make the folder " + folder.string() + ": " + error.what());
    }
}

// Removes the folders of the .service file that it leaves empty, up to the data home.
void removeEmptyFolders(const fs::path& serviceFile) {
    std::error_code error;
    fs::path folder = serviceFile.parent_path();
    for (int level = 0; level < 2 && fs::is_empty(folder, error) && !error; ++level) {
        if (!fs::remove(folder, error)) return;
        folder = folder.parent_path();
    }
}

}  // namespace

RegistrationPlaces currentPlaces() {
    RegistrationPlaces places;
    places.registryFile = regfile::defaultRegistryPath();
    places.serviceFile = baseDirectory("XDG_DATA_HOME", ".local/share") / "dbus-1" / "services" / serviceFileName;
    std::error_code error;
    places.executable = fs::read_symlink("/proc/self/exe", error);
    if (error) throw RegistrationError("cannot find the host's own path (/proc/self/exe): " + error.message());
    // Started through kestrum-host, which hands everything but a batch job to this program: that
    // one is what people and the bus start.
    if (const char* started = std::getenv("KESTRUM_HOST_PROGRAM"); started != nullptr && *started == '/')
        places.executable = started;
    const fs::path installed = (places.executable.parent_path() / KESTRUM_INSTALLED_SAMPLE_FOLDER).lexically_normal();
    const fs::path buildTree = places.executable.parent_path() / KESTRUM_BUILD_SAMPLE_FOLDER;
    places.sampleFolder = !holdsSamples(installed) && holdsSamples(buildTree) ? buildTree : installed;
    places.registryDefaults = regfile::registryDefaultsBeneath(places.registryFile);
    return places;
}

std::string serviceFileText(const fs::path& executable) {
    return std::string("[D-BUS Service]\nName=") + platform::dbus::busName + "\nExec=" +
           execArgument(executable.string()) + "\n";
}

void registerHost(const RegistrationPlaces& places, std::ostream& report) {
    if (!places.executable.is_absolute())
        throw RegistrationError("the host's path " + quoted(places.executable.string()) + " is not absolute");
    if (places.executable.string().find('\n') != std::string::npos)
        throw RegistrationError("the host's path holds a line break, which a .service file cannot carry");
    if (!holdsSamples(places.sampleFolder))
        throw RegistrationError("the sample files \"Employee data.sav\" and \"bank.sav\" are not in " +
                                places.sampleFolder.string() +
                                "; build the target kestrum_sample_data, or install the host again");

    const std::vector<HostValue> values = hostValues(places.sampleFolder);
    try {
        regfile::RegFileStore::update(places.registryFile,
                                      [&](platform::RegistryStore& store) { setHostValues(store, values); });
    } catch (const runtime::RuntimeError& error) {
        throw RegistrationError("cannot register in " + places.registryFile.string() + ": " + error.descriptionUtf8());
    }
    for (const HostValue& value : values)
        report << "registered " << value.key << "\\" << value.name << " = " << quoted(value.text) << " in "
               << places.registryFile.string() << "\n";

    makeOwnFolders(places.serviceFile.parent_path());
    writeAtomically(places.serviceFile, serviceFileText(places.executable));
    report << "wrote " << places.serviceFile.string() << ", which starts " << places.executable.string() << "\n";
}

void unregisterHost(const RegistrationPlaces& places, std::ostream& report) {
    const std::vector<HostValue> values = hostValues(places.sampleFolder);
    std::vector<std::string> removed;
    std::vector<std::string> keptAlone;
    try {
        regfile::RegFileStore::update(places.registryFile, [&](platform::RegistryStore& store) {
            removed.clear();
            keptAlone.clear();
            for (const HostValue& value : values) {
                const Text key = runtime::fromUtf8(value.key);
                const Text name = runtime::fromUtf8(value.name);
                const std::optional<platform::RegistryValue> held = store.value(key, name);
                const std::string where = value.key + "\\" + value.name;
                if (!held) continue;
                if (*held != stringValue(value.text)) {
                    keptAlone.push_back(where + ": it holds another value than this host registers");
                    continue;
                }
                store.deleteValue(key, name);
                removed.push_back(where);
            }
            for (const std::string& key : {classKey, directoryKey, setupKey}) removeEmptyKeys(store, key);
        });
    } catch (const runtime::RuntimeError& error) {
        throw RegistrationError("cannot unregister in " + places.registryFile.string() + ": " +
                                error.descriptionUtf8());
    }
    for (const std::string& where : removed)
        report << "removed " << where << " from " << places.registryFile.string() << "\n";
    for (const std::string& why : keptAlone) report << "left " << why << "\n";
    if (defaultsRegisterAHost(places.registryDefaults))
        report << "the machine's registry defaults in " << places.registryDefaults->string()
               << " still register the host for every user; they belong to the installed package\n";

    const std::optional<std::string> serviceText = fileText(places.serviceFile);
    if (!serviceText) return;
    if (*serviceText != serviceFileText(places.executable)) {
        report << "left " << places.serviceFile.string() << ": it does not start this host ("
               << places.executable.string() << ")\n";
        return;
    }
    std::error_code error;
    if (!fs::remove(places.serviceFile, error) || error)
        throw RegistrationError("cannot remove " + places.serviceFile.string() + ": " + error.message());
    removeEmptyFolders(places.serviceFile);
    report << "removed " << places.serviceFile.string() << "\n";
}

void writeRegistryDefaults(const fs::path& file, const fs::path& sampleFolder, std::ostream& report) {
    if (!sampleFolder.is_absolute())
        throw RegistrationError("the sample folder " + quoted(sampleFolder.string()) + " is not absolute");
    regfile::RegFileStore store;
    setHostValues(store, hostValues(sampleFolder));
    writeAtomically(file, store.exportBytes());
    report << "wrote the registry defaults " << file.string() << " for the samples in " << sampleFolder.string()
           << "\n";
}

}  // namespace host
