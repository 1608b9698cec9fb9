// The .reg reader and writer: valid lines, malformed lines with the line they name, the export
// form, and a round trip that keeps every value byte for byte.
#include "platform/regfile/regfile_store.h"
#include "runtime/errors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace std::string_view_literals;
using platform::RegistryValue;
using runtime::Text;
using runtime::TextView;
using testing::HasSubstr;

// The bodies in validCases spell this key out as plain text, so changing it here alone would make
// their lookups miss.
const Text testKey = u"HKEY_CURRENT_USER\\Software\\Test";
// No file of this name is made. The tests hand loadBytes the bytes directly, and the name comes
// back only in error messages, where the malformed cases look for "test.reg:3: " and the like.
const std::string fileName = "test.reg";

// Each form fixes a header and an encoding. Regedit4 and Version5Utf8 are encoded alike, so the
// header is all that tells the reader whether hex string data holds narrow or UTF-16 text.
enum class FileForm { Regedit4, Version5Utf16, Version5Utf8, Version5Utf8Bom };
enum class LineEnds { Lf, CrLf };

// Puts a carriage return before each line feed, so "a\nb" becomes "a\r\nb". The text must hold
// bare line feeds: one that already ends in CR LF would get a second carriage return.
Text withCrLf(TextView text) {
    Text converted;
    for (const char16_t unit : text) {
        if (unit == u'\n') converted.push_back(u'\r');
        converted.push_back(unit);
    }
    return converted;
}

// Joins header and body as UTF-16 text, fixes the line ends, and only then encodes. The header
// therefore gets the same line ends and the same encoding as the lines after it.
platform::Bytes encodeFile(FileForm form, LineEnds ends, TextView body) {
    const Text header = form == FileForm::Regedit4 ? u"REGEDIT4\n" : u"Windows Registry Editor Version 5.00\n";
    Text text = header + Text(body);
    // Done before encoding, while a line feed is still one unit. In UTF-16 bytes it would be the
    // pair 0a 00, and a lone 0d byte put before it would shift the bytes that follow.
    if (ends == LineEnds::CrLf) text = withCrLf(text);
    switch (form) {
    case FileForm::Version5Utf16: {
        // The byte order mark of little-endian UTF-16, which the loop below has to match.
        platform::Bytes bytes("\xFF\xFE");
        for (const char16_t unit : text) {
            // Low byte first: U+6771 goes out as 71 67, and an ASCII letter such as "A" as 41 00.
            bytes.push_back(static_cast<char>(unit & 0xFF));
            bytes.push_back(static_cast<char>(unit >> 8));
        }
        return bytes;
    }
    case FileForm::Version5Utf8Bom: return "\xEF\xBB\xBF" + runtime::toUtf8(text);
    // Non-ASCII text in a REGEDIT4 file is UTF-8 here, which is why NonAsciiStringInARegedit4File
    // can expect the same value as its UTF-16 twin.
    case FileForm::Regedit4:
    case FileForm::Version5Utf8: return runtime::toUtf8(text);
    }
    // Each enumerator returns above. This only gives a defined result for a value outside the
    // enumeration.
    return {};
}

// The value that a quoted string must give: UTF-16LE with one terminating zero unit. sz(u"AB")
// holds the six bytes 41 00 42 00 00 00.
RegistryValue sz(TextView text) { return {platform::REG_SZ, platform::registryString(text)}; }

// Takes the stored bytes exactly as they are to be, for types and lengths that the string helpers
// can't express. The list is of unsigned char because a constant such as 0xff does not fit a
// signed char without narrowing.
RegistryValue raw(std::uint32_t type, std::initializer_list<unsigned char> bytes) {
    RegistryValue value{type, {}};
    for (const unsigned char byte : bytes) value.data.push_back(static_cast<char>(byte));
    return value;
}

// Same bytes as sz, another type number: the two kinds of string differ in nothing else.
RegistryValue expandSz(TextView text) { return {platform::REG_EXPAND_SZ, sz(text).data}; }

// UTF-16LE code units without a terminating zero added.
RegistryValue utf16(std::uint32_t type, TextView text) {
    // registryString ends its result with one zero unit, so cutting two bytes leaves just the
    // text: u"AB" goes from six bytes to four. Even empty text has those two bytes to cut. Zeros
    // that a test wants kept must be inside the text, hence the sv literals, whose length counts
    // them.
    platform::Bytes bytes = platform::registryString(text);
    bytes.resize(bytes.size() - 2);
    return {type, bytes};
}

// Gives bytes a readable form for failure messages and dumps: 00 ff 10 becomes "00 ff 10", and no
// bytes give an empty string.
std::string hexBytes(std::string_view bytes) {
    std::string hex;
    for (const char byte : bytes) {
        char digits[4];
        // The cast keeps a byte such as ff from being widened as a negative number, which would
        // print more than two digits. The buffer has room for two digits and the final zero.
        std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(byte));
        if (!hex.empty()) hex += ' ';
        hex += digits;
    }
    return hex;
}

// Every key, value name, type and byte below the root, in the store's order.
std::vector<std::string> dump(const platform::RegistryStore& store, const Text& path = u"HKEY_CURRENT_USER") {
    // Depth first: the key's own line, then its values, then each sub key in full. The path in
    // every key line makes a value that moved to another key show as a difference, and the type
    // number and bytes show changes that the text of a value would hide.
    std::vector<std::string> lines{"[" + runtime::toUtf8(path) + "]"};
    for (const Text& name : store.valueNames(path)) {
        const auto value = store.value(path, name);
        lines.push_back(runtime::toUtf8(name) + " type " + std::to_string(value->type) + ": " + hexBytes(value->data));
    }
    for (const Text& sub : store.subKeys(path)) {
        const std::vector<std::string> below = dump(store, path + u'\\' + sub);
        lines.insert(lines.end(), below.begin(), below.end());
    }
    return lines;
}

}  // namespace

namespace platform {
// GoogleTest finds PrintTo through the namespace of the argument's type, so this overload has to
// stand in platform. In the test's own namespace it would not be found, and a failure would print
// the value in a less readable form.
void PrintTo(const RegistryValue& value, std::ostream* out) {
    *out << "type " << value.type << " bytes " << hexBytes(value.data);
}
}  // namespace platform

// ---------------------------------------------------------------------------------------------

struct ValidCase {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters and digits.
    const char* name;
    FileForm form;
    LineEnds ends;
    const char16_t* body;  // after the header
    const char* valueName;  // ASCII
    std::optional<RegistryValue> expected;  // nothing: the value must be absent
    // True unless a row says otherwise. It separates a deleted value, whose key must stay, from a
    // deleted key, where both are gone.
    bool keyExists = true;
};

// Without this, GoogleTest would show a row as the raw bytes of the struct, pointers included.
void PrintTo(const ValidCase& row, std::ostream* out) { *out << row.name; }

class AValidFile : public testing::TestWithParam<ValidCase> {};

// Encodes the row's body, reads it into an empty store and asks for one value in testKey. Lines
// that should have no effect are covered only through that value and the key's existence.
TEST_P(AValidFile, GivesTheValueItsLinesDescribe) {
    const ValidCase& row = GetParam();
    regfile::RegFileStore store;
    store.loadBytes(encodeFile(row.form, row.ends, row.body), fileName);
    // Checked apart from the value, because a missing key would also give no value and so let the
    // DeletedValue rows pass for the wrong reason.
    EXPECT_EQ(store.keyExists(testKey), row.keyExists);
    // An empty valueName asks for the key's default value, the one written as @ in the file. The
    // comparison covers type and bytes together, and an absent value equals an expected nullopt.
    EXPECT_EQ(store.value(testKey, runtime::ascii(row.valueName)), row.expected);
}

// The same lines recur under both headers where their meaning differs. hex(2):25,50,25,00 is "%P%"
// in a REGEDIT4 file, where each byte is narrow text, while version 5 needs
// 25,00,50,00,25,00,00,00. In the narrow hex(7) row, c3,bc is one UTF-8 letter, U+00FC. hex(b) is
// not text, so its bytes stay the same under both. A dword is stored low byte first: a1B2c3D4
// gives d4 c3 b2 a1, and 1f is filled up to 1f 00 00 00.
const ValidCase validCases[] = {
    {"StringInAUtf16File", FileForm::Version5Utf16, LineEnds::CrLf,
     uR"([HKEY_CURRENT_USER\Software\Test]
"Directory"="C:\\STATS"
)", "Directory", sz(u"C:\\STATS")},
    {"StringInARegedit4File", FileForm::Regedit4, LineEnds::CrLf,
     uR"([HKEY_CURRENT_USER\Software\Test]
"Directory"="C:\\STATS"
)", "Directory", sz(u"C:\\STATS")},
    {"StringInAUtf8FileWithBom", FileForm::Version5Utf8Bom, LineEnds::CrLf,
     uR"([HKEY_CURRENT_USER\Software\Test]
"Directory"="C:\\STATS"
)", "Directory", sz(u"C:\\STATS")},
    {"StringInAUtf8FileWithLineFeeds", FileForm::Version5Utf8, LineEnds::Lf,
     uR"([HKEY_CURRENT_USER\Software\Test]
"Directory"="C:\\STATS"
)", "Directory", sz(u"C:\\STATS")},
    {"StringWithEscapedQuotesAndBackslashes", FileForm::Version5Utf16, LineEnds::CrLf,
     uR"([HKEY_CURRENT_USER\Software\Test]
"a"="say \"hi\" \\ \\\\server"
)", "a", sz(uR"(say "hi" \ \\server)")},
    {"StringHoldingCommentAndKeyCharacters", FileForm::Version5Utf8, LineEnds::Lf,
     uR"([HKEY_CURRENT_USER\Software\Test]
"a"="x;y=[z]"   
)", "a", sz(u"x;y=[z]")},
    {"EmptyString", FileForm::Version5Utf16, LineEnds::CrLf,
     uR"([HKEY_CURRENT_USER\Software\Test]
"a"=""
)", "a", sz(u"")},
    {"NonAsciiStringInAUtf16File", FileForm::Version5Utf16, LineEnds::CrLf,
     u"[HKEY_CURRENT_USER\\Software\\Test]\n\"Ort\"=\"Z\u00fcrich \u2013 \u6771\u4eac\"\n", "Ort",
     sz(u"Z\u00fcrich \u2013 \u6771\u4eac")},
    {"NonAsciiStringInARegedit4File", FileForm::Regedit4, LineEnds::CrLf,
     u"[HKEY_CURRENT_USER\\Software\\Test]\n\"Ort\"=\"Z\u00fcrich \u2013 \u6771\u4eac\"\n", "Ort",
     sz(u"Z\u00fcrich \u2013 \u6771\u4eac")},
    {"DefaultValue", FileForm::Version5Utf16, LineEnds::CrLf,
     uR"([HKEY_CURRENT_USER\Software\Test]
@="standard"
)", "", sz(u"standard")},
    {"DwordInAUtf16File", FileForm::Version5Utf16, LineEnds::CrLf,
     uR"([HKEY_CURRENT_USER\Software\Test]
"LongFileNames"=dword:00000001
)", "LongFileNames", raw(platform::REG_DWORD, {1, 0, 0, 0})},
    {"DwordInARegedit4File", FileForm::Regedit4, LineEnds::CrLf,
     uR"([HKEY_CURRENT_USER\Software\Test]
"d"=dword:a1B2c3D4
)", "d", raw(platform::REG_DWORD, {0xd4, 0xc3, 0xb2, 0xa1})},
    {"DwordWithFewerThanEightDigits", FileForm::Version5Utf8, LineEnds::Lf,
     uR"([HKEY_CURRENT_USER\Software\Test]
"d"=dword:1f
)", "d", raw(platform::REG_DWORD, {0x1f, 0, 0, 0})},
    {"BinaryInAUtf16File", FileForm::Version5Utf16, LineEnds::CrLf,
     uR"([HKEY_CURRENT_USER\Software\Test]
"b"=hex:00,ff,10
)", "b", raw(platform::REG_BINARY, {0x00, 0xff, 0x10})},
    {"BinaryInARegedit4File", FileForm::Regedit4, LineEnds::CrLf,
     uR"([HKEY_CURRENT_USER\Software\Test]
"b"=hex:00,FF,10
)", "b", raw(platform::REG_BINARY, {0x00, 0xff, 0x10})},
    {"EmptyBinary", FileForm::Version5Utf8, LineEnds::Lf,
     uR"([HKEY_CURRENT_USER\Software\Test]
"b"=hex:
)", "b", raw(platform::REG_BINARY, {})},
    {"NoneType", FileForm::Version5Utf16, LineEnds::CrLf,
     uR"([HKEY_CURRENT_USER\Software\Test]
"n"=hex(0):01
)", "n", raw(platform::REG_NONE, {0x01})},
    {"RawStringBytesInAUtf16File", FileForm::Version5Utf16, LineEnds::CrLf,
     uR"([HKEY_CURRENT_USER\Software\Test]
"s"=hex(1):41,00,42,00
)", "s", utf16(platform::REG_SZ, u"AB")},
    {"RawStringBytesInARegedit4FileAreAnsi", FileForm::Regedit4, LineEnds::CrLf,
     uR"([HKEY_CURRENT_USER\Software\Test]
"s"=hex(1):41,42,00
)", "s", sz(u"AB")},
    {"ExpandStringInAUtf16File", FileForm::Version5Utf16, LineEnds::CrLf,
     uR"([HKEY_CURRENT_USER\Software\Test]
"e"=hex(2):25,00,50,00,25,00,00,00
)", "e", expandSz(u"%P%")},
    {"ExpandStringInARegedit4FileIsAnsi", FileForm::Regedit4, LineEnds::CrLf,
     uR"([HKEY_CURRENT_USER\Software\Test]
"e"=hex(2):25,50,25,00
)", "e", expandSz(u"%P%")},
    {"MultiStringInAUtf16File", FileForm::Version5Utf16, LineEnds::CrLf,
     uR"([HKEY_CURRENT_USER\Software\Test]
"m"=hex(7):61,00,00,00,62,00,00,00,00,00
)", "m", utf16(platform::REG_MULTI_SZ, u"a\0b\0\0"sv)},
    {"MultiStringInARegedit4FileIsAnsi", FileForm::Regedit4, LineEnds::CrLf,
     uR"([HKEY_CURRENT_USER\Software\Test]
"m"=hex(7):61,00,c3,bc,00,00
)", "m", utf16(platform::REG_MULTI_SZ, u"a\0\u00fc\0\0"sv)},
    {"QwordInAUtf16File", FileForm::Version5Utf16, LineEnds::CrLf,
     uR"([HKEY_CURRENT_USER\Software\Test]
"q"=hex(b):01,02,03,04,05,06,07,08
)", "q", raw(platform::REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8})},
    {"QwordInARegedit4FileIsNotText", FileForm::Regedit4, LineEnds::CrLf,
     uR"([HKEY_CURRENT_USER\Software\Test]
"q"=hex(b):01,02,03,04,05,06,07,08
)", "q", raw(platform::REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8})},
    {"HexOfATypeBeyondTheNamedOnes", FileForm::Version5Utf8, LineEnds::Lf,
     uR"([HKEY_CURRENT_USER\Software\Test]
"x"=hex(20):7f
)", "x", raw(0x20, {0x7f})},
    {"HexContinuedOnIndentedLines", FileForm::Version5Utf16, LineEnds::CrLf,
     u"[HKEY_CURRENT_USER\\Software\\Test]\n\"b\"=hex:01,02,\\\n  03,04,\\\n\t05\n", "b",
     raw(platform::REG_BINARY, {1, 2, 3, 4, 5})},
    {"ContinuedAnsiExpandStringInARegedit4File", FileForm::Regedit4, LineEnds::Lf,
     u"[HKEY_CURRENT_USER\\Software\\Test]\n\"e\"=hex(2):25,50,\\\n  25,00\n", "e", expandSz(u"%P%")},
    {"CommentsAndBlankLines", FileForm::Version5Utf8, LineEnds::CrLf,
     uR"(; written by hand

[HKEY_CURRENT_USER\Software\Test]
  ; an indented comment
"a"="x"

)", "a", sz(u"x")},
    {"ALaterValueReplacesAnEarlierOne", FileForm::Version5Utf8, LineEnds::Lf,
     uR"([HKEY_CURRENT_USER\Software\Test]
"a"="first"
"a"="second"
)", "a", sz(u"second")},
    {"ValueNamesCompareWithoutCase", FileForm::Version5Utf8, LineEnds::Lf,
     uR"([HKEY_CURRENT_USER\Software\Test]
"Name"="first"
"NAME"="second"
)", "name", sz(u"second")},
    {"AKeyInAnotherCaseIsTheSameKey", FileForm::Version5Utf8, LineEnds::Lf,
     uR"([HKEY_CURRENT_USER\Software\Test]
[hkey_current_user\SOFTWARE\test]
"b"="2"
)", "b", sz(u"2")},
    {"DeletedValue", FileForm::Version5Utf16, LineEnds::CrLf,
     uR"([HKEY_CURRENT_USER\Software\Test]
"a"="x"
"a"=-
)", "a", std::nullopt},
    {"DeletedDefaultValue", FileForm::Version5Utf16, LineEnds::CrLf,
     uR"([HKEY_CURRENT_USER\Software\Test]
@="x"
@=-
)", "", std::nullopt},
    {"DeletedKeyWithTheKeysBelowIt", FileForm::Version5Utf16, LineEnds::CrLf,
     uR"([HKEY_CURRENT_USER\Software\Test\Below]
"a"="x"
[-HKEY_CURRENT_USER\Software\Test]
)", "a", std::nullopt, false},
    {"ADeletedKeyCanBeCreatedAgain", FileForm::Regedit4, LineEnds::CrLf,
     uR"([HKEY_CURRENT_USER\Software\Test]
"a"="x"
[-HKEY_CURRENT_USER\Software\Test]
[HKEY_CURRENT_USER\Software\Test]
"b"="y"
)", "b", sz(u"y")},
};

// The generator names each test after its row, so a failure names the case instead of its index.
// GoogleTest refuses duplicate names when the tests are registered.
INSTANTIATE_TEST_SUITE_P(Lines, AValidFile, testing::ValuesIn(validCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs once, outside the table. The table's tests are registered as Lines/AValidFile, so sharing
// the name causes no clash. The siblings AB and "A B" both begin with the deleted key's name, and
// a space sorts before a backslash, so a deletion that went by plain prefix or by plain text order
// would go wrong here.
TEST(AValidFile, DeletesOnlyTheKeyItNamesAndTheKeysBelowIt) {
    regfile::RegFileStore store;
    store.loadBytes(encodeFile(FileForm::Version5Utf8, LineEnds::Lf, uR"([HKEY_CURRENT_USER\K\A\B]
[HKEY_CURRENT_USER\K\AB]
[HKEY_CURRENT_USER\K\A B]
[-HKEY_CURRENT_USER\K\A]
)"), fileName);
    // "A B" comes before "AB" because a space sorts before a letter. A\B went with its parent A.
    EXPECT_EQ(store.subKeys(u"HKEY_CURRENT_USER\\K"), (std::vector<Text>{u"A B", u"AB"}));
}

// ---------------------------------------------------------------------------------------------

struct MalformedCase {
    const char* name;
    // Bytes and not char16_t, so that a row can hold text that is no valid UTF-8, as
    // LineThatIsNotUtf8 does with the byte ff.
    const char* text;  // UTF-8, after the 5.00 header unless withHeader is false
    int line;
    // Part of the message only. A row that quotes the offending token also checks that the reader
    // cut the token out correctly.
    const char* what;
    bool withHeader = true;
};

void PrintTo(const MalformedCase& row, std::ostream* out) { *out << row.name; }

class AMalformedFile : public testing::TestWithParam<MalformedCase> {};

// Only a RuntimeError is caught, so an exception of another type fails the test by itself. The
// number shows the kind of error, the text shows the place and the reason.
TEST_P(AMalformedFile, RaisesAFormatErrorThatNamesTheLine) {
    const MalformedCase& row = GetParam();
    const std::string header = row.withHeader ? "Windows Registry Editor Version 5.00\n" : "";
    regfile::RegFileStore store;
    try {
        store.loadBytes(header + row.text, fileName);
        // Without this an accepted file would pass, since the checks stand in the catch block.
        FAIL() << "the file was accepted";
    } catch (const runtime::RuntimeError& error) {
        EXPECT_EQ(error.number(), runtime::standardError(runtime::ErrorCode::RegistryFileFormat).number);
        EXPECT_THAT(error.descriptionUtf8(), HasSubstr("test.reg:" + std::to_string(row.line) + ": "));
        EXPECT_THAT(error.descriptionUtf8(), HasSubstr(row.what));
    }
}

const MalformedCase malformedCases[] = {
    {"UnterminatedString", "[HKEY_CURRENT_USER\\K]\n\"a\"=\"abc\n", 3, "unterminated string"},
    {"UnterminatedValueName", "[HKEY_CURRENT_USER\\K]\n\"abc=dword:00000001\n", 3, "unterminated string"},
    {"StringEndingInABackslash", "[HKEY_CURRENT_USER\\K]\n\"a\"=\"abc\\\n", 3, "unterminated string"},
    {"UnknownEscape", "[HKEY_CURRENT_USER\\K]\n\"a\"=\"C:\\Temp\"\n", 3, "unknown escape \\T"},
    {"TextAfterAString", "[HKEY_CURRENT_USER\\K]\n\"a\"=\"b\" c\n", 3, "unexpected text after the string"},
    {"MissingEqualsSign", "[HKEY_CURRENT_USER\\K]\n\"a\" \"b\"\n", 3, "expected = after the value name"},
    {"BadHexByte", "[HKEY_CURRENT_USER\\K]\n\"a\"=hex:01,zz,03\n", 3, "bad hex byte \"zz\""},
    {"HexByteOfThreeDigits", "[HKEY_CURRENT_USER\\K]\n\"a\"=hex:012\n", 3, "bad hex byte \"012\""},
    {"HexBytesWithoutCommas", "[HKEY_CURRENT_USER\\K]\n\"a\"=hex:01 02\n", 3, "bad hex byte \"01 02\""},
    {"BadHexByteOnAContinuationLine", "[HKEY_CURRENT_USER\\K]\n\"a\"=hex:01,\\\n  02,\\\n  0g\n", 5,
     "bad hex byte \"0g\""},
    {"BadDwordDigit", "[HKEY_CURRENT_USER\\K]\n\"a\"=dword:0000000g\n", 3, "bad dword value"},
    {"DwordOfNineDigits", "[HKEY_CURRENT_USER\\K]\n\"a\"=dword:123456789\n", 3, "bad dword value"},
    {"EmptyDword", "[HKEY_CURRENT_USER\\K]\n\"a\"=dword:\n", 3, "bad dword value"},
    {"ValueBeforeAnyKey", "; no key yet\n\"a\"=\"b\"\n", 3, "a value outside any key"},
    {"ValueAfterADeletedKey", "[-HKEY_CURRENT_USER\\K]\n\"a\"=\"b\"\n", 3, "a value outside any key"},
    {"UnknownType", "[HKEY_CURRENT_USER\\K]\n\"a\"=qword:1\n", 3, "unknown value type"},
    {"UnknownHexType", "[HKEY_CURRENT_USER\\K]\n\"a\"=hex(z):01\n", 3, "unknown value type hex(z)"},
    {"BadHeader", "REGEDIT5\n[HKEY_CURRENT_USER\\K]\n", 1, "not a registry file", false},
    {"HeaderAfterABlankLine", "\nREGEDIT4\n", 1, "not a registry file", false},
    {"EmptyFile", "", 1, "not a registry file", false},
    {"DanglingContinuationAtTheEnd", "[HKEY_CURRENT_USER\\K]\n\"a\"=hex:01,\\", 3, "dangling continuation"},
    {"ContinuationFollowedByAnUnindentedLine", "[HKEY_CURRENT_USER\\K]\n\"a\"=hex:01,\\\n\"b\"=\"c\"\n", 3,
     "dangling continuation"},
    {"ContinuationFollowedByABlankLine", "[HKEY_CURRENT_USER\\K]\n\"a\"=hex:01,\\\n   \n", 3, "dangling continuation"},
    {"KeyWithoutClosingBracket", "[HKEY_CURRENT_USER\\K\n", 2, "no closing ]"},
    {"UnknownRootKey", "[HKEY_NOWHERE\\K]\n", 2, "unknown root key \"HKEY_NOWHERE\""},
    {"EmptyKeyName", "[HKEY_CURRENT_USER\\\\K]\n", 2, "empty key name"},
    {"StrayText", "[HKEY_CURRENT_USER\\K]\nhello\n", 3, "expected a [key]"},
    {"LineThatIsNotUtf8", "[HKEY_CURRENT_USER\\K]\n\"a\"=\"\xff\"\n", 3, "not UTF-8 text"},
};

INSTANTIATE_TEST_SUITE_P(Lines, AMalformedFile, testing::ValuesIn(malformedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A load is all or nothing. The store starts with a value of its own, so the test sees both kinds
// of damage: old content lost and new content half added.
TEST(AMalformedFile, LeavesTheStoreAsItWas) {
    regfile::RegFileStore store;
    store.setValue(testKey, u"kept", sz(u"yes"));
    const std::string halfGood(
        "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\New]\n\"a\"=\"b\"\n\"c\"=hex:zz\n");
    EXPECT_THROW(store.loadBytes(halfGood, fileName), runtime::RuntimeError);
    EXPECT_EQ(store.value(testKey, u"kept"), sz(u"yes"));
    EXPECT_FALSE(store.keyExists(u"HKEY_CURRENT_USER\\New"));
}

// ---------------------------------------------------------------------------------------------

Text exportText(const regfile::RegFileStore& store) {
    // Turns the exported bytes back into text, so that the tests can compare characters and count
    // columns.
    const platform::Bytes bytes = store.exportBytes();
    // Not an ASSERT, because those can't be used in a function that returns a value. A wrong mark
    // is recorded and the decoding goes on.
    EXPECT_TRUE(bytes.starts_with("\xFF\xFE"));
    Text text;
    // Starts behind the two bytes of the mark and stops before an odd last byte. Both halves go
    // through unsigned char, or a byte of 80 and above could spread its sign over the whole unit.
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                             static_cast<unsigned char>(bytes[i + 1]) << 8));
    return text;
}

// The keys are set out of order and without their parents. The export must still list the root and
// Software, each parent before its children and siblings without regard to case. It finishes the
// subtree of a, with a\c, before it goes on to "A b".
TEST(TheExport, IsTheVersion5FormWithKeysInExportOrder) {
    regfile::RegFileStore store;
    // Both characters that need escaping in a quoted string: it is written as C:\\a \"b\".
    store.setValue(u"HKEY_CURRENT_USER\\Software\\b", u"s", sz(uR"(C:\a "b")"));
    // An empty name is the default value, written as @. The bytes 01 02 00 ff are low byte first,
    // so they are written as dword:ff000201.
    store.setValue(u"HKEY_CURRENT_USER\\Software\\A b", Text(),
                   raw(platform::REG_DWORD, {1, 2, 0, 0xff}));
    RegistryValue bytes{platform::REG_BINARY, {}};
    // Thirty bytes are too many for one line. "bin"=hex: takes 10 columns and 23 bytes with their
    // commas take 69, which with the backslash makes exactly 80. The other seven bytes, 17 to 1d,
    // go on the indented line.
    for (char byte = 0; byte < 30; ++byte) bytes.data.push_back(byte);
    store.setValue(u"HKEY_CURRENT_USER\\Software\\a\\c", u"bin", bytes);
    store.setValue(u"HKEY_CURRENT_USER\\Software\\a\\c", u"exp", expandSz(u"%P%"));

    EXPECT_EQ(exportText(store), withCrLf(uR"(Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER]

[HKEY_CURRENT_USER\Software]

[HKEY_CURRENT_USER\Software\a]

[HKEY_CURRENT_USER\Software\a\c]
"bin"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,\
  17,18,19,1a,1b,1c,1d
"exp"=hex(2):25,00,50,00,25,00,00,00

[HKEY_CURRENT_USER\Software\A b]
@=dword:ff000201

[HKEY_CURRENT_USER\Software\b]
"s"="C:\\a \"b\""

)"));
}

TEST(TheExport, KeepsEveryHexLineWithinEightyColumns) {
    regfile::RegFileStore store;
    // Long enough that each value needs several lines, so full continuation lines are measured as
    // well as first lines.
    const RegistryValue longValue{platform::REG_BINARY, platform::Bytes(500, '\x5a')};
    // A longer name leaves no room for a byte and its backslash beside it on the first line.
    constexpr int longestNameThatFits = 69;
    // At 69 the name, its quotes, the equals sign and hex: take 76 columns, and one byte, its
    // comma and the backslash fill the last four. Going through the lengths one by one puts the
    // line break at each possible offset against the three columns of a byte.
    for (int nameLength = 1; nameLength <= longestNameThatFits; ++nameLength)
        store.setValue(testKey, Text(nameLength, u'n'), longValue);
    const Text text = exportText(store);
    // Walks the export line by line. On a last line without a line end, find gives npos, which min
    // turns into the text's size, so that line is measured too and the next start ends the loop.
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find(u"\r\n", start), text.size());
        EXPECT_LE(end - start, 80u) << runtime::toUtf8(text.substr(start, end - start));
        start = end + 2;
    }
}

TEST(TheExport, ReadsBackEveryValueByteForByte) {
    // Two levels below Software, both with letters beyond ASCII, so the key lines have to survive
    // the trip as well as the values.
    const Text keys = u"HKEY_CURRENT_USER\\Software\\Kestrum \u00e9t\u00e9\\\u6771\u4eac";
    regfile::RegFileStore store;
    store.setValue(keys, Text(), sz(u"default"));
    store.setValue(keys, u"string", sz(u"C:\\STATS"));
    // A quoted string is read back with a terminating zero, which this value lacks. It has to be
    // exported in another form to keep its bytes.
    store.setValue(keys, u"string without its zero", utf16(platform::REG_SZ, u"C:\\STATS"));
    store.setValue(keys, u"string with a zero inside", utf16(platform::REG_SZ, u"a\0b\0"sv));
    store.setValue(keys, u"string with two zeros at the end", utf16(platform::REG_SZ, u"a\0\0"sv));
    // A quoted string must close on its own line, so line breaks can't simply be written between
    // the quotes.
    store.setValue(keys, u"string with line breaks", sz(u"one\r\ntwo\nthree"));
    // Three bytes are no whole number of UTF-16 units, so this can't be handled as text at all.
    store.setValue(keys, u"string of an odd length", raw(platform::REG_SZ, {0x41, 0x00, 0x42}));
    store.setValue(keys, u"string with no bytes", raw(platform::REG_SZ, {}));
    store.setValue(keys, u"empty string", sz(u""));
    // The name needs escaping just as a string does, and U+1F600 takes two UTF-16 units that must
    // stay together.
    store.setValue(keys, u"non-ASCII \"name\" \\ \u00fc", sz(u"Z\u00fcrich \u2013 \u6771\u4eac \U0001F600"));
    store.setValue(keys, u"expand", expandSz(u"%HOME%\\x"));
    store.setValue(keys, u"multi", utf16(platform::REG_MULTI_SZ, u"a\0\u00fc\0\0"sv));
    store.setValue(keys, u"dword", raw(platform::REG_DWORD, {0x78, 0x56, 0x34, 0x12}));
    // The dword: form gives four bytes however few digits it has, so a value of three bytes must
    // be written in another way.
    store.setValue(keys, u"dword of three bytes", raw(platform::REG_DWORD, {1, 2, 3}));
    store.setValue(keys, u"qword", raw(platform::REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 0xff}));
    store.setValue(keys, u"binary", {platform::REG_BINARY, platform::Bytes(300, '\xa5')});
    store.setValue(keys, u"empty binary", raw(platform::REG_BINARY, {}));
    store.setValue(keys, u"none", raw(platform::REG_NONE, {0}));
    store.setValue(keys, u"unusual type", raw(0x12345678, {9}));
    // Its key line is the only trace of it in the export. A writer that listed only keys with
    // values would lose it.
    store.createKey(keys + u"\\empty key");

    regfile::RegFileStore reread;
    reread.loadBytes(store.exportBytes(), fileName);
    // Compares the content of the two stores, then the second export with the first: reading and
    // writing again must change nothing.
    EXPECT_EQ(dump(reread), dump(store));
    EXPECT_EQ(reread.exportBytes(), store.exportBytes());
}

// ---------------------------------------------------------------------------------------------

namespace {

constexpr int deepestLevel = 512;  // the registry's own limit, below the root

// keyOfLevels(2) is HKEY_CURRENT_USER\a\a, and 0 gives the root alone. All levels hang below the
// single key a, so one lookup shows whether any of them was made, and one deletion removes them
// all.
Text keyOfLevels(int levels) {
    Text path = u"HKEY_CURRENT_USER";
    for (int level = 0; level < levels; ++level) path += u"\\a";
    return path;
}

std::string fileWithKey(const Text& path) {
    return "Windows Registry Editor Version 5.00\n\n[" + runtime::toUtf8(path) + "]\n\"v\"=\"x\"\n";
}

struct DepthCase {
    const char* name;
    int levels;
};

void PrintTo(const DepthCase& row, std::ostream* out) { *out << row.name; }

// Both ways into the store are tried with the same depths: reading a file and setting a value.
// They share the limit but differ in the kind of error.
class AKeyDeeperThanTheRegistryAllows : public testing::TestWithParam<DepthCase> {};

TEST_P(AKeyDeeperThanTheRegistryAllows, IsRefusedWithItsLine) {
    regfile::RegFileStore store;
    try {
        store.loadBytes(fileWithKey(keyOfLevels(GetParam().levels)), fileName);
        FAIL() << "the file was accepted";
    } catch (const runtime::RuntimeError& error) {
        EXPECT_EQ(error.number(), runtime::standardError(runtime::ErrorCode::RegistryFileFormat).number);
        EXPECT_THAT(error.descriptionUtf8(), HasSubstr("test.reg:3: the key is "));
        // The message is matched in two pieces, which leaves the words between them, where the two
        // depths may differ, free.
        EXPECT_THAT(error.descriptionUtf8(), HasSubstr("deeper than the 512 levels"));
    }
}

TEST_P(AKeyDeeperThanTheRegistryAllows, IsRefusedWhenAProgramCreatesIt) {
    regfile::RegFileStore store;
    try {
        store.setValue(keyOfLevels(GetParam().levels), u"v", sz(u"x"));
        FAIL() << "the key was created";
    } catch (const runtime::RuntimeError& error) {
        // No file is involved, so the caller's path is at fault and the error is InvalidArgument,
        // not RegistryFileFormat.
        EXPECT_EQ(error.number(), runtime::standardError(runtime::ErrorCode::InvalidArgument).number);
    }
    // The topmost key of the chain. It would exist if levels had been created one after another
    // until the limit was met.
    EXPECT_FALSE(store.keyExists(u"HKEY_CURRENT_USER\\a"));
}

// The first row is one past the edge, 513, and pairs with the test of 512 below. The second is far
// enough out that the refusal itself has to cope with a very long path.
const DepthCase depthCases[] = {
    {"OneLevelTooDeep", deepestLevel + 1},
    {"TwentyThousandLevels", 20000},
};

INSTANTIATE_TEST_SUITE_P(Depths, AKeyDeeperThanTheRegistryAllows, testing::ValuesIn(depthCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The other side of the limit: 512 levels must pass through reading, exporting, reading again and
// deleting.
TEST(AKeyAsDeepAsTheRegistryAllows, IsReadWrittenAndDeleted) {
    const Text deepest = keyOfLevels(deepestLevel);
    regfile::RegFileStore store;
    store.loadBytes(fileWithKey(deepest), fileName);
    EXPECT_EQ(store.value(deepest, u"v"), sz(u"x"));

    regfile::RegFileStore reread;
    reread.loadBytes(store.exportBytes(), fileName);
    EXPECT_EQ(reread.value(deepest, u"v"), sz(u"x"));
    // Deleting the top key has to take the other 511 levels with it, which leaves the root without
    // sub keys.
    reread.deleteKey(u"HKEY_CURRENT_USER\\a");
    EXPECT_EQ(reread.subKeys(u"HKEY_CURRENT_USER"), std::vector<Text>{});
}

// ---------------------------------------------------------------------------------------------

// A file of `count` lines of one kind, built here rather than kept as a fixture.
struct GrowthCase {
    const char* name;
    // A function and not a finished text, because the same shape is needed at two sizes.
    std::string (*file)(int count);
};

void PrintTo(const GrowthCase& row, std::ostream* out) { *out << row.name; }

std::string valuesInOneKey(int count) {
    std::string text = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Test]\n";
    for (int i = 0; i < count; ++i) text += "\"value " + std::to_string(i) + "\"=dword:00000001\n";
    return text;
}

// All deletions come after all the values, so the first one meets a key that holds the full count.
// A deletion that searched or moved the whole list each time would show in the larger file.
std::string deletedValuesInOneKey(int count) {
    std::string text = valuesInOneKey(count);
    for (int i = 0; i < count; ++i) text += "\"value " + std::to_string(i) + "\"=-\n";
    return text;
}

// Siblings without values: the cost measured is that of finding and ordering keys.
std::string keysBelowOneKey(int count) {
    std::string text = "Windows Registry Editor Version 5.00\n\n";
    for (int i = 0; i < count; ++i) text += "[HKEY_CURRENT_USER\\Software\\Test\\key " + std::to_string(i) + "]\n";
    return text;
}

// Values under a key whose path is as long as the values are many, so that work per value that
// grows with the key's path shows.
std::string valuesBelowALongPath(int count) {
    // One key name of count letters, not a chain of keys, so the depth limit does not come into
    // it.
    std::string text = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\" + std::string(count, 'k') + "]\n";
    for (int i = 0; i < count; ++i) text += "\"v" + std::to_string(i) + "\"=\"x\"\n";
    return text;
}

// The fastest of three runs, because other work on the machine can only add time. The clock is
// read before the store is destroyed, so freeing the store is not counted.
double secondsToReadAndWrite(const std::string& file) {
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        regfile::RegFileStore store;
        store.loadBytes(file, fileName);
        const platform::Bytes exported = store.exportBytes();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

class AFileOfManyLines : public testing::TestWithParam<GrowthCase> {};

// Four times the lines may take a little more than four times as long, never sixteen times.
TEST_P(AFileOfManyLines, IsReadAndWrittenInTimeThatGrowsWithItsSize) {
    // The larger file is four times this, 4000 lines of each kind, or 8000 where the lines are
    // written and then deleted.
    constexpr int fewer = 1000;
    const double small = secondsToReadAndWrite(GetParam().file(fewer));
    const double large = secondsToReadAndWrite(GetParam().file(4 * fewer));
    // Eight lies between four, for time that grows with the size, and sixteen, for time that grows
    // with its square. The 5 ms keep very short times from failing by chance. With 2 ms for the
    // small file the limit is 21 ms: steady growth takes about 8 ms, square growth about 32 ms.
    EXPECT_LT(large, 8 * small + 0.005) << "small " << small << " s, large " << large << " s";
}

const GrowthCase growthCases[] = {
    {"ValuesInOneKey", valuesInOneKey},
    {"DeletedValuesInOneKey", deletedValuesInOneKey},
    {"KeysBelowOneKey", keysBelowOneKey},
    {"ValuesBelowALongPath", valuesBelowALongPath},
};

INSTANTIATE_TEST_SUITE_P(Shapes, AFileOfManyLines, testing::ValuesIn(growthCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
