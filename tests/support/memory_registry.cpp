/*
 * Keeps registry keys in one flat map by full path, so the tree exists only in the backslashes of
 * the map keys. Lookups and changes fold paths and names first, while the written spelling is
 * stored beside them for the listings. Only keyExists and value write to the timeline; valueNames
 * and subKeys leave no line.
 */
#include "support/memory_registry.h"

#include <algorithm>

namespace support {

Text MemoryRegistry::fold(const Text& text) {
    Text folded = text;
    for (char16_t& unit : folded)
        if (unit >= u'A' && unit <= u'Z') unit = static_cast<char16_t>(unit - u'A' + u'a');
    return folded;
}

void MemoryRegistry::recordRead(const std::string& line) const {
    if (timeline_ != nullptr) timeline_->push_back(line);
}

bool MemoryRegistry::keyExists(const Text& keyPath) const {
    recordRead("RegistryStore.keyExists(" + runtime::toUtf8(keyPath) + ")");
    return keys_.contains(fold(keyPath));
}

std::optional<platform::RegistryValue> MemoryRegistry::value(const Text& keyPath, const Text& name) const {
    recordRead("RegistryStore.value(" + runtime::toUtf8(keyPath) + ", " + runtime::toUtf8(name) + ")");
    const auto key = keys_.find(fold(keyPath));
    if (key == keys_.end()) return std::nullopt;
    const auto value = key->second.values.find(fold(name));
    if (value == key->second.values.end()) return std::nullopt;
    return value->second.second;
}

std::vector<Text> MemoryRegistry::valueNames(const Text& keyPath) const {
    std::vector<Text> names;
    const auto key = keys_.find(fold(keyPath));
    if (key != keys_.end())
        for (const auto& [folded, value] : key->second.values) names.push_back(value.first);
    return names;
}

std::vector<Text> MemoryRegistry::subKeys(const Text& keyPath) const {
    std::vector<Text> names;
    // Folding keeps the length, so prefix.size() also cuts the unfolded path. For Software the
    // prefix has 9 units: Software\Demo yields Demo, and Software\Demo\Sub is left out for its
    // further backslash.
    const Text prefix = fold(keyPath) + u'\\';
    for (const auto& [folded, key] : keys_)
        if (folded.starts_with(prefix) && folded.find(u'\\', prefix.size()) == Text::npos)
            names.push_back(key.path.substr(prefix.size()));
    return names;
}

void MemoryRegistry::createKey(const Text& keyPath) {
    Text path;
    for (std::size_t start = 0; start <= keyPath.size();) {
        // After the last backslash find returns npos, which min turns into the size, so the loop
        // then ends. A\B creates A, then A\B; empty parts are skipped.
        const std::size_t end = std::min(keyPath.find(u'\\', start), keyPath.size());
        const Text part = keyPath.substr(start, end - start);
        if (!part.empty()) {
            path = path.empty() ? part : path + u'\\' + part;
            // An existing key keeps its values and its first spelling.
            keys_.try_emplace(fold(path), Key{path, {}});
        }
        start = end + 1;
    }
}

void MemoryRegistry::setValue(const Text& keyPath, const Text& name, const platform::RegistryValue& value) {
    createKey(keyPath);
    // at() throws for a missing key; createKey has just made this one, provided keyPath has no
    // empty parts. A value set again takes the new spelling of its name.
    keys_.at(fold(keyPath)).values[fold(name)] = {name, value};
}

void MemoryRegistry::deleteValue(const Text& keyPath, const Text& name) {
    const auto key = keys_.find(fold(keyPath));
    if (key != keys_.end()) key->second.values.erase(fold(name));
}

void MemoryRegistry::deleteKey(const Text& keyPath) {
    const Text folded = fold(keyPath);
    std::erase_if(keys_, [&](const auto& entry) {
        // The added backslash limits this to subkeys: deleting A\B keeps A\BC.
        return entry.first == folded || entry.first.starts_with(folded + u'\\');
    });
}

void MemoryRegistry::setString(const Text& keyPath, const Text& name, const Text& text) {
    setValue(keyPath, name, {platform::REG_SZ, platform::registryString(text)});
}

}  // namespace support
