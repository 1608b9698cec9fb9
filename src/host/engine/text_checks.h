// Checks on raw bytes that the readers share.
#pragma once

#include <cstddef>
#include <string_view>

namespace host::engine {

// Offset of the first byte that does not belong to a valid UTF-8 sequence, or npos.
std::size_t firstInvalidUtf8(std::string_view bytes);

}  // namespace host::engine
