// How the host's process keeps the memory that it frees.
#pragma once

namespace host::engine {

// Keeps freed memory in the process for the next document or data file, rather than giving it
// back to the system at once. A process that opens and closes large documents calls it once, at
// its start; it does nothing where the C library offers no such setting.
void keepFreedMemoryForReuse();

}  // namespace host::engine
