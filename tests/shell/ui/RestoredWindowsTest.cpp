// Document windows that are not maximised, driven through the main window as the desktop drives
// them: the restore button a maximised window shows at the right end of the menu bar, the sizing
// border, the maximise box, F2, F3 and the Tiles Layout pane; and a cine that goes on while
// another window is in front.
#include "common/Patience.h"
#include "shell/ui/SeriesWindowsJourney.h"

#include "services/MCAppState.h"
#include "shell/MCToolCommands.h"

#include <QMenuBar>
#include <QStyle>
#include <QStyleOptionComplex>
#include <QStyleOptionTitleBar>

#include <string>
#include <vector>

namespace
{
using journey::FitZoomOf;

class RestoredWindows : public journey::SeriesWindowsJourney
{
protected:
    // The document windows in the order they were opened.
    QList<CChildFrame*> Children()
    {
        QList<CChildFrame*> children;
        for (QMdiSubWindow* window : Frame().MdiArea()->subWindowList(QMdiArea::CreationOrder))
            children << qobject_cast<CChildFrame*>(window);
        return children;
    }
    CChildFrame* Front() { return qobject_cast<CChildFrame*>(Frame().MdiArea()->activeSubWindow()); }
    QRect Room() { return Frame().MdiArea()->viewport()->rect(); }

    // One of the maximised window's buttons at the right end of the menu bar.
    void ClickCornerButton(QStyle::SubControl which)
    {
        QWidget* corner = Frame().menuBar()->cornerWidget(Qt::TopRightCorner);
        ASSERT_NE(corner, nullptr);
        ASSERT_TRUE(corner->isVisible());
        QStyleOptionComplex option;
        option.initFrom(corner);
        option.subControls = QStyle::SC_MdiMinButton | QStyle::SC_MdiNormalButton | QStyle::SC_MdiCloseButton;
        const QRect button = corner->style()->subControlRect(QStyle::CC_MdiControls, &option, which, corner);
        ASSERT_FALSE(button.isEmpty());
        Click(corner, button.center());
        Settle();
    }
    void ClickRestoreButton()
    {
        CChildFrame* front = Front();
        ClickCornerButton(QStyle::SC_MdiNormalButton);
        ASSERT_TRUE(QTest::qWaitFor([front] { return !front->isMaximized(); }, patience::kEventMs));
    }
    void ClickCloseButton()
    {
        const qsizetype before = Children().size();
        ClickCornerButton(QStyle::SC_MdiCloseButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Children().size() == before - 1; }, patience::kEventMs));
    }
    // The maximise box in the window's title bar.
    void ClickMaximiseBox(CChildFrame* child)
    {
        QStyleOptionTitleBar option;
        option.initFrom(child);
        option.subControls = QStyle::SC_All;
        option.titleBarFlags = child->windowFlags();
        option.titleBarState = child->windowState();
        // The title bar as the window lays it out: inside a border when the style draws one.
        const int height = child->style()->pixelMetric(QStyle::PM_TitleBarHeight, &option, child);
        const int border = child->contentsMargins().top() - height;
        option.rect = QRect(border, border, child->width() - 2 * border, height);
        const QRect box = child->style()->subControlRect(QStyle::CC_TitleBar, &option, QStyle::SC_TitleBarMaxButton, child);
        ASSERT_FALSE(box.isEmpty());
        // The mouse comes over the title bar on its way to the box, as a hand moves it.
        Move(child, QPoint(box.left() - box.width(), box.center().y()));
        Click(child, box.center());
        Settle();
        ASSERT_TRUE(QTest::qWaitFor([child] { return child->isMaximized(); }, patience::kEventMs));
    }
    // Drags the window's lower right corner by `by`.
    void DragCorner(CChildFrame* child, QPoint by)
    {
        const QSize before = child->size();
        const QPoint corner(child->width() - 2, child->height() - 2);
        Drag(child, corner, corner + by, Qt::LeftButton, 6);
        Settle();
        ASSERT_EQ(child->size(), before + QSize(by.x(), by.y()));
    }

    // The zoom a relayout that fits gives a tile of W x H showing an image of w x h: the smaller of
    // floor(1000 (W + 1) / w) / 1000, floor(1000 (H + 1) / h) / 1000 and 1.0 (a large image shrinks,
    // a small one is never enlarged).
    static double RelayoutFitOf(int W, int H, int w, int h)
    {
        return std::min({std::floor(1000.0 * (W + 1) / w) / 1000.0, std::floor(1000.0 * (H + 1) / h) / 1000.0, 1.0});
    }

    // The window's picture as the zoom policy lays it out at the window's size: the current tile
    // (every tile with apply-zoom-to-all) at the zoom that fits it, or at 1.0 without a zoom
    // policy; every tile of a size to show something, inside the view; no scroll bars in edit
    // mode when the picture fits. After a new size of the window (`resized`), the other tiles too
    // are fitted again by the relayout.
    void CheckLaidOut(CChildFrame* child, int policy, const std::string& where, bool resized = false)
    {
        SCOPED_TRACE(where);
        COrlinDICOMView* view = child->GetView();
        const MCViewModel& model = view->Model();
        const bool all = child->GetDocument()->GetApplyZoomToAll();
        const int current = view->CurrentTileIndex();
        ASSERT_GE(current, 0);
        for (int i = 0; i < view->GetTileCount(); ++i) {
            if (!model.TileShowsFrame(i))
                continue;
            const MCViewTile& tile = *model.Tile(i);
            EXPECT_GT(tile.tileRect.Width(), 60) << "tile " << i;
            EXPECT_GT(tile.tileRect.Height(), 60) << "tile " << i;
            EXPECT_LE(tile.tileRect.right, view->ClientSize().width()) << "tile " << i;
            EXPECT_LE(tile.tileRect.bottom, view->ClientSize().height()) << "tile " << i;
            if (i != current && !all) {
                if (resized) {
                    EXPECT_DOUBLE_EQ(tile.Zoom(), RelayoutFitOf(tile.tileRect.Width(), tile.tileRect.Height(),
                                                                tile.imageWidth, tile.imageHeight))
                        << "tile " << i << " besides the current one";
                }
                continue;
            }
            const double fit = FitZoomOf(tile.tileRect.Width(), tile.tileRect.Height(), tile.imageWidth, tile.imageHeight);
            EXPECT_DOUBLE_EQ(tile.Zoom(), policy == MCShellState::kPolicyFitAlways ? fit : 1.0) << "tile " << i;
        }
        if (view->GetLayoutMode() == 0 && policy == MCShellState::kPolicyFitAlways) {
            EXPECT_EQ(view->LastScrollSync().horizontalRange, 0);
            EXPECT_EQ(view->LastScrollSync().verticalRange, 0);
        }
        if (child == Front()) {
            EXPECT_EQ(ZoomBox(), ZoomText(view->GetCurrentZoom()));
        }
    }
    void CheckEveryWindow(int policy, const std::string& where, bool resized = false)
    {
        const QList<CChildFrame*> children = Children();
        for (int k = 0; k < children.size(); ++k)
            CheckLaidOut(children[k], policy, where + ", window " + std::to_string(k + 1), resized);
    }
    // Every window, brought to the front by its row of the Documents pane, already shows what
    // F9 makes of it: the fit at the size it has on screen, not at a size it had during the
    // restore or the resize.
    void CheckF9KeepsEveryWindow(const std::string& where)
    {
        SCOPED_TRACE(where);
        const QList<CChildFrame*> children = Children();
        std::vector<double> shown;
        for (CChildFrame* child : children)
            shown.push_back(child->GetView()->GetCurrentZoom());
        for (int k = 0; k < children.size(); ++k) {
            SCOPED_TRACE("window " + std::to_string(k + 1));
            ClickDocument(k);
            ASSERT_EQ(Front(), children[k]);
            COrlinDICOMView* view = children[k]->GetView();
            // A window behind a maximised one is maximised as it comes to the front: it shows what
            // its new size gives. Any other keeps the zoom it showed behind.
            if (children[k]->isMaximized()) {
                shown[std::size_t(k)] = view->GetCurrentZoom();
            } else {
                EXPECT_DOUBLE_EQ(view->GetCurrentZoom(), shown[std::size_t(k)]) << "brought to the front";
            }
            Key(Qt::Key_F9);
            Settle();
            EXPECT_DOUBLE_EQ(view->GetCurrentZoom(), shown[std::size_t(k)]) << "F9";
            EXPECT_EQ(ZoomBox(), ZoomText(shown[std::size_t(k)]));
        }
    }
    // Restored windows: each where the desktop puts a new window, one title bar further down
    // and right than the one opened before, with most of the room.
    void CheckRestoredPlaces(const std::string& where)
    {
        SCOPED_TRACE(where);
        const QRect room = Room();
        const QList<CChildFrame*> children = Children();
        for (int k = 0; k < children.size(); ++k) {
            SCOPED_TRACE(k);
            CChildFrame* child = children[k];
            ASSERT_FALSE(child->isMaximized());
            ASSERT_FALSE(child->isMinimized());
            const int step = child->contentsMargins().top();
            ASSERT_GT(step, 0);
            EXPECT_EQ(child->pos(), QPoint(k * step, k * step));
            EXPECT_TRUE(room.contains(child->geometry())) << child->geometry().x() << "," << child->geometry().y();
            EXPECT_EQ(child->width(), std::min(room.width() - 10, room.width() - k * step));
            EXPECT_EQ(child->height(), std::min(room.height() - 50, room.height() - k * step));
        }
    }
    // The navigation miniature shows the whole picture of the window in front: its frame, of its
    // proportions, as wide or as high as the tile's miniature.
    void CheckMiniature(MCBtnNavigator* miniature, const std::string& where)
    {
        SCOPED_TRACE(where);
        COrlinDICOMView* view = Front()->GetView();
        const MCViewTile& tile = *view->Model().Tile(view->CurrentTileIndex());
        QRect image, visible;
        double scale = 0;
        ASSERT_TRUE(miniature->ComputeRects(image, visible, scale));
        EXPECT_NEAR(double(image.width()) / image.height(), double(tile.imageWidth) / tile.imageHeight, 0.05);
        // Fitted, the picture spans its tile's miniature along one axis at least.
        EXPECT_TRUE(image.width() > 0.9 * tile.tileRect.Width() * scale || image.height() > 0.9 * tile.tileRect.Height() * scale)
            << image.width() << " x " << image.height() << " of a tile " << tile.tileRect.Width() << " x "
            << tile.tileRect.Height() << " at " << scale;
        ExpectMiniatureDrawn(*miniature);
    }
};

// The restore button of a maximised window brings every window back at a cascade place with
// most of the room, its picture laid out by the zoom policy; the maximise box lays it out again
// at its whole size, and restoring it again brings it back to the same place.
TEST_F(RestoredWindows, RestoreButtonBringsTheWindowsBackWithMostOfTheRoom)
{
    for (int policy : {int(MCShellState::kPolicyFitAlways), int(MCShellState::kPolicyNone)}) {
        SCOPED_TRACE(policy);
        OpenSeries(2, policy == MCShellState::kPolicyFitAlways ? cmd::kPolicyFitAlways : cmd::kPolicyNone);
        ASSERT_EQ(app->ShellState().zoomPolicy, policy);
        ClickRestoreButton();
        CheckRestoredPlaces("restored");
        CheckEveryWindow(policy, "restored");

        CChildFrame* front = Front();
        const QRect place = front->geometry();
        ClickMaximiseBox(front);
        EXPECT_EQ(front->size(), Room().size());
        CheckLaidOut(front, policy, "maximised");
        ClickRestoreButton();
        EXPECT_EQ(front->geometry(), place);
        CheckLaidOut(front, policy, "restored again");
        app.reset();
        Settle();
    }
}

// The first restore of maximised windows under Fit Always lays each picture out at the size its
// window has on screen: F9 changes nothing in the window in front nor in those behind; nor after
// a corner is dragged, nor after F3 and F2, nor after the maximise box.
TEST_F(RestoredWindows, FirstRestoreFitsAsF9Does)
{
    // On a display server the restore comes in the order a desktop gives it.
    if (!journey::OnDisplay()) {
        QString output;
        EXPECT_TRUE(journey::RerunOnXvfb(QStringLiteral("RestoredWindows.FirstRestoreFitsAsF9Does"), output))
            << output.toStdString();
    }
    OpenSeries(3);
    ShowPane(cmd::kPaneDocuments);
    ASSERT_EQ(app->ShellState().zoomPolicy, int(MCShellState::kPolicyFitAlways));
    ClickRestoreButton();
    CheckF9KeepsEveryWindow("restored");

    DragCorner(Front(), QPoint(-40, -90));
    CheckF9KeepsEveryWindow("made smaller");
    Key(Qt::Key_F3);
    Settle();
    Key(Qt::Key_F2);
    Settle();
    CheckF9KeepsEveryWindow("F3 then F2");
    ClickMaximiseBox(Front());
    CheckF9KeepsEveryWindow("maximised");
}

// Closing the maximised window in front hands the maximised state to the window that was in front
// before it, not to the oldest one: three windows tell them apart.
TEST_F(RestoredWindows, ClosingTheMaximisedWindowMaximisesTheOneActiveBefore)
{
    OpenSeries(3);
    ShowPane(cmd::kPaneDocuments);
    QList<CChildFrame*> children = Children();
    ASSERT_EQ(Front(), children[2]);
    ASSERT_TRUE(children[2]->isMaximized());
    // In front in turn: the third, the first, the second; the third again.
    ClickDocument(0);
    ClickDocument(1);
    ClickDocument(2);
    ASSERT_EQ(Front(), children[2]);
    ClickCloseButton();
    EXPECT_EQ(Front(), children[1]);
    EXPECT_TRUE(children[1]->isMaximized());
    EXPECT_FALSE(children[0]->isMaximized());

    // Now the first was in front before the second.
    ClickDocument(0);
    ClickDocument(1);
    ASSERT_EQ(Front(), children[1]);
    ASSERT_TRUE(children[1]->isMaximized());
    ClickCloseButton();
    EXPECT_EQ(Front(), children[0]);
    EXPECT_TRUE(children[0]->isMaximized());
}

class RestoredTileMode : public RestoredWindows, public testing::WithParamInterface<int>
{
};

// Restored windows in tile mode and out of it: F3, a corner dragged, a Tiles Layout grid, F2
// and the maximise box each leave every window laid out by the zoom policy at its own size (with
// "Apply Zoom To All" off, the tiles besides the current one fitted again at every new size), and
// the navigation miniature shows the picture of the window in front.
TEST_P(RestoredTileMode, EveryWindowFollowsItsSizeInEitherMode)
{
    OpenSeries(GetParam());
    ShowPane(cmd::kPaneTilesLayout);
    ShowPane(cmd::kPaneDocuments);
    // The first window zooms the tile of its current frame alone; the others every tile.
    ClickDocument(0);
    ChooseFromMenu(cmd::kApplyZoomToAll);
    ASSERT_FALSE(Children().front()->GetDocument()->GetApplyZoomToAll());
    ASSERT_TRUE(Children().back()->GetDocument()->GetApplyZoomToAll());
    MCBtnNavigator* miniature = FloatingMiniature();
    ASSERT_NE(miniature, nullptr);
    const int fit = MCShellState::kPolicyFitAlways;
    ASSERT_EQ(app->ShellState().zoomPolicy, fit);
    ClickRestoreButton();
    CheckRestoredPlaces("restored");

    Key(Qt::Key_F3);
    Settle();
    CheckEveryWindow(fit, "F3");
    DragCorner(Front(), QPoint(-40, -120));
    CheckLaidOut(Front(), fit, "made smaller", true);
    DragCorner(Front(), QPoint(40, 60));
    CheckLaidOut(Front(), fit, "made larger", true);

    ClickPreset(1527);
    CheckEveryWindow(fit, "3x3");
    // The first window in front, made smaller.
    ClickDocument(0);
    ASSERT_EQ(Front(), Children().front());
    DragCorner(Front(), QPoint(-50, -90));
    CheckLaidOut(Front(), fit, "first window made smaller", true);

    Key(Qt::Key_F2);
    Settle();
    CheckEveryWindow(fit, "F2");
    CheckMiniature(miniature, "F2");

    // Maximised in edit mode, tiles there, then restored in tile mode.
    ClickMaximiseBox(Front());
    CheckLaidOut(Front(), fit, "maximised");
    CheckMiniature(miniature, "maximised");
    Key(Qt::Key_F3);
    Settle();
    CheckLaidOut(Front(), fit, "F3 maximised");
    ClickRestoreButton();
    CheckEveryWindow(fit, "restored in tile mode", true);
    ClickMaximiseBox(Front());
    CheckLaidOut(Front(), fit, "maximised in tile mode", true);
    ClickRestoreButton();
    CheckLaidOut(Front(), fit, "restored again in tile mode", true);
    Key(Qt::Key_F2);
    Settle();
    CheckEveryWindow(fit, "F2 after the restore");
    CheckMiniature(miniature, "F2 after the restore");
}

INSTANTIATE_TEST_SUITE_P(TwoAndThree, RestoredTileMode, testing::Values(2, 3));

// A loop started in one window goes on while another window is in front, with the cine tool
// kept, until a tool is chosen.
TEST_F(RestoredWindows, ALoopGoesOnWhileAnotherWindowIsInFront)
{
    OpenSeries(2);
    ShowPane(cmd::kPaneDocuments);
    COrlinDICOMDoc* playing = Document();
    ASSERT_NE(playing, nullptr);
    ChooseFromMenu(cmd::kCineLoop);
    ASSERT_TRUE(playing->IsCineRunning());
    ClickDocument(0);
    ASSERT_NE(Document(), playing);
    int steps = 0;
    QObject::connect(playing, &COrlinDICOMDoc::currentFrameChanged, playing, [&steps] { ++steps; });
    // Once round the five frames and on.
    EXPECT_TRUE(QTest::qWaitFor([&] { return steps >= 6 || !playing->IsCineRunning(); }, patience::kEventMs));
    EXPECT_TRUE(playing->IsCineRunning());
    EXPECT_EQ(GetAppState().toolMode, kToolCineRunning);
    ChooseFromMenu(cmd::kToolPan);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !playing->IsCineRunning(); }, patience::kEventMs));
    EXPECT_EQ(GetAppState().toolMode, kToolPan);
}
} // namespace
