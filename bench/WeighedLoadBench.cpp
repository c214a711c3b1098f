// What a multi-frame load holds beside its weighing: each file opened in a document
// (COrlinDICOMDoc::OnOpenDocument, every frame decoded on the loader's threads) in a child process
// of its own, which reports the growth of its peak resident size (VmHWM) and of its resident size
// once the load has returned, the document still open (VmRSS), beyond what it had before. Beside them: the weighing of the
// file (CDicomFile::GetWeighedBytes of an open with its frames listed), how many frames it lets
// decode at once, and the frames' own bytes. The bounds: peak at most the weighing + 100 MB, kept at most the frames
// + 100 MB.
//
// The files: 4 blank 8-bit JPEG 2000 frames of 8192 x 8192 in 301 KB and 20 16-bit frames of
// 2048 x 2048 in 123 KB (coded whole by the encoder, padded by a private value); 8 RLE frames of
// 4096 x 4096 8-bit; 128 MiB of native frames as 8 frames of 4096 x 4096 8-bit and as 4 frames of
// the same bytes in 16 bits; a 64 MiB private OB value beside a 512 x 512 8-bit frame.
#include "ProcessFigures.h"
#include "common/CraftedFiles.h"
#include "common/CraftedJpeg2000.h"
#include "common/ScopedServices.h"
#include "document/COrlinDICOMDoc.h"
#include "imaging/CDicomFile.h"
#include "imaging/Jpeg2000Encoder.h"
#include "imaging/RleEncoder.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr double kMB = 1e6;

struct Figures
{
    uint64_t peak = 0;  // bytes beyond the start
    uint64_t kept = 0;
    bool loaded = false;
};

// work returns whether it loaded and gives the resident size (KiB) while what it loaded is held.
bool InChild(const std::function<bool(uint64_t& residentKiB)>& work, Figures& out)
{
    return bench::FromChild<Figures>([&] {
        const uint64_t before = bench::StatusKiB("VmRSS:");
        uint64_t now = 0;
        const bool ok = work(now);
        const uint64_t peak = bench::StatusKiB("VmHWM:");
        return Figures{(peak > before ? peak - before : 0) * 1024, (now > before ? now - before : 0) * 1024, ok};
    }, out);
}

QByteArray RleFrames()
{
    constexpr uint32_t kSide = 4096, kFrames = 8;
    std::vector<uint8_t> plane(size_t(kSide) * kSide);
    crafted::Stream s = crafted::ImageModule(kSide, kSide, 8, 8, kFrames);
    s.Header(0x7FE0, 0x0010, "OB", 0xFFFFFFFFu).Item(0);
    for (uint32_t k = 0; k < kFrames; ++k) {
        for (size_t i = 0; i < plane.size(); ++i)
            plane[i] = uint8_t((i % kSide) / 64 + k);
        const std::vector<uint8_t> fragment = EncodeRleSegments({plane.data()}, kSide, kSide);
        s.Item(uint32_t(fragment.size()))
            .Raw(QByteArray(reinterpret_cast<const char*>(fragment.data()), qsizetype(fragment.size())));
    }
    s.SequenceEnd();
    return crafted::Part10("1.2.840.10008.1.2.5", s.bytes);
}

QByteArray LargePrivateValue()
{
    crafted::Stream s = crafted::ImageModule(512, 512, 8, 8, 1);
    s.Element(0x0029, 0x0010, "LO", "PRIVATE");
    QByteArray value(64 << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < value.size(); ++i)
        value[i] = char(i % 253);
    s.Header(0x0029, 0x1010, "OB", uint32_t(value.size())).Raw(value);
    s.Header(0x7FE0, 0x0010, "OB", 512 * 512).Raw(QByteArray(512 * 512, '\x20'));
    return crafted::Part10(crafted::kExplicitLE, s.bytes);
}

struct Case
{
    const char* name;
    std::function<QByteArray()> make;
    uint64_t frameBytes;  // the frames as kept
};

const Case kCases[] = {
    {"4 JPEG 2000 frames of 8192 x 8192 8-bit, 301 KB", [] { return crafted::EncodedJpeg2000FramesFile(8192, 4, 8, 301000); },
     uint64_t(4) * 8192 * 8192},
    {"20 JPEG 2000 frames of 2048 x 2048 16-bit, 123 KB", [] { return crafted::EncodedJpeg2000FramesFile(2048, 20, 16, 123000); },
     uint64_t(20) * 2048 * 2048 * 2},
    {"8 RLE frames of 4096 x 4096 8-bit", RleFrames, uint64_t(8) * 4096 * 4096},
    {"8 native frames of 4096 x 4096 8-bit (128 MiB)", [] { return crafted::NativeFramesFile(8, 4096, 4096, 8); },
     uint64_t(8) * 4096 * 4096},
    {"4 native frames of 4096 x 4096 16-bit (128 MiB)", [] { return crafted::NativeFramesFile(4, 4096, 4096, 16); },
     uint64_t(4) * 4096 * 4096 * 2},
    {"a 64 MiB private OB value beside a 512 x 512 frame", LargePrivateValue, uint64_t(512) * 512},
};

void BM_WeighedLoad(benchmark::State& state)
{
    const Case& c = kCases[state.range(0)];
    state.SetLabel(c.name);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("case.dcm"));
    {
        const QByteArray bytes = c.make();
        QFile f(path);
        if (bytes.isEmpty() || !f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
            state.SkipWithError("cannot write the input");
            return;
        }
        state.counters["file_KB"] = double(bytes.size()) / 1e3;
    }
    // The weighing as an open for a document makes it (the decoders' work is weighed once the
    // frames are read).
    uint64_t weighed = 0;
    uint32_t atOnce = 0;
    {
        CDicomFile file;
        file.SetFramesListed(true);
        if (file.OpenForFrames(path)) {
            weighed = file.GetWeighedBytes();
            atOnce = file.GetFramesDecodedAtOnce();
        }
    }
    Figures figures;
    bool reported = true;
    for (auto _ : state) {
        reported = InChild([&](uint64_t& residentKiB) {
            ScopedServices services;
            // Memory enough for every frame: the load keeps them all, as on a machine with room.
            ScopedMemoryProvider memory(64.0 * 1024);
            COrlinDICOMDoc document;
            const bool ok = document.OnOpenDocument(path);
            residentKiB = bench::StatusKiB("VmRSS:");
            return ok;
        }, figures);
    }
    if (!reported) {
        state.SkipWithError("the child ended without reporting");
        return;
    }
    std::fprintf(stderr, "%s: weighed %.1f MB, peak %.1f MB (bound %.1f), kept %.1f MB (bound %.1f), %s\n", c.name,
                 double(weighed) / kMB, double(figures.peak) / kMB, double(weighed) / kMB + 100,
                 double(figures.kept) / kMB, double(c.frameBytes) / kMB + 100, figures.loaded ? "loaded" : "refused");
    state.counters["weighed_MB"] = double(weighed) / kMB;
    state.counters["peak_MB"] = double(figures.peak) / kMB;
    state.counters["kept_MB"] = double(figures.kept) / kMB;
    state.counters["frames_MB"] = double(c.frameBytes) / kMB;
    state.counters["loaded"] = figures.loaded ? 1 : 0;
    state.counters["frames_at_once"] = double(atOnce);
}
} // namespace

BENCHMARK(BM_WeighedLoad)->DenseRange(0, int(std::size(kCases)) - 1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
