// Peak resident memory of reading hostile files: 20 MB of 1 x 1 frames, 20 MB of empty items,
// decoding the 750-byte JPEG and 826-byte RLE files that claim 46340 x 46340 pixels, 3 KB of
// 1 x 1 palette colour frames each given a table of 65536 colours, and opening a JPEG 2000 code
// stream that declares 63,745 tiles, as a DICOM frame and as a .j2k picture; and opening in a
// document (every frame listed: its frame state and entries; thumbnails are made only for the
// items the Thumbnails pane shows) 25 KB of 25,000 1 x 1 frames, 100 KB of 50,000 16-bit ones,
// about the most 1 x 1 frames a tiny file may list, a 10,000-frame cine of 64 x 64, and nuclear
// medicine dynamics of 64 x 64 frames compressed by the reference encoders (DCMTK's dcmcjpeg and
// dcmcrle, GDCM's gdcmconv, which must be on the PATH). Each case runs in a child process of its own,
// which reports its peak resident size (VmHWM) minus the size it had before the load and the
// processor time the load took; the bounds are stated in bench/README.md for a Release build and
// checked here when this is one (a Debug or sanitizer build reports its figures without checking
// them).
#include "BenchMain.h"
#include "ProcessFigures.h"
#include "common/CraftedFiles.h"
#include "common/ScopedServices.h"
#include "document/COrlinDICOMDoc.h"
#include "common/CraftedJpeg2000.h"
#include "imaging/CDicomFile.h"
#include "imaging/JpegEncoder.h"
#include "imaging/MCImage.h"
#include "imaging/PictureFiles.h"
#include "imaging/RleEncoder.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
constexpr uint64_t kMiB = 1024 * 1024;

// The bounds are those of an optimised build without sanitizers: a debug build keeps more on the
// stack and in its allocations, and ASan's shadow memory and quarantine alone exceed them.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kBoundsApply = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kBoundsApply = false;
#elif defined(NDEBUG)
constexpr bool kBoundsApply = true;
#else
constexpr bool kBoundsApply = false;
#endif
#elif defined(NDEBUG)
constexpr bool kBoundsApply = true;
#else
constexpr bool kBoundsApply = false;
#endif
constexpr uint64_t kTwentyMB = 20 * 1000 * 1000;

// Runs work in a child: the growth of its peak resident size in bytes, the processor time it took
// (every thread) and whether the work succeeded. False when the child did not report (it crashed
// or was killed): no figure then.
bool PeakGrowth(const std::function<bool()>& work, uint64_t& growth, bool& loaded, uint64_t& cpuMicroseconds)
{
    struct Report
    {
        uint64_t growth, loaded, cpu;
    } in{};
    if (!bench::FromChild<Report>([&] {
            const uint64_t before = bench::StatusKiB("VmRSS:");
            const uint64_t cpuBefore = bench::ProcessorMicroseconds();
            const bool ok = work();
            const uint64_t cpu = bench::ProcessorMicroseconds() - cpuBefore;
            const uint64_t peak = bench::StatusKiB("VmHWM:");
            return Report{peak > before ? (peak - before) * 1024 : 0, ok ? 1u : 0u, cpu};
        }, in))
        return false;
    growth = in.growth;
    loaded = in.loaded != 0;
    cpuMicroseconds = in.cpu;
    return true;
}

// CDicomHeader::ReadFile; CDicomFile::Open with every frame decoded; ReadJpeg2000File of a .j2k;
// COrlinDICOMDoc::OnOpenDocument, the program's open of a file (frames, frame states, list places).
enum class Load { Header, Decode, Picture, Document };

struct Case
{
    const char* name;
    QByteArray (*make)();
    Load load;
    uint64_t boundMiB; // the bound of bench/README.md
    // A reference encoder and its option (null: none) that the made file goes through first.
    const char* encoder = nullptr;
    const char* encoderOption = nullptr;
};

QByteArray Frames() { return crafted::TinyFramesFile(kTwentyMB); }
QByteArray Items() { return crafted::EmptyItemsFile(kTwentyMB); }
QByteArray Jpeg() { return crafted::HugeClaimJpegFile(); }
QByteArray Rle() { return crafted::HugeClaimRleFile(); }
QByteArray Jpeg2000() { return crafted::HugeClaimJpeg2000File(); }
QByteArray TileGridFrame() { return crafted::HugeTileGridJpeg2000File(); }
QByteArray TileGridPicture() { return crafted::HugeTileGridCodeStream(); }
QByteArray PaletteFrames() { return crafted::PaletteFramesFile(1500, 65534); }
QByteArray TinyFrames25000() { return crafted::NativeFramesFile(25000, 1, 1, 8); }
QByteArray TinyFrames50000Of16Bits() { return crafted::NativeFramesFile(50000, 1, 1, 16); }
QByteArray TinyFrames7500() { return crafted::NativeFramesFile(7500, 1, 1, 8); }
QByteArray Cine10000Of64() { return crafted::NativeFramesFile(10000, 64, 64, 8); }
QByteArray Nm5000() { return crafted::NmDynamicFile(5000, 16, false); }
QByteArray Nm10000() { return crafted::NmDynamicFile(10000, 16, false); }
QByteArray Nm20000() { return crafted::NmDynamicFile(20000, 16, false); }
QByteArray Nm5000EightBit() { return crafted::NmDynamicFile(5000, 8, false); }
QByteArray Nm3000Blank() { return crafted::NmDynamicFile(3000, 16, true); }

const Case kCases[] = {
    {"read 20 MB of 1x1 frames", Frames, Load::Header, 64},
    {"open 20 MB of 1x1 frames (decode all)", Frames, Load::Decode, 64},
    {"read 20 MB of empty items", Items, Load::Header, 200},
    {"decode 750-byte JPEG claiming 46340x46340", Jpeg, Load::Decode, 16},
    {"decode 826-byte RLE claiming 46340x46340", Rle, Load::Decode, 16},
    {"decode JPEG 2000 file of a few hundred bytes claiming 46340x46340", Jpeg2000, Load::Decode, 16},
    {"open 3 KB of 1x1 palette frames with 65536-entry tables (decode all)", PaletteFrames, Load::Decode, 16},
    {"decode JPEG 2000 frame declaring 63745 tiles", TileGridFrame, Load::Decode, 16},
    {"open 194-byte .j2k picture declaring 63745 tiles", TileGridPicture, Load::Picture, 16},
    {"open 25 KB of 25,000 1x1 frames in a document", TinyFrames25000, Load::Document, 16},
    {"open 100 KB of 50,000 16-bit 1x1 frames in a document", TinyFrames50000Of16Bits, Load::Document, 16},
    {"open 7,500 1x1 frames (7.8 KB) in a document", TinyFrames7500, Load::Document, 64},
    {"open a 10,000-frame cine of 64x64 (41 MB) in a document", Cine10000Of64, Load::Document, 256},
    {"open NM 5,000 16-bit frames of 64x64, gdcmconv --j2k", Nm5000, Load::Document, 128, "gdcmconv", "--j2k"},
    {"open NM 10,000 16-bit frames of 64x64, dcmcjpeg +e1", Nm10000, Load::Document, 192, "dcmcjpeg", "+e1"},
    {"open NM 20,000 16-bit frames of 64x64, dcmcjpeg +el", Nm20000, Load::Document, 384, "dcmcjpeg", "+el"},
    {"open NM 20,000 16-bit frames of 64x64, dcmcrle", Nm20000, Load::Document, 384, "dcmcrle"},
    {"open NM 5,000 8-bit frames of 64x64, dcmcjpeg +eb", Nm5000EightBit, Load::Document, 96, "dcmcjpeg", "+eb"},
    {"open NM 3,000 blank 16-bit frames of 64x64, gdcmconv --j2k", Nm3000Blank, Load::Document, 96, "gdcmconv", "--j2k"},
};

void BM_PeakResident(benchmark::State& state)
{
    const Case& c = kCases[state.range(0)];
    state.SetLabel(c.name);
    QTemporaryDir dir;
    const QString path = dir.filePath(c.load == Load::Picture ? QStringLiteral("case.j2k") : QStringLiteral("case.dcm"));
    {
        const QString made = c.encoder ? dir.filePath(QStringLiteral("native.dcm")) : path;
        QFile f(made);
        const QByteArray bytes = c.make();
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
            state.SkipWithError("cannot write the input");
            return;
        }
        f.close();
        if (c.encoder) {
            QStringList arguments;
            if (c.encoderOption)
                arguments << QString::fromLatin1(c.encoderOption);
            QProcess encoder;
            encoder.start(QString::fromLatin1(c.encoder), arguments << made << path);
            if (!encoder.waitForFinished(600000) || encoder.exitStatus() != QProcess::NormalExit || encoder.exitCode() != 0) {
                state.SkipWithError("the reference encoder did not run");
                return;
            }
            QFile::remove(made);
        }
        state.counters["file_bytes"] = double(QFileInfo(path).size());
    }
    uint64_t growth = 0;
    bool loaded = false;
    bool reported = true;
    uint64_t cpu = 0;
    for (auto _ : state) {
        reported = PeakGrowth([&] {
            if (c.load == Load::Document) {
                ScopedServices services;
                COrlinDICOMDoc document;
                return document.OnOpenDocument(path);
            }
            if (c.load == Load::Decode) {
                CDicomFile file;
                return file.Open(path, true) && file.GetFrame(0) != nullptr;
            }
            if (c.load == Load::Picture)
                return ReadJpeg2000File(path) != nullptr;
            CDicomHeader header;
            return header.ReadFile(path);
        }, growth, loaded, cpu);
    }
    if (!reported) {
        // A crash or a kill for memory must not read as a growth of 0 within the bound.
        state.SkipWithError("the load's child process ended without reporting");
        return;
    }
    std::fprintf(stderr, "%s: peak growth %.1f MiB (bound %llu MiB, %s), %.2f s of processor time, %s\n", c.name,
                 double(growth) / kMiB, static_cast<unsigned long long>(c.boundMiB),
                 kBoundsApply ? "checked" : "not checked in this build", double(cpu) / 1e6,
                 loaded ? "loaded" : "refused or failed");
    state.counters["peak_growth_MiB"] = double(growth) / kMiB;
    state.counters["cpu_s"] = double(cpu) / 1e6;
    state.counters["bound_MiB"] = double(c.boundMiB);
    state.counters["bound_checked"] = kBoundsApply ? 1 : 0;
    state.counters["loaded"] = loaded ? 1 : 0;
    if (kBoundsApply && growth > c.boundMiB * kMiB)
        state.SkipWithError("peak resident size above its bound");
}

// ---- Large frames and values against the memory figure ----
//
// The program's open of a file (COrlinDICOMDoc::OnOpenDocument) in a child: the growth of its peak
// resident size, and of its resident size once the load is done, against the figure the open dialog
// shows (CDicomFile::WeighedEstimateOf) and the frames' own bytes. Bounds of bench/README.md: the peak
// no more than the figure + 100 MiB, what stays no more than the frames, the elements and values as
// the figure counts them, + 100 MiB.

QByteArray Bytes(const std::vector<uint8_t>& v)
{
    return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size()));
}

std::vector<uint8_t> RampPlane(uint32_t side, uint32_t seed)
{
    std::vector<uint8_t> p(size_t(side) * side);
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = uint8_t(((i % side) / 16 + (i / side) / 32 + seed) & 0xFF);
    return p;
}

QByteArray RleFramesFile(uint32_t side, uint32_t frames, uint16_t bits)
{
    crafted::Stream s = crafted::ImageModule(side, side, bits, bits, frames);
    s.Header(0x7FE0, 0x0010, "OB", 0xFFFFFFFFu).Item(0);
    for (uint32_t k = 0; k < frames; ++k) {
        const std::vector<uint8_t> plane = RampPlane(side, k);
        std::vector<const uint8_t*> planes{plane.data()};
        if (bits == 16)
            planes.insert(planes.begin(), plane.data());
        const QByteArray fragment = Bytes(EncodeRleSegments(planes, side, side));
        s.Item(uint32_t(fragment.size())).Raw(fragment);
    }
    s.SequenceEnd();
    return crafted::Part10(crafted::kRle, s.bytes);
}

QByteArray Rle16384() { return RleFramesFile(16384, 1, 8); }
QByteArray Rle12288() { return RleFramesFile(12288, 1, 8); }
QByteArray Rle8192Of16Bits() { return RleFramesFile(8192, 1, 16); }
QByteArray Rle8Of4096() { return RleFramesFile(4096, 8, 8); }

QByteArray BaselineJpeg16384()
{
    constexpr uint32_t kSide = 16384;
    std::vector<uint8_t> stream;
    if (!EncodeJpegStream(RampPlane(kSide, 0).data(), int32_t(kSide), int32_t(kSide), 8, 90, stream))
        return {};
    crafted::Stream s = crafted::ImageModule(kSide, kSide, 8, 8, 1);
    return crafted::Part10("1.2.840.10008.1.2.4.50", s.bytes + crafted::Encapsulated(Bytes(stream)));
}

// Tiles of 512 x 512 that hold empty packets, the file padded with a private value to the bytes a
// coded picture of this size has (0.7 MB): its weighing answers for it.
QByteArray Jpeg2000Tiles16384()
{
    constexpr uint32_t kSide = 16384, kTile = 512;
    std::vector<uint16_t> all;
    for (uint32_t t = 0; t < (kSide / kTile) * (kSide / kTile); ++t)
        all.push_back(uint16_t(t));
    QByteArray stream = crafted::Jpeg2000EmptyPacketTiles(kSide, kTile, all);
    if (stream.size() % 2)
        stream.append('\0');
    crafted::Stream s = crafted::ImageModule(kSide, kSide, 8, 8, 1);
    constexpr uint32_t kPadding = 700 * 1000;
    s.Header(0x0029, 0x1010, "OB", kPadding).Raw(QByteArray(kPadding, '\0'));
    return crafted::Part10("1.2.840.10008.1.2.4.90", s.bytes + crafted::Encapsulated(stream));
}

QByteArray PrivateValues(uint32_t count, uint32_t bytes) { return crafted::PrivateValuesFile(count, bytes); }
QByteArray Values2000Of64KiB() { return PrivateValues(2000, 64 * 1024); }
QByteArray Values30000Of4KiB() { return PrivateValues(30000, 4 * 1024); }
// About 120 MB of values each side of the sizes where an element's room, the figure's count and
// the sharing of copies used to change (1 KiB, 4 KiB), and a million values of two bytes (their
// elements are the cost).
QByteArray Values120000Of1022() { return PrivateValues(120000, 1022); }
QByteArray Values120000Of1024() { return PrivateValues(120000, 1024); }
QByteArray Values60000Of2048() { return PrivateValues(60000, 2048); }
QByteArray Values30000Of4094() { return PrivateValues(30000, 4094); }
QByteArray Values1000000Of2() { return PrivateValues(1000000, 2); }

struct FigureCase
{
    const char* name;
    QByteArray (*make)();
    uint64_t frameBytes;  // the frames shown
};

const FigureCase kFigureCases[] = {
    {"RLE 16384 x 16384 8-bit, one frame", Rle16384, uint64_t(16384) * 16384},
    {"baseline JPEG 16384 x 16384 8-bit, one frame", BaselineJpeg16384, uint64_t(16384) * 16384},
    {"JPEG 2000 16384 x 16384 in 1,024 tiles of 512 x 512", Jpeg2000Tiles16384, uint64_t(16384) * 16384},
    {"RLE 12288 x 12288 8-bit, one frame", Rle12288, uint64_t(12288) * 12288},
    {"RLE 8192 x 8192 16-bit, one frame", Rle8192Of16Bits, uint64_t(8192) * 8192 * 2},
    {"RLE eight frames of 4096 x 4096 8-bit", Rle8Of4096, uint64_t(4096) * 4096 * 8},
    {"2,000 private values of 64 KiB beside 512 x 512", Values2000Of64KiB, 512 * 512 * 2},
    {"30,000 private values of 4 KiB beside 512 x 512", Values30000Of4KiB, 512 * 512 * 2},
    {"30,000 private values of 4,094 bytes beside 512 x 512", Values30000Of4094, 512 * 512 * 2},
    {"60,000 private values of 2,048 bytes beside 512 x 512", Values60000Of2048, 512 * 512 * 2},
    {"120,000 private values of 1,024 bytes beside 512 x 512", Values120000Of1024, 512 * 512 * 2},
    {"120,000 private values of 1,022 bytes beside 512 x 512", Values120000Of1022, 512 * 512 * 2},
    {"1,000,000 private values of 2 bytes beside 512 x 512", Values1000000Of2, 512 * 512 * 2},
};

void BM_PeakAgainstFigure(benchmark::State& state)
{
    const FigureCase& c = kFigureCases[state.range(0)];
    state.SetLabel(c.name);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("case.dcm"));
    {
        QFile f(path);
        const QByteArray bytes = c.make();
        if (bytes.isEmpty() || !f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
            state.SkipWithError("cannot write the input");
            return;
        }
    }
    // Weighed in a child of its own: the heap the weighing leaves resident here would be taken up
    // again by the load's child unseen (its pages already counted before the load).
    struct Weights
    {
        uint64_t figure, elements;
    } weights{};
    if (!bench::FromChild<Weights>([&] {
            CDicomFile header;
            const bool read = header.ReadHeader(path);
            return Weights{CDicomFile::WeighedEstimateOf(path), read ? header.GetHeldValueBytes() : 0};
        }, weights)) {
        state.SkipWithError("the weighing's child process ended without reporting");
        return;
    }
    const uint64_t figure = weights.figure;
    struct Report
    {
        uint64_t peak, kept, loaded, cpu;
    } in{};
    bool reported = true;
    for (auto _ : state) {
        reported = bench::FromChild<Report>([&] {
            const uint64_t before = bench::StatusKiB("VmRSS:");
            const uint64_t cpuBefore = bench::ProcessorMicroseconds();
            ScopedServices services;
            COrlinDICOMDoc document;
            const bool ok = document.OnOpenDocument(path);
            const uint64_t cpu = bench::ProcessorMicroseconds() - cpuBefore;
            const uint64_t after = bench::StatusKiB("VmRSS:");
            const uint64_t peak = bench::StatusKiB("VmHWM:");
            return Report{peak > before ? (peak - before) * 1024 : 0, after > before ? (after - before) * 1024 : 0,
                          ok ? 1u : 0u, cpu};
        }, in);
    }
    if (!reported) {
        state.SkipWithError("the load's child process ended without reporting");
        return;
    }
    // What stays is the frames and what the figure counts for the elements and their values.
    const uint64_t peakBound = figure + 100 * kMiB, keptBound = c.frameBytes + weights.elements + 100 * kMiB;
    std::fprintf(stderr,
                 "%s: figure %.1f MiB (elements and values %.1f), peak growth %.1f MiB (bound %.1f), kept %.1f MiB "
                 "(bound %.1f), %.2f s of processor time, %s\n",
                 c.name, double(figure) / kMiB, double(weights.elements) / kMiB, double(in.peak) / kMiB,
                 double(peakBound) / kMiB, double(in.kept) / kMiB, double(keptBound) / kMiB, double(in.cpu) / 1e6,
                 in.loaded ? "loaded" : "refused or failed");
    state.counters["figure_MiB"] = double(figure) / kMiB;
    state.counters["elements_MiB"] = double(weights.elements) / kMiB;
    state.counters["peak_growth_MiB"] = double(in.peak) / kMiB;
    state.counters["kept_MiB"] = double(in.kept) / kMiB;
    state.counters["cpu_s"] = double(in.cpu) / 1e6;
    state.counters["loaded"] = in.loaded ? 1 : 0;
    if (kBoundsApply && (in.peak > peakBound || in.kept > keptBound || in.loaded == 0))
        state.SkipWithError("peak or kept memory above its bound, or the file did not load");
}
}

BENCHMARK(BM_PeakResident)->DenseRange(0, int(std::size(kCases)) - 1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeakAgainstFigure)
    ->DenseRange(0, int(std::size(kFigureCases)) - 1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (!kBoundsApply)
        std::fprintf(stderr, "The bounds hold for a Release build without sanitizers; this build only reports "
                             "the figures (configure with -DCMAKE_BUILD_TYPE=Release to check them).\n");
    return bench::RunBenchmarks(argc, argv);
}
