// Data files: CSV text (RFC 4180) in UTF-8 whose first row names the variables. An empty cell is a missing
// value; a column whose every present cell is a number is numeric, any other column is text. Lines end
// with LF, CR LF or CR alone; blank lines at the very end of the file are no cases.
#pragma once

#include "host/engine/data/data_set.h"

#include <string_view>

namespace host::engine {

// Parses CSV bytes. fileName only names the file in error messages. Raises HostFileFormat with
// the file, line and column of the first fault.
DataSet parseCsv(std::string_view bytes, std::string_view fileName);

// Reads and parses the file at a host path ("\" or "/" separators). HostBadPath when it cannot be
// read or is larger than maxDataFileBytes, HostFileFormat when it is not a valid data file.
DataSet readDataFile(std::string_view path);

// parseCsv with the general reading alone, the reference of the fast one (tests, fuzzing).
DataSet parseCsvGenerally(std::string_view bytes, std::string_view fileName);

}  // namespace host::engine
