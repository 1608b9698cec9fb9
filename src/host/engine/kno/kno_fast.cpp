// The quick reader of .kno texts. It builds the document as it reads: it knows every member
// name it takes, so a name is compared by its length and bytes and noted as one bit (a second
// one is seen at once), and a table's cells go straight into the table's own storage, with no
// check of the grid per cell; a cell as the host writes it is read by its bytes, and a table
// whose labels are the last table's shares that table's list. A file is read a block at a time
// into one reused block of memory. Any text that is not as this host writes it goes back to the
// general reader, which then says what is wrong with it: the two readers never differ on a
// message, and the quick one need not know them.
#include "host/engine/kno/kno_fast.h"

#include "host/engine/kno/json_reader.h"
#include "host/engine/kno/kno.h"
#include "host/engine/kno/kno_values.h"
#include "host/engine/system/files.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace host::engine {
namespace {

// The block of a file that readPlainKnoFile reads at a time: small enough to stay in the
// processor's cache while it is read, large enough that its calls to the system and the part
// read again at its end cost little.
constexpr std::size_t plainKnoBlockBytes = std::size_t{1} << 20;

// A text that is left to the general reader.
struct Unusual {};

[[noreturn]] void unusual() { throw Unusual{}; }

template <std::size_t size>
bool isName(std::string_view key, const char (&name)[size]) {
    return key.size() == size - 1 && std::memcmp(key.data(), name, size - 1) == 0;
}

class PlainKnoReader {
public:
    explicit PlainKnoReader(std::string_view text) : text_(text), json_(text) {}

    std::unique_ptr<OutputDocument> read() {
        auto document = std::make_unique<OutputDocument>();
        readHead();
        readItems(*document, false);
        readTail();
        return document;
    }

    // For a reader of a file a block at a time: the reading goes on in the next block, whose
    // text starts where the last whole part read in this one ended (wholeUpTo()).
    void readOn(std::string_view text) {
        text_ = text;
        json_ = JsonReader(text);
        wholeUpTo_ = 0;
    }
    std::size_t wholeUpTo() const { return wholeUpTo_; }

    // The root's members before the items, and the "[" of the items.
    void readHead() {
        expect('{');
        if (!isName(json_.memberName(), "format") || !json_.isNext('"') || json_.string("") != knoFormatName)
            unusual();
        expect(',');
        if (!isName(json_.memberName(), "version") || json_.integer("") != knoFormatVersion) unusual();
        expect(',');
        if (!isName(json_.memberName(), "items")) unusual();
        expect('[');
        wholeUpTo_ = json_.offset();
    }

    // The items through the "]" after the last, from just after the "[" or, afterAnItem, just
    // after an item. Each item goes into the document as soon as it is read.
    void readItems(OutputDocument& document, bool afterAnItem) {
        if (afterAnItem ? !json_.consume(',') : json_.consume(']')) {
            if (afterAnItem) expect(']');
            wholeUpTo_ = json_.offset();
            return;
        }
        do {
            document.append(readItem());
            wholeUpTo_ = json_.offset();
        } while (json_.consume(','));
        expect(']');
        wholeUpTo_ = json_.offset();
    }

    // The root's end, and nothing but white space after it.
    void readTail() {
        expect('}');
        json_.finish();
    }

private:
    void expect(char c) {
        if (!json_.consume(c)) unusual();
    }

    // Each bit of a set of members seen.
    enum Member : unsigned {
        Type = 1,
        Label = 2,
        Selected = 4,
        Visible = 8,
        Text = 16,
        Table = 32,
        Title = 64,
        Rows = 128,
        Columns = 256,
        Footnotes = 512,
        Cells = 1024,
    };

    static void note(unsigned& seen, Member member) {
        if ((seen & member) != 0) unusual();
        seen |= member;
    }

    static Member itemMember(std::string_view key) {
        if (isName(key, "type")) return Type;
        if (isName(key, "label")) return Label;
        if (isName(key, "selected")) return Selected;
        if (isName(key, "visible")) return Visible;
        if (isName(key, "text")) return Text;
        if (isName(key, "table")) return Table;
        unusual();
    }

    static Member tableMember(std::string_view key) {
        if (isName(key, "title")) return Title;
        if (isName(key, "rows")) return Rows;
        if (isName(key, "columns")) return Columns;
        if (isName(key, "footnotes")) return Footnotes;
        if (isName(key, "cells")) return Cells;
        unusual();
    }

    // Calls element() for each element of the array that comes next.
    template <class Element>
    void list(Element&& element) {
        expect('[');
        if (json_.consume(']')) return;
        do element();
        while (json_.consume(','));
        expect(']');
    }

    // Calls member(key) for each member of the object that comes next.
    template <class Member>
    void members(Member&& member) {
        expect('{');
        if (json_.consume('}')) return;
        do member(json_.memberName());
        while (json_.consume(','));
        expect('}');
    }

    std::unique_ptr<OutputItem> readItem() {
        unsigned seen = 0;
        std::int64_t type = 0;
        bool selected = false, visible = true;
        std::string label, text;
        std::unique_ptr<PivotTable> table;
        members([&](std::string_view key) {
            const Member member = itemMember(key);
            note(seen, member);
            switch (member) {
            case Type: type = json_.integer(""); break;
            case Label: label = json_.string(""); break;
            case Selected: selected = json_.boolean(""); break;
            case Visible: visible = json_.boolean(""); break;
            case Text: text = json_.string(""); break;
            default: table = readTable(); break;
            }
        });
        if ((seen & (Type | Label)) != (Type | Label) || type < 1 || type > 5) unusual();
        std::unique_ptr<OutputItem> item;
        if (static_cast<ItemType>(type) == ItemType::PivotTable) {
            if ((seen & (Table | Text)) != Table) unusual();
            item = std::make_unique<OutputItem>(std::move(label), std::move(table));
        } else {
            if ((seen & (Table | Text)) != Text) unusual();
            item = std::make_unique<OutputItem>(static_cast<ItemType>(type), std::move(label), std::move(text));
        }
        item->setSelected(selected);
        item->setVisible(visible);
        return item;
    }

    std::unique_ptr<PivotTable> readTable() {
        unsigned seen = 0;
        std::string title;
        PivotTable::Labels rows, columns;
        std::vector<std::string> footnotes;
        PivotTable::CellList cells;
        members([&](std::string_view key) {
            const Member member = tableMember(key);
            note(seen, member);
            switch (member) {
            case Title: title = json_.string(""); break;
            case Rows: rows = labels(lastRows_); break;
            case Columns: columns = labels(lastColumns_); break;
            case Footnotes: footnotes = texts(); break;
            default:
                if ((seen & (Rows | Columns)) != (Rows | Columns)) unusual();
                readCells(cells, static_cast<std::uint64_t>(rows->size()) * columns->size());
                break;
            }
        });
        if ((seen & (Rows | Columns | Cells)) != (Rows | Columns | Cells)) unusual();
        auto table = std::make_unique<PivotTable>(std::move(title), std::move(rows), std::move(columns), std::move(cells));
        table->setFootnotes(std::move(footnotes));
        return table;
    }

    // Gathered in a list kept from one call to the next, then moved into one of the right size:
    // a list grown in place would cost a few allocations more each time.
    std::vector<std::string> texts() {
        textsRead_.clear();
        list([&] { textsRead_.emplace_back(json_.string("")); });
        return {std::make_move_iterator(textsRead_.begin()), std::make_move_iterator(textsRead_.end())};
    }

    // The last list of row or column labels read, and its text.
    struct LastLabels {
        PivotTable::Labels labels;
        std::string text;
    };

    // Row or column labels: the last table's list when the text of this one is the same, byte
    // for byte. The tables of a command, or of one command run again, have the same labels: a
    // document of many then holds them once and reads each list once.
    PivotTable::Labels labels(LastLabels& last) {
        if (!json_.isNext('[')) unusual();
        const std::string_view unread = json_.unread();
        if (last.labels && unread.starts_with(last.text)) {
            json_.readUpTo(unread.data() + last.text.size());
            return last.labels;
        }
        std::vector<std::string> read = texts();
        last.text.assign(unread.data(), json_.unread().data());
        last.labels = std::make_shared<const std::vector<std::string>>(std::move(read));
        return last.labels;
    }

    // The cells, exactly as many as the rows and columns read before them call for. A grid of
    // more cells than the text is long enough to hold is damaged and is not made, so that a
    // few labels cannot ask for terabytes.
    void readCells(PivotTable::CellList& cells, std::uint64_t expected) {
        if (expected > text_.size() / smallestCellBytes) unusual();
        const auto count = static_cast<std::size_t>(expected);
        cells.reserve(count, count * typicalCellTextBytes);
        list([&] {
            if (cells.size() == count) unusual();
            if (!readPlainCell(cells)) readCell(cells);
        });
        if (cells.size() != count) unusual();
    }

    // A cell as this host writes nearly all of them, [number,"text",false] with no white space,
    // read by its bytes: the number and the text by the quick readings, the rest as one word.
    // false, having read nothing, for a cell of any other form or too near the end of the text,
    // which readCell then reads.
    bool readPlainCell(PivotTable::CellList& cells) {
        if constexpr (std::endian::native != std::endian::little) return false;
        const std::string_view unread = json_.unread();
        if (static_cast<std::ptrdiff_t>(unread.size()) < plainCellRoom || unread[0] != '[') return false;
        const char* p = unread.data() + 1;
        double value;
        std::string_view text;
        if (!JsonReader::quickNumber(p, value) || p[0] != ',' || p[1] != '"' || !JsonReader::shortPlainString(++p, text))
            return false;
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        bool hidden;
        if ((word & 0x00FF'FFFF'FFFF'FFFFull) == littleEndianWord(",false]")) {
            hidden = false;
            p += 7;
        } else if ((word & 0x0000'FFFF'FFFF'FFFFull) == littleEndianWord(",true]")) {
            hidden = true;
            p += 6;
        } else {
            return false;
        }
        json_.readUpTo(p);
        cells.appendShort(value, text, hidden);
        return true;
    }

    template <std::size_t size>
    static constexpr std::uint64_t littleEndianWord(const char (&bytes)[size]) {
        std::uint64_t word = 0;
        for (std::size_t i = size - 1; i-- > 0;) word = word << 8 | static_cast<unsigned char>(bytes[i]);
        return word;
    }

    // [value, text, hidden], the value a number, null or one of the texts for the values that
    // JSON has no number for.
    void readCell(PivotTable::CellList& cells) {
        expect('[');
        double value;
        const char first = json_.peek();
        if (first == 'n') {
            json_.null();
            value = std::numeric_limits<double>::quiet_NaN();
        } else if (first == '"') {
            if (!kno::valueOfText(json_.string(""), value)) unusual();
        } else {
            value = json_.number("");
        }
        expect(',');
        const std::string_view text = json_.string("");
        expect(',');
        const bool hidden = json_.boolean("");
        expect(']');
        cells.append(value, text, hidden);
    }

    static constexpr std::size_t typicalCellTextBytes = 8;  // "-0.123**"
    static constexpr std::size_t smallestCellBytes = 11;    // [0,"",true]
    // What readPlainCell may read from a cell's "[": the number's room from 1 byte on; a quick
    // number is at most 38 bytes long, so the text's quote is at most 40 bytes on, and the word
    // after the text starts within its room.
    static constexpr std::ptrdiff_t plainCellRoom =
        std::max<std::ptrdiff_t>(1 + JsonReader::quickNumberRoom, 40 + JsonReader::shortStringRoom + 8);
    // The text, at most 41 bytes on, is copied with the bytes after it (appendShort).
    static_assert(plainCellRoom >= 41 + static_cast<std::ptrdiff_t>(PivotTable::CellList::shortTextRoom));
    static_assert(JsonReader::shortStringRoom - 2 < PivotTable::CellList::shortTextRoom);

    std::string_view text_;
    JsonReader json_;
    std::size_t wholeUpTo_ = 0;
    std::vector<std::string> textsRead_;
    LastLabels lastRows_, lastColumns_;
};

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

}  // namespace

std::unique_ptr<OutputDocument> readPlainKno(std::string_view text) {
    if (text.starts_with(byteOrderMark)) text.remove_prefix(byteOrderMark.size());
    try {
        return PlainKnoReader(text).read();
    } catch (const Unusual&) {
    } catch (const JsonSyntaxError&) {
    } catch (const JsonTypeError&) {
    }
    return nullptr;
}

std::unique_ptr<OutputDocument> readPlainKnoFile(std::string_view path, std::uint64_t limit) {
    const PositionalFile file(path);
    if (!file.valid() || file.size() == 0 || file.size() > limit || file.size() > SIZE_MAX) return nullptr;
    const auto size = static_cast<std::size_t>(file.size());
    std::size_t capacity = std::min(size, plainKnoBlockBytes);
    auto block = std::make_unique_for_overwrite<char[]>(capacity);
    std::size_t start = 0;   // where in the file the block starts
    std::size_t filled = 0;  // the bytes of the block read so far
    enum class Stage { Head, Items, Tail } stage = Stage::Head;
    auto document = std::make_unique<OutputDocument>();
    PlainKnoReader reader{std::string_view()};
    for (;;) {
        const std::size_t more = std::min(capacity - filled, size - start - filled);
        if (!file.readAt(start + filled, block.get() + filled, more)) return nullptr;
        filled += more;
        const bool toTheEnd = start + filled == size;
        std::string_view text(block.get(), filled);
        const std::size_t skipped = start == 0 && text.starts_with(byteOrderMark) ? byteOrderMark.size() : 0;
        reader.readOn(text.substr(skipped));
        // A part of the document that the block cuts short is not taken (a value that ends at
        // the block's end is read no further than its end, so cannot look whole): it is read
        // again from its start in the next block. Only at the file's end is a fault a fault.
        try {
            if (stage == Stage::Head) {
                reader.readHead();
                stage = Stage::Items;
            }
            if (stage == Stage::Items) {
                reader.readItems(*document, document->count() > 0);
                stage = Stage::Tail;
            }
            if (toTheEnd) {
                reader.readTail();
                // A file changed as it was read may hold parts of two versions.
                return file.unchanged() ? std::move(document) : nullptr;
            }
        } catch (const Unusual&) {
            if (toTheEnd) return nullptr;
        } catch (const JsonSyntaxError&) {
            if (toTheEnd) return nullptr;
        } catch (const JsonTypeError&) {
            if (toTheEnd) return nullptr;
        }
        const std::size_t whole = reader.wholeUpTo() == 0 ? 0 : skipped + reader.wholeUpTo();
        if (whole == 0) {
            // One part is larger than the block: a larger one, which the file's size bounds.
            capacity = std::min(size - start, capacity > (size - start) / 2 ? size - start : 2 * capacity);
            auto larger = std::make_unique_for_overwrite<char[]>(capacity);
            std::memcpy(larger.get(), block.get(), filled);
            block = std::move(larger);
        } else {
            std::memmove(block.get(), block.get() + whole, filled - whole);
            start += whole;
            filled -= whole;
        }
    }
}

}  // namespace host::engine
