// The AVX2 build of the pass kernel. A register holds four lanes, so each tile runs twice over a
// pass, once for lanes 0-3 and once for lanes 4-7; each lane still takes its own cases in order.
// Tiles are smaller than AVX-512's, for sixteen registers.
#include "host/engine/statistics/correlation_kernels.h"

#ifdef KESTRUM_WIDE_KERNELS

#include <algorithm>
#include <bit>

namespace host::engine::correlation {
namespace {

constexpr std::size_t halfLanes = laneCount / 2;

// The lanes of the four cases from t that lie before length, as all-ones 64-bit masks.
KESTRUM_AVX2 __m256i casesBefore(std::size_t length, std::size_t t) {
    // Signed, so that a group wholly past the end gives a negative count and an empty mask. With
    // length 10 and t 8, left is 2 and lanes 0 and 1 are set; with t 12 it is -2 and none is.
    const auto left = static_cast<long long>(length) - static_cast<long long>(t);
    return _mm256_cmpgt_epi64(_mm256_set1_epi64x(left), _mm256_setr_epi64x(0, 1, 2, 3));
}

// Turns each column of the pass into deviations from its shift and a bitmap of the cases that
// count. A case that is NaN, or lies past length, gets a deviation of +0 and a clear bit, so the
// summing loops can run to caseEnd without masks. Under listwise a case counts only if every
// variable has it, which takes a pass over all columns first.
KESTRUM_AVX2 void fillScratch(const PassInput& input, const PassScratch& scratch, std::size_t caseEnd) {
    constexpr std::size_t groupCount = passCases / halfLanes;
    const std::size_t groups = caseEnd / halfLanes;
    // Filled and read only under listwise. It has room for a full pass, so caseEnd must not exceed
    // passCases.
    __m256d everyPresent[groupCount];
    if (input.listwise) {
        for (std::size_t group = 0; group < groups; ++group)
            everyPresent[group] = _mm256_castsi256_pd(casesBefore(input.length, group * halfLanes));
        for (std::size_t v = 0; v < input.variableCount; ++v) {
            const double* x = input.columns[v] + input.start;
            for (std::size_t group = 0; group * halfLanes < input.length; ++group) {
                const std::size_t t = group * halfLanes;
                // The masked load does not touch memory past the column's last case. Lanes it
                // leaves out read as 0, which compares as present, but their bits were already
                // cleared when everyPresent was set up.
                const __m256d values = _mm256_maskload_pd(x + t, casesBefore(input.length, t));
                everyPresent[group] = _mm256_and_pd(everyPresent[group], _mm256_cmp_pd(values, values, _CMP_ORD_Q));
            }
        }
    }
    // Copies: the stores below might, as far as the compiler knows, change the input.
    const bool listwise = input.listwise;
    const std::size_t length = input.length;
    for (std::size_t v = 0; v < input.variableCount; ++v) {
        const double* x = input.columns[v] + input.start;
        const __m256d shift = _mm256_set1_pd(input.shifts[v]);
        double* deviations = scratch.deviations + v * passCases;
        std::uint64_t* presence = scratch.presence + v * presenceWords;
        // A word of presence bits at a time, gathered in a register: or-ing them into memory
        // group by group chained every group to the previous one's store, and took a third of
        // the kernel's time. Only the last group of a pass may need a masked load.
        constexpr std::size_t wordGroups = 64 / halfLanes;
        // Runs over all the words, even those past caseEnd, which get 0: addCounts reads every
        // word and would otherwise count bits left by a longer pass. Deviations past caseEnd are
        // not rewritten and must not be read.
        for (std::size_t word = 0; word < presenceWords; ++word) {
            std::uint64_t bits = 0;
            for (std::size_t group = word * wordGroups; group < std::min(groups, (word + 1) * wordGroups); ++group) {
                const std::size_t t = group * halfLanes;
                __m256d counts = _mm256_setzero_pd(), values = _mm256_setzero_pd();
                if (t + halfLanes <= length) {
                    values = _mm256_loadu_pd(x + t);
                    counts = listwise ? everyPresent[group] : _mm256_cmp_pd(values, values, _CMP_ORD_Q);
                } else if (t < length) {
                    const __m256i inside = casesBefore(length, t);
                    values = _mm256_maskload_pd(x + t, inside);
                    counts = listwise
                                 ? everyPresent[group]
                                 : _mm256_and_pd(_mm256_castsi256_pd(inside), _mm256_cmp_pd(values, values, _CMP_ORD_Q));
                }
                // The mask is applied after the subtraction, because NaN minus the shift is still
                // NaN and 0 minus the shift is not 0. With shift 10, the values 12 and NaN become
                // 2 and +0. The store is an aligned one, so scratch.deviations must lie on a
                // 32-byte boundary.
                _mm256_store_pd(deviations + t, _mm256_and_pd(_mm256_sub_pd(values, shift), counts));
                // The four lane signs become four bits at the group's place in its word: the group
                // at t = 68 goes to bits 4 to 7 of word 1.
                bits |= static_cast<std::uint64_t>(_mm256_movemask_pd(counts)) << (t % 64);
            }
            presence[word] = bits;
        }
    }
}

// Adds to counts[i * k + j] the number of cases in which both variables count, as the set bits
// common to their bitmaps: 1011 and 0110 share one case. The totals carry on from earlier passes.
KESTRUM_AVX2 void addCounts(const PassInput& input, const PassScratch& scratch, std::int64_t* counts) {
    const std::size_t k = input.variableCount;
    for (std::size_t i = 0; i < countedRows(input); ++i)
        for (std::size_t j = firstCountedColumn(input, i); j < k; ++j)
            for (std::size_t word = 0; word < presenceWords; ++word)
                counts[i * k + j] += static_cast<std::int64_t>(_mm_popcnt_u64(scratch.presence[i * presenceWords + word] &
                                                                              scratch.presence[j * presenceWords + word]));
}

// The pass's deviations case by case, four variables by four cases at a time, turned through
// the registers. Rows are padded with +0 to whole lines beyond the last variable.
KESTRUM_AVX2 void fillCaseRows(const PassScratch& scratch, std::size_t k, std::size_t caseEnd) {
    // Must be a multiple of four, or the last block of one row would spill into the next. With k =
    // 6, the second block holds variables 4 and 5 and two zeros.
    const std::size_t rowLength = missingRowLength(k);
    for (std::size_t first = 0; first < rowLength; first += halfLanes)
        for (std::size_t t = 0; t < caseEnd; t += halfLanes) {
            __m256d in[halfLanes];
            for (std::size_t a = 0; a < halfLanes; ++a)
                in[a] = first + a < k ? _mm256_load_pd(scratch.deviations + (first + a) * passCases + t)
                                      : _mm256_setzero_pd();
            // The unpacks pair variables within each 128-bit half: even01 holds variables 0 and 1
            // for case 0, then for case 2, and odd01 the same for cases 1 and 3. The permutes
            // below join the low halves (0x20) into the rows of cases 0 and 1, and the high halves
            // (0x31) into those of cases 2 and 3.
            const __m256d even01 = _mm256_unpacklo_pd(in[0], in[1]), odd01 = _mm256_unpackhi_pd(in[0], in[1]);
            const __m256d even23 = _mm256_unpacklo_pd(in[2], in[3]), odd23 = _mm256_unpackhi_pd(in[2], in[3]);
            double* row = scratch.caseRows + t * rowLength + first;
            _mm256_store_pd(row, _mm256_permute2f128_pd(even01, even23, 0x20));
            _mm256_store_pd(row + rowLength, _mm256_permute2f128_pd(odd01, odd23, 0x20));
            _mm256_store_pd(row + 2 * rowLength, _mm256_permute2f128_pd(even01, even23, 0x31));
            _mm256_store_pd(row + 3 * rowLength, _mm256_permute2f128_pd(odd01, odd23, 0x31));
        }
}

// The sums over the missing cells of variable j, for Lines lines of four variables from first,
// kept in registers while the cells are added: each cell's sum would otherwise wait on the store
// of the cell before it.
template <int Lines>
KESTRUM_AVX2 void addMissingLines(const PassInput& input, const PassScratch& scratch, std::size_t j, std::size_t first,
                                  double* deviations, double* squares) {
    const std::size_t rowLength = missingRowLength(input.variableCount);
    __m256d sumDeviations[Lines], sumSquares[Lines];
    for (int line = 0; line < Lines; ++line) {
        sumDeviations[line] = _mm256_load_pd(deviations + first + line * halfLanes);
        sumSquares[line] = _mm256_load_pd(squares + first + line * halfLanes);
    }
    // Visits the set bits from the lowest up, clearing each with cases & (cases - 1). Bits 2 and 4
    // of word 1 give cases 66 and 68. A variable that is itself missing in such a case adds +0.
    for (std::size_t word = 0; word < presenceWords; ++word)
        for (std::uint64_t cases = missingCases(input, scratch, j, word); cases != 0; cases &= cases - 1) {
            const std::size_t c = word * 64 + static_cast<std::size_t>(std::countr_zero(cases));
            const double* row = scratch.caseRows + c * rowLength + first;
            for (int line = 0; line < Lines; ++line) {
                const __m256d d = _mm256_load_pd(row + line * halfLanes);
                sumDeviations[line] = _mm256_add_pd(sumDeviations[line], d);
                sumSquares[line] = _mm256_add_pd(sumSquares[line], _mm256_mul_pd(d, d));
            }
        }
    for (int line = 0; line < Lines; ++line) {
        _mm256_store_pd(deviations + first + line * halfLanes, sumDeviations[line]);
        _mm256_store_pd(squares + first + line * halfLanes, sumSquares[line]);
    }
}

constexpr std::size_t missingLineGroup = 4;

using MissingLines = void (*)(const PassInput&, const PassScratch&, std::size_t, std::size_t, double*, double*);

// Entry n - 1 takes n lines, which is 4n variables.
constexpr MissingLines missingLines[missingLineGroup] = {addMissingLines<1>, addMissingLines<2>, addMissingLines<3>,
                                                          addMissingLines<4>};

// A block of variable pairs to sum over one pass: row and column are the first variables on each
// side, and the kernel chosen fixes how many follow. singleSums ignores column.
struct Tile {
    const PassScratch* scratch;
    const LaneSums* sums;
    std::size_t variableCount, row, column, caseEnd;
};

// deviations and squares of the variables row .. row + Rows - 1.
template <int Rows>
KESTRUM_AVX2 void singleSums(const Tile& tile, std::size_t half) {
    const double* x[Rows];
    __m256d deviations[Rows], squares[Rows];
    for (int r = 0; r < Rows; ++r) {
        x[r] = tile.scratch->deviations + (tile.row + r) * passCases;
        deviations[r] = _mm256_load_pd(tile.sums->deviations + (tile.row + r) * laneCount + half);
        squares[r] = _mm256_load_pd(tile.sums->squares + (tile.row + r) * laneCount + half);
    }
    // Stepping by laneCount from half keeps each case in the lane of its number modulo 8: case 13
    // is read at t = 12 when half is 4, and goes to lane 5. The sums resume from the stored ones,
    // so passes must come in case order to keep each lane's order of additions.
    for (std::size_t t = half; t < tile.caseEnd; t += laneCount)
        for (int r = 0; r < Rows; ++r) {
            const __m256d value = _mm256_load_pd(x[r] + t);
            deviations[r] = _mm256_add_pd(deviations[r], value);
            squares[r] = _mm256_add_pd(squares[r], _mm256_mul_pd(value, value));
        }
    for (int r = 0; r < Rows; ++r) {
        _mm256_store_pd(tile.sums->deviations + (tile.row + r) * laneCount + half, deviations[r]);
        _mm256_store_pd(tile.sums->squares + (tile.row + r) * laneCount + half, squares[r]);
    }
}

// Sums the products of Rows variables with Columns others. With Diagonal both sides are the same
// variables, so only pairs with c > r are loaded, added and stored; a variable's product with
// itself is in singleSums' squares.
template <int Rows, int Columns, bool Diagonal>
KESTRUM_AVX2 void productSums(const Tile& tile, std::size_t half) {
    const std::size_t k = tile.variableCount;
    const double* x[Rows];
    const double* y[Columns];
    __m256d products[Rows][Columns];
    for (int r = 0; r < Rows; ++r) x[r] = tile.scratch->deviations + (tile.row + r) * passCases;
    for (int c = 0; c < Columns; ++c) y[c] = tile.scratch->deviations + (tile.column + c) * passCases;
    for (int r = 0; r < Rows; ++r)
        for (int c = Diagonal ? r + 1 : 0; c < Columns; ++c)
            products[r][c] =
                _mm256_loadu_pd(tile.sums->products + ((tile.row + r) * k + tile.column + c) * laneCount + half);
    for (std::size_t t = half; t < tile.caseEnd; t += laneCount) {
        __m256d rows[Rows], columns[Columns];
        for (int r = 0; r < Rows; ++r) rows[r] = _mm256_load_pd(x[r] + t);
        for (int c = 0; c < Columns; ++c) columns[c] = Diagonal ? rows[c] : _mm256_load_pd(y[c] + t);
        for (int r = 0; r < Rows; ++r)
            for (int c = Diagonal ? r + 1 : 0; c < Columns; ++c)
                products[r][c] = _mm256_add_pd(products[r][c], _mm256_mul_pd(rows[r], columns[c]));
    }
    for (int r = 0; r < Rows; ++r)
        for (int c = Diagonal ? r + 1 : 0; c < Columns; ++c)
            _mm256_storeu_pd(tile.sums->products + ((tile.row + r) * k + tile.column + c) * laneCount + half,
                             products[r][c]);
}

// A full tile holds 9 sums, 3 rows and 3 columns in registers, which leaves one of the sixteen for
// the product being added.
constexpr std::size_t productGroup = 3;

using TileKernel = void (*)(const Tile&, std::size_t half);

constexpr TileKernel singleTiles[productGroup] = {singleSums<1>, singleSums<2>, singleSums<3>};
constexpr TileKernel productTiles[productGroup][productGroup] = {
    {productSums<1, 1, false>, productSums<1, 2, false>, productSums<1, 3, false>},
    {productSums<2, 1, false>, productSums<2, 2, false>, productSums<2, 3, false>},
    {productSums<3, 1, false>, productSums<3, 2, false>, productSums<3, 3, false>},
};
// One variable alone has no pair, so the first entry is null and must not be called; sumPassAvx2
// checks for rows > 1.
constexpr TileKernel diagonalTiles[productGroup] = {nullptr, productSums<2, 2, true>, productSums<3, 3, true>};

}  // namespace

// Adds one pass of cases to the running sums. fillScratch has to come first, as everything after
// it reads its deviations or bitmaps, and fillCaseRows has to come before the sums over missing
// cells at the end.
void sumPassAvx2(const PassInput& input, const PassScratch& scratch, const LaneSums& sums) {
    const std::size_t k = input.variableCount;
    // Rounded up to whole sets of eight lanes: 13 cases give 16, the last three being +0 from
    // fillScratch.
    const std::size_t caseEnd = (input.length + laneCount - 1) / laneCount * laneCount;
    fillScratch(input, scratch, caseEnd);
    addCounts(input, scratch, sums.counts);
    if (!input.listwise) fillCaseRows(scratch, k, caseEnd);
    const std::size_t groups = (k + productGroup - 1) / productGroup;
    // The number of fetchPart calls below when split is 0, and it must change with those loops.
    // For k = 7 there are 3 groups, so each half has 3 single tiles and 6 product tiles, 18 in
    // all, and 7 more when not listwise.
    NextPassFetch next(input, 2 * (groups + groups * (groups + 1) / 2) + (input.listwise ? 0 : k));
    Tile tile{&scratch, &sums, k, 0, 0, caseEnd};
    for (const std::size_t half : {std::size_t{0}, halfLanes}) {
        for (tile.row = 0; tile.row < k; tile.row += productGroup) {
            next.fetchPart();
            singleTiles[std::min(productGroup, k - tile.row) - 1](tile, half);
        }
        // Without a split, the tiles cover each pair of variables once, on or right of the
        // diagonal. With one, rows start before the split and columns at it, so pairs within the
        // first set are left out and no diagonal tile is needed.
        for (tile.row = 0; tile.row < (input.split != 0 ? input.split : k); tile.row += productGroup) {
            const std::size_t rows = std::min(productGroup, k - tile.row);
            tile.column = tile.row;
            next.fetchPart();
            if (rows > 1 && input.split == 0) diagonalTiles[rows - 1](tile, half);
            for (tile.column = input.split != 0 ? input.split : tile.row + productGroup; tile.column < k;
                 tile.column += productGroup) {
                next.fetchPart();
                // The last tile may be narrower: with k = 8 and no split, row 0 takes columns 3 to
                // 5, then only 6 and 7 through productTiles[2][1].
                productTiles[rows - 1][std::min(productGroup, k - tile.column) - 1](tile, half);
            }
        }
    }
    // Under listwise a case counts for all variables or for none, so no variable has cells missing
    // where another has a value, and neither these sums nor the case rows are needed.
    if (!input.listwise)
        for (std::size_t j = 0; j < k; ++j) {
            next.fetchPart();
            addMissingRows<halfLanes, missingLineGroup>(input, scratch, sums, j, missingLines);
        }
    next.fetchRest();
}

}  // namespace host::engine::correlation

#endif
