// The QR code symbol (ISO/IEC 18004) at error-correction level L, built from
// one segment in the content's highest character class.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "errtext.h"

// A finished symbol. `size` is 4 * version + 17, in [21, 177]. Row r of the
// symbol is rows[r]; module (r, c) is dark when bit (c % 64) of rows[r][c / 64]
// is set. Bits at c >= size are zero.
struct QrSymbol {
    int version = 0; // [1, 40]
    int mask = 0; // [0, 7], the mask pattern reference
    int size = 0;
    std::vector<std::array<uint64_t, 3>> rows;

    bool dark(int r, int c) const
    {
        return ((rows[static_cast<size_t>(r)][static_cast<size_t>(c) / 64] >> (c % 64)) & 1U) != 0;
    }
};

// Builds the symbol for `content`: the smallest version that holds it, the
// mask with the lowest penalty (ties to the lower reference). Fails with the
// plain texts "no data to encode", "length too long to be represented" or
// "content too long to encode"; `symbol` is then empty.
struct QrResult {
    QrSymbol symbol;
    Error err;
};
QrResult buildSymbol(std::string_view content);
