/*
 * Turns an output document into JSON text and back. For saving, knoText builds the whole text in
 * memory and saveKno passes it to the atomic file writer. For loading, parseKno and openKno fill a
 * padded buffer for KnoReader, which parses the full text, then walks from document to items,
 * tables and cells. Structural faults travel up as Damage or simdjson exceptions to
 * KnoReader::read, which rewords them as a HostFileFormat error using its record of how far it
 * got. Both halves must agree on member names, on format and version coming first, and on cell
 * order.
 */
#include "host/engine/kno.h"

#include "host/engine/files.h"
#include "runtime/errors.h"

#include <QFile>
#include <QFileInfo>

#include <simdjson.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace host::engine {
namespace {

using runtime::ErrorCode;

// ---------------------------------------------------------------------------------------------
// Writing

void appendJsonString(std::string& out, std::string_view utf8) {
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    // Bytes that need no escape are copied in runs, not singly. For a"b the loop copies a, appends
    // the escaped quote and sets plainStart to 2; the append after the loop then copies b.
    std::size_t plainStart = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        // Without the cast, a platform with signed char would see the bytes of non-ASCII UTF-8 as
        // negative, below 0x20, and escape them. As unsigned values they stay in the plain run and
        // go out unchanged.
        const auto c = static_cast<unsigned char>(utf8[i]);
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

void appendJsonString(std::string& out, const QString& text) {
    // The byte array must be a named local, because the view passed on points into it.
    const QByteArray utf8 = text.toUtf8();
    appendJsonString(out, std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

void appendNumber(std::string& out, double value) {
    // JSON has no form for NaN or infinity. Both become null, which readCells turns into NaN, so
    // an infinity does not survive a save and a load.
    if (!std::isfinite(value)) {
        out.append("null");
        return;
    }
    char buffer[32];
    // Without a precision, to_chars writes the shortest digits that identify the same double,
    // whatever the locale: 0.1 stays 0.1 and 5.0 becomes 5. The longest such text is 24
    // characters, so 32 always suffice and the error code needs no check.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void appendBool(std::string& out, bool value) { out.append(value ? "true" : "false"); }

void appendStringList(std::string& out, const QStringList& list) {
    out.push_back('[');
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i > 0) out.push_back(',');
        appendJsonString(out, list[i]);
    }
    out.push_back(']');
}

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
    // Cells form one flat list, row after row, with no row markers. readCells recovers the
    // position by counting against the number of columns, so changing this order would silently
    // move values when a file is read.
    for (std::int32_t row = 0; row < table.rowCount(); ++row)
        for (std::int32_t column = 0; column < table.columnCount(); ++column) {
            if (row > 0 || column > 0) out.push_back(',');
            out.push_back('[');
            appendNumber(out, table.cellValue(row, column));
            out.push_back(',');
            appendJsonString(out, table.cellTextUtf8(row, column));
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
    // Worded to follow a colon, since read() puts it after "is damaged at item 3: " or a similar
    // opening.
    QString what;
};

// Serves a single read: the parser is local to read(), so the keys in sharedTexts_ no longer point
// at live text once it returns. Both callers therefore use a temporary reader.
class KnoReader {
public:
    KnoReader(std::string_view raw, const QString& fileName) : raw_(raw), fileName_(fileName) {}

    // json holds raw with the parser's padding after it.
    std::unique_ptr<OutputDocument> read(simdjson::padded_string_view json) {
        // Runs before the parser so that a file of another kind is reported as not a .kno file,
        // not as a damaged one.
        checkLooksLikeJson();
        try {
            // The whole text is checked before any of it is built into a document.
            simdjson::dom::parser parser;
            // The false tells simdjson not to make its own padded copy. That is allowed only
            // because json already has the padding the parser may read past the end of the text.
            const simdjson::dom::element root = parser.parse(json.data(), json.length(), false);
            return readDocument(root);
        } catch (const simdjson::simdjson_error& error) {
            // If parsing itself failed, no member was visited and sawFormat_ is still false, so
            // the raw text is searched for the format name instead. Only a file that shows the
            // name is called cut short or damaged.
            if (!sawFormat_ && !mentionsFormat()) notKno(QStringLiteral("it is not an output document"));
            if (isCutShort()) fail(QStringLiteral("is cut short%1; it was not saved completely").arg(place()));
            fail(QStringLiteral("is damaged%1: %2").arg(place(), QString::fromUtf8(simdjson::error_message(error.error()))));
        } catch (const Damage& damage) {
            // Damage is thrown only after the whole text has parsed, so a cut-short file cannot
            // arrive here and isCutShort is not asked.
            if (!sawFormat_) notKno(damage.what);
            fail(QStringLiteral("is damaged%1: %2").arg(place(), damage.what));
        }
    }

private:
    // The first two members are judged by position and later ones by name, with unknown names
    // skipped. As "items" is accepted only from position 2, a document that is returned has passed
    // the version check. A throw on the way discards the partly built document.
    std::unique_ptr<OutputDocument> readDocument(const simdjson::dom::element& root) {
        const simdjson::dom::object members = root.get_object();
        auto document = std::make_unique<OutputDocument>();
        int position = 0;
        bool sawItems = false;
        for (const auto member : members) {
            // The format and its version come first, so a newer file is refused before any of
            // it is read with this version's rules.
            if (position == 0) {
                std::string_view format;
                if (member.key != "format" || member.value.get_string().get(format) != simdjson::SUCCESS ||
                    format != knoFormatName)
                    throw Damage{QStringLiteral("it does not begin with the format \"%1\"").arg(QLatin1String(knoFormatName))};
                sawFormat_ = true;
            } else if (position == 1) {
                std::int64_t version = 0;
                if (member.key != "version" || member.value.get_int64().get(version) != simdjson::SUCCESS || version < 1)
                    throw Damage{QStringLiteral("\"format\" is not followed by a \"version\" number from 1")};
                // Calls fail instead of throwing Damage, so the user is told to use a newer host
                // and not that the file is damaged.
                if (version > knoFormatVersion)
                    fail(QStringLiteral("was written in version %1 of the format, newer than the version %2 that "
                                        "this host reads; open it with a newer host")
                             .arg(version).arg(knoFormatVersion));
            } else if (member.key == "items") {
                readItems(member.value.get_array(), *document);
                sawItems = true;
            }
            ++position;
        }
        // Reached with sawFormat_ false only for an empty object, where the loop never runs.
        if (!sawFormat_) throw Damage{QStringLiteral("it does not begin with the format \"%1\"").arg(QLatin1String(knoFormatName))};
        if (!sawItems) throw Damage{QStringLiteral("it has no \"items\"")};
        return document;
    }

    void readItems(const simdjson::dom::array& items, OutputDocument& document) {
        document.reserve(items.size());
        itemIndex_ = 0;
        for (const simdjson::dom::element item : items) {
            document.append(readItem(item.get_object()));
            ++itemIndex_;
        }
        // Reset only after the last item succeeds. When an item throws, the index stays set and
        // place() can name it.
        itemIndex_ = -1;
    }

    std::unique_ptr<OutputItem> readItem(const simdjson::dom::object& item) {
        // Members may come in any order, and a repeated one replaces the earlier value. A missing
        // "selected" means false and a missing "visible" means true, while the saw flags track
        // members whose absence is an error.
        std::int64_t type = -1;
        bool selected = false, visible = true, sawType = false, sawLabel = false, sawText = false;
        QString label, text;
        std::unique_ptr<PivotTable> table;
        for (const auto member : item) {
            if (member.key == "type") {
                type = member.value.get_int64();
                sawType = true;
            } else if (member.key == "label") {
                label = qString(member.value.get_string());
                sawLabel = true;
            } else if (member.key == "selected") {
                selected = member.value.get_bool();
            } else if (member.key == "visible") {
                visible = member.value.get_bool();
            } else if (member.key == "text") {
                text = qString(member.value.get_string());
                sawText = true;
            } else if (member.key == "table") {
                table = readTable(member.value.get_object());
            }
        }
        if (!sawType) throw Damage{QStringLiteral("it has no \"type\"")};
        if (!sawLabel) throw Damage{QStringLiteral("it has no \"label\"")};
        // The range is tested before the cast because narrowing could turn a wrong number into a
        // valid type: 4294967297 would become 1.
        if (type < std::numeric_limits<std::int32_t>::min() || type > std::numeric_limits<std::int32_t>::max() ||
            !isItemType(static_cast<std::int32_t>(type)))
            throw Damage{QStringLiteral("its type %1 is not one of the item types").arg(type)};
        const auto itemType = static_cast<ItemType>(type);
        std::unique_ptr<OutputItem> result;
        // A pivot table item needs its table, and any "text" it carries is dropped. Other items
        // need "text", though it may be an empty string, and must not have a table.
        if (itemType == ItemType::PivotTable) {
            if (!table) throw Damage{QStringLiteral("a pivot table item has no \"table\"")};
            result = std::make_unique<OutputItem>(std::move(label), std::move(table));
        } else {
            if (!sawText) throw Damage{QStringLiteral("it has no \"text\"")};
            if (table) throw Damage{QStringLiteral("an item that is not a pivot table has a \"table\"")};
            result = std::make_unique<OutputItem>(itemType, std::move(label), std::move(text));
        }
        result->setSelected(selected);
        result->setVisible(visible);
        return result;
    }

    std::unique_ptr<PivotTable> readTable(const simdjson::dom::object& object) {
        QString title;
        QStringList rows, columns, footnotes;
        simdjson::dom::array cells;
        bool sawRows = false, sawColumns = false, sawCells = false;
        for (const auto member : object) {
            if (member.key == "title") {
                title = qString(member.value.get_string());
            } else if (member.key == "rows") {
                rows = stringList(member.value.get_array());
                sawRows = true;
            } else if (member.key == "columns") {
                columns = stringList(member.value.get_array());
                sawColumns = true;
            } else if (member.key == "footnotes") {
                footnotes = stringList(member.value.get_array());
            } else if (member.key == "cells") {
                // Only the array handle is kept here. The cells are read after the loop, since
                // "rows" and "columns" may follow them and the table's size is not known until
                // then.
                cells = member.value.get_array();
                sawCells = true;
            }
        }
        if (!sawRows || !sawColumns || !sawCells)
            throw Damage{QStringLiteral("its table lacks \"rows\", \"columns\" or \"cells\"")};
        // Must be computed before the label lists are moved into the table. Two rows of three
        // columns need exactly 6 cells; with no rows or no columns the list must be empty. This
        // match is what keeps the positions counted in readCells inside the table.
        const auto expected = static_cast<std::size_t>(rows.size()) * static_cast<std::size_t>(columns.size());
        if (cells.size() != expected)
            throw Damage{QStringLiteral("its table has %1 cells where %2 rows of %3 columns need %4")
                             .arg(cells.size()).arg(rows.size()).arg(columns.size()).arg(expected)};
        auto table = std::make_unique<PivotTable>(std::move(title), std::move(rows), std::move(columns));
        for (QString& footnote : footnotes) table->addFootnote(std::move(footnote));
        readCells(cells, *table);
        return table;
    }

    void readCells(const simdjson::dom::array& cells, PivotTable& table) {
        const std::int32_t columnCount = table.columnCount();
        std::int32_t row = 0, column = 0;
        table.reserveTextBytes(cells.size() * typicalCellTextBytes);
        for (const simdjson::dom::element cell : cells) {
            const simdjson::dom::array triple = cell.get_array();
            // Checked before the iterator is used, because the code below steps to the second and
            // third parts without testing for the end.
            if (triple.size() != 3)
                throw Damage{QStringLiteral("the cell at row %1, column %2 of its table is not [value, text, hidden]")
                                 .arg(row).arg(column)};
            auto part = triple.begin();
            const simdjson::dom::element value = *part;
            const double number = value.is_null() ? std::numeric_limits<double>::quiet_NaN() : double(value.get_double());
            const std::string_view text = *++part;
            const bool hidden = *++part;
            table.setCell(row, column, number, text, hidden);
            // With three columns, the fourth cell in the list lands at row 1, column 0, both
            // counted from 0.
            if (++column == columnCount) {
                column = 0;
                ++row;
            }
        }
    }

    QStringList stringList(const simdjson::dom::array& array) {
        QStringList list;
        list.reserve(static_cast<qsizetype>(array.size()));
        for (const simdjson::dom::element element : array) list.push_back(qString(element.get_string()));
        return list;
    }

    // Documents repeat their labels, titles and footnotes from table to table; each distinct
    // short text is made a QString once and then shared, as QStrings share their data.
    QString qString(std::string_view utf8) {
        // Long texts bypass the map, so neither hashing nor keeping them costs anything here.
        if (utf8.size() > maxSharedTextBytes) return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
        if (const auto found = sharedTexts_.find(utf8); found != sharedTexts_.end()) return found->second;
        QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
        // Once the map holds 4096 texts it stops growing. Those already in it are still shared,
        // and new ones are converted at each use.
        if (sharedTexts_.size() < maxSharedTexts) sharedTexts_.emplace(utf8, text);
        return text;
    }

    void checkLooksLikeJson() const {
        // Empty text and text of white space alone both give npos. The next check indexes with
        // first, which is valid because notKno never returns. A byte order mark counts as a wrong
        // first character.
        const std::size_t first = raw_.find_first_not_of(" \t\r\n");
        if (first == std::string_view::npos) notKno(QStringLiteral("it is empty"));
        if (raw_[first] != '{') notKno(QStringLiteral("it is not an output document"));
    }

    bool mentionsFormat() const {
        // A plain search near the start that works on text the parser rejected; substr shortens
        // the range by itself when the text is under 128 bytes.
        return raw_.substr(0, 128).find(knoFormatName) != std::string_view::npos;
    }

    // A text that ends inside a string or with brackets still open stopped early: a prefix of a
    // whole document, as a save that did not finish leaves it.
    bool isCutShort() const {
        // Brackets inside strings do not count, and a backslash shields the next character, so an
        // escaped quote does not end a string. A text that stops after {"items":[ leaves depth 2
        // and is cut short; surplus closing brackets make depth negative and are not.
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

    // The number counts from 0, so a fault in the third item reads " at item 2". Outside the items
    // the result is empty.
    QString place() const { return itemIndex_ >= 0 ? QStringLiteral(" at item %1").arg(itemIndex_) : QString(); }

    [[noreturn]] void notKno(const QString& why) const {
        runtime::raise(ErrorCode::HostFileFormat,
                       QStringLiteral("\"%1\" is not a .kno output file: %2").arg(fileName_, why));
    }

    [[noreturn]] void fail(const QString& what) const {
        runtime::raise(ErrorCode::HostFileFormat, QStringLiteral("\"%1\" %2").arg(fileName_, what));
    }

    // An estimate used only to reserve room: 1000 cells ask for 8000 bytes. Longer texts are not
    // refused for exceeding it.
    static constexpr std::size_t typicalCellTextBytes = 8;  // "-0.123**"
    static constexpr std::size_t maxSharedTextBytes = 1024;
    static constexpr std::size_t maxSharedTexts = 4096;

    std::string_view raw_;
    // A reference, so the caller's string must outlive the reader.
    const QString& fileName_;
    // Keys view the parser's strings, which live as long as the reading.
    std::unordered_map<std::string_view, QString> sharedTexts_;
    bool sawFormat_ = false;
    std::int64_t itemIndex_ = -1;
};

}  // namespace

std::string knoText(const OutputDocument& document) {
    std::string out;
    // Format and version must stay the first two members, in this order, because readDocument
    // checks them by position.
    out.append("{\"format\":");
    appendJsonString(out, std::string_view(knoFormatName));
    out.append(",\"version\":");
    out.append(std::to_string(knoFormatVersion));
    out.append(",\"items\":[");
    for (std::int32_t index = 0; index < document.count(); ++index) {
        const OutputItem& item = document.item(index);
        // The comma goes before every item but the first, and each item starts on its own line.
        out.append(index == 0 ? "\n" : ",\n");
        out.append("{\"type\":");
        out.append(std::to_string(item.typeCode()));
        out.append(",\"label\":");
        appendJsonString(out, item.label());
        out.append(",\"selected\":");
        appendBool(out, item.isSelected());
        out.append(",\"visible\":");
        appendBool(out, item.isVisible());
        // An item gets either "table" or "text", matching what readItem demands for its type.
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

void saveKno(OutputDocument& document, const QString& path) {
    writeFileAtomically(path, knoText(document));
    // Set only after the write has succeeded, so a failed save leaves the document with its former
    // path.
    document.setPath(path);
}

std::unique_ptr<OutputDocument> parseKno(std::string_view text, const QString& fileName) {
    // Copies the text to gain the parser's padding. The reader also gets the caller's unpadded
    // view, which it scans to word its errors. The returned document has no path set here, unlike
    // one from openKno.
    const simdjson::padded_string json(text);
    return KnoReader(text, fileName).read(json);
}

std::unique_ptr<OutputDocument> openKno(const QString& path) {
    const QString local = hostPath(path);
    if (local.isEmpty()) runtime::raise(ErrorCode::HostBadPath, QStringLiteral("no file name was given"));
    // Tested separately so that the message can say it is a folder instead of giving a general
    // open error.
    if (QFileInfo(local).isDir())
        runtime::raise(ErrorCode::HostBadPath, QStringLiteral("\"%1\" is a folder, not a file").arg(path));
    QFile file(local);
    if (!file.open(QIODevice::ReadOnly))
        runtime::raise(ErrorCode::HostBadPath, QStringLiteral("cannot open \"%1\": %2").arg(path, file.errorString()));
    // Read straight into the parser's padded buffer: a large document is copied only once.
    simdjson::padded_string json(static_cast<std::size_t>(file.size()));
    const qint64 read = file.read(json.data(), static_cast<qint64>(json.size()));
    // Catches both a failed read, which returns -1, and a file that became shorter after its size
    // was taken; otherwise the unfilled end of the buffer would be parsed.
    if (read != static_cast<qint64>(json.size()))
        runtime::raise(ErrorCode::HostBadPath, QStringLiteral("cannot read \"%1\": %2").arg(path, file.errorString()));
    auto document = KnoReader(std::string_view(json.data(), json.size()), path).read(json);
    // Messages and the document keep the path as the caller gave it; the converted form serves
    // only to reach the file.
    document->setPath(path);
    return document;
}

}  // namespace host::engine
