// The inner loops of the correlations: the sums of one short run of cases for every pair of
// variables, in three builds (portable, AVX2 with FMA, AVX-512) chosen at run time. The portable
// build is the reference; the wide builds do the same operations in the same order for each
// lane, so the three give the same bits.
//
// The sums are kept in eight lanes: lane l takes the cases whose distance from the start of the
// task block is l modulo 8, in order. Each variable's values come in as deviations d from its
// shift (a value of the variable in the task block), zero where the case does not count. For a
// pair of variables i and j, with w_j = 1 where j counts and 0 elsewhere:
//   deviations[i][j] = sum of d_i w_j     squares[i][j] = sum of (d_i d_i) w_j     (every i, j)
//   products[i][j]   = sum of d_i d_j                                               (i < j)
// so deviations[i][i] and squares[i][i] are the sums of variable i alone. Multiplying by a
// weight of 0 or 1 is exact, so a build may instead add under a mask, clear the term by a mask,
// or fuse that product with its addition; the product d_i d_j is rounded before it is added,
// everywhere (these files are compiled without floating-point contraction).
//
// Weighed and dropped: summing the cases where every variable counts once per variable and
// copying the others together for the pair sums. It saves half the arithmetic of the pair sums
// at 5 % missing, but the copying cost more than that on the processors measured.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "host/engine/system/simd_targets.h"

namespace host::engine::correlation {

inline constexpr std::size_t laneCount = 8;

// Cases per call of a kernel: the working copy of a few variables then stays in the first-level
// cache while every pair is summed over it. A multiple of 64, so that presence fills whole words.
inline constexpr std::size_t passCases = 256;
inline constexpr std::size_t presenceWords = passCases / 64;

// One pass: cases start .. start + length - 1 (length at most passCases, start a multiple of 8
// from the task block's start). The next pass's cases, following of them, may be fetched into
// the cache meanwhile.
struct PassInput {
    const double* const* columns;
    std::size_t variableCount;
    std::size_t start;
    std::size_t length;
    std::size_t following;
    bool listwise;
    const double* shifts;
    // 0: every pair of the variables. Otherwise the pairs of a variable before split with one
    // from split on, alone (their masked sums both ways, their products): the variables are then
    // two groups, a panel of a wide command, and split is a multiple of every kernel's tile sizes.
    std::size_t split = 0;
};

// A pass's working copy, filled by the kernel: per variable passCases deviations, as many
// weights (for the builds that keep them in memory, in the form each likes: 1 or 0, or all bits
// set or none), both 64-byte aligned, and presenceWords words of 1 bits where the case counts.
struct PassScratch {
    double* deviations;
    double* weights;
    std::uint64_t* presence;
};

// The lane sums of a task block, laneCount values for each ordered pair (i, j) at
// ((i * variableCount) + j) * laneCount, and the number of cases where both count at
// i * variableCount + j (i <= j). A kernel adds one pass to them.
struct LaneSums {
    double* deviations;
    double* squares;
    double* products;
    std::int64_t* counts;
};

// Fetches the next pass's cases into the cache in parts, one part before each piece of work on
// this pass. Asked for all at once, the lines would stall the core until most had arrived, and
// the hardware's own prefetching falls behind while a pass's tiles keep the core busy.
class NextPassFetch {
public:
    NextPassFetch(const PassInput& input, std::size_t parts)
        : input_(input), lines_((input.following + laneCount - 1) / laneCount),
          part_((input.variableCount * lines_ + parts - 1) / (parts == 0 ? 1 : parts)) {}

    void fetchPart() { fetch(part_); }
    void fetchRest() { fetch(input_.variableCount * lines_); }

private:
    void fetch(std::size_t count) {
        for (; count > 0 && line_ < lines_ && variable_ < input_.variableCount; --count) {
            __builtin_prefetch(input_.columns[variable_] + input_.start + input_.length + line_ * laneCount);
            if (++line_ == lines_) {
                line_ = 0;
                ++variable_;
            }
        }
    }

    const PassInput& input_;
    std::size_t lines_, part_, variable_ = 0, line_ = 0;
};

// Goes through a pass's tiles in the one order that every kernel keeps: the masked sums of each
// block of maskedRows x maskedColumns pairs, then the products of each group of productGroup
// variables with itself (its upper triangle) and with every group after it, fetching a part of
// the next pass before each tile. masked[r - 1][c - 1], diagonal[r - 1] and products[r - 1][c - 1]
// are the tiles of r rows and c columns, for the edges of the grid.
template <std::size_t maskedRows, std::size_t maskedColumns, std::size_t productGroup, typename Tile,
          typename MaskedTiles, typename DiagonalTiles, typename ProductTiles>
void walkTiles(const PassInput& input, Tile& tile, const MaskedTiles& masked, const DiagonalTiles& diagonal,
               const ProductTiles& products) {
    const std::size_t k = tile.variableCount, split = input.split;
    const std::size_t maskedTileCount = (k + maskedRows - 1) / maskedRows * ((k + maskedColumns - 1) / maskedColumns);
    const std::size_t groups = (k + productGroup - 1) / productGroup;
    NextPassFetch next(input, maskedTileCount + groups * (groups + 1) / 2);
    for (tile.row = 0; tile.row < k; tile.row += maskedRows)
        for (tile.column = 0; tile.column < k; tile.column += maskedColumns) {
            if (split != 0 && (tile.row < split) == (tile.column < split)) continue;
            next.fetchPart();
            masked[std::min(maskedRows, k - tile.row) - 1][std::min(maskedColumns, k - tile.column) - 1](tile);
        }
    for (tile.row = 0; tile.row < (split != 0 ? split : k); tile.row += productGroup) {
        const std::size_t rows = std::min(productGroup, k - tile.row);
        tile.column = tile.row;
        next.fetchPart();
        if (rows > 1 && split == 0) diagonal[rows - 1](tile);
        for (tile.column = split != 0 ? split : tile.row + productGroup; tile.column < k; tile.column += productGroup) {
            next.fetchPart();
            products[rows - 1][std::min(productGroup, k - tile.column) - 1](tile);
        }
    }
    next.fetchRest();
}

using PassKernel = void (*)(const PassInput& input, const PassScratch& scratch, const LaneSums& sums);

void sumPassPortable(const PassInput& input, const PassScratch& scratch, const LaneSums& sums);
#ifdef KESTRUM_WIDE_KERNELS
void sumPassAvx2(const PassInput& input, const PassScratch& scratch, const LaneSums& sums);
void sumPassAvx512(const PassInput& input, const PassScratch& scratch, const LaneSums& sums);
#endif

}  // namespace host::engine::correlation
