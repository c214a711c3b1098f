// What a user of the image view waits for: one repaint after a level/window change on a
// 4096 x 4096 frame (the whole display picture rebuilt, and the visible-part preview a
// level/window drag uses), one pan step (no rendering), and one frame step in the real main
// window (the next-frame key or a wheel notch, the repaint that follows and the panes' refresh).
// The view's client area is 1200 x 1000 device pixels.
#include "common/PydicomFixtures.h"
#include "common/RecordingMessages.h"
#include "dicom/CDicomDir.h"
#include "document/COrlinDICOMDoc.h"
#include "imaging/MCImage.h"
#include "platform/CSettingsStore.h"
#include "shell/CommandIds.h"
#include "shell/ui/CMainFrame.h"
#include "shell/ui/COrlinDICOMApp.h"
#include "view/ui/CChildFrame.h"
#include "view/ui/COrlinDICOMView.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>

#include <memory>
#include <random>
#include <string>
#include <tuple>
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

// Counts the paint events a widget gets.
class PaintCounter : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// The application and its main window on a folder of 16-bit CT-like files of side x side (written
// once by pydicom), the series open in one child window whose view has a client area of
// 1200 x 1000 device pixels, the frame fitted into it. ownWindow: each file carries its own
// window centre and width, so every step changes the level/window too.
struct MainWindowSeries
{
    QTemporaryDir start;
    QTemporaryDir files;
    RecordingMessages messages;
    std::unique_ptr<CSettingsStore> store = CSettingsStore::CreateMemoryStore();
    std::unique_ptr<COrlinDICOMApp> app;
    COrlinDICOMDoc* document = nullptr;
    COrlinDICOMView* view = nullptr;
    PaintCounter paints;
    QString error;

    MainWindowSeries(int side, int frames, bool ownWindow)
    {
        if (!pyfixture::Run(R"PY(
folder, side, frames, own = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4] == '1'
rng = np.random.default_rng(7)
ramp = (np.arange(side) * 4095 // side).astype(np.uint16)
for k in range(frames):
    ds = base(side, side, 16, 0)
    ds.Modality = 'CT'
    ds.BitsStored = 12
    ds.HighBit = 11
    ds.InstanceNumber = k + 1
    ds.SeriesNumber = 1
    ds.ImagePositionPatient = [0, 0, k]
    ds.PixelSpacing = [0.7, 0.7]
    ds.WindowCenter = 1800 + 40 * k if own else 2048
    ds.WindowWidth = 3000 + 25 * k if own else 4096
    a = np.tile(ramp, (side, 1)) + rng.integers(0, 64, (side, side), dtype=np.uint16)
    ds.PixelData = np.minimum(a, 4095).astype(np.uint16).tobytes()
    save(ds, '%s/f%04d.dcm' % (folder, k))
)PY",
                            {files.path(), QString::number(side), QString::number(frames), ownWindow ? "1" : "0"})) {
            error = "the series could not be written";
            return;
        }
        app = std::make_unique<COrlinDICOMApp>();
        app->SetModalRunner([](QDialog&) { return 0; });
        if (!app->InitInstance({}, start.path(), store.get())) {
            error = "the application did not start";
            return;
        }
        Settle();
        document = app->OpenDocumentFile(files.path());
        for (int i = 0; i < 6000 && document && document->IsLoading(); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(1);
        }
        Settle();
        auto* child = qobject_cast<CChildFrame*>(Frame().MdiArea()->activeSubWindow());
        if (!document || document->IsLoading() || document->GetSeries().GetFrameCount() != std::uint32_t(frames) || !child) {
            error = "the series did not open";
            return;
        }
        view = child->GetView();
        Frame().activateWindow();
        // The main window grows or shrinks until the view's client area has the size asked for.
        const QSize want(1200, 1000);
        for (int i = 0; i < 8 && view->ClientSize() != want; ++i) {
            const QSize have = view->ClientSize();
            Frame().resize(Frame().size() + QSize(want.width() - have.width(), want.height() - have.height()));
            Settle();
        }
        if (view->ClientSize() != want) {
            error = "the view is not 1200 x 1000";
            return;
        }
        Frame().Execute(cmd::kFitOnScreen);
        view->setFocus();
        Settle();
        view->installEventFilter(&paints);
    }
    CMainFrame& Frame() { return *app->GetMainFrame(); }
    static void Settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    // Runs the event loop until the view has painted once more, then what that left queued.
    void WaitForPaint(int before)
    {
        QTimer guard;
        guard.setSingleShot(true);
        guard.start(1000);
        while (paints.paints == before && guard.isActive())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::processEvents();
    }
};

// The series of the last frame-step run; dropped before the application object ends.
std::unique_ptr<MainWindowSeries>& KeptSeries()
{
    static std::unique_ptr<MainWindowSeries> kept;
    return kept;
}

// One frame step as the user makes it: Page Down (Page Up on the way back) sent to the main
// window, or one wheel notch sent to the view at its centre (the default wheel action steps
// frames), and the event loop run until the view has painted the new frame and the panes have
// followed. Every step shows a frame whose display picture is not built (the series releases it
// once it is out of sight).
void BM_FrameStep(benchmark::State& state)
{
    const int side = int(state.range(0));
    const bool ownWindow = state.range(1) != 0;
    const bool wheel = state.range(2) != 0;
    const int frames = side > 1024 ? 6 : 100;
    // One application at a time, kept over the runs the library makes of the same arguments.
    std::unique_ptr<MainWindowSeries>& kept = KeptSeries();
    static std::tuple<int, bool> keptFor;
    if (!kept || keptFor != std::tuple(side, ownWindow)) {
        kept.reset();
        kept = std::make_unique<MainWindowSeries>(side, frames, ownWindow);
        keptFor = {side, ownWindow};
    }
    MainWindowSeries& series = *kept;
    if (!series.error.isEmpty()) {
        state.SkipWithError(series.error.toStdString().c_str());
        return;
    }
    QWindow* window = series.Frame().windowHandle();
    const QPointF centre = QRectF(series.view->rect()).center();
    int direction = 1;
    std::int64_t stepped = 0;
    for (auto _ : state) {
        const std::uint32_t current = series.document->GetSeries().GetCurrentFrame();
        if (current + 1 >= std::uint32_t(frames))
            direction = -1;
        else if (current == 0)
            direction = 1;
        const int before = series.paints.paints;
        if (wheel) {
            // Away from the user (a positive delta) is the previous frame.
            QWheelEvent notch(centre, series.view->mapToGlobal(centre), QPoint(), QPoint(0, direction > 0 ? -120 : 120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(series.view, &notch);
        } else {
            QTest::keyClick(window, direction > 0 ? Qt::Key_PageDown : Qt::Key_PageUp);
        }
        series.WaitForPaint(before);
        stepped += series.document->GetSeries().GetCurrentFrame() != current;
    }
    if (stepped != state.iterations())
        state.SkipWithError("a step did not change the frame or paint");
    state.SetLabel(std::string(wheel ? "wheel notch" : "Page Down/Up") + (ownWindow ? ", each file its own window" : ""));
}
} // namespace

BENCHMARK(BM_FrameStep)
    ->ArgNames({"side", "own_window", "wheel"})
    ->Args({512, 0, 0})
    ->Args({512, 0, 1})
    ->Args({512, 1, 0})
    ->Args({4096, 0, 0})
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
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
    KeptSeries().reset();
    benchmark::Shutdown();
    return 0;
}
