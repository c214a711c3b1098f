// What a picture's progress bar says while the picture is read, as the loader shows it (the pieces
// its reader has told of all it will tell): the bar's share when a quarter, half and three quarters
// of the read's time have passed, and the time by which the bar stood at half. A bar whose middle
// means the middle of the wait reads 0.25, 0.5 and 0.75 and reaches half at 0.5 of the time.
//  - BM_PictureBar/progressive: the 12000 x 9000 photograph written progressive (Photographs.h);
//  - BM_PictureBar/baseline: the same, baseline;
//  - BM_PictureBar/jp2_tiles: an 8000 x 8000 .jp2 file of 64 tiles of 1024 x 1024 (opj_compress
//    from the photograph's picture, made once beside the program).
// ORLINVIEW_BENCH_PICTURE names another picture file to read in place of each;
// ORLINVIEW_BENCH_BAR_TRACE=1 prints the bar's share every tenth of a second.

#include "BenchMain.h"
#include "Photographs.h"
#include "imaging/DecodeCount.h"
#include "imaging/MCImage.h"
#include "imaging/PictureFiles.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

// The tiled .jp2 file, made once.
QString TiledJp2()
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/bench-photographs");
    const QString jp2 = folder + QStringLiteral("/photo-8000x8000-tiles-1024.jp2");
    if (QFileInfo(jp2).isFile())
        return jp2;
    QDir().mkpath(folder);
    const QString ppm = folder + QStringLiteral("/tiles.ppm");
    const QString part = folder + QStringLiteral("/part.jp2");
    const bool made = bench::Run(QStringLiteral("/usr/bin/python3"),
                                 {QStringLiteral("-c"), QString::fromLatin1(bench::kPhotographScript),
                                  QStringLiteral("8000"), QStringLiteral("8000"), ppm})
        && bench::Run(QStringLiteral("opj_compress"),
                      {QStringLiteral("-i"), ppm, QStringLiteral("-o"), part, QStringLiteral("-t"), QStringLiteral("1024,1024")})
        && QFile::rename(part, jp2);
    QFile::remove(ppm);
    return made ? jp2 : QString();
}

QString PictureOf(const std::string& kind)
{
    if (const char* given = std::getenv("ORLINVIEW_BENCH_PICTURE"))
        return QString::fromLocal8Bit(given);
    if (kind == "jp2_tiles")
        return TiledJp2();
    return bench::Photograph(12000, 9000, kind == "progressive");
}

// The bar's share at each look, by the time since the read began.
struct Sample
{
    double seconds;
    double share;
};

void BM_PictureBar(benchmark::State& state, std::string kind)
{
    const QString path = PictureOf(kind);
    if (path.isEmpty()) {
        state.SkipWithError("the picture could not be made");
        return;
    }
    std::vector<double> at25, at50, at75, halfAt;
    for (auto _ : state) {
        DecodeCount count;
        std::atomic<bool> done{false};
        bool read = false;
        const Clock::time_point start = Clock::now();
        std::thread reader([&] {
            const PictureFile picture = ReadPictureFile(path, {}, 0, nullptr, &count);
            read = picture.image != nullptr;
            done = true;
        });
        std::vector<Sample> samples;
        while (!done) {
            const std::uint64_t pieces = count.Pieces();
            const double share = pieces == 0 ? 0.0 : double(count.Done()) / double(pieces);
            samples.push_back({std::chrono::duration<double>(Clock::now() - start).count(), share});
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        reader.join();
        const double total = std::chrono::duration<double>(Clock::now() - start).count();
        if (!read) {
            state.SkipWithError("the picture was not read");
            return;
        }
        // ORLINVIEW_BENCH_BAR_TRACE=1: the bar's share every tenth of a second, to standard error.
        if (std::getenv("ORLINVIEW_BENCH_BAR_TRACE") != nullptr) {
            double next = 0;
            for (const Sample& s : samples)
                if (s.seconds >= next) {
                    std::fprintf(stderr, "%s %.2f s %.3f\n", kind.c_str(), s.seconds, s.share);
                    next = s.seconds + 0.1;
                }
        }
        const auto shareAt = [&](double fraction) {
            double share = 0;
            for (const Sample& s : samples)
                if (s.seconds <= fraction * total)
                    share = s.share;
            return share;
        };
        at25.push_back(shareAt(0.25));
        at50.push_back(shareAt(0.5));
        at75.push_back(shareAt(0.75));
        double half = 1.0;
        for (const Sample& s : samples)
            if (s.share >= 0.5) {
                half = s.seconds / total;
                break;
            }
        halfAt.push_back(half);
        state.SetIterationTime(total);
    }
    const auto mean = [](const std::vector<double>& v) {
        double sum = 0;
        for (const double x : v)
            sum += x;
        return v.empty() ? 0.0 : sum / double(v.size());
    };
    state.counters["bar_at_quarter"] = mean(at25);
    state.counters["bar_at_half"] = mean(at50);
    state.counters["bar_at_three_quarters"] = mean(at75);
    state.counters["time_to_half_bar"] = mean(halfAt);
}
} // namespace

BENCHMARK_CAPTURE(BM_PictureBar, progressive, std::string("progressive"))->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PictureBar, baseline, std::string("baseline"))->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PictureBar, jp2_tiles, std::string("jp2_tiles"))->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return bench::RunBenchmarks(argc, argv);
}
