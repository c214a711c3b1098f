// What a user of the image view waits for: one repaint after a level/window change on a
// 4096 x 4096 frame (the whole display picture rebuilt, and the visible-part preview a
// level/window drag uses) and one pan step (no rendering). The view's client area is 1200 x 1000 device pixels.
#include "common/PydicomFixtures.h"
#include "dicom/CDicomDir.h"
#include "document/COrlinDICOMDoc.h"
#include "imaging/MCImage.h"
#include "view/ui/COrlinDICOMView.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include <memory>
#include <random>
#include <vector>

namespace
{
std::unique_ptr<MCImage> MakeFrame(int side, unsigned seed)
{
    std::vector<std::uint16_t> pixels(std::size_t(side) * std::size_t(side));
    std::mt19937 random(seed);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = std::uint16_t((i % std::size_t(side)) * 4095 / std::size_t(side) + (random() & 63));
    return std::make_unique<MCImage>(MCImage::FromPixels(pixels.data(), 16, side, side, false, 2048, 4096));
}

struct Viewer
{
    COrlinDICOMDoc document;
    std::unique_ptr<COrlinDICOMView> view;
    explicit Viewer(int side)
    {
        document.GetSeries().LoadPlainImage(MakeFrame(side, 1));
        view = std::make_unique<COrlinDICOMView>(&document);
        view->resize(1200, 1000);
        view->OnDocumentChanged(1);
        view->RenderClient();
    }
};

// A level/window change: the frame's picture is dropped, the next paint renders it.
void BM_RepaintAfterLevelWindow(benchmark::State& state)
{
    Viewer viewer(4096);
    viewer.view->SetFastPreview(state.range(0) != 0);
    MCFrameState* frame = viewer.document.GetCurrentFrameState();
    int step = 0;
    for (auto _ : state) {
        frame->ApplyWindowLevel(1500 + (step++ % 50), 3000);
        QImage picture = viewer.view->RenderClient();
        benchmark::DoNotOptimize(picture.constBits());
    }
    state.SetLabel(state.range(0) ? "visible part (drag preview)" : "whole picture (release)");
}

// A pan step at zoom 1: the visible part moves, the cached picture is drawn again.
void BM_PanStep(benchmark::State& state)
{
    Viewer viewer(4096);
    viewer.view->SetZoom(false, 1.0);
    int direction = 1;
    for (auto _ : state) {
        viewer.view->PanBy(direction * 7, direction * 5);
        direction = -direction;
        QImage picture = viewer.view->RenderClient();
        benchmark::DoNotOptimize(picture.constBits());
    }
}

// The all-images layout of a series of 500 frames of 256 x 256 (written once by pydicom): the
// first paint after the series is shown (every small tile rendered at its drawn size) and a
// repaint (the tiles' pictures reused).
struct LongSeries
{
    QTemporaryDir dir;
    CDicomDir tree;
    COrlinDICOMDoc document;
    std::unique_ptr<COrlinDICOMView> view;
    bool ok = false;
    LongSeries()
    {
        ok = pyfixture::Run(R"PY(
folder = sys.argv[1]
for k in range(500):
    ds = base(256, 256, 8, 0)
    ds.InstanceNumber = k + 1
    ds.SeriesNumber = 1
    ds.PixelData = ((np.arange(256 * 256) + k) % 256).astype(np.uint8).tobytes()
    save(ds, '%s/f%03d.dcm' % (folder, k))
)PY", {dir.path()});
        if (!ok)
            return;
        tree.ImportFolder(dir.path(), true, QString());
        ok = document.LoadSeriesFromDicomdir(nullptr, tree, 0, 0, 0);
        view = std::make_unique<COrlinDICOMView>(&document);
        view->resize(1200, 1000);
        view->OnDocumentChanged(1);
        view->SetLayoutMode(1);
        view->SelectTileLayout(2);
        view->OnFitOnScreen();
    }
};

LongSeries& Series500()
{
    static LongSeries series;
    return series;
}

void BM_AllImagesLayout(benchmark::State& state)
{
    LongSeries& series = Series500();
    if (!series.ok) {
        state.SkipWithError("the 500-frame series could not be made");
        return;
    }
    const bool fresh = state.range(0) != 0;
    for (auto _ : state) {
        if (fresh) {
            state.PauseTiming();
            series.view->InvalidateView();
            for (std::uint32_t i = 0; i < series.document.GetSeries().GetFrameCount(); ++i)
                series.document.GetSeries().GetFrameState(i)->DropDisplayBitmap();
            state.ResumeTiming();
        }
        QImage picture = series.view->RenderClient();
        benchmark::DoNotOptimize(picture.constBits());
    }
    state.SetLabel(fresh ? "first paint, tiles rendered" : "repaint, tile pictures reused");
}
} // namespace

BENCHMARK(BM_AllImagesLayout)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepaintAfterLevelWindow)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PanStep)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
