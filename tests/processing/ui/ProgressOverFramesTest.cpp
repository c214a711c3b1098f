// Image commands over every frame of a large series, chosen from the main window's menus: the wait
// cursor and the "Please wait..." window are up while the frames are computed, and its bar moves
// as they finish. Input goes to the top-level window as the desktop sends it.
#include "common/PydicomFixtures.h"
#include "document/COrlinDICOMDoc.h"
#include "document/MCFrameState.h"
#include "document/ui/MCDlgWaitProgress.h"
#include "document/ui/ProgressWindows.h"
#include "services/IProgress.h"
#include "shell/ui/SeriesWindowsJourney.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QProgressBar>
#include <QEvent>

#include <algorithm>
#include <vector>

namespace
{
// One drawing of the bar of a progress window, and the cursor at that moment.
struct Sample
{
    int value = 0;
    int maximum = 0;
    bool waitCursor = false;
    bool modal = false;
};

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
    // with the cursor over the application at that moment.
    std::vector<Sample> Watch(const std::function<void()>& run)
    {
        PaintWatcher watcher;
        QCoreApplication::instance()->installEventFilter(&watcher);
        run();
        QCoreApplication::instance()->removeEventFilter(&watcher);
        return watcher.seen;
    }

    class PaintWatcher : public QObject
    {
    public:
        std::vector<Sample> seen;

    protected:
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            auto* bar = qobject_cast<QProgressBar*>(watched);
            if (event->type() == QEvent::Paint && bar && bar->objectName() == QStringLiteral("ctl1167")
                && qobject_cast<MCDlgWaitProgress*>(bar->window())) {
                const QCursor* cursor = QGuiApplication::overrideCursor();
                seen.push_back({bar->value(), bar->maximum(), cursor && cursor->shape() == Qt::WaitCursor,
                                bar->window()->isModal()});
            }
            return false;
        }
    };
};
} // namespace

// Kirsch edges with "Apply Processing To All" on, Rotate 90 Right (a series turns as a whole), then
// Convert to RGB and back to grey, on 32 square frames of 512 x 512 (their history kept): the
// window is up with the wait cursor from before the first frame is done to after the last, the bar
// only moves forward, passes through the frames between and ends full; afterwards the window and
// the wait cursor are gone and every frame has its new step.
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

    for (const int command :
         {int(cmd::kKirschEdges), int(cmd::kRotateRight), int(cmd::kConvertToRgb), int(cmd::kConvertToGray)}) {
        SCOPED_TRACE(command);
        std::vector<int> steps;
        for (std::uint32_t i = 0; i < std::uint32_t(kFrames); ++i)
            steps.push_back(doc->GetFrameState(i)->GetUndoCount());
        const std::vector<Sample> seen = Watch([&] { ChooseFromMenu(command); });
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_FALSE(seen.empty()) << "no progress window while the frames were computed";
        EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](const Sample& s) { return s.waitCursor; }));
        EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](const Sample& s) { return s.modal; }));
        EXPECT_EQ(seen.front().value, 0) << "drawn before the first frame was done";
        EXPECT_EQ(seen.back().value, seen.back().maximum);
        EXPECT_EQ(seen.back().maximum, kFrames);
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end(), [](const Sample& a, const Sample& b) { return a.value < b.value; }));
        if (command == cmd::kKirschEdges) {
            EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const Sample& s) { return s.value > 0 && s.value < s.maximum; }))
                << "the bar did not move while the frames were computed";
        }
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        for (QWidget* top : QApplication::topLevelWidgets())
            EXPECT_FALSE(qobject_cast<MCDlgWaitProgress*>(top) && top->isVisible());
        for (std::uint32_t i = 0; i < std::uint32_t(kFrames); ++i)
            EXPECT_EQ(doc->GetFrameState(i)->GetUndoCount(), steps[i] + 1) << i;
    }
}
