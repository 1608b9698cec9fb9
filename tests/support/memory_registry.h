// In-memory registry store, for tests. Keys and value names compare without regard to case.
#pragma once

#include "platform/registry.h"

#include <map>

namespace support {

class MemoryRegistry : public platform::RegistryStore {
public:
    bool keyExists(const QString& keyPath) const override;
    std::optional<platform::RegistryValue> value(const QString& keyPath, const QString& name) const override;
    QStringList valueNames(const QString& keyPath) const override;
    QStringList subKeys(const QString& keyPath) const override;
    void createKey(const QString& keyPath) override;
    void setValue(const QString& keyPath, const QString& name, const platform::RegistryValue& value) override;
    void deleteValue(const QString& keyPath, const QString& name) override;
    void deleteKey(const QString& keyPath) override;

    // A string value stored with its terminating zero.
    void setString(const QString& keyPath, const QString& name, const QString& text);

private:
    struct Key {
        QString path;                                                     // as first written
        std::map<QString, std::pair<QString, platform::RegistryValue>> values;  // by folded name
    };
    static QString fold(const QString& text) { return text.toCaseFolded(); }
    std::map<QString, Key> keys_;  // by folded path
};

}  // namespace support
