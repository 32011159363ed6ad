// Symbols from the reference encoder, in our packed form, for tests of the
// stages after the symbol.
#pragma once

#include <string>

#include "qr.h"

// `text` as one byte segment at level L, in the smallest version from
// `minVersion` to `maxVersion` that holds it, the library choosing the mask.
QrSymbol librarySymbol(const std::string& text, int minVersion = 1, int maxVersion = 40);
