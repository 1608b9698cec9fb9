#include "host/engine/data/csv_fast.h"

#include "host/engine/system/cpu_features.h"
#include "host/engine/data/csv_cells.h"
#include "host/engine/system/files.h"
#include "host/engine/system/parallel.h"
#include "host/engine/system/simd_targets.h"

#include "runtime/errors.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace host::engine {
namespace {

using namespace csv;

// Blocks of a megabyte: enough of them for the threads to share a large file evenly, few enough
// that each costs nothing beside its rows. Their bounds depend on the bytes alone, never on the
// number of threads.
constexpr std::size_t defaultBlockBytes = std::size_t{1} << 20;
std::atomic<std::size_t> blockBytesSetting{0};
std::function<void()>& afterCountingHook() {
    static std::function<void()> hook;
    return hook;
}

// A file of fewer blocks is read whole: one pass over it in memory costs less than two from it.
constexpr std::size_t blocksOfTheSmallestStreamedFile = 8;

// Bytes after a window's start that reading it may touch: the window, and a short cell that
// starts at its last byte.
constexpr std::size_t windowReach = 64 + shortCellReach;

// A cell that is not short and plain: more than eight bytes, an exponent. Out of the rows' loop,
// so that its registers are the loop's.
[[gnu::noinline]] bool readLongCell(const char* cell, std::size_t length, double& value) {
    if (length > 8 && parseShortCell(cell, value) == cell + length) return true;
    return parseNumber(cell, cell + length, value) == cell + length;
}

// A plain numeric cell of known length, as the general reading reads it: the short forms from
// one load, anything longer or with an exponent as parseNumber reads it.
[[gnu::always_inline]] inline bool readCell(const char* cell, std::size_t length, double& value) {
    if (length == 0) {
        value = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    if (length <= 8 && parseShortCellOfLength(cell, length, value)) return true;
    return readLongCell(cell, length, value);
}

// The cells of a stretch of rows, found first and read afterwards, several at a time: finding
// the cells is one chain of steps, reading them is independent work that wide registers share.
struct CellBatch {
    static constexpr std::size_t capacity = 32;
    const char* starts[capacity];
    std::uint64_t lengths[capacity];
    double* cells[capacity];
    std::size_t count = 0;
};

// Reads the cells one at a time, as readCell does; false when one of them is not plain.
bool readCellsOneByOne(const CellBatch& batch, std::size_t from) {
    for (std::size_t i = from; i < batch.count; ++i)
        if (!readCell(batch.starts[i], static_cast<std::size_t>(batch.lengths[i]), *batch.cells[i])) return false;
    return true;
}

// For 64 bytes: bit i of `ends` is set where byte i is a comma or a line feed, of `lineFeeds`
// where it is a line feed.
struct Masks {
    std::uint64_t ends;
    std::uint64_t lineFeeds;
};

// Eight bytes at a time in a 64-bit word, for any processor.
struct PortableScan {
    static constexpr std::uint64_t lowBits = 0x7F7F7F7F7F7F7F7Full;
    static constexpr std::uint64_t highBits = 0x8080808080808080ull;
    static constexpr std::uint64_t everyByte = 0x0101010101010101ull;

    // The high bit of each byte of the word that equals c. Exact: the sum of a byte's low seven
    // bits and 0x7F stays within the byte.
    static std::uint64_t equalBytes(std::uint64_t word, char c) {
        const std::uint64_t differences = word ^ (everyByte * static_cast<unsigned char>(c));
        return ~(((differences & lowBits) + lowBits) | differences) & highBits;
    }
    // The eight high bits gathered into the lowest byte, the first byte's bit first.
    static std::uint64_t gathered(std::uint64_t highBitsOfBytes) {
        return ((highBitsOfBytes >> 7) * 0x0102040810204080ull) >> 56;
    }
    static Masks find(const char* p) {
        Masks masks{0, 0};
        for (int word = 0; word < 8; ++word) {
            const std::uint64_t bytes = load8(p + 8 * word);
            const std::uint64_t lineFeeds = equalBytes(bytes, '\n');
            masks.ends |= gathered(lineFeeds | equalBytes(bytes, ',')) << (8 * word);
            masks.lineFeeds |= gathered(lineFeeds) << (8 * word);
        }
        return masks;
    }
    // Line feeds and quotes among [p, p + 64).
    static void count(const char* p, std::size_t& lineFeeds, std::uint64_t& quotes) {
        for (int word = 0; word < 8; ++word) {
            const std::uint64_t bytes = load8(p + 8 * word);
            lineFeeds += static_cast<std::size_t>(std::popcount(equalBytes(bytes, '\n')));
            quotes |= equalBytes(bytes, '"');
        }
    }
    static bool readCells(const CellBatch& batch) { return readCellsOneByOne(batch, 0); }
};

#ifdef KESTRUM_WIDE_KERNELS

// Four cells of a batch in the four lanes, as parseShortCellOfLength reads each: the same steps
// on each lane's word (the cell at the top, zeros below it, the point taken out), the eight digits
// combined by multiply-adds, the value converted and divided exactly. Gives the lanes that are not
// short plain cells (more than eight bytes, an exponent, a stray character), for readCell to read.
KESTRUM_AVX2 inline unsigned readFourCellsAvx2(const CellBatch& batch, std::size_t i) {
    const __m256i zero = _mm256_setzero_si256(), ones = _mm256_set1_epi64x(-1), one = _mm256_set1_epi64x(1);
    const __m256i eight = _mm256_set1_epi64x(8), zeros = _mm256_set1_epi8('0');
    const __m256i words = _mm256_set_epi64x(static_cast<long long>(load8(batch.starts[i + 3])),
                                            static_cast<long long>(load8(batch.starts[i + 2])),
                                            static_cast<long long>(load8(batch.starts[i + 1])),
                                            static_cast<long long>(load8(batch.starts[i])));
    const __m256i lengths = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(batch.lengths + i));
    const __m256i negative =
        _mm256_cmpeq_epi64(_mm256_and_si256(words, _mm256_set1_epi64x(0xFF)), _mm256_set1_epi64x('-'));
    const __m256i count = _mm256_add_epi64(lengths, negative);  // the digits and the point
    // Shifts of 64 or more give zeros: an empty cell becomes all zeros, and is NaN below.
    const __m256i keep = _mm256_sllv_epi64(ones, _mm256_slli_epi64(_mm256_sub_epi64(eight, count), 3));
    __m256i bytes = _mm256_sllv_epi64(words, _mm256_slli_epi64(_mm256_sub_epi64(eight, lengths), 3));
    bytes = _mm256_or_si256(_mm256_and_si256(bytes, keep), _mm256_andnot_si256(keep, zeros));
    const __m256i fromZero = _mm256_sub_epi8(bytes, zeros);
    const __m256i digit = _mm256_cmpeq_epi8(_mm256_min_epu8(fromZero, _mm256_set1_epi8(9)), fromZero);
    const __m256i point = _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('.'));
    const __m256i points = _mm256_sad_epu8(_mm256_and_si256(point, _mm256_set1_epi8(1)), zero);
    // The digits after the point: the weight of each byte is the number of bytes above it.
    const __m256i fractionDigits = _mm256_sad_epu8(_mm256_and_si256(point, _mm256_set1_epi64x(0x0001020304050607)), zero);
    const __m256i pointBit = _mm256_and_si256(point, _mm256_sub_epi64(zero, point));
    const __m256i before = _mm256_andnot_si256(_mm256_cmpeq_epi64(pointBit, zero), _mm256_sub_epi64(pointBit, one));
    bytes = _mm256_or_si256(_mm256_slli_epi64(_mm256_and_si256(bytes, before), 8),
                            _mm256_andnot_si256(_mm256_or_si256(before, point), bytes));
    bytes = _mm256_or_si256(bytes, _mm256_set1_epi64x('0'));  // the byte freed at the bottom
    const __m256i digits = _mm256_sub_epi8(bytes, zeros);
    const __m256i pairs = _mm256_maddubs_epi16(digits, _mm256_set1_epi16(0x010A));
    const __m256i quads = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00010064));
    const __m256i mantissas =
        _mm256_add_epi64(_mm256_mul_epu32(quads, _mm256_set1_epi64x(10000)), _mm256_srli_epi64(quads, 32));
    // Mantissas below 10^8 and powers of ten to 10^7 are exact as 32-bit integers and as doubles.
    const __m256i lowHalves = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    const __m256i powers = _mm256_setr_epi32(1, 10, 100, 1000, 10000, 100000, 1000000, 10000000);
    const __m256i divisors =
        _mm256_permutevar8x32_epi32(powers, _mm256_permutevar8x32_epi32(fractionDigits, lowHalves));
    __m256d values = _mm256_div_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(_mm256_permutevar8x32_epi32(mantissas, lowHalves))),
                                   _mm256_cvtepi32_pd(_mm256_castsi256_si128(divisors)));
    values = _mm256_xor_pd(values, _mm256_castsi256_pd(_mm256_and_si256(negative, _mm256_set1_epi64x(INT64_MIN))));
    const __m256i empty = _mm256_cmpeq_epi64(lengths, zero);
    values = _mm256_blendv_pd(values, _mm256_set1_pd(std::numeric_limits<double>::quiet_NaN()),
                              _mm256_castsi256_pd(empty));
    const __m128d lowLanes = _mm256_castpd256_pd128(values), highLanes = _mm256_extractf128_pd(values, 1);
    _mm_storel_pd(batch.cells[i], lowLanes);
    _mm_storeh_pd(batch.cells[i + 1], lowLanes);
    _mm_storel_pd(batch.cells[i + 2], highLanes);
    _mm_storeh_pd(batch.cells[i + 3], highLanes);
    // Not short and plain: longer than eight bytes; a minus alone; a byte neither a digit nor a
    // point; two points; a point alone.
    const __m256i stray = _mm256_andnot_si256(_mm256_or_si256(digit, point), ones);
    __m256i other = _mm256_cmpgt_epi64(lengths, eight);
    other = _mm256_or_si256(other, _mm256_andnot_si256(empty, _mm256_cmpgt_epi64(one, count)));
    other = _mm256_or_si256(other, _mm256_xor_si256(_mm256_cmpeq_epi64(stray, zero), ones));
    other = _mm256_or_si256(other, _mm256_cmpgt_epi64(points, one));
    other = _mm256_or_si256(other, _mm256_and_si256(_mm256_cmpeq_epi64(count, one), _mm256_cmpeq_epi64(points, one)));
    return static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(other)));
}

// The four-lane steps over the whole batch first, with no call among them, then the cells that
// they left.
KESTRUM_AVX2 bool readCellsAvx2(const CellBatch& batch) {
    static_assert(CellBatch::capacity <= 64);
    std::uint64_t others = 0;
    std::size_t i = 0;
    for (; i + 4 <= batch.count; i += 4) others |= std::uint64_t{readFourCellsAvx2(batch, i)} << i;
    for (; others != 0; others &= others - 1) {
        const auto k = static_cast<std::size_t>(std::countr_zero(others));
        if (!readCell(batch.starts[k], static_cast<std::size_t>(batch.lengths[k]), *batch.cells[k])) return false;
    }
    return readCellsOneByOne(batch, i);
}

struct Avx2Scan {
    KESTRUM_AVX2 static std::uint64_t bits(__m256i low, __m256i high) {
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
               std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(high))} << 32;
    }
    KESTRUM_AVX2 static Masks find(const char* p) {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        const __m256i lineFeed = _mm256_set1_epi8('\n'), comma = _mm256_set1_epi8(',');
        const __m256i lowFeeds = _mm256_cmpeq_epi8(low, lineFeed), highFeeds = _mm256_cmpeq_epi8(high, lineFeed);
        return {bits(_mm256_or_si256(lowFeeds, _mm256_cmpeq_epi8(low, comma)),
                     _mm256_or_si256(highFeeds, _mm256_cmpeq_epi8(high, comma))),
                bits(lowFeeds, highFeeds)};
    }
    KESTRUM_AVX2 static void count(const char* p, std::size_t& lineFeeds, std::uint64_t& quotes) {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        const __m256i lineFeed = _mm256_set1_epi8('\n'), quote = _mm256_set1_epi8('"');
        lineFeeds += static_cast<std::size_t>(
            std::popcount(bits(_mm256_cmpeq_epi8(low, lineFeed), _mm256_cmpeq_epi8(high, lineFeed))));
        quotes |= bits(_mm256_cmpeq_epi8(low, quote), _mm256_cmpeq_epi8(high, quote));
    }
    static bool readCells(const CellBatch& batch) { return readCellsAvx2(batch); }
};

struct Avx512Scan {
    KESTRUM_AVX512 static Masks find(const char* p) {
        const __m512i bytes = _mm512_loadu_si512(p);
        const std::uint64_t lineFeeds = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('\n'));
        return {lineFeeds | _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(',')), lineFeeds};
    }
    KESTRUM_AVX512 static void count(const char* p, std::size_t& lineFeeds, std::uint64_t& quotes) {
        const __m512i bytes = _mm512_loadu_si512(p);
        lineFeeds += static_cast<std::size_t>(std::popcount(
            static_cast<std::uint64_t>(_mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('\n')))));
        quotes |= _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('"'));
    }
    static bool readCells(const CellBatch& batch) { return readCellsAvx2(batch); }
};

#endif

enum class Outcome { Done, NeedsRoom, Refused };

// One block's part of the columns, and the bytes of its rows.
struct BlockRows {
    double* const* columns;  // each column's first cell
    std::size_t columnCount;
    std::size_t firstRow;
    std::size_t rowCount;
};

// Reads rows from position into the columns while the window of 64 bytes being searched starts
// no later than windowLimit. Gives Done after rowEnd rows, with position after the last one;
// NeedsRoom with position at the start of the first row not read, when the bytes left are too
// few for a window; Refused at anything that the general reading must read. The cells found are
// read a batch at a time (Scan::readCells), and always before this returns.
template <class Scan>
[[gnu::always_inline]] inline Outcome readRowsWith(const char*& position, const char* windowLimit, std::size_t& row,
                                                  const BlockRows& block) {
    const std::size_t rowEnd = block.firstRow + block.rowCount;
    const std::size_t lastColumn = block.columnCount - 1;
    double* const* const columns = block.columns;
    const char* cell = position;
    const char* window = cell;
    if (row == rowEnd) return Outcome::Done;
    if (window > windowLimit) return Outcome::NeedsRoom;
    CellBatch batch;
    std::size_t batched = 0;  // kept apart from the batch, in a register
    const auto flushed = [&](Outcome outcome) {
        batch.count = batched;
        if (outcome == Outcome::Refused || Scan::readCells(batch)) return outcome;
        return Outcome::Refused;
    };
    Masks masks = Scan::find(window);
    while (row < rowEnd) {
        for (std::size_t column = 0; column <= lastColumn; ++column) {
            while (masks.ends == 0) {
                window += 64;
                if (window > windowLimit) return flushed(Outcome::NeedsRoom);
                masks = Scan::find(window);
            }
            const int at = std::countr_zero(masks.ends);
            const bool lineEnd = (masks.lineFeeds >> at) & 1;
            masks.ends &= masks.ends - 1;
            if (lineEnd != (column == lastColumn)) return Outcome::Refused;
            const char* end = window + at;
            auto length = static_cast<std::size_t>(end - cell);
            // The carriage return of a CR LF line end; one anywhere else is not a plain number.
            if (lineEnd && length != 0 && end[-1] == '\r') --length;
            batch.starts[batched] = cell;
            batch.lengths[batched] = length;
            batch.cells[batched] = columns[column] + row;
            if (++batched == CellBatch::capacity) {
                batch.count = batched;
                if (!Scan::readCells(batch)) return Outcome::Refused;
                batched = 0;
            }
            cell = end + 1;
        }
        ++row;
        position = cell;
    }
    return flushed(Outcome::Done);
}

// Reads a block's rows [begin, end). The rows may be read up to readableEnd, past the block; the
// last rows before it are read from a copy with room after them. The last row of the file ends
// without a line feed: its copy gets one.
template <class Scan>
[[gnu::always_inline]] inline bool readBlockWith(const char* begin, const char* end, const char* readableEnd,
                                                 const BlockRows& block) {
    const char* position = begin;
    std::size_t row = block.firstRow;
    Outcome outcome = Outcome::NeedsRoom;
    if (static_cast<std::size_t>(readableEnd - begin) > windowReach)
        outcome = readRowsWith<Scan>(position, readableEnd - windowReach, row, block);
    if (outcome == Outcome::NeedsRoom) {
        const auto left = static_cast<std::size_t>(end - position);
        const std::size_t copied = left + (left != 0 && end[-1] != '\n');
        std::string copy(copied + windowReach + 64, '\0');
        std::memcpy(copy.data(), position, left);
        if (copied != left) copy[left] = '\n';
        const char* copyPosition = copy.data();
        outcome = readRowsWith<Scan>(copyPosition, copy.data() + copied, row, block);
        position = outcome == Outcome::Done && copyPosition == copy.data() + copied ? end : nullptr;
    }
    return outcome == Outcome::Done && position == end;
}

template <class Scan>
[[gnu::always_inline]] inline void countWith(const char* begin, const char* end, std::size_t& lineFeeds, bool& quoted) {
    std::uint64_t quotes = 0;
    const char* p = begin;
    for (; end - p >= 64; p += 64) Scan::count(p, lineFeeds, quotes);
    for (; p != end; ++p) {
        lineFeeds += *p == '\n';
        quotes |= *p == '"';
    }
    quoted = quotes != 0;
}

#ifdef KESTRUM_WIDE_KERNELS

// GCC 12's AVX-512 headers start some results from an undefined value, which its warning about
// uninitialised values takes for a fault of ours.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// The rows of a block read with AVX-512's byte compress: the places of a window's separators are
// packed with one instruction, eight cells are then read at once from their places, in the lanes'
// steps of readFourCellsAvx2, into a stretch of rows kept in the order of the file, and that
// stretch is spread to the columns. A cell costs a few instructions, against some sixty in a
// search that goes from separator to separator.
//
// No check is made per cell of whether it ends its row: a stretch's rows each end with a line
// feed where their last cell should end, and the block holds as many line feeds as rows (the
// count that placed it) and ends with one, so every other separator is a comma.
class WideRows {
public:
    // Separators found before a stretch is read: its cells' places and values stay in the
    // first-level cache.
    static constexpr std::size_t stretchCells = 2048;

    enum class Result { Done, Refused, Unsuited };

    WideRows(const char* begin, std::size_t size, const BlockRows& block)
        : begin_(begin), size_(size), block_(block),
          capacity_(std::max(stretchCells, block.columnCount)),
          places_(capacity_ + 64 + 1), stretch_(capacity_ + 64) {}

    // Bytes from begin to size + windowReach must be readable.
    KESTRUM_AVX512_VBMI2 Result read() {
        const std::size_t k = block_.columnCount;
        std::int32_t* places = places_.data() + 1;  // places[-1]: the separator before the first cell
        places[-1] = -1;
        std::size_t rowsLeft = block_.rowCount, row = block_.firstRow;
        while (rowsLeft > 0) {
            find(places);
            if (carriageReturns_ != 0) return Result::Unsuited;
            const std::size_t rows = std::min(found_ / k, rowsLeft);
            if (rows == 0) {
                if (window_ >= size_) return Result::Refused;
                continue;
            }
            for (std::size_t r = 0; r < rows; ++r)
                if (begin_[places[r * k + k - 1]] != '\n') return Result::Refused;
            const std::size_t cells = rows * k;
            if (!readCells(places, cells)) return Result::Refused;
            spread(rows, row);
            const std::int32_t last = places[cells - 1];
            std::memmove(places, places + cells, (found_ - cells) * sizeof *places);
            places[-1] = last;
            found_ -= cells;
            row += rows;
            rowsLeft -= rows;
        }
        return static_cast<std::size_t>(places[-1]) + 1 == size_ ? Result::Done : Result::Refused;
    }

private:
    // Adds the separators of windows of 64 bytes until a stretch is full or the block ends.
    KESTRUM_AVX512_VBMI2 void find(std::int32_t* places) {
        const __m512i comma = _mm512_set1_epi8(','), lineFeed = _mm512_set1_epi8('\n');
        const __m512i carriageReturn = _mm512_set1_epi8('\r');
        const __m512i offsets = _mm512_set_epi8(63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47,
                                                46, 45, 44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30,
                                                29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13,
                                                12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
        while (found_ < capacity_ && window_ < size_) {
            const __m512i bytes = _mm512_loadu_si512(begin_ + window_);
            std::uint64_t separators =
                _mm512_cmpeq_epi8_mask(bytes, comma) | _mm512_cmpeq_epi8_mask(bytes, lineFeed);
            std::uint64_t returns = _mm512_cmpeq_epi8_mask(bytes, carriageReturn);
            if (size_ - window_ < 64) {
                const std::uint64_t inside = (std::uint64_t{1} << (size_ - window_)) - 1;
                separators &= inside;
                returns &= inside;
            }
            carriageReturns_ |= returns;
            const __m512i packed = _mm512_maskz_compress_epi8(separators, offsets);
            const __m512i base = _mm512_set1_epi32(static_cast<std::int32_t>(window_));
            std::int32_t* into = places + found_;
            const auto separatorCount = static_cast<std::size_t>(std::popcount(separators));
            // A window of cells of three bytes or more holds 16 separators at most: the later
            // quarters of their places are seldom stored.
            _mm512_storeu_si512(into, _mm512_add_epi32(_mm512_cvtepu8_epi32(_mm512_castsi512_si128(packed)), base));
            if (separatorCount > 16) {
                _mm512_storeu_si512(into + 16,
                                    _mm512_add_epi32(_mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(packed, 1)), base));
                if (separatorCount > 32) {
                    _mm512_storeu_si512(into + 32,
                                        _mm512_add_epi32(_mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(packed, 2)), base));
                    _mm512_storeu_si512(into + 48,
                                        _mm512_add_epi32(_mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(packed, 3)), base));
                }
            }
            found_ += separatorCount;
            window_ += 64;
        }
    }

    // The cells [0, count) of the stretch into stretch_, 24 at a time; false when one of them is
    // not a number that readCell reads.
    KESTRUM_AVX512_VBMI2 bool readCells(const std::int32_t* places, std::size_t count) {
        std::size_t i = 0;
        for (; i + 8 * cellGroups <= count; i += 8 * cellGroups)
            if (!readOthers(readCellGroups<cellGroups>(places + i, 0xFF, stretch_.data() + i), places + i, i))
                return false;
        for (; i < count; i += 8) {
            const __mmask8 lanes = count - i >= 8 ? 0xFF : static_cast<__mmask8>((1u << (count - i)) - 1);
            if (!readOthers(readCellGroups<1>(places + i, lanes, stretch_.data() + i), places + i, i)) return false;
        }
        return true;
    }

    // The cells from stretch cell `first` on that the lanes' steps left (a bit each), by readCell.
    bool readOthers(std::uint64_t others, const std::int32_t* places, std::size_t first) {
        for (; others != 0; others &= others - 1) {
            const auto lane = static_cast<std::size_t>(std::countr_zero(others));
            const std::int32_t* end = places + lane;
            const auto start = static_cast<std::size_t>(end[-1] + 1);
            const auto length = static_cast<std::size_t>(*end) - start;
            if (!readCell(begin_ + start, length, stretch_[first + lane])) return false;
        }
        return true;
    }

    // Groups of eight cells read at once, each step taken for every group before the next: the
    // steps of one group are a chain of some thirty, and the processor overlaps the groups' chains
    // only when they come together. Three groups keep every value in a register.
    static constexpr int cellGroups = 3;

    // readFourCellsAvx2's steps on eight lanes a group: the cell at the top of its lane's word,
    // zeros below it, the point taken out, the digits combined by multiply-adds, the value
    // converted and divided exactly. The last group reads only `lastLanes`. Gives the lanes that
    // are not short plain cells, eight bits a group.
    template <int Groups>
    [[gnu::always_inline]] KESTRUM_AVX512_VBMI2 inline std::uint64_t readCellGroups(const std::int32_t* places,
                                                                                    __mmask8 lastLanes,
                                                                                    double* into) {
        const __m512i zero = _mm512_setzero_si512(), one = _mm512_set1_epi64(1), eight = _mm512_set1_epi64(8);
        const __m512i zeros = _mm512_set1_epi8('0');
        __mmask8 lanes[Groups], negative[Groups], empty[Groups];
        __m512i lengths[Groups], count[Groups], bytes[Groups], point[Groups], points[Groups], fractionDigits[Groups];
        __mmask64 digit[Groups], pointBytes[Groups];
#pragma GCC unroll 4
        for (int g = 0; g < Groups; ++g) {
            lanes[g] = g + 1 == Groups ? lastLanes : 0xFF;
            const __m256i starts = _mm256_add_epi32(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(places + 8 * g - 1)), _mm256_set1_epi32(1));
            const __m256i ends = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(places + 8 * g));
            bytes[g] = _mm512_mask_i32gather_epi64(zeros, lanes[g], starts, begin_, 1);  // the cells' words
            lengths[g] = _mm512_cvtepu32_epi64(_mm256_sub_epi32(ends, starts));
        }
#pragma GCC unroll 4
        for (int g = 0; g < Groups; ++g) {
            negative[g] = _mm512_cmpeq_epi64_mask(_mm512_and_si512(bytes[g], _mm512_set1_epi64(0xFF)),
                                                  _mm512_set1_epi64('-'));
            count[g] = _mm512_mask_sub_epi64(lengths[g], negative[g], lengths[g], one);  // the digits and the point
        }
        // Shifts of 64 or more give zeros: an empty cell becomes all zeros, and is NaN below.
#pragma GCC unroll 4
        for (int g = 0; g < Groups; ++g) {
            const __m512i keep =
                _mm512_sllv_epi64(_mm512_set1_epi64(-1), _mm512_slli_epi64(_mm512_sub_epi64(eight, count[g]), 3));
            bytes[g] = _mm512_sllv_epi64(bytes[g], _mm512_slli_epi64(_mm512_sub_epi64(eight, lengths[g]), 3));
            // From here on each byte is its digit, 0 below the cell and for its sign, '.' - '0' for a point.
            bytes[g] = _mm512_and_si512(_mm512_sub_epi8(bytes[g], zeros), keep);
        }
#pragma GCC unroll 4
        for (int g = 0; g < Groups; ++g) {
            digit[g] = _mm512_cmple_epu8_mask(bytes[g], _mm512_set1_epi8(9));
            pointBytes[g] = _mm512_cmpeq_epi8_mask(bytes[g], _mm512_set1_epi8('.' - '0'));
            point[g] = _mm512_movm_epi8(pointBytes[g]);
        }
#pragma GCC unroll 4
        for (int g = 0; g < Groups; ++g) {
            points[g] = _mm512_sad_epu8(_mm512_and_si512(point[g], _mm512_set1_epi8(1)), zero);
            // The digits after the point: the weight of each byte is the number of bytes above it.
            fractionDigits[g] = _mm512_sad_epu8(_mm512_and_si512(point[g], _mm512_set1_epi64(0x0001020304050607)), zero);
        }
#pragma GCC unroll 4
        for (int g = 0; g < Groups; ++g) {
            // The digits before the point move up a byte, the last of them over the point, and a zero
            // digit comes in at the bottom; a lane with no point stays as it is.
            const __m512i moved = _mm512_maskz_or_epi64(_mm512_test_epi64_mask(point[g], point[g]), point[g],
                                                        _mm512_sub_epi64(point[g], one));
            bytes[g] = _mm512_ternarylogic_epi64(moved, _mm512_slli_epi64(bytes[g], 8), bytes[g], 0xCA);
        }
        // Mantissas below 10^8 and powers of ten to 10^7 are exact as doubles.
        const __m512d powers = _mm512_setr_pd(1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7);
#pragma GCC unroll 4
        for (int g = 0; g < Groups; ++g) {
            const __m512i pairs = _mm512_maddubs_epi16(bytes[g], _mm512_set1_epi16(0x010A));
            const __m512i quads = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00010064));
            const __m512i mantissas =
                _mm512_add_epi64(_mm512_mul_epu32(quads, _mm512_set1_epi64(10000)), _mm512_srli_epi64(quads, 32));
            __m512d values =
                _mm512_div_pd(_mm512_cvtepi64_pd(mantissas), _mm512_permutexvar_pd(fractionDigits[g], powers));
            values = _mm512_mask_xor_pd(values, negative[g], values, _mm512_set1_pd(-0.0));
            empty[g] = _mm512_cmpeq_epi64_mask(lengths[g], zero);
            values = _mm512_mask_mov_pd(values, empty[g], _mm512_set1_pd(std::numeric_limits<double>::quiet_NaN()));
            _mm512_mask_storeu_pd(into + 8 * g, lanes[g], values);
        }
        // Not short and plain: longer than eight bytes; a minus alone; a byte neither a digit nor a
        // point; two points; a point alone.
        std::uint64_t others = 0;
#pragma GCC unroll 4
        for (int g = 0; g < Groups; ++g) {
            const __m512i stray = _mm512_movm_epi8(~(digit[g] | pointBytes[g]));
            __mmask8 other = _mm512_cmpgt_epi64_mask(lengths[g], eight);
            other |= static_cast<__mmask8>(~empty[g] & _mm512_cmpgt_epi64_mask(one, count[g]));
            other |= _mm512_test_epi64_mask(stray, stray);
            other |= _mm512_cmpgt_epi64_mask(points[g], one);
            other |= static_cast<__mmask8>(_mm512_cmpeq_epi64_mask(count[g], one) &
                                           _mm512_cmpeq_epi64_mask(points[g], one));
            others |= std::uint64_t{static_cast<__mmask8>(other & lanes[g])} << (8 * g);
        }
        return others;
    }

    // Where each column's cells lie among eight rows of K cells: in pair p of the rows' K
    // registers (of eight cells each), for the lanes of `lanes[column][p]`, at `index[column][p]`.
    template <int K>
    struct TurnedRows {
        static constexpr int pairs = (K + 1) / 2;
        std::int64_t index[K][pairs][8] = {};
        std::uint8_t lanes[K][pairs] = {};
        constexpr TurnedRows() {
            for (int column = 0; column < K; ++column)
                for (int lane = 0; lane < 8; ++lane) {
                    const int cell = lane * K + column, pair = cell / 16;
                    index[column][pair][lane] = cell - 16 * pair;
                    lanes[column][pair] = static_cast<std::uint8_t>(lanes[column][pair] | 1u << lane);
                }
        }
    };

    // The stretch's rows of K cells to their columns, eight rows at a time turned in registers.
    template <int K>
    KESTRUM_AVX512_VBMI2 void spreadTurned(std::size_t rows, std::size_t row) const {
        static constexpr TurnedRows<K> turned;
        constexpr int pairs = TurnedRows<K>::pairs;
        std::size_t r = 0;
        for (; r + 8 <= rows; r += 8) {
            __m512d cells[2 * pairs];
            const double* from = stretch_.data() + r * K;
#pragma GCC unroll 8
            for (int q = 0; q < 2 * pairs; ++q) cells[q] = q < K ? _mm512_loadu_pd(from + 8 * q) : _mm512_setzero_pd();
#pragma GCC unroll 8
            for (int column = 0; column < K; ++column) {
                __m512d values = _mm512_setzero_pd();
#pragma GCC unroll 4
                for (int pair = 0; pair < pairs; ++pair) {
                    const __m512i index = _mm512_loadu_si512(turned.index[column][pair]);
                    values = _mm512_mask_mov_pd(values, turned.lanes[column][pair],
                                                _mm512_permutex2var_pd(cells[2 * pair], index, cells[2 * pair + 1]));
                }
                _mm512_storeu_pd(block_.columns[column] + row + r, values);
            }
        }
        for (; r < rows; ++r)
            for (int column = 0; column < K; ++column) block_.columns[column][row + r] = stretch_[r * K + column];
    }

    // The stretch's rows, in the order of the file, to their columns from row on: two to eight
    // columns turned in registers, which costs less than a gather a column.
    KESTRUM_AVX512_VBMI2 void spread(std::size_t rows, std::size_t row) const {
        const std::size_t k = block_.columnCount;
        switch (k) {
        case 2: return spreadTurned<2>(rows, row);
        case 3: return spreadTurned<3>(rows, row);
        case 4: return spreadTurned<4>(rows, row);
        case 5: return spreadTurned<5>(rows, row);
        case 6: return spreadTurned<6>(rows, row);
        case 7: return spreadTurned<7>(rows, row);
        case 8: return spreadTurned<8>(rows, row);
        default: break;
        }
        const __m256i steps = _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                                                 _mm256_set1_epi32(static_cast<std::int32_t>(k)));
        const __m256i eightRows = _mm256_set1_epi32(static_cast<std::int32_t>(8 * k));
        for (std::size_t column = 0; column < k; ++column) {
            double* into = block_.columns[column] + row;
            __m256i from = _mm256_add_epi32(steps, _mm256_set1_epi32(static_cast<std::int32_t>(column)));
            std::size_t r = 0;
            for (; r + 8 <= rows; r += 8) {
                _mm512_storeu_pd(into + r, _mm512_i32gather_pd(from, stretch_.data(), 8));
                from = _mm256_add_epi32(from, eightRows);
            }
            for (; r < rows; ++r) into[r] = stretch_[r * k + column];
        }
    }

    const char* begin_;
    std::size_t size_;
    const BlockRows& block_;
    std::size_t capacity_;
    std::vector<std::int32_t> places_;  // offsets from begin_ of the separators found
    std::vector<double> stretch_;
    std::size_t found_ = 0;   // separators found and not yet read
    std::size_t window_ = 0;  // offset of the next window
    std::uint64_t carriageReturns_ = 0;
};

// A block's rows by WideRows where they suit it; a block with carriage returns, or too large for
// its offsets, as the other AVX-512 reading reads it. The block is read from a copy when it is
// too near the end of what may be read, or is the file's last row without a line feed.
KESTRUM_AVX512_VBMI2 bool readBlockAvx512Wide(const char* begin, const char* end, const char* readableEnd,
                                              const BlockRows& block) {
    const auto size = static_cast<std::size_t>(end - begin);
    if (size == 0 || size > std::size_t{INT32_MAX} - 64) return readBlockWith<Avx512Scan>(begin, end, readableEnd, block);
    WideRows::Result result;
    if (end[-1] != '\n' || static_cast<std::size_t>(readableEnd - end) < windowReach) {
        std::string copy(size + 1 + windowReach, '\0');
        std::memcpy(copy.data(), begin, size);
        const bool lineFed = end[-1] == '\n';
        if (!lineFed) copy[size] = '\n';
        result = WideRows(copy.data(), size + !lineFed, block).read();
    } else {
        result = WideRows(begin, size, block).read();
    }
    if (result == WideRows::Result::Unsuited) return readBlockWith<Avx512Scan>(begin, end, readableEnd, block);
    return result == WideRows::Result::Done;
}

#pragma GCC diagnostic pop

#endif

using ReadBlock = bool (*)(const char*, const char*, const char*, const BlockRows&);
using CountBlock = void (*)(const char*, const char*, std::size_t&, bool&);

bool readBlockPortable(const char* begin, const char* end, const char* readableEnd, const BlockRows& block) {
    return readBlockWith<PortableScan>(begin, end, readableEnd, block);
}
void countPortable(const char* begin, const char* end, std::size_t& lineFeeds, bool& quoted) {
    countWith<PortableScan>(begin, end, lineFeeds, quoted);
}

#ifdef KESTRUM_WIDE_KERNELS
KESTRUM_AVX2 bool readBlockAvx2(const char* begin, const char* end, const char* readableEnd, const BlockRows& block) {
    return readBlockWith<Avx2Scan>(begin, end, readableEnd, block);
}
KESTRUM_AVX2 void countAvx2(const char* begin, const char* end, std::size_t& lineFeeds, bool& quoted) {
    countWith<Avx2Scan>(begin, end, lineFeeds, quoted);
}
KESTRUM_AVX512 bool readBlockAvx512(const char* begin, const char* end, const char* readableEnd,
                                    const BlockRows& block) {
    return readBlockWith<Avx512Scan>(begin, end, readableEnd, block);
}
KESTRUM_AVX512 void countAvx512(const char* begin, const char* end, std::size_t& lineFeeds, bool& quoted) {
    countWith<Avx512Scan>(begin, end, lineFeeds, quoted);
}
#endif

struct Kernels {
    ReadBlock readBlock;
    CountBlock count;
};

Kernels kernelsFor(SimdLevel level) {
#ifdef KESTRUM_WIDE_KERNELS
    if (level == SimdLevel::Avx512) return {hasAvx512Vbmi2() ? readBlockAvx512Wide : readBlockAvx512, countAvx512};
    if (level == SimdLevel::Avx2) return {readBlockAvx2, countAvx2};
#endif
    (void)level;
    return {readBlockPortable, countPortable};
}

// Where each block starts: after the first line feed at or after a multiple of the block size,
// so a CR LF is never cut; the end of the rows closes the last. A line longer than a block leaves
// blocks empty (and is searched once, not once for each block that it spans).
std::vector<std::size_t> blockStarts(std::string_view rows, std::size_t blockBytes) {
    std::vector<std::size_t> starts{0};
    for (std::size_t nominal = blockBytes; nominal < rows.size(); nominal += blockBytes) {
        if (starts.back() > nominal) {
            starts.push_back(starts.back());
            continue;
        }
        const std::size_t lineFeed = rows.find('\n', nominal);
        starts.push_back(lineFeed == std::string_view::npos ? rows.size() : lineFeed + 1);
    }
    starts.push_back(rows.size());
    return starts;
}

// The columns at their final size, left for the blocks to write: each page is first touched
// by the thread that fills it.
std::vector<double*> makeColumns(DataSet& data, std::size_t rowCount) {
    std::vector<double*> columns;
    for (Variable& variable : data.variables) {
        variable.numbers = NumberColumn(rowCount);
        columns.push_back(variable.numbers.data());
    }
    return columns;
}

std::size_t blockBytes() {
    const std::size_t setting = blockBytesSetting.load(std::memory_order_relaxed);
    return setting != 0 ? setting : defaultBlockBytes;
}

// Each thread that reads the file holds a block of it; eight of them read at several GB/s and
// keep the memory of a read, on any machine, within the columns plus the file's size.
constexpr unsigned maxReadingThreads = 8;

// The rows of a data file, read from it a block at a time.
class StreamedRows {
public:
    StreamedRows(const PositionalFile& file, std::size_t columnCount, std::uint64_t begin, std::uint64_t end)
        : file_(file), columnCount_(columnCount), begin_(begin), end_(end), blockBytes_(blockBytes()),
          chunkCount_(static_cast<std::size_t>((end - begin + blockBytes_ - 1) / blockBytes_)) {}

    bool read(DataSet& data, const Kernels& kernels) {
        if (const std::optional<bool> read = readInOnePass(data, kernels)) return *read;
        if (!countRows(kernels)) return false;
        if (afterCountingHook()) afterCountingHook()();
        const std::size_t rowCount = rowsBefore_.back() + 1;
        if (static_cast<std::uint64_t>(rowCount) > maxDataColumnBytes / (columnCount_ * sizeof(double))) return false;
        const std::vector<double*> columns = makeColumns(data, rowCount);
        // A block that the general reading must read makes the others' work useless.
        std::atomic<bool> refused{false};
        parallelFor(
            chunkCount_,
            [&](std::size_t block) {
                if (!refused.load(std::memory_order_relaxed) && !readBlock(block, columns, kernels))
                    refused.store(true, std::memory_order_relaxed);
            },
            maxReadingThreads);
        if (refused.load() || !file_.unchanged()) return false;
        data.caseCount = rowCount;
        return true;
    }

private:
    // A thread's room for the block it reads, kept for its next block (fresh pages cost more
    // than reading into them) unless a long line made it large.
    class Room {
    public:
        explicit Room(std::size_t bytes) : bytes_(threadRoom()) { makeRoom(bytes); }
        // At least bytes, those held kept; gives the start, which may have moved.
        char* makeRoom(std::size_t bytes) {
            if (bytes_.size() < bytes) bytes_.resize(std::max(bytes, bytes_.size() + bytes_.size() / 2));
            return bytes_.data();
        }
        ~Room() {
            if (bytes_.size() > 4 * (defaultBlockBytes + windowReach + 64)) bytes_ = std::vector<char>();
        }
        Room(const Room&) = delete;
        Room& operator=(const Room&) = delete;
        char* data() { return bytes_.data(); }

    private:
        static std::vector<char>& threadRoom() {
            thread_local std::vector<char> room;
            return room;
        }
        std::vector<char>& bytes_;
    };

    // Bytes after a block's rows in its room: the line feed given to the file's last row, and the
    // reach of the reading's last window.
    static constexpr std::size_t roomAfterRows = 1 + windowReach + 64;

    // One pass over the file, in a 64-bit process: the columns are made for as many rows as the
    // bytes could hold (a cell takes a byte at least, its comma or line feed), and only the pages
    // that rows fill are ever touched. Each block counts its rows as soon as it has been read,
    // takes its place after the blocks before it and is read from the same copy: the file comes
    // from the system's cache once, not twice. Nothing when columns so large cannot be made; the
    // rows are then counted first.
    std::optional<bool> readInOnePass(DataSet& data, const Kernels& kernels) {
        const std::uint64_t rowsBound = (end_ - begin_) / columnCount_ + 1;
        if (!wideAddresses || rowsBound > maxDataColumnBytes / (columnCount_ * sizeof(double))) return std::nullopt;
        std::vector<double*> columns;
        try {
            columns = makeColumns(data, static_cast<std::size_t>(rowsBound));
        } catch (const std::bad_alloc&) {
            for (Variable& variable : data.variables) variable.numbers = NumberColumn();
            return std::nullopt;
        }
        OnePass pass{columns, static_cast<std::size_t>(rowsBound), std::vector<std::atomic<std::int64_t>>(chunkCount_ + 1)};
        for (auto& rows : pass.rowsBefore) rows.store(-1, std::memory_order_relaxed);
        pass.rowsBefore[0].store(0);
        parallelFor(chunkCount_, [&](std::size_t chunk) { readChunkInOnePass(chunk, pass, kernels); }, maxReadingThreads);
        const auto rowCount = static_cast<std::size_t>(pass.rowsBefore.back().load());
        if (pass.refused.load() || !file_.unchanged()) {
            for (Variable& variable : data.variables) variable.numbers = NumberColumn();
            return false;
        }
        // Smaller, not moved: the pages beyond the rows were never touched.
        for (Variable& variable : data.variables) variable.numbers.resize(rowCount);
        data.caseCount = rowCount;
        return true;
    }

    struct OnePass {
        const std::vector<double*>& columns;
        std::size_t rowsBound;
        std::vector<std::atomic<std::int64_t>> rowsBefore;  // of each block, -1 until it is known
        std::atomic<bool> refused{false};
    };

    // Chunk k's block, as countRows places it: from after the first line feed at or after the
    // chunk's start (the file's first row for chunk 0) to after the first one at or after the
    // next chunk's start, or to the end. Its rows are counted, its first row's number waited for
    // and the next block's given, whatever happens, so that no block waits for ever.
    void readChunkInOnePass(std::size_t chunk, OnePass& pass, const Kernels& kernels) const {
        const std::uint64_t from = begin_ + chunk * blockBytes_;
        const std::uint64_t chunkEnd = std::min<std::uint64_t>(end_, from + blockBytes_);
        std::optional<Room> room;
        std::uint64_t start = from, stop = from;
        std::size_t rows = 0;
        bool fault = false;
        try {
            room.emplace(static_cast<std::size_t>(chunkEnd - from) + roomAfterRows);
            fault = !placeBlock(*room, from, chunkEnd, chunk == 0, start, stop);
            if (!fault && stop > start) {
                bool quoted = false;
                kernels.count(room->data() + (start - from), room->data() + (stop - from), rows, quoted);
                rows += stop == end_;  // the last row, which has no line feed
                fault = quoted;
            }
        } catch (const std::bad_alloc&) {
            fault = true;
        }
        std::int64_t firstRow = pass.rowsBefore[chunk].load(std::memory_order_acquire);
        while (firstRow < 0) {
            pass.rowsBefore[chunk].wait(firstRow, std::memory_order_acquire);
            firstRow = pass.rowsBefore[chunk].load(std::memory_order_acquire);
        }
        // More rows than the bytes could hold are rows of another shape, which the reading refuses.
        fault = fault || static_cast<std::size_t>(firstRow) + rows > pass.rowsBound;
        pass.rowsBefore[chunk + 1].store(fault ? firstRow : firstRow + static_cast<std::int64_t>(rows),
                                         std::memory_order_release);
        pass.rowsBefore[chunk + 1].notify_all();
        if (fault) pass.refused.store(true, std::memory_order_relaxed);
        if (chunk == 0 && afterCountingHook()) afterCountingHook()();
        if (fault || rows == 0 || pass.refused.load(std::memory_order_relaxed)) return;
        char* rowsBegin = room->data() + (start - from);
        const auto bytes = static_cast<std::size_t>(stop - start);
        const bool last = stop == end_;
        std::memset(rowsBegin + bytes, 0, roomAfterRows);
        if (last) rowsBegin[bytes] = '\n';
        const BlockRows rowsOfBlock{pass.columns.data(), columnCount_, static_cast<std::size_t>(firstRow), rows};
        if (!kernels.readBlock(rowsBegin, rowsBegin + bytes + last, rowsBegin + bytes + roomAfterRows, rowsOfBlock))
            pass.refused.store(true, std::memory_order_relaxed);
    }

    // Reads chunk [from, chunkEnd) into the room, and after it as much of the file as it takes to
    // find the block's end; gives the block's rows [start, stop). False when the file cannot be read.
    bool placeBlock(Room& room, std::uint64_t from, std::uint64_t chunkEnd, bool first, std::uint64_t& start,
                    std::uint64_t& stop) const {
        auto held = static_cast<std::size_t>(chunkEnd - from);
        if (!file_.readAt(from, room.data(), held)) return false;
        if (!first) {
            const void* lineFeed = std::memchr(room.data(), '\n', held);
            if (lineFeed == nullptr) {  // a line that started before the chunk: an empty block
                start = stop = chunkEnd;
                return true;
            }
            start = from + static_cast<std::size_t>(static_cast<const char*>(lineFeed) - room.data()) + 1;
        }
        // The block ends after the first line feed from the next chunk's start on.
        constexpr std::size_t stepBytes = std::size_t{16} << 10;
        for (std::size_t searched = held;;) {
            if (from + held == end_) {
                stop = end_;
                return true;
            }
            const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(stepBytes, end_ - (from + held)));
            char* more = room.makeRoom(held + step + roomAfterRows) + held;
            if (!file_.readAt(from + held, more, step)) return false;
            held += step;
            if (const void* lineFeed = std::memchr(room.data() + searched, '\n', held - searched)) {
                stop = from + static_cast<std::size_t>(static_cast<const char*>(lineFeed) - room.data()) + 1;
                return true;
            }
            searched = held;
        }
    }

    // Each chunk of blockBytes_ from begin_: its line feeds, where its first one is, and whether
    // it holds a quote. A block runs from after the first line feed at or after the start of its
    // chunk to the same place of the next.
    bool countRows(const Kernels& kernels) {
        std::vector<std::size_t> lineFeeds(chunkCount_, 0);
        std::vector<std::uint64_t> firstLineFeeds(chunkCount_, 0);
        std::vector<char> faults(chunkCount_, 0);
        parallelFor(chunkCount_, [&](std::size_t chunk) {
            const std::uint64_t from = begin_ + chunk * blockBytes_;
            const auto bytes = static_cast<std::size_t>(std::min<std::uint64_t>(blockBytes_, end_ - from));
            Room room(bytes);
            bool quoted = false;
            if (!file_.readAt(from, room.data(), bytes)) {
                faults[chunk] = 1;
                return;
            }
            kernels.count(room.data(), room.data() + bytes, lineFeeds[chunk], quoted);
            const void* lineFeed = std::memchr(room.data(), '\n', bytes);
            firstLineFeeds[chunk] =
                lineFeed != nullptr ? from + static_cast<std::size_t>(static_cast<const char*>(lineFeed) - room.data())
                                    : end_;
            faults[chunk] = quoted;
        }, maxReadingThreads);
        if (std::find(faults.begin(), faults.end(), 1) != faults.end()) return false;
        // Block k starts after the first line feed of chunk k or a later one; the line feeds
        // before it are those of the chunks before that one, and that line feed.
        starts_.assign(chunkCount_ + 1, end_);
        rowsBefore_.assign(chunkCount_ + 1, 0);
        starts_[0] = begin_;
        std::size_t total = 0;
        for (std::size_t chunk = 0; chunk < chunkCount_; ++chunk) total += lineFeeds[chunk];
        rowsBefore_[chunkCount_] = total;
        std::size_t next = chunkCount_, before = total;
        for (std::size_t chunk = chunkCount_; chunk-- > 1;) {
            before -= lineFeeds[chunk];
            if (firstLineFeeds[chunk] != end_) {
                next = chunk;
                starts_[chunk] = firstLineFeeds[chunk] + 1;
                rowsBefore_[chunk] = before + 1;
            } else if (next != chunkCount_) {
                starts_[chunk] = starts_[next];
                rowsBefore_[chunk] = rowsBefore_[next];
            } else {
                rowsBefore_[chunk] = total;
            }
        }
        return true;
    }

    bool readBlock(std::size_t block, const std::vector<double*>& columns, const Kernels& kernels) const {
        const std::uint64_t from = starts_[block], to = starts_[block + 1];
        if (from == to) return true;
        const auto bytes = static_cast<std::size_t>(to - from);
        const bool last = to == end_;  // the last row, which has no line feed
        const std::size_t rows = rowsBefore_[block + 1] - rowsBefore_[block] + last;
        Room room(bytes + 1 + windowReach + 64);
        if (!file_.readAt(from, room.data(), bytes)) return false;
        std::memset(room.data() + bytes, 0, 1 + windowReach + 64);
        if (last) room.data()[bytes] = '\n';
        const BlockRows rowsOfBlock{columns.data(), columnCount_, rowsBefore_[block], rows};
        const char* rowsBegin = room.data();
        return kernels.readBlock(rowsBegin, rowsBegin + bytes + last, rowsBegin + bytes + 1 + windowReach + 64,
                                 rowsOfBlock);
    }

    const PositionalFile& file_;
    std::size_t columnCount_;
    std::uint64_t begin_, end_;  // the rows' bytes in the file
    std::size_t blockBytes_;
    std::size_t chunkCount_;
    std::vector<std::uint64_t> starts_;    // of each block, and the end
    std::vector<std::size_t> rowsBefore_;  // line feeds before each block's start, and in all
};

// Reads the file's first line, the names, as the general reading does; nothing when it is not
// plainly one line of names (quotes, a carriage return alone), or when they are at fault.
std::optional<DataSet> namesOf(const PositionalFile& file, std::string_view path, NamesReader readNames,
                               std::uint64_t& rowsStart) {
    constexpr std::size_t longestHeader = std::size_t{1} << 20;
    std::string head(static_cast<std::size_t>(std::min<std::uint64_t>(file.size(), longestHeader)), '\0');
    if (!file.readAt(0, head.data(), head.size())) return std::nullopt;
    const std::size_t lineFeed = head.find('\n');
    if (lineFeed == std::string::npos) return std::nullopt;
    head.resize(lineFeed + 1);
    const std::size_t carriageReturn = head.find('\r');
    const bool carriageReturnAlone = carriageReturn != std::string::npos && carriageReturn + 2 != head.size();
    if (head.find('"') != std::string::npos || carriageReturnAlone) return std::nullopt;
    try {
        DataSet names = readNames(head, path);
        if (names.caseCount != 0) return std::nullopt;
        rowsStart = lineFeed + 1;
        return names;
    } catch (const runtime::RuntimeError&) {
        return std::nullopt;  // the whole file's reading gives the message
    }
}

// The end of the rows: blank lines at the very end are no cases.
std::uint64_t rowsEndOf(const PositionalFile& file, std::uint64_t rowsStart) {
    std::uint64_t end = file.size();
    char tail[4096];
    while (end > rowsStart) {
        const auto bytes = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof tail, end - rowsStart));
        if (!file.readAt(end - bytes, tail, bytes)) return rowsStart;
        std::size_t kept = bytes;
        while (kept > 0 && (tail[kept - 1] == '\n' || tail[kept - 1] == '\r')) --kept;
        end -= bytes - kept;
        if (kept > 0) break;
    }
    return end;
}

}  // namespace

std::optional<DataSet> readPlainNumericFile(std::string_view path, NamesReader readNames) {
    const PositionalFile file(path);
    if (!file.valid() || file.size() > maxDataFileBytes || file.size() < blocksOfTheSmallestStreamedFile * blockBytes()) return std::nullopt;
    std::uint64_t rowsStart = 0;
    std::optional<DataSet> data = namesOf(file, path, readNames, rowsStart);
    if (!data) return std::nullopt;
    const std::uint64_t rowsEnd = rowsEndOf(file, rowsStart);
    if (rowsEnd <= rowsStart) return std::nullopt;
    StreamedRows rows(file, data->variables.size(), rowsStart, rowsEnd);
    if (!rows.read(*data, kernelsFor(simdLevel()))) return std::nullopt;
    return data;
}

void setCsvBlockBytes(std::size_t bytes) { blockBytesSetting.store(bytes, std::memory_order_relaxed); }

void setCsvAfterCountingHook(std::function<void()> hook) { afterCountingHook() = std::move(hook); }

bool readPlainNumericRows(std::string_view rows, DataSet& data) {
    const std::size_t columnCount = data.variables.size();
    if (rows.empty() || columnCount == 0) return false;
    const Kernels kernels = kernelsFor(simdLevel());
    const std::vector<std::size_t> starts = blockStarts(rows, blockBytes());
    const std::size_t blockCount = starts.size() - 1;

    // Rows per block from its line feeds (each ends a row, as no quote holds one), and the last
    // row of the file, which has none.
    std::vector<std::size_t> rowCounts(blockCount, 0);
    std::vector<char> quoted(blockCount, 0);
    parallelFor(blockCount, [&](std::size_t block) {
        bool anyQuote = false;
        kernels.count(rows.data() + starts[block], rows.data() + starts[block + 1], rowCounts[block], anyQuote);
        quoted[block] = anyQuote;
    });
    if (std::find(quoted.begin(), quoted.end(), 1) != quoted.end()) return false;
    std::vector<std::size_t> firstRows(blockCount + 1, 0);
    for (std::size_t block = 0; block < blockCount; ++block) firstRows[block + 1] = firstRows[block] + rowCounts[block];
    const std::size_t rowCount = firstRows[blockCount] + 1;
    if (static_cast<std::uint64_t>(rowCount) > maxDataColumnBytes / (columnCount * sizeof(double))) return false;
    for (std::size_t block = blockCount; block-- > 0;)
        if (starts[block] != starts[block + 1]) {
            ++rowCounts[block];  // the block that holds the last row
            break;
        }

    const std::vector<double*> columns = makeColumns(data, rowCount);
    // A block that the general reading must read makes the others' work useless.
    std::atomic<bool> refused{false};
    parallelFor(blockCount, [&](std::size_t block) {
        const BlockRows rowsOfBlock{columns.data(), columnCount, firstRows[block], rowCounts[block]};
        if (!refused.load(std::memory_order_relaxed) &&
            !kernels.readBlock(rows.data() + starts[block], rows.data() + starts[block + 1], rows.data() + rows.size(),
                               rowsOfBlock))
            refused.store(true, std::memory_order_relaxed);
    });
    if (refused.load()) {
        for (Variable& variable : data.variables) variable.numbers = NumberColumn();
        return false;
    }
    data.caseCount = rowCount;
    return true;
}

}  // namespace host::engine
