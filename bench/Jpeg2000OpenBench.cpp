// Opening a JPEG 2000 picture file and drawing it (`ReadJpeg2000File`, then `RenderDisplayImage`)
// beside OpenJPEG's own decode of the same code stream (the library called directly: header,
// decode, end, as `opj_decompress` times it), alternating within each iteration so both see the
// same machine load. The input is written by opj_compress when the bench starts: a 36865 x 1024
// signed 16-bit picture (a smooth pattern with a little noise) in 145 tiles of 256 x 1024, at 20:1.
// ORLINVIEW_BENCH_J2K names another file. Then the same beside OpenJPEG on one thread for 8192 x 8192
// pictures, grey and colour, in 64 x 64 tiles at 500:1 (opj_compress, kept in bench-inputs/).
// Beside it, the refusal of the 194-byte stream that declares 63,745 tiles, as a .j2k picture and as
// a DICOM frame, against OpenJPEG's reading of its header alone (what the open cost before).
// Then the fuzz seeds of a few bytes that decoded to far more than they hold: a .jp2 palette of
// 255 channels, 1024 components of which three are shown, 32768 x 32768 in 82 bytes, each opened
// as a picture (one input a run with --benchmark_filter, so /usr/bin/time gives its memory).
// Then the refusal of the streams whose coding style asks for far more than their bytes (a code-block
// for every sample; 268 million packets), as pictures and frames, with the growth of the peak
// resident memory, and OpenJPEG's own decode of them (what the open cost before).

#include "ProcessFigures.h"
#include "common/CraftedFiles.h"
#include "common/CraftedJpeg2000.h"
#include "imaging/CDicomFile.h"
#include "imaging/MCBitmap.h"
#include "imaging/MCImage.h"
#include "imaging/OpenJpegStream.h"
#include "imaging/PictureFiles.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <memory>
#include <string>

namespace {

// The encoder's picture, written once a run (an empty path when opj_compress fails). A crafted
// stream of a few hundred bytes declaring the same picture is refused: its bytes cannot hold it.
QString EncodedWidePicture()
{
    constexpr int kWidth = 36865, kHeight = 1024;
    static QTemporaryDir dir;
    const QString raw = dir.filePath(QStringLiteral("wide.raw")), out = dir.filePath(QStringLiteral("wide.j2k"));
    QByteArray samples(qsizetype(kWidth) * kHeight * 2, Qt::Uninitialized);
    std::uint32_t noise = 1;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const int v = int(800.0 * std::sin(x / 300.0) * std::cos(y / 50.0)) + int(noise >> 27) - 16;
            const qsizetype at = (qsizetype(y) * kWidth + x) * 2;
            samples[at] = char((v >> 8) & 0xFF);  // big-endian, as opj_compress reads .raw
            samples[at + 1] = char(v & 0xFF);
        }
    QFile file(raw);
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly) || file.write(samples) != samples.size())
        return {};
    file.close();
    QProcess encoder;
    encoder.start(QStringLiteral("opj_compress"),
                  {QStringLiteral("-i"), raw, QStringLiteral("-o"), out, QStringLiteral("-F"),
                   QStringLiteral("%1,%2,1,16,s").arg(kWidth).arg(kHeight), QStringLiteral("-t"),
                   QStringLiteral("256,1024"), QStringLiteral("-r"), QStringLiteral("20")});
    if (!encoder.waitForFinished(600000) || encoder.exitStatus() != QProcess::NormalExit || encoder.exitCode() != 0)
        return {};
    return out;
}

QString InputPath()
{
    if (const char* path = std::getenv("ORLINVIEW_BENCH_J2K"); path && *path)
        return QString::fromLocal8Bit(path);
    static const QString encoded = EncodedWidePicture();
    return encoded;
}

bool IsJp2(const QString& path)
{
    return path.endsWith(QLatin1String(".jp2"), Qt::CaseInsensitive);
}

// The library's decode of the whole picture, as its own tool does it; false on any failure.
bool OpenJpegDecode(const QByteArray& bytes, bool jp2, OpenJpegImagePtr& image)
{
    OpenJpegCodecPtr codec(opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    if (!codec)
        return false;
    SilenceOpenJpeg(codec.get());
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(codec.get(), &parameters))
        return false;
    OpenJpegInput input{reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::uint64_t(bytes.size()), 0};
    OpenJpegStreamPtr stream = CreateOpenJpegReadStream(input);
    if (!stream)
        return false;
    opj_image_t* raw = nullptr;
    const bool header = opj_read_header(stream.get(), codec.get(), &raw);
    image.reset(raw);
    return header && opj_decode(codec.get(), stream.get(), image.get())
        && opj_end_decompress(codec.get(), stream.get());
}

double Milliseconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// Opens and draws the picture at `path` beside OpenJPEG's decode of it on one thread, alternating.
void OpenAndDrawBesideOpenJpeg(benchmark::State& state, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        state.SkipWithError("input not found");
        return;
    }
    const QByteArray bytes = file.readAll();
    double open = 0.0;
    double draw = 0.0;
    double openJpeg = 0.0;
    // Processor time (every thread) and the growth of the peak resident memory of each side.
    double oursCpu = 0.0, openJpegCpu = 0.0;
    long oursPeak = 0, openJpegPeak = 0;
    const auto cpuSince = [](std::uint64_t us) { return double(bench::ProcessorMicroseconds() - us) / 1000.0; };
    const auto peakSince = [](long kib) { return long(bench::StatusKiB("VmHWM:")) - kib; };
    // What is made is freed outside the timed parts, on both sides.
    auto timeOpenJpeg = [&] {
        OpenJpegImagePtr image;
        bench::ResetPeakResident();
        const long resident = long(bench::StatusKiB("VmRSS:"));
        const std::uint64_t cpu = bench::ProcessorMicroseconds();
        const auto start = std::chrono::steady_clock::now();
        const bool decoded = OpenJpegDecode(bytes, IsJp2(path), image);
        openJpeg += Milliseconds(start);
        openJpegCpu += cpuSince(cpu);
        openJpegPeak = std::max(openJpegPeak, peakSince(resident));
        if (decoded)
            benchmark::DoNotOptimize(image->comps[0].data);
        return decoded;
    };
    auto timeOurs = [&] {
        bench::ResetPeakResident();
        const long resident = long(bench::StatusKiB("VmRSS:"));
        const std::uint64_t cpu = bench::ProcessorMicroseconds();
        auto start = std::chrono::steady_clock::now();
        const std::unique_ptr<MCImage> image = ReadJpeg2000File(path);
        open += Milliseconds(start);
        if (!image)
            return false;
        start = std::chrono::steady_clock::now();
        const QImage picture = RenderDisplayImage(*image, false);
        draw += Milliseconds(start);
        oursCpu += cpuSince(cpu);
        oursPeak = std::max(oursPeak, peakSince(resident));
        benchmark::DoNotOptimize(picture.constBits());
        return !picture.isNull();
    };
    // Each goes first every other time (four rounds a repetition): the one after gets the memory
    // the first just gave back.
    bool oursFirst = false;
    for (auto _ : state) {
        const bool done = oursFirst ? timeOurs() && timeOpenJpeg() : timeOpenJpeg() && timeOurs();
        if (!done) {
            state.SkipWithError("the input was not decoded and drawn by both");
            return;
        }
        oursFirst = !oursFirst;
    }
    const double n = double(std::max<std::int64_t>(1, std::int64_t(state.iterations())));
    state.counters["open_ms"] = open / n;
    state.counters["draw_ms"] = draw / n;
    state.counters["openjpeg_ms"] = openJpeg / n;
    state.counters["ours_to_openjpeg"] = openJpeg > 0.0 ? (open + draw) / openJpeg : 0.0;
    state.counters["ours_cpu_ms"] = oursCpu / n;
    state.counters["openjpeg_cpu_ms"] = openJpegCpu / n;
    state.counters["ours_peak_MiB"] = double(oursPeak) / 1024.0;
    state.counters["openjpeg_peak_MiB"] = double(openJpegPeak) / 1024.0;
}

void BM_OpenAndDrawBesideOpenJpeg(benchmark::State& state)
{
    OpenAndDrawBesideOpenJpeg(state, InputPath());
}

// An 8192 x 8192 picture, grey (0) or colour (1), in 16,384 tiles of 64 x 64 at 500:1, written by
// opj_compress from a generated picture once and kept beside the bench program: the encoder
// takes half a minute. An empty path when it fails.
QString SmallTilesPicture(bool colour)
{
    constexpr int kSide = 8192;
    const std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "bench-inputs";
    const QString dir = QString::fromStdString(folder.string());
    const QString name = colour ? QStringLiteral("small-tiles-colour") : QStringLiteral("small-tiles-grey");
    const QString out = dir + QLatin1Char('/') + name + QStringLiteral(".j2k");
    if (QFile::exists(out))
        return out;
    std::filesystem::create_directories(folder);
    const QString raw = dir + QLatin1Char('/') + name + (colour ? QStringLiteral(".ppm") : QStringLiteral(".pgm"));
    // Written aside and renamed once whole; the encoder knows the form by the name's ending.
    const QString partial = dir + QLatin1Char('/') + name + QStringLiteral("-partial.j2k");
    const int channels = colour ? 3 : 1;
    QByteArray picture = QByteArray(colour ? "P6\n" : "P5\n") + QByteArray::number(kSide) + ' ' + QByteArray::number(kSide)
        + "\n255\n";
    const qsizetype head = picture.size();
    picture.resize(head + qsizetype(kSide) * kSide * channels);
    std::uint32_t noise = 1;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const int r = std::clamp(127 + int(100.0 * std::sin(x / 200.0) * std::cos(y / 150.0)) + int(noise >> 28) - 8, 0, 255);
            const int g = (x * 255 / kSide) ^ (y * 255 / kSide);
            const int b = 127 + int(120.0 * std::cos((x + y) / 300.0));
            char* p = picture.data() + head + (qsizetype(y) * kSide + x) * channels;
            p[0] = char(r);
            if (colour) {
                p[1] = char(g);
                p[2] = char(b);
            }
        }
    QFile file(raw);
    if (!file.open(QIODevice::WriteOnly) || file.write(picture) != picture.size())
        return {};
    file.close();
    QProcess encoder;
    encoder.start(QStringLiteral("opj_compress"), {QStringLiteral("-i"), raw, QStringLiteral("-o"), partial,
                                                   QStringLiteral("-t"), QStringLiteral("64,64"), QStringLiteral("-r"),
                                                   QStringLiteral("500")});
    const bool encoded = encoder.waitForFinished(-1) && encoder.exitStatus() == QProcess::NormalExit && encoder.exitCode() == 0;
    QFile::remove(raw);
    if (!encoded || !QFile::rename(partial, out))
        return {};
    return out;
}

void BM_SmallTilesBesideOpenJpeg(benchmark::State& state)
{
    const bool colour = state.range(0) == 1;
    const QString path = SmallTilesPicture(colour);
    if (path.isEmpty()) {
        state.SkipWithError("opj_compress did not write the input");
        return;
    }
    state.SetLabel(colour ? "8192 x 8192 colour, 64 x 64 tiles, 500:1" : "8192 x 8192 grey, 64 x 64 tiles, 500:1");
    OpenAndDrawBesideOpenJpeg(state, path);
}

// OpenJPEG's header reading alone; false when it refuses the header.
bool OpenJpegHeader(const QByteArray& bytes)
{
    OpenJpegCodecPtr codec(opj_create_decompress(OPJ_CODEC_J2K));
    SilenceOpenJpeg(codec.get());
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    OpenJpegInput input{reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::uint64_t(bytes.size()), 0};
    OpenJpegStreamPtr stream = CreateOpenJpegReadStream(input);
    opj_image_t* raw = nullptr;
    const bool read = opj_setup_decoder(codec.get(), &parameters) && stream
        && opj_read_header(stream.get(), codec.get(), &raw);
    opj_image_destroy(raw);
    return read;
}

void BM_RefuseDeclaredTileGrid(benchmark::State& state)
{
    QTemporaryDir dir;
    const QByteArray stream = crafted::HugeTileGridCodeStream();
    const QString path = dir.filePath(QStringLiteral("tiles.j2k"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(stream) != stream.size()) {
        state.SkipWithError("cannot write the input");
        return;
    }
    file.close();
    const QByteArray dicom = crafted::HugeTileGridJpeg2000File();
    double picture = 0.0, frame = 0.0, header = 0.0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        const bool opened = ReadJpeg2000File(path) != nullptr;
        picture += Milliseconds(start);
        start = std::chrono::steady_clock::now();
        CDicomFile series;
        const bool decoded = series.OpenFromMemory(dicom, true) && series.GetFrame(0) != nullptr;
        frame += Milliseconds(start);
        start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(OpenJpegHeader(stream));
        header += Milliseconds(start);
        if (opened || decoded) {
            state.SkipWithError("the stream was not refused");
            return;
        }
    }
    const double n = double(std::max<std::int64_t>(1, std::int64_t(state.iterations())));
    state.counters["picture_refused_ms"] = picture / n;
    state.counters["frame_refused_ms"] = frame / n;
    state.counters["openjpeg_header_ms"] = header / n;
}

const char* const kCostInputs[] = {
    "jp2-palette-of-255-channels.jp2",
    "j2k-1024-components-of-512x512.j2k",
    "j2k-32768x32768-in-82-bytes.j2k",
};

void BM_OpenCostInput(benchmark::State& state)
{
    const QString path = QStringLiteral(ORLINVIEW_SOURCE_DIR "/fuzz/seeds/PictureFiles/")
        + QLatin1String(kCostInputs[state.range(0)]);
    if (!QFile::exists(path)) {
        state.SkipWithError("input not found");
        return;
    }
    bool opened = false;
    for (auto _ : state)
        opened = ReadJpeg2000File(path) != nullptr;
    state.SetLabel(std::string(kCostInputs[state.range(0)]) + (opened ? ": opened" : ": refused"));
}

// The two streams of the coding style's refusal: 0, precincts of 2 samples over 1024 x 1024 (103
// bytes); 1, 4096 layers of one sample precincts over 256 x 256 (83 bytes).
QByteArray CodingInput(std::int64_t which, std::uint32_t& side)
{
    side = which == 0 ? 1024 : 256;
    return which == 0 ? crafted::Jpeg2000PrecinctsOfTwoSamples() : crafted::Jpeg2000LayersOfOneSamplePrecincts();
}

void BM_RefuseCodingBeyondTheBytes(benchmark::State& state)
{
    std::uint32_t side = 0;
    const QByteArray stream = CodingInput(state.range(0), side);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("coding.j2k"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(stream) != stream.size()) {
        state.SkipWithError("cannot write the input");
        return;
    }
    file.close();
    const QByteArray dicom = crafted::Part10("1.2.840.10008.1.2.4.90",
                                             crafted::ImageModule(side, side, 8, 8, 1).bytes + crafted::Encapsulated(stream));
    double picture = 0.0, frame = 0.0;
    long pictureGrowth = 0, frameGrowth = 0;
    for (auto _ : state) {
        bench::ResetPeakResident();
        long before = long(bench::StatusKiB("VmRSS:"));
        auto start = std::chrono::steady_clock::now();
        const bool opened = ReadJpeg2000File(path) != nullptr;
        picture += Milliseconds(start);
        pictureGrowth = std::max(pictureGrowth, long(bench::StatusKiB("VmHWM:")) - before);
        bench::ResetPeakResident();
        before = long(bench::StatusKiB("VmRSS:"));
        start = std::chrono::steady_clock::now();
        CDicomFile series;
        const bool decoded = series.OpenFromMemory(dicom, true) && series.GetFrame(0) != nullptr;
        frame += Milliseconds(start);
        frameGrowth = std::max(frameGrowth, long(bench::StatusKiB("VmHWM:")) - before);
        if (opened || decoded) {
            state.SkipWithError("the stream was not refused");
            return;
        }
    }
    const double n = double(std::max<std::int64_t>(1, std::int64_t(state.iterations())));
    state.counters["picture_refused_ms"] = picture / n;
    state.counters["frame_refused_ms"] = frame / n;
    state.counters["picture_peak_growth_kb"] = double(pictureGrowth);
    state.counters["frame_peak_growth_kb"] = double(frameGrowth);
}

// OpenJPEG's whole decode of the same streams: what opening them cost before (seconds).
void BM_OpenJpegDecodeOfCodingInputs(benchmark::State& state)
{
    std::uint32_t side = 0;
    const QByteArray stream = CodingInput(state.range(0), side);
    double decode = 0.0;
    long growth = 0;
    for (auto _ : state) {
        bench::ResetPeakResident();
        const long before = long(bench::StatusKiB("VmRSS:"));
        OpenJpegImagePtr image;
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(OpenJpegDecode(stream, false, image));
        decode += Milliseconds(start);
        growth = std::max(growth, long(bench::StatusKiB("VmHWM:")) - before);
    }
    const double n = double(std::max<std::int64_t>(1, std::int64_t(state.iterations())));
    state.counters["openjpeg_decode_ms"] = decode / n;
    state.counters["peak_growth_kb"] = double(growth);
}

} // namespace

BENCHMARK(BM_RefuseCodingBeyondTheBytes)->Arg(0)->Arg(1)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenJpegDecodeOfCodingInputs)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RefuseDeclaredTileGrid)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenAndDrawBesideOpenJpeg)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SmallTilesBesideOpenJpeg)->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenCostInput)->DenseRange(0, 2)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
