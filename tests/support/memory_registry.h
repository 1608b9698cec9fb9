// In-memory registry store, for tests. Keys and value names compare without regard to case (ASCII
// letters; the platform folds more, which no test here needs). Given a shared timeline, it writes
// each read that the registry functions make into it ("RegistryStore.keyExists(<key>)",
// "RegistryStore.value(<key>, <name>)"), so that a test can see when a procedure reads the
// registry; changes are not written there.
#pragma once

#include "platform/registry.h"
#include "support/lines.h"
#include "support/text_printing.h"

#include <map>
#include <utility>

namespace support {

using runtime::Text;

class MemoryRegistry : public platform::RegistryStore {
public:
    // `timeline`, when given, must outlive the store.
    explicit MemoryRegistry(Lines* timeline = nullptr) : timeline_(timeline) {}

    bool keyExists(const Text& keyPath) const override;
    std::optional<platform::RegistryValue> value(const Text& keyPath, const Text& name) const override;
    std::vector<Text> valueNames(const Text& keyPath) const override;
    std::vector<Text> subKeys(const Text& keyPath) const override;
    void createKey(const Text& keyPath) override;
    void setValue(const Text& keyPath, const Text& name, const platform::RegistryValue& value) override;
    void deleteValue(const Text& keyPath, const Text& name) override;
    void deleteKey(const Text& keyPath) override;

    // A string value stored with its terminating zero.
    void setString(const Text& keyPath, const Text& name, const Text& text);

private:
    struct Key {
        Text path;                                                        // as first written
        std::map<Text, std::pair<Text, platform::RegistryValue>> values;  // by folded name
    };
    static Text fold(const Text& text);
    void recordRead(const std::string& line) const;

    Lines* timeline_;
    std::map<Text, Key> keys_;  // by folded path
};

}  // namespace support
