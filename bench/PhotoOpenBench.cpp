// Opening a 12000 x 9000 JPEG photograph (about 7 MB, made once by cjpeg from a numpy picture) in
// the real main window on the offscreen platform, as a user waits for it: the longest time the
// window's thread went without turning its event loop (a 1 ms timer's longest gap, from the open's
// start to the first paint of the picture), and the time to that paint.
//  - BM_PhotoOpen/command-line: COrlinDICOMApp::OpenDocumentFile, as the command line, Recent
//    and a drop open a file;
//  - BM_PhotoOpen/file-open: File > Open, the chooser answering the path;
//  - .../progressive: the same photograph written progressive.
// Goal: no gap over 200 ms.

#include "document/COrlinDICOMDoc.h"
#include "document/MCImageSeries.h"
#include "document/ui/ProgressWindows.h"
#include "platform/CSettingsStore.h"
#include "services/FileChooser.h"
#include "shell/ui/COrlinDICOMApp.h"
#include "view/ui/COrlinDICOMView.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>

namespace
{
using Clock = std::chrono::steady_clock;

const char* const kPhotographScript = R"(
import sys, numpy as np
w, h, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
x = np.arange(w, dtype=np.int32)
img = np.empty((h, w, 3), np.uint8)
grain = np.random.default_rng(7).integers(0, 24, (1 << 20) + 7, dtype=np.uint8)
with open(path, 'wb') as ppm:
    ppm.write(b'P6\n%d %d\n255\n' % (w, h))
    for top in range(0, h, 500):
        y = np.arange(top, min(h, top + 500), dtype=np.int32)[:, None]
        band = img[top:top + len(y)]
        band[..., 0] = 16 + x * 180 // w + (y * 7 % 13)
        band[..., 1] = 16 + y * 180 // h + (x * 5 % 11)
        band[..., 2] = 16 + (x + y) * 90 // (w + h)
        band += np.resize(grain, band.shape)
        band.tofile(ppm)
)";

bool Run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QString Photograph(bool progressive)
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/bench-photographs");
    const QString jpeg = folder + QStringLiteral("/open-12000x9000%1.jpg").arg(progressive ? "-progressive" : "");
    if (QFileInfo(jpeg).isFile())
        return jpeg;
    QDir().mkpath(folder);
    const QString ppm = folder + QStringLiteral("/open.ppm"), part = jpeg + QStringLiteral(".part");
    const bool made = Run(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(kPhotographScript),
                                                               QStringLiteral("12000"), QStringLiteral("9000"), ppm})
        && Run(QStringLiteral("cjpeg"), (progressive ? QStringList{QStringLiteral("-progressive")} : QStringList())
                                            + QStringList{QStringLiteral("-quality"), QStringLiteral("90"),
                                                          QStringLiteral("-outfile"), part, ppm})
        && QFile::rename(part, jpeg);
    QFile::remove(ppm);
    return made ? jpeg : QString();
}

class OneFileChooser final : public IFileChooser
{
public:
    QString path;
    FileChooserResult Choose(const FileChooserRequest& request) override
    {
        FileChooserResult result;
        result.accepted = true;
        result.paths = QStringList{path};
        result.filterIndex = request.filterIndex;
        return result;
    }
};

// The view's first paint of a picture.
struct FirstPaint : QObject
{
    Clock::time_point at;
    bool seen = false;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* view = qobject_cast<COrlinDICOMView*>(watched);
        if (!seen && event->type() == QEvent::Paint && view && view->GetDocument()
            && view->GetDocument()->GetSeries().GetFrameCount() > 0) {
            seen = true;
            at = Clock::now();
        }
        return false;
    }
};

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
    const QString path = Photograph(progressive);
    if (path.isEmpty()) {
        state.SkipWithError("the photograph could not be made (python3 with numpy, cjpeg)");
        return;
    }
    std::unique_ptr<CSettingsStore> store = CSettingsStore::CreateMemoryStore();
    COrlinDICOMApp app;
    app.SetModalRunner([](QDialog&) { return 0; });
    const QString empty = QCoreApplication::applicationDirPath() + QStringLiteral("/bench-photographs/empty");
    QDir().mkpath(empty);
    if (!app.InitInstance({}, empty, store.get())) {
        state.SkipWithError("the application did not start");
        return;
    }
    OneFileChooser chooser;
    chooser.path = path;
    IFileChooser* previous = SetFileChooser(&chooser);
    double longest = 0, worst = 0, paintMs = 0;
    for (auto _ : state) {
        FirstPaint paint;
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
        state.PauseTiming();
        app.CloseDocument(documents.front());
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    SetFileChooser(previous);
    const double n = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["longest_gap_ms"] = longest / n;
    state.counters["worst_gap_ms"] = worst;
    state.counters["first_paint_ms"] = paintMs / n;
}
} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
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
