// Resampling a 512 x 512 frame to 2048 x 2048, as frame decoding and the display do for small
// frames; and photographs read as an open reads them (and drawn into the display picture) beside
// djpeg's decode of the same file in the same run.

#include "document/DisplayRendering.h"
#include "imaging/MCImage.h"
#include "imaging/PictureFiles.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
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

// A photograph-like picture (smooth colour ramps with grain) written by numpy as PPM and by cjpeg
// as a baseline (or progressive) JPEG at quality 90.
const char* const kPhotographScript = R"(
import sys, numpy as np
w, h, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
x = np.arange(w, dtype=np.int32)
img = np.empty((h, w, 3), np.uint8)
grain = np.random.default_rng(7).integers(0, 24, (1 << 20) + 7, dtype=np.uint8)
with open(path, 'wb') as ppm:
    ppm.write(b'P6\n%d %d\n255\n' % (w, h))
    for top in range(0, h, 500):
        y = np.arange(top, min(h, top + 500), dtype=np.int32)[:, None]
        band = img[top:top + len(y)]
        band[..., 0] = 16 + x * 180 // w + (y * 7 % 13)
        band[..., 1] = 16 + y * 180 // h + (x * 5 % 11)
        band[..., 2] = 16 + (x + y) * 90 // (w + h)
        band += np.resize(grain, band.shape)
        band.tofile(ppm)
)";

bool Run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The photograph of width x height, made once and kept beside the benchmark program.
QString Photograph(int width, int height, bool progressive)
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/bench-photographs");
    const QString jpeg = folder
        + QStringLiteral("/photo-%1x%2-q90%3.jpg").arg(width).arg(height).arg(progressive ? "-progressive" : "");
    if (QFileInfo(jpeg).isFile())
        return jpeg;
    QDir().mkpath(folder);
    const QString ppm = folder + QStringLiteral("/photo.ppm");
    const QString part = jpeg + QStringLiteral(".part");
    if (!Run(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(kPhotographScript),
                                                  QString::number(width), QString::number(height), ppm})
        || !Run(QStringLiteral("cjpeg"),
                (progressive ? QStringList{QStringLiteral("-progressive")} : QStringList())
                    + QStringList{QStringLiteral("-quality"), QStringLiteral("90"), QStringLiteral("-outfile"), part, ppm})
        || !QFile::rename(part, jpeg)) {
        QFile::remove(ppm);
        return {};
    }
    QFile::remove(ppm);
    return jpeg;
}

enum class PhotoWork { Djpeg, Read, ReadAndDraw };

void BM_Photograph(benchmark::State& state, PhotoWork work)
{
    const int width = int(state.range(0)), height = int(state.range(1));
    const bool progressive = state.range(2) != 0;
    const QString path = Photograph(width, height, progressive);
    if (path.isEmpty()) {
        state.SkipWithError("the photograph could not be made (python3 with numpy, cjpeg)");
        return;
    }
    for (auto _ : state) {
        if (work == PhotoWork::Djpeg) {
            if (!Run(QStringLiteral("djpeg"), {QStringLiteral("-outfile"), QStringLiteral("/dev/null"), path}))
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
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
