#include "qr.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstdlib>
#include <utility>

#include "qr_detail.h"

using detail::Mode;

namespace {

constexpr int MAX_SIZE = 177;

// The tables of ISO/IEC 18004 for level L, indexed by version; index 0 is unused.

// clang-format off
// Error correction codewords per block (Table 9).
constexpr std::array<int, 41> ECC_PER_BLOCK = {
    // 0,  1,  2,  3,  4,  5,  6,  7,  8,  9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20
      -1,  7, 10, 15, 20, 26, 18, 20, 24, 30, 18, 20, 24, 26, 30, 22, 24, 28, 30, 28, 28,
    //    21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40
          28, 28, 30, 30, 26, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30,
};

// Error correction blocks (Table 9).
constexpr std::array<int, 41> NUM_BLOCKS = {
    // 0,  1,  2,  3,  4,  5,  6,  7,  8,  9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20
      -1,  1,  1,  1,  1,  1,  2,  2,  2,  2,  4,  4,  4,  4,  4,  6,  6,  6,  6,  7,  8,
    //    21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40
           8,  9,  9, 10, 12, 12, 12, 13, 14, 15, 16, 17, 18, 19, 19, 20, 21, 22, 24, 25,
};

// All codewords of the symbol, data and error correction (Table 1).
constexpr std::array<int16_t, 41> TOTAL_CODEWORDS = {
    //   0,    1,    2,    3,    4,    5,    6,    7,    8,    9,   10,   11,   12,   13,   14
        -1,   26,   44,   70,  100,  134,  172,  196,  242,  292,  346,  404,  466,  532,  581,
    //        15,   16,   17,   18,   19,   20,   21,   22,   23,   24,   25,   26,   27,   28
             655,  733,  815,  901,  991, 1085, 1156, 1258, 1364, 1474, 1588, 1706, 1828, 1921,
    //        29,   30,   31,   32,   33,   34,   35,   36,   37,   38,   39,   40
            2051, 2185, 2323, 2465, 2611, 2761, 2876, 3034, 3196, 3362, 3532, 3706,
};

// Light modules left over after the last codeword (Table 1).
constexpr std::array<int8_t, 41> REMAINDER_BITS = {
    // 0, 1, 2, 3, 4, 5, 6, 7, 8, 9,10,11,12,13,14,15,16,17,18,19,20
      -1, 0, 7, 7, 7, 7, 7, 0, 0, 0, 0, 0, 0, 0, 3, 3, 3, 3, 3, 3, 3,
    //   21,22,23,24,25,26,27,28,29,30,31,32,33,34,35,36,37,38,39,40
          4, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3, 3, 3, 0, 0, 0, 0, 0, 0,
};

// Row and column coordinates of the alignment pattern centres (Table E.1),
// ended by 0.
constexpr std::array<std::array<uint8_t, 8>, 41> ALIGNMENT = {{
    {},                                 //  0
    {},                                 //  1
    {6, 18},                            //  2
    {6, 22},                            //  3
    {6, 26},                            //  4
    {6, 30},                            //  5
    {6, 34},                            //  6
    {6, 22, 38},                        //  7
    {6, 24, 42},                        //  8
    {6, 26, 46},                        //  9
    {6, 28, 50},                        // 10
    {6, 30, 54},                        // 11
    {6, 32, 58},                        // 12
    {6, 34, 62},                        // 13
    {6, 26, 46, 66},                    // 14
    {6, 26, 48, 70},                    // 15
    {6, 26, 50, 74},                    // 16
    {6, 30, 54, 78},                    // 17
    {6, 30, 56, 82},                    // 18
    {6, 30, 58, 86},                    // 19
    {6, 34, 62, 90},                    // 20
    {6, 28, 50, 72, 94},                // 21
    {6, 26, 50, 74, 98},                // 22
    {6, 30, 54, 78, 102},               // 23
    {6, 28, 54, 80, 106},               // 24
    {6, 32, 58, 84, 110},               // 25
    {6, 30, 58, 86, 114},               // 26
    {6, 34, 62, 90, 118},               // 27
    {6, 26, 50, 74, 98, 122},           // 28
    {6, 30, 54, 78, 102, 126},          // 29
    {6, 26, 52, 78, 104, 130},          // 30
    {6, 30, 56, 82, 108, 134},          // 31
    {6, 34, 60, 86, 112, 138},          // 32
    {6, 30, 58, 86, 114, 142},          // 33
    {6, 34, 62, 90, 118, 146},          // 34
    {6, 30, 54, 78, 102, 126, 150},     // 35
    {6, 24, 50, 76, 102, 128, 154},     // 36
    {6, 28, 54, 80, 106, 132, 158},     // 37
    {6, 32, 58, 84, 110, 136, 162},     // 38
    {6, 26, 54, 82, 110, 138, 166},     // 39
    {6, 30, 58, 86, 114, 142, 170},     // 40
}};
// clang-format on

// Mode indicators (Table 2) and character count indicator widths for the
// versions 1-9, 10-26 and 27-40 (Table 3), by Mode.
constexpr std::array<uint32_t, 3> MODE_INDICATOR = {0x1, 0x2, 0x4};
constexpr std::array<std::array<int, 3>, 3> COUNT_BITS = {{{10, 12, 14}, {9, 11, 13}, {8, 16, 16}}};

constexpr std::string_view ALPHANUMERIC = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";

// Per byte: its class, and its value in the alphanumeric mode (Table 5).
struct ByteClass {
    std::array<Mode, 256> mode{};
    std::array<uint8_t, 256> value{};
};
constexpr ByteClass BYTE_CLASS = [] {
    ByteClass t;
    t.mode.fill(Mode::Byte);
    for (size_t i = 0; i < ALPHANUMERIC.size(); i++) {
        auto b = static_cast<uint8_t>(ALPHANUMERIC[i]);
        t.mode[b] = i < 10 ? Mode::Numeric : Mode::Alphanumeric;
        t.value[b] = static_cast<uint8_t>(i);
    }
    return t;
}();

// GF(256) with the field polynomial x^8 + x^4 + x^3 + x^2 + 1. EXP is doubled
// so that a sum of two logarithms needs no reduction.
struct Field {
    std::array<uint8_t, 512> exp{};
    std::array<uint8_t, 256> log{};
};
constexpr Field GF = [] {
    Field f;
    unsigned x = 1;
    for (int i = 0; i < 255; i++) {
        f.exp[static_cast<size_t>(i)] = f.exp[static_cast<size_t>(i) + 255] = static_cast<uint8_t>(x);
        f.log[x] = static_cast<uint8_t>(i);
        x <<= 1;
        if (x & 0x100)
            x ^= 0x11D;
    }
    return f;
}();

uint8_t gfMul(uint8_t a, uint8_t b)
{
    if (a == 0 || b == 0)
        return 0;
    return GF.exp[size_t{GF.log[a]} + GF.log[b]];
}

// Reed-Solomon division by one generator. Row f of `product` holds f times
// the generator's coefficients below its leading 1, padded with zeros to 32
// so that one step is a fixed-length XOR.
class ReedSolomon {
public:
    explicit ReedSolomon(int degree)
        : degree_(degree)
    {
        assert(1 <= degree && degree <= 30);
        // (x - 2^0)(x - 2^1)...(x - 2^(degree-1)), highest power first.
        std::array<uint8_t, 31> gen{};
        gen[0] = 1;
        for (int i = 0; i < degree; i++) {
            uint8_t root = GF.exp[static_cast<size_t>(i)];
            for (int k = i + 1; k >= 1; k--)
                gen[static_cast<size_t>(k)] ^= gfMul(gen[static_cast<size_t>(k - 1)], root);
        }
        for (unsigned f = 0; f < 256; f++)
            for (int k = 0; k < degree; k++)
                product_[f][static_cast<size_t>(k)] = gfMul(static_cast<uint8_t>(f), gen[static_cast<size_t>(k) + 1]);
    }

    // The remainder of data(x) * x^degree divided by the generator.
    void remainder(std::span<const uint8_t> data, uint8_t* out) const
    {
        std::array<uint8_t, 33> rem{};
        for (uint8_t b : data) {
            const auto& row = product_[b ^ rem[0]];
            for (size_t k = 0; k < 32; k++)
                rem[k] = rem[k + 1] ^ row[k];
        }
        std::copy_n(rem.begin(), degree_, out);
    }

private:
    int degree_;
    std::array<std::array<uint8_t, 32>, 256> product_{};
};

// Collects bits most significant first into whole codewords.
class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>& out)
        : out_(out)
    {
    }

    void put(uint32_t value, int len)
    {
        assert(0 <= len && len <= 16 && value >> len == 0);
        acc_ = (acc_ << len) | value;
        pending_ += len;
        bits_ += len;
        while (pending_ >= 8) {
            pending_ -= 8;
            out_.push_back(static_cast<uint8_t>(acc_ >> pending_));
        }
        acc_ &= (1U << pending_) - 1;
    }
    long bits() const { return bits_; }

private:
    std::vector<uint8_t>& out_;
    uint32_t acc_ = 0;
    int pending_ = 0;
    long bits_ = 0;
};

int dataCodewords(int version)
{
    return TOTAL_CODEWORDS[static_cast<size_t>(version)] -
        NUM_BLOCKS[static_cast<size_t>(version)] * ECC_PER_BLOCK[static_cast<size_t>(version)];
}

int countBits(Mode mode, int version)
{
    int range = version <= 9 ? 0 : version <= 26 ? 1 : 2;
    return COUNT_BITS[static_cast<size_t>(mode)][static_cast<size_t>(range)];
}

// The data codewords: the one segment, terminator, zero bits to the next
// codeword boundary and the pad codewords; ISO/IEC 18004, 7.4.
std::vector<uint8_t> dataStream(std::string_view content, Mode mode, int version)
{
    const int capacityBits = detail::dataCapacityBits(version);
    assert(detail::segmentBits(mode, content.size(), version) >= 0);
    assert(detail::segmentBits(mode, content.size(), version) <= capacityBits);
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(capacityBits / 8));
    BitWriter w(out);
    w.put(MODE_INDICATOR[static_cast<size_t>(mode)], 4);
    w.put(static_cast<uint32_t>(content.size()), countBits(mode, version));
    auto at = [&](size_t i) { return static_cast<uint8_t>(content[i]); };
    auto alnum = [&](size_t i) { return uint32_t{BYTE_CLASS.value[at(i)]}; };
    const size_t n = content.size();
    switch (mode) {
    case Mode::Numeric: {
        size_t i = 0;
        for (; i + 3 <= n; i += 3)
            w.put(alnum(i) * 100 + alnum(i + 1) * 10 + alnum(i + 2), 10);
        if (n - i == 2)
            w.put(alnum(i) * 10 + alnum(i + 1), 7);
        else if (n - i == 1)
            w.put(alnum(i), 4);
        break;
    }
    case Mode::Alphanumeric: {
        size_t i = 0;
        for (; i + 2 <= n; i += 2)
            w.put(alnum(i) * 45 + alnum(i + 1), 11);
        if (i < n)
            w.put(alnum(i), 6);
        break;
    }
    case Mode::Byte:
        for (size_t i = 0; i < n; i++)
            w.put(at(i), 8);
        break;
    }
    assert(w.bits() == detail::segmentBits(mode, n, version));
    w.put(0, static_cast<int>(std::min<long>(4, capacityBits - w.bits())));
    w.put(0, static_cast<int>((8 - w.bits() % 8) % 8));
    for (uint32_t pad = 0xEC; w.bits() < capacityBits; pad ^= 0xEC ^ 0x11)
        w.put(pad, 8);
    assert(static_cast<int>(out.size()) == dataCodewords(version));
    return out;
}

// The data split into blocks, each followed by its error correction, then
// interleaved; ISO/IEC 18004, 7.5 and 7.6. The shorter blocks come first.
std::vector<uint8_t> interleaved(const std::vector<uint8_t>& data, int version)
{
    const int blocks = NUM_BLOCKS[static_cast<size_t>(version)];
    const int ecc = ECC_PER_BLOCK[static_cast<size_t>(version)];
    const int total = TOTAL_CODEWORDS[static_cast<size_t>(version)];
    const int shortLen = static_cast<int>(data.size()) / blocks;
    const int shortBlocks = blocks - static_cast<int>(data.size()) % blocks;
    const ReedSolomon rs(ecc);

    std::vector<uint8_t> out(static_cast<size_t>(total));
    int start = 0;
    for (int b = 0; b < blocks; b++) {
        const int len = shortLen + (b < shortBlocks ? 0 : 1);
        // Codeword i of block b: the data of every block take turns, the
        // short blocks skipping the last turn.
        for (int i = 0; i < len; i++) {
            int turn = i * blocks + b - (i == shortLen ? shortBlocks : 0);
            out[static_cast<size_t>(turn)] = data[static_cast<size_t>(start) + static_cast<size_t>(i)];
        }
        std::array<uint8_t, 30> rem{};
        rs.remainder(std::span(data).subspan(static_cast<size_t>(start), static_cast<size_t>(len)), rem.data());
        for (int i = 0; i < ecc; i++)
            out[data.size() + static_cast<size_t>(i * blocks + b)] = rem[static_cast<size_t>(i)];
        start += len;
    }
    assert(start == static_cast<int>(data.size()));
    return out;
}

// One row or column of modules, bit i for module i, dark = 1. Bits from
// the symbol's size up to 191 are always zero: they stand for the light
// area outside the symbol.
struct Line {
    std::array<uint64_t, 3> w{};

    friend Line operator&(Line a, Line b) { return {{a.w[0] & b.w[0], a.w[1] & b.w[1], a.w[2] & b.w[2]}}; }
    friend Line operator|(Line a, Line b) { return {{a.w[0] | b.w[0], a.w[1] | b.w[1], a.w[2] | b.w[2]}}; }
    friend Line operator^(Line a, Line b) { return {{a.w[0] ^ b.w[0], a.w[1] ^ b.w[1], a.w[2] ^ b.w[2]}}; }
    friend Line operator~(Line a) { return {{~a.w[0], ~a.w[1], ~a.w[2]}}; }

    bool bit(int i) const { return i >= 0 && i < 192 && ((w[static_cast<size_t>(i) / 64] >> (i % 64)) & 1U) != 0; }
    void set(int i) { w[static_cast<size_t>(i) / 64] |= uint64_t{1} << (i % 64); }
    int count() const { return std::popcount(w[0]) + std::popcount(w[1]) + std::popcount(w[2]); }
};

// Bit i of the result is bit i + K of `a` (zero past the end).
template <int K>
Line later(Line a)
{
    static_assert(0 < K && K < 64);
    return {{a.w[0] >> K | a.w[1] << (64 - K), a.w[1] >> K | a.w[2] << (64 - K), a.w[2] >> K}};
}

// Bit i of the result is bit i - K of `a` (zero before the start).
template <int K>
Line earlier(Line a)
{
    static_assert(0 < K && K < 64);
    return {{a.w[0] << K, a.w[1] << K | a.w[0] >> (64 - K), a.w[2] << K | a.w[1] >> (64 - K)}};
}

Line firstBits(int n)
{
    Line l;
    for (int i = 0; i < n; i++)
        l.set(i);
    return l;
}

// Whether modules [from, to) of `x` all have colour `dark`; modules outside
// the symbol are light.
bool all(const Line& x, int from, int to, bool dark)
{
    for (int i = from; i < to; i++)
        if (x.bit(i) != dark)
            return false;
    return true;
}

// The data mask patterns (Table 10): whether module (i, j) is inverted.
constexpr bool maskCondition(int mask, int i, int j)
{
    switch (mask) {
    case 0: return (i + j) % 2 == 0;
    case 1: return i % 2 == 0;
    case 2: return j % 3 == 0;
    case 3: return (i + j) % 3 == 0;
    case 4: return (i / 2 + j / 3) % 2 == 0;
    case 5: return i * j % 2 + i * j % 3 == 0;
    case 6: return (i * j % 2 + i * j % 3) % 2 == 0;
    default: return ((i + j) % 2 + i * j % 3) % 2 == 0;
    }
}

// Every mask pattern repeats after 12 rows and 12 columns (6 along a row,
// which divides 192), so 12 packed rows of each stand for all; the columns
// are the same table transposed.
struct MaskTable {
    std::array<std::array<Line, 12>, 8> rows;
    std::array<std::array<Line, 12>, 8> cols;
};
// Built at start-up: a constant expression this long exceeds the evaluation
// limits of some compilers.
const MaskTable MASKS = [] {
    MaskTable t{};
    for (int m = 0; m < 8; m++)
        for (int k = 0; k < 12; k++)
            for (int x = 0; x < 192; x++) {
                auto bit = uint64_t{1} << (x % 64);
                auto& rowWord = t.rows[static_cast<size_t>(m)][static_cast<size_t>(k)].w[static_cast<size_t>(x / 64)];
                auto& colWord = t.cols[static_cast<size_t>(m)][static_cast<size_t>(k)].w[static_cast<size_t>(x / 64)];
                if (maskCondition(m, k, x))
                    rowWord |= bit;
                if (maskCondition(m, x, k))
                    colWord |= bit;
            }
    return t;
}();

// A square of modules kept twice, by rows and by columns, so that both
// directions of the penalty rules work on packed lines.
struct Matrix {
    int size = 0;
    std::array<Line, MAX_SIZE> rows{};
    std::array<Line, MAX_SIZE> cols{};

    bool get(int r, int c) const { return rows[static_cast<size_t>(r)].bit(c); }
    void set(int r, int c)
    {
        rows[static_cast<size_t>(r)].set(c);
        cols[static_cast<size_t>(c)].set(r);
    }
};

// Module (r, c) of copy `copy` (0 or 1) of format bit i (bit 0 the least
// significant); ISO/IEC 18004, 7.9.1.
std::pair<int, int> formatModule(int size, int copy, int i)
{
    if (copy == 0) {
        if (i < 6)
            return {i, 8};
        if (i < 8)
            return {i + 1, 8};
        if (i == 8)
            return {8, 7};
        return {8, 14 - i};
    }
    if (i < 8)
        return {8, size - 1 - i};
    return {size - 15 + i, 8};
}

// Everything of a version before its codewords go in: the function
// patterns drawn, and which modules take data.
struct Layout {
    int version = 0;
    Matrix modules; // function patterns, format information still light
    Matrix free; // the modules that take data and the mask
};

Layout functionPatterns(int version)
{
    Layout l;
    l.version = version;
    const int size = 4 * version + 17;
    l.modules.size = l.free.size = size;
    Matrix function;
    function.size = size;
    auto put = [&](int r, int c, bool dark) {
        assert(!function.get(r, c) || l.modules.get(r, c) == dark);
        function.set(r, c);
        if (dark)
            l.modules.set(r, c);
    };

    // Finder patterns with their separators (6.3.3).
    for (auto [top, left] : std::array<std::pair<int, int>, 3>{{{0, 0}, {0, size - 7}, {size - 7, 0}}})
        for (int r = -1; r <= 7; r++)
            for (int c = -1; c <= 7; c++) {
                if (top + r < 0 || top + r >= size || left + c < 0 || left + c >= size)
                    continue;
                int ring = std::max(std::abs(r - 3), std::abs(c - 3));
                put(top + r, left + c, ring != 2 && ring != 4);
            }
    // Timing patterns (6.3.5).
    for (int i = 8; i < size - 8; i++) {
        put(6, i, i % 2 == 0);
        put(i, 6, i % 2 == 0);
    }
    // Alignment patterns (6.3.6), except where they would overlap a finder.
    const auto& centres = ALIGNMENT[static_cast<size_t>(version)];
    const int last = static_cast<int>(std::find(centres.begin(), centres.end(), 0) - centres.begin()) - 1;
    for (int a = 0; a <= last; a++)
        for (int b = 0; b <= last; b++) {
            if ((a == 0 && b == 0) || (a == 0 && b == last) || (a == last && b == 0))
                continue;
            for (int r = -2; r <= 2; r++)
                for (int c = -2; c <= 2; c++)
                    put(centres[static_cast<size_t>(a)] + r, centres[static_cast<size_t>(b)] + c,
                        std::max(std::abs(r), std::abs(c)) != 1);
        }
    // Format information, drawn once the mask is known, and the dark module (7.9.1).
    for (int copy = 0; copy < 2; copy++)
        for (int i = 0; i < 15; i++) {
            auto [r, c] = formatModule(size, copy, i);
            put(r, c, false);
        }
    put(size - 8, 8, true);
    // Version information (7.10).
    if (version >= 7) {
        const uint32_t bits = detail::versionBits(version);
        for (int i = 0; i < 18; i++) {
            bool dark = ((bits >> i) & 1U) != 0;
            put(i / 3, size - 11 + i % 3, dark);
            put(size - 11 + i % 3, i / 3, dark);
        }
    }

    const Line inside = firstBits(size);
    for (size_t k = 0; k < static_cast<size_t>(size); k++) {
        l.free.rows[k] = inside & ~function.rows[k];
        l.free.cols[k] = inside & ~function.cols[k];
    }
    return l;
}

// Puts the codewords' bits, most significant first, into the free modules
// in the order of ISO/IEC 18004, 7.7.3: two-module columns from the right,
// alternately upwards and downwards, skipping the vertical timing pattern.
void placeCodewords(Layout& l, const std::vector<uint8_t>& codewords)
{
    const int size = l.modules.size;
    const size_t bits = codewords.size() * 8;
    size_t i = 0;
    for (int right = size - 1; right >= 1; right -= 2) {
        if (right == 6)
            right = 5;
        const bool upward = ((right + 1) & 2) == 0;
        for (int step = 0; step < size; step++) {
            const int r = upward ? size - 1 - step : step;
            for (int c = right; c >= right - 1; c--) {
                if (!l.free.get(r, c))
                    continue;
                if (i < bits && ((unsigned{codewords[i / 8]} >> (7 - i % 8)) & 1U) != 0)
                    l.modules.set(r, c);
                i++;
            }
        }
    }
    assert(i == bits + static_cast<size_t>(REMAINDER_BITS[static_cast<size_t>(l.version)]));
}

Layout placedLayout(std::string_view content, int version)
{
    Layout l = functionPatterns(version);
    placeCodewords(l, interleaved(dataStream(content, detail::contentMode(content), version), version));
    return l;
}

// The layout's modules with `mask` applied to the free modules and the
// format information for it drawn.
void applyMask(const Layout& l, int mask, Matrix& out)
{
    const int size = l.modules.size;
    out.size = size;
    const auto& rowMask = MASKS.rows[static_cast<size_t>(mask)];
    const auto& colMask = MASKS.cols[static_cast<size_t>(mask)];
    for (size_t k = 0; k < static_cast<size_t>(size); k++) {
        out.rows[k] = l.modules.rows[k] ^ (rowMask[k % 12] & l.free.rows[k]);
        out.cols[k] = l.modules.cols[k] ^ (colMask[k % 12] & l.free.cols[k]);
    }
    const uint32_t bits = detail::formatBits(mask);
    for (int copy = 0; copy < 2; copy++)
        for (int i = 0; i < 15; i++)
            if (((bits >> i) & 1U) != 0) {
                auto [r, c] = formatModule(size, copy, i);
                out.set(r, c);
            }
}

// A finder-like pattern with unit n >= 2 around the dark run that starts
// at q and is known to be at least 6 long with 2 light modules before it.
// Returns how many of its sides have 4n light modules (0 to 2).
int scaledFinder(const Line& x, int q)
{
    int len = 6;
    while (x.bit(q + len))
        len++;
    if (len % 3 != 0)
        return 0;
    const int n = len / 3;
    const int p = q - 2 * n; // the pattern's first module
    const int e = q + 5 * n; // one past its last
    if (!all(x, p - 1, p, false) || !all(x, p, p + n, true) || !all(x, p + n, q, false) ||
        !all(x, q + 3 * n, q + 4 * n, false) || !all(x, q + 4 * n, e, true) || !all(x, e, e + 1, false))
        return 0;
    const bool before4 = all(x, p - 4 * n, p, false);
    const bool after4 = all(x, e, e + 4 * n, false);
    return int{before4 && all(x, e, e + n, false)} + int{after4 && all(x, p - n, p, false)};
}

// Rules 1 and 3 of ISO/IEC 18004, 7.8.3.1 along one row or column.
long linePenalty(const Line& x, const Line& pairs)
{
    // Rule 1: a run of 5 + k modules of one colour scores 3 + k. It holds
    // 1 + k windows of 5 equal modules, the first of them unpreceded.
    const Line same = ~(x ^ later<1>(x)) & pairs;
    const Line same2 = same & later<1>(same);
    const Line run5 = same2 & later<2>(same2);
    long score = run5.count() + 2L * (run5 & ~earlier<1>(run5)).count();

    // Rule 3: dark-light-dark-dark-dark-light-dark as whole runs (1:1:3:1:1)
    // with 4 light modules before or after it, each side counted. Unit 1
    // is found in parallel at every position p of its first module.
    const Line core = x & later<2>(x) & later<3>(x) & later<4>(x) & later<6>(x) &
        ~(earlier<1>(x) | later<1>(x) | later<5>(x) | later<7>(x));
    const Line ahead = x | later<1>(x) | later<2>(x) | later<3>(x);
    const Line behind = earlier<1>(x) | earlier<2>(x);
    const Line lightBefore = ~(behind | earlier<2>(behind));
    const Line lightAfter = ~later<7>(ahead);
    score += 40L * ((core & lightBefore).count() + (core & lightAfter).count());

    // Larger units are rare: try each dark run of 6 or more that follows
    // 2 light modules as the pattern's centre.
    const Line dark2 = x & later<1>(x);
    const Line dark4 = dark2 & later<2>(dark2);
    Line centres = dark4 & later<4>(dark2) & ~(earlier<1>(x) | earlier<2>(x));
    for (size_t k = 0; k < 3; k++)
        for (uint64_t w = centres.w[k]; w != 0; w &= w - 1)
            score += 40L * scaledFinder(x, static_cast<int>(k * 64) + std::countr_zero(w));
    return score;
}

long penalty(const Matrix& m)
{
    const int size = m.size;
    const Line pairs = firstBits(size - 1);
    long score = 0;
    long dark = 0;
    for (size_t k = 0; k < static_cast<size_t>(size); k++) {
        score += linePenalty(m.rows[k], pairs) + linePenalty(m.cols[k], pairs);
        dark += m.rows[k].count();
    }
    // Rule 2: each 2 x 2 block of one colour scores 3, overlaps included.
    for (size_t k = 0; k + 1 < static_cast<size_t>(size); k++) {
        const Line a = m.rows[k];
        const Line vertical = ~(a ^ m.rows[k + 1]);
        score += 3L * (vertical & later<1>(vertical) & ~(a ^ later<1>(a)) & pairs).count();
    }
    // Rule 4: 10 for each full 5 % step by which the dark share departs
    // from 50 %, a departure of exactly 5k % counting as k - 1 steps. The
    // module count is odd, so the departure is never 0.
    const long total = long{size} * size;
    const long departure = std::labs(20 * dark - 10 * total); // total times the departure in 5 % steps
    score += 10 * ((departure + total - 1) / total - 1);
    assert(score >= 0);
    return score;
}

QrSymbol toSymbol(const Matrix& m, int version, int mask)
{
    QrSymbol s;
    s.version = version;
    s.mask = mask;
    s.size = m.size;
    s.rows.resize(static_cast<size_t>(m.size));
    for (size_t k = 0; k < static_cast<size_t>(m.size); k++)
        s.rows[k] = m.rows[k].w;
    return s;
}

} // namespace

namespace detail {

Mode contentMode(std::string_view content)
{
    Mode mode = Mode::Numeric;
    for (char ch : content) {
        mode = std::max(mode, BYTE_CLASS.mode[static_cast<uint8_t>(ch)]);
        if (mode == Mode::Byte)
            break;
    }
    return mode;
}

long segmentBits(Mode mode, size_t count, int version)
{
    assert(1 <= version && version <= 40);
    const int cc = countBits(mode, version);
    if (count >> cc != 0)
        return -1;
    const auto n = static_cast<long>(count);
    long data = 0;
    switch (mode) {
    case Mode::Numeric: data = 10 * (n / 3) + std::array<long, 3>{0, 4, 7}[static_cast<size_t>(n % 3)]; break;
    case Mode::Alphanumeric: data = 11 * (n / 2) + 6 * (n % 2); break;
    case Mode::Byte: data = 8 * n; break;
    }
    return 4 + cc + data;
}

int dataCapacityBits(int version)
{
    assert(1 <= version && version <= 40);
    return 8 * dataCodewords(version);
}

std::vector<uint8_t> reedSolomonRemainder(std::span<const uint8_t> data, int degree)
{
    std::vector<uint8_t> out(static_cast<size_t>(degree));
    ReedSolomon(degree).remainder(data, out.data());
    return out;
}

uint32_t formatBits(int mask)
{
    assert(0 <= mask && mask <= 7);
    const uint32_t data = (0x1U << 3) | static_cast<uint32_t>(mask); // level L is 01
    uint32_t rem = data;
    for (int i = 0; i < 10; i++)
        rem = (rem << 1) ^ ((rem >> 9) * 0x537U);
    const uint32_t bits = ((data << 10) | rem) ^ 0x5412U;
    assert(bits >> 15 == 0);
    return bits;
}

uint32_t versionBits(int version)
{
    assert(7 <= version && version <= 40);
    const auto data = static_cast<uint32_t>(version);
    uint32_t rem = data;
    for (int i = 0; i < 12; i++)
        rem = (rem << 1) ^ ((rem >> 11) * 0x1F25U);
    const uint32_t bits = (data << 12) | rem;
    assert(bits >> 18 == 0);
    return bits;
}

QrSymbol buildAt(std::string_view content, int version, int mask)
{
    assert(0 <= mask && mask <= 7);
    const Layout l = placedLayout(content, version);
    Matrix m;
    applyMask(l, mask, m);
    return toSymbol(m, version, mask);
}

long penaltyScore(const QrSymbol& symbol)
{
    Matrix m;
    m.size = symbol.size;
    for (int r = 0; r < symbol.size; r++)
        for (int c = 0; c < symbol.size; c++)
            if (symbol.dark(r, c))
                m.set(r, c);
    return penalty(m);
}

} // namespace detail

QrResult buildSymbol(std::string_view content)
{
    if (content.empty())
        return {{}, plainError("no data to encode")};
    const Mode mode = detail::contentMode(content);
    if (content.size() >> COUNT_BITS[static_cast<size_t>(mode)][2] != 0)
        return {{}, plainError("length too long to be represented")};
    int version = 1;
    for (;; version++) {
        if (version > 40)
            return {{}, plainError("content too long to encode")};
        const long bits = detail::segmentBits(mode, content.size(), version);
        if (bits >= 0 && bits <= detail::dataCapacityBits(version))
            break;
    }

    // Placed once; each mask is then an XOR over the free modules (7.8.2).
    const Layout l = placedLayout(content, version);
    Matrix m;
    int best = 0;
    long bestScore = -1;
    for (int mask = 0; mask < 8; mask++) {
        applyMask(l, mask, m);
        const long score = penalty(m);
        if (bestScore < 0 || score < bestScore) {
            best = mask;
            bestScore = score;
        }
    }
    applyMask(l, best, m);
    return {toSymbol(m, version, best), {}};
}
