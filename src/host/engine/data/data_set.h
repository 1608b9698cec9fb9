// The data that a data file holds once read: its variables (columns) and cases, and the limits of
// both. The general reading (data_file.cpp) and the fast one (csv_fast.cpp) fill the same data;
// neither needs the other's header for it.
#pragma once

#include "host/engine/system/files.h"
#include "host/engine/system/memory.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace host::engine {

// The largest data file that the host reads, and the most memory that its columns may take
// (8 bytes a numeric cell, a std::string a text cell); a 32-bit process has less room for both.
inline constexpr std::uint64_t maxDataFileBytes = std::uint64_t{wideAddresses ? 4096 : 256} << 20;
inline constexpr std::uint64_t maxDataColumnBytes = std::uint64_t{wideAddresses ? 8192 : 512} << 20;

enum class VariableKind { Numeric, Text };

// An allocator that leaves new elements of a trivial type uninitialised (resize, the constructor
// of a size): a reader that writes every cell then touches the columns' memory once rather than
// twice, zeros first.
template <class T>
struct UninitializedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitializedAllocator<U>;
    };
    UninitializedAllocator() = default;
    template <class U>
    UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* place) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(place)) U;
    }
    template <class U, class... Arguments>
    void construct(U* place, Arguments&&... arguments) {
        ::new (static_cast<void*>(place)) U(std::forward<Arguments>(arguments)...);
    }

    // A block of megabytes is placed in memory that starts on a 2 MB boundary, and the whole of
    // that memory asked for on huge pages: its ends in small pages would cost as much to fill as
    // the rest. The block itself starts a little way into it, a different way for each block, so
    // that the same case of several columns falls in different sets of the caches: at the same
    // place in their pages, seven columns read side by side competed for the ways of each set:
    // the correlations of seven variables and the data file's reading on two threads took some
    // 4 % longer. Each block's start stays on a 64-byte line.
    // Each memory has room for the block at any of the starts, so that a kept one (memory.h)
    // serves the next block of its size wherever that starts.
    T* allocate(std::size_t count) {
        if (!onHugePages(count)) return std::allocator<T>::allocate(count);
        const std::size_t bytes = memoryBytes(count);
        auto* memory = static_cast<char*>(takeKeptBlock(bytes));
        if (memory == nullptr) {
            memory = static_cast<char*>(::operator new(bytes, std::align_val_t{hugePageBytes}));
            adviseHugePages(memory, bytes);
        }
        return reinterpret_cast<T*>(memory + nextOffset());
    }
    void deallocate(T* block, std::size_t count) noexcept {
        if (!onHugePages(count)) return std::allocator<T>::deallocate(block, count);
        void* const memory =
            reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(block) & ~std::uintptr_t{hugePageBytes - 1});
        if (!keepBlock(memory, memoryBytes(count))) ::operator delete(memory, std::align_val_t{hugePageBytes});
    }

private:
    static constexpr std::size_t hugePageBytes = std::size_t{2} << 20;
    // 17 lines further for each block, round 32 blocks: less than 34 kB, short of the first huge
    // page's end; alignof(T) divides it.
    static constexpr std::size_t offsetCount = 32, offsetBytes = 17 * 64;
    static std::size_t nextOffset() {
        static std::atomic<unsigned> blocks{0};
        return blocks.fetch_add(1, std::memory_order_relaxed) % offsetCount * offsetBytes;
    }
    static std::size_t memoryBytes(std::size_t count) { return count * sizeof(T) + (offsetCount - 1) * offsetBytes; }
    // A 32-bit process keeps its address space for the data.
    static bool onHugePages(std::size_t count) { return wideAddresses && count >= 2 * hugePageBytes / sizeof(T); }
};

// A numeric column: contiguous doubles, as a std::vector<double> and convertible to one.
class NumberColumn : public std::vector<double, UninitializedAllocator<double>> {
public:
    using vector::vector;
    operator std::vector<double>() const { return std::vector<double>(begin(), end()); }
};

// One column of a data file. A numeric column holds NaN for a missing case; a text column holds
// the cell texts, the empty text for a missing case.
struct Variable {
    std::string name;
    VariableKind kind = VariableKind::Numeric;
    NumberColumn numbers;
    std::vector<std::string> texts;
    // For a text column: the case (from 0) whose cell was the first that is not a number.
    std::size_t firstTextRow = 0;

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

}  // namespace host::engine
