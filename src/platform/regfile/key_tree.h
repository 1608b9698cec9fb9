// The keys of a .reg file in memory: case-insensitive paths that keep the case first written,
// values in the order they were set, keys in the order an export lists them.
#pragma once

#include "platform/registry.h"

#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

namespace regfile {

struct NamedValue {
    QString name;  // as first written; empty for the default value
    platform::RegistryValue value;
};

struct Key {
    QString path;  // as first written, with the root's own spelling
    std::vector<NamedValue> values;
};

// What makes a key path unusable ("unknown root key ..."), or nothing when it is sound. A path is
// a root's name ("HKEY_CURRENT_USER") and names below it, separated by single backslashes.
std::optional<QString> keyPathProblem(const QString& path);

class KeyTree {
public:
    // A root always exists; other keys exist once created.
    bool contains(const QString& path) const;
    const Key* find(const QString& path) const;
    QStringList subKeys(const QString& path) const;
    const platform::RegistryValue* value(const QString& path, const QString& name) const;

    // Creates the key and the keys above it. Raises InvalidArgument for a path that keyPathProblem
    // rejects.
    void create(const QString& path);
    void remove(const QString& path);  // with every key below it
    void setValue(const QString& path, const QString& name, const platform::RegistryValue& value);
    void deleteValue(const QString& path, const QString& name);

    // Each key before the keys below it, siblings in case-insensitive order, as exports list them.
    std::vector<const Key*> keysInExportOrder() const;

private:
    // Compares folded paths so that a key's descendants follow it directly: the backslash sorts
    // below every other character.
    struct ExportOrder {
        bool operator()(const QString& a, const QString& b) const;
    };
    Key& createKey(const QString& path);

    std::map<QString, Key, ExportOrder> keys_;  // by folded path
};

}  // namespace regfile
