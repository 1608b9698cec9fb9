#include "tessaly2/modRegistry.h"

#include "runtime/conversions.h"

namespace modRegistry {
namespace {

using namespace platform;

// KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY |
// KEY_CREATE_LINK, as the host's own tools open these keys.
constexpr std::uint32_t accessMask = 0x3F;
constexpr int bufferLength = 255;
// A value that grows between the two queries asks once more; past that it is given up as missing.
constexpr int queryAttempts = 3;

QString trimBlanks(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text[first] == QLatin1Char(' ')) ++first;
    while (last > first && text[last - 1] == QLatin1Char(' ')) --last;
    return text.mid(first, last - first);
}

// Reads one value as text. A value whose key or value is missing reads as the empty text; one longer
// than the buffer is read whole with the size that the query reports; the last character is
// dropped only when it is the terminating zero of a text value.
QString readValueText(Registry& registry, const char* keyPath, const char* valueName) {
    HKEY key = 0;
    if (registry.RegOpenKeyExA(HKEY_CURRENT_USER, keyPath, 0, accessMask, &key) != ERROR_SUCCESS) return {};

    QByteArray buffer(bufferLength, ' ');
    std::int32_t size = bufferLength;
    std::int32_t result = ERROR_MORE_DATA;
    for (int attempt = 0; attempt < queryAttempts && result == ERROR_MORE_DATA; ++attempt) {
        if (size > buffer.size()) buffer = QByteArray(size, ' ');
        size = static_cast<std::int32_t>(buffer.size());
        std::uint32_t type = 0;
        result = registry.RegQueryValueExA(key, valueName, 0, &type, &buffer, &size);
    }
    registry.RegCloseKey(key);
    if (result != ERROR_SUCCESS) return {};

    // Cut by bytes before decoding: in a multi-byte code page n bytes are fewer than n characters.
    QString text = trimBlanks(QString::fromUtf8(buffer.left(size)));
    if (text.endsWith(QChar(u'\0'))) text.chop(1);
    return text;
}

}  // namespace

QString ReadInstallDirectory(platform::Registry& registry) {
    return readValueText(registry, installDirectoryKey, installDirectoryValue);
}

runtime::Flag ReadLongFileNames(platform::Registry& registry) {
    return runtime::toFlag(runtime::toBoolean(readValueText(registry, longFileNamesKey, longFileNamesValue)));
}

}  // namespace modRegistry
