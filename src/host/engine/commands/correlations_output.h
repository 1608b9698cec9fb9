// The output of CORRELATIONS: a log of the command, a title, notes and the "Correlations" table.
#pragma once

#include "host/engine/commands/commands.h"
#include "host/engine/documents/output.h"

#include <memory>
#include <string_view>
#include <vector>

namespace host::engine {

struct DataSet;

inline constexpr char correlationsLabel[] = "Correlations";

// The table's data cells: three blocks of one row per variable (coefficients, then p values,
// then case counts), one column per variable, so a row's index mod the number of variables is
// its variable.
std::vector<std::unique_ptr<OutputItem>> runCorrelations(const CorrelationsCommand& command, const DataSet& data,
                                                         std::string_view dataFileName);

}  // namespace host::engine
