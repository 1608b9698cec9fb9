#include "platform/regfile/regfile_store.h"

#include "platform/regfile/reg_text.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace regfile {
namespace {

namespace fs = std::filesystem;

constexpr const char* registryVariable = "KESTRUM_REGISTRY";
constexpr const char* configHomeVariable = "XDG_CONFIG_HOME";
constexpr const char* homeVariable = "HOME";
constexpr const char* defaultConfigHome = ".config";
constexpr const char* registryFolder = "kestrum-platform";
constexpr const char* registryFileName = "HKEY_CURRENT_USER.reg";
constexpr const char* lockSuffix = ".lock";
constexpr const char* temporarySuffix = ".XXXXXX";
constexpr mode_t lockFileMode = 0600;

constexpr auto fileAccessError = runtime::ErrorCode::PathFileAccess;

[[noreturn]] void failFileAccess(const char* operation, const fs::path& path, int error) {
    throw runtime::RuntimeError(fileAccessError,
                                std::string(operation) + " " + path.string() + ": " + std::strerror(error));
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
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

enum class LockKind { Exclusive, Shared };

// flock locks belong to the open file, so the lock goes with the descriptor when it closes. The
// lock file stays in place: removing it would let a late writer lock a file that nobody else sees.
// Writers hold it exclusively; readers share it, so that a read comes after a whole update.
class FileLock {
public:
    FileLock(const fs::path& path, LockKind kind)
        : lockPath_(path.string() + lockSuffix),
          lock_(::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, lockFileMode)) {
        // A reader in a folder it may not write to reads without the lock: the rename of each
        // write still keeps every read whole.
        if (lock_.get() < 0 && kind == LockKind::Shared && (errno == EACCES || errno == EROFS)) return;
        if (lock_.get() < 0) failFileAccess("open the lock file", lockPath_, errno);
        int result;
        do result = ::flock(lock_.get(), kind == LockKind::Exclusive ? LOCK_EX : LOCK_SH);
        while (result != 0 && errno == EINTR);
        if (result != 0) failFileAccess("lock", lockPath_, errno);
    }

private:
    std::string lockPath_;
    Descriptor lock_;
};

// Removes the temporary file unless it has become the registry file.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string name) : name_(std::move(name)) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (!kept_) ::unlink(name_.c_str());
    }
    char* name() { return name_.data(); }  // mkostemp fills in the template
    void keep() { kept_ = true; }

private:
    std::string name_;
    bool kept_ = false;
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
// very file that was read.
std::optional<std::string> readWholeFile(const fs::path& path, FileStamp* stamp) {
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0 && errno == ENOENT) return std::nullopt;
    if (file.get() < 0) failFileAccess("open", path, errno);
    if (stamp != nullptr) {
        struct stat info;
        if (::fstat(file.get(), &info) != 0) failFileAccess("fstat", path, errno);
        *stamp = stampOf(info);
    }
    std::string bytes;
    char chunk[65536];
    for (;;) {
        const ssize_t count = ::read(file.get(), chunk, sizeof chunk);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) failFileAccess("read", path, errno);
        if (count == 0) return bytes;
        bytes.append(chunk, static_cast<std::size_t>(count));
    }
}

void writeAll(int fd, std::string_view bytes, const fs::path& path) {
    while (!bytes.empty()) {
        const ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) failFileAccess("write", path, errno);
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
}

fs::path folderOf(const fs::path& path) { return fs::absolute(path).parent_path(); }

void makeFolderOf(const fs::path& path) {
    const fs::path folder = folderOf(path);
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) failFileAccess("create the folder", folder, error.value());
}

// A reader sees the old file or the new one, never a part: the new bytes reach the disk in a
// temporary file of the same folder, which then takes the file's name in one rename.
void replaceAtomically(const fs::path& path, std::string_view bytes) {
    TemporaryFile temporary(path.string() + temporarySuffix);
    Descriptor file(::mkostemp(temporary.name(), O_CLOEXEC));
    if (file.get() < 0) failFileAccess("create a temporary file for", path, errno);
    writeAll(file.get(), bytes, path);
    if (::fsync(file.get()) != 0) failFileAccess("fsync", path, errno);
    if (::close(file.release()) != 0) failFileAccess("close", path, errno);
    if (::rename(temporary.name(), path.c_str()) != 0) failFileAccess("rename onto", path, errno);
    temporary.keep();
    // The rename itself lasts through a crash only once the folder is on disk too.
    const fs::path folder = folderOf(path);
    const Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0) failFileAccess("open the folder", folder, errno);
    if (::fsync(directory.get()) != 0) failFileAccess("fsync the folder", folder, errno);
}

// The keys of a followed file as it stands; `stamp` enters as the stamp just seen and leaves as
// the stamp of what was read.
KeyTree readFollowedFile(const fs::path& path, FileStamp& stamp) {
    // A missing file needs no lock, and its folder, where the lock would go, may be missing too.
    if (!stamp.exists && stamp.error == 0) return KeyTree();
    if (stamp.error != 0) failFileAccess("look up", path, stamp.error);
    const FileLock lock(path, LockKind::Shared);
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

RegFileStore::RegFileStore(fs::path file, UnreadableFile unreadable)
    : followed_(FollowedFile{std::move(file), std::move(unreadable), std::nullopt}) {}

void RegFileStore::load(const fs::path& path) {
    const auto bytes = readWholeFile(path, nullptr);
    if (!bytes)
        keys_ = KeyTree();
    else
        loadBytes(*bytes, path.string());
}

void RegFileStore::loadBytes(std::string_view bytes, std::string_view fileName) {
    keys_ = readRegText(bytes, fileName);
}

void RegFileStore::save(const fs::path& path) const {
    makeFolderOf(path);
    const FileLock lock(path, LockKind::Exclusive);
    replaceAtomically(path, exportBytes());
}

platform::Bytes RegFileStore::exportBytes() const { return writeRegText(keys_); }

void RegFileStore::update(const fs::path& path, const std::function<void(platform::RegistryStore&)>& change) {
    makeFolderOf(path);
    const FileLock lock(path, LockKind::Exclusive);
    RegFileStore store;
    store.load(path);
    change(store);
    replaceAtomically(path, store.exportBytes());
}

const KeyTree& RegFileStore::current() const {
    if (!followed_) return keys_;
    FollowedFile& file = *followed_;
    FileStamp stamp = stampOf(file.path);
    if (file.lastRead == stamp) return keys_;
    try {
        keys_ = readFollowedFile(file.path, stamp);
    } catch (const runtime::RuntimeError& error) {
        keys_ = KeyTree();
        if (file.unreadable) file.unreadable(error);
    }
    file.lastRead = stamp;
    return keys_;
}

bool RegFileStore::keyExists(const Text& keyPath) const { return current().contains(keyPath); }

std::optional<platform::RegistryValue> RegFileStore::value(const Text& keyPath, const Text& name) const {
    const platform::RegistryValue* found = current().value(keyPath, name);
    if (found == nullptr) return std::nullopt;
    return *found;
}

std::vector<Text> RegFileStore::valueNames(const Text& keyPath) const {
    std::vector<Text> names;
    if (const Key* key = current().find(keyPath))
        for (const NamedValue& named : key->values) names.push_back(named.name);
    return names;
}

std::vector<Text> RegFileStore::subKeys(const Text& keyPath) const { return current().subKeys(keyPath); }

// A change applies to the keys as the file now holds them.
void RegFileStore::createKey(const Text& keyPath) {
    current();
    keys_.create(keyPath);
}

void RegFileStore::setValue(const Text& keyPath, const Text& name, const platform::RegistryValue& value) {
    current();
    keys_.setValue(keyPath, name, value);
}

void RegFileStore::deleteValue(const Text& keyPath, const Text& name) {
    current();
    keys_.deleteValue(keyPath, name);
}

void RegFileStore::deleteKey(const Text& keyPath) {
    current();
    keys_.remove(keyPath);
}

}  // namespace regfile
