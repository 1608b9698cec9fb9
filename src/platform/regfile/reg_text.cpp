#include "platform/regfile/reg_text.h"

#include "runtime/errors.h"

#include <QStringDecoder>

#include <algorithm>
#include <cctype>
#include <vector>

namespace regfile {
namespace {

using platform::RegistryValue;

constexpr QLatin1StringView version5Header("Windows Registry Editor Version 5.00");
constexpr QLatin1StringView regedit4Header("REGEDIT4");
constexpr QByteArrayView utf16Bom("\xFF\xFE");
constexpr QByteArrayView utf8Bom("\xEF\xBB\xBF");
constexpr QLatin1StringView lineEnd("\r\n");
constexpr QChar continuationMark = u'\\';
constexpr QLatin1StringView dwordPrefix("dword:");
constexpr QLatin1StringView binaryPrefix("hex:");
constexpr QLatin1StringView typedHexPrefix("hex(");
constexpr QLatin1StringView typedHexEnd("):");
constexpr qsizetype dwordDigits = 8;
constexpr qsizetype typeDigits = 8;
// Exports break a hex line after the comma that brings it to 77 columns, so that a line with its
// backslash stays within 80; a continuation line starts with two blanks.
constexpr qsizetype hexWrapColumn = 77;
constexpr QLatin1StringView hexLineBreak("\\\r\n  ");
constexpr qsizetype continuationIndent = 2;

enum class Form { Regedit4, Version5 };

bool isStringType(std::uint32_t type) {
    return type == platform::REG_SZ || type == platform::REG_EXPAND_SZ || type == platform::REG_MULTI_SZ;
}

// Every code unit, zeros included; the registry's own helpers stop at the first zero.
QString fromUtf16le(QByteArrayView bytes) {
    QString text(bytes.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                              static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return text;
}

QByteArray toUtf16le(QStringView text) {
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    for (const QChar unit : text)
        bytes.append(static_cast<char>(unit.unicode() & 0xFF)).append(static_cast<char>(unit.unicode() >> 8));
    return bytes;
}

bool isHexDigits(QStringView text, qsizetype minimum, qsizetype maximum) {
    return text.size() >= minimum && text.size() <= maximum && std::all_of(text.begin(), text.end(), [](QChar c) {
               return c.unicode() < 0x80 && std::isxdigit(c.unicode());
           });
}

QByteArray dwordBytes(std::uint32_t number) {
    QByteArray bytes;
    for (int shift = 0; shift < 32; shift += 8) bytes.append(static_cast<char>(number >> shift & 0xFF));
    return bytes;
}

std::uint32_t dwordOf(QByteArrayView bytes) {
    std::uint32_t number = 0;
    for (int i = 3; i >= 0; --i) number = number << 8 | static_cast<unsigned char>(bytes[i]);
    return number;
}

[[noreturn]] void malformed(const QString& fileName, qsizetype lineNumber, const QString& what) {
    throw runtime::RuntimeError(runtime::ErrorCode::RegistryFileFormat,
                                QStringLiteral("%1:%2: %3").arg(fileName).arg(lineNumber).arg(what));
}

std::optional<QString> decodeUtf8(QByteArrayView bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

void chopCarriageReturn(QString& line) {
    if (line.endsWith(u'\r')) line.chop(1);
}

std::vector<QString> decodeLines(const QByteArray& bytes, const QString& fileName) {
    std::vector<QString> lines;
    if (bytes.startsWith(utf16Bom)) {
        const QByteArrayView body = QByteArrayView(bytes).sliced(utf16Bom.size());
        for (QString& line : fromUtf16le(body).split(u'\n')) {
            chopCarriageReturn(line);
            lines.push_back(std::move(line));
        }
        if (body.size() % 2 != 0)
            malformed(fileName, lines.size(), QStringLiteral("the UTF-16 text ends in half a character"));
        return lines;
    }
    const QByteArrayView body = bytes.startsWith(utf8Bom) ? QByteArrayView(bytes).sliced(utf8Bom.size()) : bytes;
    for (const QByteArrayView raw : QByteArray::fromRawData(body.data(), body.size()).split('\n')) {
        auto line = decodeUtf8(raw);
        if (!line) malformed(fileName, lines.size() + 1, QStringLiteral("the line is not UTF-8 text"));
        chopCarriageReturn(*line);
        lines.push_back(std::move(*line));
    }
    return lines;
}

class Reader {
public:
    Reader(std::vector<QString> lines, const QString& fileName) : lines_(std::move(lines)), fileName_(fileName) {}

    KeyTree read() {
        readHeader();
        for (index_ = 1; index_ < lines_.size(); ++index_) readLine(QStringView(lines_[index_]).trimmed());
        return std::move(tree_);
    }

private:
    [[noreturn]] void fail(const QString& what) const { malformed(fileName_, index_ + 1, what); }

    void readHeader() {
        const QStringView header = QStringView(lines_.front()).trimmed();
        if (header == version5Header)
            form_ = Form::Version5;
        else if (header == regedit4Header)
            form_ = Form::Regedit4;
        else
            fail(QStringLiteral("not a registry file: the first line must be \"%1\" or \"%2\"")
                     .arg(version5Header, regedit4Header));
    }

    void readLine(QStringView line) {
        if (line.isEmpty() || line.startsWith(u';')) return;
        if (line.startsWith(u'[')) return readKey(line);
        if (line.startsWith(u'"') || line.startsWith(u'@')) return readValue(line);
        fail(QStringLiteral("expected a [key], a \"value\", a ; comment or a blank line"));
    }

    void readKey(QStringView line) {
        if (!line.endsWith(u']')) fail(QStringLiteral("the key has no closing ]"));
        QStringView path = line.sliced(1, line.size() - 2);
        const bool deletion = path.startsWith(u'-');
        if (deletion) path = path.sliced(1);
        if (const auto problem = keyPathProblem(path.toString())) fail(*problem);
        if (deletion) {
            tree_.remove(path.toString());
            currentKey_.reset();
        } else {
            tree_.create(path.toString());
            currentKey_ = path.toString();
        }
    }

    void readValue(QStringView line) {
        if (!currentKey_) fail(QStringLiteral("a value outside any key (a [key] line must come before it)"));
        qsizetype pos = 0;
        QString name;
        if (line.startsWith(u'@'))
            pos = 1;
        else
            name = readQuoted(line, pos);
        if (pos >= line.size() || line[pos] != u'=') fail(QStringLiteral("expected = after the value name"));
        const QStringView data = line.sliced(pos + 1);
        if (data == u"-")
            tree_.deleteValue(*currentKey_, name);
        else
            tree_.setValue(*currentKey_, name, readData(data));
    }

    // `pos` is at the opening quote; on return it is just past the closing one.
    QString readQuoted(QStringView line, qsizetype& pos) const {
        const QString unterminated = QStringLiteral("unterminated string (no closing \")");
        QString text;
        for (++pos;; ++pos) {
            if (pos >= line.size()) fail(unterminated);
            if (line[pos] == u'"') break;
            if (line[pos] == u'\\') {
                if (++pos >= line.size()) fail(unterminated);
                if (line[pos] != u'\\' && line[pos] != u'"')
                    fail(
                        QStringLiteral("unknown escape \\%1 in a string (a backslash is written \\\\)").arg(line[pos]));
            }
            text.append(line[pos]);
        }
        ++pos;
        return text;
    }

    RegistryValue readData(QStringView data) {
        if (data.startsWith(u'"')) {
            qsizetype pos = 0;
            const QString text = readQuoted(data, pos);
            if (!data.sliced(pos).trimmed().isEmpty()) fail(QStringLiteral("unexpected text after the string"));
            return {platform::REG_SZ, platform::registryString(text)};
        }
        if (data.startsWith(dwordPrefix, Qt::CaseInsensitive))
            return {platform::REG_DWORD, readDword(data.sliced(dwordPrefix.size()))};
        if (data.startsWith(binaryPrefix, Qt::CaseInsensitive))
            return {platform::REG_BINARY, readHex(data.sliced(binaryPrefix.size()))};
        const qsizetype typeEnd = data.indexOf(typedHexEnd);
        if (data.startsWith(typedHexPrefix, Qt::CaseInsensitive) && typeEnd > 0) {
            const QStringView typeText = data.sliced(typedHexPrefix.size(), typeEnd - typedHexPrefix.size());
            if (!isHexDigits(typeText, 1, typeDigits))
                fail(QStringLiteral("unknown value type hex(%1) (the type is up to 8 hex digits)").arg(typeText));
            const auto type = typeText.toUInt(nullptr, 16);
            return {type, asStored(type, readHex(data.sliced(typeEnd + typedHexEnd.size())))};
        }
        fail(QStringLiteral("unknown value type in %1 (expected \"string\", dword:, hex: or hex(type):)").arg(data));
    }

    QByteArray readDword(QStringView digits) const {
        if (!isHexDigits(digits, 1, dwordDigits))
            fail(QStringLiteral("bad dword value \"%1\" (expected 1 to 8 hex digits)").arg(digits));
        return dwordBytes(digits.toUInt(nullptr, 16));
    }

    // Comma-separated bytes, continued on the next line after a trailing backslash. Errors name
    // the physical line that holds the fault.
    QByteArray readHex(QStringView text) {
        QByteArray bytes;
        for (;;) {
            text = text.trimmed();
            const bool continues = text.endsWith(continuationMark);
            if (continues) text.chop(1);
            const auto parts = text.split(u',');
            for (qsizetype i = 0; i < parts.size(); ++i) {
                const QStringView part = parts[i].trimmed();
                const bool trailingComma = part.isEmpty() && i == parts.size() - 1;
                if (trailingComma) continue;
                if (!isHexDigits(part, 2, 2))
                    fail(QStringLiteral("bad hex byte \"%1\" (expected two hex digits)").arg(part));
                bytes.append(static_cast<char>(part.toUInt(nullptr, 16)));
            }
            if (!continues) return bytes;
            if (!continuationFollows())
                fail(QStringLiteral("dangling continuation: the line ends with \\ but no indented line follows"));
            text = lines_[++index_];
        }
    }

    bool continuationFollows() const {
        if (index_ + 1 >= lines_.size()) return false;
        const QString& next = lines_[index_ + 1];
        return (next.startsWith(u' ') || next.startsWith(u'\t')) && !next.trimmed().isEmpty();
    }

    // A REGEDIT4 file holds its string types as ANSI bytes; the store keeps them as UTF-16LE.
    QByteArray asStored(std::uint32_t type, const QByteArray& bytes) const {
        if (form_ != Form::Regedit4 || !isStringType(type)) return bytes;
        const auto text = decodeUtf8(bytes);
        if (!text) fail(QStringLiteral("the string bytes are not UTF-8 text"));
        return toUtf16le(*text);
    }

    std::vector<QString> lines_;
    QString fileName_;
    std::size_t index_ = 0;
    Form form_ = Form::Version5;
    KeyTree tree_;
    std::optional<QString> currentKey_;
};

QString quoted(const QString& text) {
    QString escaped = text;
    escaped.replace(u'\\', QLatin1StringView("\\\\")).replace(u'"', QLatin1StringView("\\\""));
    return u'"' + escaped + u'"';
}

// A "string" can carry only a REG_SZ that ends in its one terminating zero, and no line break,
// which would split the line; anything else is written as hex(1) so it comes back byte for byte.
bool isPlainString(const RegistryValue& value) {
    if (value.type != platform::REG_SZ || value.data.size() < 2 || value.data.size() % 2 != 0) return false;
    const QString text = fromUtf16le(value.data);
    return text.indexOf(QChar(0)) == text.size() - 1 && !text.contains(u'\r') && !text.contains(u'\n');
}

QString hexText(const RegistryValue& value, QString line) {
    line +=
        value.type == platform::REG_BINARY ? QString(binaryPrefix) : QStringLiteral("hex(%1):").arg(value.type, 0, 16);
    qsizetype column = line.size();
    for (qsizetype i = 0; i < value.data.size(); ++i) {
        line += QStringLiteral("%1").arg(static_cast<unsigned char>(value.data[i]), 2, 16, QLatin1Char('0'));
        if (i + 1 == value.data.size()) break;
        line += u',';
        column += 3;
        if (column >= hexWrapColumn) {
            line += hexLineBreak;
            column = continuationIndent;
        }
    }
    return line;
}

QString valueLine(const NamedValue& named) {
    const QString line = (named.name.isEmpty() ? QStringLiteral("@") : quoted(named.name)) + u'=';
    const RegistryValue& value = named.value;
    if (isPlainString(value)) return line + quoted(platform::registryStringText(value.data));
    if (value.type == platform::REG_DWORD && value.data.size() == 4)
        return line + dwordPrefix + QStringLiteral("%1").arg(dwordOf(value.data), 8, 16, QLatin1Char('0'));
    return hexText(value, line);
}

}  // namespace

KeyTree readRegText(const QByteArray& bytes, const QString& fileName) {
    return Reader(decodeLines(bytes, fileName), fileName).read();
}

QByteArray writeRegText(const KeyTree& keys) {
    QString text = version5Header + lineEnd + lineEnd;
    for (const Key* key : keys.keysInExportOrder()) {
        text += u'[' + key->path + u']' + lineEnd;
        for (const NamedValue& value : key->values) text += valueLine(value) + lineEnd;
        text += lineEnd;
    }
    return utf16Bom.toByteArray() + toUtf16le(text);
}

}  // namespace regfile
