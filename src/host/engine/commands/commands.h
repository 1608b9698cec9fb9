// The command language. A command ends with a full stop; keywords and variable names match
// without regard to case. The one command is
//
//   CORRELATIONS /VARIABLES=a b c ... [x TO y ...]
//                [/PRINT={TWOTAIL|ONETAIL} {NOSIG|SIG}]
//                [/MISSING={PAIRWISE|LISTWISE}] .
//
// with TWOTAIL, NOSIG and PAIRWISE as defaults. "x TO y" names x, y and every variable between
// them in the data file. NOSIG flags the significant coefficients, SIG leaves them unflagged.
// The "=" after a subcommand may be left out.
#pragma once

#include "host/engine/statistics/correlations.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host::engine {

struct DataSet;

// The longest commands text that the host reads.
inline constexpr std::size_t maxCommandBytes = std::size_t{16} << 20;
// The most cells of a CORRELATIONS table (3k x k for k variables): its table, its sums and its
// matrices take about 100 bytes a cell, so this keeps a command within a few GB of memory.
inline constexpr std::uint64_t maxCorrelationCells = std::uint64_t{1} << (sizeof(void*) >= 8 ? 24 : 21);
// What the commands of one text (one call) may make together: tables of as many cells as one
// command may make, and this many commands (four items each), so that one call can neither fill
// the memory nor keep the host from its other callers for minutes.
inline constexpr std::uint64_t maxCorrelationCellsPerCall = maxCorrelationCells;
inline constexpr std::size_t maxCommandsPerCall = 10000;

struct CorrelationsCommand {
    std::string text;             // the command as written, full stop included
    std::vector<int> variables;   // indexes into the data set, in the order named
    Tails tails = Tails::Two;
    bool flagSignificant = true;
    MissingValues missingValues = MissingValues::Pairwise;
};

// Reads every command of the text and checks it against the data set (nullptr when no data file
// is open). HostCommandError naming the word and its line and column at the first fault, or for
// a text longer than maxCommandBytes, a table of more than maxCorrelationCells, or commands past
// maxCommandsPerCall or maxCorrelationCellsPerCall; then no
// command is returned. The text is UTF-8; columns count 16-bit units, as the applets count
// the characters of a text.
std::vector<CorrelationsCommand> parseCommands(std::string_view text, const DataSet* data);

}  // namespace host::engine
