#include "platform/registry.h"

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

bool isStringType(std::uint32_t type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// The ANSI functions hand string values over in the ANSI code page, which is UTF-8 here. Every code
// unit is converted, zeros included, so a value stored without its terminating zero comes back
// without one, as on the original platform.
QByteArray toAnsi(const RegistryValue& value) {
    if (!isStringType(value.type)) return value.data;
    const auto units = static_cast<qsizetype>(value.data.size() / 2);
    QString text(units, Qt::Uninitialized);
    for (qsizetype i = 0; i < units; ++i)
        text[i] = QChar(static_cast<char16_t>(static_cast<unsigned char>(value.data[2 * i]) |
                                              static_cast<unsigned char>(value.data[2 * i + 1]) << 8));
    return text.toUtf8();
}

}  // namespace

QString rootName(HKEY root) {
    switch (root) {
    case HKEY_CLASSES_ROOT: return QStringLiteral("HKEY_CLASSES_ROOT");
    case HKEY_CURRENT_USER: return QStringLiteral("HKEY_CURRENT_USER");
    case HKEY_LOCAL_MACHINE: return QStringLiteral("HKEY_LOCAL_MACHINE");
    default: return {};
    }
}

QByteArray registryString(const QString& text) {
    QByteArray bytes;
    bytes.reserve((text.size() + 1) * 2);
    for (const QChar unit : text) {
        bytes.append(static_cast<char>(unit.unicode() & 0xFF));
        bytes.append(static_cast<char>(unit.unicode() >> 8));
    }
    bytes.append('\0').append('\0');
    return bytes;
}

QString registryStringText(const QByteArray& data) {
    QString text;
    for (qsizetype i = 0; i + 1 < data.size(); i += 2) {
        const auto unit = static_cast<char16_t>(static_cast<unsigned char>(data[i]) |
                                                static_cast<unsigned char>(data[i + 1]) << 8);
        if (unit == 0) break;
        text.append(QChar(unit));
    }
    return text;
}

std::int32_t Registry::RegOpenKeyExA(HKEY key, const QByteArray& subKey, std::uint32_t /*options*/,
                                     std::uint32_t /*samDesired*/, HKEY* result) {
    if (result == nullptr) return ERROR_INVALID_PARAMETER;
    QString path = rootName(key);
    if (path.isEmpty()) {
        const auto open = open_.find(key);
        if (open == open_.end()) return ERROR_INVALID_HANDLE;
        path = open->second;
    }
    const QString sub = QString::fromUtf8(subKey);
    if (!sub.isEmpty()) path += QLatin1Char('\\') + sub;
    if (!store_.keyExists(path)) return ERROR_FILE_NOT_FOUND;
    *result = next_++;
    open_.emplace(*result, path);
    return ERROR_SUCCESS;
}

std::int32_t Registry::RegQueryValueExA(HKEY key, const QByteArray& valueName, std::uint32_t reserved,
                                        std::uint32_t* type, QByteArray* data, std::int32_t* size) {
    const auto open = open_.find(key);
    if (open == open_.end()) return ERROR_INVALID_HANDLE;
    if (reserved != 0 || (data != nullptr && size == nullptr)) return ERROR_INVALID_PARAMETER;
    const auto value = store_.value(open->second, QString::fromUtf8(valueName));
    if (!value) return ERROR_FILE_NOT_FOUND;
    if (type != nullptr) *type = value->type;
    const QByteArray bytes = toAnsi(*value);
    const auto needed = static_cast<std::int32_t>(bytes.size());
    if (data == nullptr) {
        if (size != nullptr) *size = needed;
        return ERROR_SUCCESS;
    }
    const auto offered = std::min<std::int64_t>(std::max(*size, 0), data->size());
    *size = needed;
    if (needed > offered) return ERROR_MORE_DATA;
    std::memcpy(data->data(), bytes.constData(), bytes.size());
    return ERROR_SUCCESS;
}

std::int32_t Registry::RegCloseKey(HKEY key) {
    if (!rootName(key).isEmpty()) return ERROR_SUCCESS;
    return open_.erase(key) == 1 ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

}  // namespace platform
