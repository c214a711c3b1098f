// TIFF of 8192 x 8192 read as an open reads it (ReadPictureFile: every TIFF through libtiff), beside
// libtiff's own decode of the same file (every strip or tile into one buffer of the picture's decoded
// size) in the same run: grey of 8 and 16 bits, RGB of 8 and 16 bits (samples side by side and in
// planes), RGB with an alpha, JPEG YCbCr; uncompressed, LZW with differencing, Deflate tiles,
// PackBits big-endian, as tiffcp lays them out. And the small crafted files whose pieces ask far more
// of a decoder than their bytes (bench/tiff_crafted.py, common/CraftedTiffPieces.h): processor time
// and the peak memory of each open beside what the reader weighed it at, and libtiff's own read.

#include "BenchMain.h"
#include "common/CraftedTiffPieces.h"
#include "imaging/MCImage.h"
#include "imaging/PictureFiles.h"
#include "imaging/PixelMemory.h"
#include "imaging/TiffReader.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>

#include <tiffio.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kSide = 8192;

bool Run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QString Folder()
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/bench-tiff");
    QDir().mkpath(folder);
    return folder;
}

// The plain 8192 x 8192 pictures: a CT-like slice (smooth rings of 12-bit values with grain) as 16
// or 8-bit grey, and its colour forms (a channel each of the slice, turned and shifted), written
// uncompressed in strips of one row through libtiff; made once and kept beside the program.
QString Plain(const char* kind)
{
    const QString path = Folder() + QStringLiteral("/plain-%1.tif").arg(QLatin1String(kind));
    if (QFileInfo(path).isFile())
        return path;
    const std::string k = kind;
    const std::uint16_t bits = k == "grey16" || k.rfind("rgb16", 0) == 0 ? 16 : 8;
    const std::uint16_t samples = k.rfind("grey", 0) == 0 ? 1 : k == "rgba8" ? 4 : 3;
    // tiffcp puts samples of 8 bits alone in planes of their own: 16-bit planes are written so.
    const bool planes = k == "rgb16-planes";
    TIFF* tiff = TIFFOpen(QFile::encodeName(path + ".part").constData(), "w");
    if (tiff == nullptr)
        return {};
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kSide);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kSide);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, planes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 1);
    if (samples == 4) {
        const std::uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    const std::uint32_t inRow = planes ? 1 : samples;
    std::vector<std::uint8_t> row(std::size_t(kSide) * inRow * bits / 8);
    std::uint32_t seed = 7;
    bool ok = true;
    for (std::uint32_t plane = 0; plane < (planes ? samples : 1u); ++plane) {
        for (std::uint32_t y = 0; y < kSide && ok; ++y) {
            for (std::uint32_t x = 0; x < kSide; ++x)
                for (std::uint32_t s = plane; s < plane + inRow; ++s) {
                    seed = seed * 1103515245u + 12345u;
                    const double dx = double(x) - kSide / 2.0 + 300.0 * s, dy = double(y) - kSide / 2.0 - 200.0 * s;
                    const double r = std::sqrt(dx * dx + dy * dy);
                    std::uint32_t v = r > kSide * 0.45 ? (seed >> 28)
                                                       : std::uint32_t(1000 + 800 * std::sin(r / 90.0) + ((seed >> 24) & 63));
                    const std::size_t at = std::size_t(x) * inRow + s - plane;
                    if (bits == 16) {
                        const std::uint16_t w = std::uint16_t(v * 16);
                        std::memcpy(row.data() + 2 * at, &w, 2);
                    } else {
                        row[at] = std::uint8_t(v >> 4);
                    }
                }
            ok = TIFFWriteScanline(tiff, row.data(), y, std::uint16_t(plane)) >= 0;
        }
    }
    TIFFClose(tiff);
    if (!ok || !QFile::rename(path + ".part", path))
        return {};
    return path;
}

QString Picture(const char* name, const char* kind, const QStringList& layout)
{
    const QString path = Folder() + QStringLiteral("/%1.tif").arg(QLatin1String(name));
    if (QFileInfo(path).isFile())
        return path;
    const QString plain = Plain(kind);
    if (plain.isEmpty() || !Run(QStringLiteral("tiffcp"), QStringList(layout) << plain << path + ".part")
        || !QFile::rename(path + ".part", path))
        return {};
    return path;
}

// A picture's bytes from the memory our own pictures are kept in, not filled before the decoder
// writes them: libtiff decodes into what ours does.
struct Bytes
{
    std::uint8_t* data = nullptr;
    std::size_t size = 0;
    Bytes() = default;
    Bytes(const Bytes&) = delete;
    Bytes& operator=(Bytes&& other) noexcept
    {
        std::swap(data, other.data);
        std::swap(size, other.size);
        return *this;
    }
    ~Bytes()
    {
        if (data != nullptr)
            FreePixelMemory(data, size);
    }
    void Make(std::size_t n)
    {
        this->~Bytes();
        data = static_cast<std::uint8_t*>(AllocatePixelMemory(n));
        size = n;
    }
};

// libtiff's decode of every strip or tile (JPEG's YCbCr as RGB), into one buffer of the picture's
// decoded size (tiles' rows put in place).
bool LibtiffDecode(const QString& path, Bytes& picture, bool mapped = false)
{
    // Without mapping the file: on this machine a mapped file costs libtiff a page fault every 4 KiB.
    TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), mapped ? "r" : "rm");
    if (tiff == nullptr)
        return false;
    std::uint16_t photometric = 0, compression = 1;
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    if (photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG)
        TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    std::uint32_t width = 0, height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    bool ok = true;
    if (TIFFIsTiled(tiff)) {
        std::uint32_t tw = 0, th = 0;
        TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &th);
        const std::size_t tileRow = std::size_t(TIFFTileRowSize64(tiff));
        const std::size_t pixelBytes = tileRow / tw;
        const std::uint32_t planes = std::uint32_t(TIFFNumberOfTiles(tiff) / (((width + tw - 1) / tw) * ((height + th - 1) / th)));
        picture.Make(std::size_t(width) * height * pixelBytes * planes);
        std::vector<std::uint8_t> tile(std::size_t(TIFFTileSize(tiff)));
        for (std::uint32_t p = 0; p < planes; ++p)
            for (std::uint32_t y = 0; y < height && ok; y += th)
                for (std::uint32_t x = 0; x < width && ok; x += tw) {
                    ok = TIFFReadEncodedTile(tiff, TIFFComputeTile(tiff, x, y, 0, std::uint16_t(p)), tile.data(),
                                             tsize_t(tile.size())) >= 0;
                    const std::uint32_t rows = std::min(th, height - y), columns = std::min(tw, width - x);
                    std::uint8_t* plane = picture.data + std::size_t(p) * width * height * pixelBytes;
                    for (std::uint32_t r = 0; r < rows; ++r)
                        std::memcpy(plane + (std::size_t(y + r) * width + x) * pixelBytes, tile.data() + r * tileRow,
                                    std::size_t(columns) * pixelBytes);
                }
    } else {
        picture.Make(std::size_t(TIFFStripSize64(tiff)) * TIFFNumberOfStrips(tiff));
        std::uint8_t* at = picture.data;
        const std::uint8_t* end = at + picture.size;
        for (tstrip_t s = 0; s < TIFFNumberOfStrips(tiff) && ok; ++s) {
            const tmsize_t got = TIFFReadEncodedStrip(tiff, s, at, tmsize_t(end - at));
            ok = got >= 0;
            at += got;
        }
    }
    TIFFClose(tiff);
    return ok;
}

// Resident bytes now and at their peak since the peak was last set back.
std::uint64_t StatusBytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stoull(line.substr(std::strlen(field))) * 1024;
    return 0;
}

double ProcessorSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Cost
{
    double cpuSeconds = 0, peakMegabytes = 0;
    bool read = false;
};

// One run of `work` in a child process: its processor time, and how far its resident memory rose
// above what it was before it.
template <typename Work>
Cost CostInChild(Work work)
{
    int ends[2];
    if (pipe(ends) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        {
            std::ofstream("/proc/self/clear_refs") << "5";
        }
        const std::uint64_t before = StatusBytes("VmRSS:");
        const double start = ProcessorSeconds();
        Cost cost;
        {
            cost.read = work();
            cost.cpuSeconds = ProcessorSeconds() - start;
            const std::uint64_t peak = StatusBytes("VmHWM:");
            cost.peakMegabytes = double(peak - std::min(before, peak)) / 1048576.0;
        }
        [[maybe_unused]] const ssize_t sent = write(ends[1], &cost, sizeof cost);
        _exit(0);
    }
    close(ends[1]);
    Cost cost;
    if (child < 0 || read(ends[0], &cost, sizeof cost) != ssize_t(sizeof cost))
        cost = {};
    close(ends[0]);
    if (child > 0)
        waitpid(child, nullptr, 0);
    return cost;
}

// One open of the file as an open opens it.
Cost CostOfOpen(const QString& path)
{
    return CostInChild([&path] {
        PictureFile picture = ReadPictureFile(path);
        return bool(picture.image);
    });
}

// libtiff's own read of the whole picture through its RGBA read, as tiff2rgba reads it.
Cost CostOfLibtiffRgba(const QString& path)
{
    return CostInChild([&path] {
        TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "rm");
        if (tiff == nullptr)
            return false;
        std::uint32_t width = 0, height = 0;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
        std::vector<std::uint32_t> raster(std::size_t(width) * height);
        const bool ok = TIFFReadRGBAImage(tiff, width, height, raster.data(), 1) != 0;
        TIFFClose(tiff);
        return ok;
    });
}

TiffReadResult Weigh(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A whole read, for what it was weighed at and how many pieces it decoded.
    return ReadTiffPicture(file);
}

enum class Reader { Ours, Libtiff, LibtiffMapped };

void BM_Tiff8192(benchmark::State& state, const char* name, const char* kind, QStringList layout, Reader reader)
{
    const QString path = Picture(name, kind, layout);
    if (path.isEmpty()) {
        state.SkipWithError("the picture could not be made (tiffcp)");
        return;
    }
    Bytes reference;
    if (!LibtiffDecode(path, reference)) {
        state.SkipWithError("libtiff did not decode it");
        return;
    }
    {
        // Where the picture is kept as libtiff decodes it (grey, RGB of 8 bits side by side), the
        // two give the same samples, checked once.
        const PictureFile picture = ReadPictureFile(path);
        if (!picture.image) {
            state.SkipWithError("not read");
            return;
        }
        const std::string k = kind;
        const bool same = k == "grey16" || k == "grey8" || (k == "rgb8" && !layout.contains("separate"));
        if (same && std::string(name).find("jpeg") == std::string::npos
            && (picture.image->GetBlock()->pixels.size() != reference.size
                || std::memcmp(picture.image->GetBlock()->pixels.data(), reference.data, reference.size) != 0)) {
            state.SkipWithError("our samples are not libtiff's");
            return;
        }
    }
    reference = {};
    if (reader == Reader::Ours) {
        state.counters["weighed_MB"] = double(Weigh(path).weighedBytes) / 1048576.0;
        state.counters["peak_MB"] = CostOfOpen(path).peakMegabytes;
    }
    for (auto _ : state) {
        if (reader != Reader::Ours) {
            Bytes picture;
            if (!LibtiffDecode(path, picture, reader == Reader::LibtiffMapped))
                state.SkipWithError("libtiff failed");
            benchmark::DoNotOptimize(picture.data);
        } else {
            PictureFile picture = ReadPictureFile(path);
            if (!picture.image)
                state.SkipWithError("not read");
            benchmark::DoNotOptimize(picture.image->GetPixels());
        }
    }
    state.SetLabel(QStringLiteral("%1 MB").arg(double(QFileInfo(path).size()) / 1e6, 0, 'f', 1).toStdString());
}

void BM_CraftedTiff(benchmark::State& state, const char* name)
{
    const QString folder = Folder();
    const QString path = folder + QStringLiteral("/%1.tif").arg(QLatin1String(name));
    if (!QFileInfo(path).isFile()
        && !Run(QStringLiteral("python3"), {QStringLiteral(ORLINVIEW_SOURCE_DIR "/bench/tiff_crafted.py"), folder})) {
        state.SkipWithError("not made (bench/tiff_crafted.py)");
        return;
    }
    const TiffReadResult weighed = Weigh(path);
    Cost cost;
    for (auto _ : state)
        cost = CostOfOpen(path);
    state.counters["file_KB"] = double(QFileInfo(path).size()) / 1024.0;
    state.counters["cpu_s"] = cost.cpuSeconds;
    state.counters["peak_MB"] = cost.peakMegabytes;
    state.counters["weighed_MB"] = double(weighed.weighedBytes) / 1048576.0;
    state.counters["decodes"] = double(weighed.decodes);
    state.SetLabel(cost.read ? "read" : weighed.refusal.isEmpty() ? "not read" : weighed.refusal.toStdString());
}

// The small files whose pieces cost a decoder seconds, made here (common/CraftedTiffPieces.h):
// an open of each beside libtiff's own read of it (its RGBA read, as tiff2rgba), each in a child
// process; how many scans the weighing walked and how many times the colour conversion was set up.
constexpr std::uint32_t kCraftedBytes = 10230;
const struct CraftedPieces
{
    const char* name;
    QByteArray (*make)();
} kCraftedPieces[] = {
    {"jpeg-300-tiles-of-256-99-scans",
     [] { return crafted::JpegPiecesTiff(5120, 3840, 256, 256, true, crafted::ManyScansStream(256, 256, 99), kCraftedBytes); }},
    {"jpeg-90-tiles-of-512-99-scans-of-one-coefficient",
     [] { return crafted::JpegPiecesTiff(5120, 4608, 512, 512, true, crafted::ManyScansStream(512, 512, 99, 1), kCraftedBytes); }},
    {"jpeg-15-strips-of-120-rows-99-scans-of-one-coefficient",
     [] { return crafted::JpegPiecesTiff(4096, 1800, 4096, 120, false, crafted::ManyScansStream(4096, 120, 99, 1), kCraftedBytes); }},
    {"jpeg-1000-tiles-of-256-99-scans-100-KB",
     [] { return crafted::JpegPiecesTiff(40 * 256, 25 * 256, 256, 256, true, crafted::ManyScansStream(256, 256, 99), 102400); }},
    {"jpeg-one-tile-of-256-99-scans",
     [] { return crafted::JpegPiecesTiff(256, 256, 256, 256, true, crafted::ManyScansStream(256, 256, 99)); }},
    {"lab-5000-strips-of-one-row-on-one-deflate-stream", [] { return crafted::LabStripsTiff(64, 5000); }},
};

void BM_CraftedPieces(benchmark::State& state)
{
    const CraftedPieces& c = kCraftedPieces[state.range(0)];
    const QString path = Folder() + QStringLiteral("/%1.tif").arg(QLatin1String(c.name));
    const QByteArray bytes = c.make();
    {
        QFile file(path);
        if (bytes.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
            state.SkipWithError("not made");
            return;
        }
    }
    const TiffReadResult weighed = Weigh(path);
    Cost ours, libtiff;
    for (auto _ : state) {
        ours = CostOfOpen(path);
        libtiff = CostOfLibtiffRgba(path);
    }
    state.counters["file_KB"] = double(bytes.size()) / 1024.0;
    state.counters["cpu_s"] = ours.cpuSeconds;
    state.counters["libtiff_cpu_s"] = libtiff.cpuSeconds;
    state.counters["peak_MB"] = ours.peakMegabytes;
    state.counters["decodes"] = double(weighed.decodes);
    state.counters["scans_walked"] = double(weighed.jpegScans);
    state.counters["conversions"] = double(weighed.conversions);
    state.SetLabel(std::string(c.name) + ": "
                   + (ours.read ? "read" : weighed.refusal.isEmpty() ? "not read" : weighed.refusal.toStdString())
                   + (libtiff.read ? "; libtiff read it" : "; libtiff did not read it"));
}

} // namespace

// libtiff's decode (reading the file, and with the file mapped, its default) and ours, on the same file.
#define TIFF_PAIR(name, kind, ...)                                                                                     \
    BENCHMARK_CAPTURE(BM_Tiff8192, libtiff_##name, #name, kind, QStringList{__VA_ARGS__}, Reader::Libtiff)             \
        ->Unit(benchmark::kMillisecond)                                                                                \
        ->UseRealTime();                                                                                               \
    BENCHMARK_CAPTURE(BM_Tiff8192, libtiff_mapped_##name, #name, kind, QStringList{__VA_ARGS__},                       \
                      Reader::LibtiffMapped)                                                                           \
        ->Unit(benchmark::kMillisecond)                                                                                \
        ->UseRealTime();                                                                                               \
    BENCHMARK_CAPTURE(BM_Tiff8192, ours_##name, #name, kind, QStringList{__VA_ARGS__}, Reader::Ours)                   \
        ->Unit(benchmark::kMillisecond)                                                                                \
        ->UseRealTime()

TIFF_PAIR(grey16_uncompressed, "grey16", "-c", "none");
TIFF_PAIR(grey16_lzw_predictor, "grey16", "-c", "lzw:2", "-r", "16");
TIFF_PAIR(grey16_deflate_tiles, "grey16", "-c", "zip", "-t");
TIFF_PAIR(grey16_packbits_big_endian, "grey16", "-c", "packbits", "-B", "-r", "16");
TIFF_PAIR(grey8_lzw_predictor, "grey8", "-c", "lzw:2", "-r", "16");
TIFF_PAIR(rgb8_uncompressed, "rgb8", "-c", "none");
TIFF_PAIR(rgb8_lzw_predictor, "rgb8", "-c", "lzw:2", "-r", "16");
TIFF_PAIR(rgb8_deflate_planes, "rgb8", "-c", "zip", "-p", "separate", "-r", "16");
TIFF_PAIR(rgb8_jpeg_ycbcr, "rgb8", "-c", "jpeg:r:90", "-r", "16");
TIFF_PAIR(rgb16_deflate_planes_tiles, "rgb16-planes", "-m", "0", "-c", "zip", "-t");
TIFF_PAIR(rgba8_deflate, "rgba8", "-c", "zip", "-r", "16");

BENCHMARK_CAPTURE(BM_CraftedTiff, deflate_620_empty_blocks, "deflate-620-empty-blocks")->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CraftedTiff, deflate_8bit_620_empty_blocks, "deflate-8bit-620-empty-blocks")->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CraftedTiff, lzma_reset_chunks, "lzma-reset-chunks")->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CraftedTiff, tiles_larger_than_picture, "tiles-larger-than-picture")->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CraftedTiff, tiles_490000, "tiles-490000")->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CraftedTiff, tiles_490000_no_counts, "tiles-490000-no-counts")->Iterations(3)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_CraftedPieces)->DenseRange(0, int(std::size(kCraftedPieces)) - 1)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return bench::RunBenchmarks(argc, argv);
}
