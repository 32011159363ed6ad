// The PNG file of an image, encoded wholly in memory through libpng.
#pragma once

#include <cstdint>
#include <string>

// Encodes 2048 rows of ROW_BYTES bytes (filter byte 0 first in each) as a
// 2048 x 2048, 1-bit, two-colour palette PNG (0 white, 1 black): IHDR, PLTE,
// IDAT chunks of 32768 bytes but the last, IEND; zlib level 9. Returns the
// file's bytes. Throws std::bad_alloc when memory runs out, the only way
// libpng can fail with these fixed settings.
std::string encodePng(const uint8_t* rows);
