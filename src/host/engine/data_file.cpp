#include "host/engine/data_file.h"

#include "host/engine/files.h"
#include "host/engine/text_checks.h"
#include "runtime/errors.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>  // every x86-64 processor has SSE2; a 32-bit build may lack it
#endif

namespace host::engine {
namespace {

using runtime::ErrorCode;

constexpr std::string_view utf8ByteOrderMark = "\xEF\xBB\xBF";
constexpr double missing = std::numeric_limits<double>::quiet_NaN();
// Rows read before the columns reserve room for the rest of the file.
constexpr std::size_t rowsBeforeReserving = 64;
// Bytes that parseShortCell may read from the start of a cell.
constexpr std::size_t shortCellReach = 18;
// Bytes after a row's start that readShortRows may read: a window of 64 and the next one, and a
// short cell that starts at the end of that.
constexpr std::size_t shortRowsReach = 128 + shortCellReach;

struct Field {
    std::size_t start;  // the cell's first byte, opening quote included
    std::size_t begin;  // its content, quotes excluded
    std::size_t end;
    bool hasDoubledQuotes;
};

constexpr double exactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr std::uint64_t largestExactMantissa = std::uint64_t{1} << 53;

// The common case of a data file, a plain decimal such as -12 or 3.25 with few digits, read
// directly: a mantissa below 2^53 divided by an exact power of ten is one correctly rounded
// operation, so the result is the same double that std::from_chars gives. The standard
// library's from_chars here costs about 45 ns a number, ten times this. Anything else (an
// exponent, many digits) goes to from_chars. Gives the end of the number, or nullptr.
const char* parsePlainDecimal(const char* first, const char* last, double& value) {
    const char* p = first;
    const bool negative = p != last && *p == '-';
    if (negative) ++p;
    std::uint64_t mantissa = 0;
    int digits = 0, fractionDigits = 0;
    const char* digitsStart = p;
    while (p != last && *p >= '0' && *p <= '9' && digits < 19) {
        mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p++ - '0');
        ++digits;
    }
    bool anyDigit = p != digitsStart;
    if (p != last && *p == '.') {
        const char* fractionStart = ++p;
        while (p != last && *p >= '0' && *p <= '9' && digits < 19) {
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p++ - '0');
            ++digits;
        }
        fractionDigits = static_cast<int>(p - fractionStart);
        anyDigit = anyDigit || fractionDigits > 0;
    }
    if (!anyDigit || mantissa > largestExactMantissa || fractionDigits > 22) return nullptr;
    if (p != last && ((*p >= '0' && *p <= '9') || *p == 'e' || *p == 'E' || *p == '.')) return nullptr;
    const double magnitude = static_cast<double>(mantissa) / exactPowersOfTen[fractionDigits];
    value = negative ? -magnitude : magnitude;
    return p;
}

constexpr std::uint64_t asciiZeros = 0x3030303030303030ull;

// Which of the eight bytes (the first in the lowest byte) are not ASCII digits: the high bit of
// each such byte is set. The sums stay within their bytes, so each byte is judged alone.
std::uint64_t nonDigitBytes(std::uint64_t bytes) {
    constexpr std::uint64_t highBits = 0x8080808080808080ull;
    const std::uint64_t low = bytes & ~highBits;
    const std::uint64_t fromZero = low + 0x5050505050505050ull;  // high bit set from '0' (0x30) up
    const std::uint64_t fromColon = low + 0x4646464646464646ull;  // and from the byte after '9' up
    return (bytes | ~fromZero | fromColon) & highBits;
}

// How many of the eight bytes, from the first, are ASCII digits (0 to 8).
int leadingDigits(std::uint64_t bytes) {
    const std::uint64_t nonDigits = nonDigitBytes(bytes);
    return nonDigits == 0 ? 8 : std::countr_zero(nonDigits) / 8;
}

// The value of the first `count` (0 to 8) bytes, all digits: they are moved to the top so that
// the zeros below them read as leading zeros, then combined eight at a time.
std::uint64_t leadingDigitsValue(std::uint64_t bytes, int count) {
    const std::uint64_t below = count == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * count)) - 1;
    const int half = 4 * (8 - count);  // the shift by 8 * (8 - count) in two, as 64 may be among them
    std::uint64_t digits = ((bytes - asciiZeros) & below) << half << half;
    digits = digits * 10 + (digits >> 8);
    return (((digits & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
            (((digits >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >> 32;
}

std::uint64_t load8(const char* p) {
    std::uint64_t bytes;
    std::memcpy(&bytes, p, sizeof bytes);
    return bytes;
}

constexpr std::uint64_t integerPowersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

// The unquoted numeric cell of a row as data files mostly hold it: empty, or an optional minus
// and at most seven digits before and seven after a point, followed by a comma or a line end.
// Digits are found and combined a word at a time, so the varying lengths of the cells cost no
// mispredicted branches. At most 18 bytes from p are read; the caller ensures they exist. The
// value is exactly parsePlainDecimal's (a mantissa below 10^14 divided by an exact power of
// ten). Gives the cell's end, or nullptr for the general reading to take the cell.
inline const char* parseShortCell(const char* p, double& value) {
    const char first = *p;
    if (first == ',' || first == '\n' || first == '\r') {
        value = std::numeric_limits<double>::quiet_NaN();
        return p;
    }
    const bool negative = first == '-';
    p += negative;
    const std::uint64_t integerBytes = load8(p);
    const int integerDigits = leadingDigits(integerBytes);
    if (integerDigits == 8) return nullptr;
    std::uint64_t mantissa = leadingDigitsValue(integerBytes, integerDigits);
    p += integerDigits;
    int fractionDigits = 0;
    if (*p == '.') {
        const std::uint64_t fractionBytes = load8(p + 1);
        fractionDigits = leadingDigits(fractionBytes);
        if (fractionDigits == 8) return nullptr;
        mantissa = mantissa * integerPowersOfTen[fractionDigits] + leadingDigitsValue(fractionBytes, fractionDigits);
        p += 1 + fractionDigits;
    }
    if (integerDigits + fractionDigits == 0) return nullptr;
    if (*p != ',' && *p != '\n' && *p != '\r') return nullptr;
    const double magnitude = static_cast<double>(static_cast<std::int64_t>(mantissa)) / exactPowersOfTen[fractionDigits];
    value = negative ? -magnitude : magnitude;
    return p;
}

// A numeric cell whose length is known (from the separators found around it), of at most eight
// bytes, read as parseShortCell would read it, from one load and with one combination of its
// digits: an optional minus, digits and at most one point. Gives false for the general reading.
inline bool parseCellOfLength(const char* p, std::size_t length, double& value) {
    if (length == 0) {
        value = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    std::uint64_t bytes = load8(p);
    const bool negative = (bytes & 0xFF) == '-';
    bytes = (bytes >> (4 * negative)) >> (4 * negative);
    const int count = static_cast<int>(length) - negative;
    const std::uint64_t inCell = count == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * count)) - 1;
    const std::uint64_t nonDigits = nonDigitBytes(bytes) & inCell;
    int fractionDigits = 0;
    if (nonDigits != 0) {
        // One point, taken out: the digits after it move down a byte onto it.
        const int point = std::countr_zero(nonDigits) / 8;
        if ((nonDigits & (nonDigits - 1)) != 0 || ((bytes >> (8 * point)) & 0xFF) != '.') return false;
        const std::uint64_t before = (std::uint64_t{1} << (8 * point)) - 1;
        bytes = (bytes & before) | ((bytes >> 8) & ~before);
        fractionDigits = count - point - 1;
    }
    const int digits = count - (nonDigits != 0);
    if (digits <= 0) return false;
    const auto mantissa = static_cast<std::int64_t>(leadingDigitsValue(bytes, digits));
    const double magnitude = static_cast<double>(mantissa) / exactPowersOfTen[fractionDigits];
    value = negative ? -magnitude : magnitude;
    return true;
}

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

// Reads a number at first; gives its end, or nullptr when no finite number starts there.
const char* parseNumber(const char* first, const char* last, double& value) {
    if (const char* end = parsePlainDecimal(first, last, value)) return end;
    const auto [end, error] = std::from_chars(first, last, value);
    return error == std::errc() && std::isfinite(value) ? end : nullptr;
}

// Reads a number that fills the whole text, as a numeric cell must.
bool parseWholeNumber(std::string_view text, double& value) {
    const char* last = text.data() + text.size();
    return parseNumber(text.data(), last, value) == last;
}

class CsvParser {
public:
    CsvParser(std::string_view bytes, std::string_view fileName) : bytes_(bytes), fileName_(fileName) {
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
        if (!field.hasDoubledQuotes) return std::string(content);
        std::string unescaped;
        unescaped.reserve(content.size());
        for (std::size_t i = 0; i < content.size(); ++i) {
            unescaped.push_back(content[i]);
            if (content[i] == '"') ++i;
        }
        return unescaped;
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
            std::vector<double> numbers;
            numbers.reserve(rows_);
            adviseHugePages(numbers.data(), rows_ * sizeof(double));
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
        runtime::raise(ErrorCode::HostFileFormat, "\"" + std::string(fileName_) + "\", line " + std::to_string(line) +
                                                      ", column " + std::to_string(column) + ": " + what);
    }

    std::string_view bytes_;
    std::string_view fileName_;
    std::size_t origin_ = 0;
    std::size_t firstRowStart_ = 0;
    std::size_t rows_ = 0;  // rows that the numeric columns have room for
    std::size_t columnCount_ = 0;
    std::size_t textColumns_ = 0;
    std::size_t textsToReadAgain_ = 0;  // the earlier rows of columns that turned to text
};

}  // namespace

bool Variable::isMissing(std::size_t row) const {
    return kind == VariableKind::Numeric ? std::isnan(numbers[row]) : texts[row].empty();
}

std::string Variable::text(std::size_t row) const {
    if (kind == VariableKind::Text) return texts[row];
    if (std::isnan(numbers[row])) return {};
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, numbers[row]);
    return std::string(buffer, result.ptr);
}

int DataSet::indexOf(std::string_view name) const {
    for (std::size_t i = 0; i < variables.size(); ++i)
        if (equalIgnoringCase(variables[i].name, name)) return static_cast<int>(i);
    return -1;
}

DataSet parseCsv(std::string_view bytes, std::string_view fileName) { return CsvParser(bytes, fileName).parse(); }

DataSet readDataFile(std::string_view path) {
    const FileBytes bytes = readWholeFile(path, maxDataFileBytes);
    return parseCsv(bytes.view(), path);
}

}  // namespace host::engine
