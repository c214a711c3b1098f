// Decoding a series of 500 CT files of 512 x 512 x 16 bits beside DCMTK and GDCM, native and JPEG
// lossless (compressed once at start-up with dcmcjpeg +e1):
//  - ours: CDicomFile::Open with every frame decoded, on one thread and on all cores;
//  - DCMTK: DicomImage (file read, decompression, modality pixel representation);
//  - GDCM: gdcm::ImageReader + Image::GetBuffer;
//  - a plain read of every file's bytes as the floor.
// Before timing, the first file of each series is decoded by all three and compared with the
// pixels it was written with, so a reader that silently decodes nothing cannot look fast.
#include "PeerFixtures.h"

#include "imaging/CDicomFile.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmimgle/dcmimage.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/oflog/oflog.h>

#include <gdcmImage.h>
#include <gdcmImageReader.h>
#include <gdcmTrace.h>

#include <benchmark/benchmark.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <cstring>
#include <iostream>

namespace
{
// The first three values are also indexes into Series::nativeAgrees and jpegAgrees (Ours 0, Dcmtk
// 1, Gdcm 2), so their order must match the order Check fills those arrays in. Bytes has no slot
// there.
enum class Decoder { Ours, Dcmtk, Gdcm, Bytes };
constexpr int kSize = 512;

// Runs its body once per process, through the initializer of a function-local static. It silences
// DCMTK's logger and GDCM's traces. It also registers DCMTK's JPEG decoders, without which
// DicomImage and chooseRepresentation could not decompress the JPEG series. Series calls it before
// any decoding.
void SetUpPeers()
{
    static const bool done = [] {
        OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
        gdcm::Trace::SetWarning(false);
        gdcm::Trace::SetDebug(false);
        gdcm::Trace::SetError(false);
        DJDecoderRegistration::registerCodecs();
        return true;
    }();
    (void)done;
}

// Returns true when the chosen library produced a frame. Pixel values are not compared here; that
// is done once per series in Series::Check. buffer is touched only by the Bytes case.
bool DecodeOne(Decoder decoder, const QString& file, const std::string& path, std::vector<char>& buffer)
{
    switch (decoder) {
    case Decoder::Ours: {
        CDicomFile dicom;
        // Both the open and a non-null first frame are needed for success.
        return dicom.Open(file, true) && dicom.GetFrame(0) != nullptr;
    }
    case Decoder::Dcmtk: {
        DicomImage image(path.c_str());
        // The status must be normal and the intermediate pixel data must exist, so a file DCMTK
        // opens but cannot decode counts as a failure.
        return image.getStatus() == EIS_Normal && image.getInterData() != nullptr;
    }
    case Decoder::Gdcm: {
        gdcm::ImageReader reader;
        reader.SetFileName(path.c_str());
        if (!reader.Read())
            return false;
        const gdcm::Image& image = reader.GetImage();
        // The buffer is allocated anew on every call, so its cost is part of GDCM's timing. A zero
        // length means there is no pixel data and counts as failure.
        std::vector<char> pixels(image.GetBufferLength());
        return !pixels.empty() && image.GetBuffer(pixels.data());
    }
    case Decoder::Bytes:
        // An unreadable or zero-length file counts as a failure.
        return peer::ReadBytes(path, buffer) > 0;
    }
    // Not reached for any Decoder value; it gives the function a return on every path.
    return false;
}

// The stored samples of the first frame, as each library hands them out.
QByteArray OursPixels(const QString& file)
{
    CDicomFile dicom;
    // An empty array never equals the 524288 expected bytes, so a failed open marks this decoder
    // as disagreeing.
    if (!dicom.Open(file, false))
        return {};
    FrameLayout layout;
    return dicom.GetStoredFrame(0, layout);
}

QByteArray DcmtkPixels(const std::string& path)
{
    DcmFileFormat format;
    if (format.loadFile(path.c_str()).bad())
        return {};
    DcmDataset* data = format.getDataset();
    // Asking for explicit little endian decompresses a JPEG dataset in place, which needs the
    // codecs registered by SetUpPeers. A native dataset is left as it is. Either way, Pixel Data
    // afterwards holds plain 16-bit words.
    if (data->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).bad())
        return {};
    const Uint16* words = nullptr;
    unsigned long count = 0;
    // count is in 16-bit words and words points into the dataset owned by format. The QByteArray
    // below copies them before format is destroyed on return.
    if (data->findAndGetUint16Array(DCM_PixelData, words, &count).bad() || words == nullptr)
        return {};
    // Words to bytes: 262144 words of a 512 x 512 frame become 524288 bytes.
    return QByteArray(reinterpret_cast<const char*>(words), qsizetype(count * 2));
}

QByteArray GdcmPixels(const std::string& path)
{
    gdcm::ImageReader reader;
    reader.SetFileName(path.c_str());
    if (!reader.Read())
        return {};
    // Zero-filled to the length GDCM reports; GetBuffer then writes the decoded samples over it.
    QByteArray pixels(qsizetype(reader.GetImage().GetBufferLength()), '\0');
    if (!reader.GetImage().GetBuffer(pixels.data()))
        return {};
    return pixels;
}

// Both test series, built once by GetSeries inside a temporary directory, which QTemporaryDir
// removes together with the files when Series is destroyed. Each QStringList has a std::string
// twin at the same index for the C-string APIs. The byte totals feed SetBytesProcessed.
struct Series
{
    // Declared first, so the directory exists before the constructor body writes into it and is
    // destroyed after the lists that name its files.
    QTemporaryDir dir;
    QStringList native;
    QStringList jpeg;
    std::vector<std::string> nativePaths;
    std::vector<std::string> jpegPaths;
    uint64_t nativeBytes = 0;
    uint64_t jpegBytes = 0;
    // Per decoder (Ours, Dcmtk, Gdcm): the first file decoded to the pixels it was written with.
    bool nativeAgrees[3] = {false, false, false};
    bool jpegAgrees[3] = {false, false, false};

    Series()
    {
        SetUpPeers();
        // 500 files, or 40 with ORLINVIEW_BENCH_SMALL set.
        const int count = peer::SeriesSize();
        for (int i = 0; i < count; ++i) {
            // Zero-padded to four digits, so i = 7 gives n0007.dcm and name order follows instance
            // order.
            const QString path = dir.filePath(QStringLiteral("n%1.dcm").arg(i, 4, 10, QLatin1Char('0')));
            // The first failed write stops the loop, and native keeps only the files written so
            // far.
            if (!peer::WriteCt(path, i, {kSize, kSize, 1}))
                break;
            native << path;
        }
        // dcmcjpeg once per file, as many at a time as there are cores.
        const QString script = QStringLiteral("cd '%1' && ls n*.dcm | sed 's/^n//' | xargs -P %2 -I{} dcmcjpeg +e1 n{} j{}")
                                   .arg(dir.path())
                                   .arg(peer::AllCores());
        // For each native file, sed strips the leading n, so n0007.dcm becomes 0007.dcm. xargs
        // then runs dcmcjpeg +e1 n0007.dcm j0007.dcm, so every JPEG file shares its source's
        // index. If any conversion fails, or the command cannot run, the exit status is not zero
        // and no JPEG file is collected.
        if (std::system(QFile::encodeName(script).constData()) == 0) {
            for (int i = 0; i < native.size(); ++i) {
                const QString path = dir.filePath(QStringLiteral("j%1.dcm").arg(i, 4, 10, QLatin1Char('0')));
                // Collection stops at the first missing file, and the size check below then
                // discards the partial list.
                if (!QFile::exists(path))
                    break;
                jpeg << path;
            }
        }
        // A partial JPEG series is dropped whole, so BM_DecodeSeries skips it instead of timing
        // fewer files than the native series.
        if (jpeg.size() != native.size())
            jpeg.clear();
        nativePaths = peer::ToStd(native);
        jpegPaths = peer::ToStd(jpeg);
        // QFileInfo reports 0 for a file it cannot stat, so the total can only count files that
        // exist.
        for (const std::string& p : nativePaths)
            nativeBytes += uint64_t(std::max<int64_t>(0, QFileInfo(QString::fromStdString(p)).size()));
        for (const std::string& p : jpegPaths)
            jpegBytes += uint64_t(std::max<int64_t>(0, QFileInfo(QString::fromStdString(p)).size()));

        QByteArray expected;
        // WriteCt seeds frame f of instance i with i * 1000 + f, so seed 0 reproduces exactly the
        // samples of n0000.dcm. Lossless JPEG must give the same bytes back.
        peer::CtPixels(expected, 0, kSize, kSize);
        Check(native, nativePaths, expected, nativeAgrees, "native");
        // An empty JPEG list returns early from Check, leaving every jpegAgrees entry false.
        Check(jpeg, jpegPaths, expected, jpegAgrees, "JPEG lossless");
    }

    // Decodes only the first file of a series with each library and compares it byte for byte with
    // expected. It prints a line to stderr for each library that differs. The flags it sets decide
    // whether BM_DecodeSeries times that library at all.
    static void Check(const QStringList& files, const std::vector<std::string>& paths, const QByteArray& expected,
                      bool (&agrees)[3], const char* what)
    {
        if (files.isEmpty())
            return;
        // Slots 0, 1 and 2 must stay in Decoder order, because BM_DecodeSeries indexes them with
        // int(decoder).
        agrees[0] = OursPixels(files[0]) == expected;
        agrees[1] = DcmtkPixels(paths[0]) == expected;
        agrees[2] = GdcmPixels(paths[0]) == expected;
        static const char* const kNames[] = {"ours", "DCMTK", "GDCM"};
        for (int d = 0; d < 3; ++d)
            if (!agrees[d])
                std::cerr << kNames[d] << " does not decode the " << what << " series to the written pixels\n";
    }
};

// A function-local static, so file generation, compression and the pixel check run once, on the
// first benchmark to call this. That happens before its timing loop begins.
Series& GetSeries()
{
    static Series series;
    return series;
}

// Each timed iteration decodes every file of one series once, spread over one thread or all cores.
// It counts successes so that a failure on any file marks the whole run.
void BM_DecodeSeries(benchmark::State& state, bool jpeg, Decoder decoder, bool allCores)
{
    Series& series = GetSeries();
    const QStringList& files = jpeg ? series.jpeg : series.native;
    const std::vector<std::string>& paths = jpeg ? series.jpegPaths : series.nativePaths;
    if (files.isEmpty()) {
        state.SkipWithError("no input files (is dcmcjpeg installed?)");
        return;
    }
    // Bytes decodes nothing and so has no pixels to check; every other decoder needs its agreement
    // flag, looked up by its enum value.
    if (decoder != Decoder::Bytes && !(jpeg ? series.jpegAgrees : series.nativeAgrees)[int(decoder)]) {
        state.SkipWithError("this decoder does not give the written pixels");
        return;
    }
    const int threads = allCores ? peer::AllCores() : 1;
    // Atomic because worker threads of ParallelFor increment it concurrently.
    std::atomic<int64_t> decoded{0};
    for (auto _ : state) {
        peer::ParallelFor(int(files.size()), threads, [&](int i) {
            // One buffer per thread, so Bytes reads never share memory. The calling thread keeps
            // its buffer across iterations, while workers are new threads in every ParallelFor
            // call and start with empty ones.
            thread_local std::vector<char> buffer;
            if (DecodeOne(decoder, files[i], paths[size_t(i)], buffer))
                ++decoded;
        });
    }
    // With 500 files and 3 iterations, decoded must reach 1500; any shortfall marks the run as an
    // error.
    if (decoded != int64_t(state.iterations()) * files.size())
        state.SkipWithError("a file did not decode");
    state.SetItemsProcessed(int64_t(state.iterations()) * files.size());
    // On-disk sizes, so for the JPEG series the byte rate is measured in compressed bytes.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(jpeg ? series.jpegBytes : series.nativeBytes));
    state.counters["files"] = double(files.size());
    state.counters["threads"] = threads;
}
} // namespace

// Names read series, decoder, then 1 or all cores. Wall time is used because Google Benchmark
// otherwise measures CPU time of the main thread only, which would miss the work done by worker
// threads.
BENCHMARK_CAPTURE(BM_DecodeSeries, native_ours_1, false, Decoder::Ours, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DecodeSeries, native_ours_all, false, Decoder::Ours, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DecodeSeries, native_dcmtk_1, false, Decoder::Dcmtk, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DecodeSeries, native_dcmtk_all, false, Decoder::Dcmtk, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DecodeSeries, native_gdcm_1, false, Decoder::Gdcm, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DecodeSeries, native_gdcm_all, false, Decoder::Gdcm, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DecodeSeries, native_bytes_1, false, Decoder::Bytes, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DecodeSeries, native_bytes_all, false, Decoder::Bytes, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DecodeSeries, jpegll_ours_1, true, Decoder::Ours, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DecodeSeries, jpegll_ours_all, true, Decoder::Ours, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DecodeSeries, jpegll_dcmtk_1, true, Decoder::Dcmtk, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DecodeSeries, jpegll_dcmtk_all, true, Decoder::Dcmtk, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DecodeSeries, jpegll_gdcm_1, true, Decoder::Gdcm, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DecodeSeries, jpegll_gdcm_all, true, Decoder::Gdcm, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DecodeSeries, jpegll_bytes_1, true, Decoder::Bytes, false)->Unit(benchmark::kMillisecond)->UseRealTime();

// Supplies main, which runs every registered benchmark.
BENCHMARK_MAIN();
