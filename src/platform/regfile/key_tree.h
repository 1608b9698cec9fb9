// The keys of a .reg file in memory: case-insensitive paths that keep the case first written,
// values in the order they were set, keys in the order an export lists them. Names compare by the
// simple upper case of each code unit among the letters of ASCII, Latin-1, Latin Extended-A, Greek
// and Cyrillic (an e with an acute matches its capital; the sharp s matches no "SS"); other code
// units compare exactly.
#pragma once

#include "platform/registry.h"

#include <map>
#include <optional>
#include <vector>

namespace regfile {

using runtime::Text;
using runtime::TextView;

struct NamedValue {
    Text name;  // as first written; empty for the default value
    platform::RegistryValue value;
};

struct Key {
    Text path;  // as first written, with the root's own spelling
    std::vector<NamedValue> values;
};

// What makes a key path unusable ("unknown root key ..."), or nothing when it is sound. A path is
// a root's name ("HKEY_CURRENT_USER") and names below it, separated by single backslashes.
std::optional<Text> keyPathProblem(TextView path);

class KeyTree {
public:
    // A root always exists; other keys exist once created.
    bool contains(const Text& path) const;
    const Key* find(const Text& path) const;
    std::vector<Text> subKeys(const Text& path) const;
    const platform::RegistryValue* value(const Text& path, const Text& name) const;

    // Creates the key and the keys above it. Raises InvalidArgument for a path that keyPathProblem
    // rejects.
    void create(const Text& path);
    void remove(const Text& path);  // with every key below it
    void setValue(const Text& path, const Text& name, const platform::RegistryValue& value);
    void deleteValue(const Text& path, const Text& name);

    // Each key before the keys below it, siblings in case-insensitive order, as exports list them.
    std::vector<const Key*> keysInExportOrder() const;

private:
    // Compares folded paths so that a key's descendants follow it directly: the backslash sorts
    // below every other character.
    struct ExportOrder {
        bool operator()(const Text& a, const Text& b) const;
    };
    Key& createKey(const Text& path);

    std::map<Text, Key, ExportOrder> keys_;  // by folded path
};

}  // namespace regfile
