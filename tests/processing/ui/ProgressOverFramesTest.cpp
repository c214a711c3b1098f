// Image commands over every frame of a large series, chosen from the main window's menus: the wait
// cursor and the "Please wait..." window are up while the frames are computed, and its bar moves
// as they finish. Input goes to the top-level window as the desktop sends it.
#include "common/Patience.h"
#include "common/PydicomFixtures.h"
#include "document/COrlinDICOMDoc.h"
#include "document/MCFrameState.h"
#include "document/ui/MCDlgWaitProgress.h"
#include "document/ui/ProgressWindows.h"
#include "imaging/MCImage.h"
#include "processing/ImageProc.h"
#include "processing/ProcessingCommands.h"
#include "services/IProgress.h"
#include "shell/ui/SeriesWindowsJourney.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QProgressBar>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace
{
// One drawing of the bar of a progress window, and the cursor at that moment.
struct Sample
{
    int value = 0;
    int maximum = 0;
    bool waitCursor = false;
    bool holdsInput = false;  // the other windows' input held back
};

// Keeps a frame's computation, on its worker, from finishing until the user-interface thread lets
// it go. A run whose bar never moves would never let it go: after kLimit it goes anyway, so that
// the test fails on what the bar drew instead of hanging.
class Hold
{
public:
    static constexpr std::chrono::seconds kLimit{patience::kEventMs / 1000};

    void Release()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_changed.notify_all();
    }
    // True when released, false when the limit ran out.
    bool Wait()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kLimit, [this] { return m_released; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_released = false;
};

// The values the bar was drawn with, in order.
std::string Values(const std::vector<Sample>& seen)
{
    QStringList values;
    for (const Sample& s : seen)
        values << QString::number(s.value);
    return values.join(QLatin1Char(' ')).toStdString();
}

class ProgressOverFrames : public journey::SeriesWindowsJourney
{
protected:
    void SetUp() override
    {
        SeriesWindowsJourney::SetUp();
        // The program's own progress windows, as its main installs them.
        InstallProgressWindows();
    }
    void TearDown() override
    {
        SeriesWindowsJourney::TearDown();
        SetProgressFactory({});
    }

    // What the screen shows while `run` runs: each drawing of the bar of a run's progress window,
    // with the cursor over the application at that moment; `drawn` hears of each as it is drawn.
    std::vector<Sample> Watch(const std::function<void()>& run, std::function<void(const Sample&)> drawn = {})
    {
        PaintWatcher watcher;
        watcher.drawn = std::move(drawn);
        QCoreApplication::instance()->installEventFilter(&watcher);
        run();
        QCoreApplication::instance()->removeEventFilter(&watcher);
        return watcher.seen;
    }

    class PaintWatcher : public QObject
    {
    public:
        std::vector<Sample> seen;
        std::function<void(const Sample&)> drawn;

    protected:
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            auto* bar = qobject_cast<QProgressBar*>(watched);
            if (event->type() == QEvent::Paint && bar && bar->objectName() == QStringLiteral("ctl1167")
                && qobject_cast<MCDlgWaitProgress*>(bar->window())) {
                const QCursor* cursor = QGuiApplication::overrideCursor();
                seen.push_back({bar->value(), bar->maximum(), cursor && cursor->shape() == Qt::WaitCursor,
                                static_cast<MCDlgWaitProgress*>(bar->window())->HoldsInput()});
                if (drawn)
                    drawn(seen.back());
            }
            return false;
        }
    };
};
} // namespace

// Kirsch edges with "Apply Processing To All" on, Rotate 90 Right (a series turns as a whole), then
// Convert to RGB and back to grey, chosen from the menus, on 32 square frames of 512 x 512 (their
// history kept): the window is up with the wait cursor from before the first frame is done to after
// the last, the bar only moves forward and ends full; afterwards the window and the wait cursor are
// gone and every frame has its new step. Fast frames may all be done before the window draws again,
// so that the bar moves while frames are computed is seen on Kirsch edges applied to every frame as
// a parameter dialog applies its operation, the last frame held until the bar is drawn part full.
TEST_F(ProgressOverFrames, WaitCursorAndAMovingBarWhileEveryFrameIsComputed)
{
    ASSERT_TRUE(Start(files.path()));
    const QString path = files.path() + QStringLiteral("/large.dcm");
    constexpr int kFrames = 32;
    ASSERT_TRUE(pyfixture::Run(R"PY(
ds = base(512, 512)
ds.NumberOfFrames = 32
y, x = np.mgrid[0:512, 0:512]
ds.PixelData = np.stack([(x * 7 + y * 3 + 97 * f) % 4096 for f in range(32)]).astype('<u2').tobytes()
save(ds, sys.argv[1])
)PY",
                               {path}));
    COrlinDICOMDoc* doc = app->OpenDocumentFile(path);
    ASSERT_NE(doc, nullptr) << messages.Texts().join(QLatin1Char('|')).toStdString();
    Settle();
    ASSERT_EQ(doc->GetSeries().GetFrameCount(), std::uint32_t(kFrames));
    doc->SetApplyProcessingToAll(true);

    struct Step
    {
        const char* name;
        int command;   // chosen from the menus; 0: Kirsch edges applied with the last frame held
    };
    const Step script[] = {
        {"Kirsch edges", cmd::kKirschEdges},
        {"Rotate 90 Right", cmd::kRotateRight},
        {"Convert to RGB", cmd::kConvertToRgb},
        {"Convert to grey", cmd::kConvertToGray},
        {"Kirsch edges, the last frame held", 0},
    };
    for (const Step& step : script) {
        SCOPED_TRACE(step.name);
        std::vector<int> steps;
        for (std::uint32_t i = 0; i < std::uint32_t(kFrames); ++i)
            steps.push_back(doc->GetFrameState(i)->GetUndoCount());
        std::vector<Sample> seen;
        if (step.command != 0) {
            seen = Watch([&] { ChooseFromMenu(step.command); });
        } else {
            // The frames are handed to the workers in order: the last is the last one taken, so
            // every other frame finishes while it is held, whatever the number of workers.
            Hold hold;
            std::atomic<bool> released{false};
            const MCImage* last = doc->GetFrameImage(kFrames - 1);
            ASSERT_NE(last, nullptr);
            seen = Watch(
                [&] {
                    ApplyImageOperation(*doc, [&hold, &released, last](const MCFilterSource& source) {
                        if (source.image == last)
                            released = hold.Wait();
                        return MCImageProc::KirschEdges(source);
                    });
                },
                [&hold](const Sample& s) {
                    if (s.value > 0 && s.value < s.maximum)
                        hold.Release();
                });
            EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const Sample& s) { return s.value > 0 && s.value < s.maximum; }))
                << "the bar did not move while the frames were computed; drawn at " << Values(seen);
            EXPECT_TRUE(released) << "the last frame was held " << Hold::kLimit.count() << " s";
        }
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_FALSE(seen.empty()) << "no progress window while the frames were computed";
        EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](const Sample& s) { return s.waitCursor; }));
        EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](const Sample& s) { return s.holdsInput; }));
        EXPECT_EQ(seen.front().value, 0) << "drawn before the first frame was done";
        EXPECT_EQ(seen.back().value, seen.back().maximum);
        EXPECT_EQ(seen.back().maximum, kFrames);
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end(), [](const Sample& a, const Sample& b) { return a.value < b.value; }));
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        for (QWidget* top : QApplication::topLevelWidgets())
            EXPECT_FALSE(qobject_cast<MCDlgWaitProgress*>(top) && top->isVisible());
        for (std::uint32_t i = 0; i < std::uint32_t(kFrames); ++i)
            EXPECT_EQ(doc->GetFrameState(i)->GetUndoCount(), steps[i] + 1) << i;
    }
}
