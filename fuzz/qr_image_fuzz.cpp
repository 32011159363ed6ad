// Any content through the QR image writer's in-memory stages: symbol, drawing
// and PNG. The outcome is worked out here from the content's class and length
// with the tables of ISO/IEC 18004 typed in afresh, never from the encoder's
// own capacity code: either the exact error text, or a symbol that the small
// decoder below reads back to the content, drawn and compressed into exactly
// the pixel rows that the module matrix calls for.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "check.h"
#include "errtext.h"
#include "image.h"
#include "pngenc.h"
#include "qr.h"
#include "qrimage.h"

namespace {

// clang-format off
// Level L, indexed by version; index 0 unused (ISO/IEC 18004, Tables 7 and 9).
constexpr std::array<int, 41> DATA_CODEWORDS = {
    //  0,    1,    2,    3,    4,    5,    6,    7,    8,    9,   10
        0,   19,   34,   55,   80,  108,  136,  156,  194,  232,  274,
    //       11,   12,   13,   14,   15,   16,   17,   18,   19,   20
            324,  370,  428,  461,  523,  589,  647,  721,  795,  861,
    //       21,   22,   23,   24,   25,   26,   27,   28,   29,   30
            932, 1006, 1094, 1174, 1276, 1370, 1468, 1531, 1631, 1735,
    //       31,   32,   33,   34,   35,   36,   37,   38,   39,   40
           1843, 1955, 2071, 2191, 2306, 2434, 2566, 2702, 2812, 2956,
};
constexpr std::array<int, 41> EC_PER_BLOCK = {
    // 0, 1,  2,  3,  4,  5,  6,  7,  8,  9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20
       0, 7, 10, 15, 20, 26, 18, 20, 24, 30, 18, 20, 24, 26, 30, 22, 24, 28, 30, 28, 28,
    //   21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40
         28, 28, 30, 30, 26, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30,
};
constexpr std::array<int, 41> BLOCKS = {
    // 0, 1,  2,  3,  4,  5,  6,  7,  8,  9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20
       0, 1,  1,  1,  1,  1,  2,  2,  2,  2,  4,  4,  4,  4,  4,  6,  6,  6,  6,  7,  8,
    //   21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40
          8,  9,  9, 10, 12, 12, 12, 13, 14, 15, 16, 17, 18, 19, 19, 20, 21, 22, 24, 25,
};
// clang-format on

constexpr int VERSION_40_BITS = 23648;

// Alignment pattern centres (Annex E): the rows and columns 6, then evenly
// spaced ending at size - 7, the gap after 6 taking up the slack. Worked out
// rather than copied from a table, so that a typo cannot hide in both.
std::vector<int> alignmentCentres(int version)
{
    if (version == 1)
        return {};
    const int count = version / 7 + 2;
    const int last = 4 * version + 10;
    // Version 32 is the one exception to rounding the step up to even.
    const int step = version == 32 ? 26 : (last - 6 + (count - 1) * 2 - 1) / ((count - 1) * 2) * 2;
    std::vector<int> c(static_cast<size_t>(count));
    c[0] = 6;
    for (int i = count - 1, p = last; i >= 1; --i, p -= step)
        c[static_cast<size_t>(i)] = p;
    return c;
}

// Content classes, cheapest first.
enum Cls { NUMERIC = 0, ALNUM = 1, BYTE = 2 };

constexpr std::string_view ALNUM_CHARS = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";

int alnumValue(unsigned char b)
{
    const size_t i = ALNUM_CHARS.find(static_cast<char>(b));
    return i == std::string_view::npos ? -1 : static_cast<int>(i);
}

Cls classOf(std::string_view s)
{
    Cls c = NUMERIC;
    for (char ch : s) {
        const auto b = static_cast<unsigned char>(ch);
        if (b >= '0' && b <= '9')
            continue;
        if (alnumValue(b) >= 0) {
            c = ALNUM;
            continue;
        }
        return BYTE;
    }
    return c;
}

int countBits(Cls c, int version)
{
    static constexpr int WIDTH[3][3] = {{10, 12, 14}, {9, 11, 13}, {8, 16, 16}};
    const int range = version <= 9 ? 0 : version <= 26 ? 1 : 2;
    return WIDTH[c][range];
}

// Bits of the one segment: mode, count and data; -1 when the count indicator
// cannot state `n`.
long streamBits(Cls c, size_t n, int version)
{
    const int cb = countBits(c, version);
    if (n >= (size_t{1} << cb))
        return -1;
    const long len = static_cast<long>(n);
    long data = 0;
    switch (c) {
    case NUMERIC: data = 10 * (len / 3) + (len % 3 == 0 ? 0 : len % 3 == 1 ? 4 : 7); break;
    case ALNUM: data = 11 * (len / 2) + 6 * (len % 2); break;
    case BYTE: data = 8 * len; break;
    }
    return 4 + cb + data;
}

struct Expected {
    std::string err; // empty when a symbol is due
    int version = 0;
};

Expected expectedFor(std::string_view content)
{
    if (content.empty())
        return {"no data to encode", 0};
    const Cls c = classOf(content);
    if (content.size() >= (size_t{1} << countBits(c, 40)))
        return {"length too long to be represented", 0};
    if (streamBits(c, content.size(), 40) > VERSION_40_BITS)
        return {"content too long to encode", 0};
    for (int v = 1; v <= 40; ++v) {
        const long bits = streamBits(c, content.size(), v);
        if (bits >= 0 && bits <= 8L * DATA_CODEWORDS[static_cast<size_t>(v)])
            return {"", v};
    }
    CHECK(false);
    return {};
}

// GF(256) with x^8 + x^4 + x^3 + x^2 + 1.
std::array<uint8_t, 512> gfExp;
std::array<int, 256> gfLog;

uint8_t gfMul(uint8_t a, uint8_t b)
{
    if (a == 0 || b == 0)
        return 0;
    return gfExp[static_cast<size_t>(gfLog[a] + gfLog[b])];
}

// Remainder of `word` (the top `bits` bits of it being the code word) by the
// generator `poly` of degree `deg`: 0 for a valid BCH code word.
uint32_t polyRemainder(uint32_t word, int bits, uint32_t poly, int deg)
{
    for (int b = bits - 1; b >= deg; --b) {
        if ((word >> b) & 1U)
            word ^= poly << (b - deg);
    }
    return word;
}

bool maskBit(int mask, int r, int c)
{
    switch (mask) {
    case 0: return (r + c) % 2 == 0;
    case 1: return r % 2 == 0;
    case 2: return c % 3 == 0;
    case 3: return (r + c) % 3 == 0;
    case 4: return (r / 2 + c / 3) % 2 == 0;
    case 5: return (r * c) % 2 + (r * c) % 3 == 0;
    case 6: return ((r * c) % 2 + (r * c) % 3) % 2 == 0;
    case 7: return ((r + c) % 2 + (r * c) % 3) % 2 == 0;
    default: CHECK(false); return false;
    }
}

// Function modules of a symbol: the expected colour where it is fixed
// (finder, separator, timing, alignment, dark module), 2 where it carries
// format or version information, -1 for data modules.
std::vector<int8_t> functionMap(int version)
{
    const int s = 4 * version + 17;
    std::vector<int8_t> m(static_cast<size_t>(s * s), -1);
    auto at = [&](int r, int c) -> int8_t& { return m[static_cast<size_t>(r * s + c)]; };

    // Timing first: the alignment patterns that cross it agree with it.
    for (int i = 0; i < s; ++i) {
        at(6, i) = static_cast<int8_t>(i % 2 == 0);
        at(i, 6) = static_cast<int8_t>(i % 2 == 0);
    }
    const int corners[3][2] = {{0, 0}, {0, s - 7}, {s - 7, 0}};
    for (const auto& k : corners) {
        for (int dr = -1; dr <= 7; ++dr) {
            for (int dc = -1; dc <= 7; ++dc) {
                const int r = k[0] + dr;
                const int c = k[1] + dc;
                if (r < 0 || r >= s || c < 0 || c >= s)
                    continue;
                const int d = std::max(std::abs(dr - 3), std::abs(dc - 3));
                at(r, c) = static_cast<int8_t>(d == 3 || d <= 1);
            }
        }
    }
    const std::vector<int> centres = alignmentCentres(version);
    for (int r : centres) {
        for (int c : centres) {
            const int last = s - 7;
            if ((r == 6 && c == 6) || (r == 6 && c == last) || (r == last && c == 6))
                continue;
            for (int dr = -2; dr <= 2; ++dr) {
                for (int dc = -2; dc <= 2; ++dc)
                    at(r + dr, c + dc) = static_cast<int8_t>(std::max(std::abs(dr), std::abs(dc)) != 1);
            }
        }
    }
    for (int i = 0; i <= 8; ++i) {
        if (i != 6) {
            at(8, i) = 2;
            at(i, 8) = 2;
        }
    }
    for (int i = 0; i < 8; ++i)
        at(8, s - 1 - i) = 2;
    for (int i = 0; i < 7; ++i)
        at(s - 1 - i, 8) = 2;
    at(s - 8, 8) = 1; // the dark module
    if (version >= 7) {
        for (int i = 0; i < 18; ++i) {
            at(i / 3, s - 11 + i % 3) = 2;
            at(s - 11 + i % 3, i / 3) = 2;
        }
    }
    return m;
}

std::array<std::vector<int8_t>, 41> FUNCTION_MAPS;

// The 15 format bits as read from each copy, bit 14 first in the standard's
// order: copy 1 around the top-left finder, copy 2 split between the others.
uint32_t formatCopy(const QrSymbol& q, int copy)
{
    const int s = q.size;
    uint32_t f = 0;
    for (int i = 0; i < 15; ++i) {
        int r = 0;
        int c = 0;
        if (copy == 1) {
            if (i <= 5) {
                r = i;
                c = 8;
            } else if (i == 6) {
                r = 7;
                c = 8;
            } else if (i == 7) {
                r = 8;
                c = 8;
            } else if (i == 8) {
                r = 8;
                c = 7;
            } else {
                r = 8;
                c = 14 - i;
            }
        } else {
            if (i <= 7) {
                r = 8;
                c = s - 1 - i;
            } else {
                r = s - 15 + i;
                c = 8;
            }
        }
        if (q.dark(r, c))
            f |= 1U << i;
    }
    return f;
}

uint32_t versionCopy(const QrSymbol& q, int copy)
{
    const int s = q.size;
    uint32_t v = 0;
    for (int i = 0; i < 18; ++i) {
        const int a = s - 11 + i % 3;
        const int b = i / 3;
        if (copy == 1 ? q.dark(b, a) : q.dark(a, b))
            v |= 1U << i;
    }
    return v;
}

struct BitReader {
    const std::vector<uint8_t>& bytes;
    size_t pos = 0;

    uint32_t read(int n)
    {
        CHECK(pos + static_cast<size_t>(n) <= bytes.size() * 8);
        uint32_t v = 0;
        for (int i = 0; i < n; ++i, ++pos)
            v = (v << 1) | ((bytes[pos / 8] >> (7 - pos % 8)) & 1U);
        return v;
    }
};

// The symbol's layout, its structure and its data read back to `content`.
void checkSymbol(const QrSymbol& q, int version, std::string_view content)
{
    CHECK(q.version == version);
    const int s = 4 * version + 17;
    CHECK(q.size == s);
    CHECK(q.rows.size() == static_cast<size_t>(s));
    CHECK(q.mask >= 0 && q.mask <= 7);
    for (int r = 0; r < s; ++r) {
        for (int c = s; c < 192; ++c)
            CHECK(((q.rows[static_cast<size_t>(r)][static_cast<size_t>(c) / 64] >> (c % 64)) & 1U) == 0);
    }

    // Finder, separator, timing and alignment patterns and the dark module.
    const std::vector<int8_t>& fm = FUNCTION_MAPS[static_cast<size_t>(version)];
    for (int r = 0; r < s; ++r) {
        for (int c = 0; c < s; ++c) {
            const int8_t want = fm[static_cast<size_t>(r * s + c)];
            if (want == 0 || want == 1)
                CHECK(q.dark(r, c) == (want == 1));
        }
    }

    // Format information (7.9): both copies equal, a BCH (15, 5) code word
    // under the XOR mask 0x5412, level L (bits 01) and the symbol's mask.
    const uint32_t f1 = formatCopy(q, 1);
    CHECK(f1 == formatCopy(q, 2));
    const uint32_t f = f1 ^ 0x5412U;
    CHECK(polyRemainder(f, 15, 0x537U, 10) == 0);
    CHECK((f >> 13) == 1U);
    CHECK(static_cast<int>((f >> 10) & 7U) == q.mask);

    // Version information (7.10): both copies, a BCH (18, 6) code word of V.
    if (version >= 7) {
        const uint32_t v1 = versionCopy(q, 1);
        CHECK(v1 == versionCopy(q, 2));
        CHECK(polyRemainder(v1, 18, 0x1F25U, 12) == 0);
        CHECK(static_cast<int>(v1 >> 12) == version);
    }

    // Codewords in the placement order of 7.7.3: column pairs from the right,
    // up and down in turn, column 6 skipped; the mask undone.
    const auto vi = static_cast<size_t>(version);
    const int total = DATA_CODEWORDS[vi] + EC_PER_BLOCK[vi] * BLOCKS[vi];
    std::vector<uint8_t> cw(static_cast<size_t>(total), 0);
    size_t bit = 0;
    bool upward = true;
    for (int right = s - 1; right >= 1; right -= 2) {
        if (right == 6)
            right = 5;
        for (int k = 0; k < s; ++k) {
            const int r = upward ? s - 1 - k : k;
            for (int c = right; c >= right - 1; --c) {
                if (fm[static_cast<size_t>(r * s + c)] != -1)
                    continue;
                const bool v = q.dark(r, c) != maskBit(q.mask, r, c);
                if (bit < cw.size() * 8) {
                    if (v)
                        cw[bit / 8] |= static_cast<uint8_t>(0x80U >> (bit % 8));
                } else {
                    CHECK(!v); // remainder bits are zero
                }
                ++bit;
            }
        }
        upward = !upward;
    }
    CHECK(bit / 8 == cw.size());

    // De-interleave (7.6): the short blocks first, the long ones one data
    // codeword longer; then every block must have zero syndromes.
    const int nb = BLOCKS[vi];
    const int ec = EC_PER_BLOCK[vi];
    const int shortData = total / nb - ec;
    const int firstLong = nb - total % nb;
    std::vector<std::vector<uint8_t>> blocks(static_cast<size_t>(nb));
    size_t k = 0;
    for (int i = 0; i <= shortData; ++i) {
        for (int b = 0; b < nb; ++b) {
            if (i < shortData || b >= firstLong)
                blocks[static_cast<size_t>(b)].push_back(cw[k++]);
        }
    }
    std::vector<uint8_t> data;
    for (const auto& blk : blocks)
        data.insert(data.end(), blk.begin(), blk.end());
    CHECK(data.size() == static_cast<size_t>(DATA_CODEWORDS[vi]));
    for (int i = 0; i < ec; ++i) {
        for (int b = 0; b < nb; ++b)
            blocks[static_cast<size_t>(b)].push_back(cw[k++]);
    }
    CHECK(k == cw.size());
    for (const auto& blk : blocks) {
        for (int i = 0; i < ec; ++i) {
            uint8_t syn = 0;
            for (uint8_t byte : blk)
                syn = static_cast<uint8_t>(gfMul(syn, gfExp[static_cast<size_t>(i)]) ^ byte);
            CHECK(syn == 0);
        }
    }

    // The bit stream: one segment in the content's class, then terminator,
    // zero bits to the codeword boundary and the pad codewords (7.4).
    const Cls cls = classOf(content);
    BitReader br{data};
    static constexpr uint32_t MODE[3] = {0x1, 0x2, 0x4};
    CHECK(br.read(4) == MODE[cls]);
    CHECK(br.read(countBits(cls, version)) == content.size());
    std::string got;
    size_t left = content.size();
    while (left > 0) {
        if (cls == NUMERIC) {
            const size_t digits = std::min<size_t>(left, 3);
            const uint32_t v = br.read(digits == 3 ? 10 : digits == 2 ? 7 : 4);
            CHECK(v < (digits == 3 ? 1000U : digits == 2 ? 100U : 10U));
            char tmp[4];
            std::snprintf(tmp, sizeof tmp, "%0*u", static_cast<int>(digits), v);
            got.append(tmp, digits);
            left -= digits;
        } else if (cls == ALNUM) {
            if (left >= 2) {
                const uint32_t v = br.read(11);
                CHECK(v < 45 * 45);
                got += ALNUM_CHARS[v / 45];
                got += ALNUM_CHARS[v % 45];
                left -= 2;
            } else {
                const uint32_t v = br.read(6);
                CHECK(v < 45);
                got += ALNUM_CHARS[v];
                left -= 1;
            }
        } else {
            got += static_cast<char>(br.read(8));
            left -= 1;
        }
    }
    CHECK(got == content);
    const size_t cap = data.size() * 8;
    CHECK(br.read(static_cast<int>(std::min<size_t>(4, cap - br.pos))) == 0);
    if (br.pos % 8 != 0)
        CHECK(br.read(static_cast<int>(8 - br.pos % 8)) == 0);
    for (uint32_t pad = 0xEC; br.pos < cap; pad ^= 0xEC ^ 0x11)
        CHECK(br.read(8) == pad);

    // The smallest version: the same segment must not fit one below.
    if (version > 1) {
        const long bits = streamBits(cls, content.size(), version - 1);
        CHECK(bits < 0 || bits > 8L * DATA_CODEWORDS[vi - 1]);
    }
}

// The image rows that the matrix with its quiet zone calls for, one per
// module row: pixel (x, y) shows module (y * n / 2048, x * n / 2048).
// Not instrumented for coverage: it is the oracle, and the hottest loop.
using PixelRow = std::array<uint8_t, ROW_BYTES>;

__attribute__((no_sanitize("coverage"))) std::vector<PixelRow> expectedRows(const QrSymbol& q)
{
    const int n = q.size + 8;
    std::vector<PixelRow> rows(static_cast<size_t>(n), PixelRow{});
    for (int r = 0; r < q.size; ++r) {
        PixelRow& row = rows[static_cast<size_t>(r + 4)];
        const std::array<uint64_t, 3>& bits = q.rows[static_cast<size_t>(r)];
        for (int x = 0; x < IMAGE_SIZE; ++x) {
            const int c = x * n / IMAGE_SIZE - 4;
            if (c >= 0 && c < q.size && ((bits[static_cast<size_t>(c / 64)] >> (c % 64)) & 1U) != 0)
                row[static_cast<size_t>(1 + x / 8)] |= static_cast<uint8_t>(0x80U >> (x % 8));
        }
    }
    return rows;
}

void checkRows(const std::vector<PixelRow>& want, const uint8_t* rows)
{
    const int n = static_cast<int>(want.size());
    for (int y = 0; y < IMAGE_SIZE; ++y) {
        const PixelRow& w = want[static_cast<size_t>(y * n / IMAGE_SIZE)];
        CHECK(std::memcmp(rows + static_cast<size_t>(y) * ROW_BYTES, w.data(), ROW_BYTES) == 0);
    }
}

uint32_t be32(const std::string& s, size_t at)
{
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i)
        v = (v << 8) | static_cast<unsigned char>(s[at + i]);
    return v;
}

// The PNG's layout, CRCs and zlib stream; returns the inflated rows.
std::vector<uint8_t> inflatePng(const std::string& png)
{
    static constexpr unsigned char HEAD[] = {
        0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, // signature
        0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 8, 0, 0, 0, 8, 0, // IHDR: 2048 x 2048
        1, 3, 0, 0, 0, // 1 bit, palette
    };
    static constexpr unsigned char PLTE[] = {0, 0, 0, 6, 'P', 'L', 'T', 'E', 0xFF, 0xFF, 0xFF, 0, 0, 0};
    static constexpr unsigned char IEND[] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};

    auto crcOk = [&](size_t chunk, size_t len) {
        const auto* p = reinterpret_cast<const Bytef*>(png.data() + chunk + 4);
        return crc32(0, p, static_cast<uInt>(len + 4)) == be32(png, chunk + 8 + len);
    };
    CHECK(png.size() > sizeof HEAD + 4 + sizeof PLTE + 4 + sizeof IEND);
    CHECK(std::memcmp(png.data(), HEAD, sizeof HEAD) == 0);
    CHECK(crcOk(8, 13));
    size_t at = sizeof HEAD + 4;
    CHECK(std::memcmp(png.data() + at, PLTE, sizeof PLTE) == 0);
    CHECK(crcOk(at, 6));
    at += sizeof PLTE + 4;

    std::string z;
    const size_t end = png.size() - sizeof IEND;
    CHECK(std::memcmp(png.data() + end, IEND, sizeof IEND) == 0);
    while (at < end) {
        CHECK(end - at >= 12);
        const uint32_t len = be32(png, at);
        CHECK(png.compare(at + 4, 4, "IDAT") == 0);
        CHECK(len >= 1 && len <= 32768);
        CHECK(at + 12 + len <= end);
        CHECK(crcOk(at, len));
        z.append(png, at + 8, len);
        at += 12 + len;
        CHECK(len == 32768 || at == end); // only the last chunk is short
    }
    CHECK(at == end);

    CHECK(z.size() >= 2 && static_cast<unsigned char>(z[0]) == 0x78 && static_cast<unsigned char>(z[1]) == 0xDA);
    std::vector<uint8_t> out(static_cast<size_t>(IMAGE_SIZE) * ROW_BYTES + 1);
    z_stream zs{};
    CHECK(inflateInit(&zs) == Z_OK);
    zs.next_in = reinterpret_cast<Bytef*>(z.data());
    zs.avail_in = static_cast<uInt>(z.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&zs, Z_FINISH);
    const uLong inflated = zs.total_out;
    const uInt unread = zs.avail_in;
    inflateEnd(&zs);
    CHECK(rc == Z_STREAM_END); // the Adler-32 included
    CHECK(unread == 0);
    CHECK(inflated == static_cast<uLong>(IMAGE_SIZE) * ROW_BYTES);
    out.pop_back();
    return out;
}

std::string tempDir;

// A content that cannot be encoded fails with its text, in memory and through
// the file writer, which then leaves no file behind.
void checkRefused(std::string_view content, const std::string& want)
{
    const QrResult res = buildSymbol(content);
    CHECK(errorText(res.err) == want);
    CHECK(res.symbol.rows.empty() && res.symbol.size == 0);
    const std::string out = tempDir + "/refused.png";
    CHECK(errorText(writeQrImage(content, out)) == want);
    struct stat st;
    CHECK(stat(out.c_str(), &st) != 0 && errno == ENOENT);
}

void removeTempDir()
{
    if (!tempDir.empty())
        rmdir(tempDir.c_str());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    unsigned x = 1;
    for (size_t i = 0; i < 255; ++i) {
        gfExp[i] = static_cast<uint8_t>(x);
        gfLog[x] = static_cast<int>(i);
        x <<= 1;
        if (x & 0x100U)
            x ^= 0x11DU;
    }
    for (size_t i = 255; i < gfExp.size(); ++i)
        gfExp[i] = gfExp[i - 255];

    // The tables typed in above must agree with the layout worked out here:
    // the data modules hold every codeword, with 0 to 7 bits to spare.
    for (int v = 1; v <= 40; ++v) {
        const auto vi = static_cast<size_t>(v);
        FUNCTION_MAPS[vi] = functionMap(v);
        long free = 0;
        for (int8_t m : FUNCTION_MAPS[vi])
            free += m == -1;
        const long total = DATA_CODEWORDS[vi] + EC_PER_BLOCK[vi] * BLOCKS[vi];
        CHECK(free / 8 == total);
        const std::vector<int> c = alignmentCentres(v);
        CHECK(v == 1 || c.back() == 4 * v + 10);
    }
    CHECK(8 * DATA_CODEWORDS[40] == VERSION_40_BITS);

    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/qr_image_fuzz.XXXXXX";
    CHECK(mkdtemp(dir.data()) != nullptr);
    tempDir = dir;
    std::atexit(removeTempDir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    const std::string_view content(reinterpret_cast<const char*>(bytes), size);
    const Expected want = expectedFor(content);

    if (!want.err.empty()) {
        checkRefused(content, want.err);
        return 0;
    }

    // The content's bytes repeated to the longest length that the count
    // indicator of versions 27 to 40 can state, and one beyond: too long to
    // encode, then too long to be represented, whatever the bytes.
    const int widest = countBits(classOf(content), 40);
    for (size_t len : {(size_t{1} << widest) - 1, size_t{1} << widest}) {
        std::string longer;
        longer.reserve(len);
        while (longer.size() < len)
            longer.append(content.substr(0, len - longer.size()));
        const Expected e = expectedFor(longer);
        CHECK(!e.err.empty());
        checkRefused(longer, e.err);
    }

    const QrResult res = buildSymbol(content);
    CHECK(!res.err);
    checkSymbol(res.symbol, want.version, content);

    const std::vector<uint8_t> rows = drawRows(res.symbol);
    CHECK(rows.size() == static_cast<size_t>(IMAGE_SIZE) * ROW_BYTES);
    const std::vector<PixelRow> pixels = expectedRows(res.symbol);
    checkRows(pixels, rows.data());

    const std::vector<uint8_t> inflated = inflatePng(encodePng(rows.data()));
    checkRows(pixels, inflated.data());
    return 0;
}
