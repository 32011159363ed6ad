// The per-file stages after reading: drawing, PNG encoding and the whole step,
// each against the floor of deflating the same rows at level 9 with zlib alone.
#include <benchmark/benchmark.h>
#include <cstdint>
#include <string>
#include <vector>
#include <zlib.h>

#include "image.h"
#include "pngenc.h"
#include "qr.h"

namespace {

// Byte-class content that fills version `version` at level L exactly.
std::string fillingContent(int version)
{
    size_t len = 0;
    switch (version) {
    case 1: len = 17; break;
    case 10: len = 271; break;
    case 20: len = 858; break;
    case 30: len = 1732; break;
    case 40: len = 2953; break;
    default: break;
    }
    std::string content(len, '\0');
    uint32_t x = 2463534242U;
    for (char& ch : content) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        ch = static_cast<char>('a' + x % 26);
    }
    return content;
}

// The symbol of the version's content, or a skip when it lands elsewhere.
bool symbolFor(benchmark::State& state, QrSymbol* symbol)
{
    const int version = static_cast<int>(state.range(0));
    QrResult qr = buildSymbol(fillingContent(version));
    if (qr.err || qr.symbol.version != version) {
        state.SkipWithError("content does not give the intended version");
        return false;
    }
    *symbol = std::move(qr.symbol);
    return true;
}

void BM_Draw(benchmark::State& state)
{
    QrSymbol symbol;
    if (!symbolFor(state, &symbol))
        return;
    for (auto _ : state) {
        std::vector<uint8_t> rows = drawRows(symbol);
        benchmark::DoNotOptimize(rows.data());
    }
}

void BM_PngEncode(benchmark::State& state)
{
    QrSymbol symbol;
    if (!symbolFor(state, &symbol))
        return;
    const std::vector<uint8_t> rows = drawRows(symbol);
    size_t size = 0;
    for (auto _ : state) {
        std::string png = encodePng(rows.data());
        size = png.size();
        benchmark::DoNotOptimize(png.data());
    }
    state.counters["png_bytes"] = static_cast<double>(size);
}

// The floor: zlib alone at level 9, default window and memory, on the same
// 2048 x 257 bytes, into a buffer allocated once.
void BM_DeflateOnly(benchmark::State& state)
{
    QrSymbol symbol;
    if (!symbolFor(state, &symbol))
        return;
    const std::vector<uint8_t> rows = drawRows(symbol);
    std::vector<Bytef> out(compressBound(static_cast<uLong>(rows.size())));
    uLongf size = 0;
    for (auto _ : state) {
        size = static_cast<uLongf>(out.size());
        if (compress2(out.data(), &size, rows.data(), static_cast<uLong>(rows.size()), Z_BEST_COMPRESSION) != Z_OK) {
            state.SkipWithError("compress2 failed");
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["zlib_bytes"] = static_cast<double>(size);
}

// Everything the writer does for one file but the write itself.
void BM_WholeStep(benchmark::State& state)
{
    const int version = static_cast<int>(state.range(0));
    const std::string content = fillingContent(version);
    for (auto _ : state) {
        QrResult qr = buildSymbol(content);
        if (qr.err || qr.symbol.version != version) {
            state.SkipWithError("content does not give the intended version");
            return;
        }
        std::string png = encodePng(drawRows(qr.symbol).data());
        benchmark::DoNotOptimize(png.data());
    }
}

void versions(benchmark::internal::Benchmark* b)
{
    for (int v : {1, 10, 20, 30, 40})
        b->Arg(v);
    b->Unit(benchmark::kMicrosecond);
}

} // namespace

BENCHMARK(BM_Draw)->Apply(versions);
BENCHMARK(BM_PngEncode)->Apply(versions);
BENCHMARK(BM_DeflateOnly)->Apply(versions);
BENCHMARK(BM_WholeStep)->Apply(versions);
