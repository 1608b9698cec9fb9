#include "host/engine/data_file.h"

#include "host/engine/files.h"
#include "host/engine/text_checks.h"
#include "runtime/errors.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace host::engine {
namespace {

using runtime::ErrorCode;

constexpr std::string_view utf8ByteOrderMark = "\xEF\xBB\xBF";
constexpr double missing = std::numeric_limits<double>::quiet_NaN();
// Rows read before the columns reserve room for the rest of the file.
constexpr std::size_t rowsBeforeReserving = 64;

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
    CsvParser(std::string_view bytes, const QString& fileName) : bytes_(bytes), fileName_(fileName) {
        if (bytes_.substr(0, utf8ByteOrderMark.size()) == utf8ByteOrderMark) origin_ = utf8ByteOrderMark.size();
    }

    DataSet parse() {
        std::size_t position = origin_;
        if (position == bytes_.size())
            fail(position, QStringLiteral("the file is empty; its first row must name the variables"));
        DataSet data;
        readHeader(position, data);
        readRows(position, data);
        return data;
    }

private:
    bool isLineEnd(std::size_t at) const {
        return at == bytes_.size() || bytes_[at] == '\n' ||
               (bytes_[at] == '\r' && at + 1 < bytes_.size() && bytes_[at + 1] == '\n');
    }
    bool isCellEnd(std::size_t at) const { return isLineEnd(at) || bytes_[at] == ','; }
    void skipLineEnd(std::size_t& at) const {
        if (at < bytes_.size()) at += bytes_[at] == '\r' ? 2 : 1;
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
                    fail(field.start, QStringLiteral("the quoted cell that starts here has no closing quote"));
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
                fail(at, QStringLiteral("text follows the closing quote of a cell; double a quote that belongs "
                                        "to the text"));
            return field;
        }
        std::size_t cursor = at;
        while (cursor < bytes_.size() && bytes_[cursor] != ',' && bytes_[cursor] != '\n') {
            if (bytes_[cursor] == '"')
                fail(cursor, QStringLiteral("a quote inside an unquoted cell; quote the whole cell and double "
                                            "the quote"));
            ++cursor;
        }
        field.end = cursor;
        if (cursor < bytes_.size() && bytes_[cursor] == '\n' && cursor > at && bytes_[cursor - 1] == '\r')
            --field.end;
        at = field.end;
        return field;
    }

    // The cell's text, its doubled quotes made single, checked to be text.
    QString fieldText(const Field& field) const {
        const std::string_view content = bytes_.substr(field.begin, field.end - field.begin);
        if (const void* zero = std::memchr(content.data(), '\0', content.size()))
            fail(field.begin + static_cast<std::size_t>(static_cast<const char*>(zero) - content.data()),
                 QStringLiteral("this is not a text file: it holds a zero byte"));
        if (const std::size_t invalid = firstInvalidUtf8(content); invalid != std::string_view::npos)
            fail(field.begin + invalid, QStringLiteral("this is not UTF-8 text; save the file as UTF-8"));
        if (!field.hasDoubledQuotes) return QString::fromUtf8(content.data(), static_cast<qsizetype>(content.size()));
        std::string unescaped;
        unescaped.reserve(content.size());
        for (std::size_t i = 0; i < content.size(); ++i) {
            unescaped.push_back(content[i]);
            if (content[i] == '"') ++i;
        }
        return QString::fromStdString(unescaped);
    }

    void readHeader(std::size_t& position, DataSet& data) const {
        for (;;) {
            const Field field = scanField(position);
            QString name = fieldText(field);
            const auto column = data.variables.size() + 1;
            if (name.isEmpty())
                fail(field.start, QStringLiteral("column %1 has no variable name; the first row must name every "
                                                 "column").arg(column));
            if (const int earlier = data.indexOf(name); earlier >= 0)
                fail(field.start, QStringLiteral("the variable name \"%1\" is used twice, in columns %2 and %3; "
                                                 "names must differ also without regard to case")
                                      .arg(name).arg(earlier + 1).arg(column));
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
        std::size_t rows = 0;
        while (position < bytes_.size()) {
            if (rows == rowsBeforeReserving) reserveForTheRest(position, firstRow, rows, variables);
            rowStarts_.push_back(position);
            for (std::size_t column = 0;; ++column) {
                readCell(position, variables[column], column, rows);
                if (isLineEnd(position)) {
                    if (column + 1 != columnCount)
                        fail(position, QStringLiteral("this row ends after %1 of the %2 cells that the first "
                                                      "row names").arg(column + 1).arg(columnCount));
                    skipLineEnd(position);
                    break;
                }
                if (column + 1 == columnCount)
                    fail(position, QStringLiteral("this row has more cells than the %1 variables that the first "
                                                  "row names").arg(columnCount));
                ++position;
            }
            ++rows;
        }
        data.caseCount = rows;
    }

    void readCell(std::size_t& position, Variable& variable, std::size_t column, std::size_t row) {
        if (variable.kind == VariableKind::Numeric) {
            if (isCellEnd(position)) {
                variable.numbers.push_back(missing);
                return;
            }
            if (bytes_[position] != '"') {
                double value;
                const char* end = parseNumber(bytes_.data() + position, bytes_.data() + bytes_.size(), value);
                const auto after = static_cast<std::size_t>(end - bytes_.data());
                if (end != nullptr && isCellEnd(after)) {
                    variable.numbers.push_back(value);
                    position = after;
                    return;
                }
            }
            const Field field = scanField(position);
            const std::string_view content = bytes_.substr(field.begin, field.end - field.begin);
            double value;
            if (content.empty()) {
                variable.numbers.push_back(missing);
                return;
            }
            if (!field.hasDoubledQuotes && parseWholeNumber(content, value)) {
                variable.numbers.push_back(value);
                return;
            }
            makeText(variable, column, row);
            variable.texts.push_back(fieldText(field));
            return;
        }
        variable.texts.push_back(fieldText(scanField(position)));
    }

    // A column turns out to be text: its earlier cells are read again as texts, as written.
    void makeText(Variable& variable, std::size_t column, std::size_t rowsBefore) const {
        variable.kind = VariableKind::Text;
        variable.numbers = {};
        variable.texts.reserve(rowsBefore + 1);
        for (std::size_t row = 0; row < rowsBefore; ++row) {
            std::size_t at = rowStarts_[row];
            for (std::size_t skipped = 0; skipped < column; ++skipped) {
                scanField(at);
                ++at;
            }
            variable.texts.push_back(fieldText(scanField(at)));
        }
    }

    void reserveForTheRest(std::size_t position, std::size_t firstRow, std::size_t rows,
                           std::vector<Variable>& variables) const {
        const double bytesPerRow = static_cast<double>(position - firstRow) / static_cast<double>(rows);
        const auto expected = static_cast<std::size_t>(static_cast<double>(bytes_.size() - firstRow) / bytesPerRow * 1.05) + 16;
        for (auto& variable : variables)
            variable.kind == VariableKind::Numeric ? variable.numbers.reserve(expected) : variable.texts.reserve(expected);
        rowStarts_.reserve(expected);
    }

    [[noreturn]] void fail(std::size_t offset, const QString& what) const {
        std::size_t line = 1;
        std::size_t lineStart = origin_;
        for (std::size_t i = origin_; i < offset && i < bytes_.size(); ++i)
            if (bytes_[i] == '\n') {
                ++line;
                lineStart = i + 1;
            }
        std::size_t column = 1;
        for (std::size_t i = lineStart; i < offset && i < bytes_.size(); ++i)
            if ((static_cast<unsigned char>(bytes_[i]) & 0xC0) != 0x80) ++column;
        runtime::raise(ErrorCode::HostFileFormat,
                       QStringLiteral("\"%1\", line %2, column %3: %4").arg(fileName_).arg(line).arg(column).arg(what));
    }

    std::string_view bytes_;
    const QString& fileName_;
    std::size_t origin_ = 0;
    mutable std::vector<std::size_t> rowStarts_;
};

}  // namespace

bool Variable::isMissing(std::size_t row) const {
    return kind == VariableKind::Numeric ? std::isnan(numbers[row]) : texts[row].isEmpty();
}

QString Variable::text(std::size_t row) const {
    if (kind == VariableKind::Text) return texts[row];
    if (std::isnan(numbers[row])) return {};
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, numbers[row]);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

int DataSet::indexOf(QStringView name) const {
    for (std::size_t i = 0; i < variables.size(); ++i)
        if (variables[i].name.compare(name, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
    return -1;
}

DataSet parseCsv(std::string_view bytes, const QString& fileName) { return CsvParser(bytes, fileName).parse(); }

DataSet readDataFile(const QString& path) {
    const QByteArray bytes = readWholeFile(path);
    return parseCsv(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), path);
}

}  // namespace host::engine
