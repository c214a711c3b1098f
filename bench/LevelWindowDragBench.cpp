// A level/window drag on a 512 x 512 and a 4096 x 4096 frame: press, 100 mouse moves each
// followed by the repaint the user sees (the visible-part preview), and the release that builds
// the whole picture. Reported per move (the release included, shared over the moves); the view's
// client area is 1200 x 1000 device pixels, the frame fitted into it.
#include "document/COrlinDICOMDoc.h"
#include "imaging/MCImage.h"
#include "view/ui/COrlinDICOMView.h"
#include "view/ui/MCViewMouseTools.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <vector>

namespace
{
std::unique_ptr<MCImage> MakeFrame(int side)
{
    std::vector<std::uint16_t> pixels(std::size_t(side) * std::size_t(side));
    std::mt19937 random(7);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = std::uint16_t((i % std::size_t(side)) * 4095 / std::size_t(side) + (random() & 63));
    return std::make_unique<MCImage>(MCImage::FromPixels(pixels.data(), 16, side, side, false, 2048, 4096));
}

void BM_LevelWindowDrag(benchmark::State& state)
{
    COrlinDICOMDoc document;
    document.GetSeries().LoadPlainImage(MakeFrame(int(state.range(0))));
    COrlinDICOMView view(&document);
    view.resize(1200, 1000);
    view.OnDocumentChanged(1);
    view.RenderClient();
    MCViewMouseTools tools;
    const QPoint press(600, 500);
    constexpr int kMoves = 100;
    double movesMs = 0;
    for (auto _ : state) {
        tools.Press(view, MCViewMouseTools::kToolLevelWindow, press, 0, false);
        const auto start = std::chrono::steady_clock::now();
        for (int i = 1; i <= kMoves; ++i) {
            tools.Move(view, press + QPoint(i, i / 2));
            QImage picture = view.RenderClient();
            benchmark::DoNotOptimize(picture.constBits());
        }
        movesMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        tools.Release(view, press + QPoint(kMoves, kMoves / 2), false);
        QImage picture = view.RenderClient();
        benchmark::DoNotOptimize(picture.constBits());
        state.PauseTiming();
        document.OnWindowLevelUndo();
        view.RenderClient();
        state.ResumeTiming();
    }
    // The moves alone, without the press and the release's full picture.
    state.counters["move_ms"] = movesMs / double(kMoves) / double(std::max<std::int64_t>(1, state.iterations()));
    state.counters["per move"] = benchmark::Counter(double(kMoves), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK(BM_LevelWindowDrag)->ArgName("side")->Arg(512)->Arg(4096)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
