// Opening JPEG streams of many scans beside plain progressive pictures of the same size: processor
// time, wall time and peak resident growth of each open, in a child process of its own (as
// LoadMemoryBench measures). The cost inputs kept among the fuzz seeds (a 5,700 x 5,700 picture of
// 700 empty DC scans, a 2,200 x 2,200 DICOM frame of 600 refinement scans), the 3,800 x 3,800 frame
// of the same kind, and plain progressive streams of the same sizes written by the image library.
//
//     QT_QPA_PLATFORM=offscreen build-rel/bench_JpegScansBench
#include "ProcessFigures.h"
#include "common/CraftedJpegScans.h"
#include "imaging/CDicomFile.h"
#include "imaging/ImagingLayer.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
constexpr double kMiB = 1024.0 * 1024.0;

struct Figures
{
    double cpu = 0;
    double wall = 0;
    double growth = 0;
    double loaded = 0;
};

// Runs work in a child; false when it did not report (crashed or killed).
bool InChild(const std::function<bool()>& work, Figures& out)
{
    return bench::FromChild<Figures>([&] {
        const uint64_t before = bench::StatusKiB("VmRSS:");
        const double cpu = double(bench::ProcessorMicroseconds()) / 1e6;
        const auto start = std::chrono::steady_clock::now();
        const bool ok = work();
        Figures f;
        f.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        f.cpu = double(bench::ProcessorMicroseconds()) / 1e6 - cpu;
        const uint64_t peak = bench::StatusKiB("VmHWM:");
        f.growth = peak > before ? double(peak - before) * 1024 : 0;
        f.loaded = ok ? 1 : 0;
        return f;
    }, out);
}

QByteArray ReadSeed(const char* relative)
{
    QFile f(QStringLiteral(ORLINVIEW_SOURCE_DIR "/fuzz/seeds/") + QLatin1String(relative));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A plain progressive picture as the image library writes it (libjpeg's progression).
QByteArray PlainProgressive(int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    for (int y = 0; y < side; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < side; ++x)
            line[x] = qRgb((x * 255) / side, (y * 255) / side, ((x ^ y) * 7) & 0xFF);
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    writer.setProgressiveScanWrite(true);
    return writer.write(image) ? buffer.data() : QByteArray();
}

// The stream of a JPEG picture as the one frame of an RGB DICOM file.
QByteArray FrameFile(const QByteArray& stream, int side)
{
    return crafted::JpegFrameFile(stream, uint32_t(side), uint32_t(side), 3, 8, "1.2.840.10008.1.2.4.50");
}

enum class Open { Picture, Frame };

struct Case
{
    const char* name;
    std::function<QByteArray()> make;
    Open open;
};

const Case kCases[] = {
    {"picture 5700x5700, 700 empty DC scans (cost input)",
     [] { return ReadSeed("PictureFiles/jpeg-progressive-5700-with-700-scans.jpg"); }, Open::Picture},
    {"picture 5700x5700, plain progressive", [] { return PlainProgressive(5700); }, Open::Picture},
    {"picture 5700x5700, 32 empty DC scans (at the bound)",
     [] { return crafted::EmptyDcScansStream(5700, 5700, 3, 32); }, Open::Picture},
    {"picture 5700x5700, 20 refinement scans (at the bound)",
     [] { return crafted::RefinementScansStream(5700, 5700, 3, 20); }, Open::Picture},
    {"frame 2200x2200 RGB, 600 refinement scans (cost input)",
     [] { return ReadSeed("FrameDecode/dicom-jpeg-progressive-2200-with-600-scans.dcm"); }, Open::Frame},
    {"frame 3800x3800 RGB, 1000 refinement scans",
     [] { return FrameFile(crafted::RefinementScansStream(3800, 3800, 3, 1000), 3800); }, Open::Frame},
    {"frame 2200x2200 RGB, 22 refinement scans (at the bound)",
     [] { return FrameFile(crafted::RefinementScansStream(2200, 2200, 3, 22), 2200); }, Open::Frame},
    {"frame 3800x3800 RGB, 21 refinement scans (at the bound)",
     [] { return FrameFile(crafted::RefinementScansStream(3800, 3800, 3, 21), 3800); }, Open::Frame},
    {"frame 2200x2200 RGB, plain progressive", [] { return FrameFile(PlainProgressive(2200), 2200); }, Open::Frame},
    {"frame 3800x3800 RGB, plain progressive", [] { return FrameFile(PlainProgressive(3800), 3800); }, Open::Frame},
};

void BM_OpenJpeg(benchmark::State& state)
{
    const Case& c = kCases[state.range(0)];
    state.SetLabel(c.name);
    QTemporaryDir dir;
    const QString path =
        dir.filePath(c.open == Open::Picture ? QStringLiteral("case.jpg") : QStringLiteral("case.dcm"));
    const QByteArray bytes = c.make();
    {
        QFile f(path);
        if (bytes.isEmpty() || !f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
            state.SkipWithError("cannot make the input");
            return;
        }
    }
    Figures f;
    bool reported = true;
    for (auto _ : state) {
        reported = InChild([&] {
            if (c.open == Open::Picture)
                return !LoadBitmapFromFile(path).isNull();
            CDicomFile file;
            return file.Open(path, true) && file.GetFrame(0) != nullptr;
        }, f);
        state.SetIterationTime(f.wall);
    }
    if (!reported) {
        state.SkipWithError("the open's child process ended without reporting");
        return;
    }
    std::fprintf(stderr, "%s (%lld bytes): cpu %.3f s, wall %.3f s, peak growth %.1f MiB, %s\n", c.name,
                 static_cast<long long>(bytes.size()), f.cpu, f.wall, f.growth / kMiB, f.loaded ? "opened" : "refused");
    state.counters["file_bytes"] = double(bytes.size());
    state.counters["cpu_s"] = f.cpu;
    state.counters["peak_growth_MiB"] = f.growth / kMiB;
    state.counters["opened"] = f.loaded;
}
} // namespace

BENCHMARK(BM_OpenJpeg)
    ->DenseRange(0, int(std::size(kCases)) - 1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
