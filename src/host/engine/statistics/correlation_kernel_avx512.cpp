// The AVX-512 build of the pass kernel: one register holds a case of each of the eight lanes.
// The sums are computed in tiles of variables, so that each value loaded into a register serves
// several pairs: a pass's working copy stays in the first-level cache, and the loads no longer
// outnumber the additions.
#include "host/engine/statistics/correlation_kernels.h"

#ifdef KESTRUM_WIDE_KERNELS

#include <algorithm>
#include <bit>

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

KESTRUM_AVX512 void addCounts(const PassInput& input, const PassScratch& scratch, std::int64_t* counts) {
    const std::size_t k = input.variableCount;
    for (std::size_t i = 0; i < countedRows(input); ++i)
        for (std::size_t j = firstCountedColumn(input, i); j < k; ++j)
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
    // Unrolled: the diagonal's rows of different lengths were otherwise copied in and out
    // through the stack.
#pragma GCC unroll 4
    for (int r = 0; r < Rows; ++r)
#pragma GCC unroll 4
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
#pragma GCC unroll 4
    for (int r = 0; r < Rows; ++r)
#pragma GCC unroll 4
        for (int c = Diagonal ? r + 1 : 0; c < Columns; ++c)
            _mm512_storeu_pd(tile.sums->products + ((tile.row + r) * k + tile.column + c) * laneCount, products[r][c]);
}

// The pass's deviations case by case, eight variables by eight cases at a time, turned through
// the registers. Rows are padded with +0 to whole lines beyond the last variable.
KESTRUM_AVX512 void fillCaseRows(const PassScratch& scratch, std::size_t k, std::size_t caseEnd) {
    const std::size_t rowLength = missingRowLength(k);
    for (std::size_t first = 0; first < rowLength; first += laneCount)
        for (std::size_t t = 0; t < caseEnd; t += laneCount) {
            __m512d in[laneCount];
            for (std::size_t a = 0; a < laneCount; ++a)
                in[a] = first + a < k ? _mm512_load_pd(scratch.deviations + (first + a) * passCases + t)
                                      : _mm512_setzero_pd();
            // Pairs of variables, then the four 128-bit lanes of four registers, then the halves.
            __m512d pairs[laneCount], halves[laneCount];
            for (std::size_t a = 0; a < laneCount; a += 2) {
                pairs[a] = _mm512_unpacklo_pd(in[a], in[a + 1]);
                pairs[a + 1] = _mm512_unpackhi_pd(in[a], in[a + 1]);
            }
            for (std::size_t odd = 0; odd < 2; ++odd) {
                halves[odd] = _mm512_shuffle_f64x2(pairs[odd], pairs[odd + 2], _MM_SHUFFLE(1, 0, 1, 0));
                halves[odd + 2] = _mm512_shuffle_f64x2(pairs[odd], pairs[odd + 2], _MM_SHUFFLE(3, 2, 3, 2));
                halves[odd + 4] = _mm512_shuffle_f64x2(pairs[odd + 4], pairs[odd + 6], _MM_SHUFFLE(1, 0, 1, 0));
                halves[odd + 6] = _mm512_shuffle_f64x2(pairs[odd + 4], pairs[odd + 6], _MM_SHUFFLE(3, 2, 3, 2));
            }
            double* row = scratch.caseRows + t * rowLength + first;
            for (std::size_t odd = 0; odd < 2; ++odd) {
                _mm512_store_pd(row + (odd + 0) * rowLength,
                                _mm512_shuffle_f64x2(halves[odd], halves[odd + 4], _MM_SHUFFLE(2, 0, 2, 0)));
                _mm512_store_pd(row + (odd + 2) * rowLength,
                                _mm512_shuffle_f64x2(halves[odd], halves[odd + 4], _MM_SHUFFLE(3, 1, 3, 1)));
                _mm512_store_pd(row + (odd + 4) * rowLength,
                                _mm512_shuffle_f64x2(halves[odd + 2], halves[odd + 6], _MM_SHUFFLE(2, 0, 2, 0)));
                _mm512_store_pd(row + (odd + 6) * rowLength,
                                _mm512_shuffle_f64x2(halves[odd + 2], halves[odd + 6], _MM_SHUFFLE(3, 1, 3, 1)));
            }
        }
}

// The sums over the missing cells of variable j, for Lines lines of variables from first, kept
// in registers while the cells are added: each cell's sum would otherwise wait on the store of
// the cell before it.
template <int Lines>
KESTRUM_AVX512 void addMissingLines(const PassInput& input, const PassScratch& scratch, std::size_t j,
                                    std::size_t first, double* deviations, double* squares) {
    const std::size_t rowLength = missingRowLength(input.variableCount);
    __m512d sumDeviations[Lines], sumSquares[Lines];
    for (int line = 0; line < Lines; ++line) {
        sumDeviations[line] = _mm512_load_pd(deviations + first + line * laneCount);
        sumSquares[line] = _mm512_load_pd(squares + first + line * laneCount);
    }
    for (std::size_t word = 0; word < presenceWords; ++word)
        for (std::uint64_t cases = missingCases(input, scratch, j, word); cases != 0; cases &= cases - 1) {
            const std::size_t c = word * 64 + static_cast<std::size_t>(std::countr_zero(cases));
            const double* row = scratch.caseRows + c * rowLength + first;
            for (int line = 0; line < Lines; ++line) {
                const __m512d d = _mm512_load_pd(row + line * laneCount);
                sumDeviations[line] = _mm512_add_pd(sumDeviations[line], d);
                sumSquares[line] = _mm512_add_pd(sumSquares[line], _mm512_mul_pd(d, d));
            }
        }
    for (int line = 0; line < Lines; ++line) {
        _mm512_store_pd(deviations + first + line * laneCount, sumDeviations[line]);
        _mm512_store_pd(squares + first + line * laneCount, sumSquares[line]);
    }
}

constexpr std::size_t missingLineGroup = 4;

using MissingLines = void (*)(const PassInput&, const PassScratch&, std::size_t, std::size_t, double*, double*);

constexpr MissingLines missingLines[missingLineGroup] = {addMissingLines<1>, addMissingLines<2>, addMissingLines<3>,
                                                          addMissingLines<4>};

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

// Up to eight variables, every pair (not a panel): a case of all of them fits one register, so
// every product is summed in one sweep with its sums in registers, and the columns are read and
// their deviations summed in another. The general walk of tiles reloads each deviation for each
// tile and loops over the missing cells variable by variable, and at these widths that overhead
// outweighed the sums themselves. Each sum gets the same operations in the same order as in the
// tiles: the same bits.
template <std::size_t K, bool Listwise>
KESTRUM_AVX512 void sumNarrowPass(const PassInput& input, const PassScratch& scratch, const LaneSums& sums) {
    constexpr std::size_t stepCount = passCases / laneCount;
    const std::size_t caseEnd = (input.length + laneCount - 1) / laneCount * laneCount;
    const std::size_t steps = caseEnd / laneCount, fullSteps = input.length / laneCount;
    const __mmask8 lastStep = casesBefore(input.length, fullSteps * laneCount);
    double* const scratchDeviations = scratch.deviations;
    const double* x[K];
    double shifts[K];
    for (std::size_t v = 0; v < K; ++v) {
        x[v] = input.columns[v] + input.start;
        shifts[v] = input.shifts[v];
    }
    // Byte v of a step's words: the cases of the step where variable v counts, or does not. The
    // first are turned into each variable's presence words after the sweep (as fast as writing
    // the presence a byte a step), the second list the missing cells.
    std::uint64_t presentWords[stepCount], missingWords[stepCount];
    constexpr std::uint64_t everyByte = K == 8 ? 0x0101010101010101u : (std::uint64_t{1} << (8 * K)) / 0xFF;

    // Unrolled here, where the compiler would otherwise copy the sums in as one block, which
    // keeps them in memory through the loop.
    __m512d deviations[K], squares[K];
#pragma GCC unroll 8
    for (std::size_t v = 0; v < K; ++v) {
        deviations[v] = _mm512_load_pd(sums.deviations + v * laneCount);
        squares[v] = _mm512_load_pd(sums.squares + v * laneCount);
    }
    for (std::size_t step = 0; step < steps; ++step) {
        const std::size_t t = step * laneCount;
        const __mmask8 inside = step < fullSteps ? 0xFF : lastStep;
        __mmask8 everyPresent = inside;
        if constexpr (Listwise)
            for (std::size_t v = 0; v < K; ++v) {
                const __m512d values = _mm512_maskz_loadu_pd(inside, x[v] + t);
                everyPresent = _mm512_mask_cmp_pd_mask(everyPresent, values, values, _CMP_ORD_Q);
            }
        std::uint64_t present = 0;
        for (std::size_t v = 0; v < K; ++v) {
            const __m512d values = _mm512_maskz_loadu_pd(inside, x[v] + t);
            const __mmask8 counts =
                Listwise ? everyPresent : _mm512_mask_cmp_pd_mask(inside, values, values, _CMP_ORD_Q);
            const __m512d d = _mm512_maskz_sub_pd(counts, values, _mm512_set1_pd(shifts[v]));
            _mm512_store_pd(scratchDeviations + v * passCases + t, d);
            present |= std::uint64_t{counts} << (8 * v);
            deviations[v] = _mm512_add_pd(deviations[v], d);
            squares[v] = _mm512_add_pd(squares[v], _mm512_mul_pd(d, d));
        }
        presentWords[step] = present;
        missingWords[step] = ~present & (std::uint64_t{inside} * everyByte);
    }
    for (std::size_t step = steps; step < stepCount; ++step) presentWords[step] = 0;
#pragma GCC unroll 8
    for (std::size_t v = 0; v < K; ++v) {
        _mm512_store_pd(sums.deviations + v * laneCount, deviations[v]);
        _mm512_store_pd(sums.squares + v * laneCount, squares[v]);
    }
    // Eight steps' words turned into each variable's presence word of their 64 cases, kept here:
    // the counts below are their only use, and summed from the scratch each word's count was
    // stored before the next word was loaded, as the two might have shared memory.
    std::uint64_t presence[K][presenceWords];
    for (std::size_t word = 0; word < presenceWords; ++word) {
        const std::uint64_t* in = presentWords + word * 8;
        __m128i rows[8];
        for (std::size_t r = 0; r < 8; ++r) rows[r] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + r));
        const __m128i b01 = _mm_unpacklo_epi8(rows[0], rows[1]), b23 = _mm_unpacklo_epi8(rows[2], rows[3]);
        const __m128i b45 = _mm_unpacklo_epi8(rows[4], rows[5]), b67 = _mm_unpacklo_epi8(rows[6], rows[7]);
        const __m128i w0 = _mm_unpacklo_epi16(b01, b23), w1 = _mm_unpackhi_epi16(b01, b23);
        const __m128i w2 = _mm_unpacklo_epi16(b45, b67), w3 = _mm_unpackhi_epi16(b45, b67);
        const __m128i variables[4] = {_mm_unpacklo_epi32(w0, w2), _mm_unpackhi_epi32(w0, w2),
                                      _mm_unpacklo_epi32(w1, w3), _mm_unpackhi_epi32(w1, w3)};
        for (std::size_t v = 0; v < K; ++v) {
            const __m128i pair = variables[v / 2];
            presence[v][word] = static_cast<std::uint64_t>(v % 2 == 0 ? _mm_cvtsi128_si64(pair) : _mm_extract_epi64(pair, 1));
        }
    }
#pragma GCC unroll 8
    for (std::size_t i = 0; i < K; ++i)
#pragma GCC unroll 8
        for (std::size_t j = i; j < K; ++j) {
            std::int64_t both = 0;
            for (std::size_t word = 0; word < presenceWords; ++word)
                both += static_cast<std::int64_t>(_mm_popcnt_u64(presence[i][word] & presence[j][word]));
            sums.counts[i * K + j] += both;
        }

    // The products, fetching the next pass's cells into the second-level cache a line of each
    // variable a step: the sweeps after the first leave the columns alone, and the processor's
    // own fetching stalls meanwhile. Fetched into the first level, or from the first sweep, they
    // made the pass slower.
    const std::size_t nextLines = (input.following + laneCount - 1) / laneCount;
    if constexpr (K > 1) {
        // Unrolled for the reason given for the sums above: here the compiler copied the sums in
        // and out through the stack, a block copy for each row of them.
        __m512d products[K][K];
#pragma GCC unroll 8
        for (std::size_t r = 0; r < K; ++r)
#pragma GCC unroll 8
            for (std::size_t c = r + 1; c < K; ++c)
                products[r][c] = _mm512_loadu_pd(sums.products + (r * K + c) * laneCount);
        for (std::size_t step = 0; step < steps; ++step) {
            const std::size_t t = step * laneCount;
            if (step < nextLines)
                for (std::size_t v = 0; v < K; ++v) __builtin_prefetch(x[v] + input.length + t, 0, 2);
            __m512d d[K];
            for (std::size_t v = 0; v < K; ++v) d[v] = _mm512_load_pd(scratchDeviations + v * passCases + t);
            for (std::size_t r = 0; r < K; ++r)
                for (std::size_t c = r + 1; c < K; ++c)
                    products[r][c] = _mm512_add_pd(products[r][c], _mm512_mul_pd(d[r], d[c]));
        }
#pragma GCC unroll 8
        for (std::size_t r = 0; r < K; ++r)
#pragma GCC unroll 8
            for (std::size_t c = r + 1; c < K; ++c)
                _mm512_storeu_pd(sums.products + (r * K + c) * laneCount, products[r][c]);
    }
    for (std::size_t step = steps; step < nextLines; ++step)
        for (std::size_t v = 0; v < K; ++v) __builtin_prefetch(x[v] + input.length + step * laneCount, 0, 2);
    if constexpr (Listwise) return;

    // Each missing cell adds its case's row of deviations to its variable's sums: in case order
    // for each variable, the cells of different variables interleaved so that the sums'
    // additions overlap. The row is put together from one broadcast of each variable's
    // deviation. Turning the whole pass case by case, as the tiles do, took longer for the few
    // cases with an empty cell, and filled the first-level cache besides; a gather of the row
    // took longer still, listing the cells first to spare the loop's branches no less.
    double* const missingDeviations = sums.missingDeviations;
    double* const missingSquares = sums.missingSquares;
    for (std::size_t step = 0; step < steps; ++step)
        for (std::uint64_t cells = missingWords[step]; cells != 0; cells &= cells - 1) {
            const auto bit = static_cast<std::size_t>(std::countr_zero(cells));
            const std::size_t j = bit / laneCount, c = step * laneCount + bit % laneCount;
            __m512d d = _mm512_setzero_pd();
#pragma GCC unroll 8
            for (std::size_t v = 0; v < K; ++v)
                d = _mm512_mask_broadcastsd_pd(d, static_cast<__mmask8>(1u << v),
                                               _mm_load_sd(scratchDeviations + v * passCases + c));
            double* jDeviations = missingDeviations + j * laneCount;
            double* jSquares = missingSquares + j * laneCount;
            _mm512_store_pd(jDeviations, _mm512_add_pd(_mm512_load_pd(jDeviations), d));
            _mm512_store_pd(jSquares, _mm512_add_pd(_mm512_load_pd(jSquares), _mm512_mul_pd(d, d)));
        }
}

constexpr std::size_t narrowWidth = laneCount;

template <bool Listwise>
constexpr PassKernel narrowPasses[narrowWidth] = {
    sumNarrowPass<1, Listwise>, sumNarrowPass<2, Listwise>, sumNarrowPass<3, Listwise>, sumNarrowPass<4, Listwise>,
    sumNarrowPass<5, Listwise>, sumNarrowPass<6, Listwise>, sumNarrowPass<7, Listwise>, sumNarrowPass<8, Listwise>};

}  // namespace

void sumPassAvx512(const PassInput& input, const PassScratch& scratch, const LaneSums& sums) {
    const std::size_t k = input.variableCount;
    if (input.split == 0 && k >= 1 && k <= narrowWidth)
        return (input.listwise ? narrowPasses<true> : narrowPasses<false>)[k - 1](input, scratch, sums);
    const std::size_t caseEnd = (input.length + laneCount - 1) / laneCount * laneCount;
    fillScratch(input, scratch, caseEnd);
    addCounts(input, scratch, sums.counts);
    if (!input.listwise) fillCaseRows(scratch, k, caseEnd);
    Tile tile{&scratch, &sums, k, 0, 0, caseEnd};
    walkTiles<productGroup>(input, tile, singleTiles, diagonalTiles, productTiles, [&](std::size_t j) {
        addMissingRows<laneCount, missingLineGroup>(input, scratch, sums, j, missingLines);
    });
}

}  // namespace host::engine::correlation

#endif
