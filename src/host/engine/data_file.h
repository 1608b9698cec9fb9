// Data files: CSV text (RFC 4180) in UTF-8 whose first row names the variables. An empty cell is a missing
// value; a column whose every present cell is a number is numeric, any other column is text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace host::engine {

enum class VariableKind { Numeric, Text };

// One column of a data file. A numeric column holds NaN for a missing case; a text column holds
// the cell texts, the empty text for a missing case.
struct Variable {
    std::string name;
    VariableKind kind = VariableKind::Numeric;
    std::vector<double> numbers;
    std::vector<std::string> texts;

    bool isMissing(std::size_t row) const;
    // The cell as the data window shows it: numbers in their shortest exact form.
    std::string text(std::size_t row) const;
};

struct DataSet {
    std::vector<Variable> variables;
    std::size_t caseCount = 0;

    // The variable's index, names compared without regard to case (Unicode's simple case
    // folding); -1 when there is none.
    int indexOf(std::string_view name) const;
};

// Parses CSV bytes. fileName only names the file in error messages. Raises HostFileFormat with
// the file, line and column of the first fault.
DataSet parseCsv(std::string_view bytes, std::string_view fileName);

// Reads and parses the file at a host path ("\" or "/" separators). HostBadPath when it cannot be
// read, HostFileFormat when it is not a valid data file.
DataSet readDataFile(std::string_view path);

}  // namespace host::engine
