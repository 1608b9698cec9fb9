#include "platform/regfile/regfile_store.h"

#include "platform/regfile/reg_text.h"
#include "runtime/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace regfile {
namespace {

constexpr const char* registryVariable = "KESTRUM_REGISTRY";
constexpr const char* configHomeVariable = "XDG_CONFIG_HOME";
constexpr QLatin1StringView defaultConfigHome(".config");
constexpr QLatin1StringView registryFolder("kestrum-platform");
constexpr QLatin1StringView registryFileName("HKEY_CURRENT_USER.reg");
constexpr QLatin1StringView lockSuffix(".lock");
constexpr QLatin1StringView temporarySuffix(".XXXXXX");
constexpr mode_t lockFileMode = 0600;

constexpr auto fileAccessError = runtime::ErrorCode::PathFileAccess;

[[noreturn]] void failFileAccess(const char* operation, const QString& path, int error) {
    throw runtime::RuntimeError(
        fileAccessError, QStringLiteral("%1 %2: %3")
                             .arg(QLatin1StringView(operation), path, QString::fromLocal8Bit(std::strerror(error))));
}

QByteArray nativePath(const QString& path) { return QFile::encodeName(path); }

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

// flock locks belong to the open file, so the lock goes with the descriptor when it closes. The
// lock file stays in place: removing it would let a late writer lock a file that nobody else sees.
class FileLock {
public:
    explicit FileLock(const QString& path)
        : lockPath_(path + lockSuffix),
          lock_(::open(nativePath(lockPath_).constData(), O_RDWR | O_CREAT | O_CLOEXEC, lockFileMode)) {
        if (lock_.get() < 0) failFileAccess("open the lock file", lockPath_, errno);
        int result;
        do result = ::flock(lock_.get(), LOCK_EX);
        while (result != 0 && errno == EINTR);
        if (result != 0) failFileAccess("lock", lockPath_, errno);
    }

private:
    QString lockPath_;
    Descriptor lock_;
};

// Removes the temporary file unless it has become the registry file.
class TemporaryFile {
public:
    explicit TemporaryFile(QByteArray name) : name_(std::move(name)) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (!kept_) ::unlink(name_.constData());
    }
    const char* name() const { return name_.constData(); }
    void keep() { kept_ = true; }

private:
    QByteArray name_;
    bool kept_ = false;
};

std::optional<QByteArray> readWholeFile(const QString& path) {
    const Descriptor file(::open(nativePath(path).constData(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0 && errno == ENOENT) return std::nullopt;
    if (file.get() < 0) failFileAccess("open", path, errno);
    QByteArray bytes;
    char chunk[65536];
    for (;;) {
        const ssize_t count = ::read(file.get(), chunk, sizeof chunk);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) failFileAccess("read", path, errno);
        if (count == 0) return bytes;
        bytes.append(chunk, count);
    }
}

void writeAll(int fd, QByteArrayView bytes, const QString& path) {
    while (!bytes.isEmpty()) {
        const ssize_t count = ::write(fd, bytes.data(), static_cast<size_t>(bytes.size()));
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) failFileAccess("write", path, errno);
        bytes = bytes.sliced(count);
    }
}

void makeFolderOf(const QString& path) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) failFileAccess("create the folder", folder, errno);
}

// A reader sees the old file or the new one, never a part: the new bytes reach the disk in a
// temporary file of the same folder, which then takes the file's name in one rename.
void replaceAtomically(const QString& path, const QByteArray& bytes) {
    TemporaryFile temporary(nativePath(path + temporarySuffix));
    Descriptor file(::mkostemp(const_cast<char*>(temporary.name()), O_CLOEXEC));
    if (file.get() < 0) failFileAccess("create a temporary file for", path, errno);
    writeAll(file.get(), bytes, path);
    if (::fsync(file.get()) != 0) failFileAccess("fsync", path, errno);
    if (::close(file.release()) != 0) failFileAccess("close", path, errno);
    if (::rename(temporary.name(), nativePath(path).constData()) != 0) failFileAccess("rename onto", path, errno);
    temporary.keep();
    // The rename itself lasts through a crash only once the folder is on disk too.
    const QString folder = QFileInfo(path).absolutePath();
    const Descriptor directory(::open(nativePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0) failFileAccess("open the folder", folder, errno);
    if (::fsync(directory.get()) != 0) failFileAccess("fsync the folder", folder, errno);
}

}  // namespace

QString defaultRegistryPath() {
    const QString chosen = qEnvironmentVariable(registryVariable);
    if (!chosen.isEmpty()) return chosen;
    QString configHome = qEnvironmentVariable(configHomeVariable);
    // The base directory rules take only an absolute path; an empty or relative one means the default.
    if (configHome.isEmpty() || QDir::isRelativePath(configHome))
        configHome = QDir::homePath() + u'/' + defaultConfigHome;
    return configHome + u'/' + registryFolder + u'/' + registryFileName;
}

void RegFileStore::load(const QString& path) {
    const auto bytes = readWholeFile(path);
    if (!bytes)
        keys_ = KeyTree();
    else
        loadBytes(*bytes, path);
}

void RegFileStore::loadBytes(const QByteArray& bytes, const QString& fileName) { keys_ = readRegText(bytes, fileName); }

void RegFileStore::save(const QString& path) const {
    makeFolderOf(path);
    const FileLock lock(path);
    replaceAtomically(path, exportBytes());
}

QByteArray RegFileStore::exportBytes() const { return writeRegText(keys_); }

void RegFileStore::update(const QString& path, const std::function<void(platform::RegistryStore&)>& change) {
    makeFolderOf(path);
    const FileLock lock(path);
    RegFileStore store;
    store.load(path);
    change(store);
    replaceAtomically(path, store.exportBytes());
}

bool RegFileStore::keyExists(const QString& keyPath) const { return keys_.contains(keyPath); }

std::optional<platform::RegistryValue> RegFileStore::value(const QString& keyPath, const QString& name) const {
    const platform::RegistryValue* found = keys_.value(keyPath, name);
    if (found == nullptr) return std::nullopt;
    return *found;
}

QStringList RegFileStore::valueNames(const QString& keyPath) const {
    QStringList names;
    if (const Key* key = keys_.find(keyPath))
        for (const NamedValue& named : key->values) names.append(named.name);
    return names;
}

QStringList RegFileStore::subKeys(const QString& keyPath) const { return keys_.subKeys(keyPath); }

void RegFileStore::createKey(const QString& keyPath) { keys_.create(keyPath); }

void RegFileStore::setValue(const QString& keyPath, const QString& name, const platform::RegistryValue& value) {
    keys_.setValue(keyPath, name, value);
}

void RegFileStore::deleteValue(const QString& keyPath, const QString& name) { keys_.deleteValue(keyPath, name); }

void RegFileStore::deleteKey(const QString& keyPath) { keys_.remove(keyPath); }

}  // namespace regfile
