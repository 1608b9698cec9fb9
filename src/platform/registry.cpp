/*
 * Turns handle-based ANSI registry calls into lookups by full path in a store. Opening a key joins
 * the path behind the given handle with the sub key and files the result under a new number in the
 * handle map. A query takes the path back from that map and asks the store afresh, so it sees the
 * store's present values and fails with ERROR_FILE_NOT_FOUND if the value has gone since the open.
 * Closing forgets the path, after which the number is an invalid handle.
 */
#include "platform/registry.h"

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

bool isStringType(std::uint32_t type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// The ANSI functions hand string values over in the ANSI code page, which is UTF-8 here. Every code
// unit is converted, zeros included, so a value stored without its terminating zero comes back
// without one, as on the original platform.
Bytes toAnsi(const RegistryValue& value) {
    if (!isStringType(value.type)) return value.data;
    // Halving rounds down, so an odd last byte is dropped. "AB" stored with its zero is 6 bytes,
    // becomes 3 units and leaves as 3 bytes of UTF-8.
    Text text(value.data.size() / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(static_cast<unsigned char>(value.data[2 * i]) |
                                        static_cast<unsigned char>(value.data[2 * i + 1]) << 8);
    return runtime::toUtf8(text);
}

}  // namespace

Text rootName(HKEY root) {
    switch (root) {
    case HKEY_CLASSES_ROOT: return u"HKEY_CLASSES_ROOT";
    case HKEY_CURRENT_USER: return u"HKEY_CURRENT_USER";
    case HKEY_LOCAL_MACHINE: return u"HKEY_LOCAL_MACHINE";
    // The empty text is how RegOpenKeyExA and RegCloseKey tell an opened handle from a root.
    default: return {};
    }
}

Bytes registryString(TextView text) {
    Bytes bytes;
    bytes.reserve((text.size() + 1) * 2);
    for (const char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    bytes.append(2, '\0');
    return bytes;
}

Text registryStringText(std::string_view data) {
    Text text;
    for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
        // The casts to unsigned char keep a byte of 0x80 or more from sign-extending into the
        // other half of the unit.
        const auto unit = static_cast<char16_t>(static_cast<unsigned char>(data[i]) |
                                                static_cast<unsigned char>(data[i + 1]) << 8);
        if (unit == 0) break;
        text.push_back(unit);
    }
    return text;
}

std::int32_t StoreRegistry::RegOpenKeyExA(HKEY key, const Bytes& subKey, std::uint32_t /*options*/,
                                     std::uint32_t /*samDesired*/, HKEY* result) {
    if (result == nullptr) return ERROR_INVALID_PARAMETER;
    Text path = rootName(key);
    if (path.empty()) {
        const auto open = open_.find(key);
        if (open == open_.end()) return ERROR_INVALID_HANDLE;
        path = open->second;
    }
    const Text sub = runtime::fromUtf8(subKey);
    // An empty sub key adds no backslash and yields a second, independent handle to the same key.
    if (!sub.empty()) path += u'\\' + sub;
    if (!store_.keyExists(path)) return ERROR_FILE_NOT_FOUND;
    *result = next_++;
    open_.emplace(*result, path);
    return ERROR_SUCCESS;
}

std::int32_t StoreRegistry::RegQueryValueExA(HKEY key, const Bytes& valueName, std::uint32_t reserved,
                                        std::uint32_t* type, Bytes* data, std::int32_t* size) {
    const auto open = open_.find(key);
    if (open == open_.end()) return ERROR_INVALID_HANDLE;
    if (reserved != 0 || (data != nullptr && size == nullptr)) return ERROR_INVALID_PARAMETER;
    const auto value = store_.value(open->second, runtime::fromUtf8(valueName));
    if (!value) return ERROR_FILE_NOT_FOUND;
    // Set before the size check, so the caller learns the type even with ERROR_MORE_DATA.
    if (type != nullptr) *type = value->type;
    const Bytes bytes = toAnsi(*value);
    const auto needed = static_cast<std::int32_t>(bytes.size());
    if (data == nullptr) {
        if (size != nullptr) *size = needed;
        return ERROR_SUCCESS;
    }
    // A negative size counts as 0, and a size beyond the buffer is cut to it: 10 offered with a
    // 4-byte buffer gives 4, so a 5-byte value is refused and a 4-byte one fits.
    const auto offered = std::min<std::int64_t>(std::max(*size, 0), static_cast<std::int64_t>(data->size()));
    *size = needed;
    if (needed > offered) return ERROR_MORE_DATA;
    std::memcpy(data->data(), bytes.data(), bytes.size());
    return ERROR_SUCCESS;
}

std::int32_t StoreRegistry::RegCloseKey(HKEY key) {
    if (!rootName(key).empty()) return ERROR_SUCCESS;
    return open_.erase(key) == 1 ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

}  // namespace platform
