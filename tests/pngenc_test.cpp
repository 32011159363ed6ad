/*
 * Checks the PNG encoder from three sides: the exact bytes of the file, the pixels an independent
 * reader gets out of it, and the text a QR decoder finds in it. The first two tests share one set
 * of inputs, from a small symbol to random noise, each already in the form of filtered rows. For
 * the byte checks the file is split into chunks, the IDAT data is joined again, and the result is
 * compared both inflated with the rows and compressed with zlib's own stream.
 */
#include "pngenc.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

#include "decode.h"
#include "image.h"
#include "oracle.h"

namespace {

// Takes ints because values such as 0x89 would be a narrowing error in a list of signed chars.
std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out.push_back(static_cast<char>(v));
    return out;
}

uint32_t readBe32(const std::string& s, size_t at)
{
    // Each char goes through uint8_t first; where char is signed, a byte of 0x80 or more would
    // otherwise be sign-extended and spoil the higher bits. The caller makes sure that four bytes
    // exist from `at` on.
    return uint32_t{static_cast<uint8_t>(s[at])} << 24 | uint32_t{static_cast<uint8_t>(s[at + 1])} << 16 |
        uint32_t{static_cast<uint8_t>(s[at + 2])} << 8 | uint32_t{static_cast<uint8_t>(s[at + 3])};
}

std::string be32(uint32_t v)
{
    return bytes({static_cast<int>(v >> 24), static_cast<int>((v >> 16) & 0xFF), static_cast<int>((v >> 8) & 0xFF),
        static_cast<int>(v & 0xFF)});
}

uint32_t crcOf(const std::string& s)
{
    return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

// A whole chunk as the PNG standard lays it out, CRC from zlib's crc32.
std::string chunk(const std::string& type, const std::string& data)
{
    // The length counts the data alone, while the CRC covers type and data. The 13 data bytes of
    // IHDR therefore make a chunk of 4 + 4 + 13 + 4 = 25 bytes.
    return be32(static_cast<uint32_t>(data.size())) + type + data + be32(crcOf(type + data));
}

// One parsed chunk. A wrong CRC is only recorded here, so that the test can report it together
// with the chunk's number and type.
struct Chunk {
    std::string type;
    std::string data;
    bool crcOk;
};

// Splits a PNG after its signature into chunks; fails the test on a cut chunk.
std::vector<Chunk> chunksOf(const std::string& png)
{
    std::vector<Chunk> chunks;
    // The eight signature bytes are skipped unread; the layout test compares them as part of the
    // fixed header.
    size_t at = 8;
    while (at < png.size()) {
        // Length, type and CRC take 12 bytes even when there is no data. EXPECT does not leave the
        // function, so the same condition is tested again to stop before reading past the end.
        EXPECT_LE(at + 12, png.size()) << "chunk header cut at " << at;
        if (at + 12 > png.size())
            break;
        const uint32_t len = readBe32(png, at);
        EXPECT_LE(at + 12 + len, png.size()) << "chunk data cut at " << at;
        if (at + 12 + len > png.size())
            break;
        Chunk c{png.substr(at + 4, 4), png.substr(at + 8, len), false};
        c.crcOk = readBe32(png, at + 8 + len) == crcOf(c.type + c.data);
        chunks.push_back(c);
        at += 12 + len;
    }
    return chunks;
}

std::string inflateAll(const std::string& stream)
{
    z_stream z{};
    EXPECT_EQ(inflateInit(&z), Z_OK);
    // Room for 2048 rows of 257 bytes, a filter byte and 2048 / 8 bytes of pixels. The spare byte
    // lets a stream that is one byte too long show up as a longer result.
    std::string out(size_t{2048} * 257 + 1, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    // All input and all output space are there at once, so a single call must reach the end of the
    // stream. Any other result means damaged or cut data, or more output than expected.
    const int ret = inflate(&z, Z_FINISH);
    EXPECT_EQ(ret, Z_STREAM_END) << "the zlib stream (with its Adler-32) is not complete and sound";
    EXPECT_EQ(z.avail_in, 0U) << "bytes after the zlib stream";
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

std::string zlibLevel9(const std::vector<uint8_t>& rows)
{
    // compressBound gives the worst-case size, so compress2 cannot run out of room; it then
    // replaces `size` with the length really used.
    uLongf size = compressBound(static_cast<uLong>(rows.size()));
    std::string out(size, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, rows.data(), static_cast<uLong>(rows.size()),
                  Z_BEST_COMPRESSION),
        Z_OK);
    out.resize(size);
    return out;
}

// Keeps the first byte of each row 0, which is PNG's filter type "none", and fills the rest with
// noise. The fixed seed gives the same rows on every run.
std::vector<uint8_t> randomRows(unsigned seed)
{
    std::mt19937 gen(seed);
    std::vector<uint8_t> rows(size_t{2048} * ROW_BYTES);
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = i % ROW_BYTES == 0 ? 0 : static_cast<uint8_t>(gen());
    return rows;
}

struct Input {
    std::string name;
    std::vector<uint8_t> rows;
    // Lower bound on the number of IDAT chunks, which proves for the random rows that the stream
    // really gets split.
    size_t minIdats;
};

std::vector<Input> inputs()
{
    std::string binary;
    // 7 and 256 have no common factor, so the content runs through all 256 byte values, NUL
    // included.
    for (int i = 0; i < 2953; ++i)
        binary.push_back(static_cast<char>(i * 7 % 256));
    return {
        {"version 1 symbol", drawRows(librarySymbol("HELLO WORLD")), 1},
        {"version 40 symbol", drawRows(librarySymbol(binary)), 1},
        {"all white", std::vector<uint8_t>(size_t{2048} * ROW_BYTES, 0), 1},
        // Random pixels do not compress: about 17 chunks, every cut but the
        // last at 32768 bytes.
        {"random rows", randomRows(1), 16},
    };
}

TEST(EncodePng, FileLayout)
{
    const std::string header = bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}) +
        chunk("IHDR", bytes({0, 0, 8, 0, 0, 0, 8, 0, 1, 3, 0, 0, 0})) +
        chunk("PLTE", bytes({0xFF, 0xFF, 0xFF, 0, 0, 0}));
    // 8 bytes of signature, 25 of IHDR and 12 + 6 of PLTE. The header declares 2048 by 2048 pixels
    // at one bit each with a palette, where index 0 is white and 1 is black.
    ASSERT_EQ(header.size(), 51U);
    const std::string iend = bytes({0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82});

    for (const Input& in : inputs()) {
        SCOPED_TRACE(in.name);
        const std::string png = encodePng(in.rows.data());
        // Must hold before the tail is cut off below: with fewer than 12 bytes the unsigned
        // subtraction would wrap around.
        ASSERT_GT(png.size(), 51U + 12U);
        EXPECT_EQ(png.substr(0, 51), header);
        EXPECT_EQ(png.substr(png.size() - 12), iend);

        const std::vector<Chunk> chunks = chunksOf(png);
        ASSERT_GE(chunks.size(), 4U);
        std::string stream;
        size_t idats = 0;
        for (size_t i = 0; i < chunks.size(); ++i) {
            SCOPED_TRACE("chunk " + std::to_string(i) + " " + chunks[i].type);
            EXPECT_TRUE(chunks[i].crcOk);
            const char* want = i == 0 ? "IHDR" : i == 1 ? "PLTE" : i + 1 == chunks.size() ? "IEND" : "IDAT";
            EXPECT_EQ(chunks[i].type, want);
            if (chunks[i].type != "IDAT")
                continue;
            // True for an IDAT that has another one after it. With 19 chunks the last IDAT is
            // number 17, and 17 + 2 is not below 19, so only that one may be shorter.
            if (i + 2 < chunks.size())
                EXPECT_EQ(chunks[i].data.size(), 32768U);
            else
                EXPECT_TRUE(!chunks[i].data.empty() && chunks[i].data.size() <= 32768U) << chunks[i].data.size();
            // The cuts may fall anywhere in the zlib stream, so it can only be inflated once
            // joined in file order.
            stream += chunks[i].data;
            ++idats;
        }
        EXPECT_GE(idats, in.minIdats);
        ASSERT_GE(stream.size(), 2U);
        // The two zlib header bytes: deflate with a 32 KiB window, then the flag for the highest
        // compression level.
        EXPECT_EQ(static_cast<uint8_t>(stream[0]), 0x78);
        EXPECT_EQ(static_cast<uint8_t>(stream[1]), 0xDA);
        EXPECT_EQ(inflateAll(stream), std::string(in.rows.begin(), in.rows.end()));
        // zlib's output does not depend on how its input arrives, so at level
        // 9 with the default window, memory and strategy the stream is the
        // one zlib makes of the rows in one piece.
        EXPECT_TRUE(stream == zlibLevel9(in.rows)) << "not zlib's level-9 stream of the rows";
    }
}

TEST(EncodePng, DecodedPixelsAreTheRows)
{
    for (const Input& in : inputs()) {
        SCOPED_TRACE(in.name);
        const std::string png = encodePng(in.rows.data());
        const PngPixels img = readPngBytes(png);
        ASSERT_EQ(img.width, 2048);
        ASSERT_EQ(img.height, 2048);
        EXPECT_EQ(img.bitDepth, 1);
        int wrong = 0;
        for (int y = 0; y < 2048; ++y)
            for (int x = 0; x < 2048; ++x) {
                // Skips the row's filter byte; the leftmost pixel sits in the highest bit. Pixel x
                // = 10 is in byte 1 + 1 = 2 of its row, at bit 7 - 2 = 5.
                const uint8_t byte = in.rows[static_cast<size_t>(y) * ROW_BYTES + 1 + static_cast<size_t>(x) / 8];
                // Every mismatch is counted, but only the first five are printed, so a shifted
                // image does not flood the log with millions of lines.
                if (img.at(x, y) != ((byte >> (7 - x % 8)) & 1) && ++wrong <= 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ")";
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(encodePng(in.rows.data()), png) << "same rows, same file";
    }
}

TEST(EncodePng, DecoderReadsBackTheContent)
{
    std::string binary;
    for (int i = 0; i < 2953; ++i)
        binary.push_back(static_cast<char>((i * 131 + 17) % 256));
    // The middle content has a line feed, a NUL and the byte 0xFF, which no UTF-8 text contains;
    // its explicit length of 8 keeps the NUL and what follows. All three must come back byte for
    // byte.
    for (const std::string& content : {std::string("HELLO WORLD"), std::string("caf\xC3\xA9\n\x00\xFF", 8), binary}) {
        SCOPED_TRACE(content.size());
        const std::vector<uint8_t> rows = drawRows(librarySymbol(content));
        EXPECT_EQ(decodeQr(readPngBytes(encodePng(rows.data()))), content);
    }
}

} // namespace
