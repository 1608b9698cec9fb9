// The registry store of the programs: every key in memory, loaded from a .reg text file and saved
// back to it.
//
// Implemented: reading both regedit forms and writing the 5.00 export form (see reg_text.h);
// case-insensitive keys and value names that keep the case first written; the five root keys;
// atomic writes (a temporary file in the same folder, fsync, rename) under an advisory lock on
// "<file>.lock", held by update() across the read, the change and the write.
// Lacks: notice of changes that other programs make after a load (load again to see them);
// security descriptors, volatile keys and symbolic links of keys.
#pragma once

#include "platform/regfile/key_tree.h"
#include "platform/registry.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace regfile {

// $KESTRUM_REGISTRY when set, else $XDG_CONFIG_HOME/kestrum-platform/HKEY_CURRENT_USER.reg, with
// XDG_CONFIG_HOME defaulting to ~/.config.
QString defaultRegistryPath();

class RegFileStore : public platform::RegistryStore {
public:
    // Replaces the keys with the file's. A missing file is an empty registry. A malformed file
    // raises FileFormat with "<file>:<line>: <what>" and leaves the keys as they were.
    void load(const QString& path);
    void loadBytes(const QByteArray& bytes, const QString& fileName);

    // Writes the keys to the file atomically, under its lock. To change a file that other programs
    // may change too, use update(), which does not lose their keys.
    void save(const QString& path) const;
    QByteArray exportBytes() const;

    // Locks the file, reads it, applies `change` and writes the result atomically. When `change`
    // throws, the file stays as it was.
    static void update(const QString& path, const std::function<void(platform::RegistryStore&)>& change);

    bool keyExists(const QString& keyPath) const override;
    std::optional<platform::RegistryValue> value(const QString& keyPath, const QString& name) const override;
    QStringList valueNames(const QString& keyPath) const override;
    QStringList subKeys(const QString& keyPath) const override;
    void createKey(const QString& keyPath) override;
    void setValue(const QString& keyPath, const QString& name, const platform::RegistryValue& value) override;
    void deleteValue(const QString& keyPath, const QString& name) override;
    void deleteKey(const QString& keyPath) override;

private:
    KeyTree keys_;
};

}  // namespace regfile
