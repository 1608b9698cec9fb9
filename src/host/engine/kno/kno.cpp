/*
 * Turns output documents into the JSON text of a .kno file and back. Writing appends to one
 * string, which then goes to disk in a single atomic step. Opening tries the quick reader first
 * and hands whatever that does not take to KnoReader, which accepts keys in freer order and
 * explains a refusal. KnoReader walks the text once through callbacks given to its JSON reader.
 * Faults travel up as exceptions to read(), which words them using the format flag and item index
 * kept during the walk. The writer's key order matters, since the reader insists on format and
 * version first.
 */
#include "host/engine/kno/kno.h"

#include "host/engine/system/files.h"
#include "host/engine/kno/json_reader.h"
#include "host/engine/kno/kno_fast.h"
#include "host/engine/kno/kno_values.h"
#include "runtime/errors.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <vector>

namespace host::engine {
namespace {

using runtime::ErrorCode;

// ---------------------------------------------------------------------------------------------
// Writing

void appendJsonString(std::string& out, std::string_view utf8) {
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    // Start of the run of bytes not yet written. Bytes that need no escape only lengthen the run,
    // which is copied in one append at the next escape or at the end.
    std::size_t plainStart = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        // The comparison needs the unsigned value: bytes of multi-byte UTF-8 characters are 0x80
        // or more and must pass unchanged, whereas a signed char would make them negative and send
        // them to the escapes.
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(utf8.substr(plainStart, i - plainStart));
        plainStart = i + 1;
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default:
            out.append("\\u00");
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        }
    }
    out.append(utf8.substr(plainStart));
    out.push_back('"');
}

using kno::emptyValueBits;
using kno::negativeInfinityText;
using kno::notANumberDigits;
using kno::notANumberPrefix;
using kno::positiveInfinityText;
using kno::valueOfText;

// JSON has no numbers for NaN or infinity, so these go out as null or as a quoted text, which
// readCell accepts in the value's place.
void appendValue(std::string& out, double value) {
    if (std::isnan(value)) {
        const auto bits = std::bit_cast<std::uint64_t>(value);
        // The bits are compared because a NaN is unequal even to itself. Just this one pattern is
        // written as null; another NaN keeps its exact bits as hex digits.
        if (bits == emptyValueBits) {
            out.append("null");
            return;
        }
        // One more than the digits, for the terminator snprintf writes. The width 16 in the format
        // has to agree with notANumberDigits, which sets both the buffer's size and the length
        // appended.
        char digits[notANumberDigits + 1];
        std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(bits));
        out.push_back('"');
        out.append(notANumberPrefix);
        out.append(digits, notANumberDigits);
        out.push_back('"');
        return;
    }
    if (std::isinf(value)) {
        out.push_back('"');
        out.append(value > 0 ? positiveInfinityText : negativeInfinityText);
        out.push_back('"');
        return;
    }
    // Without a precision, to_chars gives the shortest text that reads back as the same double,
    // whatever the locale: 0.1 stays 0.1. That takes at most 24 characters. No terminator is
    // written, so result.ptr marks the end.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void appendBool(std::string& out, bool value) { out.append(value ? "true" : "false"); }

void appendStringList(std::string& out, const std::vector<std::string>& list) {
    out.push_back('[');
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i > 0) out.push_back(',');
        appendJsonString(out, list[i]);
    }
    out.push_back(']');
}

// Rows and columns must stay ahead of the cells: readTable can then make the table at once and
// fill it directly instead of holding every cell aside.
void appendTable(std::string& out, const PivotTable& table) {
    out.append("{\"title\":");
    appendJsonString(out, table.title());
    out.append(",\"rows\":");
    appendStringList(out, table.rowLabels());
    out.append(",\"columns\":");
    appendStringList(out, table.columnLabels());
    out.append(",\"footnotes\":");
    appendStringList(out, table.footnotes());
    out.append(",\"cells\":[");
    // Cells form one flat list, row after row, with no mark between rows. With 3 columns, row 2,
    // column 1 is entry 2 * 3 + 1 = 7, and the reader divides by the column count to get back.
    for (std::int32_t row = 0; row < table.rowCount(); ++row)
        for (std::int32_t column = 0; column < table.columnCount(); ++column) {
            if (row > 0 || column > 0) out.push_back(',');
            out.push_back('[');
            appendValue(out, table.cellValue(row, column));
            out.push_back(',');
            appendJsonString(out, table.cellText(row, column));
            out.push_back(',');
            appendBool(out, table.isCellHidden(row, column));
            out.push_back(']');
        }
    out.append("]}");
}

// ---------------------------------------------------------------------------------------------
// Reading

// A fault in the document's structure, turned into a message naming the place.
struct Damage {
    // A phrase such as "it has no \"items\"", without file name or place; damaged() puts those in
    // front.
    std::string what;
};

// A table's cells as they are read: straight into the table when its rows and columns came
// before them (as this host writes it), else kept until they are known.
struct PendingCell {
    double value;
    std::string text;
    bool hidden;
};

// Reads one document from one text. It holds views of the text and the file name, so both must
// outlive it.
class KnoReader {
public:
    KnoReader(std::string_view raw, std::string_view fileName)
        : raw_(withoutByteOrderMark(raw)), fileName_(fileName), json_(raw_) {}

    // Gives the document or raises an error, never null. Each kind of fault from below is caught
    // here, where the whole text can be looked at again to choose the message.
    std::unique_ptr<OutputDocument> read() {
        checkLooksLikeJson();
        try {
            auto document = readDocument();
            json_.finish();
            return document;
        } catch (const JsonSyntaxError& error) {
            // Broken JSON may stop the reading before the format was accepted. If the format's
            // name still stands near the start, the file is called cut short or damaged rather
            // than some other kind of file.
            if (!sawFormat_ && !mentionsFormat()) notKno("it is not an output document");
            // Asked before the syntax error is reported, since a text that stops early also ends
            // in a syntax error, and the missing end is the more useful thing to tell.
            if (isCutShort()) fail("is cut short" + place() + "; it was not saved completely");
            fail("is damaged" + place() + ": " + error.what + ", at " + lineAndColumn(error.offset));
        } catch (const JsonTypeError& error) {
            damaged(error.what);
        } catch (const Damage& damage) {
            damaged(damage.what);
        }
    }

private:
    // Some editors begin every UTF-8 file they save with a byte-order mark.
    static std::string_view withoutByteOrderMark(std::string_view raw) {
        constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
        // Removed before json_ is built, so error offsets count from the first character after the
        // mark and fit raw_, which lineAndColumn cuts by the same offsets.
        return raw.starts_with(byteOrderMark) ? raw.substr(byteOrderMark.size()) : raw;
    }

    [[noreturn]] void damaged(const std::string& what) const {
        // Until the format has been accepted, a structural fault means that this is some other
        // JSON file, so it is not called damaged.
        if (!sawFormat_) notKno(what);
        // A document cut short may show a fault of its structure before the reading reaches the cut.
        if (isCutShort()) fail("is cut short" + place() + "; it was not saved completely");
        fail("is damaged" + place() + ": " + what);
    }

    std::unique_ptr<OutputDocument> readDocument() {
        auto document = std::make_unique<OutputDocument>();
        // Number of the key being read in the outer object. Skipped keys count too, so nothing may
        // stand before or between format and version.
        int position = 0;
        bool sawItems = false;
        const std::string wrongFormat = std::string("it does not begin with the format \"") + knoFormatName + "\"";
        json_.object("it is not an object", [&](std::string_view key) {
            // The format and its version come first, so a newer file is refused before any of
            // it is read with this version's rules.
            if (position == 0) {
                // The quote is looked for first, so that a value that is not a text ends in
                // wrongFormat and not in the empty message handed to string().
                if (key != "format" || !json_.isNext('"') || json_.string("") != knoFormatName) throw Damage{wrongFormat};
                sawFormat_ = true;
            } else if (position == 1) {
                constexpr char noVersion[] = "\"format\" is not followed by a \"version\" number from 1";
                if (key != "version") throw Damage{noVersion};
                const std::int64_t version = json_.integer(noVersion);
                if (version < 1) throw Damage{noVersion};
                // Raised through fail() and not as Damage, because a newer file is sound and must
                // not be reported as damaged.
                if (version > knoFormatVersion)
                    fail("was written in version " + std::to_string(version) + " of the format, newer than the version " +
                         std::to_string(knoFormatVersion) + " that this host reads; open it with a newer host");
            } else if (key == "items") {
                readItems(*document);
                sawItems = true;
            } else {
                json_.skipValue();
            }
            ++position;
        });
        // An empty object never runs the callback, so the missing format is only noticed here.
        if (!sawFormat_) throw Damage{wrongFormat};
        if (!sawItems) throw Damage{"it has no \"items\""};
        return document;
    }

    void readItems(OutputDocument& document) {
        // Holds the index of the item being read, for place(). When reading an item throws, the
        // reset below is skipped, so the handlers in read() still see which item it was.
        itemIndex_ = 0;
        json_.array("its \"items\" are not a list", [&] {
            document.append(readItem());
            ++itemIndex_;
        });
        itemIndex_ = -1;
    }

    // Keys may come in any order, so their values are gathered first, and whether they suit the
    // item's type is checked once the object has ended.
    std::unique_ptr<OutputItem> readItem() {
        std::int64_t type = -1;
        bool selected = false, visible = true, sawType = false, sawLabel = false, sawText = false;
        std::string label, text;
        std::unique_ptr<PivotTable> table;
        json_.object("it is not an object", [&](std::string_view key) {
            if (key == "type") {
                type = json_.integer("its \"type\" is not a whole number");
                sawType = true;
            } else if (key == "label") {
                label = json_.string("its \"label\" is not a text");
                sawLabel = true;
            } else if (key == "selected") {
                selected = json_.boolean("its \"selected\" is not true or false");
            } else if (key == "visible") {
                visible = json_.boolean("its \"visible\" is not true or false");
            } else if (key == "text") {
                text = json_.string("its \"text\" is not a text");
                sawText = true;
            } else if (key == "table") {
                table = readTable();
            } else {
                json_.skipValue();
            }
        });
        if (!sawType) throw Damage{"it has no \"type\""};
        if (!sawLabel) throw Damage{"it has no \"label\""};
        // The range is checked on the 64-bit number before the cast: 4294967297 would otherwise
        // shrink to 1 and might pass for an item type.
        if (type < std::numeric_limits<std::int32_t>::min() || type > std::numeric_limits<std::int32_t>::max() ||
            !isItemType(static_cast<std::int32_t>(type)))
            throw Damage{"its type " + std::to_string(type) + " is not one of the item types"};
        const auto itemType = static_cast<ItemType>(type);
        std::unique_ptr<OutputItem> result;
        if (itemType == ItemType::PivotTable) {
            if (!table) throw Damage{"a pivot table item has no \"table\""};
            result = std::make_unique<OutputItem>(std::move(label), std::move(table));
        } else {
            // A text item with a table is refused, while a text beside a pivot table is read and
            // ignored.
            if (!sawText) throw Damage{"it has no \"text\""};
            if (table) throw Damage{"an item that is not a pivot table has a \"table\""};
            result = std::make_unique<OutputItem>(itemType, std::move(label), std::move(text));
        }
        result->setSelected(selected);
        result->setVisible(visible);
        return result;
    }

    // Works in two ways. With rows and columns known before the cells, the table is made early and
    // filled as the cells are read; otherwise the cells wait in pending and the table is built at
    // the end. The checks on cell count and shape are shared by both.
    std::unique_ptr<PivotTable> readTable() {
        std::string title;
        std::vector<std::string> rows, columns, footnotes;
        bool sawRows = false, sawColumns = false, sawCells = false;
        std::unique_ptr<PivotTable> table;  // made when the cells come after the rows and columns
        std::vector<PendingCell> pending;   // the cells otherwise
        std::size_t rowCount = 0, columnCount = 0, cellCount = 0;
        std::size_t firstMalformedCell = std::numeric_limits<std::size_t>::max();
        // Rows or columns that come again after the cells were filled in: the cells wait again.
        const auto keepCellsPending = [&] {
            if (!table) return;
            // The labels were moved into the table when it was made, so cells and both label lists
            // must be copied out before the reset. The caller then replaces one list, and the
            // other is still needed.
            pending = pendingCells(*table, cellCount);
            rows = table->rowLabels();
            columns = table->columnLabels();
            table.reset();
        };
        json_.object("its \"table\" is not an object", [&](std::string_view key) {
            if (key == "title") {
                title = json_.string("its table's \"title\" is not a text");
            } else if (key == "rows") {
                keepCellsPending();
                rows = stringList("its table's \"rows\" are not a list of texts");
                sawRows = true;
            } else if (key == "columns") {
                keepCellsPending();
                columns = stringList("its table's \"columns\" are not a list of texts");
                sawColumns = true;
            } else if (key == "footnotes") {
                footnotes = stringList("its table's \"footnotes\" are not a list of texts");
            } else if (key == "cells") {
                table.reset();
                pending.clear();
                if (sawRows && sawColumns) {
                    // Counted before tableBeforeItsCells, which moves the labels away when it
                    // makes a table.
                    rowCount = rows.size();
                    columnCount = columns.size();
                    table = tableBeforeItsCells(rows, columns);
                }
                readCells(table.get(), pending, cellCount, firstMalformedCell);
                sawCells = true;
            } else {
                json_.skipValue();
            }
        });
        if (!sawRows || !sawColumns || !sawCells) throw Damage{"its table lacks \"rows\", \"columns\" or \"cells\""};
        // No early table took the labels, so they are still here, and their present sizes are the
        // ones that count.
        if (!table) {
            rowCount = rows.size();
            columnCount = columns.size();
        }
        // Multiplied in 64 bits, so the product cannot wrap where size_t has 32.
        const std::uint64_t expected = static_cast<std::uint64_t>(rowCount) * columnCount;
        if (cellCount != expected)
            throw Damage{"its table has " + std::to_string(cellCount) + " cells where " + std::to_string(rowCount) +
                         " rows of " + std::to_string(columnCount) + " columns need " + std::to_string(expected)};
        // With no malformed cell the index is the largest size_t, which is never below the count.
        // When this holds there is at least one cell and the count has matched, so columnCount is
        // not zero. With 3 columns, index 7 is reported as row 2, column 1.
        if (firstMalformedCell < cellCount)
            throw Damage{"the cell at row " + std::to_string(firstMalformedCell / columnCount) + ", column " +
                         std::to_string(firstMalformedCell % columnCount) + " of its table is not [value, text, hidden]"};
        if (table) {
            // The early table was made with an empty title, as the title may follow the cells.
            table->setTitle(std::move(title));
        } else {
            table = std::make_unique<PivotTable>(std::move(title), std::move(rows), std::move(columns));
            for (std::size_t index = 0; index < pending.size(); ++index)
                table->setCell(static_cast<std::int32_t>(index / columnCount), static_cast<std::int32_t>(index % columnCount),
                               pending[index].value, pending[index].text, pending[index].hidden);
        }
        table->setFootnotes(std::move(footnotes));
        return table;
    }

    // Reads the cells into the table, or into pending when there is no table yet. Counts them
    // all; the first that is not [value, text, hidden] is noted, not refused at once, as the
    // count is the first thing wrong with a table whose count is wrong.
    void readCells(PivotTable* table, std::vector<PendingCell>& pending, std::size_t& count, std::size_t& firstMalformed) {
        // Zero without a table, where neither capacity nor columnCount is used to place a cell.
        const std::size_t capacity = table ? static_cast<std::size_t>(table->rowCount()) * static_cast<std::size_t>(table->columnCount()) : 0;
        const auto columnCount = table ? static_cast<std::size_t>(table->columnCount()) : 0;
        if (table) table->reserveTextBytes(capacity * typicalCellTextBytes);
        count = 0;
        firstMalformed = std::numeric_limits<std::size_t>::max();
        json_.array("its table's \"cells\" are not a list", [&] {
            // Taken before the cell is read, so malformed cells and cells beyond the grid are
            // counted and numbered too.
            const std::size_t index = count++;
            double value = 0;
            std::string_view text;
            bool hidden = false;
            if (!readCell(value, text, hidden)) {
                firstMalformed = std::min(firstMalformed, index);
            } else if (!table) {
                // A waiting cell outlives this callback, so it gets its own copy of the text.
                pending.push_back(PendingCell{value, std::string(text), hidden});
            } else if (index < capacity) {
                table->setCell(static_cast<std::int32_t>(index / columnCount), static_cast<std::int32_t>(index % columnCount),
                               value, text, hidden);
            }
        });
    }

    // One cell, [value, text, hidden] with the value a number or null. Gives false, having read
    // past it, for a value of any other shape.
    bool readCell(double& value, std::string_view& text, bool& hidden) {
        if (!json_.isNext('[')) {
            // The odd value is read past, so that the list goes on with the next cell and the
            // count stays right.
            json_.skipValue();
            return false;
        }
        int part = 0;
        bool wellFormed = true;
        json_.array("", [&] {
            // The first character decides which read is called, so a part of the wrong kind marks
            // the cell as malformed and does not stop the whole reading with a type error.
            const char first = json_.peek();
            if (part == 0 && first == 'n') {
                json_.null();
                value = std::numeric_limits<double>::quiet_NaN();
            } else if (part == 0 && (first == '-' || (first >= '0' && first <= '9'))) {
                value = json_.number("");
            } else if (part == 1 && first == '"') {
                text = json_.string("");
            } else if (part == 2 && (first == 't' || first == 'f')) {
                hidden = json_.boolean("");
            } else if (part == 0 && first == '"') {
                // Infinities and the NaNs that appendValue spells out come back here as texts. One
                // that valueOfText does not take makes the cell malformed.
                wellFormed = valueOfText(json_.string(""), value) && wellFormed;
            } else {
                json_.skipValue();
                wellFormed = false;
            }
            ++part;
        });
        // The count catches cells that are too short: [1,"a"] has nothing wrong in its parts but
        // ends with part at 2. A fourth part has already failed in the last branch above.
        return wellFormed && part == 3;
    }

    // The table that cells read after its rows and columns go into, made from them. None for a
    // grid of more cells than the file is long enough to hold: such a table is damaged, as the
    // count of its cells (which then wait) will show, and is not made, so that a few labels
    // cannot ask for terabytes.
    std::unique_ptr<PivotTable> tableBeforeItsCells(std::vector<std::string>& rows,
                                                    std::vector<std::string>& columns) const {
        const std::uint64_t cells = static_cast<std::uint64_t>(rows.size()) * columns.size();
        // Dividing the file's length avoids a product that could overflow. A grid of 1000 by 1000
        // is only made early if the file has at least 11,000,000 bytes.
        if (cells > raw_.size() / smallestCellBytes) return nullptr;
        return std::make_unique<PivotTable>(std::string(), std::move(rows), std::move(columns));
    }

    static std::vector<PendingCell> pendingCells(const PivotTable& table, std::size_t count) {
        std::vector<PendingCell> cells;
        // No more than the grid was ever stored, however many cells were counted. Without columns
        // this is zero, so the divisions below are not reached.
        const std::size_t filled = std::min(count, static_cast<std::size_t>(table.rowCount()) *
                                                       static_cast<std::size_t>(table.columnCount()));
        for (std::size_t index = 0; index < filled; ++index) {
            const auto row = static_cast<std::int32_t>(index / static_cast<std::size_t>(table.columnCount()));
            const auto column = static_cast<std::int32_t>(index % static_cast<std::size_t>(table.columnCount()));
            cells.push_back(PendingCell{table.cellValue(row, column), std::string(table.cellText(row, column)),
                                        table.isCellHidden(row, column)});
        }
        return cells;
    }

    std::vector<std::string> stringList(const char* notAList) {
        std::vector<std::string> list;
        // One message serves both for a value that is not a list and for an entry that is not a
        // text.
        json_.array(notAList, [&] { list.emplace_back(json_.string(notAList)); });
        return list;
    }

    // Runs before any parsing, so an empty file or one of another kind gets a plain answer and not
    // a syntax error.
    void checkLooksLikeJson() const {
        const std::size_t first = raw_.find_first_not_of(" \t\r\n");
        if (first == std::string_view::npos) notKno("it is empty");
        if (raw_[first] != '{') notKno("it is not an output document");
    }

    bool mentionsFormat() const {
        // Only the start is searched, so a mention deep inside some other JSON file does not
        // count. A shorter text is searched whole.
        return raw_.substr(0, 128).find(knoFormatName) != std::string_view::npos;
    }

    // A text that ends inside a string or with brackets still open stopped early: a prefix of a
    // whole document, as a save that did not finish leaves it.
    bool isCutShort() const {
        // Both kinds of bracket share one depth, and brackets inside strings are passed over. The
        // text {"a":[1 ends at depth 2 and so counts as cut short. An escaped quote does not end a
        // string.
        std::int64_t depth = 0;
        bool inString = false, escaped = false;
        for (const char c : raw_) {
            if (inString) {
                if (escaped) escaped = false;
                else if (c == '\\') escaped = true;
                else if (c == '"') inString = false;
            } else if (c == '"') {
                inString = true;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                --depth;
            }
        }
        return inString || depth > 0;
    }

    // "line L, column C" of a byte, columns counted in characters.
    std::string lineAndColumn(std::size_t offset) const {
        const std::string_view before = raw_.substr(0, offset);
        const std::size_t lastLineFeed = before.rfind('\n');
        const std::size_t lineStart = lastLineFeed == std::string_view::npos ? 0 : lastLineFeed + 1;
        std::size_t column = 1;
        // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted. After "é",
        // two bytes long, the next character is in column 2.
        for (const char byte : before.substr(lineStart))
            if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) ++column;
        return "line " + std::to_string(std::count(before.begin(), before.end(), '\n') + 1) + ", column " +
               std::to_string(column);
    }

    // Items are numbered from 0; a negative index means that no item is being read, and the
    // message then names no place.
    std::string place() const { return itemIndex_ >= 0 ? " at item " + std::to_string(itemIndex_) : std::string(); }

    [[noreturn]] void notKno(const std::string& why) const {
        runtime::raise(ErrorCode::HostFileFormat, quotedPathForMessage(fileName_) + " is not a .kno output file: " + why);
    }

    [[noreturn]] void fail(const std::string& what) const {
        runtime::raise(ErrorCode::HostFileFormat, quotedPathForMessage(fileName_) + " " + what);
    }

    static constexpr std::size_t typicalCellTextBytes = 8;  // "-0.123**"
    // Leaves out the comma between cells, so the estimate errs towards making the table.
    static constexpr std::size_t smallestCellBytes = 11;    // [0,"",true]

    // Must stay declared above json_: members are initialised in the order of their declaration,
    // and json_ is built from raw_.
    std::string_view raw_;
    std::string_view fileName_;
    JsonReader json_;
    // Set once the first key has proved right; from then on faults are told as damage to an output
    // file.
    bool sawFormat_ = false;
    std::int64_t itemIndex_ = -1;
};

}  // namespace

std::string knoText(const OutputDocument& document) {
    std::string out;
    // Format and version have to be the first two keys, in this order, or readDocument refuses the
    // file.
    out.append("{\"format\":");
    appendJsonString(out, std::string_view(knoFormatName));
    out.append(",\"version\":");
    out.append(std::to_string(knoFormatVersion));
    out.append(",\"items\":[");
    for (std::int32_t index = 0; index < document.count(); ++index) {
        const OutputItem& item = document.item(index);
        out.append(index == 0 ? "\n" : ",\n");
        out.append("{\"type\":");
        out.append(std::to_string(item.typeCode()));
        out.append(",\"label\":");
        appendJsonString(out, item.label());
        out.append(",\"selected\":");
        appendBool(out, item.isSelected());
        out.append(",\"visible\":");
        appendBool(out, item.isVisible());
        // Exactly one of table and text is written, which is what readItem asks for.
        if (const PivotTable* table = item.pivotTable()) {
            out.append(",\"table\":");
            appendTable(out, *table);
        } else {
            out.append(",\"text\":");
            appendJsonString(out, item.text());
        }
        out.push_back('}');
    }
    out.append("\n]}\n");
    return out;
}

void saveKno(OutputDocument& document, std::string_view path) {
    std::string newPath(path);  // made first: once the file is saved, nothing may fail
    // If this raises an error, the document keeps its former path.
    writeFileAtomically(path, knoText(document));
    document.setPath(std::move(newPath));
}

// Skips the quick reader altogether. The file name serves only for messages; the document's path
// is not set here.
std::unique_ptr<OutputDocument> parseKnoGenerally(std::string_view text, std::string_view fileName) {
    return KnoReader(text, fileName).read();
}

std::unique_ptr<OutputDocument> parseKno(std::string_view text, std::string_view fileName) {
    // Nearly every file is as a host wrote it, which the quick reader takes; it leaves the others
    // (and every damaged one) to the general reader, which gives the reason of a refusal.
    if (auto document = readPlainKno(text)) return document;
    return parseKnoGenerally(text, fileName);
}

std::unique_ptr<OutputDocument> openKno(std::string_view path) {
    // Read whole only when the quick reader does not take the file a block at a time: it is then
    // damaged, unusual or unreadable (which the whole reading says), or changed as it was read.
    auto document = readPlainKnoFile(path, maxKnoFileBytes);
    if (!document) {
        // The bytes are released at the end of this block while the document lives on, so the
        // document must not keep views into them.
        const FileBytes bytes = readWholeFile(path, maxKnoFileBytes);
        document = parseKno(bytes.view(), path);
    }
    // Set here for both ways of reading, so that the document knows the file it came from.
    document->setPath(std::string(path));
    return document;
}

}  // namespace host::engine
