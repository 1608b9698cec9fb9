#include "platform/regfile/regfile_store.h"

#include "platform/regfile/reg_text.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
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
constexpr const char* lockSuffix = ".lock";
// A save writes ".<name>.save-<pid>-XXXXXX" beside the file: hidden, named for the file and for
// the writer, so that a later save can tell a temporary that a killed save left behind.
constexpr const char* temporaryMark = ".save-";
constexpr const char* temporaryUnique = "-XXXXXX";
// A temporary is stale once its writer no longer runs, or after an hour whoever wrote it: no save
// takes that long, and a pid may have been given to another process since.
constexpr std::time_t staleTemporaryAge = 60 * 60;
constexpr mode_t lockFileMode = 0600;
// A new registry file is the user's alone (mkostemp's 0600), as it may hold private values; a file
// that a save replaces keeps its permission bits.
constexpr mode_t permissionBits = 0777;
// As many links as the kernel follows in one path.
constexpr int mostLinks = 40;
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
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// The file that `path` leads to through its chain of symbolic links, the path itself when it is
// no link or leads nowhere yet. A save replaces that file, so the link stays a link.
fs::path finalTarget(const fs::path& path) {
    fs::path current = path;
    for (int links = 0;; ++links) {
        struct stat info;
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
        if (links == mostLinks) failFileAccess("follow the links of", path, ELOOP);
        std::error_code error;
        const fs::path target = fs::read_symlink(current, error);
        if (error) failFileAccess("read the link", current, error.value());
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
}

enum class LockKind { Exclusive, Shared };

// flock locks belong to the open file, so the lock goes with the descriptor when it closes, and two
// opens in one process exclude each other as two processes do. The lock file stays in place:
// removing it would let a late writer lock a file that nobody else sees. Writers hold it
// exclusively; readers share it, so that a read comes after a whole update. It lies beside the file
// that a save replaces, so programs that reach that file through different links share it; the
// lock's own name is taken as it is, never through a link.
class FileLock {
public:
    FileLock(const fs::path& file, LockKind kind)
        : lockPath_(file.string() + lockSuffix),
          lock_(::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK,
                       lockFileMode)) {
        // A reader in a folder it may not write to reads without the lock: the rename of each
        // write still keeps every read whole.
        if (lock_.get() < 0 && kind == LockKind::Shared && (errno == EACCES || errno == EROFS)) return;
        if (lock_.get() < 0) failFileAccess("open the lock file", lockPath_, errno);
        struct stat info;
        if (::fstat(lock_.get(), &info) != 0) failFileAccess("fstat", lockPath_, errno);
        if (!S_ISREG(info.st_mode)) failNotRegularFile("lock", lockPath_);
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

// What stands at the file a save replaces, looked at under the lock: nothing yet, or a regular
// file that the user may write (root may write any, as with any other file).
std::optional<struct stat> replacedFile(const fs::path& file) {
    struct stat info;
    if (::lstat(file.c_str(), &info) != 0) {
        if (errno == ENOENT) return std::nullopt;
        failFileAccess("look up", file, errno);
    }
    if (!S_ISREG(info.st_mode)) failNotRegularFile("save to", file);
    if (::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0) failFileAccess("save to", file, errno);
    return info;
}

std::string temporaryPrefix(const fs::path& file) { return "." + file.filename().string() + temporaryMark; }

// The pid in the rest of a temporary's name ("<pid>-XXXXXX"), or nothing when it is none of ours.
std::optional<pid_t> writerOf(std::string_view rest) {
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
    const std::string_view unique = rest.substr(static_cast<std::size_t>(end - rest.data()));
    if (error != std::errc() || pid <= 0 || unique.size() != std::strlen(temporaryUnique) || unique[0] != '-')
        return std::nullopt;
    return pid;
}

bool processRuns(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// Saves run one at a time under the lock, so the temporaries of this file that a save finds were
// left by saves that were killed; those whose writer still runs are kept for an hour all the same,
// in case a writer of another build locks elsewhere.
void removeStaleTemporaries(const fs::path& file) {
    const std::string prefix = temporaryPrefix(file);
    const std::time_t staleBefore = std::time(nullptr) - staleTemporaryAge;
    std::error_code error;
    for (fs::directory_iterator entry(folderOf(file), error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (!name.starts_with(prefix)) continue;
        const auto writer = writerOf(std::string_view(name).substr(prefix.size()));
        struct stat info;
        if (!writer || ::lstat(entry->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        // A temporary that stays harms nothing but space, so a failure to remove it is let pass.
        if (!processRuns(*writer) || info.st_mtim.tv_sec < staleBefore) ::unlink(entry->path().c_str());
    }
}

// A file that is replaced keeps its permissions, and under root its owner and group too; a user's
// save makes the file the user's, as only root may give a file away.
void keepOwnerAndMode(int fd, const struct stat& replaced, const fs::path& file) {
    if (::geteuid() == 0 && ::fchown(fd, replaced.st_uid, replaced.st_gid) != 0)
        failFileAccess("keep the owner of", file, errno);
    if (::fchmod(fd, replaced.st_mode & permissionBits) != 0) failFileAccess("keep the permissions of", file, errno);
}

// A reader sees the old file or the new one, never a part: the new bytes reach the disk in a
// temporary file of the same folder, which then takes the file's name in one rename. Returns the
// stamp of the new file.
FileStamp replaceAtomically(const fs::path& file, const std::optional<struct stat>& replaced, std::string_view bytes) {
    const fs::path folder = folderOf(file);
    TemporaryFile temporary(
        (folder / (temporaryPrefix(file) + std::to_string(::getpid()) + temporaryUnique)).string());
    Descriptor written(::mkostemp(temporary.name(), O_CLOEXEC));
    if (written.get() < 0) failFileAccess("create a temporary file for", file, errno);
    writeAll(written.get(), bytes, file);
    if (replaced) keepOwnerAndMode(written.get(), *replaced, file);
    if (::fsync(written.get()) != 0) failFileAccess("fsync", file, errno);
    struct stat info;
    if (::fstat(written.get(), &info) != 0) failFileAccess("fstat", file, errno);
    if (::close(written.release()) != 0) failFileAccess("close", file, errno);
    if (::rename(temporary.name(), file.c_str()) != 0) failFileAccess("rename onto", file, errno);
    temporary.keep();
    // The rename itself lasts through a crash only once the folder is on disk too.
    const Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0) failFileAccess("open the folder", folder, errno);
    if (::fsync(directory.get()) != 0) failFileAccess("fsync the folder", folder, errno);
    return stampOf(info);
}

// Under the lock of the file that `path` leads to: `contents` gets that file's name and gives the
// bytes that replace it. Returns the stamp of the new file.
FileStamp saveLocked(const fs::path& path, const std::function<platform::Bytes(const fs::path& file)>& contents) {
    makeFolderOf(path);
    const fs::path file = finalTarget(path);
    const FileLock lock(file, LockKind::Exclusive);
    const auto replaced = replacedFile(file);
    removeStaleTemporaries(file);
    return replaceAtomically(file, replaced, contents(file));
}

// The keys of a file as it stands; a missing file is an empty registry.
KeyTree keysOf(const fs::path& file) {
    const auto bytes = readWholeFile(file, nullptr);
    return bytes ? readRegText(*bytes, file.string()) : KeyTree();
}

enum class ReadLock { Shared, None };

// The keys of a followed file as it stands; `stamp` enters as the stamp just seen and leaves as
// the stamp of what was read.
KeyTree readFollowedFile(const fs::path& path, FileStamp& stamp, ReadLock locking) {
    // A missing file needs no lock, and its folder, where the lock would go, may be missing too.
    if (!stamp.exists && stamp.error == 0) return KeyTree();
    if (stamp.error != 0) failFileAccess("look up", path, stamp.error);
    const fs::path file = finalTarget(path);
    std::optional<FileLock> lock;
    if (locking == ReadLock::Shared) lock.emplace(file, LockKind::Shared);
    const auto bytes = readWholeFile(file, &stamp);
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
    saveLocked(path, [this](const fs::path&) { return exportBytes(); });
}

platform::Bytes RegFileStore::exportBytes() const { return writeRegText(keys_); }

void RegFileStore::update(const fs::path& path, const std::function<void(platform::RegistryStore&)>& change) {
    saveLocked(path, [&change](const fs::path& file) {
        RegFileStore store;
        store.load(file);
        change(store);
        return store.exportBytes();
    });
}

void RegFileStore::change(const std::function<void(KeyTree&)>& apply) {
    if (!followed_) return apply(keys_);
    KeyTree changed;
    const FileStamp written = saveLocked(followed_->file.path, [&](const fs::path& file) {
        changed = keysOf(file);
        apply(changed);
        return writeRegText(changed);
    });
    keys_ = std::move(changed);
    followed_->file.lastRead = written;
}

void RegFileStore::refresh() const {
    if (!followed_) return;
    const auto reread = [this](FollowedFile& file, KeyTree& keys, ReadLock locking) {
        FileStamp stamp = stampOf(file.path);
        if (file.lastRead == stamp) return;
        try {
            keys = readFollowedFile(file.path, stamp, locking);
        } catch (const runtime::RuntimeError& error) {
            keys = KeyTree();
            if (followed_->unreadable) followed_->unreadable(error);
        }
        file.lastRead = stamp;
    };
    reread(followed_->file, keys_, ReadLock::Shared);
    // The defaults change only when the machine's installation replaces them, by a rename; taking
    // a lock would leave a lock file among the machine's files whenever root runs a program.
    if (followed_->defaults) reread(*followed_->defaults, defaults_, ReadLock::None);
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
