// glibc's malloc gives the free top of its heap back to the system once more than 128 kB lie
// there (or twice its largest mapped block of late, at most 64 MB), and maps blocks from 128 kB
// to 32 MB on their own pages, given back when freed. A large document is mostly small blocks:
// once one is closed, the next is built in pages that the system must fault in and zero again,
// some 29,000 of them for a 143 MB .kno, 40 % of its open. Keeping them in the heap costs the
// process the memory of its largest document so far, which the next one uses again. The data
// columns' blocks of huge pages are larger than any the heap takes, so they are kept here, as
// many as the columns of a large data file.
#include "host/engine/system/memory.h"

#include "host/engine/system/files.h"

#include <atomic>
#include <cstdlib>  // defines __GLIBC__ where that is the C library
#include <mutex>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace host::engine {
namespace {

struct KeptBlock {
    void* block;
    std::size_t bytes;
};

std::atomic<bool> keepingBlocks{false};
std::mutex keptBlocksLock;
// Room for every block is made when keeping starts, so that taking one back (in a deallocation,
// which may not throw) never allocates.
std::vector<KeptBlock>& keptBlocks() {
    static std::vector<KeptBlock> blocks;
    return blocks;
}

}  // namespace

void* takeKeptBlock(std::size_t bytes) {
    if (!keepingBlocks.load(std::memory_order_relaxed)) return nullptr;
    const std::lock_guard lock(keptBlocksLock);
    auto& blocks = keptBlocks();
    auto best = blocks.end();
    for (auto kept = blocks.begin(); kept != blocks.end(); ++kept)
        if (kept->bytes >= bytes && (best == blocks.end() || kept->bytes < best->bytes)) best = kept;
    if (best == blocks.end()) return nullptr;
    void* const block = best->block;
    blocks.erase(best);
    return block;
}

bool keepBlock(void* block, std::size_t bytes) noexcept {
    if (!keepingBlocks.load(std::memory_order_relaxed)) return false;
    // Before the block is listed: once it is, another thread may take it and write to it.
    adviseFreeable(block, bytes);
    const std::lock_guard lock(keptBlocksLock);
    auto& blocks = keptBlocks();
    if (blocks.size() >= maxKeptBlocks) return false;
    blocks.push_back({block, bytes});
    return true;
}

void keepFreedMemoryForReuse() {
    {
        const std::lock_guard lock(keptBlocksLock);
        keptBlocks().reserve(maxKeptBlocks);
    }
    keepingBlocks.store(true, std::memory_order_relaxed);
#if defined(__GLIBC__)
    // Blocks up to malloc's own limit come from the heap; larger ones, such as a data file's
    // text, are still mapped and given back when freed.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
}

}  // namespace host::engine
