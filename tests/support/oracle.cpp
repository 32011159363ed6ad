/*
 * Encodes text with the qrcodegen library and repacks the modules into rows of 64-bit words.
 */
#include "oracle.h"

#include <cstdint>
#include <qrcodegen/qrcodegen.hpp>
#include <vector>

using qrcodegen::QrCode;
using qrcodegen::QrSegment;

QrSymbol librarySymbol(const std::string& text, int minVersion, int maxVersion)
{
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    // The final false keeps level L even when a higher one would fit.
    const QrCode code =
        QrCode::encodeSegments({QrSegment::makeBytes(bytes)}, QrCode::Ecc::LOW, minVersion, maxVersion, -1, false);
    QrSymbol s;
    s.version = code.getVersion();
    s.mask = code.getMask();
    s.size = code.getSize();
    s.rows.assign(static_cast<size_t>(s.size), {0, 0, 0});
    // getModule takes the column first; column 70 becomes bit 6 of word 1.
    for (int r = 0; r < s.size; ++r)
        for (int c = 0; c < s.size; ++c)
            if (code.getModule(c, r))
                s.rows[static_cast<size_t>(r)][static_cast<size_t>(c) / 64] |= uint64_t{1} << (c % 64);
    return s;
}
