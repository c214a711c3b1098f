// The display conversion of a 16-bit image (window, palette, 32-bit output)
// beside a plain copy of the same number of output bytes.

#include "imaging/MCBitmap.h"
#include "imaging/MCImage.h"

#include <benchmark/benchmark.h>

#include <QImage>

#include <cstring>
#include <vector>

namespace {

MCImage MakeImage(int side)
{
    std::vector<std::uint16_t> px(static_cast<std::size_t>(side) * side);
    std::uint32_t seed = 12345;
    for (auto& v : px) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<std::uint16_t>((seed >> 16) % 4096);
    }
    MCImage image = MCImage::FromPixels(px.data(), 16, side, side, false, 0, 0);
    image.SetPaletteIndex(8);
    return image;
}

void BM_RenderDisplayImage(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    const MCImage image = MakeImage(side);
    for (auto _ : state) {
        QImage out = RenderDisplayImage(image, false);
        benchmark::DoNotOptimize(out.constBits());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(side) * side * 4);
}

// Into a picture kept between calls, as during a level/window drag: range(1) threads (0: one per
// core for large pictures).
void BM_RenderDisplayImageInto(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    const int threads = static_cast<int>(state.range(1));
    MCImage image = MakeImage(side);
    QImage kept;
    int centre = 2048;
    for (auto _ : state) {
        // A new window each time, as while dragging.
        image.GetHeader()->windowCentre = centre;
        centre = centre == 2048 ? 2047 : 2048;
        if (!RenderDisplayImageInto(image, false, kept, threads))
            state.SkipWithError("render failed");
        benchmark::DoNotOptimize(kept.constBits());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(side) * side * 4);
}

void BM_FromImage32(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    const MCImage image = MakeImage(side);
    for (auto _ : state) {
        MCBitmap bmp = MCBitmap::FromImage32(&image, false);
        benchmark::DoNotOptimize(bmp.dib());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(side) * side * 4);
}

void BM_FromImageThenConvertTo32(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    const MCImage image = MakeImage(side);
    for (auto _ : state) {
        MCBitmap bmp = MCBitmap::FromImage(&image, false);
        bmp.ConvertTo32Bit();
        benchmark::DoNotOptimize(bmp.dib());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(side) * side * 4);
}

// Allocating and filling the output by memcpy: the floor to compare with.
void BM_CopyOutput(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    const std::size_t bytes = static_cast<std::size_t>(side) * side * 4;
    std::vector<std::uint8_t> source(bytes, 7);
    for (auto _ : state) {
        QImage out(side, side, QImage::Format_RGB32);
        std::memcpy(out.bits(), source.data(), bytes);
        benchmark::DoNotOptimize(out.constBits());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(bytes));
}

// The same bytes copied into a picture that is kept: the memory-speed floor of the kept render.
void BM_CopyIntoKeptOutput(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    const std::size_t bytes = static_cast<std::size_t>(side) * side * 4;
    std::vector<std::uint8_t> source(bytes, 7);
    QImage out(side, side, QImage::Format_RGB32);
    for (auto _ : state) {
        std::memcpy(out.bits(), source.data(), bytes);
        benchmark::DoNotOptimize(out.constBits());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(bytes));
}

} // namespace

BENCHMARK(BM_RenderDisplayImageInto)->Args({512, 1})->Args({4096, 1})->Args({4096, 0})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyIntoKeptOutput)->Arg(512)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderDisplayImage)->Arg(512)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FromImage32)->Arg(512)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FromImageThenConvertTo32)->Arg(512)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyOutput)->Arg(512)->Arg(4096)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
