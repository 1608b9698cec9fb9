/*
 * Checks that an output document survives being written to a .kno file and read back, and that
 * damaged files are refused with a reason. AKnoFile builds a document from real commands, adds
 * awkward text and flags, saves it and keeps the bytes; the parameterized suites derived from it
 * change those bytes and open the result. Where two readers exist, the general one serves as the
 * reference: the quick one may decline a text by returning null, but what it accepts must write
 * out to the same text. Expected messages and replaced patterns depend on the exact layout of the
 * fixture's document, so a change in SetUp can break cases far below it.
 */
#include "host/engine/kno/kno.h"

#include "host/engine/engine.h"
#include "host/engine/kno/kno_fast.h"
#include "host/engine/data/sample_data.h"

#include "engine_test_support.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace host::engine {
namespace {

using runtime::ErrorCode;
using testing::errorOf;
using testing::appletsCommand;
using testing::numberOf;

// Compares bits, so 0.0 and -0.0 count as different, which == would miss. Two NaNs count as equal
// whatever their sign or payload; ACellValue checks those bits separately.
bool sameValue(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b)); }

// The ASSERT lines leave just this function, not the calling test, so checks after a call to it
// still run. Items are compared by index, which is why the counts must agree before the loop
// starts.
void expectSameDocument(const OutputDocument& expected, const OutputDocument& actual) {
    ASSERT_EQ(actual.count(), expected.count());
    for (std::int32_t index = 0; index < expected.count(); ++index) {
        SCOPED_TRACE(::testing::Message() << "item " << index);
        const OutputItem& a = expected.item(index);
        const OutputItem& b = actual.item(index);
        EXPECT_EQ(b.type(), a.type());
        EXPECT_EQ(b.label(), a.label());
        EXPECT_EQ(b.text(), a.text());
        EXPECT_EQ(b.isSelected(), a.isSelected());
        EXPECT_EQ(b.isVisible(), a.isVisible());
        // Both sides must agree on having a table before either pointer is followed: the test for
        // null below looks at the expected item alone, and the actual one is dereferenced on the
        // strength of this check.
        ASSERT_EQ(b.pivotTable() != nullptr, a.pivotTable() != nullptr);
        if (!a.pivotTable()) continue;
        const PivotTable& ta = *a.pivotTable();
        const PivotTable& tb = *b.pivotTable();
        EXPECT_EQ(tb.title(), ta.title());
        EXPECT_EQ(tb.rowLabels(), ta.rowLabels());
        EXPECT_EQ(tb.columnLabels(), ta.columnLabels());
        EXPECT_EQ(tb.footnotes(), ta.footnotes());
        for (std::int32_t row = 0; row < ta.rowCount(); ++row)
            for (std::int32_t column = 0; column < ta.columnCount(); ++column) {
                EXPECT_TRUE(sameValue(tb.cellValue(row, column), ta.cellValue(row, column))) << row << "," << column;
                EXPECT_EQ(tb.cellText(row, column), ta.cellText(row, column)) << row << "," << column;
                EXPECT_EQ(tb.isCellHidden(row, column), ta.isCellHidden(row, column)) << row << "," << column;
            }
    }
}

class AKnoFile : public ::testing::Test {
protected:
    // Builds the document that the tables below take apart by position: item 0 is labelled "Log",
    // item 1 "Title", and item 3 is the first pivot table, with 21 rows of 7 columns. Other
    // commands, or another order of them, would shift those indices and the texts that the damage
    // functions look for.
    void SetUp() override {
        const std::vector<std::string> files = writeSampleData(folder.filePath("data"));
        engine.openDataFile(files.front());
        // Made before the commands run, because the lines below expect to find the commands'
        // output in it, down to the table at item 3.
        document = &engine.newOutputDocument();
        engine.runCommands(appletsCommand);
        engine.runCommands("CORRELATIONS /VARIABLES=educ salary /MISSING=LISTWISE /PRINT=ONETAIL SIG .");
        document->append(std::make_unique<OutputItem>(
            ItemType::Text, "Odd \"text\"",
            "tab\there, back\\slash, line\r\nbreak, bell \x07, gr\u00f6\u00df\u00e9, \U0001F600"));
        PivotTable& table = *document->item(3).pivotTable();
        // Row 0 hides columns 0 to 6, row 1 hides 1 to 6, row 6 hides column 6 alone, and row 7
        // starts over with 7 % 7 = 0. So cell (0,0) is hidden and (1,0) is not, and the first cell
        // is written as [1,"1.000",true], the pattern that many cases below replace.
        for (int row = 0; row < table.rowCount(); ++row)
            for (int column = row % 7; column < table.columnCount(); ++column) table.setCellHidden(row, column, true);
        document->item(3).setSelected(true);
        document->item(1).setVisible(false);
        saved = folder.filePath("out.kno");
        saveKno(*document, saved);
        // The undamaged bytes, which the parameterized cases receive as `good` and alter in a
        // copy.
        text = testing::fileBytes(saved);
    }

    // Writes the bytes beside the saved file, not over it, and returns the error that opening them
    // raises. The tests look for the name bad.kno in the description, so it must stay as it is.
    testing::CaughtError refusalOf(const std::string& bytes) {
        const std::string path = folder.filePath("bad.kno");
        testing::writeFile(path, bytes);
        return errorOf([&] { openKno(path); });
    }

    // Declared before the engine and so destroyed after it: the engine opens its data file from
    // this folder.
    testing::TemporaryFolder folder;
    Engine engine;
    // Refers to the document that `engine` handed out by reference; the fixture does not delete
    // it.
    OutputDocument* document = nullptr;
    std::string saved;
    std::string text;
};

// Compares twice: field by field, which names the item or cell that differs, and then by writing
// the reopened document again, which must give the same bytes as the first save.
TEST_F(AKnoFile, KeepsEveryItemAndCellWithItsHiddenFlag) {
    const auto reopened = openKno(testing::withBackslashes(saved));
    expectSameDocument(*document, *reopened);
    EXPECT_TRUE(reopened->item(3).pivotTable()->isCellHidden(0, 0));
    EXPECT_FALSE(reopened->item(3).pivotTable()->isCellHidden(1, 0));
    EXPECT_EQ(knoText(*reopened), text);
}

// Opening a file must leave new output going where it went before: the designated document is
// still the one from SetUp, although the opened one now belongs to the same engine.
TEST_F(AKnoFile, OpensThroughTheEngineWithoutBecomingDesignated) {
    OutputDocument& opened = engine.openOutputFile(saved);
    EXPECT_EQ(opened.count(), document->count());
    EXPECT_EQ(opened.path(), saved);
    EXPECT_EQ(engine.designatedOutputDocument(), document);
}

// SetUp has already saved to this path, so this save replaces an existing file. The changed
// selection proves that the new contents arrived, and the list of names that nothing else was left
// next to them.
TEST_F(AKnoFile, SavedOverAnotherLeavesNoTemporaryFileBehind) {
    document->item(0).setSelected(true);
    saveKno(*document, saved);
    EXPECT_TRUE(openKno(saved)->item(0).isSelected());
    const std::vector<std::string> entries = testing::fileNamesIn(folder.path());
    EXPECT_EQ(entries, std::vector<std::string>{"out.kno"});
}

// A folder that does not exist is reported as a bad path, not as a file format error, and the
// failed save does not touch the file written earlier.
TEST_F(AKnoFile, ThatCannotBeSavedLeavesTheOldFileAsItWas) {
    const auto error = errorOf([&] { saveKno(*document, folder.filePath("no/such/folder/x.kno")); });
    EXPECT_EQ(error.number, numberOf(ErrorCode::HostBadPath));
    EXPECT_EQ(testing::fileBytes(saved), text);
}

struct Refusal {
    // Becomes the end of the test's name, so it must be unique in its table and consist of
    // letters, digits and underscores, or GoogleTest rejects it.
    const char* name;
    // A plain function pointer, so the lambdas in the table must capture nothing.
    std::string (*damage)(const std::string& good);
    const char* message;  // a part of the description
};

// GoogleTest finds this by argument-dependent lookup and prints the name; without it a failure
// would show the raw bytes of the struct, mostly addresses.
void PrintTo(const Refusal& param, std::ostream* out) { *out << param.name; }

class ABrokenKnoFile : public AKnoFile, public ::testing::WithParamInterface<Refusal> {};

// Checks three things of the error: its number, the reason expected for this damage, and that the
// description names the file.
TEST_P(ABrokenKnoFile, IsRefusedWithItsReason) {
    const auto error = refusalOf(GetParam().damage(text));
    ASSERT_TRUE(error.raised);
    EXPECT_EQ(error.number, numberOf(ErrorCode::HostFileFormat));
    EXPECT_NE(error.description.find(GetParam().message), std::string::npos) << error.description;
    EXPECT_NE(error.description.find("bad.kno"), std::string::npos) << error.description;
}

// Changes the first occurrence alone, so nested calls with the same pattern change the first, the
// second and so on. A pattern that is missing gives a text that is no .kno file, so a case that
// expects a fault at some item fails instead of passing on an undamaged file.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    return at == std::string::npos ? std::string("(pattern not found)") : text.replace(at, from.size(), to);
}

// The numbers in the messages follow from the table at item 3: 21 rows of 7 columns need 147
// cells, and taking one cell out leaves 146. The cases that replace [1,"1.000",true] hit the cell
// at row 0, column 0, as it is the first with that text. CutAfterAnItem keeps the closing brace of
// an item and drops the comma after it, so the text ends between two complete values and must
// still count as cut short.
INSTANTIATE_TEST_SUITE_P(
    Table, ABrokenKnoFile,
    ::testing::Values(
        Refusal{"Empty", [](const std::string&) { return std::string(); }, "is not a .kno output file: it is empty"},
        Refusal{"CsvText", [](const std::string&) { return std::string("id,educ\n1,12\n"); },
                "is not a .kno output file"},
        Refusal{"OtherJson", [](const std::string&) { return std::string("{\"name\":\"x\",\"items\":[]}"); },
                "is not a .kno output file: it does not begin with the format \"kestrum-output\""},
        Refusal{"AnotherFormatName", [](const std::string& good) { return replaced(good, "kestrum-output", "kestrum-data"); },
                "is not a .kno output file"},
        Refusal{"BinaryBytes", [](const std::string&) { return std::string("\x89PNG\r\n\x1a\n\0\0\0", 11); },
                "is not a .kno output file"},
        Refusal{"NewerVersion", [](const std::string& good) { return replaced(good, "\"version\":1", "\"version\":2"); },
                "was written in version 2 of the format, newer than the version 1 that this host reads"},
        Refusal{"CutInTheMiddle", [](const std::string& good) { return good.substr(0, good.size() / 2); },
                "is cut short"},
        Refusal{"CutAfterAnItem", [](const std::string& good) { return good.substr(0, good.find("},\n") + 1); },
                "is cut short"},
        Refusal{"LastBraceMissing", [](const std::string& good) { return good.substr(0, good.rfind('}')); },
                "is cut short"},
        Refusal{"BrokenJson", [](const std::string& good) { return replaced(good, "false]", "flase]"); },
                "is damaged"},
        Refusal{"CellMissing", [](const std::string& good) { return replaced(good, "[1,\"1.000\",true],", ""); },
                "is damaged at item 3: its table has 146 cells where 21 rows of 7 columns need 147"},
        Refusal{"CellTextWithoutItsOpeningQuote",
                [](const std::string& good) { return replaced(good, "[1,\"1.000\",true]", "[1,\x16" "1.000\",true]"); },
                "at item 3"},
        Refusal{"CellWithTwoParts", [](const std::string& good) { return replaced(good, "[1,\"1.000\",true]", "[1,\"1.000\"]"); },
                "is damaged at item 3: the cell at row 0, column 0 of its table is not [value, text, hidden]"},
        Refusal{"UnknownItemType", [](const std::string& good) { return replaced(good, "\"type\":2", "\"type\":9"); },
                "is damaged at item 1: its type 9 is not one of the item types"},
        Refusal{"ItemWithoutLabel", [](const std::string& good) { return replaced(good, "\"label\":\"Title\",", ""); },
                "is damaged at item 1: it has no \"label\""},
        Refusal{"WrongTypeOfValue", [](const std::string& good) { return replaced(good, "\"selected\":false", "\"selected\":0"); },
                "is damaged at item 0"},
        Refusal{"TableWithoutTable", [](const std::string& good) { return replaced(good, "\"type\":1", "\"type\":5"); },
                "is damaged at item 0: a pivot table item has no \"table\""},
        Refusal{"ValueOfAnUnknownText",
                [](const std::string& good) {
                    // A text in the place of a value is accepted for what JSON has no number for,
                    // such as "-Infinity"; "one" is not such a text, so the cell is refused.
                    return replaced(good, "[1,\"1.000\",true]", "[\"one\",\"1.000\",true]");
                },
                "is damaged at item 3: the cell at row 0, column 0 of its table is not [value, text, hidden]"},
        Refusal{"ItemsTwice",
                [](const std::string& good) { return replaced(good, "\"items\":[", "\"items\":[],\"items\":["); },
                "is damaged: the member \"items\" is given twice in one object"},
        Refusal{"VersionTwice",
                [](const std::string& good) {
                    // The second version is also too new, but the message expected is the one
                    // about the repeated member, so the repeat has to be noticed before the
                    // version is judged.
                    return replaced(good, "\"version\":1,", "\"version\":1,\"version\":2,");
                },
                "is damaged: the member \"version\" is given twice in one object"},
        Refusal{"RowsTwice",
                [](const std::string& good) { return replaced(good, "\"rows\":", "\"rows\":[],\"rows\":"); },
                "is damaged at item 3: the member \"rows\" is given twice in one object"},
        Refusal{"UnknownMemberTwiceOnceEscaped",
                [](const std::string& good) {
                    return replaced(good, "\"label\":\"Log\"", "\"label\":\"Log\",\"x\":1,\"\\u0078\":2");
                },
                "is damaged at item 0: the member \"x\" is given twice in one object"},
        Refusal{"UnknownMemberNestedTooDeeply",
                [](const std::string& good) {
                    // These 65 arrays exceed the 64 levels by themselves, however the levels
                    // around them are counted.
                    return replaced(good, "\"label\":\"Log\"", "\"label\":\"Log\",\"x\":" + std::string(65, '[') +
                                                                  std::string(65, ']'));
                },
                "is damaged at item 0: the values are nested more than 64 levels deep"},
        Refusal{"GridOfMoreCellsThanTheFileHolds",
                [](const std::string& good) {
                    // A list of 100,000 empty labels, used for both rows and columns. The grid
                    // then calls for 100,000 * 100,000 = 10,000,000,000 cells, more than 32 bits
                    // can hold, while the file still has its 147; the mismatch must be reported
                    // with the exact product.
                    std::string labels = "[\"\"";
                    for (int i = 1; i < 100'000; ++i) labels += ",\"\"";
                    labels += "]";
                    const std::string rows = good.substr(good.find("\"rows\":"));
                    // The old row labels run up to the first "],", so no row label may contain
                    // those characters. The old column labels are kept as an unknown member "x",
                    // which leaves the JSON well formed and the cell count as the one fault.
                    return replaced(replaced(good, rows.substr(0, rows.find("],") + 1), "\"rows\":" + labels),
                                    "\"columns\":[", "\"columns\":" + labels + ",\"x\":[");
                },
                "is damaged at item 3: its table has 147 cells where 100000 rows of 100000 columns need 10000000000"}),
    [](const auto& info) { return std::string(info.param.name); });

// Texts that a person or another program may write: the general reader reads them all, the
// quick one only those laid out as this host writes them; a text that both read opens to the same
// document with either.
struct Layout {
    const char* name;
    std::string (*change)(const std::string& good);
    bool quick;  // whether the quick reader takes it
};

void PrintTo(const Layout& param, std::ostream* out) { *out << param.name; }

class AKnoLayout : public AKnoFile, public ::testing::WithParamInterface<Layout> {};

// The document is not compared with the one from SetUp, as several changes alter its contents on
// purpose. The general reader's result is the measure, and parseKno must match it whether or not
// the quick reader took the text.
TEST_P(AKnoLayout, OpensToTheSameDocumentWithEitherReader) {
    const std::string changed = GetParam().change(text);
    const std::string general = knoText(*parseKnoGenerally(changed, "x.kno"));
    const auto quick = readPlainKno(changed);
    // Null means that the quick reader left the text to the other one, not that the text is wrong.
    // Taking a text marked false fails too, so a wider quick reader needs its cases here updated.
    EXPECT_EQ(quick != nullptr, GetParam().quick);
    if (quick) {
        EXPECT_EQ(knoText(*quick), general);
    }
    EXPECT_EQ(knoText(*parseKno(changed, "x.kno")), general);
}

// The search goes on behind the inserted text, so `to` may contain `from`: replacing "," by " , "
// would otherwise find its own comma again without end. `from` must not be empty, as an empty text
// is found at each position and the loop would not finish.
std::string everyReplaced(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The quick reader is expected to cope with a byte order mark, white space between tokens, members
// of an item in another order, and other spellings of texts and numbers. It leaves to the general
// one unknown members, a text in a pivot table item, and cells that come before their row and
// column labels.
INSTANTIATE_TEST_SUITE_P(
    Table, AKnoLayout,
    ::testing::Values(
        Layout{"AsSaved", [](const std::string& good) { return good; }, true},
        Layout{"WithAByteOrderMark", [](const std::string& good) { return "\xEF\xBB\xBF" + good; }, true},
        Layout{"WithWhiteSpaceEverywhere",
               [](const std::string& good) {
                   // Spaces only between the tokens, as the texts inside strings change too.
                   return " \r\n\t" + everyReplaced(everyReplaced(everyReplaced(good, ",", " , "), ":", " : "), "[", "[ ") +
                          "\t\r\n ";
               },
               true},
        Layout{"WithTheMembersOfAnItemInAnotherOrder",
               [](const std::string& good) { return replaced(good, "\"type\":1,\"label\":\"Log\"", "\"label\":\"Log\",\"type\":1"); },
               true},
        Layout{"WithEscapesInTexts",
               [](const std::string& good) {
                   return replaced(good, "\"label\":\"Log\"", R"("label":"L\u00f6g\n\"x\"\/\ud83d\ude00\\")");
               },
               true},
        Layout{"WithTextsForValuesThatJsonHasNoNumberFor",
               [](const std::string& good) {
                   // The inner call changes the first cell with this text; the outer one then
                   // finds the next, so the table must hold at least two such cells.
                   return replaced(replaced(good, "[1,\"1.000\",true]", "[\"-Infinity\",\"1.000\",true]"),
                                   "[1,\"1.000\",true]", "[\"NaN:7ff8000000000123\",\"1.000\",true]");
               },
               true},
        Layout{"WithNumbersInOtherForms",
               [](const std::string& good) {
                   // Three cells in turn: an exponent with a capital E and a plus sign, a negative
                   // zero whose sign must survive, and 23 digits, too many for a 64-bit integer,
                   // which with e-22 stand for 1.2345678901234567890123.
                   return replaced(replaced(replaced(good, "[1,\"1.000\",true]", "[1.0E+0,\"1.000\",true]"),
                                            "[1,\"1.000\",true]", "[-0.0,\"1.000\",true]"),
                                   "[1,\"1.000\",true]", "[12345678901234567890123e-22,\"1.000\",true]");
               },
               true},
        Layout{"WithAMemberThatThisVersionDoesNotKnow",
               [](const std::string& good) { return replaced(good, "\"label\":\"Log\"", "\"label\":\"Log\",\"x\":{\"y\":[1,null]}"); },
               false},
        Layout{"WithAMemberAfterTheItems", [](const std::string& good) { return replaced(good, "\n]}", "\n],\"x\":1}"); },
               false},
        Layout{"WithATextInAPivotTableItem",
               [](const std::string& good) {
                   return replaced(good, "\"label\":\"Correlations\",", "\"label\":\"Correlations\",\"text\":\"t\",");
               },
               false},
        Layout{"WithTheCellsBeforeTheRowsAndColumns",
               [](const std::string& good) {
                   // Moves the "cells" member in front of "rows". The first "]]" after it closes
                   // the last cell and the list, so no cell text may contain it; the + 2 takes in
                   // both brackets, and the - 1 drops the comma that stood before "cells",
                   // replaced by the one put in after it.
                   const auto rows = good.find("\"rows\":"), cells = good.find("\"cells\":");
                   const auto end = good.find("]]", cells) + 2;
                   return good.substr(0, rows) + good.substr(cells, end - cells) + "," +
                          good.substr(rows, cells - rows - 1) + good.substr(end);
               },
               false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AKnoFile, CutShortAnywhereIsNotTakenByTheQuickReader) {
    // The last length leaves out just the final brace; one more would give a complete document.
    // The views share the full text's memory, so the missing bytes still follow each cut, and a
    // reader that looked beyond its end would find them and wrongly succeed. ASSERT stops at the
    // first bad length instead of reporting thousands.
    for (std::size_t length = 0; length <= text.rfind('}'); ++length)
        ASSERT_EQ(readPlainKno(std::string_view(text).substr(0, length)), nullptr) << length;
}

// A version below the first is none: in the host's own layout otherwise, the quick reader leaves
// it to the general one, which says why it refuses it.
TEST_F(AKnoFile, OfAVersionBelowOneIsTakenByNeitherReader) {
    // The last is the smallest 64-bit signed integer, which has no positive counterpart, so a
    // reader that takes the digits first and applies the sign later meets its edge case.
    for (const std::string version : {"0", "-1", "-9223372036854775808"}) {
        SCOPED_TRACE(version);
        const std::string changed = replaced(text, "\"version\":1,", "\"version\":" + version + ",");
        EXPECT_EQ(readPlainKno(changed), nullptr);
        const auto error = refusalOf(changed);
        ASSERT_TRUE(error.raised);
        EXPECT_EQ(error.number, numberOf(ErrorCode::HostFileFormat));
        EXPECT_NE(error.description.find("\"format\" is not followed by a \"version\" number from 1"), std::string::npos)
            << error.description;
    }
}

// A file of several of the blocks that the quick reader reads at a time, with items across the
// blocks' ends and a table larger than a block, opens as the general reader reads it whole,
// and a fault after the first blocks is refused as that reader refuses it (each change a Layout
// of the large file's text).
class ALargeKnoFile : public AKnoFile, public ::testing::WithParamInterface<Layout> {};

// Both ways of reading are run on the same bytes under the same path, so results and error
// descriptions can be compared as they are, file name included.
TEST_P(ALargeKnoFile, OpensAsTheGeneralReaderReadsItWhole) {
    PivotTable::CellList cells;
    // 60,000 cells fill the 12,000 rows of 5 columns made below; every third one is hidden, and
    // most values have fractions, so that the texts differ in length.
    for (int cell = 0; cell < 60'000; ++cell) cells.append(cell * 0.37, std::to_string(cell) + " cases", cell % 3 == 0);
    std::vector<std::string> rows;
    for (int row = 0; row < 12'000; ++row) rows.push_back("row " + std::to_string(row));
    // Taken before the loop, as each append raises the count; the copies are made from the
    // original items alone.
    const std::int32_t copied = document->count();
    for (int repeat = 0; repeat < 400; ++repeat) {
        // Puts the large table halfway, with 200 rounds of small items on either side of it.
        if (repeat == 200)
            document->append(std::make_unique<OutputItem>(
                "Large", std::make_unique<PivotTable>("Large", rows, std::vector<std::string>(5, "column"), cells)));
        for (std::int32_t index = 0; index < copied; ++index) {
            const OutputItem& item = document->item(index);
            // A pivot table is copied with its cells' hidden flags, while the item's own selected
            // and visible flags are not passed on. That does no harm here, as both readers start
            // from the text written afterwards.
            document->append(item.pivotTable() ? std::make_unique<OutputItem>(item.label(), std::make_unique<PivotTable>(*item.pivotTable()))
                                               : std::make_unique<OutputItem>(item.type(), item.label(), item.text()));
        }
    }
    const std::string bytes = GetParam().change(knoText(*document));
    // Guards the premise of the test: more than 4 MB (4,194,304 bytes) of text. If the items ever
    // shrink, raise the number of rounds rather than lowering this limit.
    ASSERT_GT(bytes.size(), std::size_t{4} << 20);
    testing::writeFile(saved, bytes);
    std::string expected, opened;
    // When reading throws, the text stays empty, so a file that both ways refuse compares as equal
    // here and the descriptions below decide.
    const auto expectedError = errorOf([&] { expected = knoText(*parseKnoGenerally(bytes, saved)); });
    const auto openedError = errorOf([&] { opened = knoText(*openKno(saved)); });
    EXPECT_EQ(opened, expected);
    EXPECT_EQ(openedError.raised, expectedError.raised);
    EXPECT_EQ(openedError.description, expectedError.description);
    EXPECT_EQ(readPlainKnoFile(saved, maxKnoFileBytes) != nullptr, GetParam().quick);
}

// The 3 MB of spaces put the end of the file far behind the end of the document: a stray x there
// must still be found and refused, while white space alone is accepted.
INSTANTIATE_TEST_SUITE_P(
    Table, ALargeKnoFile,
    ::testing::Values(
        Layout{"AsSaved", [](const std::string& good) { return good; }, true},
        Layout{"WithAByteOrderMark", [](const std::string& good) { return "\xEF\xBB\xBF" + good; }, true},
        Layout{"DamagedInTheLastItem",
               [](const std::string& good) {
                   std::string damaged = good;
                   // Damages the last cell whose flag is false, near the end of the text, so much
                   // has been read in order before the fault is met. The replacement has the same
                   // six characters in another order and leaves the size unchanged.
                   return damaged.replace(damaged.rfind("false]"), 6, "flase]");
               },
               false},
        Layout{"CutShort", [](const std::string& good) { return good.substr(0, good.size() - 100); }, false},
        Layout{"WithTextAfterTheEnd",
               [](const std::string& good) { return good + std::string(3 << 20, ' ') + "x"; }, false},
        Layout{"WithWhiteSpaceAfterTheEnd",
               [](const std::string& good) { return good + std::string(3 << 20, ' '); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AKnoFile, OpensAfterAByteOrderMark) {
    testing::writeFile(saved, "\xEF\xBB\xBF" + text);
    expectSameDocument(*document, *openKno(saved));
}

// The counterpart of the test above: a mark before the document is skipped, but the same three
// bytes at the start of a label or text are content and must come back.
TEST_F(AKnoFile, KeepsAByteOrderMarkAtTheStartOfAText) {
    document->append(std::make_unique<OutputItem>(ItemType::Text, "\xEF\xBB\xBFlabel", "\xEF\xBB\xBFtext"));
    saveKno(*document, saved);
    expectSameDocument(*document, *openKno(saved));
}

struct CellValue {
    const char* name;
    double value;
};

void PrintTo(const CellValue& param, std::ostream* out) { *out << param.name; }

class ACellValue : public ::testing::TestWithParam<CellValue> {};

// Compares the bits themselves, stricter than sameValue: the sign and payload of a NaN and the
// sign of a zero have to survive the way through the text.
TEST_P(ACellValue, SavesAndOpensToTheSameBits) {
    testing::TemporaryFolder folder;
    OutputDocument document;
    auto table = std::make_unique<PivotTable>("t", std::vector<std::string>{"r"}, std::vector<std::string>{"c"});
    table->setCell(0, 0, GetParam().value, "v");
    document.append(std::make_unique<OutputItem>("Table", std::move(table)));
    saveKno(document, folder.filePath("v.kno"));
    // The opened document is a temporary that lives to the end of this statement, so the value is
    // copied out and no reference into the table is kept.
    const double reopened = openKno(folder.filePath("v.kno"))->item(0).pivotTable()->cellValue(0, 0);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(reopened), std::bit_cast<std::uint64_t>(GetParam().value));
}

// 18446744073709551616 is 2^64, one more than a 64-bit unsigned integer holds, and
// 18446744073709555712 is the next double after it, 4096 higher. Tenth has no exact binary form,
// so it comes back right only if enough digits are written.
INSTANTIATE_TEST_SUITE_P(
    Table, ACellValue,
    ::testing::Values(CellValue{"Empty", std::numeric_limits<double>::quiet_NaN()},
                      CellValue{"NegativeNotANumber", -std::numeric_limits<double>::quiet_NaN()},
                      // A quiet NaN: on 32-bit x86 a double returned from a function passes the x87 unit, which quietens
                      // a signalling one, so only quiet payloads are the engine's to keep there.
                      CellValue{"NotANumberWithAPayload", std::bit_cast<double>(std::uint64_t{0x7FF8000000000123})},
                      CellValue{"Infinity", std::numeric_limits<double>::infinity()},
                      CellValue{"NegativeInfinity", -std::numeric_limits<double>::infinity()},
                      CellValue{"TwoToThe64", 18446744073709551616.0},
                      CellValue{"TwoToThe64AndMore", 18446744073709555712.0},
                      CellValue{"Largest", std::numeric_limits<double>::max()},
                      CellValue{"NegativeZero", -0.0},
                      CellValue{"SmallestSubnormal", std::numeric_limits<double>::denorm_min()},
                      CellValue{"Tenth", 0.1}),
    [](const auto& info) { return std::string(info.param.name); });

// The item here gives neither "selected" nor "visible" and must still open, so files without them
// remain readable.
TEST(AKnoText, ReadsAnEmptyCellAsNullAsOlderHostsWroteItAndAnInfinityAsAText) {
    const auto document = parseKno(R"({"format":"kestrum-output","version":1,"items":[{"type":5,"label":"T",)"
                                   R"("table":{"title":"","rows":["r"],"columns":["c","d"],"footnotes":[],)"
                                   R"("cells":[[null,"",false],["Infinity","x",true]]}}]})",
                                   "old.kno");
    EXPECT_TRUE(std::isnan(document->item(0).pivotTable()->cellValue(0, 0)));
    EXPECT_EQ(document->item(0).pivotTable()->cellValue(0, 1), std::numeric_limits<double>::infinity());
}

// The cut removes the end of the text, so the fault shows after most of the document has been
// read; even then the engine's list must be as long as before.
TEST_F(AKnoFile, ThatIsRefusedAddsNoDocumentToTheEngine) {
    const std::string path = folder.filePath("bad.kno");
    testing::writeFile(path, text.substr(0, text.size() - 10));
    const auto before = engine.outputDocuments().size();
    EXPECT_EQ(errorOf([&] { engine.openOutputFile(path); }).number, numberOf(ErrorCode::HostFileFormat));
    EXPECT_EQ(engine.outputDocuments().size(), before);
}

// A document whose every kind of text holds `mark`.
std::unique_ptr<OutputDocument> documentWithTexts(const std::string& mark) {
    auto document = std::make_unique<OutputDocument>();
    // The mark goes into the label and text of this item and, below, into the table item's label
    // and the table's title, row, column, cell and footnote. A new kind of text in the format
    // belongs here too, or the test below does not cover it.
    document->append(std::make_unique<OutputItem>(ItemType::Log, "log" + mark, "text" + mark));
    PivotTable::CellList cells;
    cells.append(1, "cell" + mark, false);
    auto table = std::make_unique<PivotTable>("title" + mark, std::vector<std::string>{"row" + mark},
                                              std::vector<std::string>{"column" + mark}, std::move(cells));
    // Has to come before the table is moved into its item, after which `table` is null.
    table->addFootnote("note" + mark);
    document->append(std::make_unique<OutputItem>("table" + mark, std::move(table)));
    return document;
}

struct TextInAKno {
    const char* name;
    const char* written;  // in the file's JSON
    // The UTF-8 text expected after reading, put straight into a document and not parsed.
    const char* read;
};

void PrintTo(const TextInAKno& param, std::ostream* out) { *out << param.name; }

class ANoncharacterInAKnoText : public ::testing::TestWithParam<TextInAKno> {};

// The document is written with "@" and the mark then replaced in the JSON, so the noncharacter
// reaches the readers without having passed through the writer. This needs "@" to appear nowhere
// else in the written text.
TEST_P(ANoncharacterInAKnoText, IsReadAsAReplacementCharacterByEitherReader) {
    const std::string text = everyReplaced(knoText(*documentWithTexts("@")), "@", GetParam().written);
    const std::string expected = knoText(*documentWithTexts(GetParam().read));
    EXPECT_EQ(knoText(*parseKno(text, "x.kno")), expected);
    EXPECT_EQ(knoText(*parseKnoGenerally(text, "x.kno")), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ANoncharacterInAKnoText,
    ::testing::Values(TextInAKno{"AsWritten", "\xEF\xBF\xBF", "\xEF\xBF\xBD"},
                      TextInAKno{"OfTheReservedRange", "x\xEF\xB7\x90y", "x\xEF\xBF\xBDy"},
                      TextInAKno{"AtTheEndOfTheLastPlane", "\xF4\x8F\xBF\xBF", "\xEF\xBF\xBD"},
                      TextInAKno{"AfterAnEscape", "\\t\xEF\xBF\xBE", "\t\xEF\xBF\xBD"},
                      TextInAKno{"Escaped", "\\uffff", "\xEF\xBF\xBD"},
                      TextInAKno{"EscapedAsASurrogatePair", "\\udbff\\udfff", "\xEF\xBF\xBD"},
                      TextInAKno{"NextToOthersThatStay", "\xEF\xB7\x8F\xEF\xB7\xAF\\ufdf0",
                                 "\xEF\xB7\x8F\xEF\xBF\xBD\xEF\xB7\xB0"}),
    [](const auto& info) { return std::string(info.param.name); });

// A file that is not there is a bad path, as opposed to the format error for one that cannot be
// understood, and the description repeats the path as the caller gave it, backslashes included.
TEST(AMissingKnoFile, IsABadPath) {
    const auto error = errorOf([] { openKno("C:\\no\\such\\file.kno"); });
    EXPECT_EQ(error.number, numberOf(ErrorCode::HostBadPath));
    EXPECT_NE(error.description.find("C:\\no\\such\\file.kno"), std::string::npos) << error.description;
}

}  // namespace
}  // namespace host::engine
