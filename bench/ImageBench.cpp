// Resampling a 512 x 512 frame to 2048 x 2048, as frame decoding and the
// display do for small frames.

#include "imaging/MCImage.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

MCImage MakeFrame(int bits)
{
    std::mt19937 gen(1);
    std::vector<std::uint8_t> px(std::size_t(512) * 512 * std::size_t(bits / 8));
    for (auto& b : px)
        b = std::uint8_t(gen() & (bits == 16 ? 0x0F : 0xFF));
    return MCImage::FromPixels(px.data(), bits, 512, 512, false, 0, 0);
}

void BM_Resize512To2048(benchmark::State& state)
{
    const int bits = int(state.range(0));
    const int method = int(state.range(1));
    const MCImage frame = MakeFrame(bits);
    for (auto _ : state) {
        MCImage copy(frame);
        if (!copy.Resize(2048, 2048, method))
            state.SkipWithError("resize failed");
        benchmark::DoNotOptimize(copy.GetPixels());
    }
    state.SetLabel(std::to_string(bits) + "-bit, method " + std::to_string(method));
}

} // namespace

BENCHMARK(BM_Resize512To2048)
    ->ArgsProduct({{8, 16, 24}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
