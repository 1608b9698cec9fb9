#include "platform/regfile/key_tree.h"

#include "runtime/errors.h"

#include <algorithm>
#include <string>

namespace regfile {
namespace {

constexpr char16_t separator = u'\\';

// The roots a .reg file may name, in their own spelling.
constexpr TextView rootNames[] = {
    u"HKEY_CLASSES_ROOT", u"HKEY_CURRENT_USER", u"HKEY_LOCAL_MACHINE", u"HKEY_USERS", u"HKEY_CURRENT_CONFIG",
};

bool isSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

// The simple (one to one) upper case of a code unit, as Unicode's data gives it, for ASCII,
// Latin-1, Latin Extended-A and the Greek and Cyrillic base letters, where the names of keys and
// values are in practice; any other unit is taken as its own upper case, so such letters compare
// exactly. A table of the whole of Unicode would be larger than the rest of the store.
char16_t upperCase(char16_t unit) {
    const auto shifted = [unit](int by) { return static_cast<char16_t>(unit - by); };
    if (unit < 0x80) return unit >= u'a' && unit <= u'z' ? shifted(0x20) : unit;
    if (unit < 0x100) {
        if (unit == 0xB5) return 0x39C;  // micro sign: Greek capital mu
        if (unit == 0xFF) return 0x178;
        return unit >= 0xE0 && unit != 0xF7 ? shifted(0x20) : unit;  // the sharp s (0xDF) stays
    }
    if (unit < 0x180) {
        if (unit == 0x131) return u'I';                   // dotless i
        if (unit == 0x17F) return u'S';                   // long s
        if (unit == 0x138 || unit == 0x149) return unit;  // kra, and n after an apostrophe: no upper case
        // Pairs of a capital and its small letter; the small one is odd except from 0x139 to 0x148
        // and from 0x179 on.
        const bool smallIsOdd = unit < 0x139 || (unit > 0x148 && unit < 0x179);
        return (unit % 2 != 0) == smallIsOdd && unit != 0x130 ? shifted(1) : unit;
    }
    if (unit >= 0x3AC && unit <= 0x3CE) {
        if (unit == 0x3AC) return 0x386;
        if (unit <= 0x3AF) return shifted(0x25);
        if (unit == 0x3B0) return unit;
        if (unit == 0x3C2) return 0x3A3;  // final sigma
        if (unit <= 0x3CB) return shifted(0x20);
        if (unit == 0x3CC) return 0x38C;
        return shifted(0x3F);
    }
    if (unit >= 0x430 && unit <= 0x44F) return shifted(0x20);
    if (unit >= 0x450 && unit <= 0x45F) return shifted(0x50);
    return unit;
}

// The registry compares names by their upper case, one code unit at a time; a full case mapping
// would also expand characters such as the sharp s, which the registry keeps as they are.
Text fold(TextView text) {
    Text folded(text);
    for (char16_t& unit : folded)
        if (!isSurrogate(unit)) unit = upperCase(unit);
    return folded;
}

std::optional<TextView> canonicalRoot(TextView name) {
    const Text folded = fold(name);
    for (const TextView root : rootNames)
        if (folded == root) return root;
    return std::nullopt;
}

bool isRootPath(const Text& path) { return path.find(separator) == Text::npos && canonicalRoot(path).has_value(); }

// The names of a sound path, the root's first.
std::vector<TextView> namesOf(TextView path) {
    std::vector<TextView> names;
    for (std::size_t start = 0;;) {
        const std::size_t end = path.find(separator, start);
        names.push_back(path.substr(start, end - start));
        if (end == TextView::npos) return names;
        start = end + 1;
    }
}

}  // namespace

std::optional<Text> keyPathProblem(TextView path) {
    const TextView root = path.substr(0, path.find(separator));
    if (!canonicalRoot(root))
        return u"unknown root key \"" + Text(root) + u"\" (use HKEY_CURRENT_USER or another root)";
    const Text doubled{separator, separator};
    const bool trailing = root.size() < path.size() && path.back() == separator;
    if (trailing || path.find(doubled) != TextView::npos)
        return u"empty key name in \"" + Text(path) + u"\" (names are separated by single backslashes)";
    const auto levels = static_cast<std::size_t>(std::count(path.begin(), path.end(), separator));
    if (levels > deepestKeyLevel)
        return u"the key is " + runtime::ascii(std::to_string(levels)) + u" levels deep, deeper than the " +
               runtime::ascii(std::to_string(deepestKeyLevel)) + u" levels the registry allows below a root";
    return std::nullopt;
}

// Unique pointers would free a chain of keys by recursion as deep as the chain; the keys below
// are taken off first, so each destructor meets no sub keys.
Key::~Key() {
    std::vector<std::unique_ptr<Key>> pending;
    const auto takeSubKeys = [&pending](Key& key) {
        for (auto& entry : key.subKeys_) pending.push_back(std::move(entry.second));
        key.subKeys_.clear();
    };
    takeSubKeys(*this);
    while (!pending.empty()) {
        std::unique_ptr<Key> key = std::move(pending.back());
        pending.pop_back();
        takeSubKeys(*key);
    }
}

bool KeyTree::contains(const Text& path) const { return isRootPath(path) || find(path) != nullptr; }

const Key* KeyTree::find(const Text& path) const { return findKey(path); }

Key* KeyTree::findKey(const Text& path) const {
    const Text folded = fold(path);
    const auto* keys = &roots_;
    Key* key = nullptr;
    for (const TextView name : namesOf(folded)) {
        const auto found = keys->find(name);
        if (found == keys->end()) return nullptr;
        key = found->second.get();
        keys = &key->subKeys_;
    }
    return key;
}

std::vector<Text> KeyTree::subKeys(const Text& path) const {
    std::vector<Text> names;
    if (const Key* key = find(path))
        for (const auto& entry : key->subKeys_) names.push_back(entry.second->name());
    return names;
}

std::vector<Text> KeyTree::subKeys(const KeyTree& over, const KeyTree& under, const Text& path) {
    const Key* overKey = over.find(path);
    const Key* underKey = under.find(path);
    if (overKey == nullptr || underKey == nullptr) return (overKey != nullptr ? over : under).subKeys(path);
    // Both maps are sorted by folded name, so one pass merges them in export order.
    std::vector<Text> names;
    auto overNext = overKey->subKeys_.begin();
    auto underNext = underKey->subKeys_.begin();
    const auto overEnd = overKey->subKeys_.end();
    const auto underEnd = underKey->subKeys_.end();
    while (overNext != overEnd || underNext != underEnd) {
        if (underNext == underEnd || (overNext != overEnd && overNext->first <= underNext->first)) {
            if (underNext != underEnd && underNext->first == overNext->first) ++underNext;
            names.push_back((overNext++)->second->name());
        } else {
            names.push_back((underNext++)->second->name());
        }
    }
    return names;
}

const platform::RegistryValue* KeyTree::value(const Text& path, const Text& name) const {
    const Key* key = find(path);
    if (key == nullptr) return nullptr;
    const auto named = key->valuesByName_.find(fold(name));
    return named == key->valuesByName_.end() ? nullptr : &named->second->value;
}

Key& KeyTree::create(const Text& path) {
    if (Key* existing = findKey(path)) return *existing;
    if (const auto problem = keyPathProblem(path))
        throw runtime::RuntimeError(runtime::ErrorCode::InvalidArgument, u"create key: " + *problem);
    // A new key keeps the spelling it is given; the keys above it keep theirs, so a path written
    // in another case joins the same keys.
    const Text folded = fold(path);
    const std::vector<TextView> names = namesOf(path);
    const std::vector<TextView> foldedNames = namesOf(folded);
    auto* keys = &roots_;
    Key* key = nullptr;
    for (std::size_t level = 0; level < names.size(); ++level) {
        auto found = keys->find(foldedNames[level]);
        if (found == keys->end()) {
            auto created = std::make_unique<Key>(level == 0 ? Text(*canonicalRoot(names[0])) : Text(names[level]));
            found = keys->emplace(Text(foldedNames[level]), std::move(created)).first;
        }
        key = found->second.get();
        keys = &key->subKeys_;
    }
    return *key;
}

void KeyTree::remove(const Text& path) {
    const auto last = path.rfind(separator);
    if (last == Text::npos) {
        roots_.erase(fold(path));
        return;
    }
    if (Key* parent = findKey(path.substr(0, last))) parent->subKeys_.erase(fold(TextView(path).substr(last + 1)));
}

void KeyTree::setValue(const Text& path, const Text& name, const platform::RegistryValue& value) {
    setValue(create(path), name, value);
}

void KeyTree::deleteValue(const Text& path, const Text& name) {
    if (Key* key = findKey(path)) deleteValue(*key, name);
}

void KeyTree::setValue(Key& key, const Text& name, const platform::RegistryValue& value) {
    Text folded = fold(name);
    const auto named = key.valuesByName_.find(folded);
    if (named != key.valuesByName_.end())
        named->second->value = value;
    else
        key.valuesByName_.emplace(std::move(folded), key.values_.insert(key.values_.end(), {name, value}));
}

void KeyTree::deleteValue(Key& key, const Text& name) {
    const auto named = key.valuesByName_.find(fold(name));
    if (named == key.valuesByName_.end()) return;
    key.values_.erase(named->second);
    key.valuesByName_.erase(named);
}

void KeyTree::forEachKeyInExportOrder(const std::function<void(const Text& path, const Key& key)>& visit) const {
    using Keys = std::map<Text, std::unique_ptr<Key>, std::less<>>;
    // One level of keys still to visit, and the length of the path above them.
    struct Level {
        Keys::const_iterator next, end;
        std::size_t pathLength;
    };
    Text path;
    std::vector<Level> levels{{roots_.begin(), roots_.end(), 0}};
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next == level.end) {
            levels.pop_back();
            continue;
        }
        const Key& key = *(level.next++)->second;
        path.resize(level.pathLength);
        if (!path.empty()) path += separator;
        path += key.name();
        visit(path, key);
        levels.push_back({key.subKeys_.begin(), key.subKeys_.end(), path.size()});
    }
}

}  // namespace regfile
