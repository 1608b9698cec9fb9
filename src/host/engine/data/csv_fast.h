// The fast reading of a data file's rows in their common form: numeric columns of plain, unquoted
// cells, lines ending with LF or CR LF. The rows are split at line feeds into blocks of a fixed
// size, read by several threads at once into columns made once at their final size. Internal to
// the engine; data_file.cpp's general reading stays the reference for everything else.
#pragma once

#include "host/engine/data/data_set.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace host::engine {

// Reads rows (the bytes after the first row, without the blank lines at the end) into the
// variables that the first row named, all numeric so far, and sets their case count. Gives false,
// leaving no cases, when the rows hold anything that it does not read as the general reading
// would (a quote, a carriage return but before a line feed, a cell that is not a plain number, a
// row of another length) or are more than the columns' limit: the general reading then reads
// them, to the same result or to its message.
bool readPlainNumericRows(std::string_view rows, DataSet& data);

// Reads a large data file (eight blocks or more) whose rows are plain numbers, a block at a time
// from the file, so that its columns and a few blocks are all the memory it takes. Nothing when
// the file is anything else, or changes while it is read: readDataFile then reads it whole, to
// the same result or to its message. readNames reads the first line, the names, as the general
// reading does (parseCsvGenerally): the caller passes it, so that this reading needs nothing of
// the general one's.
using NamesReader = DataSet (*)(std::string_view firstLine, std::string_view fileName);
std::optional<DataSet> readPlainNumericFile(std::string_view path, NamesReader readNames);

// The size of a block (bytes of rows before the line feed that ends it), 0 for the default: for
// tests, which cut small inputs into many blocks.
void setCsvBlockBytes(std::size_t bytes);

// Runs between counting a streamed file's rows and reading them (in a reading of one pass, once
// the first block's rows are counted), empty for nothing: for tests, which change the file there.
void setCsvAfterCountingHook(std::function<void()> hook);

}  // namespace host::engine
