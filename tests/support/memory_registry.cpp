#include "support/memory_registry.h"

namespace support {

bool MemoryRegistry::keyExists(const QString& keyPath) const { return keys_.contains(fold(keyPath)); }

std::optional<platform::RegistryValue> MemoryRegistry::value(const QString& keyPath, const QString& name) const {
    const auto key = keys_.find(fold(keyPath));
    if (key == keys_.end()) return std::nullopt;
    const auto value = key->second.values.find(fold(name));
    if (value == key->second.values.end()) return std::nullopt;
    return value->second.second;
}

QStringList MemoryRegistry::valueNames(const QString& keyPath) const {
    QStringList names;
    const auto key = keys_.find(fold(keyPath));
    if (key != keys_.end())
        for (const auto& [folded, value] : key->second.values) names.append(value.first);
    return names;
}

QStringList MemoryRegistry::subKeys(const QString& keyPath) const {
    QStringList names;
    const QString prefix = fold(keyPath) + QLatin1Char('\\');
    for (const auto& [folded, key] : keys_)
        if (folded.startsWith(prefix) && !folded.mid(prefix.size()).contains(QLatin1Char('\\')))
            names.append(key.path.mid(prefix.size()));
    return names;
}

void MemoryRegistry::createKey(const QString& keyPath) {
    const QStringList parts = keyPath.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    QString path;
    for (const QString& part : parts) {
        path = path.isEmpty() ? part : path + QLatin1Char('\\') + part;
        keys_.try_emplace(fold(path), Key{path, {}});
    }
}

void MemoryRegistry::setValue(const QString& keyPath, const QString& name, const platform::RegistryValue& value) {
    createKey(keyPath);
    keys_.at(fold(keyPath)).values[fold(name)] = {name, value};
}

void MemoryRegistry::deleteValue(const QString& keyPath, const QString& name) {
    const auto key = keys_.find(fold(keyPath));
    if (key != keys_.end()) key->second.values.erase(fold(name));
}

void MemoryRegistry::deleteKey(const QString& keyPath) {
    const QString folded = fold(keyPath);
    std::erase_if(keys_, [&](const auto& entry) {
        return entry.first == folded || entry.first.startsWith(folded + QLatin1Char('\\'));
    });
}

void MemoryRegistry::setString(const QString& keyPath, const QString& name, const QString& text) {
    setValue(keyPath, name, {platform::REG_SZ, platform::registryString(text)});
}

}  // namespace support
