// The view's mouse input on the real main window, sent as the desktop sends it: a press on another
// tile picks its frame, a click stops a running loop, closing the looping window hands the pan
// tool back unless another window's loop runs, the cursor tells what a press would do there, and a
// double click is one press.
#include "common/Patience.h"
#include "shell/ui/SeriesWindowsJourney.h"

#include "document/MCFrameState.h"
#include "document/MCOverlayList.h"
#include "imaging/CDicomFile.h"
#include "services/MCAppState.h"
#include "view/ui/MCViewCursors.h"

#include <QApplication>
#include <QComboBox>
#include <QSpinBox>
#include <QToolBar>

#include <string>

namespace
{
class ViewInput : public journey::SeriesWindowsJourney
{
protected:
    // The view's widget point of a client point.
    static QPoint FromClient(COrlinDICOMView* view, QPoint client)
    {
        const double dpr = view->devicePixelRatioF();
        return QPoint(int(client.x() / dpr), int(client.y() / dpr))
            + QPoint(view->width() - int(view->ClientSize().width() / dpr), 0);
    }
    static QPoint TileMiddle(COrlinDICOMView* view, int tile)
    {
        const MCViewRect& r = view->Model().Tile(tile)->tileRect;
        return FromClient(view, QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    }
    // Inside the current tile, beside its image (a fitted image leaves at least two pixels).
    static QPoint BesideImage(COrlinDICOMView* view)
    {
        const MCViewRect& r = view->Model().Tile(view->CurrentTileIndex())->tileRect;
        const QPoint client(r.left + 1, r.top + 1);
        EXPECT_EQ(view->Model().TileNumberAt(client), 0);
        return FromClient(view, client);
    }
    // Whether the widget shows the cursor of a use: the same shape, and for a drawn cursor the
    // same picture and hot spot.
    static bool Shows(const QWidget* widget, MCViewCursors::Kind kind)
    {
        const QCursor want = MCViewCursors::Cursor(kind), got = widget->cursor();
        if (got.shape() != want.shape())
            return false;
        return want.shape() != Qt::BitmapCursor
            || (got.hotSpot() == want.hotSpot() && got.pixmap().toImage() == want.pixmap().toImage());
    }
    // The client pixels of the view's picture on the screen in the current tile's red.
    static QRect RedFrameBounds(COrlinDICOMView* view)
    {
        const QImage shown = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const int left = view->width() - view->ClientSize().width();
        QRect bounds;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = left; x < shown.width(); ++x)
                if ((shown.pixel(x, y) & 0xFFFFFF) == 0xC00000)
                    bounds |= QRect(x - left, y, 1, 1);
        return bounds;
    }
    std::vector<MCWindowLevelState> Windows(COrlinDICOMDoc* doc)
    {
        std::vector<MCWindowLevelState> windows;
        for (std::uint32_t i = 0; i < doc->GetSeries().GetFrameCount(); ++i)
            windows.push_back(doc->GetSeries().GetFrameState(i)->GetWindowLevel());
        return windows;
    }
};

// In a 2x2 grid a press of any button on a tile that does not show the current frame makes that
// tile's frame current (the frame box and the red frame follow), and the drag that follows is no
// pan and no level/window change. A grid scrolled down counts its tiles from its first frame.
TEST_F(ViewInput, PressOnAnotherTileMakesItsFrameCurrent)
{
    OpenSeries(1);
    ShowPane(cmd::kPaneTilesLayout);
    ClickPreset(1524);
    COrlinDICOMView* view = View();
    COrlinDICOMDoc* doc = Document();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->GetTileCount(), 4);
    ASSERT_EQ(view->GetFirstImageIndex(), 0);
    ASSERT_EQ(doc->GetSeries().GetCurrentFrame(), 0u);
    struct Step
    {
        int tool;
        Qt::MouseButton button;
        int tile;
    };
    const Step steps[] = {
        {cmd::kToolPan, Qt::LeftButton, 3},
        {cmd::kToolLevelWindow, Qt::LeftButton, 1},
        {cmd::kToolLevelWindow, Qt::RightButton, 2},
        {cmd::kToolPan, Qt::MiddleButton, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "tool " << step.tool << " button " << int(step.button) << " tile " << step.tile);
        ChooseFromMenu(step.tool);
        const std::vector<MCWindowLevelState> windows = Windows(doc);
        std::vector<MCViewRect> shown;
        for (int i = 0; i < 4; ++i)
            shown.push_back(view->Model().Tile(i)->visible);
        const QPoint from = TileMiddle(view, step.tile);
        Drag(view, from, from + QPoint(25, 20), step.button);
        Settle();
        EXPECT_EQ(doc->GetSeries().GetCurrentFrame(), std::uint32_t(step.tile));
        EXPECT_EQ(view->CurrentTileIndex(), step.tile);
        EXPECT_EQ(Frame().FrameCombo(false)->currentText(), QString::number(step.tile + 1));
        const MCViewRect& r = view->Model().Tile(step.tile)->tileRect;
        const QRect around(r.left - 3, r.top - 3, r.right - r.left + 7, r.bottom - r.top + 7);
        QRect red;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (red = RedFrameBounds(view)).isValid() && around.contains(red); }, patience::kEventMs))
            << "red frame at " << red.x() << "," << red.y() << " " << red.width() << "x" << red.height();
        EXPECT_EQ(Windows(doc), windows);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(view->Model().Tile(i)->visible, shown[std::size_t(i)]) << "tile " << i;
        }
    }
    // On the current tile the press goes to the tool again: a level/window drag.
    ChooseFromMenu(cmd::kToolLevelWindow);
    const int width = doc->GetWindowWidth();
    const QPoint from = TileMiddle(view, 0);
    Drag(view, from, from + QPoint(40, 0));
    Settle();
    EXPECT_EQ(doc->GetSeries().GetCurrentFrame(), 0u);
    EXPECT_GT(doc->GetWindowWidth(), width);

    // Scrolled past the first page, tile t shows frame first + t, and a press there picks that frame.
    for (int i = 0; i < 4; ++i)
        Key(Qt::Key_PageDown);
    Settle();
    ASSERT_EQ(doc->GetSeries().GetCurrentFrame(), 4u);
    ASSERT_EQ(view->GetFirstImageIndex(), 1);
    ASSERT_EQ(view->CurrentTileIndex(), 3);
    for (int tile : {0, 2}) {
        SCOPED_TRACE(testing::Message() << "scrolled, tile " << tile);
        Click(view, TileMiddle(view, tile));
        Settle();
        EXPECT_EQ(doc->GetSeries().GetCurrentFrame(), std::uint32_t(1 + tile));
        EXPECT_EQ(view->GetFirstImageIndex(), 1);
        EXPECT_EQ(view->CurrentTileIndex(), tile);
        EXPECT_EQ(Frame().FrameCombo(false)->currentText(), QString::number(tile + 2));
    }
}

// While a loop runs the view shows the cine cursor, on the image and beside it; a click in the
// view stops the loop and checks the pan tool.
TEST_F(ViewInput, ClickDuringALoopStopsItAndChecksPan)
{
    OpenSeries(1);
    COrlinDICOMDoc* doc = Document();
    COrlinDICOMView* view = View();
    ASSERT_NE(view, nullptr);
    ChooseFromMenu(cmd::kCineLoop);
    ASSERT_TRUE(doc->IsCineRunning());
    const QPoint middle = ViewPoint(QPoint(150, 100));
    Move(view, middle);
    EXPECT_TRUE(Shows(view, MCViewCursors::Cine));
    Move(view, BesideImage(view));
    EXPECT_TRUE(Shows(view, MCViewCursors::Cine));
    Click(view, middle);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !doc->IsCineRunning(); }, patience::kEventMs));
    Settle();
    EXPECT_EQ(GetAppState().toolMode, kToolPan);
    EXPECT_TRUE(Action(cmd::kToolPan)->isChecked());
    EXPECT_FALSE(Action(cmd::kCineLoop)->isChecked());
    Move(view, ViewPoint(QPoint(150, 100)));
    EXPECT_TRUE(Shows(view, MCViewCursors::Cross));
}

// Closing the window whose loop runs leaves the pan tool checked, and a left drag in the window
// left pans its picture.
TEST_F(ViewInput, ClosingTheLoopingWindowLeavesPan)
{
    OpenSeries(2);
    COrlinDICOMDoc* playing = Document();
    ASSERT_NE(playing, nullptr);
    ChooseFromMenu(cmd::kCineLoop);
    ASSERT_TRUE(playing->IsCineRunning());
    ChooseFromMenu(cmd::kFileClose);
    ASSERT_EQ(Frame().MdiArea()->subWindowList().size(), 1);
    EXPECT_EQ(GetAppState().toolMode, kToolPan);
    EXPECT_TRUE(Action(cmd::kToolPan)->isChecked());
    COrlinDICOMView* view = View();
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->GetDocument(), playing);
    // Zoomed in, so that a drag has somewhere to go.
    for (int i = 0; i < 3; ++i)
        ChooseFromMenu(cmd::kZoomIn);
    const MCViewRect before = view->Model().Tile(view->CurrentTileIndex())->visible;
    const QPoint middle = ViewPoint(QPoint(150, 100));
    Drag(view, middle, middle + QPoint(60, 40));
    Settle();
    const MCViewRect after = view->Model().Tile(view->CurrentTileIndex())->visible;
    // Dragging right shows pixels further left.
    EXPECT_LT(after.left, before.left);
}

// With loops running in two windows, closing one leaves the other's loop running: the cine tool
// stays, and the command of the loop that still runs stays checked.
TEST_F(ViewInput, ClosingOneOfTwoLoopingWindowsLeavesTheOtherRunning)
{
    OpenSeries(2);
    ShowPane(cmd::kPaneDocuments);
    COrlinDICOMDoc* sweeping = Document();
    ASSERT_NE(sweeping, nullptr);
    ChooseFromMenu(cmd::kCineSweep);
    ASSERT_TRUE(sweeping->IsCineRunning());
    // The other window to the front through the Documents pane: no click in a view, which would
    // stop the loops.
    for (int row = 0; row < 2 && Document() == sweeping; ++row)
        ClickDocument(row);
    COrlinDICOMDoc* looping = Document();
    ASSERT_NE(looping, nullptr);
    ASSERT_NE(looping, sweeping);
    ChooseFromMenu(cmd::kCineLoop);
    ASSERT_TRUE(looping->IsCineRunning());
    ASSERT_TRUE(sweeping->IsCineRunning());

    ChooseFromMenu(cmd::kFileClose);
    ASSERT_EQ(Frame().MdiArea()->subWindowList().size(), 1);
    ASSERT_EQ(Document(), sweeping);
    // Still stepping: the frame moves on after the close.
    const std::uint32_t shown = sweeping->GetSeries().GetCurrentFrame();
    EXPECT_TRUE(QTest::qWaitFor([&] { return sweeping->GetSeries().GetCurrentFrame() != shown; }, patience::kEventMs));
    EXPECT_TRUE(sweeping->IsCineRunning());
    EXPECT_EQ(GetAppState().toolMode, kToolCineRunning);
    EXPECT_FALSE(Action(cmd::kToolPan)->isChecked());
    EXPECT_TRUE(Action(cmd::kCineSweep)->isChecked());
    EXPECT_FALSE(Action(cmd::kCineLoop)->isChecked());
    // A click in its view stops it and checks pan.
    Click(View(), ViewPoint(QPoint(90, 130)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !sweeping->IsCineRunning(); }, patience::kEventMs));
    Settle();
    EXPECT_EQ(GetAppState().toolMode, kToolPan);
    EXPECT_TRUE(Action(cmd::kToolPan)->isChecked());
    EXPECT_FALSE(Action(cmd::kCineSweep)->isChecked());
}

// The move and erase tools show their own cursor over an object, another on the rest of the image
// and the arrow beside the image.
TEST_F(ViewInput, MoveAndEraseCursorsOverAnObject)
{
    OpenSeries(1);
    COrlinDICOMView* view = View();
    COrlinDICOMDoc* doc = Document();
    ASSERT_NE(view, nullptr);
    ChooseFromMenu(cmd::kToolArrow);
    Drag(view, ViewPoint(QPoint(60, 100)), ViewPoint(QPoint(240, 100)), Qt::LeftButton, 6);
    Settle();
    ASSERT_EQ(doc->GetSeries().GetCurrentFrameState()->GetOverlayList().GetObjects().size(), 1u);
    const QPoint onArrow = ViewPoint(QPoint(150, 100)), onImage = ViewPoint(QPoint(150, 40));
    struct Case
    {
        int tool;
        MCViewCursors::Kind over, image;
    };
    const Case cases[] = {
        {cmd::kToolMoveAnnotation, MCViewCursors::Move, MCViewCursors::Cross},
        {cmd::kToolEraseAnnotation, MCViewCursors::Erase, MCViewCursors::EraseNothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        ChooseFromMenu(c.tool);
        Move(view, onArrow);
        EXPECT_TRUE(Shows(view, c.over));
        Move(view, onImage);
        EXPECT_TRUE(Shows(view, c.image));
        Move(view, BesideImage(view));
        EXPECT_TRUE(Shows(view, MCViewCursors::Arrow));
        Move(view, onArrow);
        EXPECT_TRUE(Shows(view, c.over));
    }
}

// With the zoom tool chosen on the command bar and the keyboard focus in a pane, Ctrl pressed and
// released over the image turns the cursor to zoom-out and back at once, without a mouse move.
TEST_F(ViewInput, ZoomCursorFollowsCtrlWithTheFocusElsewhere)
{
    OpenSeries(1);
    COrlinDICOMView* view = View();
    ASSERT_NE(view, nullptr);
    ShowPane(cmd::kPaneDocuments);
    ClickDocument(0);
    // The command bar's button, through the bar's extension when the row has no room for it.
    auto* bar = Frame().findChild<QToolBar*>(QStringLiteral("toolbar294"));
    ASSERT_NE(bar, nullptr);
    QWidget* button = bar->widgetForAction(Action(cmd::kToolZoomInOut));
    ASSERT_NE(button, nullptr);
    if (!button->isVisible()) {
        auto* more = bar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
        ASSERT_NE(more, nullptr);
        Click(more, more->rect().center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return button->isVisible(); }, patience::kEventMs));
    }
    Click(button, button->rect().center());
    Settle();
    ASSERT_EQ(GetAppState().toolMode, kToolZoom);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    ASSERT_FALSE(view->hasFocus());
    ASSERT_FALSE(view->isAncestorOf(QApplication::focusWidget()));
    Move(view, ViewPoint(QPoint(150, 100)));
    ASSERT_TRUE(Shows(view, MCViewCursors::ZoomIn));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        QTest::keyPress(Window(), Qt::Key_Control, Qt::ControlModifier);
        EXPECT_TRUE(Shows(view, MCViewCursors::ZoomOut));
        QTest::keyRelease(Window(), Qt::Key_Control);
        EXPECT_TRUE(Shows(view, MCViewCursors::ZoomIn));
    }
    EXPECT_FALSE(view->hasFocus());
    // Beside the image Ctrl changes nothing: the arrow stays.
    Move(view, BesideImage(view));
    QTest::keyPress(Window(), Qt::Key_Control, Qt::ControlModifier);
    EXPECT_TRUE(Shows(view, MCViewCursors::Arrow));
    QTest::keyRelease(Window(), Qt::Key_Control);
}

// With two windows, the keyboard focus in a pane and the zoom tool, Ctrl turns the cursor of the
// view the pointer is over, also when that view is the second one entered; with the first window
// closed, that of the one left.
TEST_F(ViewInput, ZoomCursorFollowsCtrlInEveryWindow)
{
    OpenSeries(2);
    ShowPane(cmd::kPaneDocuments);
    ShowPane(cmd::kPaneLevelWindow);
    ChooseFromMenu(cmd::kToolZoomInOut);
    ASSERT_EQ(GetAppState().toolMode, kToolZoom);
    // Each window to the front through the Documents pane, the focus to the level/window pane's
    // centre field by a click; the pointer then goes from the pane into the view.
    auto ctrlTurnsTheCursor = [&](int row, const char* what) {
        SCOPED_TRACE(what);
        ClickDocument(row);
        COrlinDICOMView* view = View();
        ASSERT_NE(view, nullptr);
        auto* centre = Frame().PaneWindow(cmd::kPaneLevelWindow)->findChild<QSpinBox*>(QStringLiteral("ctl1020"));
        ASSERT_NE(centre, nullptr);
        ASSERT_TRUE(centre->isVisible());
        Click(centre, centre->rect().center());
        Settle();
        ASSERT_TRUE(centre->hasFocus());
        Move(view, ViewPoint(QPoint(90, 100)));
        ASSERT_TRUE(view->underMouse());
        ASSERT_TRUE(Shows(view, MCViewCursors::ZoomIn));
        QTest::keyPress(Window(), Qt::Key_Control, Qt::ControlModifier);
        EXPECT_TRUE(Shows(view, MCViewCursors::ZoomOut));
        QTest::keyRelease(Window(), Qt::Key_Control);
        EXPECT_TRUE(Shows(view, MCViewCursors::ZoomIn));
    };
    ctrlTurnsTheCursor(0, "first window entered");
    COrlinDICOMView* first = View();
    ctrlTurnsTheCursor(1, "second window entered");
    ASSERT_NE(View(), first);
    const QPointer<COrlinDICOMView> second = View();

    ClickDocument(0);
    ASSERT_EQ(View(), first);
    ChooseFromMenu(cmd::kFileClose);
    ASSERT_EQ(Frame().MdiArea()->subWindowList().size(), 1);
    ASSERT_NE(second, nullptr);
    ctrlTurnsTheCursor(0, "the window left");
    EXPECT_EQ(View(), second);
}

// The zoom limit cursors reached from 100 %: four Ctrl clicks end at 20 % (0.2 reached in steps
// of 0.2 from 1.0 lies a hair above 0.2), where the limit cursor shows with Ctrl held; without
// Ctrl the zoom-in cursor.
TEST_F(ViewInput, ZoomLimitCursorAtTwentyPercentFromActualSize)
{
    OpenSeries(1);
    COrlinDICOMView* view = View();
    ASSERT_NE(view, nullptr);
    ChooseFromMenu(cmd::kToolZoomInOut);
    ChooseFromMenu(cmd::kActualSize);
    ASSERT_EQ(view->GetCurrentZoom(), 1.0);
    const QPoint middle = ViewPoint(QPoint(150, 100));
    Move(view, middle);
    QTest::keyPress(Window(), Qt::Key_Control, Qt::ControlModifier);
    for (int i = 1; i <= 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(Shows(view, MCViewCursors::ZoomOut));
        // The image shrinks about the click: the middle stays on the image.
        Click(view, middle, Qt::LeftButton, Qt::ControlModifier);
        Settle();
    }
    EXPECT_NEAR(view->GetCurrentZoom(), 0.2, 1e-9);
    EXPECT_EQ(ZoomBox(), ZoomText(0.2));
    EXPECT_TRUE(Shows(view, MCViewCursors::ZoomLimit));
    // One more Ctrl click stays at 20 %.
    Click(view, middle, Qt::LeftButton, Qt::ControlModifier);
    Settle();
    EXPECT_NEAR(view->GetCurrentZoom(), 0.2, 1e-9);
    EXPECT_TRUE(Shows(view, MCViewCursors::ZoomLimit));
    QTest::keyRelease(Window(), Qt::Key_Control);
    EXPECT_TRUE(Shows(view, MCViewCursors::ZoomIn));
    Move(view, middle + QPoint(1, 0));
    EXPECT_TRUE(Shows(view, MCViewCursors::ZoomIn));
    QTest::keyPress(Window(), Qt::Key_Control, Qt::ControlModifier);
    EXPECT_TRUE(Shows(view, MCViewCursors::ZoomLimit));
    QTest::keyRelease(Window(), Qt::Key_Control);
}

// On an ultrasound image with a calibrated region the distance and angle tools show the cross in
// the current region and the arrow on the rest of the image (another region included) and beside
// it; made current from the regions menu, the other region takes the cross.
TEST_F(ViewInput, MeasureCursorsInTheCurrentUltrasoundRegion)
{
    ASSERT_TRUE(Start(files.path()));
    Frame().resize(Frame().screen()->availableGeometry().size());
    Settle();
    const QString folder = files.path() + QStringLiteral("/us");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Regions (5, 6)-(40, 30) and (45, 10)-(75, 60) on 80 x 64 pixels.
    ASSERT_TRUE(viewfix::WriteUltrasoundFile(folder + QStringLiteral("/us.dcm")));
    ASSERT_NE(app->OpenDocumentFile(folder), nullptr) << messages.Texts().join(QLatin1Char('|')).toStdString();
    Settle();
    COrlinDICOMView* view = View();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->CurrentIsUltrasound());
    // At 200 %: the image point under the cursor is found through the zoom.
    ChooseFromMenu(cmd::kActualSize);
    for (int i = 0; i < 5; ++i)
        ChooseFromMenu(cmd::kZoomIn);
    ASSERT_NEAR(view->GetCurrentZoom(), 2.0, 1e-9);
    const QPoint inFirst(20, 18), inSecond(60, 40), inNone(20, 50), corner(2, 2);
    auto expectCursors = [&](QPoint inCurrent, QPoint inOther) {
        for (int tool : {cmd::kToolDistance, cmd::kToolAngle}) {
            SCOPED_TRACE(tool);
            ChooseFromMenu(tool);
            const struct
            {
                QPoint image;
                MCViewCursors::Kind cursor;
            } points[] = {{inCurrent, MCViewCursors::Cross},
                          {inOther, MCViewCursors::Arrow},
                          {inNone, MCViewCursors::Arrow},
                          {corner, MCViewCursors::Arrow},
                          {inCurrent, MCViewCursors::Cross}};
            for (const auto& p : points) {
                SCOPED_TRACE(testing::Message() << p.image.x() << "," << p.image.y());
                Move(view, ViewPoint(p.image));
                EXPECT_TRUE(Shows(view, p.cursor));
            }
            Move(view, BesideImage(view));
            EXPECT_TRUE(Shows(view, MCViewCursors::Arrow));
        }
    };
    {
        SCOPED_TRACE("first region");
        expectCursors(inFirst, inSecond);
    }
    // The regions menu: a right click with the distance tool where no object lies.
    ChooseFromMenu(cmd::kToolDistance);
    Click(view, ViewPoint(inNone), Qt::RightButton);
    QMenu* menu = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        return menu != nullptr && menu->isVisible();
    }, patience::kEventMs));
    QAction* next = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == QStringLiteral("Enable &Next Region"))
            next = a;
    ASSERT_NE(next, nullptr);
    ASSERT_TRUE(next->isEnabled());
    const QPoint at = menu->actionGeometry(next).center();
    QTest::mouseMove(menu->windowHandle(), at);
    QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {}, at);
    Settle();
    ASSERT_FALSE(journey::PopupMenus::Open());
    const CDicomFile* file = Document()->GetSeries().GetFile(Document()->GetSeries().GetCurrentFile());
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->GetCurrentRegion(), 1u);
    {
        SCOPED_TRACE("second region");
        expectCursors(inSecond, inFirst);
    }
}

// Zoom in/out: one double click zooms one step; the zoom-in cursor, the zoom-out cursor while
// Ctrl is held, the limit cursor at 8 (without Ctrl) and at 0.2 (with it), the arrow beside the
// image.
TEST_F(ViewInput, ZoomCursorsAndDoubleClick)
{
    OpenSeries(1);
    COrlinDICOMView* view = View();
    ASSERT_NE(view, nullptr);
    ChooseFromMenu(cmd::kToolZoomInOut);
    const QPoint middle = ViewPoint(QPoint(150, 100));
    Move(view, middle);
    EXPECT_TRUE(Shows(view, MCViewCursors::ZoomIn));
    Move(view, BesideImage(view));
    EXPECT_TRUE(Shows(view, MCViewCursors::Arrow));

    const double start = view->GetCurrentZoom();
    ASSERT_LT(start, 7.0);
    QTest::mouseDClick(Window(), Qt::LeftButton, {}, InWindow(view, middle));
    Settle();
    EXPECT_NEAR(view->GetCurrentZoom(), start + 0.2, 1e-9);

    // The press gave the view the focus: Ctrl reaches it.
    ASSERT_TRUE(view->hasFocus());
    Move(view, ViewPoint(QPoint(150, 100)));
    QTest::keyPress(Window(), Qt::Key_Control, Qt::ControlModifier);
    EXPECT_TRUE(Shows(view, MCViewCursors::ZoomOut));
    QTest::keyRelease(Window(), Qt::Key_Control);
    EXPECT_TRUE(Shows(view, MCViewCursors::ZoomIn));

    for (int i = 0; i < 60 && view->GetCurrentZoom() < 8.0 - 1e-6; ++i)
        Click(view, ViewPoint(QPoint(150, 100)));
    ASSERT_NEAR(view->GetCurrentZoom(), 8.0, 1e-6);
    EXPECT_TRUE(Shows(view, MCViewCursors::ZoomLimit));
    QTest::keyPress(Window(), Qt::Key_Control, Qt::ControlModifier);
    EXPECT_TRUE(Shows(view, MCViewCursors::ZoomOut));
    for (int i = 0; i < 60 && view->GetCurrentZoom() > 0.2 + 1e-6; ++i)
        Click(view, ViewPoint(QPoint(150, 100)), Qt::LeftButton, Qt::ControlModifier);
    ASSERT_NEAR(view->GetCurrentZoom(), 0.2, 1e-6);
    EXPECT_TRUE(Shows(view, MCViewCursors::ZoomLimit));
    QTest::keyRelease(Window(), Qt::Key_Control);
    EXPECT_TRUE(Shows(view, MCViewCursors::ZoomIn));
}
} // namespace
