// Opening a 12000 x 9000 JPEG photograph (about 7 MB, made once by cjpeg from a numpy picture) in
// the real main window on the offscreen platform, as a user waits for it: the longest time the
// window's thread went without turning its event loop (a 1 ms timer's longest gap, from the open's
// start to the first paint of the picture), and the time to that paint.
//  - BM_PhotoOpen/command-line: COrlinDICOMApp::OpenDocumentFile, as the command line opens a file;
//  - BM_PhotoOpen/recent: the first entry of the Recent list;
//  - BM_PhotoOpen/drop: the file dropped on the main window;
//  - BM_PhotoOpen/file-open: File > Open, the chooser answering the path;
//  - .../progressive: the same photograph written progressive.
// Goal: no gap over 200 ms. ORLINVIEW_BENCH_TRIES sets the opens of each route (5);
// ORLINVIEW_BENCH_PHOTO (and ..._PROGRESSIVE) names another photograph to open.

#include "MainWindowOpen.h"
#include "Photographs.h"
#include "document/COrlinDICOMDoc.h"
#include "document/MCImageSeries.h"
#include "document/ui/ProgressWindows.h"
#include "shell/ui/CMainFrame.h"
#include "shell/ui/COrlinDICOMApp.h"
#include "view/ui/COrlinDICOMView.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

namespace
{
using Clock = std::chrono::steady_clock;

// The longest time between two turns of this thread's event loop while it runs.
class LoopGaps
{
public:
    LoopGaps()
    {
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Turn(); });
    }
    void Start()
    {
        m_last = Clock::now();
        m_longest = {};
        m_timer.start();
    }
    double StopMs()
    {
        Turn();
        m_timer.stop();
        return std::chrono::duration<double, std::milli>(m_longest).count();
    }

private:
    void Turn()
    {
        const Clock::time_point now = Clock::now();
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
    }
    QTimer m_timer;
    Clock::time_point m_last;
    Clock::duration m_longest{};
};

enum class Route { CommandLine, Recent, Drop, FileOpen };

const char* RouteName(Route route)
{
    switch (route) {
    case Route::CommandLine: return "command-line";
    case Route::Recent: return "recent";
    case Route::Drop: return "drop";
    case Route::FileOpen: return "file-open";
    }
    return "";
}

// The file dropped on the main window as the desktop drops it.
void Drop(QWidget& window, const QString& path)
{
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    const QPointF at = QRectF(window.rect()).center();
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
}

void BM_PhotoOpen(benchmark::State& state, Route route, bool progressive)
{
    const char* given = std::getenv(progressive ? "ORLINVIEW_BENCH_PHOTO_PROGRESSIVE" : "ORLINVIEW_BENCH_PHOTO");
    const QString path = given != nullptr ? QString::fromLocal8Bit(given) : bench::Photograph(12000, 9000, progressive);
    if (path.isEmpty()) {
        state.SkipWithError("the photograph could not be made (python3 with numpy, cjpeg)");
        return;
    }
    bench::MainWindowOpens opens;
    COrlinDICOMApp& app = opens.App();
    if (!opens.Start(QCoreApplication::applicationDirPath() + QStringLiteral("/bench-photographs/empty"), path)) {
        state.SkipWithError("the application did not start");
        return;
    }
    double longest = 0, worst = 0, paintMs = 0;
    int over = 0;
    for (auto _ : state) {
        if (route == Route::Recent)
            app.AddToRecentFileList(path);
        bench::FirstPaint paint;
        qApp->installEventFilter(&paint);
        LoopGaps gaps;
        gaps.Start();
        const Clock::time_point start = Clock::now();
        switch (route) {
        case Route::CommandLine: app.OpenDocumentFile(path); break;
        case Route::Recent: app.OpenRecentFile(0); break;
        case Route::Drop: Drop(*app.GetMainFrame(), path); break;
        case Route::FileOpen: app.OnFileOpen(); break;
        }
        for (const Clock::time_point limit = Clock::now() + std::chrono::seconds(20); !paint.seen && Clock::now() < limit;)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const double gap = gaps.StopMs();
        qApp->removeEventFilter(&paint);
        const std::vector<COrlinDICOMDoc*> documents = app.Documents();
        if (documents.size() != 1 || !paint.seen) {
            const std::string why = "open failed: " + std::to_string(documents.size()) + " documents, "
                + (paint.seen ? "painted" : "not painted");
            state.SkipWithError(why.c_str());
            break;
        }
        const double ms = std::chrono::duration<double, std::milli>(paint.at - start).count();
        state.SetIterationTime(ms / 1000.0);
        longest += gap;
        worst = std::max(worst, gap);
        over += gap > 200.0;
        paintMs += ms;
        opens.CloseUntimed(state, documents.front());
    }
    const double n = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["longest_gap_ms"] = longest / n;
    state.counters["worst_gap_ms"] = worst;
    state.counters["gaps_over_200ms"] = over;
    state.counters["first_paint_ms"] = paintMs / n;
}
} // namespace

int main(int argc, char** argv)
{
    bench::OffscreenUnlessNamed();
    QApplication application(argc, argv);
    InstallProgressWindows();
    const char* tries = std::getenv("ORLINVIEW_BENCH_TRIES");
    const int count = tries != nullptr ? std::max(1, std::atoi(tries)) : 5;
    for (const bool progressive : {false, true})
        for (const Route route : {Route::CommandLine, Route::Recent, Route::Drop, Route::FileOpen})
            benchmark::RegisterBenchmark(
                (std::string("BM_PhotoOpen/") + RouteName(route) + (progressive ? "/progressive" : "")).c_str(),
                BM_PhotoOpen, route, progressive)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(count);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
