// The keys of a .reg file in memory: case-insensitive paths that keep the case first written,
// values in the order they were set, keys in the order an export lists them. Names compare by the
// simple upper case of each code unit among the letters of ASCII, Latin-1, Latin Extended-A, Greek
// and Cyrillic (an e with an acute matches its capital; the sharp s matches no "SS"); other code
// units compare exactly.
//
// Each key holds its own name alone and finds its values and sub keys in sorted maps, so a tree
// takes memory in proportion to its file and every look-up is logarithmic. No walk of the tree
// recurses, not even its destruction: the depth of the keys is the file's to choose (up to the limit
// below), never the stack's.
#pragma once

#include "platform/registry.h"

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace regfile {

using runtime::Text;
using runtime::TextView;

// As the platform's registry: a key lies at most 512 levels below its root.
constexpr std::size_t deepestKeyLevel = 512;

struct NamedValue {
    Text name;  // as first written; empty for the default value
    platform::RegistryValue value;
};

class Key {
public:
    explicit Key(Text name) : name_(std::move(name)) {}
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key();

    const Text& name() const { return name_; }  // as first written; a root's in its own spelling
    const std::list<NamedValue>& values() const { return values_; }

private:
    friend class KeyTree;

    Text name_;
    std::list<NamedValue> values_;  // in the order they were set
    std::map<Text, std::list<NamedValue>::iterator, std::less<>> valuesByName_;  // by folded name
    std::map<Text, std::unique_ptr<Key>, std::less<>> subKeys_;  // by folded name: the order of an export
};

// What makes a key path unusable ("unknown root key ..."), or nothing when it is sound. A path is
// a root's name ("HKEY_CURRENT_USER") and at most deepestKeyLevel names below it, separated by
// single backslashes.
std::optional<Text> keyPathProblem(TextView path);

class KeyTree {
public:
    // A root always exists; other keys exist once created.
    bool contains(const Text& path) const;
    const Key* find(const Text& path) const;
    std::vector<Text> subKeys(const Text& path) const;
    // The keys directly below `path` in either tree, in the order an export lists them; a key of
    // both is named as `over` spells it.
    static std::vector<Text> subKeys(const KeyTree& over, const KeyTree& under, const Text& path);
    const platform::RegistryValue* value(const Text& path, const Text& name) const;

    // Creates the key and the keys above it. Raises InvalidArgument for a path that keyPathProblem
    // rejects.
    Key& create(const Text& path);
    void remove(const Text& path);  // with every key below it
    void setValue(const Text& path, const Text& name, const platform::RegistryValue& value);
    void deleteValue(const Text& path, const Text& name);
    // The same on a key of this tree, without finding it again.
    static void setValue(Key& key, const Text& name, const platform::RegistryValue& value);
    static void deleteValue(Key& key, const Text& name);

    // Each key before the keys below it, siblings in case-insensitive order, as exports list them,
    // with its path.
    void forEachKeyInExportOrder(const std::function<void(const Text& path, const Key& key)>& visit) const;

private:
    Key* findKey(const Text& path) const;

    std::map<Text, std::unique_ptr<Key>, std::less<>> roots_;  // the roots created, by folded name
};

}  // namespace regfile
