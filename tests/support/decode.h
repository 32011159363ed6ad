// Reading back what the tool wrote: the PNG's pixels through libpng, and the
// QR symbol through real decoders (ZXing-C++ in-process, zbar as a program).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct PngPixels {
    int width = 0;
    int height = 0;
    int bitDepth = 0;
    int colorType = 0;
    std::vector<uint8_t> index; // palette index per pixel, row-major
    int at(int x, int y) const
    {
        return index[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    }
};

// Decodes a PNG file or buffer to palette indexes; fails the test (throws)
// when libpng rejects it.
PngPixels readPngFile(const std::string& path);
PngPixels readPngBytes(const std::string& png);

// The raw bytes of the one QR code in the image (index 1 black, 0 white),
// decoded by ZXing; nullopt when none is found.
std::optional<std::string> decodeQr(const PngPixels& img);
std::optional<std::string> decodeQrFile(const std::string& pngPath);

// The raw bytes of the QR code in the image as decoded by zbarimg -Sbinary,
// QR codes only, no line end added; nullopt when it finds none.
std::optional<std::string> decodeQrZbar(const std::string& pngPath);

// Fails the current test unless the image at `png` exists and ZXing reads it
// back to exactly `content`.
void expectImageOf(const std::string& png, const std::string& content);
