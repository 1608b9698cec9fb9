/*
 * Turns the bytes of a registry file into a KeyTree and a KeyTree back into bytes. Reading has two
 * stages: decodeLines makes lines of text from UTF-16LE or UTF-8, then a Reader checks the header
 * and applies the other lines to its tree in file order, value lines going to the key opened last.
 * The Reader's methods share one line index: a continued hex value moves it on, and errors take
 * their line number from it. Writing walks the tree in export order and falls back to hex bytes
 * wherever a quoted string or a dword could not carry the value exactly.
 */
#include "platform/regfile/reg_text.h"

#include "runtime/errors.h"

#include <algorithm>
#include <vector>

namespace regfile {
namespace {

using platform::Bytes;
using platform::RegistryValue;

constexpr TextView version5Header = u"Windows Registry Editor Version 5.00";
constexpr TextView regedit4Header = u"REGEDIT4";
constexpr std::string_view utf16Bom = "\xFF\xFE";
constexpr std::string_view utf8Bom = "\xEF\xBB\xBF";
// What utf8Bom becomes once decoded, so decodeUtf8 can look for it in text rather than in bytes.
constexpr char16_t byteOrderMark = 0xFEFF;
constexpr TextView lineEnd = u"\r\n";
constexpr char16_t continuationMark = u'\\';
constexpr TextView dwordPrefix = u"dword:";
constexpr TextView binaryPrefix = u"hex:";
constexpr TextView typedHexPrefix = u"hex(";
constexpr TextView typedHexEnd = u"):";
constexpr std::size_t dwordDigits = 8;
// Eight hex digits fill the 32 bits of a type; hexNumber would shift the digits of a longer one
// off the top.
constexpr std::size_t typeDigits = 8;
// Exports break a hex line after the comma that brings it to 77 columns, so that a line with its
// backslash stays within 80; a continuation line starts with two blanks.
constexpr std::size_t hexWrapColumn = 77;
constexpr TextView hexLineBreak = u"\\\r\n  ";
// Must equal the number of blanks that end hexLineBreak, or hexLine counts the columns of its
// continuation lines wrongly.
constexpr std::size_t continuationIndent = 2;

// Set by the header line, not by the encoding of the file. It matters only in asStored, which
// re-encodes the string bytes of a Regedit4 file.
enum class Form { Regedit4, Version5 };

bool isStringType(std::uint32_t type) {
    return type == platform::REG_SZ || type == platform::REG_EXPAND_SZ || type == platform::REG_MULTI_SZ;
}

// The blanks that a line may carry around its content: the control characters tab to carriage
// return, and Unicode's spaces and line and paragraph separators.
bool isBlank(char16_t unit) {
    return (unit >= 0x09 && unit <= 0x0D) || unit == 0x20 || unit == 0x85 || unit == 0xA0 || unit == 0x1680 ||
           (unit >= 0x2000 && unit <= 0x200A) || unit == 0x2028 || unit == 0x2029 || unit == 0x202F ||
           unit == 0x205F || unit == 0x3000;
}

// Returns a view into the same characters, so the text passed in must outlive the result.
TextView trimmed(TextView text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// The format's own words (dword:, hex:) are taken in any case.
bool startsWithWord(TextView text, TextView word) {
    // Lowers the units of the text but not those of the word, so the word must be given in lower
    // case: "DWORD:1" matches u"dword:", but nothing would match u"DWORD:".
    const auto lower = [](char16_t unit) { return unit >= u'A' && unit <= u'Z' ? char16_t(unit + 0x20) : unit; };
    return text.size() >= word.size() &&
           std::equal(word.begin(), word.end(), text.begin(), [&](char16_t w, char16_t t) { return lower(t) == w; });
}

// Gives one part more than there are separators, empty ones included: "01,02," gives "01", "02"
// and "", and an empty text gives one empty part. So the result is never empty, which readHeader
// relies on when it takes the first line.
std::vector<TextView> split(TextView text, char16_t separator) {
    std::vector<TextView> parts;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));  // to the end when no separator follows
        if (end == TextView::npos) return parts;
        start = end + 1;
    }
}

// Every code unit, zeros included; the registry's own helpers stop at the first zero.
Text fromUtf16le(std::string_view bytes) {
    // Halving the size drops an odd last byte without a word; decodeLines and isPlainString check
    // for one themselves.
    Text text(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                        static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    return text;
}

Bytes toUtf16le(TextView text) {
    Bytes bytes(text.size() * 2, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
    }
    return bytes;
}

int hexValue(char16_t unit) {
    if (unit >= u'0' && unit <= u'9') return unit - u'0';
    if (unit >= u'a' && unit <= u'f') return unit - u'a' + 10;
    if (unit >= u'A' && unit <= u'F') return unit - u'A' + 10;
    return -1;
}

// To be called before hexNumber, which does not check its digits: the -1 that hexValue gives for
// another character would set every bit of the number.
bool isHexDigits(TextView text, std::size_t minimum, std::size_t maximum) {
    return text.size() >= minimum && text.size() <= maximum &&
           std::all_of(text.begin(), text.end(), [](char16_t unit) { return hexValue(unit) >= 0; });
}

// Of digits that isHexDigits accepted, at most eight.
std::uint32_t hexNumber(TextView digits) {
    std::uint32_t number = 0;
    for (const char16_t unit : digits) number = number << 4 | static_cast<std::uint32_t>(hexValue(unit));
    return number;
}

// Lower-case digits, at least `width` of them.
Text hexText(std::uint32_t number, std::size_t width) {
    constexpr char16_t digits[] = u"0123456789abcdef";
    Text text;
    // The loop runs at least once, so zero gives "0" and not an empty text. With width 0 the type
    // 7 gives "7"; with width 2 the byte 5 gives "05".
    do {
        text.insert(text.begin(), digits[number & 0xF]);
        number >>= 4;
    } while (number != 0);
    if (text.size() < width) text.insert(0, width - text.size(), u'0');
    return text;
}

// Lowest byte first, whatever the byte order of the machine: 0x12345678 gives 78 56 34 12. dwordOf
// is the inverse.
Bytes dwordBytes(std::uint32_t number) {
    Bytes bytes;
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>(number >> shift & 0xFF));
    return bytes;
}

// Reads four bytes without looking at the size; valueLine makes sure that there are exactly four.
std::uint32_t dwordOf(std::string_view bytes) {
    std::uint32_t number = 0;
    for (int i = 3; i >= 0; --i) number = number << 8 | static_cast<unsigned char>(bytes[i]);
    return number;
}

Text quote(TextView text) { return u"\"" + Text(text) + u"\""; }

// Takes a line number that counts from 1.
[[noreturn]] void malformed(std::string_view fileName, std::size_t lineNumber, const Text& what) {
    throw runtime::RuntimeError(runtime::ErrorCode::RegistryFileFormat,
                                runtime::fromUtf8(fileName) + u":" +
                                    runtime::ascii(std::to_string(lineNumber)) + u": " + what);
}

// A byte order mark that begins a line is dropped, as where files were joined end to end.
std::optional<Text> decodeUtf8(std::string_view bytes) {
    if (!runtime::isValidUtf8(bytes)) return std::nullopt;
    Text text = runtime::fromUtf8(bytes);
    if (!text.empty() && text.front() == byteOrderMark) text.erase(0, 1);
    return text;
}

void chopCarriageReturn(Text& line) {
    if (!line.empty() && line.back() == u'\r') line.pop_back();
}

std::vector<Text> decodeLines(std::string_view bytes, std::string_view fileName) {
    std::vector<Text> lines;
    if (bytes.starts_with(utf16Bom)) {
        const std::string_view body = bytes.substr(utf16Bom.size());
        const Text text = fromUtf16le(body);
        // The split comes after decoding because a 0A byte may be half of another character:
        // U+0A05 is stored as 05 0A. In UTF-8 a 0A byte is always a line feed, so the branch below
        // can split the bytes.
        for (const TextView raw : split(text, u'\n')) {
            Text line(raw);
            chopCarriageReturn(line);
            lines.push_back(std::move(line));
        }
        // Checked after the loop so that lines.size() is the number of the last line, where the
        // odd byte lies.
        if (body.size() % 2 != 0) malformed(fileName, lines.size(), u"the UTF-16 text ends in half a character");
        return lines;
    }
    const std::string_view body = bytes.starts_with(utf8Bom) ? bytes.substr(utf8Bom.size()) : bytes;
    for (std::size_t start = 0;;) {
        const std::size_t end = body.find('\n', start);
        auto line = decodeUtf8(body.substr(start, end - start));  // to the end when no line feed follows
        // Decoding line by line lets the error name the faulty line; it is not in the list yet,
        // hence the + 1.
        if (!line) malformed(fileName, lines.size() + 1, u"the line is not UTF-8 text");
        chopCarriageReturn(*line);
        lines.push_back(std::move(*line));
        if (end == std::string_view::npos) return lines;
        start = end + 1;
    }
}

// Serves for one read: read() moves the tree out at its end. The views that its methods pass
// around point into lines_, which therefore must not change while reading goes on.
class Reader {
public:
    Reader(std::vector<Text> lines, std::string_view fileName) : lines_(std::move(lines)), fileName_(fileName) {}

    KeyTree read() {
        readHeader();
        // Starts after the header. readHex may move index_ forward inside readLine, so the loop
        // goes on after the last continuation line it took.
        for (index_ = 1; index_ < lines_.size(); ++index_) readLine(trimmed(lines_[index_]));
        return std::move(tree_);
    }

private:
    [[noreturn]] void fail(const Text& what) const { malformed(fileName_, index_ + 1, what); }

    void readHeader() {
        const TextView header = trimmed(lines_.front());
        if (header == version5Header)
            form_ = Form::Version5;
        else if (header == regedit4Header)
            form_ = Form::Regedit4;
        else
            fail(u"not a registry file: the first line must be " + quote(version5Header) + u" or " +
                 quote(regedit4Header));
    }

    void readLine(TextView line) {
        if (line.empty() || line.starts_with(u';')) return;
        if (line.starts_with(u'[')) return readKey(line);
        if (line.starts_with(u'"') || line.starts_with(u'@')) return readValue(line);
        fail(u"expected a [key], a \"value\", a ; comment or a blank line");
    }

    void readKey(TextView line) {
        if (!line.ends_with(u']')) fail(u"the key has no closing ]");
        // The line is at least two characters long here, since a lone [ does not end in ] and has
        // failed above. "[-A]" gives the path "-A", and the deletion mark comes off next.
        TextView path = line.substr(1, line.size() - 2);
        const bool deletion = path.starts_with(u'-');
        if (deletion) path.remove_prefix(1);
        // Asked before the tree is touched, so that a bad path is reported with its file and line;
        // create() would raise an InvalidArgument, which knows neither.
        if (const auto problem = keyPathProblem(path)) fail(*problem);
        if (deletion) {
            tree_.remove(Text(path));
            // Cleared after the deletion of any key, related or not, so a value line that follows
            // fails until a new [key] line opens a key.
            currentKey_ = nullptr;
        } else {
            currentKey_ = &tree_.create(Text(path));
        }
    }

    void readValue(TextView line) {
        if (!currentKey_) fail(u"a value outside any key (a [key] line must come before it)");
        std::size_t pos = 0;
        // Stays empty for @, which is the name of the default value; a name written as ""
        // therefore means the same value.
        Text name;
        if (line.starts_with(u'@'))
            pos = 1;
        else
            name = readQuoted(line, pos);
        // No blanks are taken on either side of the =, as the data is passed on untrimmed and must
        // begin with its form at once.
        if (pos >= line.size() || line[pos] != u'=') fail(u"expected = after the value name");
        const TextView data = line.substr(pos + 1);
        if (data == u"-")
            KeyTree::deleteValue(*currentKey_, name);
        else
            KeyTree::setValue(*currentKey_, name, readData(data));
    }

    // `pos` is at the opening quote; on return it is just past the closing one.
    Text readQuoted(TextView line, std::size_t& pos) const {
        const TextView unterminated = u"unterminated string (no closing \")";
        Text text;
        for (++pos;;) {
            // Copies plain stretches whole and stops only at a quote or a backslash. For "C:\\x"
            // it appends C:, then the second backslash as the escaped character, then x, and
            // returns at the closing quote.
            const std::size_t special = line.find_first_of(u"\"\\", pos);
            if (special == TextView::npos) fail(Text(unterminated));
            text.append(line.substr(pos, special - pos));
            pos = special + 1;
            if (line[special] == u'"') return text;
            // A backslash that ends the line has nothing to escape, and the next test would read
            // past the end.
            if (pos >= line.size()) fail(Text(unterminated));
            if (line[pos] != u'\\' && line[pos] != u'"')
                fail(u"unknown escape \\" + Text(1, line[pos]) + u" in a string (a backslash is written \\\\)");
            text.push_back(line[pos++]);
        }
    }

    RegistryValue readData(TextView data) {
        if (data.starts_with(u'"')) {
            std::size_t pos = 0;
            const Text text = readQuoted(data, pos);
            if (!trimmed(data.substr(pos)).empty()) fail(u"unexpected text after the string");
            return {platform::REG_SZ, platform::registryString(text)};
        }
        if (startsWithWord(data, dwordPrefix))
            return {platform::REG_DWORD, readDword(data.substr(dwordPrefix.size()))};
        if (startsWithWord(data, binaryPrefix))
            return {platform::REG_BINARY, readHex(data.substr(binaryPrefix.size()))};
        const std::size_t typeEnd = data.find(typedHexEnd);
        if (startsWithWord(data, typedHexPrefix) && typeEnd != TextView::npos) {
            // For hex(2):41,00 the end mark is at 5, so the type is the one character at 4, and
            // the bytes start at 7. With hex(): the type is empty and fails the check below.
            const TextView typeText = data.substr(typedHexPrefix.size(), typeEnd - typedHexPrefix.size());
            if (!isHexDigits(typeText, 1, typeDigits))
                fail(u"unknown value type hex(" + Text(typeText) + u") (the type is up to 8 hex digits)");
            const std::uint32_t type = hexNumber(typeText);
            // Converted after the bytes of all continuation lines are joined, so a character may
            // be split between two lines. A text error then names the value's last line, where
            // index_ stands by now.
            return {type, asStored(type, readHex(data.substr(typeEnd + typedHexEnd.size())))};
        }
        fail(u"unknown value type in " + Text(data) + u" (expected \"string\", dword:, hex: or hex(type):)");
    }

    Bytes readDword(TextView digits) const {
        if (!isHexDigits(digits, 1, dwordDigits))
            fail(u"bad dword value " + quote(digits) + u" (expected 1 to 8 hex digits)");
        return dwordBytes(hexNumber(digits));
    }

    // Comma-separated bytes, continued on the next line after a trailing backslash. Errors name
    // the physical line that holds the fault.
    Bytes readHex(TextView text) {
        Bytes bytes;
        for (;;) {
            text = trimmed(text);
            // Because the text was trimmed first, blanks after the backslash do not hide it.
            const bool continues = text.ends_with(continuationMark);
            if (continues) text.remove_suffix(1);
            const std::vector<TextView> parts = split(text, u',');
            for (std::size_t i = 0; i < parts.size(); ++i) {
                const TextView part = trimmed(parts[i]);
                // An empty last part is accepted, since a line may end in a comma before its
                // backslash, and "hex:" alone means no bytes. An empty part elsewhere, as in
                // 01,,02, is an error.
                const bool trailingComma = part.empty() && i == parts.size() - 1;
                if (trailingComma) continue;
                if (!isHexDigits(part, 2, 2)) fail(u"bad hex byte " + quote(part) + u" (expected two hex digits)");
                bytes.push_back(static_cast<char>(hexNumber(part)));
            }
            if (!continues) return bytes;
            if (!continuationFollows())
                fail(u"dangling continuation: the line ends with \\ but no indented line follows");
            // Moving index_ on keeps errors on the physical line and stops read() from taking the
            // continuation as a line of its own.
            text = lines_[++index_];
        }
    }

    bool continuationFollows() const {
        if (index_ + 1 >= lines_.size()) return false;
        const Text& next = lines_[index_ + 1];
        // An indented line of blanks does not count as a continuation, so the value is reported as
        // dangling instead of ending quietly.
        return (next.starts_with(u' ') || next.starts_with(u'\t')) && !trimmed(next).empty();
    }

    // A REGEDIT4 file holds its string types as ANSI bytes; the store keeps them as UTF-16LE.
    Bytes asStored(std::uint32_t type, const Bytes& bytes) const {
        // Other types, and the whole of a 5.00 file, keep the bytes as they were written.
        if (form_ != Form::Regedit4 || !isStringType(type)) return bytes;
        const auto text = decodeUtf8(bytes);
        if (!text) fail(u"the string bytes are not UTF-8 text");
        return toUtf16le(*text);
    }

    std::vector<Text> lines_;
    std::string fileName_;
    // Counts from 0, while messages count from 1: fail() adds the one.
    std::size_t index_ = 0;
    Form form_ = Form::Version5;
    KeyTree tree_;
    // The key of the values that follow; a key's line replaces it and a deletion clears it, so it
    // never outlives its key.
    Key* currentKey_ = nullptr;
};

// The inverse of readQuoted: puts a backslash before each quote and backslash, so a"b is written
// "a\"b".
Text quoted(TextView text) {
    Text escaped = u"\"";
    for (std::size_t start = 0;;) {
        const std::size_t special = text.find_first_of(u"\"\\", start);
        escaped.append(text.substr(start, special - start));  // to the end when none follows
        if (special == TextView::npos) return escaped + u'"';
        escaped += {u'\\', text[special]};
        start = special + 1;
    }
}

// A "string" can carry only a REG_SZ that ends in its one terminating zero, and no line break,
// which would split the line; anything else is written as hex(1) so it comes back byte for byte.
bool isPlainString(const RegistryValue& value) {
    // The test for fewer than two bytes is needed for more than form: with no data, both sides of
    // the zero test below would be npos, and a value without its terminating zero would pass as a
    // plain string.
    if (value.type != platform::REG_SZ || value.data.size() < 2 || value.data.size() % 2 != 0) return false;
    const Text text = fromUtf16le(value.data);
    // The first zero must be the last unit, which rules out both a missing terminator and a zero
    // inside the text.
    return text.find(u'\0') == text.size() - 1 && text.find_first_of(u"\r\n") == Text::npos;
}

Text hexLine(const RegistryValue& value, Text line) {
    line += value.type == platform::REG_BINARY ? Text(binaryPrefix) : u"hex(" + hexText(value.type, 0) + u"):";
    // Starts after the name and prefix, so a long name leaves less room. For "a"=hex: that is 8
    // columns, and 23 bytes of 3 columns reach 77; each full continuation line starts at 2 and
    // holds 25 bytes.
    std::size_t column = line.size();
    for (std::size_t i = 0; i < value.data.size(); ++i) {
        line += hexText(static_cast<unsigned char>(value.data[i]), 2);
        // Leaves before the comma, so the data never ends in a comma or in a backslash with no
        // line after it.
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

Text valueLine(const NamedValue& named) {
    const Text line = (named.name.empty() ? Text(u"@") : quoted(named.name)) + u'=';
    const RegistryValue& value = named.value;
    if (isPlainString(value)) return line + quoted(platform::registryStringText(value.data));
    // A REG_DWORD of another size does not fit the dword form and is written as hex(4), which
    // keeps its bytes.
    if (value.type == platform::REG_DWORD && value.data.size() == 4)
        return line + Text(dwordPrefix) + hexText(dwordOf(value.data), dwordDigits);
    return hexLine(value, line);
}

}  // namespace

KeyTree readRegText(std::string_view bytes, std::string_view fileName) {
    return Reader(decodeLines(bytes, fileName), fileName).read();
}

Bytes writeRegText(const KeyTree& keys) {
    Text text = Text(version5Header) + Text(lineEnd) + Text(lineEnd);
    keys.forEachKeyInExportOrder([&text](const Text& path, const Key& key) {
        text += u'[';
        text += path;
        text += u']';
        text += lineEnd;
        for (const NamedValue& value : key.values()) {
            text += valueLine(value);
            text += lineEnd;
        }
        text += lineEnd;
    });
    // The mark goes in front as raw bytes; decodeLines knows UTF-16 by it and would otherwise take
    // the file for UTF-8.
    return Bytes(utf16Bom) + toUtf16le(text);
}

}  // namespace regfile
