// The two readers of .kno texts. parseKno (kno.h) tries the quick one first and leaves any text
// that it does not take to the general one, which reads every text that the format allows and
// says what is wrong with a damaged one. Tests read texts with each and compare.
#pragma once

#include "host/engine/documents/output.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace host::engine {

// The document of a .kno text laid out as this host writes it: the root's members in their
// order, only the members that this version knows, none twice, a table's cells after its rows
// and columns. Nothing for any other text, damaged or not; for a text that it takes, the document
// is the one that the general reader makes of it.
std::unique_ptr<OutputDocument> readPlainKno(std::string_view text);

// As readPlainKno, for the .kno file at path, read a block at a time into one block of memory
// reused as it goes (a block grows only for a part of the document larger than it), so that no
// fresh memory is filled with the whole file. Nothing for a file that readPlainKno would not
// take, and for one that cannot be read, holds more than limit bytes or changes while it is
// read: the caller then reads it whole, for its document or for the reason it is refused.
std::unique_ptr<OutputDocument> readPlainKnoFile(std::string_view path, std::uint64_t limit);

// As parseKno, by the general reader alone.
std::unique_ptr<OutputDocument> parseKnoGenerally(std::string_view text, std::string_view fileName);

}  // namespace host::engine
