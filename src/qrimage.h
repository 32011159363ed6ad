// The QR image writer: content in, a 2048 x 2048 PNG QR code at level L out.
#pragma once

#include <string>
#include <string_view>

#include "errtext.h"

// Builds the symbol of `content`, draws it, encodes the PNG in memory and
// only then writes it to `outfile`. Fails with the symbol's plain texts,
// "cannot allocate memory" when memory runs out before the write, or
// "open|write|close <outfile>: <reason>"; nothing is written when the
// content cannot be encoded.
Error writeQrImage(std::string_view content, const std::string& outfile);
