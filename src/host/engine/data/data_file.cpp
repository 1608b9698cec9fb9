#include "host/engine/data/data_file.h"

#include "host/engine/data/csv_cells.h"
#include "host/engine/data/csv_fast.h"
#include "host/engine/system/files.h"
#include "host/engine/text/text_checks.h"
#include "runtime/errors.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>  // every x86-64 processor has SSE2; a 32-bit build may lack it
#endif

namespace host::engine {
namespace {

using runtime::ErrorCode;
using namespace csv;

constexpr std::string_view utf8ByteOrderMark = "\xEF\xBB\xBF";
constexpr double missing = std::numeric_limits<double>::quiet_NaN();
// Rows read before the columns reserve room for the rest of the file.
constexpr std::size_t rowsBeforeReserving = 64;
// Bytes after a row's start that readShortRows may read: a window of 64 and the next one, and a
// short cell that starts at the end of that.
constexpr std::size_t shortRowsReach = 128 + shortCellReach;

struct Field {
    std::size_t start;  // the cell's first byte, opening quote included
    std::size_t begin;  // its content, quotes excluded
    std::size_t end;
    bool hasDoubledQuotes;
};

// Bit i of the result is set where p[i] is a comma or line feed; of `lineFeeds` where it is a line
// feed; of `others` where it is a quote or a carriage return. For the 64 bytes from p.
inline std::uint64_t cellEnds(const char* p, std::uint64_t& lineFeeds, std::uint64_t& others) {
    std::uint64_t ends = 0;
    lineFeeds = 0;
    others = 0;
#if defined(__SSE2__)
    const __m128i comma = _mm_set1_epi8(','), lineFeed = _mm_set1_epi8('\n');
    const __m128i quote = _mm_set1_epi8('"'), carriageReturn = _mm_set1_epi8('\r');
    for (int block = 0; block < 4; ++block) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * block));
        const __m128i feeds = _mm_cmpeq_epi8(bytes, lineFeed);
        const auto mask = [](__m128i m) { return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(m))); };
        ends |= mask(_mm_or_si128(feeds, _mm_cmpeq_epi8(bytes, comma))) << (16 * block);
        lineFeeds |= mask(feeds) << (16 * block);
        others |= mask(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, carriageReturn))) << (16 * block);
    }
#else
    for (int i = 0; i < 64; ++i) {
        const std::uint64_t bit = std::uint64_t{1} << i;
        const char c = p[i];
        if (c == '\n') lineFeeds |= bit;
        if (c == ',' || c == '\n') ends |= bit;
        if (c == '"' || c == '\r') others |= bit;
    }
#endif
    return ends;
}

class CsvParser {
public:
    CsvParser(std::string_view bytes, std::string_view fileName, bool plainRowsFirst)
        : bytes_(bytes), fileName_(fileName), plainRowsFirst_(plainRowsFirst) {
        if (bytes_.substr(0, utf8ByteOrderMark.size()) == utf8ByteOrderMark) origin_ = utf8ByteOrderMark.size();
        // Blank lines at the very end are no cases: editors and spreadsheet programs leave them.
        std::size_t end = bytes_.size();
        while (end > origin_ && (bytes_[end - 1] == '\n' || bytes_[end - 1] == '\r')) --end;
        bytes_ = bytes_.substr(0, end);
    }

    DataSet parse() {
        std::size_t position = origin_;
        if (position == bytes_.size())
            fail(position, ("the file is empty; its first row must name the variables"));
        DataSet data;
        readHeader(position, data);
        columnCount_ = data.variables.size();
        firstRowStart_ = position;
        // Most data files hold plain numbers alone; anything else in the rows (quotes, a text cell,
        // a fault) sends the whole of them to the general reading, whose results and messages
        // are the reference.
        if (plainRowsFirst_ && readPlainNumericRows(bytes_.substr(position), data)) return data;
        readRows(position, data);
        return data;
    }

private:
    // A line ends with a line feed, a carriage return and line feed, or a carriage return alone
    // (as older programs of one platform write text).
    bool isLineEnd(std::size_t at) const {
        return at == bytes_.size() || bytes_[at] == '\n' || bytes_[at] == '\r';
    }
    bool isCellEnd(std::size_t at) const { return isLineEnd(at) || bytes_[at] == ','; }
    void skipLineEnd(std::size_t& at) const {
        if (at == bytes_.size()) return;
        at += bytes_[at] == '\r' && at + 1 < bytes_.size() && bytes_[at + 1] == '\n' ? 2 : 1;
    }

    // Scans the cell at `at` and leaves `at` on the comma, line end or end of file after it.
    Field scanField(std::size_t& at) const {
        Field field{at, at, at, false};
        if (at < bytes_.size() && bytes_[at] == '"') {
            std::size_t cursor = at + 1;
            field.begin = cursor;
            for (;;) {
                const void* quote = std::memchr(bytes_.data() + cursor, '"', bytes_.size() - cursor);
                if (quote == nullptr)
                    fail(field.start, ("the quoted cell that starts here has no closing quote"));
                cursor = static_cast<std::size_t>(static_cast<const char*>(quote) - bytes_.data());
                if (cursor + 1 < bytes_.size() && bytes_[cursor + 1] == '"') {
                    field.hasDoubledQuotes = true;
                    cursor += 2;
                    continue;
                }
                break;
            }
            field.end = cursor;
            at = cursor + 1;
            if (!isCellEnd(at))
                fail(at, ("text follows the closing quote of a cell; double a quote that belongs "
                                        "to the text"));
            return field;
        }
        std::size_t cursor = at;
        while (cursor < bytes_.size() && bytes_[cursor] != ',' && bytes_[cursor] != '\n' && bytes_[cursor] != '\r') {
            if (bytes_[cursor] == '"')
                fail(cursor, ("a quote inside an unquoted cell; quote the whole cell and double "
                                            "the quote"));
            ++cursor;
        }
        field.end = cursor;
        at = cursor;
        return field;
    }

    // The cell's text, its doubled quotes made single, checked to be text.
    std::string fieldText(const Field& field) const {
        const std::string_view content = bytes_.substr(field.begin, field.end - field.begin);
        if (const void* zero = std::memchr(content.data(), '\0', content.size()))
            fail(field.begin + static_cast<std::size_t>(static_cast<const char*>(zero) - content.data()),
                 ("this is not a text file: it holds a zero byte"));
        if (const std::size_t invalid = firstInvalidUtf8(content); invalid != std::string_view::npos)
            fail(field.begin + invalid, ("this is not UTF-8 text; save the file as UTF-8"));
        std::string text;
        if (!field.hasDoubledQuotes) {
            text = content;
        } else {
            text.reserve(content.size());
            for (std::size_t i = 0; i < content.size(); ++i) {
                text.push_back(content[i]);
                if (content[i] == '"') ++i;
            }
        }
        // A noncharacter is stored as U+FFFD, so that every name and cell reaches every caller.
        mendForSending(text);
        return text;
    }

    void readHeader(std::size_t& position, DataSet& data) const {
        // Each name is looked up among the earlier ones by its folded form, so that a header of
        // many thousands of names costs no more than its length.
        std::unordered_map<std::string, std::size_t> columnsByName;
        for (;;) {
            const Field field = scanField(position);
            std::string name = fieldText(field);
            const std::size_t column = data.variables.size() + 1;
            if (name.empty())
                fail(field.start, "column " + std::to_string(column) +
                                      " has no variable name; the first row must name every column");
            const auto [earlier, added] = columnsByName.try_emplace(foldedCase(name), column);
            if (!added)
                fail(field.start, "the variable name " + quotedForMessage(name) + " is used twice, in columns " +
                                      std::to_string(earlier->second) + " and " + std::to_string(column) +
                                      "; names must differ also without regard to case");
            data.variables.push_back(Variable{std::move(name), VariableKind::Numeric, {}, {}});
            if (isLineEnd(position)) break;
            ++position;
        }
        skipLineEnd(position);
    }

    void readRows(std::size_t& position, DataSet& data) {
        auto& variables = data.variables;
        const std::size_t columnCount = variables.size();
        const std::size_t firstRow = position;
        // Cells starting before this have room for parseShortCell to read.
        const std::size_t shortCellLimit = bytes_.size() > shortCellReach ? bytes_.size() - shortCellReach : 0;
        const std::size_t shortRowsLimit = bytes_.size() > shortRowsReach ? bytes_.size() - shortRowsReach : 0;
        const char* const base = bytes_.data();
        std::size_t rows = 0;
        std::vector<double*> numbers(columnCount);  // the numeric columns' data, null for a text column
        bool allNumeric = false;
        while (position < bytes_.size()) {
            if (rows == rows_) {
                makeRoom(position, rows, rows == rowsBeforeReserving ? expectedRows(position, firstRow, rows) : 0,
                         variables);
                allNumeric = true;
                for (std::size_t column = 0; column < columnCount; ++column) {
                    const bool numeric = variables[column].kind == VariableKind::Numeric;
                    numbers[column] = numeric ? variables[column].numbers.data() : nullptr;
                    allNumeric = allNumeric && numeric;
                }
            }
            if (allNumeric && readShortRows(position, shortRowsLimit, numbers, rows)) continue;
            for (std::size_t column = 0;; ++column) {
                Variable& variable = variables[column];
                const char* end = nullptr;
                if (variable.kind == VariableKind::Numeric && position < shortCellLimit)
                    end = parseShortCell(base + position, variable.numbers[rows]);
                if (end != nullptr) position = static_cast<std::size_t>(end - base);
                else {
                    readCell(position, variable, rows);
                    if (variable.kind == VariableKind::Text) allNumeric = false;
                }
                if (isLineEnd(position)) {
                    if (column + 1 != columnCount)
                        fail(position, "this row ends after " + std::to_string(column + 1) + " of the " +
                                           std::to_string(columnCount) + " cells that the first row names");
                    skipLineEnd(position);
                    break;
                }
                if (column + 1 == columnCount)
                    fail(position, "this row has more cells than the " + std::to_string(columnCount) +
                                       " variables that the first row names");
                ++position;
            }
            ++rows;
        }
        for (auto& variable : variables)
            if (variable.kind == VariableKind::Numeric) variable.numbers.resize(rows);
        readEarlierTexts(variables);
        data.caseCount = rows;
    }

    // Reads whole rows of numeric columns while every cell is short and plain. The cells' ends
    // are found 64 bytes at a time from the positions of commas and line feeds, so each cell is
    // read on its own rather than after the one before it. Stops before a row that needs the
    // general reading (which then reads all of it again): one near a quote or carriage return,
    // or with a cell that is not a short plain number. Stops too at the end of the room for rows
    // or near the end of the bytes. Gives whether it read any row.
    bool readShortRows(std::size_t& position, std::size_t limit, const std::vector<double*>& numbers,
                       std::size_t& rows) const {
        const char* const base = bytes_.data();
        const std::size_t columnCount = numbers.size();
        const std::size_t rowsBefore = rows;
        if (position >= limit) return false;
        const char* window = base + position;
        std::uint64_t lineFeeds, others;
        std::uint64_t ends = cellEnds(window, lineFeeds, others);
        if (others != 0) return false;
        const char* cell = window;
        while (rows < rows_) {
            std::size_t column = 0;
            for (; column < columnCount; ++column) {
                if (ends == 0) {
                    window += 64;
                    if (static_cast<std::size_t>(window - base) >= limit) break;
                    ends = cellEnds(window, lineFeeds, others);
                    if (others != 0 || ends == 0) break;
                }
                const int at = std::countr_zero(ends);
                const bool lineEnd = (lineFeeds >> at) & 1;
                ends &= ends - 1;
                if (lineEnd != (column + 1 == columnCount)) break;
                const char* end = window + at;
                const auto length = static_cast<std::size_t>(end - cell);
                if (length <= 8) {
                    if (!parseCellOfLength(cell, length, numbers[column][rows])) break;
                } else if (parseShortCell(cell, numbers[column][rows]) != end) {
                    break;
                }
                cell = end + 1;
            }
            if (column != columnCount) break;
            position = static_cast<std::size_t>(cell - base);
            ++rows;
        }
        return rows != rowsBefore;
    }

    // A cell of a text column, or a numeric cell that parseShortCell leaves to the general reading.
    void readCell(std::size_t& position, Variable& variable, std::size_t row) {
        if (variable.kind == VariableKind::Numeric) {
            if (isCellEnd(position)) {
                variable.numbers[row] = missing;
                return;
            }
            if (bytes_[position] != '"') {
                double value;
                const char* end = parseNumber(bytes_.data() + position, bytes_.data() + bytes_.size(), value);
                const auto after = static_cast<std::size_t>(end - bytes_.data());
                if (end != nullptr && isCellEnd(after)) {
                    variable.numbers[row] = value;
                    position = after;
                    return;
                }
            }
            const Field field = scanField(position);
            const std::string_view content = bytes_.substr(field.begin, field.end - field.begin);
            double value;
            if (content.empty()) {
                variable.numbers[row] = missing;
                return;
            }
            if (!field.hasDoubledQuotes && parseWholeNumber(content, value)) {
                variable.numbers[row] = value;
                return;
            }
            makeText(variable, row, field.start);
            variable.texts.push_back(fieldText(field));
            return;
        }
        variable.texts.push_back(fieldText(scanField(position)));
    }

    // A column turns out to be text: its earlier cells are read again as texts, as written, in
    // one pass over the earlier rows once the whole file has been read (readEarlierTexts), so
    // that columns turning to text late cost one pass, not one each.
    void makeText(Variable& variable, std::size_t rowsBefore, std::size_t position) {
        ++textColumns_;
        checkColumnMemory(position, rowsBefore + 1);
        variable.kind = VariableKind::Text;
        variable.firstTextRow = rowsBefore;
        variable.numbers = {};
        const auto room = static_cast<std::size_t>(std::min<std::uint64_t>(rows_, largestRowCount()));
        variable.texts.reserve(std::max(room, rowsBefore + 1));
        variable.texts.resize(rowsBefore);
        textsToReadAgain_ = std::max(textsToReadAgain_, rowsBefore);
    }

    // The rows before textsToReadAgain_ were read already, so they are well formed.
    void readEarlierTexts(std::vector<Variable>& variables) const {
        std::size_t at = firstRowStart_;
        for (std::size_t row = 0; row < textsToReadAgain_; ++row) {
            for (std::size_t column = 0;; ++column) {
                const Field field = scanField(at);
                Variable& variable = variables[column];
                if (variable.kind == VariableKind::Text && row < variable.firstTextRow)
                    variable.texts[row] = fieldText(field);
                if (isLineEnd(at)) break;
                ++at;
            }
            skipLineEnd(at);
        }
    }

    std::size_t expectedRows(std::size_t position, std::size_t firstRow, std::size_t rows) const {
        const double bytesPerRow = static_cast<double>(position - firstRow) / static_cast<double>(rows);
        return static_cast<std::size_t>(static_cast<double>(bytes_.size() - firstRow) / bytesPerRow * 1.05) + 16;
    }

    // Refuses, before they are made, columns of more memory than a data file may take.
    void checkColumnMemory(std::size_t position, std::size_t rows) const {
        if (static_cast<std::uint64_t>(rows) > largestRowCount())
            fail(position, "the file has more cells than the host reads: its columns would need more than " +
                               byteSizeText(maxDataColumnBytes) + " of memory");
    }

    // The most rows that the columns may hold within maxDataColumnBytes.
    std::uint64_t largestRowCount() const {
        const std::uint64_t bytesPerRow =
            (columnCount_ - textColumns_) * sizeof(double) + textColumns_ * sizeof(std::string);
        return bytesPerRow == 0 ? std::numeric_limits<std::uint64_t>::max() : maxDataColumnBytes / bytesPerRow;
    }

    // Numeric columns are written by row, so they hold room for more rows than read so far
    // (rows_); text columns grow by appending.
    void makeRoom(std::size_t position, std::size_t rows, std::size_t expected, std::vector<Variable>& variables) {
        checkColumnMemory(position, rows + 1);
        rows_ = std::max({expected, rows + rows / 2, rowsBeforeReserving});
        rows_ = static_cast<std::size_t>(std::min<std::uint64_t>(rows_, largestRowCount()));
        for (auto& variable : variables) {
            if (variable.kind == VariableKind::Text) {
                variable.texts.reserve(rows_);
                continue;
            }
            NumberColumn numbers;
            numbers.reserve(rows_);
            numbers.assign(variable.numbers.begin(), variable.numbers.begin() + static_cast<std::ptrdiff_t>(rows));
            numbers.resize(rows_);
            variable.numbers = std::move(numbers);
        }
    }

    [[noreturn]] void fail(std::size_t offset, const std::string& what) const {
        std::size_t line = 1;
        std::size_t lineStart = origin_;
        for (std::size_t i = origin_; i < offset && i < bytes_.size(); ++i)
            if (bytes_[i] == '\n' || (bytes_[i] == '\r' && (i + 1 == bytes_.size() || bytes_[i + 1] != '\n'))) {
                ++line;
                lineStart = i + 1;
            }
        std::size_t column = 1;
        for (std::size_t i = lineStart; i < offset && i < bytes_.size(); ++i)
            if ((static_cast<unsigned char>(bytes_[i]) & 0xC0) != 0x80) ++column;
        runtime::raise(ErrorCode::HostFileFormat, quotedPathForMessage(fileName_) + ", line " + std::to_string(line) +
                                                      ", column " + std::to_string(column) + ": " + what);
    }

    std::string_view bytes_;
    std::string_view fileName_;
    bool plainRowsFirst_;
    std::size_t origin_ = 0;
    std::size_t firstRowStart_ = 0;
    std::size_t rows_ = 0;  // rows that the numeric columns have room for
    std::size_t columnCount_ = 0;
    std::size_t textColumns_ = 0;
    std::size_t textsToReadAgain_ = 0;  // the earlier rows of columns that turned to text
};

}  // namespace

DataSet parseCsv(std::string_view bytes, std::string_view fileName) { return CsvParser(bytes, fileName, true).parse(); }

DataSet parseCsvGenerally(std::string_view bytes, std::string_view fileName) {
    return CsvParser(bytes, fileName, false).parse();
}

DataSet readDataFile(std::string_view path) {
    if (std::optional<DataSet> data = readPlainNumericFile(path, parseCsvGenerally)) return std::move(*data);
    const FileBytes bytes = readWholeFileInParallel(path, maxDataFileBytes);
    return parseCsv(bytes.view(), path);
}

}  // namespace host::engine
