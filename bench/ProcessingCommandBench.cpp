// Apply-to-all of the 3 x 3 median through the real command: a document holding a series of 500
// CT files of 512 x 512 x 16 bits, the Median Mask command (32920) with its dialog answered OK at
// radius 1, the frames filtered in parallel and committed in frame order on this thread under the
// application-modal progress window, one undo step each. Timed from the command to its return.
// Target: within 2 s on 8 cores. `BM_ApplyOperation` times the same run without the dialog, and
// `BM_EngineOnly` the filtering alone (results dropped), the floor under both.
#include "PeerFixtures.h"

#include "common/ScopedServices.h"
#include "dicom/CDicomDir.h"
#include "document/COrlinDICOMDoc.h"
#include "document/MCFrameState.h"
#include "document/ui/ProgressWindows.h"
#include "imaging/MCImage.h"
#include "processing/ImageProc.h"
#include "processing/ProcessingCommands.h"
#include "processing/ui/MCParameterDialogs.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace
{
constexpr int kSize = 512;

struct Series
{
    QTemporaryDir folder;
    std::unique_ptr<COrlinDICOMDoc> doc;
    std::vector<std::unique_ptr<MCImage>> originals;
    bool ok = false;

    Series()
    {
        for (int i = 0; i < peer::SeriesSize(); ++i)
            if (!peer::WriteCt(folder.filePath(QStringLiteral("n%1.dcm").arg(i, 4, 10, QLatin1Char('0'))), i,
                               {kSize, kSize, 1}))
                return;
        CDicomDir tree;
        tree.ImportFolder(folder.path(), false, QString());
        doc = std::make_unique<COrlinDICOMDoc>();
        if (!doc->LoadSeriesFromDicomdir(nullptr, tree, 0, 0, 0)
            || doc->GetSeries().GetFrameCount() != std::uint32_t(peer::SeriesSize()))
            return;
        doc->SetApplyProcessingToAll(true);
        for (std::uint32_t i = 0; i < doc->GetSeries().GetFrameCount(); ++i) {
            const MCImage* image = doc->GetFrameImage(i);
            if (!image || image->GetBitsPerPixel() != 16)
                return;
            originals.push_back(std::make_unique<MCImage>(*image));
        }
        ok = true;
    }

    // Every frame back to its loaded image (not timed).
    bool Undo()
    {
        for (std::uint32_t i = 0; i < doc->GetSeries().GetFrameCount(); ++i) {
            MCFrameState* frame = doc->GetFrameState(i);
            if (!frame->CanUndoImage())
                return false;
            frame->UndoImage();
        }
        return true;
    }

    // Frames 0, 250 and the last compared with the engine run on their loaded images.
    bool Check()
    {
        for (std::uint32_t i : {0u, std::uint32_t(originals.size() / 2), std::uint32_t(originals.size() - 1)}) {
            const MCImageProc::Result want = MCImageProc::MedianFilter(MCImageProc::MakeSource(originals[i].get()), 1);
            const MCImage* got = doc->GetFrameImage(i);
            if (!want || !got || !doc->GetFrameState(i)->CanUndoImage())
                return false;
            const std::size_t bytes = std::size_t(kSize) * kSize * 2;
            if (std::memcmp(want->GetPixels(), got->GetPixels(), bytes) != 0)
                return false;
        }
        return true;
    }
};

Series& Data()
{
    static Series series;
    return series;
}

// Answers the next modal parameter dialog with OK as soon as the event loop shows it.
void AcceptNextDialog()
{
    auto* timer = new QTimer;
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer] {
        if (auto* dialog = qobject_cast<MCParameterDialog*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            dialog->accept();
        }
    });
    timer->start();
}

void BM_MedianCommand(benchmark::State& state)
{
    Series& s = Data();
    if (!s.ok) {
        state.SkipWithError("series not loaded");
        return;
    }
    bool checked = false;
    for (auto _ : state) {
        AcceptNextDialog();
        OnProcessingCommand(*s.doc, ProcCmd::kMedianMask);
        state.PauseTiming();
        if (!checked && !s.Check()) {
            state.SkipWithError("frames differ from the engine's result");
            return;
        }
        checked = true;
        if (!s.Undo()) {
            state.SkipWithError("no undo step");
            return;
        }
        state.ResumeTiming();
    }
    state.counters["frames"] = double(s.originals.size());
}

void BM_ApplyOperation(benchmark::State& state)
{
    Series& s = Data();
    if (!s.ok) {
        state.SkipWithError("series not loaded");
        return;
    }
    for (auto _ : state) {
        ApplyImageOperation(*s.doc, [](const MCFilterSource& f) { return MCImageProc::MedianFilter(f, 1); });
        state.PauseTiming();
        if (!s.Undo()) {
            state.SkipWithError("no undo step");
            return;
        }
        state.ResumeTiming();
    }
}

void BM_EngineOnly(benchmark::State& state)
{
    Series& s = Data();
    if (!s.ok) {
        state.SkipWithError("series not loaded");
        return;
    }
    const int workers = peer::AllCores();
    for (auto _ : state)
        peer::ParallelFor(int(s.originals.size()), workers, [&](int i) {
            const MCProcThreadScope oneThread;
            MCImageProc::Result r = MCImageProc::MedianFilter(MCImageProc::MakeSource(s.originals[std::size_t(i)].get()), 1);
            benchmark::DoNotOptimize(r.get());
        });
}

BENCHMARK(BM_MedianCommand)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ApplyOperation)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EngineOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ScopedServices services;
    InstallProgressWindows();
    InstallProcessingCommands();
    InstallParameterDialogs({});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Data().doc.reset();
    return 0;
}
