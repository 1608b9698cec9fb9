#include "host/engine/files.h"

#include "runtime/errors.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <cstdint>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host::engine {
namespace {

using runtime::ErrorCode;

QString quoted(const QString& path) { return QLatin1Char('"') + path + QLatin1Char('"'); }

QString systemReason() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Closes a descriptor and removes the temporary file unless the rename has taken it over.
class TemporaryFile {
public:
    explicit TemporaryFile(QByteArray pattern) : name_(std::move(pattern)) {
        descriptor_ = ::mkstemp(name_.data());
    }
    ~TemporaryFile() {
        if (descriptor_ >= 0) ::close(descriptor_);
        if (!renamed_) ::unlink(name_.constData());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int descriptor() const { return descriptor_; }
    const QByteArray& name() const { return name_; }
    bool closeDescriptor() {
        const int result = ::close(descriptor_);
        descriptor_ = -1;
        return result == 0;
    }
    void markRenamed() { renamed_ = true; }

private:
    QByteArray name_;
    int descriptor_ = -1;
    bool renamed_ = false;
};

bool writeAll(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

QString hostPath(const QString& path) {
    QString result = path;
    result.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return result;
}

void adviseHugePages([[maybe_unused]] void* data, [[maybe_unused]] std::size_t bytes) {
#if defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t hugePage = std::uintptr_t{2} << 20;
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + hugePage - 1) & ~(hugePage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(hugePage - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

QByteArray readWholeFile(const QString& path) {
    const QString local = hostPath(path);
    if (local.isEmpty()) runtime::raise(ErrorCode::HostBadPath, QStringLiteral("no file name was given"));
    if (QFileInfo(local).isDir())
        runtime::raise(ErrorCode::HostBadPath, quoted(path) + QStringLiteral(" is a folder, not a file"));
    QFile file(local);
    if (!file.open(QIODevice::ReadOnly))
        runtime::raise(ErrorCode::HostBadPath, QStringLiteral("cannot open %1: %2").arg(quoted(path), file.errorString()));
    QByteArray bytes;
    const qint64 size = file.size();
    if (size > 0 && !file.isSequential()) {
        // Read in one go into a block of the file's size; anything the file has grown by since
        // is read after it.
        bytes = QByteArray(size, Qt::Uninitialized);
        adviseHugePages(bytes.data(), static_cast<std::size_t>(size));
        const qint64 read = file.read(bytes.data(), size);
        if (read >= 0) {
            bytes.truncate(read);
            if (read == size) bytes += file.readAll();
        }
    } else {
        bytes = file.readAll();
    }
    if (file.error() != QFileDevice::NoError)
        runtime::raise(ErrorCode::HostBadPath, QStringLiteral("cannot read %1: %2").arg(quoted(path), file.errorString()));
    return bytes;
}

void writeFileAtomically(const QString& path, std::string_view bytes) {
    const QString local = hostPath(path);
    if (local.isEmpty()) runtime::raise(ErrorCode::HostBadPath, QStringLiteral("no file name was given"));
    const QByteArray target = QFile::encodeName(local);
    const QByteArray folder = QFile::encodeName(QFileInfo(local).absolutePath());

    TemporaryFile temporary(target + ".tmp-XXXXXX");
    const auto fail = [&](const char* step) {
        runtime::raise(ErrorCode::HostBadPath,
                       QStringLiteral("cannot save %1 (%2): %3").arg(quoted(path), QLatin1String(step), systemReason()));
    };
    if (temporary.descriptor() < 0) fail("creating a temporary file beside it");
    // mkstemp makes the file readable by its owner only; a saved document gets the usual mode.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(temporary.descriptor(), 0666 & ~mask) != 0) fail("setting its permissions");
    if (!writeAll(temporary.descriptor(), bytes)) fail("writing");
    if (::fsync(temporary.descriptor()) != 0) fail("flushing to the disk");
    if (!temporary.closeDescriptor()) fail("closing");
    if (::rename(temporary.name().constData(), target.constData()) != 0) fail("renaming the temporary file");
    temporary.markRenamed();
    // The rename itself lasts only once the folder's entry is on the disk too.
    const int folderDescriptor = ::open(folder.constData(), O_RDONLY | O_DIRECTORY);
    if (folderDescriptor >= 0) {
        ::fsync(folderDescriptor);
        ::close(folderDescriptor);
    }
}

}  // namespace host::engine
