// The symbol encoder against libqrcodegencpp as an oracle (same segment,
// version and mask must give the same modules; its automatic mask choice
// must be ours), plus hand-worked values from ISO/IEC 18004 and a slow,
// module-by-module mask penalty.
#include <gtest/gtest.h>

#include <qrcodegen/qrcodegen.hpp>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "decode.h"
#include "qr.h"
#include "qr_detail.h"

using detail::Mode;
using qrcodegen::QrCode;
using qrcodegen::QrSegment;

namespace {

// Both alphabets feed makeContent. Ten digits here and the 35 characters below make the 45 of the
// alphanumeric class, hence its modulus of 45.
const std::string DIGITS = "0123456789";
const std::string ALNUM_ONLY = "ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";

const char* modeName(Mode m)
{
    return m == Mode::Numeric ? "numeric" : m == Mode::Alphanumeric ? "alphanumeric" : "byte";
}

// `n` pseudo-random characters whose highest class is `mode`: digits;
// digits and the alphanumeric extras (at least one extra); any byte (at
// least one byte-class byte).
std::string makeContent(Mode mode, size_t n, uint32_t seed)
{
    // The generator's output for a given seed is fixed by the C++ standard, and plain remainders
    // are used instead of library distributions, whose results vary between implementations. A
    // failing case therefore has the same content on any platform.
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& ch : s) {
        auto r = rng();
        switch (mode) {
        case Mode::Numeric: ch = DIGITS[r % 10]; break;
        case Mode::Alphanumeric: ch = (DIGITS + ALNUM_ONLY)[r % 45]; break;
        case Mode::Byte: ch = static_cast<char>(r & 0xFF); break;
        }
    }
    // Forces one character at a random position out of the digits. Without it a short draw could
    // come out as digits alone, such as "7" for n = 1, and belong to the numeric class. The test
    // on n also keeps the remainder from dividing by zero.
    if (n > 0 && mode == Mode::Alphanumeric)
        s[rng() % n] = ALNUM_ONLY[rng() % ALNUM_ONLY.size()];
    // The forced byte lies in 0x80 to 0xFF, outside both smaller alphabets, so the content is byte
    // class even if the other draws all happened to be digits or letters.
    if (n > 0 && mode == Mode::Byte)
        s[rng() % n] = static_cast<char>(0x80 + rng() % 0x80);
    return s;
}

QrSegment librarySegment(const std::string& s, Mode mode)
{
    // The first two makers take a C string and would stop at a zero byte, which their alphabets
    // exclude. Byte content goes through a vector built from iterators, so zero bytes inside it
    // survive.
    switch (mode) {
    case Mode::Numeric: return QrSegment::makeNumeric(s.c_str());
    case Mode::Alphanumeric: return QrSegment::makeAlphanumeric(s.c_str());
    case Mode::Byte: break;
    }
    return QrSegment::makeBytes(std::vector<uint8_t>(s.begin(), s.end()));
}

QrCode libraryAt(const std::string& s, Mode mode, int version, int mask)
{
    // Passing the same lowest and highest version pins the version. The final false turns off the
    // library's raising of the correction level when there is room to spare; with it on, short
    // contents would leave level L and the modules would differ.
    return QrCode::encodeSegments({librarySegment(s, mode)}, QrCode::Ecc::LOW, version, version, mask, false);
}

QrCode libraryAuto(const std::string& s, Mode mode)
{
    // Mask -1 asks the library to choose the mask by penalty, and the range 1 to 40 lets it take
    // the smallest version that fits. It throws data_too_long when none does.
    return QrCode::encodeSegments({librarySegment(s, mode)}, QrCode::Ecc::LOW, 1, 40, -1, false);
}

::testing::AssertionResult sameModules(const QrSymbol& ours, const QrCode& lib)
{
    // The row count is checked before any module is read, since the loops below index rows up to
    // the size.
    if (ours.size != lib.getSize() || ours.rows.size() != static_cast<size_t>(ours.size))
        return ::testing::AssertionFailure() << "size " << ours.size << " vs " << lib.getSize();
    for (int r = 0; r < ours.size; r++) {
        // The library's getModule takes x first and then y, so the column goes first there, while
        // dark takes the row first. Swapping them would compare against the transposed symbol.
        for (int c = 0; c < ours.size; c++)
            if (ours.dark(r, c) != lib.getModule(c, r))
                return ::testing::AssertionFailure() << "module row " << r << " column " << c;
        // A row is held as 64-bit words, and the widest symbol, 177 modules, needs three of them,
        // so 192 is the end of the third word. Bits between the size and there must stay clear.
        for (int c = ours.size; c < 192; c++)
            if (ours.dark(r, c))
                return ::testing::AssertionFailure() << "bit past the size set in row " << r;
    }
    return ::testing::AssertionSuccess();
}

// The most characters of `mode` that `version` holds.
size_t maxLength(Mode mode, int version)
{
    // Searches upward one character at a time and returns the last length that fits. For bytes at
    // version 1, 17 characters take 4 + 8 + 136 = 148 of 152 bits and 18 take 156, so the result
    // is 17. A negative bit count ends the search like an overfull one.
    size_t n = 0;
    while (true) {
        long bits = detail::segmentBits(mode, n + 1, version);
        if (bits < 0 || bits > detail::dataCapacityBits(version))
            return n;
        n++;
    }
}

// The mode is the class the content must be recognised as, and also the segment type handed to the
// library, so a wrong entry would compare two different encodings.
struct Case {
    std::string name;
    Mode mode;
    std::string content;
};

// Each class at the last length of every version and one past it, plus
// contents of special bytes.
std::vector<Case> contentTable()
{
    std::vector<Case> cases;
    auto add = [&](std::string name, Mode mode, std::string content) {
        cases.push_back({std::move(name), mode, std::move(content)});
    };
    std::string all256;
    // The counter is an int because an 8-bit one would wrap to 0 before reaching 256 and the loop
    // would not end.
    for (int b = 0; b < 256; b++)
        all256 += static_cast<char>(b);
    std::string high;
    for (int b = 0x80; b < 0x100; b++)
        high += static_cast<char>(b);
    // Built with a count and a character, because a literal holding just a zero byte would convert
    // to an empty string.
    add("byte 0x00", Mode::Byte, std::string(1, '\0'));
    add("bytes 0x00 x 100", Mode::Byte, std::string(100, '\0'));
    add("bytes 0x80-0xFF", Mode::Byte, high);
    add("bytes 0x00-0xFF", Mode::Byte, all256);
    // The space after the last escape also ends it: a hex escape takes in as many hex digits as
    // follow, and the d of the next word is one.
    add("UTF-8 text with line end", Mode::Byte, "gr\xC3\xBC\xC3\x9F dich\n");
    add("HELLO WORLD", Mode::Alphanumeric, "HELLO WORLD");
    add("one digit", Mode::Numeric, "7");
    add("alphanumeric extras", Mode::Alphanumeric, " $%*+-./:");
    add("mixed classes go to byte", Mode::Byte, "HELLO 123 world");
    uint32_t seed = 1;
    for (Mode mode : {Mode::Numeric, Mode::Alphanumeric, Mode::Byte})
        for (int v = 1; v <= 40; v++) {
            // The one-past content must move to the next version, or at version 40 be refused.
            // These loops add 3 * 40 * 2 = 240 cases, of which the three past version 40 are too
            // long.
            size_t n = maxLength(mode, v);
            std::string tag = std::string(modeName(mode)) + " v" + std::to_string(v) + " ";
            add(tag + "max " + std::to_string(n), mode, makeContent(mode, n, seed++));
            add(tag + "max+1 " + std::to_string(n + 1), mode, makeContent(mode, n + 1, seed++));
        }
    return cases;
}

// A slow, obviously correct mask penalty (ISO/IEC 18004, 7.8.3.1), module
// by module over runs; the area outside the symbol is light.
long slowPenalty(const QrSymbol& s)
{
    const int n = s.size;
    // Stands for the endless light area beyond the edge and exceeds any margin a finder pattern in
    // the symbol can ask for. Taking the int limit instead of the long one leaves room to add a
    // run length to it where long has 64 bits.
    const long outside = std::numeric_limits<int>::max();
    long score = 0;
    // Direction 0 walks the rows and direction 1 the columns, with a as the line and b as the
    // position in it.
    for (int dir = 0; dir < 2; dir++)
        for (int a = 0; a < n; a++) {
            struct Run {
                bool dark;
                long len;
            };
            std::vector<Run> runs;
            for (int b = 0; b < n; b++) {
                bool d = dir == 0 ? s.dark(a, b) : s.dark(b, a);
                // Equal neighbours are merged, so the runs of a line alternate in colour. The
                // finder search below relies on this: once run j is dark, j + 1 and j + 3 are
                // light and j + 2 and j + 4 dark without further checks.
                if (!runs.empty() && runs.back().dark == d)
                    runs.back().len++;
                else
                    runs.push_back({d, 1});
            }
            // A run of 5 scores 3 and each further module adds 1, so a run of 7 scores 5.
            for (const Run& r : runs)
                if (r.len >= 5)
                    score += 3 + (r.len - 5);
            // Looks for dark and light runs in the ratio 1:1:3:1:1 for any unit u. The bound is
            // written as j + 5 <= size because size - 5 would wrap around on a line with fewer
            // than five runs.
            for (size_t j = 0; j + 5 <= runs.size(); j++) {
                long u = runs[j].len;
                if (!runs[j].dark || runs[j + 1].len != u || runs[j + 2].len != 3 * u || runs[j + 3].len != u ||
                    runs[j + 4].len != u)
                    continue;
                // Length of the light run before the pattern. If the pattern starts at the edge,
                // that is the outside area alone; if the run before it is the first of the line,
                // it touches the edge and the outside is added to it.
                long before = j == 0 ? outside : runs[j - 1].len + (j == 1 ? outside : 0);
                long after = j + 5 == runs.size() ? outside : runs[j + 5].len + (j + 6 == runs.size() ? outside : 0);
                // Scores 40 for each side with a light margin of at least 4u, provided the other
                // side has at least u. With u = 2, margins of 8 and 3 score 40, 8 and 8 score 80,
                // and 8 and 1 score nothing.
                score += 40 * ((before >= 4 * u && after >= u ? 1 : 0) + (after >= 4 * u && before >= u ? 1 : 0));
            }
        }
    long dark = 0;
    for (int r = 0; r < n; r++)
        for (int c = 0; c < n; c++) {
            dark += s.dark(r, c) ? 1 : 0;
            // Blocks of 2 by 2 may overlap, so a 3 by 3 area of one colour counts four times and
            // scores 12. The bounds come first so that the neighbours are read only inside the
            // symbol.
            if (r + 1 < n && c + 1 < n && s.dark(r, c) == s.dark(r, c + 1) && s.dark(r, c) == s.dark(r + 1, c) &&
                s.dark(r, c) == s.dark(r + 1, c + 1))
                score += 3;
        }
    // 10 per 5 % step of departure from half dark; a departure of exactly
    // 5k % is k - 1 steps.
    const long total = long{n} * n;
    // Integer arithmetic avoids rounding at the step limits: 20 * dark - 10 * total is the
    // departure from half in units of 5 % of total. With 625 modules and 375 dark (60 %) it is
    // 1250, or two steps, and the strict comparison stops at k = 1. An all-dark symbol gives k =
    // 9.
    long k = 0;
    while (std::labs(20 * dark - 10 * total) > (k + 1) * total)
        k++;
    return score + 10 * k;
}

// The 15 format bits read from copy 0 (around the top-left finder) or
// copy 1 (beside the other two), bit 14 first read last.
uint32_t readFormat(const QrSymbol& s, int copy)
{
    // Here i is the bit number. Copy 0 runs down column 8 and then left along row 8, jumping over
    // row 6 and column 6, where the timing patterns lie: bits 5 and 6 are in rows 5 and 7, bits 8
    // and 9 in columns 7 and 5. Copy 1 runs left from the right edge along row 8, then down column
    // 8 from row size - 7, just below the fixed dark module.
    uint32_t bits = 0;
    for (int i = 0; i < 15; i++) {
        int r = 0;
        int c = 0;
        if (copy == 0) {
            r = i < 6 ? i : i < 8 ? i + 1 : 8;
            c = i < 8 ? 8 : i == 8 ? 7 : 14 - i;
        } else {
            r = i < 8 ? 8 : s.size - 15 + i;
            c = i < 8 ? s.size - 1 - i : 8;
        }
        bits |= static_cast<uint32_t>(s.dark(r, c)) << i;
    }
    return bits;
}

// The 18 version bits of the block above the bottom-left finder (copy 0)
// or left of the top-right one (copy 1).
uint32_t readVersion(const QrSymbol& s, int copy)
{
    // The two blocks are transposes of each other, so row and column swap their formulas. At
    // version 7, size 45, bit 4 is at row 35, column 1 in copy 0 and at row 1, column 35 in copy
    // 1.
    uint32_t bits = 0;
    for (int i = 0; i < 18; i++) {
        int r = copy == 0 ? s.size - 11 + i % 3 : i / 3;
        int c = copy == 0 ? i / 3 : s.size - 11 + i % 3;
        bits |= static_cast<uint32_t>(s.dark(r, c)) << i;
    }
    return bits;
}

TEST(QrSymbol, EqualsLibraryAutomaticChoiceOnEveryCase)
{
    for (const Case& tc : contentTable()) {
        SCOPED_TRACE(tc.name);
        // Asserted first because the library is given the mode from the table. If the encoder
        // chose another class, the comparisons below would set different segments side by side.
        ASSERT_EQ(detail::contentMode(tc.content), tc.mode);
        QrResult ours = buildSymbol(tc.content);
        // The library throws for such content, so the case ends here, before it is called.
        if (tc.content.size() > maxLength(tc.mode, 40)) {
            EXPECT_EQ(errorText(ours.err), "content too long to encode");
            continue;
        }
        ASSERT_FALSE(ours.err) << errorText(ours.err);
        QrCode lib = libraryAuto(tc.content, tc.mode);
        EXPECT_EQ(ours.symbol.version, lib.getVersion());
        EXPECT_EQ(ours.symbol.mask, lib.getMask());
        EXPECT_TRUE(sameModules(ours.symbol, lib));
    }
}

// Checks maxLength itself against the library, since other tests use it to pick contents that just
// fit. The full content must need one version more than its prefix.
TEST(QrSymbol, VersionBoundariesMatchLibrary)
{
    for (Mode mode : {Mode::Numeric, Mode::Alphanumeric, Mode::Byte})
        for (int v = 1; v <= 40; v++) {
            SCOPED_TRACE(std::string(modeName(mode)) + " v" + std::to_string(v));
            size_t n = maxLength(mode, v);
            std::string s = makeContent(mode, n + 1, 7);
            // The prefix may lose the one character that makeContent forced into the class. That
            // does no harm here, as the mode is passed on explicitly and digits are valid in an
            // alphanumeric segment.
            EXPECT_EQ(libraryAuto(s.substr(0, n), mode).getVersion(), v);
            if (v < 40)
                EXPECT_EQ(libraryAuto(s, mode).getVersion(), v + 1);
            else
                EXPECT_THROW(libraryAuto(s, mode), qrcodegen::data_too_long);
        }
}

// Versions 9 and 10, and 26 and 27, stand on either side of the points where the character count
// field grows. For bytes at version 10 it has 16 bits: 4 + 16 + 8 * 271 = 2188 fits in 2192, while
// 272 bytes would need 2196.
TEST(QrSymbol, CapacitiesOfTheStandardTable)
{
    struct Row {
        int version;
        int bits;
        size_t bytes, alnum, digits;
    };
    for (Row row : {Row{1, 152, 17, 25, 41}, Row{9, 1856, 230, 335, 552}, Row{10, 2192, 271, 395, 652},
             Row{26, 10960, 1367, 1990, 3283}, Row{27, 11744, 1465, 2132, 3517}, Row{40, 23648, 2953, 4296, 7089}}) {
        SCOPED_TRACE(row.version);
        EXPECT_EQ(detail::dataCapacityBits(row.version), row.bits);
        EXPECT_EQ(maxLength(Mode::Byte, row.version), row.bytes);
        EXPECT_EQ(maxLength(Mode::Alphanumeric, row.version), row.alnum);
        EXPECT_EQ(maxLength(Mode::Numeric, row.version), row.digits);
    }
}

// Calls buildAt, which takes version and mask as given, so that placement, padding and masking are
// compared apart from the automatic choice. A fault in one mask shows up here even if the penalty
// would seldom select it.
TEST(QrSymbol, EveryMaskEqualsLibraryAtFixedVersion)
{
    struct Fixed {
        std::string name;
        Mode mode;
        std::string content;
        int version;
    };
    std::vector<Fixed> cases = {
        {"one letter in v40 (all padding)", Mode::Alphanumeric, "A", 40},
        {"one digit in v27", Mode::Numeric, "0", 27},
        {"byte 0xFF in v7", Mode::Byte, "\xFF", 7},
    };
    uint32_t seed = 100;
    // Version 2 is the first with an alignment pattern and 7 the first with version information;
    // at 7, 14, 21, 28 and 35 the alignment grid gains a row and column, and the count field
    // widens at 10 and 27.
    for (int v : {1, 2, 6, 7, 9, 10, 14, 21, 26, 27, 28, 35, 40})
        for (Mode mode : {Mode::Numeric, Mode::Alphanumeric, Mode::Byte})
            cases.push_back({std::string(modeName(mode)) + " max v" + std::to_string(v), mode,
                makeContent(mode, maxLength(mode, v), seed++), v});
    for (const Fixed& tc : cases)
        for (int mask = 0; mask < 8; mask++) {
            SCOPED_TRACE(tc.name + " mask " + std::to_string(mask));
            QrSymbol ours = detail::buildAt(tc.content, tc.version, mask);
            EXPECT_EQ(ours.version, tc.version);
            EXPECT_EQ(ours.mask, mask);
            EXPECT_TRUE(sameModules(ours, libraryAt(tc.content, tc.mode, tc.version, mask)));
        }
}

TEST(QrSymbol, MaskChoiceEqualsLibraryOnRandomContents)
{
    // Many small symbols, where each rule's weight can tip the choice. Bytes
    // from only four values give long runs and finder-like patterns of
    // larger units, which random bytes seldom do.
    std::mt19937 rng(2024);
    for (int i = 0; i < 1200; i++) {
        // Kinds 0 to 2 are cast straight to a mode, so the test depends on the numeric values of
        // the enumerators. Kind 3 is byte mode with a reduced alphabet.
        const auto kind = rng() % 4;
        const Mode mode = kind < 3 ? static_cast<Mode>(kind) : Mode::Byte;
        // The first 1150 contents have 1 to 150 characters and the last 50 have up to 2953, the
        // byte capacity of version 40. As the other classes hold more, any length drawn here fits,
        // and an error is a failure.
        const size_t n = 1 + rng() % (i < 1150 ? 150 : 2953);
        std::string s = makeContent(mode, n, static_cast<uint32_t>(i));
        // The values 0 to 3 are control bytes outside both smaller alphabets, so the content
        // remains byte class after the overwrite.
        if (kind == 3)
            for (char& ch : s)
                ch = static_cast<char>(rng() % 4);
        SCOPED_TRACE(std::string(modeName(mode)) + " kind " + std::to_string(kind) + " length " + std::to_string(n) +
            " case " + std::to_string(i));
        QrResult ours = buildSymbol(s);
        ASSERT_FALSE(ours.err);
        QrCode lib = libraryAuto(s, mode);
        // Masks can be compared only between symbols of the same version, so a version mismatch
        // stops the test.
        ASSERT_EQ(ours.symbol.version, lib.getVersion());
        EXPECT_EQ(ours.symbol.mask, lib.getMask());
    }
}

TEST(QrSymbol, ErrorsAndVersionsByLength)
{
    struct Row {
        std::string name;
        std::string content;
        std::string error; // empty: success at `version`
        int version;
    };
    // Two limits apply. Beyond the capacity of version 40 the content is too long to encode;
    // beyond the widest count field the length cannot be written at all. Those fields have 16, 14
    // and 13 bits for bytes, digits and alphanumerics, hence the steps at 65535, 16383 and 8191.
    // In the last row a single lower-case letter puts all 65536 characters in byte mode.
    const std::vector<Row> rows = {
        {"empty", "", "no data to encode", 0},
        {"HELLO WORLD", "HELLO WORLD", "", 1},
        {"17 lower-case", std::string(17, 'a'), "", 1},
        {"18 lower-case", std::string(18, 'a'), "", 2},
        {"2953 lower-case", std::string(2953, 'a'), "", 40},
        {"2954 lower-case", std::string(2954, 'a'), "content too long to encode", 0},
        {"65535 lower-case", std::string(65535, 'a'), "content too long to encode", 0},
        {"65536 lower-case", std::string(65536, 'a'), "length too long to be represented", 0},
        {"7089 digits", std::string(7089, '7'), "", 40},
        {"7090 digits", std::string(7090, '7'), "content too long to encode", 0},
        {"16383 digits", std::string(16383, '7'), "content too long to encode", 0},
        {"16384 digits", std::string(16384, '7'), "length too long to be represented", 0},
        {"4296 upper-case", std::string(4296, 'Q'), "", 40},
        {"4297 upper-case", std::string(4297, 'Q'), "content too long to encode", 0},
        {"8191 upper-case", std::string(8191, 'Q'), "content too long to encode", 0},
        {"8192 upper-case", std::string(8192, 'Q'), "length too long to be represented", 0},
        {"65536 digits and one letter", std::string(65535, '1') + "a", "length too long to be represented", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QrResult res = buildSymbol(row.content);
        // One comparison serves both outcomes, as errorText must give an empty string for a result
        // without error.
        EXPECT_EQ(errorText(res.err), row.error);
        if (row.error.empty()) {
            EXPECT_EQ(res.symbol.version, row.version);
            EXPECT_EQ(res.symbol.size, 4 * row.version + 17);
        } else {
            EXPECT_EQ(res.err.kind, Error::Kind::Plain);
            EXPECT_TRUE(res.symbol.rows.empty());
        }
    }
}

TEST(QrSymbol, ContentClassOfEveryByte)
{
    const std::string alnumExtras = " $%*+-./:ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (int b = 0; b < 256; b++) {
        SCOPED_TRACE(b);
        // The search is for a single character, so the string's terminating zero is not matched
        // and byte 0 is expected to be byte class.
        Mode expected = (b >= '0' && b <= '9')                            ? Mode::Numeric
            : alnumExtras.find(static_cast<char>(b)) != std::string::npos ? Mode::Alphanumeric
                                                                          : Mode::Byte;
        // The leading digits belong to the lowest class, so the last byte alone decides. They also
        // catch a classifier that looks just at the first character.
        EXPECT_EQ(detail::contentMode(std::string("12") + static_cast<char>(b)), expected);
    }
}

TEST(QrSymbol, FormatAndVersionInformationInTheMatrix)
{
    for (int v = 1; v <= 40; v++) {
        SCOPED_TRACE(v);
        // Content of the greatest length for v leaves the automatic choice no smaller version, so
        // the symbol has exactly version v.
        std::string s = makeContent(Mode::Byte, maxLength(Mode::Byte, v), static_cast<uint32_t>(v));
        QrResult res = buildSymbol(s);
        ASSERT_EQ(res.symbol.version, v);
        const QrSymbol& sym = res.symbol;
        EXPECT_EQ(readFormat(sym, 0), readFormat(sym, 1));
        // The XOR takes off the fixed pattern laid over the format bits. What remains is two level
        // bits, three mask bits and ten correction bits. For mask 5, 0x6318 ^ 0x5412 = 0x370A;
        // shifted right by 13 that is 1, and by 10 it is 13, whose low three bits are 5.
        const uint32_t format = readFormat(sym, 0) ^ 0x5412;
        EXPECT_EQ(format >> 13, 1U) << "level bits 01 for L";
        EXPECT_EQ(static_cast<int>((format >> 10) & 7), sym.mask);
        EXPECT_TRUE(sym.dark(sym.size - 8, 8)) << "dark module";
        if (v >= 7) {
            EXPECT_EQ(readVersion(sym, 0), readVersion(sym, 1));
            // The upper six of the 18 bits are the version and the lower twelve its correction
            // bits: 0x07C94 >> 12 is 7.
            EXPECT_EQ(readVersion(sym, 0) >> 12, static_cast<uint32_t>(v));
        } else {
            // Below version 7 these modules carry data, so the mask changes them.
            bool changes = false;
            // The same content under two masks. Version information is not masked, so if it were
            // wrongly drawn here, both symbols would read alike; a difference in either block is
            // enough.
            QrSymbol m0 = detail::buildAt(s, v, 0);
            QrSymbol m1 = detail::buildAt(s, v, 1);
            for (int copy = 0; copy < 2; copy++)
                changes = changes || readVersion(m0, copy) != readVersion(m1, copy);
            EXPECT_TRUE(changes);
        }
    }
}

// The expected values already include the final XOR, so formatBits must return the bits as they
// are placed in the symbol.
TEST(QrDetail, FormatBitsOfTheStandard)
{
    // ISO/IEC 18004, Annex C: level L, masks 0 to 7.
    const uint32_t expected[8] = {0x77C4, 0x72F3, 0x7DAA, 0x789D, 0x662F, 0x6318, 0x6C41, 0x6976};
    for (int mask = 0; mask < 8; mask++)
        EXPECT_EQ(detail::formatBits(mask), expected[mask]) << mask;
}

TEST(QrDetail, VersionBitsOfTheStandard)
{
    // ISO/IEC 18004, Annex D.
    struct Row {
        int version;
        uint32_t bits;
    };
    for (Row row :
        {Row{7, 0x07C94}, Row{8, 0x085BC}, Row{9, 0x09A99}, Row{21, 0x15683}, Row{27, 0x1B08E}, Row{40, 0x28C69}})
        EXPECT_EQ(detail::versionBits(row.version), row.bits) << row.version;
}

TEST(QrDetail, ReedSolomonWorkedExamples)
{
    struct Row {
        std::string name;
        std::vector<uint8_t> data;
        std::vector<uint8_t> ecc;
    };
    // The length of the expected result is also passed as the number of correction codewords: 10,
    // 10 and 7. The zero row has fewer data codewords than correction codewords, and its remainder
    // is zero whatever the generator polynomial.
    const std::vector<Row> rows = {
        // ISO/IEC 18004, Annex I: "01234567" at 1-M.
        {"01234567 1-M",
            {0x10, 0x20, 0x0C, 0x56, 0x61, 0x80, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11},
            {0xA5, 0x24, 0xD4, 0xC1, 0xED, 0x36, 0xC7, 0x87, 0x2C, 0x55}},
        {"HELLO WORLD 1-M",
            {0x20, 0x5B, 0x0B, 0x78, 0xD1, 0x72, 0xDC, 0x4D, 0x43, 0x40, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11},
            {0xC4, 0x23, 0x27, 0x77, 0xEB, 0xD7, 0xE7, 0xE2, 0x5D, 0x17}},
        {"zero data", std::vector<uint8_t>(5, 0), std::vector<uint8_t>(7, 0)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(detail::reedSolomonRemainder(row.data, static_cast<int>(row.ecc.size())), row.ecc);
    }
}

TEST(QrDetail, PenaltyEqualsSlowReference)
{
    // Encoded symbols at every mask, then random matrices with finder-like
    // patterns of units 1 to 5 laid in with light margins, and flat ones.
    std::vector<QrSymbol> symbols;
    // Ten bytes fit even version 1, so the same length serves all five versions; the larger ones
    // consist mostly of padding.
    for (int v : {1, 3, 7, 20, 40})
        for (int mask = 0; mask < 8; mask++)
            symbols.push_back(detail::buildAt(makeContent(Mode::Byte, 10, static_cast<uint32_t>(v)), v, mask));
    std::mt19937 rng(77);
    auto blank = [](int size) {
        QrSymbol s;
        s.size = size;
        s.rows.assign(static_cast<size_t>(size), {});
        return s;
    };
    // Sets or clears one module in the packed row: column 130 is bit 2 of word 2. Callers must
    // keep the column below the size, so that no bit beyond the symbol is set.
    auto put = [](QrSymbol& s, int r, int c, bool dark) {
        auto bit = uint64_t{1} << (c % 64);
        auto& word = s.rows[static_cast<size_t>(r)][static_cast<size_t>(c / 64)];
        word = dark ? word | bit : word & ~bit;
    };
    for (int i = 0; i < 300; i++) {
        int size = 4 * static_cast<int>(1 + rng() % 40) + 17;
        QrSymbol s = blank(size);
        const unsigned density = rng() % 4; // dark with chance (density + 1) / 5
        for (int r = 0; r < size; r++)
            for (int c = 0; c < size; c++)
                put(s, r, c, rng() % 5 <= density);
        for (int k = 0; k < 30; k++) {
            const int u = 1 + static_cast<int>(rng() % 5);
            const std::string unitPattern = "0000"
                                            "1011101"
                                            "0000";
            // The pattern is 4 + 7 + 4 = 15 units long. At size 21 a unit of 2 already gives 30,
            // more than 21 + 8, so just unit 1 is laid there. This skip also keeps the modulus for
            // start at 1 or more.
            const int len = static_cast<int>(unitPattern.size()) * u;
            if (len > size + 8)
                continue;
            const int line = static_cast<int>(rng() % static_cast<unsigned>(size));
            // Start ranges from -4 to size + 4 - len, so a pattern may hang over either edge by up
            // to four modules. At unit 1 that puts a whole margin outside, which tests that the
            // outside counts as light.
            const int start = static_cast<int>(rng() % static_cast<unsigned>(size + 8 - len + 1)) - 4;
            const bool vertical = rng() % 2 == 1;
            const int keep = static_cast<int>(rng() % 3); // sometimes cut one margin short
            for (int j = 0; j < len; j++) {
                int at = start + j;
                // Cutting a margin skips all but its module next to the dark core and leaves there
                // whatever was drawn before. With u = 2 and keep = 1, modules 0 to 6 are skipped
                // and module 7 is still written light.
                if (at < 0 || at >= size || (keep == 1 && j < 4 * u - 1) || (keep == 2 && j >= len - 4 * u + 1))
                    continue;
                bool dark = unitPattern[static_cast<size_t>(j / u)] == '1';
                if (vertical)
                    put(s, at, line, dark);
                else
                    put(s, line, at, dark);
            }
        }
        symbols.push_back(std::move(s));
    }
    // Flat symbols have one run per line and no finder pattern, the extreme for runs, blocks and
    // balance. At size 21 the score is 42 * 19 + 400 * 3 + 90 = 2088, for all light and all dark
    // alike.
    for (int size : {21, 177}) {
        symbols.push_back(blank(size));
        QrSymbol dark = blank(size);
        for (int r = 0; r < size; r++)
            for (int c = 0; c < size; c++)
                put(dark, r, c, true);
        symbols.push_back(dark);
    }
    for (size_t i = 0; i < symbols.size(); i++) {
        SCOPED_TRACE("matrix " + std::to_string(i) + " size " + std::to_string(symbols[i].size));
        EXPECT_EQ(detail::penaltyScore(symbols[i]), slowPenalty(symbols[i]));
    }
}

TEST(QrSymbol, DecodesWithARealDecoder)
{
    std::string all256;
    for (int b = 0; b < 256; b++)
        all256 += static_cast<char>(b);
    for (const std::string& content :
        {all256, std::string("HELLO WORLD"), std::string(7089, '9'), makeContent(Mode::Byte, 2953, 5)}) {
        SCOPED_TRACE(content.size());
        QrResult res = buildSymbol(content);
        ASSERT_FALSE(res.err);
        // Four pixels per module and a quiet zone of four modules.
        const int scale = 4;
        const int n = res.symbol.size + 8;
        PngPixels img;
        img.width = img.height = n * scale;
        img.index.assign(static_cast<size_t>(img.width) * static_cast<size_t>(img.height), 0);
        for (int y = 0; y < img.height; y++)
            for (int x = 0; x < img.width; x++) {
                // Shifts pixel coordinates past the quiet zone: pixels 0 to 3 give row -4, and
                // pixel 16 is the first of row 0. Negative or too large results stay at index 0,
                // which is light, and the bounds are tested before dark is called.
                int r = y / scale - 4;
                int c = x / scale - 4;
                if (r >= 0 && c >= 0 && r < res.symbol.size && c < res.symbol.size && res.symbol.dark(r, c))
                    img.index[static_cast<size_t>(y) * static_cast<size_t>(img.width) + static_cast<size_t>(x)] = 1;
            }
        // Just the size and the indexes of the image are filled in, as decodeQr reads nothing
        // else.
        auto decoded = decodeQr(img);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(*decoded, content);
    }
}

} // namespace
