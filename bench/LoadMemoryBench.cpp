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
#include "imaging/CDicomFile.h"
#include "imaging/MCImage.h"
#include "imaging/PictureFiles.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <functional>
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
}

BENCHMARK(BM_PeakResident)->DenseRange(0, int(std::size(kCases)) - 1)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (!kBoundsApply)
        std::fprintf(stderr, "The bounds hold for a Release build without sanitizers; this build only reports "
                             "the figures (configure with -DCMAKE_BUILD_TYPE=Release to check them).\n");
    return bench::RunBenchmarks(argc, argv);
}
