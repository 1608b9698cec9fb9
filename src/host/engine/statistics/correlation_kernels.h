// The inner loops of the correlations: the sums of one short run of cases for every pair of
// variables, in three builds (portable, AVX2 with FMA, AVX-512) chosen at run time. The portable
// build is the reference; the wide builds do the same operations in the same order for each
// lane, so the three give the same bits.
//
// The sums are kept in eight lanes: lane l takes the cases whose distance from the start of the
// task block is l modulo 8, in order. Each variable's values come in as deviations d from its
// shift (a value of the variable in the task block), zero where the case does not count. A pair
// (i, j) needs the sums of d_i and of d_i d_i over the cases where j counts too, and the sum of
// d_i d_j. Most cells are present, so these are kept as the sums over every case where i counts
// less those over the few cases where j does not:
//   deviations[i] = sum of d_i                squares[i] = sum of d_i d_i           (every i)
//   products[i][j] = sum of d_i d_j                                                  (i < j)
//   missingDeviations[j][i] = sum of d_i where j does not count, likewise missingSquares
// and the pair's own sums are deviations[i] - missingDeviations[j][i] once the lanes are joined
// (correlations.cpp sums a pair afresh where that difference would keep too few digits). The
// first three take a few vector operations per case and pair; the last two one addition per empty
// cell and variable, and are one sum each, not eight lanes: they are few terms, and one sum keeps
// them in the first-level cache. Every sum adds its terms in case order (within its lane), so a
// build may skip terms of +0 (a sum starts at +0 and so never becomes -0) and sum the missing
// cells several variables at a time, and still give the same bits. Each square and product is
// rounded before it is added, everywhere (these files are compiled without floating-point
// contraction).
//
// Weighed and dropped: the pair sums under a mask of where j counts, for every ordered pair. Two
// thirds of the vector work at 7 variables went into them, for the 5 % of cells that are empty;
// at 7 variables a pass now waits on the reading of the columns about as long as before, but
// wide commands and listwise ones gain. Summing the missing cells several variables at a time
// through a gather: slower than one by one on the AVX-512 processor measured, and no faster than
// from a copy of the pass turned case by case, even at 7 variables (the AVX-512 build's kernel of
// up to eight variables builds each missing cell's row from one broadcast of each variable, which
// there beat both the gather and the turned copy). Also summing the
// complete cases once per variable and copying the others together for the pair sums: the
// copying cost more than it saved.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>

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
    // two groups, a panel of a wide command, and split is a multiple of every kernel's tile sizes
    // and of laneCount.
    std::size_t split = 0;
};

// A pass's working copy, filled by the kernel: per variable passCases deviations, 64-byte
// aligned, and presenceWords words of 1 bits where the case counts. caseRows has room for the
// same deviations case by case (passCases rows of missingRowLength(variableCount)), for a kernel
// that sums the missing cells a row of variables at a time.
struct PassScratch {
    double* deviations;
    std::uint64_t* presence;
    double* caseRows;
};

// The row length of the sums over missing cells: a whole number of 64-byte lines.
constexpr std::size_t missingRowLength(std::size_t variableCount) {
    return (variableCount + laneCount - 1) / laneCount * laneCount;
}

// The lane sums of a task block (see the top of this file), 64-byte aligned. deviations and
// squares: laneCount values per variable at i * laneCount; products: laneCount values for each
// pair i < j at ((i * variableCount) + j) * laneCount; missingDeviations and missingSquares: for
// each variable j a row of the variables i at j * missingRowLength(variableCount) + i; counts:
// the number of cases where both count at i * variableCount + j (i <= j). A kernel adds one pass
// to them.
struct LaneSums {
    double* deviations;
    double* squares;
    double* products;
    double* missingDeviations;
    double* missingSquares;
    std::int64_t* counts;
};

// The variables whose sums over the cases where variable j does not count a pass needs: the
// other group's, for the pairs across the two groups of a panel; every variable's otherwise.
inline std::pair<std::size_t, std::size_t> missingRowRange(const PassInput& input, std::size_t j) {
    if (input.split == 0) return {0, input.variableCount};
    return j < input.split ? std::pair{input.split, input.variableCount} : std::pair{std::size_t{0}, input.split};
}

// The pairs (i, j) whose counts of cases a pass needs: i <= j, or in a panel those across its two
// groups only.
inline std::size_t countedRows(const PassInput& input) { return input.split != 0 ? input.split : input.variableCount; }
inline std::size_t firstCountedColumn(const PassInput& input, std::size_t i) { return input.split != 0 ? input.split : i; }

// The cases of a pass's word of presence bits where variable j does not count.
inline std::uint64_t missingCases(const PassInput& input, const PassScratch& scratch, std::size_t j, std::size_t word) {
    const std::size_t first = word * 64;
    if (first >= input.length) return 0;
    const std::uint64_t inside = input.length - first >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << (input.length - first)) - 1;
    return ~scratch.presence[j * presenceWords + word] & inside;
}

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

// Goes through a pass's work in the one order that every kernel keeps: the sums of each group of
// productGroup variables alone, then the products of each group with itself (its upper triangle)
// and with every group after it, then the sums over the missing cells, fetching a part of the next
// pass before each piece. single[r - 1], diagonal[r - 1] and products[r - 1][c - 1] are the tiles
// of r rows and c columns, for the edges of the grid.
template <std::size_t productGroup, typename Tile, typename SingleTiles, typename DiagonalTiles, typename ProductTiles,
          typename MissingCells>
void walkTiles(const PassInput& input, Tile& tile, const SingleTiles& single, const DiagonalTiles& diagonal,
               const ProductTiles& products, const MissingCells& missing) {
    const std::size_t k = tile.variableCount, split = input.split;
    const std::size_t groups = (k + productGroup - 1) / productGroup;
    NextPassFetch next(input, groups + groups * (groups + 1) / 2 + (input.listwise ? 0 : k));
    for (tile.row = 0; tile.row < k; tile.row += productGroup) {
        next.fetchPart();
        single[std::min(productGroup, k - tile.row) - 1](tile);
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
    // Listwise, a case counts for every variable or for none: no cell of a counting case is empty.
    if (!input.listwise)
        for (std::size_t j = 0; j < k; ++j) {
            next.fetchPart();
            missing(j);
        }
    next.fetchRest();
}

// The sums over the cells of a pass where variable j is missing, one cell and variable at a time
// (the wide builds add a line of variables at a time from the pass turned case by case, in
// addMissingRows); listing the cells first without a branch was slower.
inline void addMissingCells(const PassInput& input, const PassScratch& scratch, const LaneSums& sums, std::size_t j) {
    const std::size_t rowLength = missingRowLength(input.variableCount);
    const auto [first, end] = missingRowRange(input, j);
    double* deviations = sums.missingDeviations + j * rowLength;
    double* squares = sums.missingSquares + j * rowLength;
    for (std::size_t word = 0; word < presenceWords; ++word)
        for (std::uint64_t cases = missingCases(input, scratch, j, word); cases != 0; cases &= cases - 1) {
            const std::size_t c = word * 64 + static_cast<std::size_t>(std::countr_zero(cases));
            for (std::size_t i = first; i < end; ++i) {
                const double d = scratch.deviations[i * passCases + c];
                deviations[i] += d;
                squares[i] += d * d;
            }
        }
}

// The sums over the missing cells of variable j from a pass turned case by case (caseRows), a
// group of lines of Width variables at a time: lines[n - 1](input, scratch, j, first, deviations,
// squares) adds the cells to n lines from first. Each sum gets the same terms in the same order as
// in addMissingCells; the padding beyond the last variable adds +0 to sums never read.
template <std::size_t Width, std::size_t Group, typename Lines>
void addMissingRows(const PassInput& input, const PassScratch& scratch, const LaneSums& sums, std::size_t j,
                    const Lines& lines) {
    const std::size_t rowLength = missingRowLength(input.variableCount);
    const auto [first, last] = missingRowRange(input, j);
    const std::size_t end = (last + Width - 1) / Width * Width;
    double* deviations = sums.missingDeviations + j * rowLength;
    double* squares = sums.missingSquares + j * rowLength;
    for (std::size_t i = first; i < end; i += Group * Width)
        lines[std::min(Group, (end - i) / Width) - 1](input, scratch, j, i, deviations, squares);
}

using PassKernel = void (*)(const PassInput& input, const PassScratch& scratch, const LaneSums& sums);

void sumPassPortable(const PassInput& input, const PassScratch& scratch, const LaneSums& sums);
#ifdef KESTRUM_WIDE_KERNELS
void sumPassAvx2(const PassInput& input, const PassScratch& scratch, const LaneSums& sums);
void sumPassAvx512(const PassInput& input, const PassScratch& scratch, const LaneSums& sums);
#endif

}  // namespace host::engine::correlation
