// The memory figure the DICOMDIR browser shows for a series, weighed on the window's thread: a
// series of 300 native CT files (512 x 512 x 16 bits, 150 MB) and one cine of 300 JPEG 2000 frames
// (720 x 720 grey, lossless, about 150 MB). "whole" reads each file whole as an open does (the
// header, then every value), "weigh" is CDicomFile::WeighFile, which reads what the weighing
// looks at. Warm: the files in the page cache; cold: their pages dropped before each pass, as a
// disc read for the first time.

#include "common/CraftedFiles.h"
#include "common/WholeReadFigure.h"
#include "imaging/CDicomFile.h"
#include "imaging/Jpeg2000Encoder.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace
{
using namespace crafted;

bool Write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush())
        return false;
    return ::fsync(file.handle()) == 0;
}

// The pages of the file leave the page cache (they are clean: written and synced).
void Drop(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

struct Disc
{
    QTemporaryDir dir;
    QStringList series;
    QString cine;
    Disc()
    {
        // CT slices of a little noise over a smooth body.
        for (int i = 0; i < 300; ++i) {
            Stream s = ImageModule(512, 512, 16, 12, 1);
            s.Header(0x7FE0, 0x0010, "OW", 512 * 512 * 2);
            std::vector<uint8_t> pixels = NoiseBytes(512 * 512 * 2, uint32_t(i + 1));
            for (size_t k = 1; k < pixels.size(); k += 2)
                pixels[k] &= 0x03;
            const QString path = dir.filePath(QStringLiteral("CT%1.dcm").arg(i, 3, 10, QLatin1Char('0')));
            if (Write(path, Part10(kExplicitLE, s.Raw(QByteArray(reinterpret_cast<const char*>(pixels.data()),
                                                                    qsizetype(pixels.size())))
                                                    .bytes)))
                series << path;
        }
        // Four frames coded, each used 75 times.
        std::vector<QByteArray> streams;
        for (uint32_t k = 0; k < 4; ++k) {
            const std::vector<uint8_t> pixels = NoiseBytes(720 * 720, k + 7);
            Jpeg2000EncodeInput input;
            input.pixels = pixels.data();
            input.width = input.height = 720;
            std::vector<uint8_t> out;
            if (EncodeJpeg2000(input, false, 0.0, out))
                streams.emplace_back(reinterpret_cast<const char*>(out.data()), qsizetype(out.size()));
        }
        if (streams.size() != 4)
            return;
        Stream s = ImageModule(720, 720, 8, 8, 300);
        s.Header(0x7FE0, 0x0010, "OB", 0xFFFFFFFFu).Item(4 * 300);
        uint32_t at = 0;
        for (int i = 0; i < 300; ++i) {
            s.U32(at);
            at += 8 + uint32_t(streams[size_t(i % 4)].size() + streams[size_t(i % 4)].size() % 2);
        }
        for (int i = 0; i < 300; ++i) {
            QByteArray fragment = streams[size_t(i % 4)];
            if (fragment.size() % 2)
                fragment.append('\0');
            s.Item(uint32_t(fragment.size())).Raw(fragment);
        }
        s.SequenceEnd();
        cine = dir.filePath(QStringLiteral("CINE.dcm"));
        if (!Write(cine, Part10("1.2.840.10008.1.2.4.90", s.bytes)))
            cine.clear();
    }
};

Disc& TheDisc()
{
    static Disc disc;
    return disc;
}

enum Way : int64_t { kWhole = 0, kWeigh = 1 };
enum Cache : int64_t { kWarm = 0, kCold = 1 };

void Weigh(benchmark::State& state, const QStringList& files)
{
    const Way way = Way(state.range(0));
    const Cache cache = Cache(state.range(1));
    if (files.isEmpty()) {
        state.SkipWithError("no files");
        return;
    }
    uint64_t read = 0;
    CDicomFile::SetReadHook([&read](uint64_t from, uint64_t to, bool) { read += to - from; });
    double figure = 0;
    for (auto _ : state) {
        if (cache == kCold) {
            state.PauseTiming();
            for (const QString& file : files)
                Drop(file);
            state.ResumeTiming();
        }
        uint64_t total = 0;
        for (const QString& file : files)
            total += way == kWhole ? WholeReadFigure(file) : CDicomFile::WeighFile(file, nullptr);
        figure = double(total) / 1048576.0;
        benchmark::DoNotOptimize(total);
    }
    CDicomFile::SetReadHook({});
    state.counters["figure_MB"] = figure;
    state.counters["read_MB"] = double(read) / 1048576.0 / double(std::max<int64_t>(1, int64_t(state.iterations())));
    state.SetLabel(way == kWhole ? (cache == kWarm ? "whole, warm" : "whole, cold")
                                 : (cache == kWarm ? "weigh, warm" : "weigh, cold"));
}

void BM_WeighNativeSeries(benchmark::State& state)
{
    Weigh(state, TheDisc().series);
}
BENCHMARK(BM_WeighNativeSeries)->ArgsProduct({{kWhole, kWeigh}, {kWarm, kCold}})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WeighJpeg2000Cine(benchmark::State& state)
{
    const QString cine = TheDisc().cine;
    Weigh(state, cine.isEmpty() ? QStringList() : QStringList{cine});
}
BENCHMARK(BM_WeighJpeg2000Cine)->ArgsProduct({{kWhole, kWeigh}, {kWarm, kCold}})->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
