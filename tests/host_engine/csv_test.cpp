/*
 * Checks that CSV text and files are read into the same columns, or refused with the same message,
 * however the reader is set up. Tables of cases are crossed with settings for SIMD level, threads
 * and block size; a scope object applies a setting to the whole process, the test parses, and the
 * scope's end resets it. Expected results come from three sources: literal strings compared with
 * dump, the general reader parseCsvGenerally, and std::from_chars for single doubles. Later tests
 * call the fast readers directly to check which inputs they take, then cover files that change,
 * large files and bad paths.
 */
#include "host/engine/data/data_file.h"

#include "engine_test_support.h"
#include "host/engine/system/cpu_features.h"
#include "host/engine/data/csv_fast.h"
#include "host/engine/system/parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <tuple>

namespace host::engine {
namespace {

using testing::errorOf;
using testing::numberOf;
using runtime::ErrorCode;

// "name#=1|.|3" for a numeric column, "name$=a||c" for a text one; "." is a missing number.
std::string dump(const DataSet& data) {
    // Variables are joined by spaces and rows by bars, so a set with no cases gives just the
    // heads: "a,b\n" becomes "a#= b#=".
    std::string out;
    for (const Variable& variable : data.variables) {
        if (!out.empty()) out += ' ';
        out += variable.name + (variable.kind == VariableKind::Numeric ? "#=" : "$=");
        for (std::size_t row = 0; row < data.caseCount; ++row) {
            if (row > 0) out += '|';
            // The dot is used for numeric columns alone. An empty cell in a text column shows as
            // nothing between two bars, as in "a$=1||x", which keeps it apart from a missing
            // number.
            const bool dot = variable.kind == VariableKind::Numeric && variable.isMissing(row);
            out += dot ? "." : variable.text(row);
        }
    }
    return out;
}

// How the reader runs: its wide kernels, its threads and the size of its blocks (0: the
// default). Results and errors must not depend on any of them.
struct ReaderSetting {
    // Becomes the second half of a test's name, so it must keep to letters, digits and underscores
    // and differ from the other settings' names.
    const char* name;
    SimdLevel level;
    unsigned threads;
    std::size_t blockBytes;
};

// Each level with each thread count, the block sizes spread among them.
const ReaderSetting readerSettings[] = {
    {"PortableWith1Thread", SimdLevel::Portable, 1, 0},
    {"PortableWith2ThreadsBlocksOf16", SimdLevel::Portable, 2, 16},
    {"PortableWith3ThreadsBlocksOf5", SimdLevel::Portable, 3, 5},
    {"Avx2With1ThreadBlocksOf5", SimdLevel::Avx2, 1, 5},
    {"Avx2With2Threads", SimdLevel::Avx2, 2, 0},
    {"Avx2With3ThreadsBlocksOf16", SimdLevel::Avx2, 3, 16},
    {"Avx512With1ThreadBlocksOf16", SimdLevel::Avx512, 1, 16},
    {"Avx512With2ThreadsBlocksOf5", SimdLevel::Avx512, 2, 5},
    {"Avx512With3Threads", SimdLevel::Avx512, 3, 0}};

// Applies a setting for as long as the object lives. The three values are global to the process,
// and the destructor writes fixed values back rather than the ones it found. Scopes must therefore
// follow one another: when an inner scope ends it also undoes the outer one.
class ReaderSettingScope {
public:
    explicit ReaderSettingScope(const ReaderSetting& setting) {
        setSimdLevel(setting.level);
        setThreadCount(setting.threads);
        setCsvBlockBytes(setting.blockBytes);
    }
    ~ReaderSettingScope() {
        setSimdLevel(SimdLevel::Avx512);
        setThreadCount(0);
        setCsvBlockBytes(0);
    }
    // A copy would run the destructor a second time and reset the reader while the first scope is
    // still in use.
    ReaderSettingScope(const ReaderSettingScope&) = delete;
    ReaderSettingScope& operator=(const ReaderSettingScope&) = delete;
};

// A table of cases, each run under every reader setting.
template <class Case>
class UnderEveryReaderSetting : public ::testing::TestWithParam<std::tuple<Case, ReaderSetting>> {
protected:
    // The base class depends on Case, so GetParam is found only through this->.
    const Case& row() const { return std::get<0>(this->GetParam()); }

private:
    // GoogleTest builds a new fixture for each test, so the setting is in force before the test
    // body starts and is reset after it ends. A test on this fixture must not open a second scope
    // of its own.
    ReaderSettingScope setting_{std::get<1>(this->GetParam())};
};

// Joins the two names, as in "LineFeeds_PortableWith1Thread". GoogleTest needs names that are
// unique within a suite, so two cases of one table must not share a name.
template <class Info>
std::string caseAndSettingName(const Info& info) {
    return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

// Equal bit for bit: the same variables, kinds and texts, and the same doubles (a NaN, -0).
void expectSameData(const DataSet& actual, const DataSet& expected) {
    // A failed ASSERT leaves this helper but not the test that called it, so a caller's loop goes
    // on to its next setting.
    ASSERT_EQ(actual.caseCount, expected.caseCount);
    // The loop below indexes both sets by the same column number, so unequal counts must stop
    // here.
    ASSERT_EQ(actual.variables.size(), expected.variables.size());
    for (std::size_t column = 0; column < expected.variables.size(); ++column) {
        const Variable& got = actual.variables[column];
        const Variable& want = expected.variables[column];
        EXPECT_EQ(got.name, want.name);
        // Stops at a different kind, since the texts and numbers of the two columns could then not
        // be compared usefully.
        ASSERT_EQ(got.kind, want.kind) << want.name;
        EXPECT_EQ(got.firstTextRow, want.firstTextRow) << want.name;
        EXPECT_EQ(got.texts, want.texts) << want.name;
        ASSERT_EQ(got.numbers.size(), want.numbers.size()) << want.name;
        // data() of an empty container may be null, and memcmp must not be given a null pointer
        // even for a length of zero.
        if (!want.numbers.empty()) {
            // Comparing with == would call a NaN unequal to itself and -0 equal to 0. Equal sizes
            // were asserted above, so the length fits both sides.
            EXPECT_EQ(std::memcmp(got.numbers.data(), want.numbers.data(), want.numbers.size() * sizeof(double)), 0)
                << want.name;
        }
    }
}

// One input and the columns it must give, written in the form that dump returns.
struct ValidCsv {
    const char* name;
    std::string_view input;
    const char* expected;
};

// GoogleTest finds these by argument-dependent lookup when it prints a parameter, so they must
// stay in the namespace of their types. Without them it would fall back to printing the raw bytes
// of the struct.
void PrintTo(const ValidCsv& param, std::ostream* out) { *out << param.name; }
void PrintTo(const ReaderSetting& param, std::ostream* out) { *out << param.name; }

class AValidCsvFile : public UnderEveryReaderSetting<ValidCsv> {};

// Two checks that complete each other. The literal text catches a mistake that both readers share,
// and the comparison with the general reading catches what dump cannot show, such as doubles that
// differ in a bit.
TEST_P(AValidCsvFile, ReadsIntoTheseColumns) {
    const DataSet data = parseCsv(row().input, "test.csv");
    EXPECT_EQ(dump(data), row().expected);
    expectSameData(data, parseCsvGenerally(row().input, "test.csv"));
}

using namespace std::string_view_literals;

// Combine runs each input under each reader setting. A column's kind depends on all its cells: in
// "a,b\n007,1\n1.50,2\nx,3\n" the x makes the first column text, and 007 and 1.50 come back as
// written, not as 7 and 1.5. Literals are split after bytes such as \xBF because a hex escape also
// swallows the hex digits behind it, so a following "a" would become part of the escape.
INSTANTIATE_TEST_SUITE_P(
    Table, AValidCsvFile,
    ::testing::Combine(::testing::Values(
        ValidCsv{"LineFeeds", "a,b\n1,2\n3,4\n", "a#=1|3 b#=2|4"},
        ValidCsv{"CarriageReturnLineFeeds", "a,b\r\n1,2\r\n3,4\r\n", "a#=1|3 b#=2|4"},
        ValidCsv{"NoLineEndAtTheEnd", "a,b\n1,2\n3,4", "a#=1|3 b#=2|4"},
        ValidCsv{"ByteOrderMarkBeforeTheNames", "\xEF\xBB\xBF" "a,b\n1,2\n", "a#=1 b#=2"},
        ValidCsv{"EmptyCellsAreMissing", "a,b\n,2\n3,\n,\n", "a#=.|3|. b#=2|.|."},
        ValidCsv{"AColumnWithoutPresentCellsIsNumeric", "a,b\n,1\n,2\n", "a#=.|. b#=1|2"},
        ValidCsv{"BlankLinesAreMissingInOneColumn", "a\n1\n\n3\n", "a#=1|.|3"},
        ValidCsv{"ABlankLastLineIsNoCase", "a,b\n1,2\n\n", "a#=1 b#=2"},
        ValidCsv{"ABlankLastLineAfterCarriageReturnLineFeedIsNoCase", "a,b\r\n1,2\r\n\r\n", "a#=1 b#=2"},
        ValidCsv{"SeveralBlankLinesAtTheEndAreNoCases", "a\n1\n\n3\n\n\r\n\n", "a#=1|.|3"},
        ValidCsv{"CarriageReturnsAlone", "a,b\r1,2\r,4\r", "a#=1|. b#=2|4"},
        ValidCsv{"CarriageReturnsAloneAfterQuotedCells", "a,b\r\"x\r\ny\",2\r\"z\",3", "a$=x\r\ny|z b#=2|3"},
        ValidCsv{"AByteOrderMarkInsideACellIsKept", "\xEF\xBB\xBF" "a,b\n\xEF\xBB\xBFx,1\n",
                 "a$=\xEF\xBB\xBFx b#=1"},
        ValidCsv{"ColumnsTurningToTextInTurnKeepTheirCellsAsWritten",
                 "a,b,c\n1,\"2\",3\n,05,6\nx,7,8\n9,y,10\n11,12,z\n", "a$=1||x|9|11 b$=2|05|7|y|12 c$=3|6|8|10|z"},
        ValidCsv{"NumberForms", "a\n-3\n2.5e3\n.5\n1E-2\n", "a#=-3|2500|0.5|0.01"},
        ValidCsv{"QuotedNumbersAreNumbers", "a\n\"12\"\n\"\"\n", "a#=12|."},
        ValidCsv{"QuotedCellsWithCommasQuotesAndLineBreaks",
                 "who,n\n\"Smith, J\",1\n\"say \"\"hi\"\"\",2\n\"two\nlines\",3\n",
                 "who$=Smith, J|say \"hi\"|two\nlines n#=1|2|3"},
        ValidCsv{"OneTextCellMakesTheColumnTextAsWritten", "a,b\n007,1\n1.50,2\nx,3\n", "a$=007|1.50|x b#=1|2|3"},
        ValidCsv{"InfinityAndNotANumberAreText", "a,b\ninf,1\nnan,2\n", "a$=inf|nan b#=1|2"},
        ValidCsv{"SpacesMakeText", "a\n 1\n", "a$= 1"},
        ValidCsv{"HeaderOnly", "a,b\n", "a#= b#="},
        ValidCsv{"Utf8Names", "gr\xC3\xB6\xC3\x9F" "e,b\n1,2\n", "gr\xC3\xB6\xC3\x9F" "e#=1 b#=2"},
        // The bus cannot carry a noncharacter, so none is stored: names and cells keep U+FFFD.
        ValidCsv{"NoncharactersAreStoredAsReplacementCharacters",
                 "a\xEF\xBF\xBF,b\nx\xEF\xBF\xBFy,1\n\"\xEF\xB7\x90\"\"\",2\n\xF4\x8F\xBF\xBF,3\n",
                 "a\xEF\xBF\xBD$=x\xEF\xBF\xBDy|\xEF\xBF\xBD\"|\xEF\xBF\xBD b#=1|2|3"}),
        ::testing::ValuesIn(readerSettings)),
    [](const auto& info) { return caseAndSettingName(info); });

// The input is a whole file for AMalformedCsvFile, but for AMalformedLongCsvFile just the faulty
// piece that is set between good rows.
struct MalformedCsv {
    const char* name;
    // A view made from a plain literal ends at its first zero byte. Inputs that hold one need the
    // sv suffix, which takes the length from the literal itself.
    std::string_view input;
    const char* message;  // after "The file is not in a format the host reads: \"test.csv\", "
};

void PrintTo(const MalformedCsv& param, std::ostream* out) { *out << param.name; }

class AMalformedCsvFile : public UnderEveryReaderSetting<MalformedCsv> {};

// Compares the complete message, so a change to its wording, its line or its column shows up here
// under each setting.
TEST_P(AMalformedCsvFile, IsRefusedNamingLineAndColumn) {
    const auto error = errorOf([&] { parseCsv(row().input, "test.csv"); });
    ASSERT_TRUE(error.raised);
    EXPECT_EQ(error.number, numberOf(ErrorCode::HostFileFormat));
    EXPECT_EQ(error.description, std::string("The file is not in a format the host reads: \"test.csv\", ") +
                                     row().message);
}

// Positions count from 1 and in characters: in "éé,1,2" the surplus cell starts at the comma in
// column 5, though that is byte 7. A row that is too short is reported just past its end, so "1,2"
// gives column 4. Line breaks inside quotes count as lines, and \r, \n and \r\n each count once.
// The Utf16 input also breaks the UTF-8 rule, but the zero byte is what must be reported.
INSTANTIATE_TEST_SUITE_P(
    Table, AMalformedCsvFile,
    ::testing::Combine(::testing::Values(
        MalformedCsv{"Empty", "", "line 1, column 1: the file is empty; its first row must name the variables"},
        MalformedCsv{"UnterminatedQuote", "a,b\n1,\"open\n2,3\n",
                     "line 2, column 3: the quoted cell that starts here has no closing quote"},
        MalformedCsv{"TooFewCells", "a,b,c\n1,2,3\n1,2\n",
                     "line 3, column 4: this row ends after 2 of the 3 cells that the first row names"},
        MalformedCsv{"TooManyCells", "a,b\n1,2,3\n",
                     "line 2, column 4: this row has more cells than the 2 variables that the first row names"},
        MalformedCsv{"DuplicateNameInAnotherCase", "id,Name,name\n",
                     "line 1, column 9: the variable name \"name\" is used twice, in columns 2 and 3; names must "
                     "differ also without regard to case"},
        MalformedCsv{"DuplicateNameWithANoncharacter", "a\xEF\xBF\xBF,a\xEF\xBF\xBF\n",
                     "line 1, column 4: the variable name \"a\xEF\xBF\xBD\" is used twice, in columns 1 and 2; names "
                     "must differ also without regard to case"},
        MalformedCsv{"EmptyName", "a,,c\n1,2,3\n",
                     "line 1, column 3: column 2 has no variable name; the first row must name every column"},
        MalformedCsv{"ZeroByte", "a,b\n1,x\0y\n"sv, "line 2, column 4: this is not a text file: it holds a zero byte"},
        MalformedCsv{"Utf16", "\xFF\xFE" "a\0,\0b\0\n\0"sv,
                     "line 1, column 4: this is not a text file: it holds a zero byte"},
        MalformedCsv{"NotUtf8", "a\n\xFF\xFE\n", "line 2, column 1: this is not UTF-8 text; save the file as UTF-8"},
        MalformedCsv{"TextAfterClosingQuote", "a\n\"x\"y\n",
                     "line 2, column 4: text follows the closing quote of a cell; double a quote that belongs to "
                     "the text"},
        MalformedCsv{"QuoteInsideUnquotedCell", "a\nx\"y\n",
                     "line 2, column 2: a quote inside an unquoted cell; quote the whole cell and double the quote"},
        MalformedCsv{"LinesInsideQuotesCount", "a,b\n\"x\ny\",1\n1,2,3\n",
                     "line 4, column 4: this row has more cells than the 2 variables that the first row names"},
        MalformedCsv{"ColumnsCountCharactersNotBytes", "a,b\n\xC3\xA9\xC3\xA9,1,2\n",
                     "line 2, column 5: this row has more cells than the 2 variables that the first row names"},
        MalformedCsv{"LinesEndingInCarriageReturnsAloneCount", "a,b\r1,2\r\n3\r",
                     "line 3, column 2: this row ends after 1 of the 2 cells that the first row names"},
        MalformedCsv{"ABlankLineBeforeTheLastRow", "a,b\n1,2\n\n3,4\n",
                     "line 3, column 1: this row ends after 1 of the 2 cells that the first row names"}),
        ::testing::ValuesIn(readerSettings)),
    [](const auto& info) { return caseAndSettingName(info); });

// Compares the bits with from_chars, so a result one rounding step away fails, as does a -0 that
// lost its sign.
TEST(ANumericCell, ReadsAsTheSameDoubleAsFromChars) {
    // Some of these need exact rounding. 9007199254740993 is 2^53 + 1, which no double holds; it
    // lies halfway between two doubles and rounds to the even one, 9007199254740992. Others stand
    // near the largest and smallest normal doubles or carry more digits than 64 bits can hold.
    const char* texts[] = {"0.1", "-0.000001", "5.", ".5", "-0", "0.30000000000000004", "9007199254740993",
                           "9007199254740992", "123456789012345678901", "1.7976931348623157e308", "2.2250738585072014E-308",
                           "0000012.50", "3.14159265358979323846", "1234567.891", "-98765.4321"};
    std::string csv = "a\n";
    for (const char* text : texts) csv += std::string(text) + "\n";
    const DataSet data = parseCsv(csv, "numbers.csv");
    // Must hold before the numbers are indexed: a single cell taken for text would turn the whole
    // column to text.
    ASSERT_EQ(data.variables[0].kind, VariableKind::Numeric);
    for (std::size_t row = 0; row < std::size(texts); ++row) {
        double expected = 0;
        std::from_chars(texts[row], texts[row] + std::strlen(texts[row]), expected);
        EXPECT_EQ(std::memcmp(&expected, &data.variables[0].numbers[row], sizeof expected), 0) << texts[row];
    }
}

// Long files are read mostly by faster paths for short plain numbers (whole rows at a time, or
// cell by cell beside carriage returns or text columns); every cell must come out as the general
// reading of the same text gives it. Each text below is read unquoted in rows among many plain
// ones (a fast path) and quoted in rows far from those (the general path), and both must give
// from_chars' double, bit for bit.
const char* const numericCellTexts[] = {
    "0", "7", "-0", "12", "-12", "1234", "12345678", "123456789", "99999999", "-9999999", "0.5", ".5", "-.5", "5.",
    "-5.", "0.1", "0.05", "1.05", "2087.05", "-2087.05", "1030.00", "999.99", "0.0000001", "1234567.8",
    "1234567.891", "9007199254740993", "0000012.50", "-98765.4321", "3.14159265358979323846", "1e5", "2.5E-3",
    "123456789012345678901", "1.7976931348623157e308", "00000000", "0.30000000000000004"};

// The row must bring its own line end, since nothing is put between the copies.
std::string repeatedRows(const std::string& row, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += row;
    return out;
}

struct CellLayout {
    const char* name;
    const char* lineEnd;
    bool textColumn;  // a text column beside the numbers, which sends rows to the general path
};

void PrintTo(const CellLayout& param, std::ostream* out) { *out << param.name; }

class ANumericCellInALongFile : public UnderEveryReaderSetting<CellLayout> {};

// Lays out five stretches: 100 filler rows, one row per text unquoted, 100 filler rows, one row
// per text quoted, and 100 filler rows. The fillers keep the unquoted and quoted rows far apart,
// so that the quotes do not draw the plain rows onto the slower path.
TEST_P(ANumericCellInALongFile, ReadsAsTheGeneralReadingAndFromCharsDo) {
    const std::string end = row().lineEnd;
    // Added to every row as well as to the header, so that the cell counts still match when the
    // text column is present.
    const std::string extra = row().textColumn ? ",x" : "";
    const std::string filler = repeatedRows("1,2,3" + extra + end, 100);
    std::string csv = "a,b,c" + std::string(row().textColumn ? ",t" : "") + end + filler;
    for (const char* text : numericCellTexts) csv += std::string(text) + "," + text + ",-1.25" + extra + end;
    csv += filler;
    for (const char* text : numericCellTexts)
        csv += "\"" + std::string(text) + "\",\"" + text + "\",\"-1.25\"" + extra + end;
    csv += filler;
    const std::size_t count = std::size(numericCellTexts);
    const DataSet data = parseCsv(csv, "numbers.csv");
    // With 35 texts this is 370 cases: the unquoted rows start at 100 and the quoted ones at 200 +
    // 35 = 235. The row numbers used below rest on this count.
    ASSERT_EQ(data.caseCount, 300 + 2 * count);
    // Covers the three number columns and leaves out the fourth, "t", which is text in the layout
    // that has it.
    for (std::size_t column = 0; column < 3; ++column) ASSERT_EQ(data.variables[column].kind, VariableKind::Numeric);
    for (std::size_t i = 0; i < count; ++i) {
        const char* text = numericCellTexts[i];
        double expected = 0;
        std::from_chars(text, text + std::strlen(text), expected);
        // The same text stands in the first two columns, so it is read both at the start of a row
        // and after a comma.
        for (std::size_t column = 0; column < 2; ++column) {
            const double plain = data.variables[column].numbers[100 + i];
            const double quoted = data.variables[column].numbers[200 + count + i];
            EXPECT_EQ(std::memcmp(&plain, &quoted, sizeof plain), 0) << text;
            EXPECT_EQ(std::memcmp(&expected, &plain, sizeof plain), 0) << text;
        }
        // The constant third cell shows whether a long or odd number before it shifted the rest of
        // the row.
        EXPECT_EQ(data.variables[2].numbers[100 + i], -1.25) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ANumericCellInALongFile,
                         ::testing::Combine(::testing::Values(CellLayout{"LineFeeds", "\n", false},
                                           CellLayout{"CarriageReturnLineFeeds", "\r\n", false},
                                           CellLayout{"CarriageReturnsAlone", "\r", false},
                                           CellLayout{"BesideATextColumn", "\n", true}),
        ::testing::ValuesIn(readerSettings)),
    [](const auto& info) { return caseAndSettingName(info); });

TEST(ALongNumericFile, ReadsMissingCellsAndTheLastRowWithoutALineEnd) {
    // The repeated piece holds two rows, so 50 copies make rows 0 to 99 and "8,9,10" is row 100.
    // Present and missing cells swap places from one row to the next, and a row may end in an
    // empty cell.
    const std::string csv = "a,b,c\n" + repeatedRows("1,,-2.5\n,7,\n", 50) + "8,9,10";
    const DataSet data = parseCsv(csv, "long.csv");
    ASSERT_EQ(data.caseCount, 101u);
    // Steps by two: the even row is "1,,-2.5" and the odd one after it is ",7,".
    for (std::size_t row = 0; row < 100; row += 2) {
        EXPECT_EQ(data.variables[0].numbers[row], 1);
        EXPECT_TRUE(data.variables[1].isMissing(row));
        EXPECT_EQ(data.variables[2].numbers[row], -2.5);
        EXPECT_TRUE(data.variables[0].isMissing(row + 1));
        EXPECT_EQ(data.variables[1].numbers[row + 1], 7);
        EXPECT_TRUE(data.variables[2].isMissing(row + 1));
    }
    EXPECT_EQ(data.variables[2].numbers[100], 10);
}

TEST(ALongNumericFile, WithATextCellLateInAColumnKeepsTheEarlierCellsAsWritten) {
    // Rows 0 to 299 hold 1.50, row 300 holds x and rows 301 to 600 hold 007. Until row 300 the
    // first column looks numeric, and keeping only the double 1.5 would lose the final zero that
    // text(0) must return.
    const std::string csv = "a,b\n" + repeatedRows("1.50,2\n", 300) + "x,3\n" + repeatedRows("007,4\n", 300);
    const DataSet data = parseCsv(csv, "long.csv");
    ASSERT_EQ(data.variables[0].kind, VariableKind::Text);
    ASSERT_EQ(data.variables[1].kind, VariableKind::Numeric);
    EXPECT_EQ(data.variables[0].text(0), "1.50");
    EXPECT_EQ(data.variables[0].text(300), "x");
    EXPECT_EQ(data.variables[0].text(600), "007");
    // The second column must stay numeric and in step with its rows although its neighbour changed
    // kind.
    EXPECT_EQ(data.variables[1].numbers[600], 4);
}

// Short cells that are nearly numbers, which the fast paths (eight bytes of a cell at once, four
// cells at once) must leave to the general reading: each turns its column to text as written,
// wherever it falls among the plain cells around it.
struct NearNumber {
    const char* name;
    const char* text;
};

void PrintTo(const NearNumber& param, std::ostream* out) { *out << param.name; }

class ANearlyNumericCellInALongFile : public UnderEveryReaderSetting<NearNumber> {};

// Being a number at the start is not enough: "1.2.3" begins with 1.2 and "12 " with 12, yet the
// whole cell must be a number or the column becomes text.
TEST_P(ANearlyNumericCellInALongFile, TurnsItsColumnToTextAsWritten) {
    const std::string text = row().text;
    // Puts the cell in rows 300 to 303, which leave the remainders 0 to 3 when divided by four, so
    // it takes each place in a group of four rows.
    for (const int offset : {0, 1, 2, 3}) {
        // The rows after the odd cell have an empty first cell. These must not turn the column
        // back or disturb the second column, which stays numeric throughout.
        const std::string csv = "a,b\n" + repeatedRows("1.5,2\n", 300 + offset) + text + ",3\n" + repeatedRows(",4\n", 300);
        const DataSet data = parseCsv(csv, "long.csv");
        ASSERT_EQ(data.variables[0].kind, VariableKind::Text) << text;
        ASSERT_EQ(data.variables[1].kind, VariableKind::Numeric) << text;
        EXPECT_EQ(data.variables[0].text(static_cast<std::size_t>(300 + offset)), text);
        EXPECT_EQ(data.variables[0].text(0), "1.5");
        EXPECT_EQ(data.variables[1].numbers[static_cast<std::size_t>(300 + offset)], 3);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ANearlyNumericCellInALongFile,
    ::testing::Combine(::testing::Values(NearNumber{"AMinusAlone", "-"}, NearNumber{"APointAlone", "."},
                                         NearNumber{"AMinusAndAPoint", "-."}, NearNumber{"TwoMinuses", "--1"},
                                         NearNumber{"AMinusInside", "1-2"}, NearNumber{"TwoPoints", "1.2.3"},
                                         NearNumber{"TwoPointsFirst", "..5"}, NearNumber{"APlus", "+5"},
                                         NearNumber{"AnExponentWithoutDigits", "1e"}, NearNumber{"ALetter", "12a4567"},
                                         NearNumber{"ASpaceBefore", " 12"}, NearNumber{"ASpaceAfter", "12 "},
                                         NearNumber{"EightBytesWithAMinusInside", "1234-678"},
                                         NearNumber{"ANonAsciiByte", "1\xC3\xA9"}),
                       ::testing::ValuesIn(readerSettings)),
    [](const auto& info) { return caseAndSettingName(info); });

// Inputs that a reading growing with the square of their size takes minutes over.
std::string rowOf(int cells, const std::string& cell) {
    // The cell may itself contain commas: rowOf(50, "7,") makes 100 cells, half of them empty, and
    // so fits a header of 100 names.
    std::string row;
    for (int i = 0; i < cells; ++i) row += (i > 0 ? "," : "") + cell;
    return row + "\n";
}

// "v1,v2,...".
std::string namesRow(int count) {
    // Names count from 1 and columns from 0, so "v99999" is column 99998.
    std::string row;
    for (int i = 1; i <= count; ++i) row += (i > 1 ? ",v" : "v") + std::to_string(i);
    return row + "\n";
}

// Comparing each name with all those before it to find duplicates would take about 5 billion
// comparisons for 100,000 names. The text is built outside the timed call, so the bound covers the
// reading alone.
TEST(ALargeDataFile, WithAHeaderOf100000NamesIsReadInLinearTime) {
    const std::string csv = namesRow(100'000) + rowOf(100'000, "1");
    DataSet data;
    EXPECT_LT(testing::secondsOf([&] { data = parseCsv(csv, "wide.csv"); }), testing::linearTimeBound);
    EXPECT_EQ(data.variables.size(), 100'000u);
    // Looked up with a capital V although the header has a small one, as names match without
    // regard to case.
    EXPECT_EQ(data.indexOf("V99999"), 99'998);
}

// The last row turns all 2000 columns to text at once, after 1000 numeric rows. The file has 1001
// rows of 4000 bytes, about 4 MB, so going through it again for each column would mean reading
// about 8 GB.
TEST(ALargeDataFile, WhoseColumnsAllTurnToTextOnTheLastRowIsReadInLinearTime) {
    const std::string csv = namesRow(2000) + repeatedRows(rowOf(2000, "1"), 1000) + rowOf(2000, "x");
    DataSet data;
    EXPECT_LT(testing::secondsOf([&] { data = parseCsv(csv, "late.csv"); }), testing::linearTimeBound);
    ASSERT_EQ(data.caseCount, 1001u);
    EXPECT_EQ(data.variables[1999].kind, VariableKind::Text);
    EXPECT_EQ(data.variables[1999].text(0), "1");
    EXPECT_EQ(data.variables[1999].text(1000), "x");
}

TEST(AnError, QuotesALongVariableNameCutWithItsLength) {
    // The first name fills columns 1 to 1000000 and the comma is column 1000001, so the repeated
    // name starts at column 1000002. The message must quote just the first 60 bytes, an ellipsis
    // and the full length.
    const std::string name(1'000'000, 'n');
    const auto error = errorOf([&] { parseCsv(name + "," + name + "\n", "names.csv"); });
    EXPECT_EQ(error.description, "The file is not in a format the host reads: \"names.csv\", line 1, column 1000002: "
                                 "the variable name \"" + name.substr(0, 60) + "\xE2\x80\xA6\" (1000000 bytes in all) "
                                 "is used twice, in columns 1 and 2; names must differ also without regard to case");
}

// Faults inside a long file, where the rows around them take the faster path.
class AMalformedLongCsvFile : public UnderEveryReaderSetting<MalformedCsv> {};

TEST_P(AMalformedLongCsvFile, IsRefusedNamingLineAndColumn) {
    const std::string csv = "a,b,c\n" + repeatedRows("1,22.5,-3\n", 300) + std::string(row().input) +
                            repeatedRows("1,22.5,-3\n", 300);
    const auto error = errorOf([&] { parseCsv(csv, "test.csv"); });
    ASSERT_TRUE(error.raised);
    EXPECT_EQ(error.number, numberOf(ErrorCode::HostFileFormat));
    EXPECT_EQ(error.description, std::string("The file is not in a format the host reads: \"test.csv\", ") +
                                     row().message);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AMalformedLongCsvFile,
    ::testing::Combine(::testing::Values(
        MalformedCsv{"TooFewCells", "1,2\n", "line 302, column 4: this row ends after 2 of the 3 cells that the first "
                                             "row names"},
        MalformedCsv{"TooManyCells", "1,2,3,4\n", "line 302, column 6: this row has more cells than the 3 variables "
                                                  "that the first row names"},
        MalformedCsv{"BlankLine", "\n", "line 302, column 1: this row ends after 1 of the 3 cells that the first row "
                                        "names"},
        MalformedCsv{"QuoteInsideUnquotedCell", "1,2\"5,3\n",
                     "line 302, column 4: a quote inside an unquoted cell; quote the whole cell and double the quote"},
        MalformedCsv{"UnterminatedQuote", "1,\"2,3\n", "line 302, column 3: the quoted cell that starts here has no "
                                                      "closing quote"},
        MalformedCsv{"ZeroByte", "1,2\0,3\n"sv, "line 302, column 4: this is not a text file: it holds a zero byte"}),
        ::testing::ValuesIn(readerSettings)),
    [](const auto& info) { return caseAndSettingName(info); });

// Inputs for the fast reading of plain numeric rows: each must read as the general reading reads
// it, to the same doubles or to the same message, wherever its blocks end.
struct BlockedCsv {
    const char* name;
    // Owns its bytes, since these inputs are put together at run time by the row helpers and a
    // view would outlive its string.
    std::string input;
    bool plain;  // whether the fast reading takes its rows, rather than handing them over
};

void PrintTo(const BlockedCsv& param, std::ostream* out) { *out << param.name; }

std::string plainRows(int count) {
    // Rows have three cells, so the header must name three variables. Row 8 is "8,1.25,-248", and
    // row 0 ends in "-0", whose sign the comparison by bits also checks. Row lengths grow with the
    // numbers, so block ends fall at changing places in a row.
    std::string rows;
    for (int i = 0; i < count; ++i)
        rows += std::to_string(i) + "," + std::to_string(i % 7) + ".25,-" + std::to_string(i * 31) + "\n";
    return rows;
}

// A header and rows of `columns` plain numbers of several lengths.
std::string plainRowsOfColumns(int columns, int count) {
    // Row 29 of nine columns ends in "1081.53", from 29 * 37 + 8 and (29 + 3 * 8) % 100. With at
    // most nine columns no two cells have the same whole part, so a cell put in the wrong row or
    // column cannot pass unnoticed.
    std::string csv = namesRow(columns);
    for (int i = 0; i < count; ++i) {
        for (int c = 0; c < columns; ++c)
            csv += (c > 0 ? "," : "") + std::to_string(i * 37 + c) + "." + std::to_string((i + 3 * c) % 100);
        csv += "\n";
    }
    return csv;
}

std::string everyNumberForm() {
    std::string csv = "a,b\n";
    for (const char* text : numericCellTexts) csv += std::string(text) + "," + text + "\n";
    return csv;
}

// Plain covers more than bare digits: exponents, empty cells, \r\n, blank lines at the end and, in
// a one-column file, blank lines between rows. Quotes, text, a lone \r, a wrong cell count or a
// header without rows make it false. VeryLongLines has rows of 1500 and 1800 bytes, longer than
// the largest explicit block of 1000, so one row spans several blocks. The zero byte input passes
// its length of 7, without which the string would end at the zero.
const BlockedCsv blockedCsvFiles[] = {
    {"PlainRowsOfEveryNumberForm", everyNumberForm(), true},
    {"CarriageReturnLineFeeds", "a,b,c\r\n" + repeatedRows("1,2.5,-3\r\n4,,\r\n,,6\r\n", 12), true},
    {"EmptyCellsAtLineEnds", "a,b,c\n" + repeatedRows("1,,\n,,\n,2,\n", 10) + "7,8,", true},
    {"NoFinalLineBreak", "a,b,c\n" + plainRows(40) + "5,6,7", true},
    {"BlankLinesAtTheEnd", "a,b,c\n" + plainRows(40) + "\r\n\n\r\n", true},
    {"OneColumnWithBlankLines", "a\n1\n\n2\r\n\r\n3\n" + repeatedRows("4\n\n", 20), true},
    {"VeryLongLines", namesRow(300) + repeatedRows(rowOf(300, "12.5"), 6) + rowOf(300, "1e300"), true},
    // Stretches of 64 bytes with some 64, 43, 32, 21 and 18 commas.
    {"RowsOfShortAndEmptyCells", namesRow(100) + rowOf(100, "") + rowOf(50, "7,") + rowOf(100, "7") + rowOf(100, "77") +
         rowOf(50, "777,77"),
     true},
    // Each column count that rows are turned into columns for in registers.
    {"FourColumns", plainRowsOfColumns(4, 30), true},
    {"FiveColumns", plainRowsOfColumns(5, 30), true},
    {"SixColumns", plainRowsOfColumns(6, 30), true},
    {"SevenColumns", plainRowsOfColumns(7, 30), true},
    {"EightColumns", plainRowsOfColumns(8, 30), true},
    {"NineColumns", plainRowsOfColumns(9, 30), true},
    {"ByteOrderMarkAndCarriageReturnLineFeeds", "\xEF\xBB\xBF" "a,b,c\r\n" + plainRows(30), true},
    {"AQuotedLineBreakBetweenPlainRows", "a,b,c\n" + plainRows(30) + "1,\"2\n\",3\n" + plainRows(30), false},
    {"AQuotedNumberWithALineBreakAfterPlainRows", "a,b,c\n" + plainRows(30) + "\"1\n\",2,3\n", false},
    {"ATextCellInTheLastRow", "a,b,c\n" + plainRows(60) + "1,2,x", false},
    {"ATextCellInTheFirstRow", "a,b,c\nx,1,2\n" + plainRows(60), false},
    {"CarriageReturnsAlone", "a,b,c\r" + repeatedRows("1,2,3\r", 20), false},
    {"ACarriageReturnAloneBetweenPlainRows", "a,b,c\n" + plainRows(20) + "1,2\r3,4,5\n" + plainRows(20), false},
    {"ACarriageReturnBeforeACarriageReturnLineFeed", "a\n" + repeatedRows("1\n", 20) + "2\r\r\n3\n", false},
    {"ACarriageReturnLineFeedInsideARow", "a,b,c\n" + plainRows(20) + "1,2\r\n3\n" + plainRows(20), false},
    {"InfinityAndNotANumber", "a,b,c\n" + plainRows(20) + "inf,nan,1e400\n" + plainRows(20), false},
    {"AnErrorInALaterBlockAfterAnEarlierOne", "a,b,c\n" + plainRows(20) + "1,2,3,4\n" + plainRows(40) + "1,2\n", false},
    {"AnErrorInTheLastRow", "a,b,c\n" + plainRows(40) + "1,2", false},
    {"ABlankLineBetweenPlainRows", "a,b,c\n" + plainRows(20) + "\n" + plainRows(20), false},
    {"AZeroByteInANumericCell", "a,b,c\n" + plainRows(20) + std::string("1,2\0,3\n", 7) + plainRows(20), false},
    {"ACellThatIsNotUtf8", "a,b,c\n" + plainRows(20) + "1,\xFF,3\n" + plainRows(20), false},
    {"HeaderOnly", "a,b,c\n", false}};

// What one reading came to: a refusal with its message, or a data set. Two readings can then be
// compared whether they succeed or fail.
struct Outcome {
    bool refused = false;
    std::string message;
    DataSet data;
};

template <class Read>
Outcome outcomeOf(Read read) {
    Outcome outcome;
    // When read raises, the assignment is not reached and data keeps its default, so it means
    // something only if refused is false.
    const auto error = errorOf([&] { outcome.data = read(); });
    outcome.refused = error.raised;
    outcome.message = error.description;
    return outcome;
}

// Varies the input and the SIMD level alone. It holds no ReaderSettingScope, because its tests
// open their own for each thread count and block size, and two at once would undo each other.
class ABlockedCsvFile : public ::testing::TestWithParam<std::tuple<BlockedCsv, SimdLevel>> {
protected:
    const BlockedCsv& row() const { return std::get<0>(GetParam()); }
};

// Makes 60 readings per input and level, from 3 thread counts and 20 block sizes, and compares
// each with one general reading.
TEST_P(ABlockedCsvFile, ReadsAsTheGeneralReadingWhereverItsBlocksEnd) {
    const Outcome expected = outcomeOf([&] { return parseCsvGenerally(row().input, "blocks.csv"); });
    // Small sizes put a block end at nearly any place: inside a number, between \r and \n, or
    // right after a comma. The last entry, 0, stands for the default size.
    const std::size_t blockSizes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 16, 17, 23, 31, 64, 100, 1000, 0};
    for (const unsigned threads : {1u, 2u, 3u})
        for (const std::size_t blockBytes : blockSizes) {
            // Lives for one pass of the loop, so it is reset before the next one is made. The name
            // is left empty because the scope uses just the other three fields, and it keeps no
            // reference to the temporary setting.
            const ReaderSettingScope setting({"", std::get<1>(GetParam()), threads, blockBytes});
            SCOPED_TRACE("threads " + std::to_string(threads) + ", blocks of " + std::to_string(blockBytes));
            const Outcome actual = outcomeOf([&] { return parseCsv(row().input, "blocks.csv"); });
            // Stops at the first disagreement on refusal, as there is then no pair of messages or
            // data sets worth comparing.
            ASSERT_EQ(actual.refused, expected.refused) << actual.message;
            EXPECT_EQ(actual.message, expected.message);
            if (!expected.refused) expectSameData(actual.data, expected.data);
        }
}

// The comparison of results alone would also pass if the fast reading handed everything over. This
// test asks it directly whether it took the rows.
TEST_P(ABlockedCsvFile, IsTakenByTheFastReadingWhenItsRowsArePlain) {
    const ReaderSettingScope setting({"", std::get<1>(GetParam()), 2, 7});
    const std::string_view input = row().input;
    // The first line break ends the header, which holds because none of these inputs has a quoted
    // name with a break in it. A byte order mark stays in the header part and is dealt with there.
    const std::size_t headerEnd = input.find_first_of("\r\n");
    const Outcome header = outcomeOf([&] { return parseCsvGenerally(input.substr(0, headerEnd), "blocks.csv"); });
    ASSERT_FALSE(header.refused) << header.message;
    // The fast reading is given a set that already has its variables, and fills in the rows.
    DataSet data = header.data;
    // Skips one line end, two bytes for \r\n and one otherwise. The loop after it drops the blank
    // lines at the end, which are no cases; for a header alone this leaves an empty view, which
    // must be declined.
    std::string_view rows = input.substr(headerEnd + (input.substr(headerEnd, 2) == "\r\n" ? 2 : 1));
    while (!rows.empty() && (rows.back() == '\n' || rows.back() == '\r')) rows.remove_suffix(1);
    EXPECT_EQ(readPlainNumericRows(rows, data), row().plain);
    if (!row().plain) {
        // A fast reading that gives up partway must not leave a count of cases behind in the set.
        EXPECT_EQ(data.caseCount, 0u);
    }
}

// A large file is read from the file a block at a time; blocks of a few bytes make these small
// ones large.
TEST_P(ABlockedCsvFile, ReadsFromItsFileAsFromItsBytes) {
    testing::TemporaryFolder folder;
    const std::string path = folder.filePath("blocks.csv");
    testing::writeFile(path, row().input);
    // Passes the path as the name, because messages quote it and must come out the same from both
    // readers.
    const Outcome expected = outcomeOf([&] { return parseCsvGenerally(row().input, path); });
    for (const unsigned threads : {1u, 3u})
        for (const std::size_t blockBytes : {1u, 3u, 4u, 7u, 16u}) {
            const ReaderSettingScope setting({"", std::get<1>(GetParam()), threads, blockBytes});
            SCOPED_TRACE("threads " + std::to_string(threads) + ", blocks of " + std::to_string(blockBytes));
            const Outcome actual = outcomeOf([&] { return readDataFile(path); });
            ASSERT_EQ(actual.refused, expected.refused) << actual.message;
            EXPECT_EQ(actual.message, expected.message);
            if (!expected.refused) expectSameData(actual.data, expected.data);
        }
    // The scopes in the loop have ended by now, so this one does not overlap them. An empty result
    // means that the fast file reading handed the file over, which must happen for the inputs not
    // marked plain.
    const ReaderSettingScope setting({"", std::get<1>(GetParam()), 2, 4});
    EXPECT_EQ(readPlainNumericFile(path, parseCsvGenerally).has_value(), row().plain);
}

INSTANTIATE_TEST_SUITE_P(Table, ABlockedCsvFile,
                         ::testing::Combine(::testing::ValuesIn(blockedCsvFiles),
                                            ::testing::Values(SimdLevel::Portable, SimdLevel::Avx2, SimdLevel::Avx512)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    simdLevelName(std::get<1>(info.param));
                         });

// A file that changes after its rows were counted, before they are read: the counts no longer
// fit its bytes, so the fast reading hands it over, and the general reading reads what it holds now.
struct ChangedFile {
    const char* name;
    // A plain function pointer, so the lambdas in the table must not capture anything.
    std::string (*change)(const std::string& before);
};

void PrintTo(const ChangedFile& param, std::ostream* out) { *out << param.name; }

class AFileThatChangesWhileItIsRead : public ::testing::TestWithParam<ChangedFile> {};

// The order matters: write the file, install the hook that rewrites it, read it fast, then remove
// the hook and read again. The fast reading must give no data at all rather than a mix of old
// counts and new bytes.
TEST_P(AFileThatChangesWhileItIsRead, IsReadAsItIsAfterTheChange) {
    testing::TemporaryFolder folder;
    const std::string path = folder.filePath("changing.csv");
    const std::string before = "a,b,c\n" + plainRows(200);
    const std::string after = GetParam().change(before);
    testing::writeFile(path, before);
    const ReaderSettingScope setting({"", SimdLevel::Avx512, 2, 64});
    // The hook holds references to path and after, so it must be removed before these go out of
    // scope.
    setCsvAfterCountingHook([&] {
        // Taken before the rewrite, so that the time set below is two seconds past that of the
        // first version.
        const auto written = std::filesystem::last_write_time(testing::pathOf(path));
        testing::writeFile(path, after);
        // A later time of change, as a clock's tick may be longer than the test takes.
        std::filesystem::last_write_time(testing::pathOf(path), written + std::chrono::seconds(2));
    });
    const std::optional<DataSet> fast = readPlainNumericFile(path, parseCsvGenerally);
    // Removed before readDataFile is called, so that the file stays still during the second
    // reading.
    setCsvAfterCountingHook(nullptr);
    EXPECT_FALSE(fast.has_value());
    expectSameData(readDataFile(path), parseCsvGenerally(after, path));
}

INSTANTIATE_TEST_SUITE_P(
    Table, AFileThatChangesWhileItIsRead,
    ::testing::Values(
        ChangedFile{"ToOtherNumbersOfTheSameLength",
                    [](const std::string& before) {
                        std::string after = before;
                        // Swaps digits and leaves commas and line breaks alone: "3,3.25,-93"
                        // becomes "4,4.25,-94". The size and the count of rows stay the same, so
                        // neither of them can reveal the change.
                        std::replace(after.begin(), after.end(), '3', '4');
                        return after;
                    }},
        ChangedFile{"ToMoreRows", [](const std::string& before) { return before + plainRows(20); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ALargeFile, ReadByThreadsInBlocksHoldsItsBytesAsWritten) {
    // 9 MiB and 12345 bytes is an odd length, so the file cannot be cut evenly into blocks whose
    // size is a power of two, and the last one is short.
    std::string bytes((std::size_t{9} << 20) + 12345, '\0');
    std::uint32_t state = 1;
    // The 32-bit state wraps around by design and starts from 1, so each run writes the same
    // bytes; the first is 60. The top byte is taken because the low bits of such a generator
    // repeat after a short while, and a block put in the wrong place could then match.
    for (char& byte : bytes) byte = static_cast<char>((state = state * 1664525u + 1013904223u) >> 24);
    testing::TemporaryFolder folder;
    testing::writeFile(folder.filePath("large.bin"), bytes);
    setThreadCount(3);
    const FileBytes read = readWholeFileInParallel(folder.filePath("large.bin"), maxDataFileBytes);
    setThreadCount(0);
    // Compared inside EXPECT_TRUE, since EXPECT_EQ would try to print more than 9 MB of bytes on a
    // failure.
    EXPECT_TRUE(read.view() == bytes);
}

TEST(ADataFile, OpensWithBackslashesBetweenFolders) {
    testing::TemporaryFolder folder;
    // The content is CSV although the name ends in .sav, so the reading must not be decided by the
    // ending of the name.
    testing::writeFile(folder.filePath("x.sav"), "a,b\n1,2\n");
    const DataSet data = readDataFile(testing::withBackslashes(folder.filePath("x.sav")));
    EXPECT_EQ(dump(data), "a#=1 b#=2");
}

TEST(ADataFile, ThatIsMissingIsABadPathNamingIt) {
    const auto error = errorOf([] { readDataFile("/nonexistent/folder/x.sav"); });
    EXPECT_EQ(error.number, numberOf(ErrorCode::HostBadPath));
    // Looks for the path in quotes and leaves the rest of the wording open.
    EXPECT_NE(error.description.find("\"/nonexistent/folder/x.sav\""), std::string::npos) << error.description;
}

TEST(ADataFile, ThatIsAFolderIsABadPath) {
    testing::TemporaryFolder folder;
    // A folder exists but cannot be read as data, so it must raise the same error number as a
    // missing file, with words that tell the two apart.
    const auto error = errorOf([&] { readDataFile(folder.path()); });
    EXPECT_EQ(error.number, numberOf(ErrorCode::HostBadPath));
    EXPECT_NE(error.description.find("is a folder"), std::string::npos) << error.description;
}

}  // namespace
}  // namespace host::engine
