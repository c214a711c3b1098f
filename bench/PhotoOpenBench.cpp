// Opening a 12000 x 9000 JPEG photograph (about 7 MB, made once by cjpeg from a numpy picture) in
// the real main window on the offscreen platform, as a user waits for it: the longest time the
// window's thread went without turning its event loop (a 1 ms timer's longest gap, from the open's
// start to the first paint of the picture), and the time to that paint.
//  - BM_PhotoOpen/command-line: COrlinDICOMApp::OpenDocumentFile, as the command line, Recent
//    and a drop open a file;
//  - BM_PhotoOpen/file-open: File > Open, the chooser answering the path;
//  - .../progressive: the same photograph written progressive.
// Goal: no gap over 200 ms.

#include "MainWindowOpen.h"
#include "Photographs.h"
#include "document/COrlinDICOMDoc.h"
#include "document/MCImageSeries.h"
#include "document/ui/ProgressWindows.h"
#include "shell/ui/COrlinDICOMApp.h"
#include "view/ui/COrlinDICOMView.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>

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

void BM_PhotoOpen(benchmark::State& state, bool fileOpen, bool progressive)
{
    const QString path = bench::Photograph(12000, 9000, progressive);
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
    for (auto _ : state) {
        bench::FirstPaint paint;
        qApp->installEventFilter(&paint);
        LoopGaps gaps;
        gaps.Start();
        const Clock::time_point start = Clock::now();
        if (fileOpen)
            app.OnFileOpen();
        else
            app.OpenDocumentFile(path);
        for (const Clock::time_point limit = Clock::now() + std::chrono::seconds(20); !paint.seen && Clock::now() < limit;)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const double gap = gaps.StopMs();
        qApp->removeEventFilter(&paint);
        const std::vector<COrlinDICOMDoc*> documents = app.Documents();
        if (documents.size() != 1 || !paint.seen) {
            state.SkipWithError("open failed");
            break;
        }
        const double ms = std::chrono::duration<double, std::milli>(paint.at - start).count();
        state.SetIterationTime(ms / 1000.0);
        longest += gap;
        worst = std::max(worst, gap);
        paintMs += ms;
        opens.CloseUntimed(state, documents.front());
    }
    const double n = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["longest_gap_ms"] = longest / n;
    state.counters["worst_gap_ms"] = worst;
    state.counters["first_paint_ms"] = paintMs / n;
}
} // namespace

int main(int argc, char** argv)
{
    bench::OffscreenUnlessNamed();
    QApplication application(argc, argv);
    InstallProgressWindows();
    for (const bool progressive : {false, true})
        for (const bool fileOpen : {false, true})
            benchmark::RegisterBenchmark((std::string("BM_PhotoOpen/") + (fileOpen ? "file-open" : "command-line")
                                          + (progressive ? "/progressive" : ""))
                                             .c_str(),
                                         BM_PhotoOpen, fileOpen, progressive)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(5);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
