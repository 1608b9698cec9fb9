// Replacing a file so that no reader ever sees half of it, for every writer of the project (the
// host's .kno and sample files, the .reg registry store): a temporary file beside the target,
// flushed to the disk, then renamed over it. The standard library and the system's calls alone
// (POSIX in atomic_file_posix.cpp, Win32 on wide paths in atomic_file_win32.cpp), so that the
// engine builds for Windows with it. Paths are UTF-8 text in the system's own form.
//
// What a save replaces: a symbolic link at the path is followed (a chain of up to 40) and the file
// it leads to is replaced, so the link stays a link. What stands there must be a regular file that
// the user may write: a folder, a device, a pipe or a socket is refused, and so is a read-only file
// or another user's, except for the system's administrator. A replaced file keeps its permissions;
// its owner and group too where the system lets the saver set them (the administrator, or the owner
// for the group), and its set-user and set-group bits only together with them. A new file gets the
// mode of the rules, less the umask.
//
// Temporary files are ".<name>.save-<process>-<6 letters or digits>", the target's name cut so that
// the whole name fits the 255 bytes (Windows: 255 UTF-16 units) that a file name may have, however
// long the target's name is. A killed save leaves one behind. Each save clears those of the saving
// user in its folder, whatever their target, that are stale: older than a minute with a writer that
// no longer runs (a process of another computer that shares the folder may still be writing a
// younger one), or older than an hour whoever wrote them (no save lasts that long, and the process
// number may belong to another process since).
//
// The folder's flush after the rename is best effort: the file is replaced by then and every reader
// sees the new bytes, so a folder that cannot be flushed (file systems that refuse fsync of a folder,
// a folder the saver may write but not read) must not turn a save that took place into a failure.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace fileio {

// Why a save failed, in words for a person; the path is the caller's to add. The step names what
// was under way ("creating a temporary file beside it") and is empty where what stands at the
// target was refused before anything was written.
class SaveError : public std::runtime_error {
public:
    enum class Kind {
        NotAFile,     // a folder, a device, a pipe or a socket stands at the target
        LinkLoop,     // more than 40 links, or a loop of them
        NotWritable,  // read-only, or another user's
        LockBusy,     // another writer held the lock for longer than the rules wait
        System,       // a call failed; the reason is the system's
    };
    SaveError(Kind kind, std::string step, std::string reason)
        : std::runtime_error(reason), kind_(kind), step_(std::move(step)) {}
    Kind kind() const { return kind_; }
    const std::string& step() const { return step_; }

private:
    Kind kind_;
    std::string step_;
};

struct SaveRules {
    // The permissions of a file that the save makes, less the umask (POSIX); a replaced file keeps
    // its own.
    unsigned newFileMode = 0666;
    // Whether a replaced file keeps its owner and group, where the system lets the saver set them.
    bool keepOwner = true;
    // Writers that read the file, change it and write it back exclude each other through
    // "<target>.lock" beside the file that is replaced; each waits this long for the others at
    // most, then fails with LockBusy. Nothing: no lock (one writer, or the last one wins). Readers
    // take no lock: the rename keeps every read whole.
    std::optional<std::chrono::milliseconds> lockWait;
};

// Which state of a file the save wrote: the file, its size and its time of last change, in the
// system's own units (POSIX: device and inode, nanoseconds; Win32: volume and file index, 100 ns).
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    std::uint64_t size = 0;
    std::int64_t changed = 0;
};

struct Saved {
    std::string target;  // the file replaced, at the end of the path's links
    FileIdentity written;
};

// Gives the bytes that replace the target; called under the lock when the rules ask for one, with
// the target's path, so that a writer reads the file as it stands there. An exception it throws
// leaves the file as it was.
using Contents = std::function<std::string(const std::string& target)>;

// Replaces the file at path with what contents gives. SaveError when any step fails; the old file,
// if any, is then untouched.
Saved replaceFile(std::string_view path, const Contents& contents, const SaveRules& rules = {});

// The same with bytes at hand.
Saved writeFileAtomically(std::string_view path, std::string_view bytes, const SaveRules& rules = {});

// Makes the folder and the missing ones above it, each for its owner alone (0700 on POSIX) whatever
// the umask, for folders whose contents others must not change (the registry file's, the session
// bus's service folder). Folders that stand already are left as they are. SaveError (System) when
// one cannot be made.
void makeOwnFolders(std::string_view folder);

// ---- The rule for temporary files, shared by both halves ---------------------------------------

inline constexpr std::size_t longestFileName = 255;
inline constexpr std::chrono::seconds staleAgeOfAGoneWriter{60};
inline constexpr std::chrono::seconds staleAge{60 * 60};
inline constexpr std::size_t temporaryUniqueLength = 6;

// The name of a temporary for the target's name and the writer's process, ending with `unique`
// (temporaryUniqueLength letters or digits; POSIX: "XXXXXX", which mkstemp fills in). name is UTF-8;
// it is cut at a character's boundary to leave room for the rest within longestFileName bytes.
std::string temporaryName(std::string_view name, unsigned long process, std::string_view unique);

// The writer's process when `name` is a temporary file of a save, whatever its target; nothing for
// any other name.
std::optional<unsigned long> writerOfTemporary(std::string_view name);

// Whether a temporary of this age and writer is left over from a killed save.
bool temporaryIsStale(std::chrono::seconds age, bool writerRuns);

}  // namespace fileio
