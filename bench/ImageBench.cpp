// Resampling a 512 x 512 frame to 2048 x 2048, as frame decoding and the display do for small
// frames; and photographs read as an open reads them (and drawn into the display picture) beside
// djpeg's decode of the same file in the same run.

#include "BenchMain.h"
#include "Photographs.h"
#include "document/DisplayRendering.h"
#include "imaging/MCImage.h"
#include "imaging/PictureFiles.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QString>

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

enum class PhotoWork { Djpeg, Read, ReadAndDraw };

void BM_Photograph(benchmark::State& state, PhotoWork work)
{
    const int width = int(state.range(0)), height = int(state.range(1));
    const bool progressive = state.range(2) != 0;
    const QString path = bench::Photograph(width, height, progressive);
    if (path.isEmpty()) {
        state.SkipWithError("the photograph could not be made (python3 with numpy, cjpeg)");
        return;
    }
    for (auto _ : state) {
        if (work == PhotoWork::Djpeg) {
            if (!bench::Run(QStringLiteral("djpeg"), {QStringLiteral("-outfile"), QStringLiteral("/dev/null"), path}))
                state.SkipWithError("djpeg failed");
            continue;
        }
        PictureFile picture = ReadPictureFile(path);
        if (!picture.image) {
            state.SkipWithError(("not read: " + picture.refusal).toUtf8().constData());
            break;
        }
        if (work == PhotoWork::ReadAndDraw) {
            const QImage shown = ToGdiplusBitmap(*picture.image, nullptr, false, false, 0, nullptr);
            benchmark::DoNotOptimize(shown.constBits());
        }
        benchmark::DoNotOptimize(picture.image->GetPixels());
    }
    state.SetLabel(QStringLiteral("%1 x %2%4, %3 MB").arg(width).arg(height)
                       .arg(double(QFileInfo(path).size()) / 1e6, 0, 'f', 1)
                       .arg(progressive ? QStringLiteral(" progressive") : QString())
                       .toStdString());
}

} // namespace

BENCHMARK(BM_Resize512To2048)
    ->ArgsProduct({{8, 16, 24}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);

// djpeg's decode of the whole file to PPM (thrown away), ours to the image the document keeps, and
// that with the display picture drawn from it; baseline and progressive.
BENCHMARK_CAPTURE(BM_Photograph, djpeg, PhotoWork::Djpeg)
    ->ArgsProduct({{12000}, {9000}, {0, 1}})->Args({8000, 6000, 0})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Photograph, read, PhotoWork::Read)
    ->ArgsProduct({{12000}, {9000}, {0, 1}})->Args({8000, 6000, 0})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Photograph, read_and_draw, PhotoWork::ReadAndDraw)
    ->Args({12000, 9000, 0})->Args({8000, 6000, 0})->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return bench::RunBenchmarks(argc, argv);
}
