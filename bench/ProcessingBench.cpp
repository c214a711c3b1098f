// The filter engine on a 512 x 512 and a 4096 x 4096 signed 16-bit CT-like frame, the
// same frames bench/processing_scipy.py times with scipy.ndimage. Run under
// `taskset -c 0` for the one-core figures.

#include "imaging/ImageBlockUtil.h"
#include "imaging/MCImage.h"
#include "processing/ImageProc.h"

#include <benchmark/benchmark.h>

#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <thread>
#include <string>
#include <vector>

namespace {

// Integer-only recipe shared with the python script: a disc of tissue-like values with
// a little noise, padding outside it.
MCImage CtFrame(int size)
{
    // Two bytes a sample, size x size samples, little work outside the loops.
    std::vector<std::uint8_t> px(std::size_t(size) * size * 2);
    // radius2 is size² · 9 / 40: for 512 it is 58982, a disc about 243 pixels across from the
    // centre at 256.
    const std::int64_t c = size / 2, radius2 = std::int64_t(size) * size * 9 / 40;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const std::int64_t dx = x - c, dy = y - c;
            // Outside the disc every sample is -2000, the padding value.
            std::int32_t v = -2000;
            if (dx * dx + dy * dy < radius2) {
                // Noise comes from the coordinates alone, with no random generator, so the frame
                // is the same on every run.
                const std::uint32_t hash = (std::uint32_t(x) * 73856093u) ^ (std::uint32_t(y) * 19349663u);
                // Rings widen with the frame: scale is 64 for 512 and 4096 for 4096, never below
                // 1.
                const std::int64_t scale = std::max<std::int64_t>(1, std::int64_t(size) * size / 4096);
                // The ring term runs from -1000 to 999 and the noise from -30 to 30, so disc
                // samples stay within -1030..1029; the centre pixel is -1000 plus its noise.
                v = std::int32_t(((dx * dx + dy * dy) / scale) % 2000) - 1000 + std::int32_t((hash >> 8) % 61) - 30;
            }
            // Stored as the low 16 bits of the two's-complement value: -2000 is written as 0xF830.
            imageblock::Write16(px.data() + 2 * (std::size_t(y) * size + x), std::uint32_t(v) & 0xFFFFu);
        }
    return MCImage::FromPixels(px.data(), 16, size, size, true, 0, 0);
}

// Both statics are made on the first call, whatever size it asks for; any size other than 512 gets
// the 4096 frame.
const MCImage& Frame(int size)
{
    static const MCImage small = CtFrame(512);
    static const MCImage large = CtFrame(4096);
    return size == 512 ? small : large;
}

// A single 7 x 7 user mask whose cells run through -5..5: cell 0 is -5, cell 1 is 2, cell 2 is 4;
// the sum is divided by 9 with no offset.
MCConvolutionMask UserMask7()
{
    MCConvolutionMask m;
    m.radiusIndex = 3;
    m.maskCount = 1;
    for (int i = 0; i < kMaskGridCells; ++i)
        m.masks.push_back((i * 7) % 11 - 5);
    m.divisors = {9};
    m.offsets = {0};
    return m;
}

void Time(benchmark::State& state, const std::function<MCImageProc::Result(const MCFilterSource&)>& op)
{
    // range(0) is 512 or 4096, as set by ENGINE_BENCH.
    const MCImage& image = Frame(int(state.range(0)));
    const MCFilterSource source = MCImageProc::MakeSource(&image);
    // The sum of the samples, printed by the python script too: both time the same frame.
    std::int64_t sum = 0;
    // The sum is read with samples taken as signed, matching how the frame was written.
    for (std::int64_t i = 0; i < std::int64_t(image.GetWidth()) * image.GetHeight(); ++i)
        sum += imageblock::Value16(image.GetPixels() + 2 * i, true);
    state.SetLabel("frame sum " + std::to_string(sum));
    // ORLINVIEW_BENCH_ONE_THREAD=1: the engine keeps to the calling thread, as OpenCV does with
    // cv2.setNumThreads(1) in processing_opencv.py.
    std::optional<MCProcThreadScope> oneThread;
    // The scope lives until Time returns, so it covers every timed iteration.
    if (qEnvironmentVariableIntValue("ORLINVIEW_BENCH_ONE_THREAD") != 0)
        oneThread.emplace();
    for (auto _ : state) {
        auto r = op(source);
        if (!r)
            state.SkipWithError("no result");
        // Keeps the result from being discarded, so the filter's work stays in the timing.
        benchmark::DoNotOptimize(r.get());
    }
}

void BM_Median3(benchmark::State& s) { Time(s, [](const MCFilterSource& f) { return MCImageProc::MedianFilter(f, 1); }); }
void BM_Median5(benchmark::State& s) { Time(s, [](const MCFilterSource& f) { return MCImageProc::MedianFilter(f, 2); }); }
void BM_Minimum3(benchmark::State& s) { Time(s, [](const MCFilterSource& f) { return MCImageProc::MinimumFilter(f, 1); }); }
void BM_Maximum3(benchmark::State& s) { Time(s, [](const MCFilterSource& f) { return MCImageProc::MaximumFilter(f, 1); }); }
void BM_BoxMean3(benchmark::State& s) { Time(s, [](const MCFilterSource& f) { return MCImageProc::BoxMean(f, 1); }); }
void BM_SharpenMore(benchmark::State& s) { Time(s, [](const MCFilterSource& f) { return MCImageProc::SharpenMore(f); }); }
void BM_Sharpen(benchmark::State& s) { Time(s, [](const MCFilterSource& f) { return MCImageProc::Convolve(f, MakeSharpenMask()); }); }
void BM_Median7(benchmark::State& s) { Time(s, [](const MCFilterSource& f) { return MCImageProc::MedianFilter(f, 3); }); }
void BM_Minimum7(benchmark::State& s) { Time(s, [](const MCFilterSource& f) { return MCImageProc::MinimumFilter(f, 3); }); }
void BM_BoxMean7(benchmark::State& s) { Time(s, [](const MCFilterSource& f) { return MCImageProc::BoxMean(f, 3); }); }
void BM_Gaussian(benchmark::State& s) { Time(s, [](const MCFilterSource& f) { return MCImageProc::GaussianBlur(f, 1.0); }); }
void BM_Sobel(benchmark::State& s) { Time(s, [](const MCFilterSource& f) { return MCImageProc::SobelEdges(f); }); }
void BM_UserMask7(benchmark::State& s)
{
    const MCConvolutionMask mask = UserMask7();
    Time(s, [&](const MCFilterSource& f) { return MCImageProc::Convolve(f, mask); });
}

// Apply-to-all: a 3 x 3 median on each of 500 frames of 512 x 512, frames spread over
// one worker per core as the apply-to-all command does, each frame on its worker only.
void BM_MedianSeries500(benchmark::State& state)
{
    std::vector<MCImage> frames;
    for (int i = 0; i < 500; ++i)
        frames.push_back(Frame(512));
    // hardware_concurrency may report 0; at least one worker always runs.
    const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
    for (auto _ : state) {
        // Workers take frame indices from this shared counter, so each frame is filtered by
        // exactly one worker, and each writes only its own slot of the preallocated results.
        std::atomic<int> next{0};
        std::vector<MCImageProc::Result> results(frames.size());
        std::vector<std::thread> pool;
        for (unsigned t = 0; t < workers; ++t)
            pool.emplace_back([&] {
                // Keeps the engine on this worker's thread, so parallelism comes from the pool
                // alone.
                const MCProcThreadScope oneThread;
                for (int i = next++; i < int(frames.size()); i = next++)
                    results[std::size_t(i)] = MCImageProc::MedianFilter(MCImageProc::MakeSource(&frames[std::size_t(i)]), 1);
            });
        for (auto& t : pool)
            t.join();
        benchmark::DoNotOptimize(results.data());
    }
    state.SetLabel(std::to_string(workers) + " workers");
}

} // namespace

// Each engine benchmark runs at both sizes on wall-clock time, since the engine may spread work
// over threads.
#define ENGINE_BENCH(name) BENCHMARK(name)->Arg(512)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime()
ENGINE_BENCH(BM_Median3);
ENGINE_BENCH(BM_Median5);
ENGINE_BENCH(BM_Median7);
ENGINE_BENCH(BM_Minimum3);
ENGINE_BENCH(BM_Maximum3);
ENGINE_BENCH(BM_BoxMean3);
ENGINE_BENCH(BM_SharpenMore);
ENGINE_BENCH(BM_Sharpen);
ENGINE_BENCH(BM_Minimum7);
ENGINE_BENCH(BM_BoxMean7);
ENGINE_BENCH(BM_Gaussian);
ENGINE_BENCH(BM_Sobel);
ENGINE_BENCH(BM_UserMask7);
// One iteration: a single pass over all 500 frames.
BENCHMARK(BM_MedianSeries500)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

BENCHMARK_MAIN();
