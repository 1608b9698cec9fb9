// glibc's malloc gives the free top of its heap back to the system once more than 128 kB lie
// there (or twice its largest mapped block of late, at most 64 MB), and maps blocks from 128 kB
// to 32 MB on their own pages, given back when freed. A large document is mostly small blocks:
// once one is closed, the next is built in pages that the system must fault in and zero again,
// some 29,000 of them for a 143 MB .kno, 40 % of its open. Keeping them in the heap costs the
// process the memory of its largest document so far, which the next one uses again.
#include "host/engine/system/memory.h"

#include <cstdlib>  // defines __GLIBC__ where that is the C library

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace host::engine {

void keepFreedMemoryForReuse() {
#if defined(__GLIBC__)
    // Blocks up to malloc's own limit come from the heap; larger ones, such as a data file's
    // text, are still mapped and given back when freed.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
}

}  // namespace host::engine
