// Scripted mouse and key sequences on the real view: the level/window drag with its preview,
// Ctrl, apply-to-all, history, reset and Esc; a frame step by the wheel in the middle of a drag;
// the pan drag at zoom 4 with one-pixel moves; the wheel adding up touchpad deltas; the cursor of
// each tool on and off the image and during drags; a click while the cine tool is on.
#include <QStringList>

#include "common/RecordingMessages.h"
#include "common/ScopedServices.h"
#include "view/ui/ViewFixtures.h"

#include "dicom/CDicomDir.h"
#include "document/COrlinDICOMDoc.h"
#include "document/MCFrameState.h"
#include "services/MCAppState.h"
#include "services/MCUserOptions.h"
#include "view/ui/COrlinDICOMView.h"
#include "view/ui/MCViewCursors.h"
#include "view/ui/MCViewMouseTools.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

using namespace viewfix;

namespace
{
class MouseTools : public testing::Test
{
protected:
    ScopedServices services;
    RecordingMessages messages;
    QTemporaryDir dir;
    CDicomDir tree;
    COrlinDICOMDoc doc;

    void Load(const QList<QSize>& sizes)
    {
        ASSERT_TRUE(LoadGreySeries(doc, tree, dir.path(), sizes));
    }
    // Widget position of a client point.
    static QPoint W(COrlinDICOMView& view, QPoint client) { return client + QPoint(view.width() - view.ClientSize().width(), 0); }
    static const MCWindowLevelState& Stored(COrlinDICOMDoc& d, std::uint32_t p) { return d.GetSeries().GetFrameState(p)->GetWindowLevel(); }
    // The history entry n steps below the current one (the start state when there is none).
    static MCWindowLevelState Entry(COrlinDICOMDoc& d, std::uint32_t p, int n)
    {
        const MCFrameState* state = d.GetSeries().GetFrameState(p);
        const int i = state->GetWindowLevelPosition() - n;
        return i >= 0 ? state->GetWindowLevelHistory()[std::size_t(i)] : MCWindowLevelState{};
    }
    static std::vector<MCWindowLevelState> All(COrlinDICOMDoc& d, std::uint32_t p) { return d.GetSeries().GetFrameState(p)->GetWindowLevelHistory(); }
    // Whether the widget shows the cursor of a use: the same shape, and for a drawn cursor the
    // same picture and hot spot.
    static bool Shows(const QWidget& widget, MCViewCursors::Kind kind)
    {
        const QCursor want = MCViewCursors::Cursor(kind), got = widget.cursor();
        if (got.shape() != want.shape())
            return false;
        return want.shape() != Qt::BitmapCursor
            || (got.hotSpot() == want.hotSpot() && got.pixmap().toImage() == want.pixmap().toImage());
    }
    void Wheel(COrlinDICOMView& view, QPoint at, int delta)
    {
        QWheelEvent e(QPointF(at), view.mapToGlobal(QPointF(at)), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view, &e);
    }
};

// The drag's rule written out: k = largest width x sensitivity / 25600, width from x, centre from
// y, each step truncated; centre held to its range, width to 1..largest.
struct Expect
{
    int centre, width;
};
Expect Formula(int c0, int w0, int dx, int dy, int sensitivity, int maxWidth, int minCentre, int maxCentre)
{
    const double k = maxWidth * double(sensitivity) / 25600.0;
    const int w = std::max(1, std::min(maxWidth, w0 + int(std::trunc(k * dx))));
    const int c = std::clamp(c0 + int(std::trunc(k * dy)), minCentre, maxCentre);
    return {c, w};
}
} // namespace

// Drags of several lengths and sensitivities, with and without Ctrl and apply-to-all: the moves
// preview the current frame only (no history), the release sets the window with one history
// entry on the frames the switch and Ctrl choose, undo goes back to the start.
TEST_F(MouseTools, LevelWindowDragTable)
{
    Load({QSize(60, 50), QSize(60, 50), QSize(60, 50)});
    COrlinDICOMView view(&doc);
    ShowView(view, 300, 240);
    GetAppState().toolMode = MCViewMouseTools::kToolLevelWindow;
    struct Case
    {
        int sensitivity, dx, dy;
        bool ctrl, applyAll;
    };
    const Case cases[] = {
        {50, 10, 7, false, false},   // a plain drag
        {50, 10, 7, false, true},    // every frame
        {50, 10, 7, true, true},     // Ctrl: the current frame only
        {100, -300, -300, false, false}, // width never below 1, centre stops at its least
        {50, 40, 400, false, false},  // centre stops at its largest
        {0, 37, 23, false, false},    // sensitivity 0 is held to 1: no division by zero
        {7, 3, 1, false, false},      // fractional steps
    };
    const QPoint press(150, 120);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "sens " << c.sensitivity << " d " << c.dx << "," << c.dy << " ctrl " << c.ctrl
                                        << " all " << c.applyAll);
        GetUserOptions().mouseSensitivity = c.sensitivity;
        if (doc.GetApplyWindowToAll() != c.applyAll)
            doc.OnCommand(COrlinDICOMDoc::kCmdApplyWindowToAll);
        const int c0 = doc.GetWindowCenter(), w0 = doc.GetWindowWidth();
        const MCWindowLevelState start0 = Stored(doc, 0), other0 = Stored(doc, 1);
        const std::vector<MCWindowLevelState> history1 = All(doc, 1);
        const Expect want = Formula(c0, w0, c.dx, c.dy, std::max(1, c.sensitivity), doc.GetMaxWindowWidth(),
                                    doc.GetMinWindowCenter(), doc.GetMaxWindowCenter());
        const Qt::KeyboardModifiers mods = c.ctrl ? Qt::ControlModifier : Qt::NoModifier;
        QTest::mousePress(&view, Qt::LeftButton, mods, W(view, press));
        EXPECT_TRUE(view.GetFastPreview());
        QTest::mouseMove(&view, W(view, press + QPoint(c.dx, c.dy)));
        EXPECT_EQ(doc.GetWindowCenter(), want.centre);
        EXPECT_EQ(doc.GetWindowWidth(), want.width);
        EXPECT_EQ(Entry(doc, 0, 0), start0) << "a preview adds no history";
        EXPECT_EQ(Stored(doc, 1), other0) << "a preview touches the current frame only";
        QTest::mouseRelease(&view, Qt::LeftButton, mods, W(view, press + QPoint(c.dx, c.dy)));
        EXPECT_FALSE(view.GetFastPreview());
        EXPECT_EQ(doc.GetWindowCenter(), want.centre);
        EXPECT_EQ(doc.GetWindowWidth(), want.width);
        EXPECT_EQ(Entry(doc, 0, 0), Stored(doc, 0));
        if (want.centre != c0 || want.width != w0) {
            EXPECT_EQ(Entry(doc, 0, 1), start0);
        }
        if (c.applyAll && !c.ctrl) {
            EXPECT_EQ(Stored(doc, 1).centre, Stored(doc, 0).centre);
            EXPECT_EQ(Stored(doc, 1).width, Stored(doc, 0).width);
            EXPECT_EQ(Entry(doc, 1, 0), Stored(doc, 1));
        } else {
            EXPECT_EQ(Stored(doc, 1), other0);
            EXPECT_EQ(All(doc, 1), history1);
        }
        if (want.centre != c0 || want.width != w0) {
            doc.OnWindowLevelUndo();
            EXPECT_EQ(doc.GetWindowCenter(), c0);
            EXPECT_EQ(doc.GetWindowWidth(), w0);
        }
    }
}

// A reset, Esc or a wheel step in the middle of a drag puts the start window back on the frame
// the drag began on and adds no history; the release after it changes nothing.
TEST_F(MouseTools, LevelWindowDragInterrupted)
{
    Load({QSize(60, 50), QSize(60, 50)});
    COrlinDICOMView view(&doc);
    ShowView(view, 300, 240);
    GetAppState().toolMode = MCViewMouseTools::kToolLevelWindow;
    const QPoint press(150, 120);
    for (int how = 0; how < 3; ++how) {
        SCOPED_TRACE(how);
        doc.GoToFrame(0);
        const MCWindowLevelState start = Stored(doc, 0);
        // The first change of a frame records its start as the history's base.
        doc.GetSeries().GetFrameState(0)->ApplyWindowLevel(start.centre, start.width);
        const std::vector<MCWindowLevelState> history = All(doc, 0);
        QTest::mousePress(&view, Qt::LeftButton, {}, W(view, press));
        QTest::mouseMove(&view, W(view, press + QPoint(30, 20)));
        ASSERT_NE(Stored(doc, 0), start);
        if (how == 0)
            view.OnResetTool();
        else if (how == 1)
            QTest::keyClick(&view, Qt::Key_Escape);
        else
            Wheel(view, W(view, press), -120);
        EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
        EXPECT_EQ(Stored(doc, 0), start);
        EXPECT_FALSE(view.GetFastPreview());
        QTest::mouseMove(&view, W(view, press + QPoint(60, 40)));
        QTest::mouseRelease(&view, Qt::LeftButton, {}, W(view, press + QPoint(60, 40)));
        EXPECT_EQ(Stored(doc, 0), start);
        EXPECT_EQ(All(doc, 0), history);
        EXPECT_EQ(doc.GetSeries().GetCurrentFrame(), how == 2 ? 1u : 0u);
    }
}

// At zoom 4 a drag of one-pixel moves pans one image pixel per four moves: nothing is lost.
TEST_F(MouseTools, SlowPanAtZoomFour)
{
    Load({QSize(200, 200)});
    COrlinDICOMView view(&doc);
    ShowView(view, 240, 220);
    view.SetZoom(true, 4.0);
    GetAppState().toolMode = kToolPan;
    const MCViewRect before = view.Model().Tile(view.CurrentTileIndex())->visible;
    const QPoint press(120, 110);
    QTest::mousePress(&view, Qt::LeftButton, {}, W(view, press));
    for (int i = 1; i <= 10; ++i)
        QTest::mouseMove(&view, W(view, press + QPoint(i, -i)));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, W(view, press + QPoint(10, -10)));
    const MCViewRect after = view.Model().Tile(view.CurrentTileIndex())->visible;
    // Dragging right shows pixels further left: 10 / 4 truncated = 2 image pixels each way.
    EXPECT_EQ(after.left, before.left - 2);
    EXPECT_EQ(after.top, before.top + 2);
}

// Touchpad deltas add up to one frame step per 120 units; a turn back drops what was kept.
TEST_F(MouseTools, WheelStepsPer120Units)
{
    Load({QSize(40, 40), QSize(40, 40), QSize(40, 40), QSize(40, 40)});
    COrlinDICOMView view(&doc);
    ShowView(view, 200, 200);
    GetAppState().toolMode = kToolPan;
    const QPoint at = W(view, QPoint(100, 100));
    struct Step
    {
        int delta;
        std::uint32_t frame;
    };
    const Step steps[] = {{-30, 0}, {-30, 0}, {-30, 0}, {-30, 1}, {-90, 1}, {40, 1}, {-120, 2}, {-240, 3}, {120, 2}};
    for (const Step& s : steps) {
        Wheel(view, at, s.delta);
        EXPECT_EQ(doc.GetSeries().GetCurrentFrame(), s.frame) << s.delta;
    }
}

// The right and middle buttons run the tool their option names for pan, level/window and zoom;
// a negative option does nothing.
TEST_F(MouseTools, RightAndMiddleButtonsByOption)
{
    Load({QSize(200, 200)});
    COrlinDICOMView view(&doc);
    ShowView(view, 240, 220);
    enum Effect
    {
        Nothing,
        Zoomed,
        Panned,
        Windowed,
    };
    struct Case
    {
        std::int32_t tool;
        Qt::MouseButton button;
        std::int32_t MCUserOptions::*option;
        std::int32_t value;
        Effect effect;
    };
    const Case cases[] = {
        {kToolPan, Qt::RightButton, &MCUserOptions::rightTool1, 4, Zoomed},
        {MCViewMouseTools::kToolLevelWindow, Qt::MiddleButton, &MCUserOptions::middleTool2, -1, Nothing},
        {MCViewMouseTools::kToolLevelWindow, Qt::MiddleButton, &MCUserOptions::middleTool2, 0, Panned},
        {COrlinDICOMView::kToolZoom, Qt::MiddleButton, &MCUserOptions::middleTool3, 1, Windowed},
        {COrlinDICOMView::kToolZoom, Qt::RightButton, &MCUserOptions::rightTool3, 0, Panned},
    };
    const QPoint press(120, 110);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tool " << c.tool << " value " << c.value);
        view.SetZoom(true, 4.0);
        GetAppState().toolMode = c.tool;
        GetUserOptions().*c.option = c.value;
        const double zoom = view.GetCurrentZoom();
        const MCViewRect visible = view.Model().Tile(view.CurrentTileIndex())->visible;
        const int width = doc.GetWindowWidth();
        QTest::mousePress(&view, c.button, {}, W(view, press));
        QTest::mouseMove(&view, W(view, press + QPoint(30, -30)));
        QTest::mouseRelease(&view, c.button, {}, W(view, press + QPoint(30, -30)));
        EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
        EXPECT_EQ(view.GetCurrentZoom() != zoom, c.effect == Zoomed);
        EXPECT_EQ(doc.GetWindowWidth() != width, c.effect == Windowed);
        if (c.effect == Panned || c.effect == Nothing) {
            EXPECT_EQ(view.Model().Tile(view.CurrentTileIndex())->visible != visible, c.effect == Panned);
        }
    }
}

// The zoom tool's click zoom (Ctrl: out) and dynamic zoom, scripted on the view: each step of
// 0.2, each move (previous y - y) x 0.02, every result held to 0.2 .. 8, and the image point of
// the press brought to the middle of the tile where the image edges allow.
TEST_F(MouseTools, ClickAndDynamicZoom)
{
    Load({QSize(200, 200)});
    COrlinDICOMView view(&doc);
    ShowView(view, 240, 220);
    GetAppState().toolMode = COrlinDICOMView::kToolZoom;
    struct Case
    {
        int subTool;
        double zoom0;
        bool ctrl;
        std::vector<int> moves; // dynamic zoom: y of each move relative to the press
    };
    const Case cases[] = {
        {0, 4.0, false, {}},
        {0, 4.0, true, {}},
        {0, 7.9, false, {}},  // held at 8
        {0, 0.3, true, {}},   // held at 0.2
        {2, 4.0, false, {-10, -20, -15}},
        {2, 4.0, false, {25, 40}},
        {2, 7.5, false, {-30, -60}}, // held at 8 on the way
        {2, 0.5, false, {30, 10}},   // held at 0.2, then back up from there
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "sub-tool " << c.subTool << " zoom " << c.zoom0 << " ctrl " << c.ctrl);
        view.SetZoomSubTool(c.subTool);
        view.SetZoom(true, c.zoom0);
        const int tile = view.CurrentTileIndex();
        // A shown pixel away from the middle of the tile.
        const MCViewRect& shown = view.Model().Tile(tile)->visible;
        const QPoint image(shown.left + (shown.right - shown.left) * 3 / 4, shown.top + (shown.bottom - shown.top) / 3);
        const QPoint press = W(view, view.Model().ImageToClient(tile, image));
        const Qt::KeyboardModifiers mods = c.ctrl ? Qt::ControlModifier : Qt::NoModifier;
        double want = c.zoom0;
        QTest::mousePress(&view, Qt::LeftButton, mods, press);
        if (c.subTool == 0) {
            want = std::clamp(want + (c.ctrl ? -0.2 : 0.2), 0.2, 8.0);
        } else {
            int last = 0;
            for (int y : c.moves) {
                QTest::mouseMove(&view, press + QPoint(3, y));
                want = std::clamp(want + (last - y) * 0.02, 0.2, 8.0);
                last = y;
                EXPECT_NEAR(view.GetCurrentZoom(), want, 1e-9) << "move to " << y;
            }
        }
        QTest::mouseRelease(&view, Qt::LeftButton, mods, press + QPoint(3, c.moves.empty() ? 0 : c.moves.back()));
        EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
        EXPECT_NEAR(view.GetCurrentZoom(), want, 1e-9);
        const MCViewTile& t = *view.Model().Tile(tile);
        // Centred on the pressed image point, unless the whole image already shows on that axis.
        for (auto [low, high, size, at] : {std::tuple{t.visible.left, t.visible.right, 200, image.x()},
                                           std::tuple{t.visible.top, t.visible.bottom, 200, image.y()}}) {
            if (high - low < size) {
                EXPECT_LE(std::abs((low + high) / 2 - at), 1) << low << ".." << high;
            }
        }
    }
}

// Each use has a cursor of its own: no two uses that the view tells apart share a shape or a
// picture, and every drawn picture shows something.
TEST(ViewCursors, EachUseHasItsOwnCursor)
{
    using C = MCViewCursors;
    const std::vector<C::Kind> kinds = {C::Arrow,   C::Cross,   C::Panning,  C::LevelWindow, C::DynamicZoom,
                                        C::ZoomIn,  C::ZoomOut, C::ZoomLimit, C::Text,       C::Move,
                                        C::Erase,   C::EraseNothing, C::Cine};
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        const QCursor a = C::Cursor(kinds[i]);
        if (a.shape() == Qt::BitmapCursor) {
            const QImage picture = a.pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
            int opaque = 0;
            for (int y = 0; y < picture.height(); ++y)
                for (int x = 0; x < picture.width(); ++x)
                    opaque += qAlpha(picture.pixel(x, y)) > 0;
            EXPECT_GT(opaque, 40) << "kind " << kinds[i];
        }
        for (std::size_t j = i + 1; j < kinds.size(); ++j) {
            const QCursor b = C::Cursor(kinds[j]);
            const bool same = a.shape() == b.shape()
                && (a.shape() != Qt::BitmapCursor || a.pixmap().toImage() == b.pixmap().toImage());
            EXPECT_FALSE(same) << "kinds " << kinds[i] << " and " << kinds[j];
        }
    }
}

// The cursor of every tool on the image and beside it (the arrow), during its drags, and outside
// the client area during a drag; a mode without a tool leaves the widget's own cursor.
TEST_F(MouseTools, CursorByToolOnAndOffTheImage)
{
    Load({QSize(60, 50)});
    COrlinDICOMView view(&doc);
    ShowView(view, 300, 240);
    view.SetZoom(true, 1.0);
    using C = MCViewCursors;
    const int tile = view.CurrentTileIndex();
    const QPoint onImage = W(view, view.Model().ImageToClient(tile, QPoint(30, 25)));
    // Inside the view, left of the image (which sits in the middle at zoom 1).
    const QPoint offImage = W(view, view.Model().ImageToClient(tile, QPoint(-20, 25)));
    ASSERT_EQ(view.Model().TileNumberAt(view.Model().ImageToClient(tile, QPoint(-20, 25))), 0);
    struct Case
    {
        std::int32_t tool, subTool;
        C::Kind on, off;
    };
    const Case cases[] = {
        {kToolPan, 0, C::Cross, C::Arrow},
        {MCViewMouseTools::kToolLevelWindow, 0, C::LevelWindow, C::Arrow},
        {kToolDistance, 0, C::Cross, C::Arrow},
        {kToolAngle, 0, C::Cross, C::Arrow},
        {kToolText, 0, C::Text, C::Arrow},
        {kToolArrow, 0, C::Cross, C::Arrow},
        {MCViewMouseTools::kToolMoveAnnotation, 0, C::Cross, C::Arrow},
        {MCViewMouseTools::kToolEraseAnnotation, 0, C::EraseNothing, C::Arrow},
        {COrlinDICOMView::kToolZoom, 0, C::ZoomIn, C::Arrow},
        {COrlinDICOMView::kToolZoom, 1, C::Cross, C::Arrow},
        {COrlinDICOMView::kToolZoom, 2, C::DynamicZoom, C::Arrow},
        {kToolCineRunning, 0, C::Cine, C::Cine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tool " << c.tool << " sub-tool " << c.subTool);
        GetAppState().toolMode = c.tool;
        view.SetZoomSubTool(c.subTool);
        QTest::mouseMove(&view, onImage);
        EXPECT_TRUE(Shows(view, c.on));
        QTest::mouseMove(&view, offImage);
        EXPECT_TRUE(Shows(view, c.off));
    }
    // A mode the view has no tool for: the widget's own cursor.
    GetAppState().toolMode = 7;
    QTest::mouseMove(&view, onImage);
    EXPECT_EQ(view.cursor().shape(), Qt::ArrowCursor);

    // Drags show their own cursor wherever the mouse is in the client area, the arrow outside it.
    struct Drag
    {
        std::int32_t tool, subTool;
        C::Kind during;
    };
    const Drag drags[] = {
        {kToolPan, 0, C::Panning},
        {MCViewMouseTools::kToolLevelWindow, 0, C::LevelWindow},
        {COrlinDICOMView::kToolZoom, 1, C::Cross},
        {COrlinDICOMView::kToolZoom, 2, C::DynamicZoom},
    };
    for (const Drag& d : drags) {
        SCOPED_TRACE(testing::Message() << "drag of tool " << d.tool << " sub-tool " << d.subTool);
        GetAppState().toolMode = d.tool;
        view.SetZoomSubTool(d.subTool);
        QTest::mouseMove(&view, onImage);
        QTest::mousePress(&view, Qt::LeftButton, {}, onImage);
        EXPECT_TRUE(Shows(view, d.during));
        QTest::mouseMove(&view, offImage);
        EXPECT_TRUE(Shows(view, d.during));
        QTest::mouseMove(&view, QPoint(-10, -10));
        EXPECT_TRUE(Shows(view, C::Arrow));
        QTest::mouseRelease(&view, Qt::LeftButton, {}, offImage);
        view.OnResetTool();
    }
}

// With the cine tool on, a left click in the view hands the tool back to pan; the cine cursor
// shows until then, the pan tool's cross after.
TEST_F(MouseTools, ClickWithTheCineToolGoesBackToPan)
{
    Load({QSize(60, 50), QSize(60, 50)});
    COrlinDICOMView view(&doc);
    ShowView(view, 300, 240);
    GetAppState().toolMode = kToolCineRunning;
    const QPoint onImage = W(view, view.Model().ImageToClient(view.CurrentTileIndex(), QPoint(30, 25)));
    QTest::mouseMove(&view, onImage);
    EXPECT_TRUE(Shows(view, MCViewCursors::Cine));
    QTest::mouseClick(&view, Qt::LeftButton, {}, onImage);
    EXPECT_EQ(GetAppState().toolMode, kToolPan);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    EXPECT_TRUE(Shows(view, MCViewCursors::Cross));
}
