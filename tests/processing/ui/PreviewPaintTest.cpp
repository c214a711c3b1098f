// The parameter dialogs' previews on the main window: a large frame opened in the program, each
// dialog opened from its menu entry and its buttons clicked on the dialog's window, as the desktop
// sends them. The view's paints are watched on the view itself: the wait cursor is still up when
// the view first paints the preview (and, after OK, when it paints what the command applied), and
// gone afterwards. The brightness and contrast dialog shows none. A preview that made no result is
// said after OK with the normal cursor.
#include "common/Patience.h"
#include "common/PydicomFixtures.h"
#include "document/COrlinDICOMDoc.h"
#include "document/MCFrameState.h"
#include "imaging/MCImage.h"
#include "processing/ProcessingCommands.h"
#include "services/MessageBox.h"
#include "shell/ui/SeriesWindowsJourney.h"

#include <QAbstractButton>
#include <QCursor>
#include <QDialog>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QMdiSubWindow>
#include <QPointer>
#include <QScopeGuard>

#include <algorithm>
#include <functional>
#include <vector>

#if defined(__linux__)
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace
{
constexpr int kOk = 1;
constexpr int kCancel = 2;
constexpr int kPreview = 1228;
constexpr int kMaskPreview = 365;
constexpr int kManual = 1149;

bool WaitCursorUp()
{
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor && cursor->shape() == Qt::WaitCursor;
}

// One paint of the view: whether the frame it drew was the preview (or what the command made of
// it), whether the command had applied its step, and whether the wait cursor was up.
struct Paint
{
    bool preview = false;
    bool applied = false;
    bool waiting = false;
};

// Records every paint event that reaches the view, while it lives.
class ViewPaints : public QObject
{
public:
    ViewPaints(QWidget* view, std::function<Paint()> sample) : m_view(view), m_sample(std::move(sample))
    {
        view->installEventFilter(this);
    }
    ~ViewPaints() override
    {
        if (m_view)
            m_view->removeEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_view && event->type() == QEvent::Paint)
            seen.push_back(m_sample());
        return false;
    }
    // The first paint that drew the preview, or null.
    const Paint* FirstPreview() const
    {
        const auto it = std::find_if(seen.begin(), seen.end(), [](const Paint& p) { return p.preview; });
        return it == seen.end() ? nullptr : &*it;
    }
    std::vector<Paint> seen;

private:
    QPointer<QWidget> m_view;
    std::function<Paint()> m_sample;
};

class PreviewPaint : public journey::SeriesWindowsJourney
{
protected:
    // The program on an empty folder with one frame of 2048 x 2048 (16 bits, noise over a ramp)
    // open in its window: drawing it is real work for the view.
    void OpenLargeFrame()
    {
        ASSERT_TRUE(Start(files.path()));
        const QString path = files.path() + QStringLiteral("/large.dcm");
        ASSERT_TRUE(pyfixture::Run(R"PY(
n = 2048
ds = base(n, n)
rng = np.random.default_rng(142)
y, x = np.mgrid[0:n, 0:n]
ds.PixelData = ((x + y) + rng.integers(0, 400, (n, n))).astype('<u2').tobytes()
save(ds, sys.argv[1])
)PY",
                                   {path}));
        doc = app->OpenDocumentFile(path);
        ASSERT_NE(doc, nullptr) << messages.Texts().join(QLatin1Char('|')).toStdString();
        Settle();
        ASSERT_NE(View(), nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window(), patience::kEventMs));
        ASSERT_TRUE(QTest::qWaitFor([this] { return View()->isVisible(); }, patience::kEventMs));
    }
    // Clicks a button of a dialog through the dialog's window.
    void ClickOn(QDialog* dialog, int id)
    {
        auto* button = dialog->findChild<QAbstractButton*>(QStringLiteral("ctl%1").arg(id));
        ASSERT_NE(button, nullptr) << id;
        ASSERT_TRUE(button->isVisible() && button->isEnabled()) << id;
        Click(button, button->rect().center());
    }
    // Chooses `command` from the menus with `action` driving its dialog; the dialog is closed
    // afterwards whatever the action did, so that a failed check never leaves it running.
    void RunDialog(int command, const std::function<void(QDialog*)>& action)
    {
        bool ran = false;
        modal::OnNext([&](QDialog* dialog) {
            ran = true;
            const auto close = qScopeGuard([dialog] {
                if (dialog->isVisible())
                    dialog->reject();
            });
            ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog, patience::kEventMs));
            action(dialog);
        });
        ChooseFromMenu(command);
        ASSERT_TRUE(ran) << "no dialog came up for command " << command;
    }

    COrlinDICOMDoc* doc = nullptr;
};
} // namespace

// Preview (or OK without a preview) on each dialog: the view's first paint of the preview comes
// while the wait cursor is still up; after OK the view also paints what the command applied
// before the cursor goes; when the click or the command is over the cursor is gone. Brightness
// and contrast (Manual, then Preview) paints without a wait cursor.
TEST_F(PreviewPaint, WaitCursorStaysUntilTheViewHasPaintedThePreview)
{
    OpenLargeFrame();
    ASSERT_FALSE(HasFatalFailure());
    struct Case
    {
        const char* name;
        int command;
        int button;
        bool waits;
    };
    const Case cases[] = {
        {"Median Mask, Preview", ProcCmd::kMedianMask, kPreview, true},
        {"Unsharp Mask, Preview", ProcCmd::kUnsharpMask, kPreview, true},
        {"Local Averaging, Preview", ProcCmd::kLocalAveraging, kPreview, true},
        {"Dust and Scratches, Preview", ProcCmd::kDustAndScratches, kPreview, true},
        {"Edge Enhancement, Preview", ProcCmd::kEdgeEnhance, kPreview, true},
        {"Simple Mask, Preview", ProcCmd::kSimpleMask, kMaskPreview, true},
        {"Smoothing, OK without a preview", ProcCmd::kSmoothing, kOk, true},
        {"Simple Mask, OK without a preview", ProcCmd::kSimpleMask, kOk, true},
        {"Brightness/Contrast, Preview", ProcCmd::kBrightnessContrast, kPreview, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MCImage* base = doc->GetFrameImage(0);
        const int steps = doc->GetFrameState(0)->GetUndoCount();
        ViewPaints paints(View(), [&] {
            return Paint{doc->GetFrameImage(0) != base, doc->GetFrameState(0)->GetUndoCount() > steps, WaitCursorUp()};
        });
        RunDialog(c.command, [&](QDialog* dialog) {
            if (c.command == ProcCmd::kBrightnessContrast)
                ClickOn(dialog, kManual);
            ClickOn(dialog, c.button);
            if (c.button == kOk)
                return;
            EXPECT_NE(doc->GetFrameImage(0), base) << "no preview";
            ASSERT_TRUE(QTest::qWaitFor([&] { return paints.FirstPreview() != nullptr; }, patience::kEventMs))
                << "the view never painted the preview";
            EXPECT_EQ(paints.FirstPreview()->waiting, c.waits) << "the wait cursor at the view's first paint of the preview";
            EXPECT_FALSE(WaitCursorUp()) << "the wait cursor stayed after the preview";
            ClickOn(dialog, kCancel);
        });
        ASSERT_FALSE(HasFatalFailure());
        Settle();
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        if (c.button != kOk) {
            EXPECT_EQ(doc->GetFrameImage(0), base) << "Cancel kept the preview";
            continue;
        }
        EXPECT_EQ(doc->GetFrameState(0)->GetUndoCount(), steps + 1) << "OK applied nothing";
        ASSERT_NE(paints.FirstPreview(), nullptr) << "the view never painted the preview";
        EXPECT_EQ(paints.FirstPreview()->waiting, c.waits) << "the wait cursor at the view's first paint of the preview";
        EXPECT_TRUE(std::any_of(paints.seen.begin(), paints.seen.end(), [](const Paint& p) { return p.applied && p.waiting; }))
            << "the wait cursor went before the view painted what the command applied";
    }
}

// A view that cannot paint (its window minimised in the main window) still gets the preview, and
// the wait cursor ends with the click all the same: nothing waits for a paint that never comes.
TEST_F(PreviewPaint, WaitCursorEndsWhenTheViewCannotPaint)
{
    OpenLargeFrame();
    ASSERT_FALSE(HasFatalFailure());
    QMdiSubWindow* window = Frame().MdiArea()->activeSubWindow();
    ASSERT_NE(window, nullptr);
    COrlinDICOMView* view = View();
    MCImage* base = doc->GetFrameImage(0);
    for (const int button : {kPreview, kOk}) {
        SCOPED_TRACE(button);
        const int steps = doc->GetFrameState(0)->GetUndoCount();
        ViewPaints paints(view, [&] { return Paint{doc->GetFrameImage(0) != base, false, WaitCursorUp()}; });
        RunDialog(ProcCmd::kMedianMask, [&](QDialog* dialog) {
            window->showMinimized();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isVisible(); }, patience::kEventMs));
            ClickOn(dialog, button);
            EXPECT_NE(doc->GetFrameImage(0), base) << "no preview";
            // After OK the cursor stays until the command has applied the values.
            if (button == kOk)
                return;
            EXPECT_FALSE(WaitCursorUp()) << "the wait cursor stayed for a view that cannot paint";
            ClickOn(dialog, kCancel);
        });
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_TRUE(paints.seen.empty()) << "a minimised view painted";
        EXPECT_EQ(doc->GetFrameState(0)->GetUndoCount(), button == kOk ? steps + 1 : steps);
        window->showNormal();
        Settle();
        base = doc->GetFrameImage(0);
    }
}

// The same on an X display (an Xvfb of its own), where the window system, not Qt alone, decides
// when a window is drawn.
TEST_F(PreviewPaint, OnAnXDisplay)
{
    if (journey::OnDisplay())
        GTEST_SKIP() << "this run is on a display already";
    const QString tests = QStringLiteral("PreviewPaint.WaitCursor*");
    QString output;
    EXPECT_TRUE(journey::RerunOnXvfb(tests, output)) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[       OK ] PreviewPaint.WaitCursorStaysUntilTheViewHasPaintedThePreview")))
        << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[       OK ] PreviewPaint.WaitCursorEndsWhenTheViewCannotPaint")))
        << output.toStdString();
}

#if defined(__linux__)
namespace
{
// The process's address space now, as the limit on it counts it.
rlim_t MappedBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    return rlim_t(statm.readAll().split(' ').value(0).toULongLong()) * rlim_t(sysconf(_SC_PAGESIZE));
}
} // namespace
#endif

// OK on a filter dialog whose preview made no result: the large frame on a machine whose memory is
// short (the process held to what it has mapped plus half a frame), so that the filter's copy of the
// frame, a mapping of its own at 8 MiB, is refused. The failure is said, and said with the normal
// cursor: the wait cursor OK put up for the preview is gone by the time the message is asked for.
TEST_F(PreviewPaint, FailureAfterOkIsSaidWithTheNormalCursor)
{
#if !defined(__linux__)
    GTEST_SKIP() << "the frame's memory is refused through a limit on the address space";
#else
    OpenLargeFrame();
    ASSERT_FALSE(HasFatalFailure());
    MCImage* base = doc->GetFrameImage(0);
    ASSERT_NE(base, nullptr);
    const rlim_t frameBytes = rlim_t(base->GetWidth()) * rlim_t(base->GetHeight()) * 2;
    ASSERT_EQ(frameBytes, rlim_t(8) << 20);
    const int steps = doc->GetFrameState(0)->GetUndoCount();

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
    bool limited = false;
    const auto unlimit = [&] {
        if (limited)
            setrlimit(RLIMIT_AS, &saved);
        limited = false;
    };
    struct Shown
    {
        QString text;
        bool waiting = false;
    };
    std::vector<Shown> shown;
    const auto restore = qScopeGuard([&] {
        unlimit();
        messages.answer = nullptr;
    });
    messages.answer = [&](const MessageRequest& request) {
        shown.push_back({request.text, WaitCursorUp()});
        unlimit();
        return DefaultMessageResult(request.buttons);
    };
    RunDialog(ProcCmd::kMedianMask, [&](QDialog* dialog) {
        const rlim_t mapped = MappedBytes();
        ASSERT_GT(mapped, rlim_t(0));
        const rlimit tight{mapped + frameBytes / 2, saved.rlim_max};
        ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
        limited = true;
        ClickOn(dialog, kOk);
    });
    unlimit();
    ASSERT_FALSE(HasFatalFailure());
    Settle();

    // The preview was refused: the frame as it was, no step, and the failure said once.
    EXPECT_EQ(doc->GetFrameImage(0), base);
    EXPECT_EQ(doc->GetFrameState(0)->GetUndoCount(), steps);
    ASSERT_EQ(shown.size(), 1u) << messages.Texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(shown[0].text, QStringLiteral("The image operation could not be completed."));
    EXPECT_FALSE(shown[0].waiting) << "the failure was said under the wait cursor";
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
#endif
}
