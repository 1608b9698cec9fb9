// The AVX-512 build of the pass kernel: one register holds a case of each of the eight lanes.
// The sums are computed in tiles of variables, so that each value loaded into a register serves
// several pairs: a pass's working copy stays in the first-level cache, and the loads no longer
// outnumber the additions.
#include "host/engine/statistics/correlation_kernels.h"

#ifdef KESTRUM_WIDE_KERNELS

#include <algorithm>

namespace host::engine::correlation {
namespace {

struct Tile {
    const PassScratch* scratch;
    const LaneSums* sums;
    std::size_t variableCount, row, column, caseEnd;
};

std::uint8_t* presenceBytes(const PassScratch& scratch, std::size_t variable) {
    return reinterpret_cast<std::uint8_t*>(scratch.presence + variable * presenceWords);
}

// The lanes of the eight cases from t that lie before length.
__mmask8 casesBefore(std::size_t length, std::size_t t) {
    if (t >= length) return 0;
    return length - t >= laneCount ? __mmask8{0xFF} : static_cast<__mmask8>((1u << (length - t)) - 1);
}

KESTRUM_AVX512 void fillScratch(const PassInput& input, const PassScratch& scratch, std::size_t caseEnd) {
    constexpr std::size_t stepCount = passCases / laneCount;
    const std::size_t steps = caseEnd / laneCount, fullSteps = input.length / laneCount;
    const __mmask8 lastStep = casesBefore(input.length, fullSteps * laneCount);
    __mmask8 everyPresent[stepCount];
    if (input.listwise) {
        for (std::size_t step = 0; step < steps; ++step) everyPresent[step] = step < fullSteps ? 0xFF : lastStep;
        for (std::size_t v = 0; v < input.variableCount; ++v) {
            const double* x = input.columns[v] + input.start;
            for (std::size_t step = 0; step < steps; ++step) {
                const __mmask8 inside = step < fullSteps ? 0xFF : lastStep;
                const __m512d values = _mm512_maskz_loadu_pd(inside, x + step * laneCount);
                everyPresent[step] = _mm512_mask_cmp_pd_mask(everyPresent[step], values, values, _CMP_ORD_Q);
            }
        }
    }
    for (std::size_t v = 0; v < input.variableCount; ++v) {
        const double* x = input.columns[v] + input.start;
        const __m512d shift = _mm512_set1_pd(input.shifts[v]);
        double* deviations = scratch.deviations + v * passCases;
        std::uint8_t* presence = presenceBytes(scratch, v);
        for (std::size_t step = 0; step < steps; ++step) {
            const __mmask8 inside = step < fullSteps ? 0xFF : lastStep;
            const __m512d values = _mm512_maskz_loadu_pd(inside, x + step * laneCount);
            const __mmask8 counts =
                input.listwise ? everyPresent[step] : _mm512_mask_cmp_pd_mask(inside, values, values, _CMP_ORD_Q);
            _mm512_store_pd(deviations + step * laneCount, _mm512_maskz_sub_pd(counts, values, shift));
            presence[step] = counts;
        }
        for (std::size_t step = steps; step < stepCount; ++step) presence[step] = 0;
    }
}

KESTRUM_AVX512 void addCounts(const PassScratch& scratch, std::size_t k, std::int64_t* counts) {
    for (std::size_t i = 0; i < k; ++i)
        for (std::size_t j = i; j < k; ++j)
            for (std::size_t word = 0; word < presenceWords; ++word)
                counts[i * k + j] += static_cast<std::int64_t>(_mm_popcnt_u64(scratch.presence[i * presenceWords + word] &
                                                                              scratch.presence[j * presenceWords + word]));
}

// deviations and squares of the variables row .. row + Rows - 1.
template <int Rows>
KESTRUM_AVX512 void singleSums(const Tile& tile) {
    const double* x[Rows];
    __m512d deviations[Rows], squares[Rows];
    for (int r = 0; r < Rows; ++r) {
        x[r] = tile.scratch->deviations + (tile.row + r) * passCases;
        deviations[r] = _mm512_load_pd(tile.sums->deviations + (tile.row + r) * laneCount);
        squares[r] = _mm512_load_pd(tile.sums->squares + (tile.row + r) * laneCount);
    }
    for (std::size_t t = 0; t < tile.caseEnd; t += laneCount)
        for (int r = 0; r < Rows; ++r) {
            const __m512d value = _mm512_load_pd(x[r] + t);
            deviations[r] = _mm512_add_pd(deviations[r], value);
            squares[r] = _mm512_add_pd(squares[r], _mm512_mul_pd(value, value));
        }
    for (int r = 0; r < Rows; ++r) {
        _mm512_store_pd(tile.sums->deviations + (tile.row + r) * laneCount, deviations[r]);
        _mm512_store_pd(tile.sums->squares + (tile.row + r) * laneCount, squares[r]);
    }
}

// products of rows row .. against columns column ..; on the diagonal (the same variables both
// ways) only the pairs above it.
template <int Rows, int Columns, bool Diagonal>
KESTRUM_AVX512 void productSums(const Tile& tile) {
    const std::size_t k = tile.variableCount;
    const double* x[Rows];
    const double* y[Columns];
    __m512d products[Rows][Columns];
    for (int r = 0; r < Rows; ++r) x[r] = tile.scratch->deviations + (tile.row + r) * passCases;
    for (int c = 0; c < Columns; ++c) y[c] = tile.scratch->deviations + (tile.column + c) * passCases;
    for (int r = 0; r < Rows; ++r)
        for (int c = Diagonal ? r + 1 : 0; c < Columns; ++c)
            products[r][c] = _mm512_loadu_pd(tile.sums->products + ((tile.row + r) * k + tile.column + c) * laneCount);
    for (std::size_t t = 0; t < tile.caseEnd; t += laneCount) {
        __m512d rows[Rows], columns[Columns];
        for (int r = 0; r < Rows; ++r) rows[r] = _mm512_load_pd(x[r] + t);
        for (int c = 0; c < Columns; ++c) columns[c] = Diagonal ? rows[c] : _mm512_load_pd(y[c] + t);
        for (int r = 0; r < Rows; ++r)
            for (int c = Diagonal ? r + 1 : 0; c < Columns; ++c)
                products[r][c] = _mm512_add_pd(products[r][c], _mm512_mul_pd(rows[r], columns[c]));
    }
    for (int r = 0; r < Rows; ++r)
        for (int c = Diagonal ? r + 1 : 0; c < Columns; ++c)
            _mm512_storeu_pd(tile.sums->products + ((tile.row + r) * k + tile.column + c) * laneCount, products[r][c]);
}

constexpr std::size_t productGroup = 4;

using TileKernel = void (*)(const Tile&);

constexpr TileKernel singleTiles[productGroup] = {singleSums<1>, singleSums<2>, singleSums<3>, singleSums<4>};
constexpr TileKernel productTiles[productGroup][productGroup] = {
    {productSums<1, 1, false>, productSums<1, 2, false>, productSums<1, 3, false>, productSums<1, 4, false>},
    {productSums<2, 1, false>, productSums<2, 2, false>, productSums<2, 3, false>, productSums<2, 4, false>},
    {productSums<3, 1, false>, productSums<3, 2, false>, productSums<3, 3, false>, productSums<3, 4, false>},
    {productSums<4, 1, false>, productSums<4, 2, false>, productSums<4, 3, false>, productSums<4, 4, false>},
};
constexpr TileKernel diagonalTiles[productGroup] = {
    nullptr, productSums<2, 2, true>, productSums<3, 3, true>, productSums<4, 4, true>};

}  // namespace

void sumPassAvx512(const PassInput& input, const PassScratch& scratch, const LaneSums& sums) {
    const std::size_t k = input.variableCount;
    const std::size_t caseEnd = (input.length + laneCount - 1) / laneCount * laneCount;
    fillScratch(input, scratch, caseEnd);
    addCounts(scratch, k, sums.counts);
    Tile tile{&scratch, &sums, k, 0, 0, caseEnd};
    walkTiles<productGroup>(input, tile, singleTiles, diagonalTiles, productTiles,
                            [&](std::size_t j) { addMissingCells(input, scratch, sums, j); });
}

}  // namespace host::engine::correlation

#endif
