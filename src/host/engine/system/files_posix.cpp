// The POSIX half of the file layer: open, read, pread, fstat.
#include "host/engine/system/files.h"

#include "host/engine/system/files_internal.h"
#include "host/engine/system/parallel.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host::engine {

using namespace file_layer;

namespace {

// The default argument is evaluated at the call, so it reads errno as it stands then. Pass a saved
// value where other calls may have come between.
std::string systemReason(int error = errno) { return std::strerror(error); }

}  // namespace

void adviseHugePages([[maybe_unused]] void* data, [[maybe_unused]] std::size_t bytes) {
#if defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t hugePage = std::uintptr_t{2} << 20;
    // The start is rounded up and the end down to 2 MiB: a block from 3 MiB to 9 MiB is advised
    // from 4 to 8. A block that holds no whole huge page leaves end <= begin, and nothing is
    // asked. The result of madvise is ignored, since the memory works the same without it.
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + hugePage - 1) & ~(hugePage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(hugePage - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

void adviseFreeable([[maybe_unused]] void* data, [[maybe_unused]] std::size_t bytes) {
#if defined(MADV_FREE)
    // Whole pages only: the advice holds for every byte of a page, and a neighbour may share
    // the first or the last.
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(page - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_FREE);
#endif
}

namespace {

// A file opened for reading by the name a caller gave, closed with this object; a folder or a name
// that cannot be opened raises HostBadPath.
class ReadDescriptor {
public:
    explicit ReadDescriptor(std::string_view path) {
        const std::string local = hostPath(path);
        if (local.empty()) raiseNoFileName();
        struct stat status {};
        // open with O_RDONLY succeeds on a folder and only the read would fail, so folders are
        // caught first. A failing stat is passed over: open then fails too, or works, and gives
        // the reason itself.
        if (::stat(local.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) raiseFolder(path);
        descriptor_ = ::open(local.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor_ < 0) raiseCannot("cannot open", path, systemReason());
    }
    // Runs only for a fully constructed object, and the constructor raises if open fails, so the
    // descriptor is a real one here.
    ~ReadDescriptor() { ::close(descriptor_); }
    ReadDescriptor(const ReadDescriptor&) = delete;
    ReadDescriptor& operator=(const ReadDescriptor&) = delete;
    int get() const { return descriptor_; }

private:
    int descriptor_ = -1;
};

// A device is refused for a file, as it may never end (/dev/zero); a pipe is read up to the
// limit. Standard input may be a terminal.
FileBytes readDescriptor(int descriptor, std::string_view path, std::uint64_t limit, bool deviceAllowed) {
    struct stat status {};
    const bool known = ::fstat(descriptor, &status) == 0;
    if (known && !deviceAllowed && (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode))) raiseDevice(path);
    const bool sized = known && S_ISREG(status.st_mode);
    // Refuses by size before any memory is taken. Pipes and the like have no size to test, so
    // readToEnd holds them to the limit as the bytes come.
    if (sized && static_cast<std::uint64_t>(status.st_size) > limit) raiseTooLarge(path, limit);
    int readError = 0;
    const auto readSome = [&](char* into, std::size_t room) -> long long {
        for (;;) {
            // One request is held to 1 GiB, as systems limit the size of a single read. A short
            // count does no harm: readToEnd asks again until it gets 0.
            const ssize_t read = ::read(descriptor, into, std::min<std::size_t>(room, std::size_t{1} << 30));
            if (read >= 0) return read;
            if (errno != EINTR) break;
        }
        // Kept at once, because freeing the block on the way out of readToEnd may change errno
        // before the message is made.
        readError = errno;
        return -1;
    };
    // Zero stands for an unknown size, and readToEnd then starts with its 64 KiB block and grows
    // it.
    return readToEndOrRaise(path, sized ? static_cast<std::size_t>(status.st_size) : 0, limit, readSome, [&] { return systemReason(readError); });
}

}  // namespace

FileBytes readWholeFile(std::string_view path, std::uint64_t limit) {
    const ReadDescriptor file(path);
    return readDescriptor(file.get(), path, limit, false);
}

FileBytes readStandardInput(std::uint64_t limit, std::string_view what) {
    return readDescriptor(STDIN_FILENO, what, limit, true);
}

FileBytes readWholeFileInParallel(std::string_view path, std::uint64_t limit) {
    // Smaller files, and blocks, than these are read in less time than threads take to share them.
    constexpr std::size_t smallestParallelFile = std::size_t{8} << 20;
    constexpr std::size_t readBlockBytes = std::size_t{4} << 20;
    const ReadDescriptor file(path);
    const int descriptor = file.get();
    struct stat status {};
    const bool large = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
                       static_cast<std::uint64_t>(status.st_size) <= limit &&
                       static_cast<std::uint64_t>(status.st_size) >= smallestParallelFile;
    // A file over the limit comes this way too, and readDescriptor raises the error for it.
    if (!large) return readDescriptor(descriptor, path, limit, false);

    const auto size = static_cast<std::size_t>(status.st_size);
    auto block = std::make_unique_for_overwrite<char[]>(size);
    adviseHugePages(block.get(), size);
    // Rounded up, so that a shorter last block counts: 9 MiB makes three blocks, of 4, 4 and 1
    // MiB.
    const std::size_t blockCount = (size + readBlockBytes - 1) / readBlockBytes;
    std::vector<int> errors(blockCount, 0);
    // char and not bool: vector<bool> packs its flags into shared words, and threads that set
    // neighbouring ones would race.
    std::vector<char> ended(blockCount, 0);
    // pread takes its own offset and leaves the descriptor's position alone, so the threads can
    // share one descriptor. Each writes only its own range of the block and its own entries in
    // errors and ended.
    parallelFor(blockCount, [&](std::size_t index) {
        std::size_t at = index * readBlockBytes;
        const std::size_t end = std::min(size, at + readBlockBytes);
        while (at < end) {
            const ssize_t read = ::pread(descriptor, block.get() + at, end - at, static_cast<off_t>(at));
            if (read > 0) {
                at += static_cast<std::size_t>(read);
            } else if (read == 0) {
                // The file ends before the size taken at the start, so it has shrunk and this
                // block has a gap.
                ended[index] = 1;
                return;
            } else if (errno != EINTR) {
                errors[index] = errno;
                return;
            }
        }
    });
    // Errors are raised here, outside the workers; where several blocks failed, the first in file
    // order is reported.
    for (const int error : errors)
        if (error != 0) raiseCannot("cannot read", path, systemReason(error));
    char probe = 0;
    // A byte past the old end means the file has grown. A fault (-1) also counts as grown, so the
    // plain read below decides whether it is a real error.
    const bool grown = ::pread(descriptor, &probe, 1, static_cast<off_t>(size)) != 0;
    if (grown || std::find(ended.begin(), ended.end(), 1) != ended.end()) {
        // readDescriptor reads from the descriptor's own position, so that must be the start for
        // the whole file to come.
        if (::lseek(descriptor, 0, SEEK_SET) != 0) raiseCannot("cannot read", path, systemReason());
        return readDescriptor(descriptor, path, limit, false);
    }
    return FileBytes(std::move(block), size);
}

namespace {

// The time of last change to the nanosecond, where the system keeps it so finely.
std::int64_t lastChange(const struct stat& status) {
    // One number makes the comparison in unchanged() simple: 2 s and 5 ns give 2,000,000,005.
    return static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
}

}  // namespace

PositionalFile::PositionalFile(std::string_view path) {
    const std::string local = hostPath(path);
    if (local.empty()) return;
    const int descriptor = ::open(local.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return;
    // Stored before the checks below, so that the destructor closes the descriptor even when the
    // file turns out not to be valid.
    handle_ = descriptor;
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) return;
    size_ = static_cast<std::uint64_t>(status.st_size);
    changed_ = lastChange(status);
    valid_ = true;
}

PositionalFile::~PositionalFile() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

// Goes on after short reads, moving offset and into together. An end of file before the last byte
// gives false, with the part already read left in the buffer; zero bytes give true without a
// system call.
bool PositionalFile::readAt(std::uint64_t offset, char* into, std::size_t bytes) const {
    while (bytes > 0) {
        const std::size_t chunk = std::min<std::size_t>(bytes, std::size_t{1} << 30);
        const ssize_t read = ::pread(static_cast<int>(handle_), into, chunk, static_cast<off_t>(offset));
        if (read == 0 || (read < 0 && errno != EINTR)) return false;
        // Interrupted by a signal with nothing read: the same range is asked for again.
        if (read < 0) continue;
        offset += static_cast<std::uint64_t>(read);
        into += read;
        bytes -= static_cast<std::size_t>(read);
    }
    return true;
}

// Asks about the open descriptor, not the path: another file renamed over the path is not noticed,
// and readAt goes on reading the one first opened. A failing fstat counts as changed.
bool PositionalFile::unchanged() const {
    struct stat status {};
    return ::fstat(static_cast<int>(handle_), &status) == 0 && static_cast<std::uint64_t>(status.st_size) == size_ &&
           lastChange(status) == changed_;
}


}  // namespace host::engine
