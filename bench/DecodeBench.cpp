// Decoding a series of 512 x 512 16-bit files, native and JPEG lossless, on one
// thread and on all cores. The JPEG copies are made with dcmcjpeg at start-up.
#include "common/ReferenceTools.h"
#include "imaging/CDicomFile.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

namespace
{
// Each series has 16 files, each a 512 x 512 frame.
constexpr int kFiles = 16;
constexpr int kSize = 512;

void Put16(QByteArray& b, uint16_t v) { b.append(char(v & 0xFF)).append(char(v >> 8)); }
void Put32(QByteArray& b, uint32_t v) { Put16(b, uint16_t(v & 0xFFFF)); Put16(b, uint16_t(v >> 16)); }

// Writes one explicit-VR little-endian element: group, element, the two VR letters, a length, then
// the value.
void Element(QByteArray& b, uint16_t g, uint16_t e, const char* vr, const QByteArray& value)
{
    Put16(b, g);
    Put16(b, e);
    b.append(vr, 2);
    // Odd-length values are padded to even length, UI with a NUL and every other VR with a space;
    // for example "MONOCHROME2" goes from 11 bytes to 12.
    const QByteArray v = value.size() % 2 ? value + (vr[0] == 'U' && vr[1] == 'I' ? '\0' : ' ') : value;
    // VRs in this string take two zero bytes and a 32-bit length, and the rest take a 16-bit
    // length; of the VRs used here only OW takes the long form.
    if (QByteArray("OBOWUNSQUT").contains(QByteArray(vr, 2))) {
        Put16(b, 0);
        Put32(b, uint32_t(v.size()));
    } else {
        Put16(b, uint16_t(v.size()));
    }
    b.append(v);
}

QByteArray US(uint16_t v) { QByteArray b; Put16(b, v); return b; }

// A synthetic CT-like native file: a smooth 12-bit pattern with some noise.
QByteArray MakeFile(int seed)
{
    // The meta group is built first so that its byte count can go into the group-length element
    // written ahead of it.
    QByteArray meta;
    Element(meta, 0x0002, 0x0010, "UI", "1.2.840.10008.1.2.1");
    QByteArray out(128, '\0');
    out.append("DICM");
    Element(out, 0x0002, 0x0000, "UL", [&] { QByteArray b; Put32(b, uint32_t(meta.size())); return b; }());
    out.append(meta);
    Element(out, 0x0008, 0x0060, "CS", "CT");
    Element(out, 0x0028, 0x0002, "US", US(1));
    Element(out, 0x0028, 0x0004, "CS", "MONOCHROME2");
    Element(out, 0x0028, 0x0010, "US", US(kSize));
    Element(out, 0x0028, 0x0011, "US", US(kSize));
    Element(out, 0x0028, 0x0100, "US", US(16));
    Element(out, 0x0028, 0x0101, "US", US(12));
    Element(out, 0x0028, 0x0102, "US", US(11));
    Element(out, 0x0028, 0x0103, "US", US(0));
    QByteArray pixels;
    // The start value comes from the seed, so each file gets different noise.
    uint32_t noise = uint32_t(seed) * 2654435761u + 1;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            noise = noise * 1103515245u + 12345u;
            // The gradient term stays below 4000 and the noise term (the top 4 bits) adds 0 to 15,
            // so values stay within 12 bits; at x = 1, y = 0, seed 0 the base is 3. Pixels go row
            // by row, 2 bytes each, 524288 bytes in all.
            Put16(pixels, uint16_t(((x * 3 + y * 5 + seed * 7) % 4000 + (noise >> 28)) & 0x0FFF));
        }
    }
    Element(out, 0x7FE0, 0x0010, "OW", pixels);
    return out;
}

struct Series
{
    QTemporaryDir dir;
    QStringList native;
    QStringList jpeg;
    Series()
    {
        for (int i = 0; i < kFiles; ++i) {
            const QString path = dir.path() + QString("/n%1.dcm").arg(i);
            QFile f(path);
            if (f.open(QIODevice::WriteOnly))
                f.write(MakeFile(i));
            f.close();
            native << path;
            const QString packed = dir.path() + QString("/j%1.dcm").arg(i);
            // A JPEG copy is listed only when the tool run reports success, so the jpeg list can
            // be shorter than the native list or empty.
            if (reftools::Run("dcmcjpeg", {"+e1", path, packed}))
                jpeg << packed;
        }
    }
};

// Built on the first call, so the files are written once for all four benchmarks; the temporary
// folder goes away with the object at exit.
Series& GetSeries()
{
    static Series series;
    return series;
}

// Workers take file indices from a shared atomic counter, so within one call each file is decoded
// by exactly one thread.
void DecodeAll(const QStringList& files, int threads)
{
    std::atomic<int> next{0};
    auto work = [&] {
        // next++ hands out the old value; once it reaches files.size() each worker leaves its
        // loop.
        for (int i = next++; i < files.size(); i = next++) {
            CDicomFile file;
            file.Open(files[i], true);
            benchmark::DoNotOptimize(file.GetFrame(0));
        }
    };
    std::vector<std::thread> pool;
    // The count starts at 1 because the calling thread is also a worker, so one thread starts no
    // extra threads.
    for (int t = 1; t < threads; ++t)
        pool.emplace_back(work);
    work();
    for (std::thread& t : pool)
        t.join();
}

void BM_Decode(benchmark::State& state, bool jpeg, bool allCores)
{
    const QStringList& files = jpeg ? GetSeries().jpeg : GetSeries().native;
    if (files.isEmpty()) {
        state.SkipWithError("no files (is dcmcjpeg installed?)");
        return;
    }
    // hardware_concurrency may report 0, so the count is raised to at least 1.
    const int threads = allCores ? int(std::max(1u, std::thread::hardware_concurrency())) : 1;
    for (auto _ : state)
        DecodeAll(files, threads);
    state.SetItemsProcessed(state.iterations() * files.size());
}
}

BENCHMARK_CAPTURE(BM_Decode, native_one_thread, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, native_all_cores, false, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, jpeg_lossless_one_thread, true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, jpeg_lossless_all_cores, true, true)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
