#include "platform/regfile/key_tree.h"

#include "runtime/errors.h"

#include <algorithm>
#include <iterator>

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

Text parentOf(const Text& path) {
    const auto last = path.rfind(separator);
    return path.substr(0, last == Text::npos ? 0 : last);
}

bool isRootPath(const Text& path) { return path.find(separator) == Text::npos && canonicalRoot(path).has_value(); }

template <class Values>
auto findValue(Values& values, const Text& name) {
    const Text folded = fold(name);
    return std::find_if(values.begin(), values.end(), [&](const NamedValue& v) { return fold(v.name) == folded; });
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
    return std::nullopt;
}

bool KeyTree::ExportOrder::operator()(const Text& a, const Text& b) const {
    const auto rank = [](char16_t unit) { return unit == separator ? 0 : unit + 1; };
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [&](char16_t x, char16_t y) { return rank(x) < rank(y); });
}

bool KeyTree::contains(const Text& path) const { return isRootPath(path) || find(path) != nullptr; }

const Key* KeyTree::find(const Text& path) const {
    const auto key = keys_.find(fold(path));
    return key == keys_.end() ? nullptr : &key->second;
}

std::vector<Text> KeyTree::subKeys(const Text& path) const {
    const Text prefix = fold(path) + separator;
    std::vector<Text> names;
    for (auto key = keys_.lower_bound(prefix); key != keys_.end() && key->first.starts_with(prefix); ++key)
        if (key->first.find(separator, prefix.size()) == Text::npos)
            names.push_back(key->second.path.substr(prefix.size()));
    return names;
}

const platform::RegistryValue* KeyTree::value(const Text& path, const Text& name) const {
    const Key* key = find(path);
    if (key == nullptr) return nullptr;
    const auto named = findValue(key->values, name);
    return named == key->values.end() ? nullptr : &named->value;
}

void KeyTree::create(const Text& path) { createKey(path); }

Key& KeyTree::createKey(const Text& path) {
    const auto existing = keys_.find(fold(path));
    if (existing != keys_.end()) return existing->second;
    if (const auto problem = keyPathProblem(path))
        throw runtime::RuntimeError(runtime::ErrorCode::InvalidArgument, u"create key: " + *problem);
    // A new key takes its parent's spelling, so a path written in another case joins the same keys.
    const Text spelled = isRootPath(path)
                             ? Text(*canonicalRoot(path))
                             : createKey(parentOf(path)).path + separator + path.substr(path.rfind(separator) + 1);
    return keys_.emplace(fold(path), Key{spelled, {}}).first->second;
}

void KeyTree::remove(const Text& path) {
    const Text folded = fold(path);
    const Text below = folded + separator;
    auto first = keys_.lower_bound(folded);
    auto last = first;
    while (last != keys_.end() && (last->first == folded || last->first.starts_with(below))) ++last;
    keys_.erase(first, last);
}

void KeyTree::setValue(const Text& path, const Text& name, const platform::RegistryValue& value) {
    auto& values = createKey(path).values;
    const auto existing = findValue(values, name);
    if (existing != values.end())
        existing->value = value;
    else
        values.push_back({name, value});
}

void KeyTree::deleteValue(const Text& path, const Text& name) {
    const auto key = keys_.find(fold(path));
    if (key == keys_.end()) return;
    auto& values = key->second.values;
    const auto existing = findValue(values, name);
    if (existing != values.end()) values.erase(existing);
}

std::vector<const Key*> KeyTree::keysInExportOrder() const {
    std::vector<const Key*> keys;
    keys.reserve(keys_.size());
    std::transform(keys_.begin(), keys_.end(), std::back_inserter(keys),
                   [](const auto& entry) { return &entry.second; });
    return keys;
}

}  // namespace regfile
