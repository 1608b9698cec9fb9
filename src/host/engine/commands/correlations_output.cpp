/*
 * Runs one parsed command and wraps the result as four output items: log, title, notes and pivot
 * table. runCorrelations collects a pointer to each named column, has correlate() compute the
 * whole matrix once, and passes that matrix to correlationsTable for layout and flags. The
 * variable indexes are used without a check, so the command must have been parsed against the same
 * data set.
 */
#include "host/engine/commands/correlations_output.h"

#include "host/engine/data/data_file.h"

#include <charconv>
#include <cmath>
#include <string>

namespace host::engine {
namespace {

constexpr char lineBreak[] = "\r\n";
constexpr double strongLevel = 0.01;
// Both levels are strict bounds: a p of exactly 0.05 gets no flag, and one of exactly 0.01 gets a
// single star.
constexpr double significanceLevel = 0.05;
constexpr double smallestShownP = 0.001;
constexpr char strongFlag[] = "**";
constexpr char significantFlag[] = "*";

std::string tailsWords(Tails tails) { return tails == Tails::Two ? "two-tailed" : "one-tailed"; }

// Cell texts are data that scripts and .kno files keep: the same digits and "." under every locale
// and on both platforms, which the C library's printf does not give once a program sets a locale.
std::string fixed3(double value) {
    // Ample for coefficients and probabilities, which take at most six characters, as in "-0.123".
    // to_chars writes no terminating null, so the string is cut at result.ptr.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
    return std::string(buffer, result.ptr);
}

std::string pText(double p) { return p < smallestShownP ? "<0.001" : fixed3(p); }

std::string notesText(const CorrelationsCommand& command, const DataSet& data, std::string_view dataFileName) {
    const std::string missing = command.missingValues == MissingValues::Pairwise
                                    ? "each pair uses the cases where both of its variables are present"
                                    : "only the cases where every named variable is present are used";
    const std::string lines[] = {
        "Data file: " + std::string(dataFileName),
        "Cases in the file: " + std::to_string(data.caseCount),
        "Missing values: " + missing,
        "p values: " + tailsWords(command.tails) + ", from Student's t with N - 2 degrees of freedom",
        "Command: " + command.text,
    };
    std::string text;
    for (const std::string& line : lines) {
        // The break goes before each line but the first, so the text does not end with one.
        if (!text.empty()) text += lineBreak;
        text += line;
    }
    return text;
}

// Lays out 3k rows by k columns in three blocks: r, then p, then N. For k = 2 the pair (0, 1)
// fills column 1 of rows 0, 2 and 4.
std::unique_ptr<PivotTable> correlationsTable(const CorrelationsCommand& command, const DataSet& data,
                                              const CorrelationMatrix& matrix) {
    const auto k = static_cast<std::int32_t>(command.variables.size());
    std::vector<std::string> names;
    for (const int index : command.variables) names.push_back(data.variables[static_cast<std::size_t>(index)].name);
    std::vector<std::string> rows;
    const std::string pHeading = "p (" + tailsWords(command.tails) + ")";
    // The order of these headings must agree with the row offsets 0, k and 2k used for the cells
    // below.
    for (const std::string& heading : {std::string("Pearson r"), pHeading, std::string("N")})
        for (const std::string& name : names) rows.push_back(heading + ": " + name);

    auto table = std::make_unique<PivotTable>(correlationsLabel, std::move(rows), names);
    bool anyStrong = false, anySignificant = false, anyEmpty = false;
    for (std::int32_t i = 0; i < k; ++i)
        for (std::int32_t j = 0; j < k; ++j) {
            const double r = matrix.coefficient(i, j), p = matrix.pValue(i, j);
            const auto n = matrix.caseCount(i, j);
            // Stays empty for an undefined coefficient, while the cell's value is still the NaN
            // itself.
            std::string rText;
            if (!std::isnan(r)) rText = fixed3(r);
            else anyEmpty = true;
            // Uses the unrounded p, so 0.0499 is flagged although its own cell shows "0.050".
            if (command.flagSignificant && !std::isnan(p) && p < significanceLevel) {
                const bool strong = p < strongLevel;
                rText += strong ? strongFlag : significantFlag;
                (strong ? anyStrong : anySignificant) = true;
            }
            table->setCell(i, j, r, rText);
            table->setCell(k + i, j, p, std::isnan(p) ? std::string() : pText(p));
            table->setCell(2 * k + i, j, static_cast<double>(n), std::to_string(n));
        }
    const std::string tails = tailsWords(command.tails);
    // Footnotes explain only marks that occur in this table; with flagging off, neither of the
    // first two appears.
    if (anyStrong)
        table->addFootnote(std::string(strongFlag) + " The coefficient differs from zero at the 0.01 level (" + tails + ").");
    if (anySignificant)
        table->addFootnote(std::string(significantFlag) + " The coefficient differs from zero at the 0.05 level (" + tails +
                           ").");
    if (anyEmpty)
        table->addFootnote("An empty coefficient: a variable is constant over the pair's cases, or fewer than three "
                           "cases have both values.");
    return table;
}

}  // namespace

std::vector<std::unique_ptr<OutputItem>> runCorrelations(const CorrelationsCommand& command, const DataSet& data,
                                                         std::string_view dataFileName) {
    // Filled in the order of command.variables, so row and column i of the matrix belong to the
    // i-th named variable, which correlationsTable relies on for its headings.
    std::vector<const double*> columns;
    for (const int index : command.variables) columns.push_back(data.variables[static_cast<std::size_t>(index)].numbers.data());
    const CorrelationMatrix matrix = correlate(columns, data.caseCount, command.missingValues, command.tails);

    std::vector<std::unique_ptr<OutputItem>> items;
    items.push_back(std::make_unique<OutputItem>(ItemType::Log, "Log", command.text));
    items.push_back(std::make_unique<OutputItem>(ItemType::Title, "Title", correlationsLabel));
    items.push_back(std::make_unique<OutputItem>(ItemType::Notes, "Notes", notesText(command, data, dataFileName)));
    items.push_back(std::make_unique<OutputItem>(correlationsLabel, correlationsTable(command, data, matrix)));
    return items;
}

}  // namespace host::engine
