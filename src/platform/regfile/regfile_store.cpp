#include "platform/regfile/regfile_store.h"

#include "platform/regfile/reg_text.h"

#include "fileio/atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace regfile {
namespace {

namespace fs = std::filesystem;

constexpr const char* registryVariable = "KESTRUM_REGISTRY";
constexpr const char* configHomeVariable = "XDG_CONFIG_HOME";
constexpr const char* configDirsVariable = "XDG_CONFIG_DIRS";
constexpr const char* defaultConfigDirs = "/etc/xdg";
constexpr const char* homeVariable = "HOME";
constexpr const char* defaultConfigHome = ".config";
constexpr const char* registryFolder = "kestrum-platform";
constexpr const char* registryFileName = "HKEY_CURRENT_USER.reg";
// A new registry file is the user's alone, as it may hold private values; a file that a save
// replaces keeps its permissions.
constexpr unsigned newFileMode = 0600;
// A registry file is a few kilobytes; one this large is not read, so a wrong name cannot take the
// program's memory.
constexpr off_t largestFileSize = off_t{64} << 20;
constexpr const char* largestFileSizeText = "64 MiB";

constexpr auto fileAccessError = runtime::ErrorCode::PathFileAccess;

[[noreturn]] void failFileAccess(const char* operation, const fs::path& path, int error) {
    throw runtime::RuntimeError(fileAccessError,
                                std::string(operation) + " " + path.string() + ": " + std::strerror(error));
}

[[noreturn]] void failNotRegularFile(const char* operation, const fs::path& path) {
    throw runtime::RuntimeError(fileAccessError, std::string(operation) + " " + path.string() + ": " +
                                                     path.string() +
                                                     " is not a regular file (a folder, fifo, device or socket); "
                                                     "name a registry file in KESTRUM_REGISTRY");
}

[[noreturn]] void failTooLarge(const fs::path& path) {
    throw runtime::RuntimeError(runtime::ErrorCode::RegistryFileFormat,
                                path.string() + ": the file is larger than the " + largestFileSizeText +
                                    " a registry file may be, so it is not read");
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    // Only a descriptor that failed on the way is closed here, and its error changes nothing.
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

FileStamp stampOf(const struct stat& info) {
    return {true, 0, info.st_dev, info.st_ino, info.st_size, info.st_mtim};
}

FileStamp stampOf(const fs::path& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) == 0) return stampOf(info);
    if (errno == ENOENT || errno == ENOTDIR) return {};
    return {.error = errno};
}

// The file's bytes, or nothing when it is missing; `stamp`, when given, receives the stamp of the
// very file that was read. A fifo would wait for a writer and a device may never end, so only a
// regular file is read; it is opened without waiting, and looked at before the first read.
std::optional<std::string> readWholeFile(const fs::path& path, FileStamp* stamp) {
    struct stat info;
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) failNotRegularFile("read", path);
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0 && errno == ENOENT) return std::nullopt;
    if (file.get() < 0) failFileAccess("open", path, errno);
    if (::fstat(file.get(), &info) != 0) failFileAccess("fstat", path, errno);
    if (!S_ISREG(info.st_mode)) failNotRegularFile("read", path);
    if (info.st_size > largestFileSize) failTooLarge(path);
    if (stamp != nullptr) *stamp = stampOf(info);
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    char chunk[65536];
    for (;;) {
        const ssize_t count = ::read(file.get(), chunk, sizeof chunk);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) failFileAccess("read", path, errno);
        if (count == 0) return bytes;
        bytes.append(chunk, static_cast<std::size_t>(count));
        if (bytes.size() > static_cast<std::size_t>(largestFileSize)) failTooLarge(path);  // it grew
    }
}

fs::path folderOf(const fs::path& path) { return fs::absolute(path).parent_path(); }

// The registry names the programs that automation starts, so its folder is its user's alone.
void makeFolderOf(const fs::path& path) {
    const fs::path folder = folderOf(path);
    try {
        fileio::makeOwnFolders(folder.string());
    } catch (const fileio::SaveError& error) {
        throw runtime::RuntimeError(fileAccessError, "create the folder " + folder.string() + ": " + error.what());
    }
}

FileStamp stampOf(const fileio::FileIdentity& written) {
    const std::timespec modified{static_cast<std::time_t>(written.changed / 1'000'000'000),
                                 static_cast<long>(written.changed % 1'000'000'000)};
    return {true, 0, static_cast<dev_t>(written.device), static_cast<ino_t>(written.file),
            static_cast<off_t>(written.size), modified};
}

// Under the lock of the file that `path` leads to: `contents` gets that file's name and gives the
// bytes that replace it. Returns the stamp of the new file.
FileStamp saveLocked(const fs::path& path, const std::function<platform::Bytes(const fs::path& file)>& contents,
                     std::chrono::milliseconds lockWait) {
    makeFolderOf(path);
    try {
        const fileio::Saved saved = fileio::replaceFile(
            path.string(), [&](const std::string& file) { return contents(file); }, {newFileMode, true, lockWait});
        return stampOf(saved.written);
    } catch (const fileio::SaveError& error) {
        std::string step = error.step().empty() ? "" : " (" + error.step() + ")";
        std::string hint = error.kind() == fileio::SaveError::Kind::NotAFile ? "; name a registry file in KESTRUM_REGISTRY" : "";
        throw runtime::RuntimeError(fileAccessError, "save " + path.string() + step + ": " + error.what() + hint);
    }
}

// The keys of a file as it stands; a missing file is an empty registry.
KeyTree keysOf(const fs::path& file) {
    const auto bytes = readWholeFile(file, nullptr);
    return bytes ? readRegText(*bytes, file.string()) : KeyTree();
}

// The keys of a followed file as it stands; `stamp` enters as the stamp just seen and leaves as
// the stamp of what was read. No lock: each save renames a whole file into place, so a read sees
// one whole state of it, and a reader never waits for a writer (or for a program that holds the
// lock and hangs).
KeyTree readFollowedFile(const fs::path& path, FileStamp& stamp) {
    if (!stamp.exists && stamp.error == 0) return KeyTree();
    if (stamp.error != 0) failFileAccess("look up", path, stamp.error);
    const auto bytes = readWholeFile(path, &stamp);
    if (!bytes) {
        stamp = {};
        return KeyTree();
    }
    return readRegText(*bytes, path.string());
}

}  // namespace

bool FileStamp::operator==(const FileStamp& other) const {
    return exists == other.exists && error == other.error && device == other.device && inode == other.inode &&
           size == other.size && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec;
}

fs::path defaultRegistryPath() {
    const char* chosen = std::getenv(registryVariable);
    if (chosen != nullptr && *chosen != '\0') return chosen;
    const char* configHome = std::getenv(configHomeVariable);
    // The base directory rules take only an absolute path; an empty or relative one means the default.
    fs::path base;
    if (configHome != nullptr && fs::path(configHome).is_absolute()) {
        base = configHome;
    } else {
        const char* home = std::getenv(homeVariable);
        base = fs::path(home != nullptr && *home != '\0' ? home : "/").lexically_normal() / defaultConfigHome;
    }
    return base / registryFolder / registryFileName;
}

std::optional<fs::path> registryDefaultsPath() {
    const char* chosen = std::getenv(registryVariable);
    if (chosen != nullptr && *chosen != '\0') return std::nullopt;
    const char* listed = std::getenv(configDirsVariable);
    const std::string_view folders = listed != nullptr && *listed != '\0' ? listed : defaultConfigDirs;
    std::optional<fs::path> first;
    for (std::size_t start = 0; start <= folders.size();) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const fs::path folder(folders.substr(start, end - start));
        start = end + 1;
        if (!folder.is_absolute()) continue;
        const fs::path candidate = folder.lexically_normal() / registryFolder / registryFileName;
        if (stampOf(candidate).exists) return candidate;
        if (!first) first = candidate;
    }
    return first;
}

std::optional<fs::path> registryDefaultsBeneath(const fs::path& file) {
    if (file != defaultRegistryPath()) return std::nullopt;
    return registryDefaultsPath();
}

RegFileStore::RegFileStore(fs::path file, UnreadableFile unreadable)
    : RegFileStore(file, registryDefaultsBeneath(file), std::move(unreadable)) {}

RegFileStore::RegFileStore(fs::path file, std::optional<fs::path> defaults, UnreadableFile unreadable)
    : followed_(Followed{{std::move(file), std::nullopt}, std::nullopt, std::move(unreadable)}) {
    if (defaults) followed_->defaults = FollowedFile{std::move(*defaults), std::nullopt};
}

void RegFileStore::load(const fs::path& path) { keys_ = keysOf(path); }

void RegFileStore::loadBytes(std::string_view bytes, std::string_view fileName) {
    keys_ = readRegText(bytes, fileName);
}

void RegFileStore::loadDefaults(const fs::path& path) { defaults_ = keysOf(path); }

void RegFileStore::save(const fs::path& path) const {
    saveLocked(path, [this](const fs::path&) { return exportBytes(); }, defaultLockWait);
}

platform::Bytes RegFileStore::exportBytes() const { return writeRegText(keys_); }

void RegFileStore::update(const fs::path& path, const std::function<void(platform::RegistryStore&)>& change,
                          std::chrono::milliseconds lockWait) {
    saveLocked(
        path,
        [&change](const fs::path& file) {
            RegFileStore store;
            store.load(file);
            change(store);
            return store.exportBytes();
        },
        lockWait);
}

void RegFileStore::change(const std::function<void(KeyTree&)>& apply) {
    if (!followed_) return apply(keys_);
    KeyTree changed;
    const FileStamp written = saveLocked(followed_->file.path, [&](const fs::path& file) {
        changed = keysOf(file);
        apply(changed);
        return writeRegText(changed);
    }, defaultLockWait);
    keys_ = std::move(changed);
    followed_->file.lastRead = written;
}

void RegFileStore::refresh() const {
    if (!followed_) return;
    const auto reread = [this](FollowedFile& file, KeyTree& keys) {
        FileStamp stamp = stampOf(file.path);
        if (file.lastRead == stamp) return;
        try {
            keys = readFollowedFile(file.path, stamp);
        } catch (const runtime::RuntimeError& error) {
            keys = KeyTree();
            if (followed_->unreadable) followed_->unreadable(error);
        }
        file.lastRead = stamp;
    };
    reread(followed_->file, keys_);
    if (followed_->defaults) reread(*followed_->defaults, defaults_);
}

bool RegFileStore::keyExists(const Text& keyPath) const {
    refresh();
    return keys_.contains(keyPath) || defaults_.contains(keyPath);
}

std::optional<platform::RegistryValue> RegFileStore::value(const Text& keyPath, const Text& name) const {
    refresh();
    const platform::RegistryValue* found = keys_.value(keyPath, name);
    if (found == nullptr) found = defaults_.value(keyPath, name);
    if (found == nullptr) return std::nullopt;
    return *found;
}

// The keys' values first, in their order, then those that only the defaults hold.
std::vector<Text> RegFileStore::valueNames(const Text& keyPath) const {
    refresh();
    std::vector<Text> names;
    if (const Key* key = keys_.find(keyPath))
        for (const NamedValue& named : key->values()) names.push_back(named.name);
    if (const Key* beneath = defaults_.find(keyPath))
        for (const NamedValue& named : beneath->values())
            if (keys_.value(keyPath, named.name) == nullptr) names.push_back(named.name);
    return names;
}

std::vector<Text> RegFileStore::subKeys(const Text& keyPath) const {
    refresh();
    return KeyTree::subKeys(keys_, defaults_, keyPath);
}

void RegFileStore::createKey(const Text& keyPath) {
    change([&](KeyTree& keys) { keys.create(keyPath); });
}

void RegFileStore::setValue(const Text& keyPath, const Text& name, const platform::RegistryValue& value) {
    change([&](KeyTree& keys) { keys.setValue(keyPath, name, value); });
}

void RegFileStore::deleteValue(const Text& keyPath, const Text& name) {
    change([&](KeyTree& keys) { keys.deleteValue(keyPath, name); });
}

void RegFileStore::deleteKey(const Text& keyPath) {
    change([&](KeyTree& keys) { keys.remove(keyPath); });
}

}  // namespace regfile
