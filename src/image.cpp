#include "image.h"

#include <array>
#include <cassert>
#include <cstring>

namespace {

constexpr int QUIET_ZONE = 4; // modules on each side, ISO/IEC 18004, 6.3.8

// How one byte of a pixel row maps onto module columns. A module is at least
// 2048 / 185 = 11 pixels wide, so the eight pixels of a byte touch at most two
// columns: `col` for the pixels under `mask`, `col + 1` for the others.
struct ByteSpan {
    int col;
    uint8_t mask;
};

using RowLayout = std::array<ByteSpan, IMAGE_SIZE / 8>;

RowLayout rowLayout(int n)
{
    RowLayout layout{};
    for (int b = 0; b < IMAGE_SIZE / 8; ++b) {
        const int col = 8 * b * n / IMAGE_SIZE;
        unsigned mask = 0;
        for (int i = 0; i < 8; ++i) {
            if ((8 * b + i) * n / IMAGE_SIZE == col)
                mask |= 0x80U >> i;
        }
        layout[static_cast<size_t>(b)] = ByteSpan{col, static_cast<uint8_t>(mask)};
    }
    return layout;
}

// Whether column `col` of the matrix with its quiet zone is dark in `row`,
// one packed row of the symbol.
bool darkAt(const std::array<uint64_t, 3>& row, int size, int col)
{
    const int c = col - QUIET_ZONE;
    if (c < 0 || c >= size)
        return false;
    return ((row[static_cast<size_t>(c) / 64] >> (c % 64)) & 1U) != 0;
}

void drawPixelRow(uint8_t* pixels, const RowLayout& layout, const std::array<uint64_t, 3>& row, int size)
{
    for (size_t b = 0; b < layout.size(); ++b) {
        const ByteSpan span = layout[b];
        unsigned bits = 0;
        if (darkAt(row, size, span.col))
            bits |= span.mask;
        if (span.mask != 0xFF && darkAt(row, size, span.col + 1))
            bits |= ~unsigned{span.mask} & 0xFFU;
        pixels[b] = static_cast<uint8_t>(bits);
    }
}

} // namespace

std::vector<uint8_t> drawRows(const QrSymbol& symbol)
{
    const int size = symbol.size;
    assert(size >= 21 && size <= 177 && symbol.rows.size() == static_cast<size_t>(size));
    const int n = size + 2 * QUIET_ZONE;

    // Zero is white and also the filter type None, so the quiet-zone rows and
    // every filter byte are done here.
    std::vector<uint8_t> rows(static_cast<size_t>(IMAGE_SIZE) * ROW_BYTES, 0);
    const RowLayout layout = rowLayout(n);

    // A pixel row depends only on its module row: draw the first pixel row of
    // each module row and copy it to the rest.
    int drawnModuleRow = -1;
    const uint8_t* drawn = nullptr;
    for (int y = 0; y < IMAGE_SIZE; ++y) {
        const int moduleRow = y * n / IMAGE_SIZE;
        const int r = moduleRow - QUIET_ZONE;
        if (r < 0 || r >= size)
            continue;
        uint8_t* out = rows.data() + static_cast<size_t>(y) * ROW_BYTES;
        if (moduleRow == drawnModuleRow) {
            std::memcpy(out + 1, drawn, ROW_BYTES - 1);
            continue;
        }
        drawPixelRow(out + 1, layout, symbol.rows[static_cast<size_t>(r)], size);
        drawnModuleRow = moduleRow;
        drawn = out + 1;
    }
    return rows;
}
