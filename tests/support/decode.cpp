/*
 * Turns PNG bytes into one palette index per pixel and QR images into the bytes they carry. The
 * in-process path runs from the file through libpng to a luminance image for ZXing, while the zbar
 * path hands the file name to an external program. Broken or non-palette PNGs end in an exception,
 * whereas an image without a readable symbol gives an empty optional.
 */
#include "decode.h"

#include <ZXing/ReadBarcode.h>
#include <csetjmp>
#include <cstring>
#include <gtest/gtest.h>
#include <png.h>
#include <stdexcept>

#include "process.h"
#include "tempdir.h"

namespace {

struct Source {
    const std::string* data;
    size_t pos;
};

void readFromString(png_structp png, png_bytep out, png_size_t len)
{
    auto* src = static_cast<Source*>(png_get_io_ptr(png));
    // png_error does not return: it jumps back to the setjmp in decodePng, so the copy below runs
    // just when enough bytes remain.
    if (src->pos + len > src->data->size())
        png_error(png, "truncated PNG");
    std::memcpy(out, src->data->data() + src->pos, len);
    src->pos += len;
}

// Fills `img` and returns an empty string, or returns libpng's complaint.
// Only plain C objects live across the setjmp.
const char* decodePng(const std::string& bytes, PngPixels* img, std::vector<uint8_t>* packed)
{
    // Static, so that the returned pointer stays valid after the function ends.
    static thread_local char message[256];
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Source src{&bytes, 0};
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::strcpy(message, "libpng error");
        return message;
    }
    png_set_read_fn(png, &src, readFromString);
    png_read_info(png, info);
    png_uint_32 w = png_get_image_width(png, info);
    png_uint_32 h = png_get_image_height(png, info);
    img->width = static_cast<int>(w);
    img->height = static_cast<int>(h);
    img->bitDepth = png_get_bit_depth(png, info);
    img->colorType = png_get_color_type(png, info);
    if (img->bitDepth < 8)
        png_set_packing(png); // one byte per pixel, the index unchanged
    png_read_update_info(png, info);
    size_t rowBytes = png_get_rowbytes(png, info);
    packed->resize(rowBytes * h);
    for (png_uint_32 y = 0; y < h; ++y)
        png_read_row(png, packed->data() + rowBytes * y, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return nullptr;
}

} // namespace

PngPixels readPngBytes(const std::string& bytes)
{
    PngPixels img;
    std::vector<uint8_t> packed;
    // The vector and the image belong to this function, outside the one libpng jumps back to, so
    // their destructors still run when the error is thrown.
    if (const char* err = decodePng(bytes, &img, &packed))
        throw std::runtime_error(err);
    if (img.colorType != PNG_COLOR_TYPE_PALETTE)
        throw std::runtime_error("not a palette image");
    img.index = std::move(packed);
    return img;
}

PngPixels readPngFile(const std::string& path) { return readPngBytes(readFile(path)); }

std::optional<std::string> decodeQr(const PngPixels& img)
{
    std::vector<uint8_t> lum(img.index.size());
    // Any nonzero index counts as dark, so the palette's colours are not consulted.
    for (size_t i = 0; i < lum.size(); ++i)
        lum[i] = img.index[i] ? 0 : 255;
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryRotate(false);
    ZXing::ImageView view(lum.data(), img.width, img.height, ZXing::ImageFormat::Lum);
    ZXing::Result r = ZXing::ReadBarcode(view, hints);
    if (!r.isValid())
        return std::nullopt;
    // Takes the raw bytes, not the text, which would pass through a character set conversion and
    // alter binary content.
    const auto& b = r.bytes();
    return std::string(b.begin(), b.end());
}

std::optional<std::string> decodeQrFile(const std::string& pngPath) { return decodeQr(readPngFile(pngPath)); }

std::optional<std::string> decodeQrZbar(const std::string& pngPath)
{
    // QR codes only: with every symbology on, zbar also finds spurious linear
    // codes in the modules of a dense symbol and appends their text.
    RunResult r = runProgram({"zbarimg", "-q", "--raw", "-Sdisable", "-Sqrcode.enable", "-Sbinary", pngPath});
    if (r.exitCode != 0)
        return std::nullopt;
    return r.out;
}

void expectImageOf(const std::string& png, const std::string& content)
{
    SCOPED_TRACE(png);
    // A failed assertion returns from this helper only; the calling test carries on.
    ASSERT_TRUE(exists(png));
    EXPECT_EQ(decodeQrFile(png), std::optional<std::string>(content));
}
