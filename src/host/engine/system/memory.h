// How the host's process keeps the memory that it frees.
#pragma once

#include <cstddef>

namespace host::engine {

// Keeps freed memory in the process for the next document or data file, rather than giving it
// back to the system at once. A process that opens and closes large documents calls it once, at
// its start. The setting of malloc's does nothing where the C library offers none; the data
// columns' blocks are kept everywhere.
void keepFreedMemoryForReuse();

// The blocks of huge pages that data columns take, kept once freed where
// keepFreedMemoryForReuse() was called: the reader sizes a data file's columns for as many rows
// as its bytes could hold, far beyond malloc's heap, and each file read again would otherwise
// have its pages faulted in and zeroed afresh. A kept block's pages are left to the system to
// take back if it runs short of memory (adviseFreeable), so a block comes back as it was left
// or with some of its pages zeroed. takeKeptBlock gives one of at least bytes (the smallest), or
// null; keepBlock takes one back, or says no (at most maxKeptBlocks are kept), and the caller
// frees it.
inline constexpr std::size_t maxKeptBlocks = 64;
void* takeKeptBlock(std::size_t bytes);
bool keepBlock(void* block, std::size_t bytes) noexcept;

}  // namespace host::engine
