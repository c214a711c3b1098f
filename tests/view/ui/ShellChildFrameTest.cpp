// The shell's child-window factory makes the image view's child frame: the window shows the
// document's first frame, and the main frame's calls reach the view and the frame.
#include <QStringList>

#include "common/Patience.h"
#include "common/RecordingMessages.h"
#include "common/ScopedServices.h"
#include "view/ui/ViewFixtures.h"

#include "document/COrlinDICOMDoc.h"
#include "shell/ui/ChildFactory.h"
#include "view/ui/CChildFrame.h"
#include "view/ui/COrlinDICOMView.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <QRect>
#include <QTest>

#include <functional>

using namespace viewfix;

// Opens a picture into a document, lets the shell's factory build its child window in a maximized
// MDI area and waits for activation, then checks the first drawing against the display bitmap and
// sends zoom, command and layout calls through the child-frame interface.
TEST(ShellChildFrame, ShowsTheFirstFrameAndTakesTheMainFrameCalls)
{
    ScopedServices services;
    RecordingMessages messages;
    services.state.showOverlayText = 0;
    QTemporaryDir dir;
    const QString path = dir.path() + "/c.png";
    ASSERT_TRUE(CoordinatePicture(120, 90).save(path));
    COrlinDICOMDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(path));

    QMdiArea area;
    area.resize(700, 500);
    area.show();
    QMdiSubWindow* window = CreateChildFrame(&doc);
    area.addSubWindow(window);
    window->showMaximized();
    auto* frame = qobject_cast<CChildFrame*>(window);
    ASSERT_NE(frame, nullptr);
    QElapsedTimer clock;
    clock.start();
    // Activation arrives through the event loop, so events are pumped until the frame reports it
    // or the patience limit runs out; the assert after it turns a timeout into a failure.
    while (!frame->IsActivated() && clock.elapsed() < patience::kEventMs)
        QCoreApplication::processEvents();
    ASSERT_TRUE(frame->IsActivated());
    EXPECT_TRUE(window->isMaximized());

    IChildFrame* child = ChildFrameOf(window);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->GetDocument(), &doc);
    COrlinDICOMView* view = frame->GetView();
    EXPECT_EQ(doc.GetView(), view);

    // The first frame, fitted by the default zoom policy, pixel for pixel.
    const QSize client = view->ClientSize();
    const QImage grab = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage display = doc.GetCurrentDisplayBitmap()->copy();
    QString first;
    // The comparison skips a 4-pixel band at each edge of the client area and expects 0; first
    // gets the text that is printed on failure.
    EXPECT_EQ(CheckTile(grab, display, QRect(4, 4, client.width() - 8, client.height() - 8), child->GetCurrentZoom(),
                        qRgb(0x50, 0x50, 0x50), &first),
              0)
        << first.toStdString();
    // The fitted zoom is the smaller of the two axis ratios after a 12-pixel margin, floored to
    // thousandths: a 400 x 300 client gives floor(1000 x 388 / 120) = 3233 and floor(1000 x 288 /
    // 90) = 3200, so 3.2.
    EXPECT_DOUBLE_EQ(child->GetCurrentZoom(),
                     std::min(std::floor(1000.0 * (client.width() - 12) / 120), std::floor(1000.0 * (client.height() - 12) / 90)) / 1000);

    // The route: the view decides its zoom commands and leaves the document's to the document.
    ASSERT_TRUE(child->SetZoom(1.0));
    // From zoom 1.0 the view's zoom-in command steps by 0.2, to 1.2.
    EXPECT_TRUE(child->ViewTarget()->OnCommand(COrlinDICOMView::kCmdZoomIn));
    EXPECT_DOUBLE_EQ(child->GetCurrentZoom(), 1.2);
    MCCommandState state;
    // The view does not claim the document's undo command and returns false, while the frame
    // target handles its own grid toggle and reports it enabled.
    EXPECT_FALSE(child->ViewTarget()->OnUpdateCommand(COrlinDICOMDoc::kCmdUndo, state));
    EXPECT_TRUE(child->FrameTarget()->OnUpdateCommand(CChildFrame::kCmdToggleGrid, state));
    EXPECT_TRUE(state.enabled);

    // Tile mode shows as layout mode 1 and edit mode as 0.
    child->SetTileMode();
    EXPECT_EQ(view->GetLayoutMode(), 1);
    child->SetEditMode();
    EXPECT_EQ(view->GetLayoutMode(), 0);
    area.closeAllSubWindows();
}

// A child window shown into an area on screen is laid out before its first drawing: that drawing
// already has the caption bar, the view's place and the zoom the window keeps afterwards.
TEST(ShellChildFrame, FirstDrawingIsTheFinishedLayout)
{
    ScopedServices services;
    RecordingMessages messages;
    QTemporaryDir dir;
    const QString path = dir.path() + "/c.png";
    ASSERT_TRUE(CoordinatePicture(120, 90).save(path));
    COrlinDICOMDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(path));

    // A snapshot of what the user sees: activation, the view's rectangle in area coordinates and
    // the zoom; the defaulted == lets two snapshots be compared.
    struct Placing
    {
        bool activated = false;
        QRect view;  // in the area
        double zoom = 0;
        bool operator==(const Placing&) const = default;
    };
    QMdiArea area;
    area.resize(700, 500);
    area.show();
    QMdiSubWindow* window = CreateChildFrame(&doc);
    auto* frame = qobject_cast<CChildFrame*>(window);
    ASSERT_NE(frame, nullptr);
    COrlinDICOMView* view = frame->GetView();
    const auto placing = [&] {
        return Placing{frame->IsActivated(), QRect(view->mapTo(&area, QPoint()), view->size()), view->GetCurrentZoom()};
    };
    // Records the placing at the view's first Paint event only, and returns false so that the
    // paint still reaches the view.
    struct FirstDrawing : QObject
    {
        std::function<void()> onFirst;
        bool seen = false;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (!seen && event->type() == QEvent::Paint) {
                seen = true;
                onFirst();
            }
            return false;
        }
    } drawing;
    Placing then;
    drawing.onFirst = [&] { then = placing(); };
    // The filter goes on before the window is added and shown, so no paint can come before it.
    view->installEventFilter(&drawing);
    area.addSubWindow(window);
    window->showMaximized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return drawing.seen; }, patience::kEventMs));
    // A few more passes let any late layout or zoom change happen, so a difference from the first
    // drawing shows up in end.
    for (int pass = 0; pass < 5; ++pass)
        QCoreApplication::processEvents();
    view->removeEventFilter(&drawing);

    const Placing end = placing();
    EXPECT_TRUE(end.activated);
    EXPECT_TRUE(then.activated);
    EXPECT_FALSE(end.view.isEmpty());
    EXPECT_GT(end.zoom, 0.0);
    EXPECT_EQ(then.view, end.view);
    // The doubles are compared exactly: the first drawing must already have the final zoom, not
    // one close to it.
    EXPECT_EQ(then.zoom, end.zoom);
    area.closeAllSubWindows();
}
