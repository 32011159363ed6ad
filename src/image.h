// Drawing a symbol into the image rows that the PNG compresses.
#pragma once

#include <cstdint>
#include <vector>

#include "qr.h"

inline constexpr int IMAGE_SIZE = 2048; // pixels a side
inline constexpr int ROW_BYTES = 1 + IMAGE_SIZE / 8; // filter byte, then 8 pixels a byte

// The 2048 rows of 257 bytes: filter byte 0, then the pixels packed eight to
// a byte, leftmost in the high bit, 1 for a dark module. Pixel (x, y) shows
// module (y * n / 2048, x * n / 2048) of the symbol with a 4-module quiet
// zone, n = size + 8.
std::vector<uint8_t> drawRows(const QrSymbol& symbol);
