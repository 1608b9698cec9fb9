#include "tessaly2/modRegistry.h"

#include "runtime/conversions.h"

#include <string_view>

namespace modRegistry {
namespace {

using namespace platform;

// KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY |
// KEY_CREATE_LINK, as the host's own tools open these keys.
constexpr std::uint32_t accessMask = 0x3F;
constexpr int bufferLength = 255;
// A value that grows between the two queries asks once more; past that it is given up as missing.
constexpr int queryAttempts = 3;

runtime::Text trimBlanks(runtime::TextView text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && text[first] == u' ') ++first;
    while (last > first && text[last - 1] == u' ') --last;
    return runtime::Text(text.substr(first, last - first));
}

// Reads one value as text. A value whose key or value is missing reads as the empty text; one longer
// than the buffer is read whole with the size that the query reports; the last character is
// dropped only when it is the terminating zero of a text value.
runtime::Text readValueText(Registry& registry, const char* keyPath, const char* valueName) {
    HKEY key = 0;
    if (registry.RegOpenKeyExA(HKEY_CURRENT_USER, keyPath, 0, accessMask, &key) != ERROR_SUCCESS) return {};

    Bytes buffer(bufferLength, ' ');
    std::int32_t size = bufferLength;
    std::int32_t result = ERROR_MORE_DATA;
    for (int attempt = 0; attempt < queryAttempts && result == ERROR_MORE_DATA; ++attempt) {
        if (size > static_cast<std::int32_t>(buffer.size())) buffer.assign(static_cast<std::size_t>(size), ' ');
        size = static_cast<std::int32_t>(buffer.size());
        std::uint32_t type = 0;
        result = registry.RegQueryValueExA(key, valueName, 0, &type, &buffer, &size);
    }
    registry.RegCloseKey(key);
    if (result != ERROR_SUCCESS) return {};

    // Cut by bytes before decoding: in a multi-byte code page n bytes are fewer than n characters.
    const std::string_view read = std::string_view(buffer).substr(0, static_cast<std::size_t>(size));
    runtime::Text text = trimBlanks(runtime::fromUtf8(read));
    if (!text.empty() && text.back() == u'\0') text.pop_back();
    return text;
}

}  // namespace

runtime::Text ReadInstallDirectory(platform::Registry& registry) {
    return readValueText(registry, installDirectoryKey, installDirectoryValue);
}

runtime::Flag ReadLongFileNames(platform::Registry& registry) {
    return runtime::toFlag(runtime::toBoolean(readValueText(registry, longFileNamesKey, longFileNamesValue)));
}

}  // namespace modRegistry
