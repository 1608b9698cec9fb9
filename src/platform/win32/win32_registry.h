// The registry functions (platform/registry.h) over the system's own: advapi32's RegOpenKeyExA,
// RegQueryValueExA and RegCloseKey, so the programs read what the host's installation wrote.
//
// Implemented:
//   [x] the predefined roots (HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE and the others of the
//       system) by their numbers; every other handle is one that this object opened and has not closed
//   [x] the system's result codes as they come; string values in the system's ANSI code page
//   [x] the buffer as the interface says: filled only on ERROR_SUCCESS, left as it was on ERROR_MORE_DATA
// Missing:
//   [ ] handles shared between two Win32Registry objects: each numbers its own
#pragma once

#include "platform/registry.h"  // before <windows.h>, whose macros take the names of the registry's constants

#include <windows.h>

#include <map>

namespace platform::win32 {

// One opened key, closed with its owner.
class RegistryKey {
public:
    explicit RegistryKey(::HKEY key) : key_(key) {}
    ~RegistryKey() {
        if (key_ != nullptr) ::RegCloseKey(key_);
    }
    RegistryKey(RegistryKey&& other) noexcept : key_(other.key_) { other.key_ = nullptr; }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    RegistryKey& operator=(RegistryKey&&) = delete;

    ::HKEY get() const { return key_; }
    // Closes the key now and gives the system's result.
    LONG close() {
        const LONG result = ::RegCloseKey(key_);
        key_ = nullptr;
        return result;
    }

private:
    ::HKEY key_;
};

class Win32Registry final : public Registry {
public:
    Win32Registry() = default;
    Win32Registry(const Win32Registry&) = delete;
    Win32Registry& operator=(const Win32Registry&) = delete;

    std::int32_t RegOpenKeyExA(HKEY key, const Bytes& subKey, std::uint32_t options, std::uint32_t samDesired,
                               HKEY* result) override;
    std::int32_t RegQueryValueExA(HKEY key, const Bytes& valueName, std::uint32_t reserved, std::uint32_t* type,
                                  Bytes* data, std::int32_t* size) override;
    std::int32_t RegCloseKey(HKEY key) override;

private:
    // The system's key for a handle of ours; null for one that is neither a root nor open.
    ::HKEY systemKey(HKEY key) const;

    std::map<HKEY, RegistryKey> open_;
    HKEY next_ = 0x100;
};

}  // namespace platform::win32
