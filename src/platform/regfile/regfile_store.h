// The registry store of the programs: every key in memory, read from a .reg text file and saved
// back to it.
//
// Implemented: reading both regedit forms and writing the 5.00 export form (see reg_text.h);
// case-insensitive keys and value names that keep the case first written (key_tree.h says which
// letters fold); the five root keys, and keys at most 512 levels below them; atomic writes through
// fileio (a temporary file in the same folder, fsync, rename; fileio/atomic_file.h gives what a save
// replaces through links, the permissions and owner it keeps and how it clears the temporaries of
// killed saves) under an exclusive lock on "<file>.lock" beside the file replaced, held by update()
// across the read, the change and the write; a writer waits for the lock for defaultLockWait at most,
// then raises PathFileAccess saying that another program holds it. Reads take no lock: each write
// renames a whole file into place, so a read sees one whole state, and a program that holds the lock
// (or hangs holding it) never stops a reader. A new file gets 0600, less the umask.
// A store that follows its file reads it again at a read call once the file has changed, as the
// platform's registry is read as it stands, and its every change is such an update.
// Reads: only a regular file, of at most 64 MiB (larger raises RegistryFileFormat before a byte is
// read; a folder, fifo or device raises PathFileAccess).
// Defaults: a second file beneath the keys, read only, as the machine's defaults lie beneath each
// user's registry (registryDefaultsPath()). The keys win value by value: a value is read from the
// defaults when the keys lack it, a key exists when either has it, and a key's values and sub keys
// are those of both. Saves and changes reach the keys alone, so the defaults are never written; a
// deletion therefore cannot remove a key or value of the defaults, which shows again once the keys
// lack it: to override a value, set it. A value by value rule keeps a single value that a user
// sets from hiding the other values of its key.
// Lacks: security descriptors, volatile keys and symbolic links of keys; use from several threads at
// once (a read call of a following store may read its file again); the owner of a file that a user
// other than its owner replaces, and its other hard links, which keep the old contents.
#pragma once

#include "platform/regfile/key_tree.h"
#include "platform/registry.h"
#include "runtime/errors.h"

#include <sys/types.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>

namespace regfile {

// $KESTRUM_REGISTRY when set, else $XDG_CONFIG_HOME/kestrum-platform/HKEY_CURRENT_USER.reg, with
// XDG_CONFIG_HOME defaulting to ~/.config.
std::filesystem::path defaultRegistryPath();

// The machine's defaults beneath the user's registry: kestrum-platform/HKEY_CURRENT_USER.reg in the
// first folder of $XDG_CONFIG_DIRS (default /etc/xdg; relative entries do not count) that holds
// it, else in the first folder, where an installation puts it. Nothing when $KESTRUM_REGISTRY names
// the registry, which then stands alone (the tests rely on that), or when no folder is listed.
std::optional<std::filesystem::path> registryDefaultsPath();

// The defaults beneath `file`: registryDefaultsPath() for the user's registry at its default place,
// nothing for any other file.
std::optional<std::filesystem::path> registryDefaultsBeneath(const std::filesystem::path& file);

// What tells one state of a file from another: which file its name leads to (a rename over it
// gives another inode), its size and its modification time to the nanosecond.
struct FileStamp {
    bool exists = false;
    int error = 0;  // errno when the name could not be looked up for another reason than absence
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::timespec modified{};

    bool operator==(const FileStamp& other) const;
};

class RegFileStore : public platform::RegistryStore {
public:
    using UnreadableFile = std::function<void(const runtime::RuntimeError&)>;

    // Keys in memory alone, until load() or loadBytes().
    RegFileStore() = default;
    // A store that follows `file`: each read call (keyExists, value, valueNames, subKeys) first reads
    // the file again, without a lock, when its stamp has changed since the last read, so a value that
    // another program writes is seen at the next read. A missing file is an empty registry; so is an
    // unreadable or malformed one, and `unreadable` hears why, once for each state of the file.
    // Each change (createKey, setValue, deleteValue, deleteKey) is an update() of the file: it locks
    // the file, reads it, applies the change and writes it, so no change of another program is lost.
    // A change to an unreadable or malformed file raises its error and leaves the file as it is.
    // The store follows the defaults beneath the file too (registryDefaultsBeneath()).
    RegFileStore(std::filesystem::path file, UnreadableFile unreadable);
    // The same over the `defaults` given, or none. The defaults are followed as the file is, and an
    // unreadable or malformed one is
    // an empty one, which `unreadable` hears of as it hears of the file.
    RegFileStore(std::filesystem::path file, std::optional<std::filesystem::path> defaults,
                 UnreadableFile unreadable);

    // Replaces the keys with the file's. A missing file is an empty registry. A malformed file
    // raises FileFormat with "<file>:<line>: <what>" and leaves the keys as they were.
    void load(const std::filesystem::path& path);
    void loadBytes(std::string_view bytes, std::string_view fileName);
    // Replaces the defaults beneath the keys with the file's, as load() replaces the keys.
    void loadDefaults(const std::filesystem::path& path);

    // Replaces the file with this whole tree (the keys, never the defaults), atomically, under its
    // lock: what other programs wrote since this tree was read is lost. To change a file that
    // other programs may change too, use update() or a store that follows the file, which do not
    // lose their keys.
    void save(const std::filesystem::path& path) const;
    platform::Bytes exportBytes() const;

    // Locks the file, reads it, applies `change` and writes the result atomically. When `change`
    // throws, the file stays as it was. `change` sees the file alone, without defaults beneath it.
    // Another writer that holds the lock for longer than lockWait makes it raise PathFileAccess.
    // `change` must not change a store that follows the same file: that change would wait for the
    // lock that update() holds, and fail.
    static void update(const std::filesystem::path& path,
                       const std::function<void(platform::RegistryStore&)>& change,
                       std::chrono::milliseconds lockWait = defaultLockWait);

    // How long a change waits for another writer's lock: far longer than any update takes, short
    // enough that a click whose program cannot write the registry ends with an error, not a hang.
    static constexpr std::chrono::milliseconds defaultLockWait{5000};

    bool keyExists(const Text& keyPath) const override;
    std::optional<platform::RegistryValue> value(const Text& keyPath, const Text& name) const override;
    std::vector<Text> valueNames(const Text& keyPath) const override;
    std::vector<Text> subKeys(const Text& keyPath) const override;
    void createKey(const Text& keyPath) override;
    void setValue(const Text& keyPath, const Text& name, const platform::RegistryValue& value) override;
    void deleteValue(const Text& keyPath, const Text& name) override;
    void deleteKey(const Text& keyPath) override;

private:
    struct FollowedFile {
        std::filesystem::path path;
        std::optional<FileStamp> lastRead;  // nothing until the first read
    };
    struct Followed {
        FollowedFile file;
        std::optional<FollowedFile> defaults;
        UnreadableFile unreadable;
    };

    // Reads the followed file and its defaults again where they have changed since the last read.
    void refresh() const;
    // Applies a change to the keys, and to the followed file through an update.
    void change(const std::function<void(KeyTree&)>& apply);

    mutable KeyTree keys_;
    mutable KeyTree defaults_;
    mutable std::optional<Followed> followed_;
};

}  // namespace regfile
