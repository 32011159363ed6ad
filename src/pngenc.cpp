#include "pngenc.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <new>
#include <png.h>
#include <zlib.h>

#include "image.h"

namespace {

// libpng's compressed output lands here. A plain C buffer: the write callback
// runs inside libpng, where nothing may throw, so a failed allocation is only
// flagged and the encoding reported as failed afterwards.
struct OutBuffer {
    unsigned char* data;
    size_t size;
    size_t capacity;
    bool failed;
};

// Big enough for the PNG of any QR symbol without growing.
constexpr size_t INITIAL_CAPACITY = size_t{64} * 1024;

void appendToBuffer(png_structp png, png_bytep bytes, png_size_t len)
{
    auto* out = static_cast<OutBuffer*>(png_get_io_ptr(png));
    if (out->failed)
        return;
    if (len > out->capacity - out->size) {
        size_t capacity = out->capacity * 2;
        while (len > capacity - out->size)
            capacity *= 2;
        void* grown = std::realloc(out->data, capacity);
        if (grown == nullptr) {
            out->failed = true;
            return;
        }
        out->data = static_cast<unsigned char*>(grown);
        out->capacity = capacity;
    }
    std::memcpy(out->data + out->size, bytes, len);
    out->size += len;
}

// libpng's own handlers print to standard error, which belongs to the
// progress bar; a failure is reported through the encoder's result instead.
void failQuietly(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void warnNothing(png_structp, png_const_charp) { }

// Without a flush callback of its own libpng would fflush() the io pointer.
void flushNothing(png_structp) { }

// The whole libpng session. setjmp and libpng's longjmp stay inside this
// function, and no object with a destructor lives here. Returns false when
// libpng gives up, which for these fixed, valid settings means memory ran out.
bool encodeInto(const uint8_t* rows, OutBuffer* out)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, failQuietly, warnNothing);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }

    png_set_write_fn(png, out, appendToBuffer, flushNothing);
    png_set_IHDR(png, info, png_uint_32{IMAGE_SIZE}, png_uint_32{IMAGE_SIZE}, 1, PNG_COLOR_TYPE_PALETTE,
        PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    static const png_color PALETTE[2] = {{0xFF, 0xFF, 0xFF}, {0x00, 0x00, 0x00}};
    png_set_PLTE(png, info, PALETTE, 2);

    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, Z_BEST_COMPRESSION);
    png_set_compression_strategy(png, Z_DEFAULT_STRATEGY);
    // The zlib window stays at 32 KiB (header 78 DA): libpng narrows it only
    // for images under 16 KiB of row data, and ours have 514 KiB.
    png_set_compression_window_bits(png, 15);
    // One IDAT chunk per full buffer: 32768 data bytes each, the rest last.
    png_set_compression_buffer_size(png, 32768);

    png_write_info(png, info);
    // libpng writes the filter byte itself; hand it the pixels after ours.
    for (int y = 0; y < IMAGE_SIZE; ++y)
        png_write_row(png, rows + static_cast<size_t>(y) * ROW_BYTES + 1);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

std::string encodePng(const uint8_t* rows)
{
    OutBuffer out{static_cast<unsigned char*>(std::malloc(INITIAL_CAPACITY)), 0, INITIAL_CAPACITY, false};
    if (out.data == nullptr)
        throw std::bad_alloc();
    const bool ok = encodeInto(rows, &out) && !out.failed;
    std::string png;
    if (ok) {
        try {
            png.assign(reinterpret_cast<const char*>(out.data), out.size);
        } catch (...) {
            std::free(out.data);
            throw;
        }
    }
    std::free(out.data);
    if (!ok)
        throw std::bad_alloc();
    return png;
}
