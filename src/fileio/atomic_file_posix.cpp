// The POSIX half of the atomic writer: lstat and readlink, flock, mkostemp, fsync, rename.
#include "fileio/atomic_file.h"

#include "fileio/atomic_file_halves.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <ctime>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fileio {
namespace {

using Kind = SaveError::Kind;

std::string systemReason(int error = errno) { return std::strerror(error); }

[[noreturn]] void failStep(const char* step, int error = errno) {
    throw SaveError(Kind::System, step, systemReason(error));
}

// As the kernel's own limit on the links that one path may pass through.
constexpr int longestLinkChain = 40;
constexpr mode_t lockFileMode = 0600;

class Descriptor {
public:
    explicit Descriptor(int descriptor = -1) : descriptor_(descriptor) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    // Only a descriptor that failed on the way is closed here, and its error changes nothing.
    ~Descriptor() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    int get() const { return descriptor_; }
    bool close() { return ::close(std::exchange(descriptor_, -1)) == 0; }

private:
    int descriptor_;
};

std::string folderOf(const std::string& path) {
    const std::size_t separator = path.rfind('/');
    if (separator == std::string::npos) return ".";
    return separator == 0 ? "/" : path.substr(0, separator);
}

std::string nameOf(const std::string& path) {
    const std::size_t separator = path.rfind('/');
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

// The file that the chain of links leads to, by hand rather than through realpath, which would
// refuse a link to a file not made yet.
std::string finalTarget(std::string path) {
    for (int links = 0;; ++links) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
        if (links == longestLinkChain)
            throw SaveError(Kind::LinkLoop, "", "it is a symbolic link that leads through more than " +
                                                    std::to_string(longestLinkChain) + " links (a loop of links?)");
        std::string link(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 256) + 1, '\0');
        for (;;) {
            const ssize_t length = ::readlink(path.c_str(), link.data(), link.size());
            if (length < 0) failStep("reading a link");
            if (static_cast<std::size_t>(length) < link.size()) {
                link.resize(static_cast<std::size_t>(length));
                break;
            }
            link.resize(2 * link.size());  // the link changed since it was measured
        }
        path = !link.empty() && link.front() == '/' ? link : folderOf(path) + "/" + link;
    }
}

const char* kindOfSpecialFile(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// What stands at the target: nothing yet, or a regular file that the user may write.
std::optional<struct stat> replacedFile(const std::string& target) {
    struct stat status {};
    if (::lstat(target.c_str(), &status) != 0) {
        if (errno == ENOENT) return std::nullopt;
        failStep("looking it up");
    }
    if (!S_ISREG(status.st_mode))
        throw SaveError(Kind::NotAFile, "", std::string("it is ") + kindOfSpecialFile(status.st_mode) + ", not a file");
    // The administrator may write any file, read-only ones too; the effective ids say so.
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        throw SaveError(Kind::NotWritable, "", systemReason() + "; the file is read-only or another user's");
    return status;
}

// flock locks belong to the open file, so the lock goes with the descriptor when it closes, and two
// opens in one process exclude each other as two processes do. The lock file stays in place:
// removing it would let a late writer lock a file that nobody else sees. Its own name is taken as
// it is, never through a link.
class FileLock {
public:
    FileLock(const std::string& target, std::chrono::milliseconds wait)
        : lock_(::open((target + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK,
                       lockFileMode)) {
        if (lock_.get() < 0) failStep("opening its lock file");
        struct stat status {};
        if (::fstat(lock_.get(), &status) != 0) failStep("opening its lock file");
        if (!S_ISREG(status.st_mode))
            throw SaveError(Kind::NotAFile, "", "its lock file " + target + ".lock is " +
                                                    kindOfSpecialFile(status.st_mode) + ", not a file");
        detail::waitForLock(
            [this] {
                while (::flock(lock_.get(), LOCK_EX | LOCK_NB) != 0) {
                    if (errno == EWOULDBLOCK) return false;
                    if (errno != EINTR) failStep("locking it");
                }
                return true;
            },
            wait, target + ".lock");
    }

private:
    Descriptor lock_;
};

// The permissions, owner and group of the replaced file, given to the temporary file that takes
// its place, as far as the system lets the saver set them.
bool keepOwnerAndMode(int descriptor, const struct stat& replaced, bool keepOwner) {
    if (keepOwner) {
        if (::geteuid() == 0 || ::geteuid() == replaced.st_uid) {
            // The administrator keeps both; the owner keeps the group where the owner belongs to it.
            if (::fchown(descriptor, replaced.st_uid, replaced.st_gid) != 0)
                (void)::fchown(descriptor, static_cast<uid_t>(-1), replaced.st_gid);
        } else {
            (void)::fchown(descriptor, static_cast<uid_t>(-1), replaced.st_gid);
        }
    }
    struct stat made {};
    if (::fstat(descriptor, &made) != 0) return false;
    mode_t mode = replaced.st_mode & 07777;
    // A set-user or set-group bit means something only for its owner and group; another's file
    // that becomes the saver's loses it.
    if (made.st_uid != replaced.st_uid || made.st_gid != replaced.st_gid)
        mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
    return ::fchmod(descriptor, mode) == 0;
}

bool processRuns(unsigned long process) {
    if (process > static_cast<unsigned long>(std::numeric_limits<pid_t>::max())) return false;
    return ::kill(static_cast<pid_t>(process), 0) == 0 || errno != ESRCH;
}

// A temporary that stays harms nothing but space, so a failure to list or remove one is let pass.
void removeStaleTemporaries(const std::string& folder) {
    DIR* const listing = ::opendir(folder.c_str());
    if (listing == nullptr) return;
    const std::time_t now = std::time(nullptr);
    const uid_t saver = ::geteuid();
    while (const dirent* entry = ::readdir(listing)) {
        const auto writer = writerOfTemporary(entry->d_name);
        if (!writer) continue;
        struct stat status {};
        if (::fstatat(::dirfd(listing), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(status.st_mode) || (saver != 0 && status.st_uid != saver)) continue;
        const std::chrono::seconds age(static_cast<std::int64_t>(now) - static_cast<std::int64_t>(status.st_mtime));
        if (temporaryIsStale(age, processRuns(*writer))) ::unlinkat(::dirfd(listing), entry->d_name, 0);
    }
    ::closedir(listing);
}

bool writeAll(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

FileIdentity identityOf(const struct stat& status) {
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
            static_cast<std::uint64_t>(status.st_size),
            static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec};
}

}  // namespace

Saved detail::save(std::string_view path, const SaveRules& rules, const detail::Produce& produce) {
    const std::string target = finalTarget(std::string(path));
    std::optional<FileLock> lock;
    if (rules.lockWait) lock.emplace(target, *rules.lockWait);
    const auto replaced = replacedFile(target);
    const std::string folder = folderOf(target);
    removeStaleTemporaries(folder);
    const std::string_view bytes = produce(target);

    std::string temporary = folder + "/" +
                            temporaryName(nameOf(target), static_cast<unsigned long>(::getpid()),
                                          std::string(temporaryUniqueLength, 'X'));  // mkostemp fills in the X
    Descriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (file.get() < 0) failStep("creating a temporary file beside it");
    detail::RemovedUnlessKept removal([&temporary] { ::unlink(temporary.c_str()); });
    const int descriptor = file.get();
    if (replaced) {
        if (!keepOwnerAndMode(descriptor, *replaced, rules.keepOwner)) failStep("setting its owner and permissions");
    } else {
        // mkostemp makes the file readable by its owner only; a new file gets the rules' mode.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        if (::fchmod(descriptor, static_cast<mode_t>(rules.newFileMode) & 07777 & ~mask) != 0)
            failStep("setting its permissions");
    }
    if (!writeAll(descriptor, bytes)) failStep("writing");
    if (::fsync(descriptor) != 0) failStep("flushing to the disk");
    struct stat written {};
    if (::fstat(descriptor, &written) != 0) failStep("flushing to the disk");
    if (!file.close()) failStep("closing");
    if (::rename(temporary.c_str(), target.c_str()) != 0) failStep("renaming the temporary file");
    removal.keep();
    // The rename lasts through a crash only once the folder's entry is on the disk too; best effort,
    // as the header says.
    const Descriptor folderDescriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderDescriptor.get() >= 0) (void)::fsync(folderDescriptor.get());
    return {target, identityOf(written)};
}

void makeOwnFolders(std::string_view folder) {
    std::vector<std::string> missing;
    struct stat info {};
    for (std::string at(folder); !at.empty() && at != "/" && ::stat(at.c_str(), &info) != 0;) {
        missing.push_back(at);
        const std::size_t slash = at.find_last_of('/');
        at = slash == std::string::npos ? std::string() : at.substr(0, slash);
    }
    for (auto at = missing.rbegin(); at != missing.rend(); ++at) {
        // The umask may take bits away from mkdir's mode, never add them; chmod gives them back.
        if (::mkdir(at->c_str(), 0700) == 0 && ::chmod(at->c_str(), 0700) == 0) continue;
        const int cause = errno;
        if (cause == EEXIST && ::stat(at->c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;  // made meanwhile
        failStep(("making the folder " + *at).c_str(), cause);
    }
}

}  // namespace fileio
