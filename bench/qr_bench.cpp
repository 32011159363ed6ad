// Building one symbol, mask choice included: ours against libqrcodegencpp
// with its automatic mask, and the library at a fixed mask for reference.
// The argument is the version; the content is lower-case letters (byte
// class) that exactly fill it at level L.
#include <benchmark/benchmark.h>

#include <qrcodegen/qrcodegen.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "qr.h"

namespace {

// Each length is the version's level L data bits less the 4 mode bits and the count field, in
// whole bytes: version 1 has 19 codewords, so (152 - 4 - 8) / 8 gives 17.
size_t fillingBytes(int version)
{
    switch (version) {
    case 1: return 17;
    case 10: return 271;
    case 20: return 858;
    case 30: return 1732;
    // An unlisted version such as 25 also gets 2953 bytes, and the callers' version check then
    // skips the run.
    default: return 2953; // 40
    }
}

// Since 7 and 26 share no factor, each run of 26 letters holds the whole alphabet, and i / 26
// shifts the next run by one.
std::string content(int version)
{
    std::string s(fillingBytes(version), 'a');
    for (size_t i = 0; i < s.size(); i++)
        s[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
    return s;
}

void BM_SymbolOurs(benchmark::State& state)
{
    const int version = static_cast<int>(state.range(0));
    const std::string s = content(version);
    if (buildSymbol(s).symbol.version != version) {
        state.SkipWithError("content does not fill the version");
        return;
    }
    for (auto _ : state) {
        QrResult res = buildSymbol(s);
        benchmark::DoNotOptimize(res.symbol.rows.data());
    }
}

void library(benchmark::State& state, int mask)
{
    const int version = static_cast<int>(state.range(0));
    const std::string s = content(version);
    // Built once, so segment making stays out of the library's timing, while buildSymbol starts
    // from the string on each pass.
    const std::vector<qrcodegen::QrSegment> segs{
        qrcodegen::QrSegment::makeBytes(std::vector<uint8_t>(s.begin(), s.end()))};
    // The library picks the smallest version that fits from 1 to 40; the final false keeps the
    // level at LOW.
    if (qrcodegen::QrCode::encodeSegments(segs, qrcodegen::QrCode::Ecc::LOW, 1, 40, mask, false).getVersion() !=
        version) {
        state.SkipWithError("content does not fill the version");
        return;
    }
    for (auto _ : state) {
        auto qr = qrcodegen::QrCode::encodeSegments(segs, qrcodegen::QrCode::Ecc::LOW, 1, 40, mask, false);
        benchmark::DoNotOptimize(qr.getMask());
    }
}

// Mask -1 makes the library score all eight masks.
void BM_SymbolLibraryAuto(benchmark::State& state) { library(state, -1); }
void BM_SymbolLibraryMask0(benchmark::State& state) { library(state, 0); }

} // namespace

BENCHMARK(BM_SymbolOurs)->Arg(1)->Arg(10)->Arg(20)->Arg(30)->Arg(40)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SymbolLibraryAuto)->Arg(1)->Arg(10)->Arg(20)->Arg(30)->Arg(40)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SymbolLibraryMask0)->Arg(1)->Arg(10)->Arg(20)->Arg(30)->Arg(40)->Unit(benchmark::kMicrosecond);
