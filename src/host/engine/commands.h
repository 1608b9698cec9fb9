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

#include "host/engine/correlations.h"

#include <string>
#include <string_view>
#include <vector>

namespace host::engine {

struct DataSet;

struct CorrelationsCommand {
    std::string text;             // the command as written, full stop included
    std::vector<int> variables;   // indexes into the data set, in the order named
    Tails tails = Tails::Two;
    bool flagSignificant = true;
    MissingValues missingValues = MissingValues::Pairwise;
};

// Reads every command of the text and checks it against the data set (nullptr when no data file
// is open). HostCommandError naming the word and its line and column at the first fault; then
// no command is returned. The text is UTF-8; columns count 16-bit units, as the applets count
// the characters of a text.
std::vector<CorrelationsCommand> parseCommands(std::string_view text, const DataSet* data);

}  // namespace host::engine
