// Grey 16-bit TIFF of 8192 x 8192 read as an open reads it, beside libtiff's own decode of the same
// file (every strip or tile into a picture of the same size) in the same run: uncompressed, LZW with
// horizontal differencing, Deflate tiles, PackBits big-endian, as tiffcp lays them out. And the
// crafted small files whose pieces reach far beyond their pictures: processor time and the peak
// memory of each read beside what the grey reader weighed it at.

#include "imaging/MCImage.h"
#include "imaging/PictureFiles.h"
#include "imaging/PixelMemory.h"
#include "imaging/TiffGreyReader.h"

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
#include <array>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kSide = 8192;

QByteArray Le16(std::uint32_t v)
{
    return QByteArray(1, char(v & 0xFF)) + char((v >> 8) & 0xFF);
}

QByteArray Le32(std::uint32_t v)
{
    return Le16(v & 0xFFFF) + Le16(v >> 16);
}

// A classic little-endian TIFF of one directory (tag, type, count, value) with `data` after it;
// strip or tile offsets given as 0xFFFFFFFF point at the data.
QByteArray Tiff(const std::vector<std::array<std::uint32_t, 4>>& entries, const QByteArray& data)
{
    const std::uint32_t dataAt = 8 + 2 + 12 * std::uint32_t(entries.size()) + 4;
    QByteArray out = QByteArray("II*\0", 4) + Le32(8) + Le16(std::uint32_t(entries.size()));
    for (const auto& e : entries) {
        const std::uint32_t value = e[3] == 0xFFFFFFFF && (e[0] == 273 || e[0] == 324) ? dataAt : e[3];
        out += Le16(e[0]) + Le16(e[1]) + Le32(e[2]);
        out += e[1] == 3 && e[2] == 1 ? Le16(value) + Le16(0) : Le32(value);
    }
    return out + Le32(0) + data;
}

bool Write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool Run(const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("tiffcp"), arguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QString Folder()
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/bench-tiff");
    QDir().mkpath(folder);
    return folder;
}

// The 8192 x 8192 picture: a CT-like slice of 12-bit values (smooth rings with grain) in 16-bit
// samples, then tiffcp's layout of it; made once and kept beside the benchmark program.
QString Picture(const char* name, const QStringList& layout)
{
    const QString folder = Folder();
    const QString plain = folder + QStringLiteral("/plain.tif");
    if (!QFileInfo(plain).isFile()) {
        QByteArray rows(int(kSide * kSide * 2), '\0');
        std::uint32_t seed = 7;
        auto* out = reinterpret_cast<std::uint8_t*>(rows.data());
        for (std::uint32_t y = 0; y < kSide; ++y)
            for (std::uint32_t x = 0; x < kSide; ++x) {
                seed = seed * 1103515245u + 12345u;
                const double dx = double(x) - kSide / 2.0, dy = double(y) - kSide / 2.0;
                const double r = std::sqrt(dx * dx + dy * dy);
                const std::uint32_t v = r > kSide * 0.45 ? (seed >> 28) : std::uint32_t(1000 + 800 * std::sin(r / 90.0)
                                                                                           + ((seed >> 24) & 63));
                *out++ = std::uint8_t(v & 0xFF);
                *out++ = std::uint8_t(v >> 8);
            }
        if (!Write(plain + ".part",
                   Tiff({{256, 4, 1, kSide}, {257, 4, 1, kSide}, {258, 3, 1, 16}, {259, 3, 1, 1}, {262, 3, 1, 1},
                         {273, 4, 1, 0xFFFFFFFF}, {277, 3, 1, 1}, {278, 4, 1, kSide}, {279, 4, 1, kSide * kSide * 2}},
                        rows))
            || !QFile::rename(plain + ".part", plain))
            return {};
    }
    const QString path = folder + QStringLiteral("/%1.tif").arg(QLatin1String(name));
    if (!QFileInfo(path).isFile() && !Run(QStringList(layout) << plain << path))
        return {};
    return path;
}

// A picture's bytes from the memory our own pictures are kept in (large pages, kept for the next
// picture), not filled before the decoder writes them: libtiff decodes into what ours does.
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

// libtiff's decode of every strip or tile, into a picture of 16-bit samples.
bool LibtiffDecode(const QString& path, Bytes& picture, bool mapped = false)
{
    // Without mapping the file: on this machine a mapped file costs libtiff a page fault every 4 KiB.
    TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), mapped ? "r" : "rm");
    if (tiff == nullptr)
        return false;
    std::uint32_t width = 0, height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    picture.Make(std::size_t(width) * height * 2);
    bool ok = true;
    if (TIFFIsTiled(tiff)) {
        std::uint32_t tw = 0, th = 0;
        TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &th);
        std::vector<std::uint8_t> tile(std::size_t(TIFFTileSize(tiff)));
        for (std::uint32_t y = 0; y < height && ok; y += th)
            for (std::uint32_t x = 0; x < width && ok; x += tw) {
                ok = TIFFReadEncodedTile(tiff, TIFFComputeTile(tiff, x, y, 0, 0), tile.data(), tsize_t(tile.size())) >= 0;
                const std::uint32_t rows = std::min(th, height - y), columns = std::min(tw, width - x);
                for (std::uint32_t r = 0; r < rows; ++r)
                    std::memcpy(picture.data + (std::size_t(y + r) * width + x) * 2, tile.data() + std::size_t(r) * tw * 2,
                                std::size_t(columns) * 2);
            }
    } else {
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

// One open of the file in a child process: its processor time, and how far its resident memory
// rose above what it was before the open (pages shared with this process count once written).
Cost CostOfOpen(const QString& path)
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
            PictureFile picture = ReadPictureFile(path);
            cost.read = bool(picture.image);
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

enum class Reader { Ours, Libtiff, LibtiffMapped };

void BM_Tiff8192(benchmark::State& state, const char* name, QStringList layout, Reader reader)
{
    const QString path = Picture(name, layout);
    if (path.isEmpty()) {
        state.SkipWithError("the picture could not be made (tiffcp)");
        return;
    }
    // Our reader and libtiff give the same samples, checked once.
    Bytes reference;
    if (!LibtiffDecode(path, reference)) {
        state.SkipWithError("libtiff did not decode it");
        return;
    }
    {
        const PictureFile picture = ReadPictureFile(path);
        if (!picture.image || picture.image->GetBlock()->pixels.size() != reference.size
            || std::memcmp(picture.image->GetBlock()->pixels.data(), reference.data, reference.size) != 0) {
            state.SkipWithError("our samples are not libtiff's");
            return;
        }
    }
    reference = {};
    if (reader == Reader::Ours) {
        QFile file(path);
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        const TiffGreyResult weighed = ReadTiffGrey(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                                    std::uint64_t(bytes.size()), TiffGreyScope::Any);
        state.counters["weighed_MB"] = double(weighed.weighedBytes) / 1048576.0;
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

// The crafted files of tiles far larger than their pictures, all tiles pointing at one LZW stream
// of 8,000,000 zero bytes; and 490,000 tiles of one pixel.
QByteArray SharedStreamTiles(std::uint32_t width, std::uint32_t height, std::uint32_t tileWidth, std::uint32_t tileHeight,
                             const QByteArray& stream)
{
    const std::uint32_t tiles = ((width + tileWidth - 1) / tileWidth) * ((height + tileHeight - 1) / tileHeight);
    const std::uint32_t streamAt = 8 + 2 + 12 * 10 + 4;
    const std::uint32_t arraysAt = streamAt + std::uint32_t(stream.size());
    QByteArray arrays;
    for (std::uint32_t i = 0; i < tiles; ++i)
        arrays += Le16(streamAt);
    for (std::uint32_t i = 0; i < tiles; ++i)
        arrays += Le16(std::uint32_t(stream.size()));
    return Tiff({{256, 4, 1, width}, {257, 4, 1, height}, {258, 3, 1, 16}, {259, 3, 1, 5}, {262, 3, 1, 1},
                 {277, 3, 1, 1}, {322, 4, 1, tileWidth}, {323, 4, 1, tileHeight}, {324, 3, tiles, arraysAt},
                 {325, 3, tiles, arraysAt + 2 * tiles}},
                stream + arrays);
}

QByteArray BlankLzwStream()
{
    const QString folder = Folder();
    const QString plain = folder + "/blank.tif", coded = folder + "/blank-lzw.tif";
    if (!QFileInfo(coded).isFile()) {
        const QByteArray rows(16 * 250000 * 2, '\0');
        if (!Write(plain, Tiff({{256, 4, 1, 16}, {257, 4, 1, 250000}, {258, 3, 1, 16}, {259, 3, 1, 1}, {262, 3, 1, 1},
                                {273, 4, 1, 0xFFFFFFFF}, {277, 3, 1, 1}, {278, 4, 1, 250000},
                                {279, 4, 1, std::uint32_t(rows.size())}},
                               rows))
            || !Run({"-c", "lzw", "-r", "250000", plain, coded}))
            return {};
    }
    QFile file(coded);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray tiff = file.readAll();
    const auto u32 = [&](int at) {
        return std::uint32_t(std::uint8_t(tiff[at])) | std::uint32_t(std::uint8_t(tiff[at + 1])) << 8
            | std::uint32_t(std::uint8_t(tiff[at + 2])) << 16 | std::uint32_t(std::uint8_t(tiff[at + 3])) << 24;
    };
    const int directory = int(u32(4));
    std::uint32_t offset = 0, count = 0;
    for (int i = 0; i < (std::uint8_t(tiff[directory]) | std::uint8_t(tiff[directory + 1]) << 8); ++i) {
        const int entry = directory + 2 + 12 * i;
        const int tag = std::uint8_t(tiff[entry]) | std::uint8_t(tiff[entry + 1]) << 8;
        if (tag == 273)
            offset = u32(entry + 8);
        if (tag == 279)
            count = u32(entry + 8);
    }
    return tiff.mid(int(offset), int(count));
}

void BM_CraftedTiff(benchmark::State& state, const char* name)
{
    const QByteArray stream = BlankLzwStream();
    if (stream.isEmpty()) {
        state.SkipWithError("no LZW stream (tiffcp)");
        return;
    }
    const std::string which = name;
    QByteArray bytes;
    if (which == "one-row-2000-tiles")
        bytes = SharedStreamTiles(16 * 2000, 1, 16, 250000, stream);
    else if (which == "transposed-100-tiles")
        bytes = SharedStreamTiles(1, 16 * 100, 250000, 16, stream);
    else if (which == "transposed-2-tiles")
        bytes = SharedStreamTiles(1, 16 * 2, 250000, 16, stream);
    else {
        // 490,000 tiles of one pixel, each the LZW codes 256, 0x34, 0x12, 257.
        bytes = SharedStreamTiles(700, 700, 1, 1, QByteArray("\x80\x0d\x02\x50\x10", 5));
    }
    const QString path = Folder() + QStringLiteral("/crafted-%1.tif").arg(QLatin1String(name));
    if (!Write(path, bytes)) {
        state.SkipWithError("not written");
        return;
    }
    const TiffGreyResult weighed =
        ReadTiffGrey(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::uint64_t(bytes.size()), TiffGreyScope::Any);
    Cost cost;
    for (auto _ : state)
        cost = CostOfOpen(path);
    state.counters["file_KB"] = double(bytes.size()) / 1024.0;
    state.counters["cpu_s"] = cost.cpuSeconds;
    state.counters["peak_MB"] = cost.peakMegabytes;
    state.counters["weighed_MB"] = double(weighed.weighedBytes) / 1048576.0;
    state.SetLabel(cost.read ? "read" : weighed.refusal.toStdString());
}

} // namespace

// libtiff's decode (reading the file, and with the file mapped, its default) and ours, on the same file.
#define TIFF_PAIR(name, ...)                                                                                           \
    BENCHMARK_CAPTURE(BM_Tiff8192, libtiff_##name, #name, QStringList{__VA_ARGS__}, Reader::Libtiff)                   \
        ->Unit(benchmark::kMillisecond)                                                                                \
        ->UseRealTime();                                                                                               \
    BENCHMARK_CAPTURE(BM_Tiff8192, libtiff_mapped_##name, #name, QStringList{__VA_ARGS__}, Reader::LibtiffMapped)     \
        ->Unit(benchmark::kMillisecond)                                                                                \
        ->UseRealTime();                                                                                               \
    BENCHMARK_CAPTURE(BM_Tiff8192, ours_##name, #name, QStringList{__VA_ARGS__}, Reader::Ours)                         \
        ->Unit(benchmark::kMillisecond)                                                                                \
        ->UseRealTime()

TIFF_PAIR(uncompressed, "-c", "none");
TIFF_PAIR(lzw_predictor, "-c", "lzw:2");
TIFF_PAIR(deflate_tiles, "-c", "zip", "-t");
TIFF_PAIR(packbits_big_endian, "-c", "packbits", "-B");

BENCHMARK_CAPTURE(BM_CraftedTiff, one_row_2000_tiles, "one-row-2000-tiles")->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CraftedTiff, transposed_2_tiles, "transposed-2-tiles")->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CraftedTiff, transposed_100_tiles, "transposed-100-tiles")->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CraftedTiff, tiles_490000_of_one_pixel, "tiles-490000")->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
