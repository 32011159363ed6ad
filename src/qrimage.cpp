#include "qrimage.h"

#include <cerrno>
#include <new>

#include "fs.h"
#include "image.h"
#include "pngenc.h"
#include "qr.h"

Error writeQrImage(std::string_view content, const std::string& outfile)
{
    std::string png;
    try {
        QrResult qr = buildSymbol(content);
        if (qr.err)
            return qr.err;
        png = encodePng(drawRows(qr.symbol).data());
    } catch (const std::bad_alloc&) {
        // About 1 MiB is needed at once; running short is reported like any
        // other failure rather than ending the process from inside a module.
        return plainError(reasonText(ENOMEM));
    }
    // Only a complete PNG in memory may truncate an earlier image.
    return writeWholeFile(outfile, png);
}
