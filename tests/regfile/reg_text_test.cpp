// The .reg reader and writer: valid lines, malformed lines with the line they name, the export
// form, and a round trip that keeps every value byte for byte.
#include "platform/regfile/regfile_store.h"
#include "runtime/errors.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <initializer_list>
#include <optional>
#include <ostream>

namespace {

using platform::RegistryValue;

const QString testKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Test");
const QString fileName = QStringLiteral("test.reg");

enum class FileForm { Regedit4, Version5Utf16, Version5Utf8, Version5Utf8Bom };
enum class LineEnds { Lf, CrLf };

QByteArray encodeFile(FileForm form, LineEnds ends, const QString& body) {
    const QString header = form == FileForm::Regedit4 ? QStringLiteral("REGEDIT4\n")
                                                      : QStringLiteral("Windows Registry Editor Version 5.00\n");
    QString text = header + body;
    if (ends == LineEnds::CrLf) text.replace(u'\n', QStringLiteral("\r\n"));
    switch (form) {
    case FileForm::Version5Utf16: {
        QByteArray bytes("\xFF\xFE");
        for (const QChar unit : text)
            bytes.append(static_cast<char>(unit.unicode() & 0xFF)).append(static_cast<char>(unit.unicode() >> 8));
        return bytes;
    }
    case FileForm::Version5Utf8Bom: return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    case FileForm::Regedit4:
    case FileForm::Version5Utf8: return text.toUtf8();
    }
    return {};
}

RegistryValue sz(QStringView text) { return {platform::REG_SZ, platform::registryString(text.toString())}; }

RegistryValue raw(std::uint32_t type, std::initializer_list<unsigned char> bytes) {
    RegistryValue value{type, {}};
    for (const unsigned char byte : bytes) value.data.append(static_cast<char>(byte));
    return value;
}

RegistryValue expandSz(QStringView text) { return {platform::REG_EXPAND_SZ, sz(text).data}; }

// UTF-16LE code units without a terminating zero added.
RegistryValue utf16(std::uint32_t type, QStringView text) {
    return {type, platform::registryString(text.toString()).chopped(2)};
}

// Every key, value name, type and byte below the root, in the store's order.
QStringList dump(const platform::RegistryStore& store, const QString& path = QStringLiteral("HKEY_CURRENT_USER")) {
    QStringList lines{QStringLiteral("[%1]").arg(path)};
    for (const QString& name : store.valueNames(path)) {
        const auto value = store.value(path, name);
        const QString bytes = QString::fromLatin1(value->data.toHex(' '));
        lines.append(QStringLiteral("%1 type %2: %3").arg(name).arg(value->type).arg(bytes));
    }
    for (const QString& sub : store.subKeys(path)) lines += dump(store, path + u'\\' + sub);
    return lines;
}

}  // namespace

namespace platform {
void PrintTo(const RegistryValue& value, std::ostream* out) {
    *out << "type " << value.type << " bytes " << value.data.toHex(' ').toStdString();
}
}  // namespace platform

// ---------------------------------------------------------------------------------------------

struct ValidCase {
    const char* name;
    FileForm form;
    LineEnds ends;
    const char16_t* body;  // after the header
    QString valueName;
    std::optional<RegistryValue> expected;  // nothing: the value must be absent
    bool keyExists = true;
};

void PrintTo(const ValidCase& row, std::ostream* out) { *out << row.name; }

class AValidFile : public testing::TestWithParam<ValidCase> {};

TEST_P(AValidFile, GivesTheValueItsLinesDescribe) {
    const ValidCase& row = GetParam();
    regfile::RegFileStore store;
    store.loadBytes(encodeFile(row.form, row.ends, QString::fromUtf16(row.body)), fileName);
    EXPECT_EQ(store.keyExists(testKey), row.keyExists);
    EXPECT_EQ(store.value(testKey, row.valueName), row.expected);
}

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
)", "m", utf16(platform::REG_MULTI_SZ, QStringLiteral("a%1b%1%1").arg(QChar(0)))},
    {"MultiStringInARegedit4FileIsAnsi", FileForm::Regedit4, LineEnds::CrLf,
     uR"([HKEY_CURRENT_USER\Software\Test]
"m"=hex(7):61,00,c3,bc,00,00
)", "m", utf16(platform::REG_MULTI_SZ, QStringLiteral(u"a%1\u00fc%1%1").arg(QChar(0)))},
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

INSTANTIATE_TEST_SUITE_P(Lines, AValidFile, testing::ValuesIn(validCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AValidFile, DeletesOnlyTheKeyItNamesAndTheKeysBelowIt) {
    regfile::RegFileStore store;
    store.loadBytes(encodeFile(FileForm::Version5Utf8, LineEnds::Lf, QStringLiteral(uR"([HKEY_CURRENT_USER\K\A\B]
[HKEY_CURRENT_USER\K\AB]
[HKEY_CURRENT_USER\K\A B]
[-HKEY_CURRENT_USER\K\A]
)")), fileName);
    EXPECT_EQ(store.subKeys(QStringLiteral("HKEY_CURRENT_USER\\K")), QStringList({"A B", "AB"}));
}

// ---------------------------------------------------------------------------------------------

struct MalformedCase {
    const char* name;
    const char* text;  // UTF-8, after the 5.00 header unless withHeader is false
    int line;
    const char* what;
    bool withHeader = true;
};

void PrintTo(const MalformedCase& row, std::ostream* out) { *out << row.name; }

class AMalformedFile : public testing::TestWithParam<MalformedCase> {};

TEST_P(AMalformedFile, RaisesAFormatErrorThatNamesTheLine) {
    const MalformedCase& row = GetParam();
    const QByteArray header = row.withHeader ? QByteArray("Windows Registry Editor Version 5.00\n") : QByteArray();
    regfile::RegFileStore store;
    try {
        store.loadBytes(header + row.text, fileName);
        FAIL() << "the file was accepted";
    } catch (const runtime::RuntimeError& error) {
        EXPECT_EQ(error.number(), runtime::standardError(runtime::ErrorCode::RegistryFileFormat).number);
        EXPECT_TRUE(error.description().contains(QStringLiteral("test.reg:%1: ").arg(row.line))) << error.what();
        EXPECT_TRUE(error.description().contains(QString::fromUtf8(row.what))) << error.what();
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

TEST(AMalformedFile, LeavesTheStoreAsItWas) {
    regfile::RegFileStore store;
    store.setValue(testKey, QStringLiteral("kept"), sz(u"yes"));
    const QByteArray halfGood(
        "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\New]\n\"a\"=\"b\"\n\"c\"=hex:zz\n");
    EXPECT_THROW(store.loadBytes(halfGood, fileName), runtime::RuntimeError);
    EXPECT_EQ(store.value(testKey, QStringLiteral("kept")), sz(u"yes"));
    EXPECT_FALSE(store.keyExists(QStringLiteral("HKEY_CURRENT_USER\\New")));
}

// ---------------------------------------------------------------------------------------------

QString exportText(const regfile::RegFileStore& store) {
    const QByteArray bytes = store.exportBytes();
    EXPECT_TRUE(bytes.startsWith("\xFF\xFE"));
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
}

TEST(TheExport, IsTheVersion5FormWithKeysInExportOrder) {
    regfile::RegFileStore store;
    store.setValue(QStringLiteral("HKEY_CURRENT_USER\\Software\\b"), QStringLiteral("s"), sz(uR"(C:\a "b")"));
    store.setValue(QStringLiteral("HKEY_CURRENT_USER\\Software\\A b"), QString(),
                   raw(platform::REG_DWORD, {1, 2, 0, 0xff}));
    RegistryValue bytes{platform::REG_BINARY, {}};
    for (char byte = 0; byte < 30; ++byte) bytes.data.append(byte);
    store.setValue(QStringLiteral("HKEY_CURRENT_USER\\Software\\a\\c"), QStringLiteral("bin"), bytes);
    store.setValue(QStringLiteral("HKEY_CURRENT_USER\\Software\\a\\c"), QStringLiteral("exp"),
                   expandSz(u"%P%"));

    EXPECT_EQ(exportText(store), QStringLiteral(uR"(Windows Registry Editor Version 5.00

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

)").replace(u'\n', QStringLiteral("\r\n")));
}

TEST(TheExport, KeepsEveryHexLineWithinEightyColumns) {
    regfile::RegFileStore store;
    const RegistryValue longValue{platform::REG_BINARY, QByteArray(500, '\x5a')};
    // A longer name leaves no room for a byte and its backslash beside it on the first line.
    constexpr int longestNameThatFits = 69;
    for (int nameLength = 1; nameLength <= longestNameThatFits; ++nameLength)
        store.setValue(testKey, QString(nameLength, u'n'), longValue);
    for (const QString& line : exportText(store).split(QStringLiteral("\r\n")))
        EXPECT_LE(line.size(), 80) << line.toStdString();
}

TEST(TheExport, ReadsBackEveryValueByteForByte) {
    const QString keys = QStringLiteral(u"HKEY_CURRENT_USER\\Software\\Kestrum \u00e9t\u00e9\\\u6771\u4eac");
    const QChar zero(0);
    regfile::RegFileStore store;
    store.setValue(keys, QString(), sz(u"default"));
    store.setValue(keys, QStringLiteral("string"), sz(u"C:\\STATS"));
    store.setValue(keys, QStringLiteral("string without its zero"), utf16(platform::REG_SZ, u"C:\\STATS"));
    store.setValue(keys, QStringLiteral("string with a zero inside"),
                   utf16(platform::REG_SZ, QStringLiteral("a%1b%1").arg(zero)));
    store.setValue(keys, QStringLiteral("string with two zeros at the end"),
                   utf16(platform::REG_SZ, QStringLiteral("a%1%1").arg(zero)));
    store.setValue(keys, QStringLiteral("string with line breaks"), sz(u"one\r\ntwo\nthree"));
    store.setValue(keys, QStringLiteral("string of an odd length"), raw(platform::REG_SZ, {0x41, 0x00, 0x42}));
    store.setValue(keys, QStringLiteral("string with no bytes"), raw(platform::REG_SZ, {}));
    store.setValue(keys, QStringLiteral("empty string"), sz(u""));
    store.setValue(keys, QStringLiteral(u"non-ASCII \"name\" \\ \u00fc"),
                   sz(u"Z\u00fcrich \u2013 \u6771\u4eac \U0001F600"));
    store.setValue(keys, QStringLiteral("expand"), expandSz(u"%HOME%\\x"));
    store.setValue(keys, QStringLiteral("multi"),
                   utf16(platform::REG_MULTI_SZ, QStringLiteral(u"a%1\u00fc%1%1").arg(zero)));
    store.setValue(keys, QStringLiteral("dword"), raw(platform::REG_DWORD, {0x78, 0x56, 0x34, 0x12}));
    store.setValue(keys, QStringLiteral("dword of three bytes"), raw(platform::REG_DWORD, {1, 2, 3}));
    store.setValue(keys, QStringLiteral("qword"), raw(platform::REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 0xff}));
    store.setValue(keys, QStringLiteral("binary"), {platform::REG_BINARY, QByteArray(300, '\xa5')});
    store.setValue(keys, QStringLiteral("empty binary"), raw(platform::REG_BINARY, {}));
    store.setValue(keys, QStringLiteral("none"), raw(platform::REG_NONE, {0}));
    store.setValue(keys, QStringLiteral("unusual type"), raw(0x12345678, {9}));
    store.createKey(keys + QStringLiteral("\\empty key"));

    regfile::RegFileStore reread;
    reread.loadBytes(store.exportBytes(), fileName);
    EXPECT_EQ(dump(reread), dump(store));
    EXPECT_EQ(reread.exportBytes(), store.exportBytes());
}
