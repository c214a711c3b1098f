// Opening a series of 500 CT files of 512 x 512 x 16 bits as a document, up to the first frame's
// display picture, on one thread and on all cores, beside DCMTK's single-thread decode of the
// same files (DicomImage per file). Native and JPEG lossless (dcmcjpeg +e1) series.
// Target: all cores at most 0.3 x DCMTK's one-thread time, the first picture within 1 s.
#include "PeerFixtures.h"

#include "dicom/CDicomDir.h"
#include "document/COrlinDICOMDoc.h"
#include "imaging/CDicomFile.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmimgle/dcmimage.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/oflog/oflog.h>

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdint>
#include <cstring>
#include <iostream>
#include <memory>
#include <vector>

namespace
{
constexpr int kSize = 512;

struct Folders
{
    QTemporaryDir native;
    QTemporaryDir jpeg;
    bool ok = false;

    Folders()
    {
        OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
        DJDecoderRegistration::registerCodecs();
        for (int i = 0; i < peer::SeriesSize(); ++i)
            if (!peer::WriteCt(native.filePath(QStringLiteral("n%1.dcm").arg(i, 4, 10, QLatin1Char('0'))), i,
                               {kSize, kSize, 1}))
                return;
        const QString script = QStringLiteral("cd '%1' && ls n*.dcm | xargs -P %3 -I{} dcmcjpeg +e1 {} '%2'/{}")
                                   .arg(native.path(), jpeg.path())
                                   .arg(peer::AllCores());
        ok = std::system(QFile::encodeName(script).constData()) == 0;
    }
};

Folders& Data()
{
    static Folders folders;
    return folders;
}

void BM_OpenDocument(benchmark::State& state, bool jpeg, bool allCores)
{
    if (!Data().ok) {
        state.SkipWithError("fixtures not written");
        return;
    }
    CDicomDir tree;
    tree.ImportFolder(jpeg ? Data().jpeg.path() : Data().native.path(), false, QString());
    std::unique_ptr<COrlinDICOMDoc> previous;
    for (auto _ : state) {
        // Closing the previous document is not part of opening this one.
        state.PauseTiming();
        previous.reset();
        auto doc = std::make_unique<COrlinDICOMDoc>();
        doc->SetLoaderThreads(allCores ? 0 : 1);
        state.ResumeTiming();
        if (!doc->LoadSeriesFromDicomdir(nullptr, tree, 0, 0, 0) || doc->GetCurrentDisplayBitmap() == nullptr) {
            state.SkipWithError("load failed");
            return;
        }
        const uint32_t frames = doc->GetSeries().GetFrameCount();
        previous = std::move(doc);
        if (frames != uint32_t(peer::SeriesSize())) {
            state.SkipWithError("frames missing");
            return;
        }
    }
    state.counters["files"] = peer::SeriesSize();
}

void BM_DcmtkDecode(benchmark::State& state, bool jpeg)
{
    if (!Data().ok) {
        state.SkipWithError("fixtures not written");
        return;
    }
    QStringList files = QDir(jpeg ? Data().jpeg.path() : Data().native.path()).entryList({"*.dcm"}, QDir::Files);
    std::vector<std::string> paths;
    for (const QString& f : files)
        paths.push_back(QFile::encodeName(QDir(jpeg ? Data().jpeg.path() : Data().native.path()).filePath(f)).toStdString());
    for (auto _ : state)
        for (const std::string& p : paths) {
            DicomImage image(p.c_str());
            if (image.getStatus() != EIS_Normal || image.getInterData() == nullptr) {
                state.SkipWithError("DCMTK decode failed");
                return;
            }
        }
}

// The floor under the document load: every file opened and decoded on the cores, nothing else.
void BM_OpenFilesOnly(benchmark::State& state, bool jpeg, bool allCores)
{
    if (!Data().ok) {
        state.SkipWithError("fixtures not written");
        return;
    }
    const QDir folder(jpeg ? Data().jpeg.path() : Data().native.path());
    const QStringList files = folder.entryList({"*.dcm"}, QDir::Files);
    for (auto _ : state)
        peer::ParallelFor(int(files.size()), allCores ? peer::AllCores() : 1, [&](int i) {
            CDicomFile file;
            if (!file.Open(folder.filePath(files[i]), true))
                std::abort();
        });
}

// The memory floor under the native load: the frames' memory alone, one fresh block of 512 x 512
// x 16 bits per file written once on all cores (kept, as the document keeps its frames, and freed
// outside the timing, as the previous document is).
void BM_TouchFrameMemory(benchmark::State& state)
{
    const int count = peer::SeriesSize();
    const std::size_t bytes = std::size_t(kSize) * kSize * 2;
    std::vector<std::unique_ptr<std::uint8_t[]>> blocks(count);
    std::vector<std::unique_ptr<std::uint8_t[]>> previous;
    for (auto _ : state) {
        state.PauseTiming();
        previous.clear();
        state.ResumeTiming();
        peer::ParallelFor(count, peer::AllCores(), [&](int i) {
            blocks[std::size_t(i)].reset(new std::uint8_t[bytes]);
            std::memset(blocks[std::size_t(i)].get(), i & 0xFF, bytes);
            benchmark::DoNotOptimize(blocks[std::size_t(i)].get());
        });
        state.PauseTiming();
        previous.swap(blocks);
        blocks.resize(std::size_t(count));
        state.ResumeTiming();
    }
}

BENCHMARK(BM_TouchFrameMemory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_OpenFilesOnly, native_files_1, false, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_OpenFilesOnly, native_files_all, false, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_OpenFilesOnly, jpegll_files_all, true, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_OpenDocument, native_ours_1, false, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_OpenDocument, native_ours_all, false, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DcmtkDecode, native_dcmtk_1, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_OpenDocument, jpegll_ours_1, true, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_OpenDocument, jpegll_ours_all, true, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DcmtkDecode, jpegll_dcmtk_1, true)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

int main(int argc, char** argv)
{
    // The document reads the wait cursor and keyboard only with a GUI application; none here.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
