// The registry as the applets see it: the platform's ANSI functions RegOpenKeyExA,
// RegQueryValueExA and RegCloseKey with its result codes, over a store. Stores: in memory
// (tests/support) and a .reg text file (platform/regfile).
#pragma once

#include "runtime/text.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform {

using runtime::Text;
using runtime::TextView;
// Bytes as the registry hands them over: a value's data, an ANSI name.
using Bytes = std::string;

using HKEY = std::uint32_t;
inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;

// Result codes.
inline constexpr std::int32_t ERROR_SUCCESS = 0;
inline constexpr std::int32_t ERROR_FILE_NOT_FOUND = 2;
inline constexpr std::int32_t ERROR_ACCESS_DENIED = 5;
inline constexpr std::int32_t ERROR_INVALID_HANDLE = 6;
inline constexpr std::int32_t ERROR_INVALID_PARAMETER = 87;
inline constexpr std::int32_t ERROR_MORE_DATA = 234;

// Value types.
inline constexpr std::uint32_t REG_NONE = 0;
inline constexpr std::uint32_t REG_SZ = 1;
inline constexpr std::uint32_t REG_EXPAND_SZ = 2;
inline constexpr std::uint32_t REG_BINARY = 3;
inline constexpr std::uint32_t REG_DWORD = 4;
inline constexpr std::uint32_t REG_MULTI_SZ = 7;
inline constexpr std::uint32_t REG_QWORD = 11;

// Access rights.
inline constexpr std::uint32_t KEY_QUERY_VALUE = 0x0001;
inline constexpr std::uint32_t KEY_SET_VALUE = 0x0002;
inline constexpr std::uint32_t KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr std::uint32_t KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr std::uint32_t KEY_NOTIFY = 0x0010;
inline constexpr std::uint32_t KEY_CREATE_LINK = 0x0020;

// A value as the registry keeps it: the string types hold UTF-16LE text, normally with its
// terminating zero, but a writer may have left that out.
struct RegistryValue {
    std::uint32_t type = REG_NONE;
    Bytes data;

    friend bool operator==(const RegistryValue&, const RegistryValue&) = default;
};

// A key's full path starts with its root's name ("HKEY_CURRENT_USER\Software\..."); paths and
// value names compare without regard to case. The empty value name is the key's default value.
class RegistryStore {
public:
    virtual ~RegistryStore() = default;

    virtual bool keyExists(const Text& keyPath) const = 0;
    virtual std::optional<RegistryValue> value(const Text& keyPath, const Text& name) const = 0;
    virtual std::vector<Text> valueNames(const Text& keyPath) const = 0;
    virtual std::vector<Text> subKeys(const Text& keyPath) const = 0;

    // Changes. Setting a value creates its key and the keys above it.
    virtual void createKey(const Text& keyPath) = 0;
    virtual void setValue(const Text& keyPath, const Text& name, const RegistryValue& value) = 0;
    virtual void deleteValue(const Text& keyPath, const Text& name) = 0;
    virtual void deleteKey(const Text& keyPath) = 0;  // with every key below it
};

Text rootName(HKEY root);  // "HKEY_CURRENT_USER"; empty for a handle that is no root

// UTF-16LE bytes with a terminating zero, as a string value is normally stored.
Bytes registryString(TextView text);
// The text of a string value, up to its first zero.
Text registryStringText(std::string_view data);

// The platform's functions. Implementations: StoreRegistry below over a store; on Windows the
// system's own advapi32 functions (platform/win32).
class Registry {
public:
    virtual ~Registry() = default;

    virtual std::int32_t RegOpenKeyExA(HKEY key, const Bytes& subKey, std::uint32_t options, std::uint32_t samDesired,
                                       HKEY* result) = 0;
    // `data` is the caller's buffer: its size is the buffer's length, and *size on entry the
    // number of bytes the caller offers (at most that length). On ERROR_SUCCESS the buffer begins
    // with the value's bytes (string types converted to the ANSI code page, UTF-8 here) and *size
    // holds their number. On ERROR_MORE_DATA the buffer is left as it was and *size holds the
    // number needed. `type` and `data` may be null.
    virtual std::int32_t RegQueryValueExA(HKEY key, const Bytes& valueName, std::uint32_t reserved,
                                          std::uint32_t* type, Bytes* data, std::int32_t* size) = 0;
    virtual std::int32_t RegCloseKey(HKEY key) = 0;
};

// The functions over one store. Key handles are valid until closed.
class StoreRegistry : public Registry {
public:
    explicit StoreRegistry(RegistryStore& store) : store_(store) {}

    std::int32_t RegOpenKeyExA(HKEY key, const Bytes& subKey, std::uint32_t options, std::uint32_t samDesired,
                               HKEY* result) override;
    std::int32_t RegQueryValueExA(HKEY key, const Bytes& valueName, std::uint32_t reserved, std::uint32_t* type,
                                  Bytes* data, std::int32_t* size) override;
    std::int32_t RegCloseKey(HKEY key) override;

    RegistryStore& store() { return store_; }

private:
    RegistryStore& store_;
    std::map<HKEY, Text> open_;
    HKEY next_ = 0x100;
};

}  // namespace platform
