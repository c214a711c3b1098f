// JPEG 2000 frames and pictures decoded on every core, and what a decode holds and leaves behind.
//
// BM_LoneFrameBesideOpenJpeg/threads: a DICOM file of one 8000 x 8000 12-bit frame, written by
// pydicom (native) and then `gdcmconv --j2k` when the bench starts (ORLINVIEW_BENCH_J2K_FRAME names
// another one-frame file), opened with its frame decoded (`CDicomFile::Open` with every frame,
// `GetFrame(0)`) with the threads a lone frame is given (0: one per core) or one, beside
// `opj_decompress -threads 8` on the same code stream (the tool run as a program, its output a
// .raw file in a temporary folder), alternating within each iteration.
//
// BM_CutFrameRefused/cut: one 14656 x 14656 8-bit frame in one tile whose code stream ends right
// after its tile-part, without its end marker (as edge-j2k97-g8-100k-noeoc-fails.dcm), padded to
// the bytes its frame's weight asks for: the decoder decodes the whole tile, then fails it. Arg 1:
// the open and the frame's decode of that file; arg 0: the same stream with its end marker, which
// the decoder takes (what the failing file cost before it was refused unread).
//
// BM_NamedFiles/k: the k-th file of ORLINVIEW_BENCH_J2K_FILES opened as the program opens it.
//
// BM_MostlyAbsentTiles/present: a 16384 x 16384 8-bit .j2k picture in 4,096 tiles of 256 x 256 of
// which the stream holds the first `present` (one empty packet each), padded to the bytes its
// weight asks for, opened with `ReadJpeg2000File`: processor time (every thread) and the resident
// memory left once the picture is let go.
#include "ProcessFigures.h"
#include "common/CraftedJpeg2000.h"
#include "imaging/CDicomFile.h"
#include "imaging/MCImage.h"
#include "imaging/PictureFiles.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace
{
double Milliseconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

bool RunProgram(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, arguments);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

struct LoneFrame
{
    QString dicom;   // the one-frame DICOM file
    QString stream;  // its code stream alone, for opj_decompress
};

// The DICOM file and its code stream, made once a run; empty paths when a tool fails.
const LoneFrame& LoneFrameInputs(const QTemporaryDir& dir)
{
    static const LoneFrame made = [&dir] {
        LoneFrame f;
        const char* given = std::getenv("ORLINVIEW_BENCH_J2K_FRAME");
        const QString native = dir.filePath(QStringLiteral("native.dcm"));
        const QString dicom = given && *given ? QString::fromLocal8Bit(given) : dir.filePath(QStringLiteral("j2k.dcm"));
        const QString stream = dir.filePath(QStringLiteral("frame.j2k"));
        const QString make = QStringLiteral(R"(
import sys, numpy as np, pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, generate_uid
n = 8000
y, x = np.mgrid[0:n, 0:n]
noise = np.random.default_rng(1).integers(0, 16, (n, n))
v = ((2048 + 1500 * np.sin(x / 300.0) * np.cos(y / 170.0) + noise).astype(np.uint16)) & 0xFFF
ds = Dataset()
ds.file_meta = FileMetaDataset()
ds.file_meta.MediaStorageSOPClassUID = '1.2.840.10008.5.1.4.1.1.7'
ds.file_meta.MediaStorageSOPInstanceUID = generate_uid()
ds.file_meta.TransferSyntaxUID = ExplicitVRLittleEndian
ds.SOPClassUID = ds.file_meta.MediaStorageSOPClassUID
ds.SOPInstanceUID = ds.file_meta.MediaStorageSOPInstanceUID
ds.Modality = 'OT'
ds.StudyInstanceUID = generate_uid()
ds.SeriesInstanceUID = generate_uid()
ds.SamplesPerPixel = 1
ds.PhotometricInterpretation = 'MONOCHROME2'
ds.Rows = n
ds.Columns = n
ds.BitsAllocated = 16
ds.BitsStored = 12
ds.HighBit = 11
ds.PixelRepresentation = 0
ds.PixelData = v.tobytes()
ds.save_as(sys.argv[1], write_like_original=False)
)");
        const QString extract = QStringLiteral(R"(
import sys, pydicom
from pydicom.encaps import generate_pixel_data_frame
ds = pydicom.dcmread(sys.argv[1])
open(sys.argv[2], 'wb').write(next(generate_pixel_data_frame(ds.PixelData)))
)");
        if (!(given && *given)
            && (!RunProgram(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), make, native})
                || !RunProgram(QStringLiteral("gdcmconv"), {QStringLiteral("--j2k"), native, dicom})))
            return f;
        QFile::remove(native);
        if (!RunProgram(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), extract, dicom, stream}))
            return f;
        f.dicom = dicom;
        f.stream = stream;
        return f;
    }();
    return made;
}

void BM_LoneFrameBesideOpenJpeg(benchmark::State& state)
{
    static QTemporaryDir dir;
    const LoneFrame& input = LoneFrameInputs(dir);
    if (input.dicom.isEmpty()) {
        state.SkipWithError("the one-frame file was not made (pydicom, gdcmconv)");
        return;
    }
    const int threads = int(state.range(0));
    const QString out = dir.filePath(QStringLiteral("out.raw"));
    double ours = 0.0, openJpeg = 0.0, oursCpu = 0.0;
    long oursPeak = 0;
    auto timeOurs = [&] {
        bench::ResetPeakResident();
        const long resident = long(bench::StatusKiB("VmRSS:"));
        const std::uint64_t cpu = bench::ProcessorMicroseconds();
        const auto start = std::chrono::steady_clock::now();
        CDicomFile file;
        file.SetDecodeThreads(threads);
        const bool decoded = file.Open(input.dicom, true) && file.GetFrame(0) != nullptr;
        ours += Milliseconds(start);
        oursCpu += double(bench::ProcessorMicroseconds() - cpu) / 1000.0;
        oursPeak = std::max(oursPeak, long(bench::StatusKiB("VmHWM:")) - resident);
        return decoded;
    };
    auto timeOpenJpeg = [&] {
        QFile::remove(out);
        const auto start = std::chrono::steady_clock::now();
        const bool decoded = RunProgram(QStringLiteral("opj_decompress"),
                                        {QStringLiteral("-i"), input.stream, QStringLiteral("-o"), out,
                                         QStringLiteral("-threads"), QStringLiteral("8")});
        openJpeg += Milliseconds(start);
        return decoded;
    };
    bool oursFirst = false;
    for (auto _ : state) {
        const bool done = oursFirst ? timeOurs() && timeOpenJpeg() : timeOpenJpeg() && timeOurs();
        if (!done) {
            state.SkipWithError("the frame was not decoded by both");
            return;
        }
        oursFirst = !oursFirst;
    }
    const double n = double(std::max<std::int64_t>(1, std::int64_t(state.iterations())));
    state.counters["ours_ms"] = ours / n;
    state.counters["opj_decompress_8_ms"] = openJpeg / n;
    state.counters["ours_to_opj"] = openJpeg > 0.0 ? ours / openJpeg : 0.0;
    state.counters["ours_cpu_ms"] = oursCpu / n;
    state.counters["ours_peak_MiB"] = double(oursPeak) / 1024.0;
}

// A code stream of side x side 8-bit samples in tiles of `tile` (0: one tile), the first `present`
// tiles held (an empty packet each), padded with comments to `bytes` at least; `ended`: with its
// end marker.
QByteArray PaddedStream(std::uint32_t side, std::uint32_t tile, std::uint32_t present, int bytes, bool ended)
{
    crafted::Jpeg2000Coding c;
    c.width = c.height = side;
    c.tileWidth = c.tileHeight = tile;
    c.blockWidth = c.blockHeight = 6;
    c.tilesWritten = present;
    for (int padded = 0; padded < bytes; padded += 60000)
        c.mainMarkers += crafted::Jpeg2000Marker(0xFF64, QByteArray("\x00\x01", 2) + QByteArray(60000 - 2, 'x'));
    QByteArray stream = crafted::Jpeg2000CodeStream(c);
    if (!ended)
        stream.chop(2);
    return stream;
}

void BM_CutFrameRefused(benchmark::State& state)
{
    constexpr std::uint32_t kSide = 14656;
    static QTemporaryDir dir;
    const bool cut = state.range(0) != 0;
    const QString path = dir.filePath(cut ? QStringLiteral("cut.dcm") : QStringLiteral("ended.dcm"));
    if (!WriteFile(path, crafted::Jpeg2000FrameFile(PaddedStream(kSide, 0, 1, 102000, !cut), kSide, kSide))) {
        state.SkipWithError("not written");
        return;
    }
    double cpu = 0.0;
    long peak = 0;
    bool shown = false;
    for (auto _ : state) {
        bench::ResetPeakResident();
        const long resident = long(bench::StatusKiB("VmRSS:"));
        const std::uint64_t before = bench::ProcessorMicroseconds();
        CDicomFile file;
        file.SetDecodeThreads(0);
        shown = file.Open(path, true) && file.GetFrame(0) != nullptr;
        cpu += double(bench::ProcessorMicroseconds() - before) / 1000.0;
        peak = std::max(peak, long(bench::StatusKiB("VmHWM:")) - resident);
    }
    const double n = double(std::max<std::int64_t>(1, std::int64_t(state.iterations())));
    state.counters["cpu_ms"] = cpu / n;
    state.counters["peak_growth_MiB"] = double(peak) / 1024.0;
    state.counters["shown"] = shown ? 1 : 0;
}

void BM_MostlyAbsentTiles(benchmark::State& state)
{
    constexpr std::uint32_t kSide = 16384;
    static QTemporaryDir dir;
    const auto present = std::uint32_t(state.range(0));
    const QString path = dir.filePath(QStringLiteral("absent-%1.j2k").arg(present));
    if (!WriteFile(path, PaddedStream(kSide, 256, present, 140000, true))) {
        state.SkipWithError("not written");
        return;
    }
    double cpu = 0.0;
    long peak = 0, left = 0;
    for (auto _ : state) {
        bench::ResetPeakResident();
        const long resident = long(bench::StatusKiB("VmRSS:"));
        const std::uint64_t before = bench::ProcessorMicroseconds();
        std::unique_ptr<MCImage> image = ReadJpeg2000File(path);
        cpu += double(bench::ProcessorMicroseconds() - before) / 1000.0;
        peak = std::max(peak, long(bench::StatusKiB("VmHWM:")) - resident);
        if (!image) {
            state.SkipWithError("not decoded");
            return;
        }
        image.reset();
        left = std::max(left, long(bench::StatusKiB("VmRSS:")) - resident);
    }
    const double n = double(std::max<std::int64_t>(1, std::int64_t(state.iterations())));
    state.counters["cpu_ms"] = cpu / n;
    state.counters["peak_growth_MiB"] = double(peak) / 1024.0;
    state.counters["left_MiB"] = double(left) / 1024.0;
}
// Each file named by ORLINVIEW_BENCH_J2K_FILES (paths separated by ':'), opened as the program
// opens it: a DICOM file with its frames decoded and frame 0 asked for (threads of a lone frame), a
// .j2k or .jp2 picture read whole. Processor time (every thread) and the growth of the peak
// resident memory; `shown` 1 when a frame or picture came out.
void BM_NamedFiles(benchmark::State& state)
{
    const char* names = std::getenv("ORLINVIEW_BENCH_J2K_FILES");
    const QStringList paths = QString::fromLocal8Bit(names ? names : "").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (state.range(0) >= paths.size()) {
        state.SkipWithError("no such file named");
        return;
    }
    const QString path = paths[int(state.range(0))];
    state.SetLabel(path.section(QLatin1Char('/'), -1).toStdString());
    double cpu = 0.0;
    long peak = 0;
    bool shown = false;
    for (auto _ : state) {
        bench::ResetPeakResident();
        const long resident = long(bench::StatusKiB("VmRSS:"));
        const std::uint64_t before = bench::ProcessorMicroseconds();
        if (path.endsWith(QLatin1String(".dcm"), Qt::CaseInsensitive)) {
            CDicomFile file;
            file.SetDecodeThreads(0);
            shown = file.Open(path, true) && file.GetFrame(0) != nullptr;
        } else {
            shown = ReadJpeg2000File(path) != nullptr;
        }
        cpu += double(bench::ProcessorMicroseconds() - before) / 1000.0;
        peak = std::max(peak, long(bench::StatusKiB("VmHWM:")) - resident);
    }
    const double n = double(std::max<std::int64_t>(1, std::int64_t(state.iterations())));
    state.counters["cpu_ms"] = cpu / n;
    state.counters["peak_growth_MiB"] = double(peak) / 1024.0;
    state.counters["shown"] = shown ? 1 : 0;
}
} // namespace

BENCHMARK(BM_NamedFiles)->DenseRange(0, 63)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoneFrameBesideOpenJpeg)->Arg(0)->Arg(1)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CutFrameRefused)->Arg(1)->Arg(0)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MostlyAbsentTiles)->Arg(8)->Arg(64)->Arg(4096)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
