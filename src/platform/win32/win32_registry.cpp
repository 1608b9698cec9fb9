/*
 * Opens, queries and closes registry keys through the system, giving callers plain numbers in
 * place of the system's handles. RegOpenKeyExA files each opened key in open_ under an unused
 * number; queries and closes look the key up by that number, and closing drops the entry. The
 * predefined roots bypass the map, since their numbers convert directly.
 */
#include "platform/win32/win32_registry.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace platform::win32 {
namespace {

// The system's predefined keys: HKEY_CLASSES_ROOT (0x80000000) to HKEY_CURRENT_USER_LOCAL_SETTINGS (0x80000007).
constexpr HKEY firstRoot = 0x80000000u;
constexpr HKEY lastRoot = 0x80000007u;

}  // namespace

::HKEY Win32Registry::systemKey(HKEY key) const {
    if (key >= firstRoot && key <= lastRoot) return reinterpret_cast<::HKEY>(static_cast<ULONG_PTR>(key));
    const auto open = open_.find(key);
    return open != open_.end() ? open->second.get() : nullptr;
}

std::int32_t Win32Registry::RegOpenKeyExA(HKEY key, const Bytes& subKey, std::uint32_t options,
                                          std::uint32_t samDesired, HKEY* result) {
    if (result == nullptr) return ERROR_INVALID_PARAMETER;
    const ::HKEY parent = systemKey(key);
    if (parent == nullptr) return ERROR_INVALID_HANDLE;
    ::HKEY opened = nullptr;
    const LONG status = ::RegOpenKeyExA(parent, subKey.c_str(), options, samDesired, &opened);
    // A failed open leaves *result untouched and uses up no number.
    if (status != ERROR_SUCCESS) return status;
    while (open_.contains(next_) || (next_ >= firstRoot && next_ <= lastRoot)) ++next_;
    *result = next_++;
    open_.emplace(*result, RegistryKey(opened));
    return ERROR_SUCCESS;
}

std::int32_t Win32Registry::RegQueryValueExA(HKEY key, const Bytes& valueName, std::uint32_t reserved,
                                             std::uint32_t* type, Bytes* data, std::int32_t* size) {
    const ::HKEY system = systemKey(key);
    if (system == nullptr) return ERROR_INVALID_HANDLE;
    // The system's reserved argument is a pointer that must be null.
    if (reserved != 0 || (data != nullptr && size == nullptr)) return ERROR_INVALID_PARAMETER;
    DWORD valueType = REG_NONE;
    // Without a buffer this is a size query; a null size as well asks only for the type and
    // whether the value exists.
    if (data == nullptr) {
        DWORD needed = 0;
        const LONG status = ::RegQueryValueExA(system, valueName.c_str(), nullptr,
                                               &valueType, nullptr, size != nullptr ? &needed : nullptr);
        if (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
            if (type != nullptr) *type = valueType;
            if (size != nullptr) *size = static_cast<std::int32_t>(needed);
        }
        return status;
    }
    // The system may leave part of a value in a buffer that is too small; the caller's buffer must then stay as
    // it was, so the value comes into a buffer of our own first.
    const auto offered = static_cast<DWORD>(
        std::min<std::int64_t>(std::max(*size, 0), static_cast<std::int64_t>(data->size())));
    // At least one byte, so that data() is not null: the system would take a null pointer for a
    // size query and answer ERROR_SUCCESS. The length passed stays the real room: *size 10 with 4
    // bytes of data offers 4, a negative *size offers 0.
    std::vector<BYTE> buffer(std::max<DWORD>(offered, 1));
    DWORD length = offered;
    const LONG status = ::RegQueryValueExA(system, valueName.c_str(), nullptr,
                                           &valueType, buffer.data(), &length);
    // On ERROR_MORE_DATA length is the size the value needs, so the caller can retry with more
    // room.
    if (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
        if (type != nullptr) *type = valueType;
        *size = static_cast<std::int32_t>(length);
    }
    if (status == ERROR_SUCCESS) std::memcpy(data->data(), buffer.data(), std::min<DWORD>(length, offered));
    return status;
}

std::int32_t Win32Registry::RegCloseKey(HKEY key) {
    if (key >= firstRoot && key <= lastRoot) return ::RegCloseKey(systemKey(key));
    const auto open = open_.find(key);
    if (open == open_.end()) return ERROR_INVALID_HANDLE;
    // close() nulls the stored key, so the destructor that erase() runs does not close it again.
    // The entry goes even when the system reports a failure.
    const LONG status = open->second.close();
    open_.erase(open);
    return status;
}

}  // namespace platform::win32
