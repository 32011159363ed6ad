/*
 * Checks how QR symbols are drawn into 2048 by 2048 one-bit pixels and how such images are written
 * to files. The DrawRows tests hand drawRows real or made-up symbols and read pixels back through
 * pixel(), comparing them with the scaling rule or with module widths worked out by hand. The
 * WriteQrImage tests go from content to a file in a TempDir and decode it, or check the error text
 * and what is left at the path. Expected pixel positions are written out as numbers, so a change
 * of the image layout has to be made here too.
 */
#include "image.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "decode.h"
#include "errtext.h"
#include "oracle.h"
#include "qrimage.h"
#include "tempdir.h"

namespace {

// A symbol of `version` whose modules follow `dark(r, c)`.
template <typename F>
QrSymbol patternSymbol(int version, F dark)
{
    QrSymbol s;
    s.version = version;
    // Version 1 gives 21 modules a side and version 40 gives 177, which fit into the three 64-bit
    // words of a row. Column c is bit c % 64 of word c / 64, counted from the lowest: column 70 is
    // bit 6 of word 1.
    s.size = 4 * version + 17;
    s.rows.assign(static_cast<size_t>(s.size), {0, 0, 0});
    for (int r = 0; r < s.size; ++r)
        for (int c = 0; c < s.size; ++c)
            if (dark(r, c))
                s.rows[static_cast<size_t>(r)][static_cast<size_t>(c) / 64] |= uint64_t{1} << (c % 64);
    return s;
}

int pixel(const std::vector<uint8_t>& rows, int x, int y)
{
    // The + 1 skips the filter byte in front of each row. Eight pixels share a byte, the leftmost
    // in its highest bit, so x = 10 is found in byte 2 of the row after a shift by 5. A result of
    // 1 means dark.
    const uint8_t byte = rows[static_cast<size_t>(y) * ROW_BYTES + 1 + static_cast<size_t>(x) / 8];
    return (byte >> (7 - x % 8)) & 1;
}

// Lengths of the runs of equal pixels along row `y`.
std::vector<int> runsAlongRow(const std::vector<uint8_t>& rows, int y)
{
    // Pixel 0 opens the first run, so the lengths add up to IMAGE_SIZE. Pixels 0 0 1 1 1 would
    // give 2, 3.
    std::vector<int> runs{1};
    for (int x = 1; x < IMAGE_SIZE; ++x) {
        if (pixel(rows, x, y) == pixel(rows, x - 1, y))
            ++runs.back();
        else
            runs.push_back(1);
    }
    return runs;
}

std::vector<int> runsAlongColumn(const std::vector<uint8_t>& rows, int x)
{
    std::vector<int> runs{1};
    for (int y = 1; y < IMAGE_SIZE; ++y) {
        if (pixel(rows, x, y) == pixel(rows, x, y - 1))
            ++runs.back();
        else
            runs.push_back(1);
    }
    return runs;
}

TEST(DrawRows, EveryPixelShowsItsModule)
{
    for (int version : {1, 2, 6, 7, 13, 20, 27, 33, 39, 40}) {
        SCOPED_TRACE("version " + std::to_string(version));
        const QrSymbol symbol = librarySymbol("pixel check " + std::to_string(version), version, version);
        const std::vector<uint8_t> rows = drawRows(symbol);
        ASSERT_EQ(rows.size(), size_t{2048} * 257);
        const int n = symbol.size + 8;
        int wrong = 0;
        for (int y = 0; y < 2048; ++y) {
            ASSERT_EQ(rows[static_cast<size_t>(y) * 257], 0) << "filter byte of row " << y;
            // The division picks one of n modules, quiet zone included, and - 4 makes the symbol's
            // first row 0. For version 1, n is 29: y = 282 gives 8178 / 2048 = 3, so row -1 and
            // white, and y = 283 gives 8207 / 2048 = 4, so row 0.
            const int r = y * n / 2048 - 4;
            for (int x = 0; x < 2048; ++x) {
                const int c = x * n / 2048 - 4;
                const bool dark = r >= 0 && r < symbol.size && c >= 0 && c < symbol.size && symbol.dark(r, c);
                // Counts each wrong pixel but reports only the first five; the total is checked
                // after the loops.
                if (pixel(rows, x, y) != (dark ? 1 : 0) && ++wrong <= 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ")";
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// Module sizes and borders, read off a checkerboard (each module its own run)
// and a symbol that is dark all over (the symbol's extent).
struct ModuleLayoutCase {
    int version;
    int quietBefore; // pixels of modules 0 to 3
    std::vector<int> firstRuns; // pixels of modules 4, 5, ...
    int quietAfter;
    // This is 2048 % n, the pixels left over once each module has 2048 / n: 2048 - 29 * 70 = 18
    // and 2048 - 185 * 11 = 13.
    int largeModules; // modules one pixel wider than 2048 / n
};

TEST(DrawRows, ModuleSizesAndQuietZone)
{
    const std::vector<ModuleLayoutCase> cases = {
        // n = 29: modules 0 to 5 get 71, 71, 70, 71, 71, 70 pixels.
        {1, 71 + 71 + 70 + 71, {71, 70}, 282, 18},
        // n = 185: module 0 gets 12 pixels, modules 1 to 5 get 11.
        {40, 12 + 11 + 11 + 11, {11, 11}, 44, 13},
    };
    for (const ModuleLayoutCase& tc : cases) {
        SCOPED_TRACE("version " + std::to_string(tc.version));
        const int n = 4 * tc.version + 25;
        const std::vector<uint8_t> board =
            drawRows(patternSymbol(tc.version, [](int r, int c) { return (r + c) % 2 == 0; }));
        for (int along = 0; along < 2; ++along) {
            SCOPED_TRACE(along == 0 ? "along a row" : "along a column");
            // The symbol's size is odd, so this line starts and ends with a dark module and
            // neither quiet zone merges with a light one. Version 1 thus gives 21 + 2 = 23 runs.
            const int across = tc.quietBefore + 5; // inside module 4 (dark at 0, 0)
            const std::vector<int> runs = along == 0 ? runsAlongRow(board, across) : runsAlongColumn(board, across);
            ASSERT_EQ(runs.size(), static_cast<size_t>(n - 8 + 2));
            EXPECT_EQ(runs.front(), tc.quietBefore);
            EXPECT_EQ(runs.back(), tc.quietAfter);
            for (size_t i = 0; i < tc.firstRuns.size(); ++i)
                EXPECT_EQ(runs[1 + i], tc.firstRuns[i]) << "module " << 4 + i;
            int large = 0;
            int sum = 0;
            for (size_t i = 1; i + 1 < runs.size(); ++i) {
                EXPECT_TRUE(runs[i] == 2048 / n || runs[i] == 2048 / n + 1) << "module " << 3 + i;
                large += runs[i] == 2048 / n + 1 ? 1 : 0;
                sum += runs[i];
            }
            // The quiet zone's large modules are among those of the count.
            EXPECT_EQ(sum, 2048 - tc.quietBefore - tc.quietAfter);
            // For version 1, the eight quiet modules hold 283 + 282 - 8 * 70 = 5 large ones and
            // the symbol's 21 modules hold 13, together 18.
            EXPECT_EQ(large + (tc.quietBefore + tc.quietAfter - 8 * (2048 / n)), tc.largeModules);
        }

        const std::vector<uint8_t> full = drawRows(patternSymbol(tc.version, [](int, int) { return true; }));
        const int first = tc.quietBefore;
        const int last = 2047 - tc.quietAfter;
        int wrong = 0;
        for (int y = 0; y < 2048; ++y)
            for (int x = 0; x < 2048; ++x) {
                const int want = x >= first && x <= last && y >= first && y <= last ? 1 : 0;
                if (pixel(full, x, y) != want && ++wrong <= 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ")";
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(DrawRows, FinderCornerOfRealSymbols)
{
    struct Case {
        int version;
        int corner; // first pixel of the symbol proper on both axes
        int after; // first pixel of the bottom and right quiet zone
    };
    for (const Case& tc : {Case{1, 283, 1766}, Case{40, 45, 2004}}) {
        SCOPED_TRACE("version " + std::to_string(tc.version));
        const std::vector<uint8_t> rows = drawRows(librarySymbol("HELLO WORLD", tc.version, tc.version));
        EXPECT_EQ(pixel(rows, tc.corner, tc.corner), 1);
        for (int i = 0; i < 2048; ++i) {
            for (int q = 0; q < 2048; ++q) {
                if (q >= tc.corner && q < tc.after)
                    continue;
                // Reading each pair both ways round covers the quiet bands on all four sides. The
                // first wrong pixel ends the test, which keeps a shifted image from filling the
                // log.
                if (pixel(rows, i, q) != 0 || pixel(rows, q, i) != 0) {
                    ADD_FAILURE() << "quiet zone not white at line " << q << ", pixel " << i;
                    return;
                }
            }
        }
        // The finder pattern's outer ring reaches the last pixel before the
        // quiet zone on the far side.
        EXPECT_EQ(pixel(rows, tc.after - 1, tc.corner), 1);
        EXPECT_EQ(pixel(rows, tc.corner, tc.after - 1), 1);
    }
}

// The QR image writer, from content to file.

TEST(WriteQrImage, WritesAnImageThatDecodesToTheContent)
{
    TempDir dir;
    std::string binary;
    for (int i = 0; i < 256; ++i)
        binary.push_back(static_cast<char>(i));
    // The last three are the largest contents that a version 40 symbol holds at the lowest error
    // correction level, as digits, as alphanumeric characters and as bytes. `binary` includes the
    // zero byte, so the content's length has to be carried along.
    const std::vector<std::string> contents = {
        "HELLO WORLD",
        "line one\nline two\n",
        "\xEF\xBB\xBFgr\xC3\xBC\xC3\x9F dich",
        binary,
        std::string(7089, '7'),
        std::string(4296, 'Q'),
        std::string(2953, 'z'),
    };
    for (size_t i = 0; i < contents.size(); ++i) {
        SCOPED_TRACE("content " + std::to_string(i));
        const std::string path = dir / ("img" + std::to_string(i) + ".png");
        const Error err = writeQrImage(contents[i], path);
        ASSERT_FALSE(err) << errorText(err);
        EXPECT_EQ(decodeQrFile(path), contents[i]);
        if (i < 2) {
            EXPECT_EQ(decodeQrZbar(path), contents[i]);
        }
    }
}

TEST(WriteQrImage, EncoderErrorsPassThroughAndLeaveNoFile)
{
    struct Case {
        std::string content;
        std::string text;
    };
    // 2954 bytes are one more than the largest byte content above. 65536 is one more than 16 bits
    // can express and has its own message.
    const std::vector<Case> cases = {
        {"", "no data to encode"},
        {std::string(2954, 'z'), "content too long to encode"},
        {std::string(65536, 'z'), "length too long to be represented"},
    };
    TempDir dir;
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.text);
        const std::string path = dir / "out.png";
        EXPECT_EQ(errorText(writeQrImage(tc.content, path)), tc.text);
        // Nothing is created at the path, so encoding has to succeed before the file is opened.
        EXPECT_FALSE(exists(path));
    }
}

TEST(WriteQrImage, RewritesAnExistingImageKeepingItsMode)
{
    TempDir dir;
    const std::string path = dir / "a.png";
    writeFile(path, std::string(200000, 'x'), 0600);
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_FALSE(writeQrImage("first", path));
    EXPECT_EQ(fileMode(path), mode_t{0640});
    EXPECT_EQ(decodeQrFile(path), "first");
    const std::string firstBytes = readFile(path);
    ASSERT_FALSE(writeQrImage("the second, longer content", path));
    EXPECT_EQ(decodeQrFile(path), "the second, longer content");
    ASSERT_FALSE(writeQrImage("first", path));
    // The same content gives the same bytes again, so nothing of the image written in between is
    // left over.
    EXPECT_EQ(readFile(path), firstBytes);
    EXPECT_EQ(fileMode(path), mode_t{0640});
}

TEST(WriteQrImage, OpenFailureNamesTheImagePath)
{
    TempDir dir;
    const std::string path = dir / "taken.png";
    makeDir(path);
    writeFile(path + "/keep", "kept");
    EXPECT_EQ(errorText(writeQrImage("HELLO", path)), "open " + path + ": is a directory");
    EXPECT_EQ(readFile(path + "/keep"), "kept");
}

} // namespace
