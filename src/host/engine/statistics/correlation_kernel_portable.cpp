// The reference build of the pass kernel, in the compiler's generic vectors of two doubles: SSE2
// on x86 (the 64-bit baseline, and the 32-bit Windows build with -msse2), plain code elsewhere.
// A vector holds two lanes, so each tile runs four times over a pass, once per pair of lanes,
// each lane taking its own cases in order; the tile's variables stay in the first-level cache
// meanwhile. A deviation is and-ed with a mask of all ones or all zeros: the value or +0.
#include "host/engine/statistics/correlation_kernels.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace host::engine::correlation {
namespace {

typedef double Pair __attribute__((vector_size(16)));
typedef long long PairMask __attribute__((vector_size(16)));

constexpr std::size_t pairLanes = 2;

// Tiles for the registers there are: sixteen on 64-bit processors, eight on 32-bit x86.
#if defined(__x86_64__) || defined(__aarch64__)
constexpr std::size_t productGroup = 3;
#else
constexpr std::size_t productGroup = 2;
#endif

// The working copy and the lane sums are 16-byte aligned at every pair of lanes: a task's
// workspace is 64-byte aligned, and each pass's variable and each pair's lanes start at a multiple
// of 64 bytes in it.
Pair load(const double* at) {
    Pair value;
    std::memcpy(&value, __builtin_assume_aligned(at, 16), sizeof value);
    return value;
}

void store(double* at, Pair value) { std::memcpy(__builtin_assume_aligned(at, 16), &value, sizeof value); }

Pair masked(Pair value, Pair mask) {
    return reinterpret_cast<Pair>(reinterpret_cast<PairMask>(value) & reinterpret_cast<PairMask>(mask));
}

// 1 bits for the lanes of mask that are set: bit 0 for the first case.
unsigned presenceOf(Pair mask) {
#ifdef __SSE2__
    return static_cast<unsigned>(_mm_movemask_pd(reinterpret_cast<__m128d>(mask)));
#else
    const PairMask bits = reinterpret_cast<PairMask>(mask);
    return static_cast<unsigned>((bits[0] & 1) | ((bits[1] & 1) << 1));
#endif
}

// Where a case counts, two cases at a time: all ones where it does.
void fillCounts(const PassInput& input, std::size_t caseEnd, PairMask* counts) {
    const std::size_t fullPairs = input.length / pairLanes;
    for (std::size_t p = 0; p < caseEnd / pairLanes; ++p) counts[p] = p < fullPairs ? PairMask{-1, -1} : PairMask{0, 0};
    if (input.length % pairLanes) counts[fullPairs] = PairMask{-1, 0};
    for (std::size_t v = 0; v < input.variableCount; ++v) {
        const double* x = input.columns[v] + input.start;
        for (std::size_t p = 0; p < fullPairs; ++p) {
            Pair values;
            std::memcpy(&values, x + p * pairLanes, sizeof values);
            counts[p] &= reinterpret_cast<PairMask>(values == values);
        }
        if (input.length % pairLanes) {
            const double last = x[input.length - 1];
            counts[fullPairs] &= PairMask{last == last ? -1 : 0, 0};
        }
    }
}

void fillScratch(const PassInput& input, const PassScratch& scratch, std::size_t caseEnd) {
    const std::size_t pairs = caseEnd / pairLanes, fullPairs = input.length / pairLanes;
    PairMask everyPresent[passCases / pairLanes];
    if (input.listwise) fillCounts(input, caseEnd, everyPresent);
    for (std::size_t v = 0; v < input.variableCount; ++v) {
        const double* x = input.columns[v] + input.start;
        const Pair shift = {input.shifts[v], input.shifts[v]};
        double* deviations = scratch.deviations + v * passCases;
        std::uint64_t* presence = scratch.presence + v * presenceWords;
        for (std::size_t word = 0; word < presenceWords; ++word) presence[word] = 0;
        const auto counts = [&](std::size_t p, Pair values, PairMask inside) {
            return reinterpret_cast<Pair>(input.listwise ? everyPresent[p]
                                                         : (inside & reinterpret_cast<PairMask>(values == values)));
        };
        // A word of presence bits at a time, gathered in a register: or-ing them into memory pair
        // by pair would chain every pair to the previous one's store.
        const std::size_t wordPairs = 64 / pairLanes;
        for (std::size_t first = 0; first < fullPairs; first += wordPairs) {
            const std::size_t end = std::min(fullPairs, first + wordPairs);
            std::uint64_t bits = 0;
            for (std::size_t p = first; p < end; ++p) {
                Pair values;
                std::memcpy(&values, x + p * pairLanes, sizeof values);
                const Pair where = counts(p, values, PairMask{-1, -1});
                store(deviations + p * pairLanes, masked(values - shift, where));
                bits |= std::uint64_t{presenceOf(where)} << ((p - first) * pairLanes);
            }
            presence[first / wordPairs] = bits;
        }
        // The last pair may hold one case of the pass; the rest up to caseEnd count nowhere.
        for (std::size_t p = fullPairs; p < pairs; ++p) {
            const bool half = p == fullPairs && input.length % pairLanes;
            const Pair values = {half ? x[input.length - 1] : 0.0, 0.0};
            const Pair where = counts(p, values, PairMask{half ? -1 : 0, 0});
            store(deviations + p * pairLanes, masked(values - shift, where));
            presence[p / wordPairs] |= std::uint64_t{presenceOf(where)} << (p % wordPairs * pairLanes);
        }
    }
}

// Bits set in a word, without the popcnt instruction that the baseline lacks.
unsigned bitCount(std::uint64_t word) {
#ifdef __POPCNT__
    return static_cast<unsigned>(std::popcount(word));
#else
    word -= (word >> 1) & 0x5555555555555555ull;
    word = (word & 0x3333333333333333ull) + ((word >> 2) & 0x3333333333333333ull);
    word = (word + (word >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<unsigned>((word * 0x0101010101010101ull) >> 56);
#endif
}

struct Tile {
    const PassScratch* scratch;
    const LaneSums* sums;
    std::size_t variableCount, row, column, caseEnd;
};

// deviations and squares of the variables row .. row + Rows - 1.
template <int Rows>
void singleSums(const Tile& tile) {
    const double* x[Rows];
    for (int r = 0; r < Rows; ++r) x[r] = tile.scratch->deviations + (tile.row + r) * passCases;
    for (std::size_t firstLane = 0; firstLane < laneCount; firstLane += pairLanes) {
        const auto at = [&](int r) { return (tile.row + r) * laneCount + firstLane; };
        Pair deviations[Rows], squares[Rows];
        for (int r = 0; r < Rows; ++r) {
            deviations[r] = load(tile.sums->deviations + at(r));
            squares[r] = load(tile.sums->squares + at(r));
        }
        for (std::size_t t = firstLane; t < tile.caseEnd; t += laneCount)
            for (int r = 0; r < Rows; ++r) {
                const Pair value = load(x[r] + t);
                deviations[r] += value;
                squares[r] += value * value;
            }
        for (int r = 0; r < Rows; ++r) {
            store(tile.sums->deviations + at(r), deviations[r]);
            store(tile.sums->squares + at(r), squares[r]);
        }
    }
}

// products of rows row .. against columns column ..; on the diagonal (the same variables both
// ways) only the pairs above it.
template <int Rows, int Columns, bool Diagonal>
void productSums(const Tile& tile) {
    const std::size_t k = tile.variableCount;
    const double* x[Rows];
    const double* y[Columns];
    for (int r = 0; r < Rows; ++r) x[r] = tile.scratch->deviations + (tile.row + r) * passCases;
    for (int c = 0; c < Columns; ++c) y[c] = tile.scratch->deviations + (tile.column + c) * passCases;
    for (std::size_t firstLane = 0; firstLane < laneCount; firstLane += pairLanes) {
        const auto at = [&](int r, int c) { return ((tile.row + r) * k + tile.column + c) * laneCount + firstLane; };
        Pair products[Rows][Columns];
        for (int r = 0; r < Rows; ++r)
            for (int c = Diagonal ? r + 1 : 0; c < Columns; ++c) products[r][c] = load(tile.sums->products + at(r, c));
        for (std::size_t t = firstLane; t < tile.caseEnd; t += laneCount) {
            Pair rows[Rows];
            for (int r = 0; r < Rows; ++r) rows[r] = load(x[r] + t);
            for (int c = Diagonal ? 1 : 0; c < Columns; ++c) {
                const Pair column = Diagonal ? rows[c] : load(y[c] + t);
                for (int r = 0; r < (Diagonal ? c : Rows); ++r) products[r][c] += rows[r] * column;
            }
        }
        for (int r = 0; r < Rows; ++r)
            for (int c = Diagonal ? r + 1 : 0; c < Columns; ++c) store(tile.sums->products + at(r, c), products[r][c]);
    }
}

using TileKernel = void (*)(const Tile&);

// The tile kernels of every shape up to the sizes above, at [rows - 1][columns - 1].

template <std::size_t... Rows>
constexpr auto singleTable(std::index_sequence<Rows...>) {
    return std::array<TileKernel, sizeof...(Rows)>{singleSums<static_cast<int>(Rows) + 1>...};
}

template <int Rows, std::size_t... Columns>
constexpr auto productRow(std::index_sequence<Columns...>) {
    return std::array<TileKernel, sizeof...(Columns)>{productSums<Rows, static_cast<int>(Columns) + 1, false>...};
}

template <std::size_t... Rows>
constexpr auto productTable(std::index_sequence<Rows...>) {
    return std::array<std::array<TileKernel, productGroup>, sizeof...(Rows)>{
        productRow<static_cast<int>(Rows) + 1>(std::make_index_sequence<productGroup>())...};
}

template <std::size_t... Rows>
constexpr auto diagonalTable(std::index_sequence<Rows...>) {
    return std::array<TileKernel, sizeof...(Rows)>{
        productSums<static_cast<int>(Rows) + 1, static_cast<int>(Rows) + 1, true>...};
}

constexpr auto singleTiles = singleTable(std::make_index_sequence<productGroup>());
constexpr auto productTiles = productTable(std::make_index_sequence<productGroup>());
constexpr auto diagonalTiles = diagonalTable(std::make_index_sequence<productGroup>());

}  // namespace

void sumPassPortable(const PassInput& input, const PassScratch& scratch, const LaneSums& sums) {
    const std::size_t k = input.variableCount;
    const std::size_t caseEnd = (input.length + laneCount - 1) / laneCount * laneCount;
    fillScratch(input, scratch, caseEnd);
    for (std::size_t i = 0; i < countedRows(input); ++i)
        for (std::size_t j = firstCountedColumn(input, i); j < k; ++j)
            for (std::size_t word = 0; word < presenceWords; ++word)
                sums.counts[i * k + j] +=
                    bitCount(scratch.presence[i * presenceWords + word] & scratch.presence[j * presenceWords + word]);
    Tile tile{&scratch, &sums, k, 0, 0, caseEnd};
    walkTiles<productGroup>(input, tile, singleTiles, diagonalTiles, productTiles,
                            [&](std::size_t j) { addMissingCells(input, scratch, sums, j); });
}

}  // namespace host::engine::correlation
