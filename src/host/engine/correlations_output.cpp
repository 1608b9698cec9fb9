/*
 * Turns a CORRELATIONS command into its output items: pointers to the named variables' numbers go
 * to correlate, and the matrix that comes back is laid out as a table, placed after a log, a title
 * and notes. Matrix indices, table columns and the rows within each block follow the order of
 * command.variables, so that order ties the steps together. Coefficients and p values that are NaN
 * become empty text, and a footnote is added only when some cell calls for it.
 */
#include "host/engine/correlations_output.h"

#include "host/engine/data_file.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace host::engine {
namespace {

constexpr char lineBreak[] = "\r\n";
constexpr double strongLevel = 0.01;
constexpr double significanceLevel = 0.05;
// Without this limit a p of 0.0004 would be printed as 0.000, as if it were zero.
constexpr double smallestShownP = 0.001;
constexpr char strongFlag[] = "**";
constexpr char significantFlag[] = "*";

QString tailsWords(Tails tails) { return tails == Tails::Two ? QStringLiteral("two-tailed") : QStringLiteral("one-tailed"); }

// Rounds to three decimals, so the text can hide on which side of a limit a value lies;
// comparisons must use the unrounded number.
std::string fixed3(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.3f", value);
    return buffer;
}

std::string pText(double p) { return p < smallestShownP ? "<0.001" : fixed3(p); }

QString notesText(const CorrelationsCommand& command, const DataSet& data, const QString& dataFileName) {
    const QString missing = command.missingValues == MissingValues::Pairwise
                                ? QStringLiteral("each pair uses the cases where both of its variables are present")
                                : QStringLiteral("only the cases where every named variable is present are used");
    // Each line makes a single arg call, so a %1 inside the file name or the command text is not
    // taken for a place to fill.
    QStringList lines{
        QStringLiteral("Data file: %1").arg(dataFileName),
        QStringLiteral("Cases in the file: %1").arg(data.caseCount),
        QStringLiteral("Missing values: %1").arg(missing),
        QStringLiteral("p values: %1, from Student's t with N - 2 degrees of freedom").arg(tailsWords(command.tails)),
        QStringLiteral("Command: %1").arg(command.text),
    };
    return lines.join(QLatin1String(lineBreak));
}

std::unique_ptr<PivotTable> correlationsTable(const CorrelationsCommand& command, const DataSet& data,
                                              const CorrelationMatrix& matrix) {
    const auto k = static_cast<std::int32_t>(command.variables.size());
    QStringList names;
    for (const int index : command.variables) names.push_back(data.variables[static_cast<std::size_t>(index)].name);
    QStringList rows;
    const QString pHeading = QStringLiteral("p (%1)").arg(tailsWords(command.tails));
    // The heading order must match the row offsets given to setCell below: with three variables,
    // the p values of the second one are in row 3 + 1 = 4.
    for (const QString& heading : {QStringLiteral("Pearson r"), pHeading, QStringLiteral("N")})
        for (const QString& name : names) rows.push_back(heading + QStringLiteral(": ") + name);

    auto table = std::make_unique<PivotTable>(QString::fromLatin1(correlationsLabel), rows, names);
    bool anyStrong = false, anySignificant = false, anyEmpty = false;
    for (std::int32_t i = 0; i < k; ++i)
        for (std::int32_t j = 0; j < k; ++j) {
            const double r = matrix.coefficient(i, j), p = matrix.pValue(i, j);
            const auto n = matrix.caseCount(i, j);
            std::string rText;
            if (!std::isnan(r)) rText = fixed3(r);
            else anyEmpty = true;
            // The unrounded p decides: 0.0496 is printed as 0.050 and still gets a star. The
            // diagonal has a NaN p value from correlate, so it is not flagged.
            if (command.flagSignificant && !std::isnan(p) && p < significanceLevel) {
                // A cell gets one mark: p = 0.004 gives ** and sets anyStrong alone, so the 0.05
                // footnote appears only if another cell has a single star.
                const bool strong = p < strongLevel;
                rText += strong ? strongFlag : significantFlag;
                (strong ? anyStrong : anySignificant) = true;
            }
            table->setCell(i, j, r, rText);
            // An empty p does not set anyEmpty, because a diagonal cell has one even when its
            // coefficient is defined.
            table->setCell(k + i, j, p, std::isnan(p) ? std::string() : pText(p));
            table->setCell(2 * k + i, j, static_cast<double>(n), std::to_string(n));
        }
    const QString tails = tailsWords(command.tails);
    if (anyStrong)
        table->addFootnote(QStringLiteral("%1 The coefficient differs from zero at the 0.01 level (%2).")
                               .arg(QLatin1String(strongFlag), tails));
    if (anySignificant)
        table->addFootnote(QStringLiteral("%1 The coefficient differs from zero at the 0.05 level (%2).")
                               .arg(QLatin1String(significantFlag), tails));
    if (anyEmpty)
        table->addFootnote(QStringLiteral("An empty coefficient: a variable is constant over the pair's cases, or "
                                          "fewer than three cases have both values."));
    return table;
}

}  // namespace

std::vector<std::unique_ptr<OutputItem>> runCorrelations(const CorrelationsCommand& command, const DataSet& data,
                                                         const QString& dataFileName) {
    // The pointers refer to data's own arrays, so data must stay unchanged until correlate
    // returns. The indices are not checked here and must be valid.
    std::vector<const double*> columns;
    for (const int index : command.variables) columns.push_back(data.variables[static_cast<std::size_t>(index)].numbers.data());
    const CorrelationMatrix matrix = correlate(columns, data.caseCount, command.missingValues, command.tails);

    std::vector<std::unique_ptr<OutputItem>> items;
    items.push_back(std::make_unique<OutputItem>(ItemType::Log, QStringLiteral("Log"), command.text));
    items.push_back(std::make_unique<OutputItem>(ItemType::Title, QStringLiteral("Title"),
                                                 QString::fromLatin1(correlationsLabel)));
    items.push_back(std::make_unique<OutputItem>(ItemType::Notes, QStringLiteral("Notes"),
                                                 notesText(command, data, dataFileName)));
    items.push_back(std::make_unique<OutputItem>(QString::fromLatin1(correlationsLabel),
                                                 correlationsTable(command, data, matrix)));
    return items;
}

}  // namespace host::engine
