// Internals of the QR symbol encoder, exposed for tests: the steps of
// ISO/IEC 18004 that can be checked one by one. Level L throughout.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "qr.h"

namespace detail {

// The character classes, cheapest first; ISO/IEC 18004, 7.4.3 to 7.4.5.
enum class Mode { Numeric, Alphanumeric, Byte };

// The highest class among the bytes of `content`; Numeric when it is empty.
Mode contentMode(std::string_view content);

// Bits of one segment of `count` characters in `mode` at `version` (in
// [1, 40]): mode indicator, character count indicator and data, without the
// terminator. -1 when `count` exceeds what the count indicator can state.
long segmentBits(Mode mode, size_t count, int version);

// Data bits that `version` (in [1, 40]) holds at level L; in [152, 23648].
int dataCapacityBits(int version);

// The `degree` (in [1, 30]) Reed-Solomon error correction codewords of
// `data` over GF(256) with the field polynomial 0x11D and the generator
// roots 2^0 .. 2^(degree-1); ISO/IEC 18004, 7.5.2.
std::vector<uint8_t> reedSolomonRemainder(std::span<const uint8_t> data, int degree);

// The 15 format information bits for level L and `mask` (in [0, 7]), BCH
// code included, already XORed with 0x5412; ISO/IEC 18004, 7.9.1.
uint32_t formatBits(int mask);

// The 18 version information bits for `version` (in [7, 40]), BCH code
// included; ISO/IEC 18004, 7.10.
uint32_t versionBits(int version);

// The symbol of `content` in one segment of its highest class, at exactly
// `version` (in [1, 40]) and `mask` (in [0, 7]). The segment must fit the
// version: segmentBits(contentMode(content), content.size(), version) in
// [0, dataCapacityBits(version)].
QrSymbol buildAt(std::string_view content, int version, int mask);

// The mask penalty of a symbol's modules (no quiet zone): the four rules of
// ISO/IEC 18004, 7.8.3.1, with N1 = 3, N2 = 3, N3 = 40, N4 = 10; the area
// outside the symbol counts as light. Non-negative.
long penaltyScore(const QrSymbol& symbol);

} // namespace detail
