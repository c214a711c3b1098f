// Journeys through the real main window about what its windows and panes show: several windows
// brought into tile mode, the zoom box, the navigation miniature, the rulers after a calibration,
// the panes after a cine, a frame whose pixels are refused, and the thumbnails, level/window pane
// and annotations after image commands and their undo. Input goes to the top-level window as the
// desktop sends it.
#include "common/ModalDialogs.h"
#include "common/Patience.h"
#include "common/PydicomFixtures.h"
#include "shell/MCToolCommands.h"
#include "view/ui/ViewFixtures.h"
#include "shell/ui/SeriesWindowsJourney.h"

#include "document/MCFrameState.h"
#include "document/MCOverlayList.h"
#include "document/MCOverlayObject.h"
#include "imaging/MCImage.h"
#include "processing/ProcessingCommands.h"
#include "view/ui/MCDlgNavigation.h"
#include "view/ui/MCFolderFrame.h"

#include <QComboBox>
#include <QDockWidget>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QMenuBar>
#include <QScrollBar>
#include <QSpinBox>
#include <QScreen>

#include <cmath>
#include <functional>
#include <tuple>

namespace
{
using journey::FitZoomOf;

class ViewPanes : public journey::SeriesWindowsJourney
{
protected:
    // What the screen shows of `area` of a widget: the window system's picture of its top-level
    // window as the program last painted it, not a fresh drawing.
    static QImage OnScreen(QWidget* widget, QRect area = QRect())
    {
        if (area.isNull())
            area = widget->rect();
        QWidget* top = widget->window();
        const QPoint at = widget->mapTo(top, area.topLeft());
        return top->screen()
            ->grabWindow(top->winId(), at.x(), at.y(), area.width(), area.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }
    // The same area drawn afresh.
    static QImage Fresh(QWidget* widget, QRect area = QRect())
    {
        return widget->grab(area.isNull() ? widget->rect() : area).toImage().convertToFormat(QImage::Format_RGB32);
    }
    // The window in front shows its tiles at the zoom its layout asks for at its own size, the
    // zoom box says that zoom and the navigation miniature shows the frame.
    void CheckFrontWindow(const std::string& where)
    {
        SCOPED_TRACE(where);
        COrlinDICOMView* view = View();
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(view->GetLayoutMode(), 1);
        // A grid is fitted: every tile, or the current one without apply-zoom-to-all. ("All images"
        // keeps the zoom its layout had; the miniature below shows it is no speck.)
        const bool all = Document()->GetApplyZoomToAll();
        for (int i = 0; view->GetActiveLayoutIndex() == 1 && i < view->GetTileCount(); ++i) {
            if (!view->Model().TileShowsFrame(i) || (!all && i != view->CurrentTileIndex()))
                continue;
            const MCViewTile& tile = *view->Model().Tile(i);
            // The tiles are laid out in the window's whole area, beside the frame scroll bar.
            ASSERT_GT(tile.tileRect.Height(), 100) << i;
            EXPECT_LE(tile.tileRect.right, view->ClientSize().width()) << i;
            EXPECT_LE(tile.tileRect.bottom, view->ClientSize().height()) << i;
            EXPECT_DOUBLE_EQ(tile.Zoom(), FitZoomOf(tile.tileRect.Width(), tile.tileRect.Height(), tile.imageWidth, tile.imageHeight))
                << "tile " << i;
        }
        EXPECT_EQ(ZoomBox(), ZoomText(view->GetCurrentZoom()));
        // The miniature draws the frame: more than its shadow colour.
        auto* miniature = Frame().PaneWindow(cmd::kPaneNavigation)->findChild<MCBtnNavigator*>();
        ASSERT_NE(miniature, nullptr);
        ExpectMiniatureDrawn(*miniature);
    }
    // Every window in turn, as the Documents pane brings it to the front.
    void CheckEveryWindow(const std::string& entry)
    {
        const int count = int(Frame().MdiArea()->subWindowList().size());
        for (int row = 0; row < count; ++row) {
            ClickDocument(row);
            CheckFrontWindow(entry + ", window " + std::to_string(row + 1));
        }
    }
};

class SeveralWindows : public ViewPanes, public testing::WithParamInterface<int>
{
};

// F3, a grid preset and "All images" bring every window into tile mode: each window fits its
// tiles at the size it has when it is in front (not at the small size it keeps behind the
// maximised one), and the zoom box shows the zoom of the window in front, in tile mode and after
// F2.
TEST_P(SeveralWindows, TileModeFitsEveryWindowAtItsSizeAndTheZoomBoxShowsTheOneInFront)
{
    OpenSeries(GetParam());
    ShowPane(cmd::kPaneNavigation);
    ShowPane(cmd::kPaneTilesLayout);
    ShowPane(cmd::kPaneDocuments);
    // The miniature in a pane of its own size.
    QDockWidget* navigation = Frame().Pane(cmd::kPaneNavigation);
    navigation->setFloating(true);
    navigation->resize(260, 300);
    Settle();
    auto checkBox = [&](const std::string& where) {
        SCOPED_TRACE(where);
        ASSERT_NE(View(), nullptr);
        EXPECT_EQ(ZoomBox(), ZoomText(View()->GetCurrentZoom()));
    };

    Key(Qt::Key_F3);
    Settle();
    checkBox("F3");
    CheckEveryWindow("F3");
    Key(Qt::Key_F2);
    Settle();
    checkBox("F2");

    // "All images" from edit mode.
    ClickPreset(1543);
    checkBox("All images");
    CheckEveryWindow("All images");

    // A grid in tile mode.
    ClickPreset(1527);
    checkBox("3x3");
    CheckEveryWindow("3x3");
    Key(Qt::Key_F2);
    Settle();
    checkBox("F2 after 3x3");
}

INSTANTIATE_TEST_SUITE_P(TwoAndThree, SeveralWindows, testing::Values(2, 3));

// A new pixel spacing from Image > Pixel Spacing and Slice Thickness: the screen shows the rulers
// in the new millimetres at once, not the old ones until the zoom changes.
TEST_F(ViewPanes, RulersShowANewPixelSpacingAtOnce)
{
    OpenSeries(1);
    auto* child = qobject_cast<CChildFrame*>(Frame().MdiArea()->activeSubWindow());
    ASSERT_NE(child, nullptr);
    MCFolderFrame* rulers = child->GetRulerFrame();
    // The rulers where the scroll bars leave them.
    auto* across = rulers->findChild<QScrollBar*>(QStringLiteral("horizontalScrollBar"));
    auto* down = rulers->findChild<QScrollBar*>(QStringLiteral("verticalScrollBar"));
    ASSERT_TRUE(across && down && across->isVisible() && down->isVisible());
    const QRect open(0, 0, down->x(), across->y());
    const QRect top = rulers->GetHorizontalRulerRect() & open, left = rulers->GetVerticalRulerRect() & open;
    ASSERT_FALSE(top.isEmpty());
    ASSERT_FALSE(left.isEmpty());
    const QImage topBefore = OnScreen(rulers, top), leftBefore = OnScreen(rulers, left);
    modal::OnNext([](QDialog* dialog) {
        for (const char* edit : {"ctl1184", "ctl1186"})
            dialog->findChild<QLineEdit*>(QString::fromLatin1(edit))->setText(QStringLiteral("0.25"));
        dialog->accept();
    });
    ChooseFromMenu(cmd::kPixelSpacing);
    // The mouse off the view and its rulers, where it draws no marker on them.
    Move(Frame().ZoomCombo(), Frame().ZoomCombo()->rect().center());
    Settle();
    double horizontal = 0, vertical = 0;
    ASSERT_TRUE(Document()->GetDisplayedPixelSpacing(horizontal, vertical));
    ASSERT_EQ(horizontal, 0.25);
    for (const auto& [name, area, before] : {std::tuple{"top", top, topBefore}, std::tuple{"left", left, leftBefore}}) {
        SCOPED_TRACE(name);
        const QImage fresh = Fresh(rulers, area);
        EXPECT_NE(fresh, before);  // ticks four times as close
        EXPECT_EQ(OnScreen(rulers, area), fresh);
    }
}

// The navigation miniature on the screen follows a palette chosen in the Color Scheme pane, a
// zoom and a pan of the view.
TEST_F(ViewPanes, NavigationMiniatureFollowsPaletteZoomAndPan)
{
    OpenSeries(1);
    MCBtnNavigator* miniature = FloatingMiniature();
    ASSERT_NE(miniature, nullptr);
    ShowPane(cmd::kPaneColorScheme);
    COrlinDICOMView* view = View();
    struct Step
    {
        const char* name;
        std::function<void()> act;
    };
    const Step steps[] = {
        {"palette from the Color Scheme pane",
         [&] {
             auto* palettes = Frame().PaneWindow(cmd::kPaneColorScheme)->findChild<QComboBox*>(QStringLiteral("ctl1235"));
             ASSERT_NE(palettes, nullptr);
             ASSERT_EQ(palettes->currentText(), QStringLiteral("Grayscale"));
             palettes->setFocus();
             QTest::keyClick(WindowOf(palettes), Qt::Key_Down);
             Settle();
             ASSERT_EQ(palettes->currentText(), QStringLiteral("Hotiron"));
         }},
        {"zoom in",
         [&] {
             const double before = view->GetCurrentZoom();
             ChooseFromMenu(cmd::kZoomIn);
             ASSERT_GT(view->GetCurrentZoom(), before);
         }},
        {"pan",
         [&] {
             ChooseFromMenu(cmd::kToolPan);
             const QPoint before = view->GetCurrentScrollOffset();
             const QPoint centre = view->rect().center();
             Drag(view, centre, centre + QPoint(60, 0));
             Settle();
             ASSERT_NE(view->GetCurrentScrollOffset(), before);
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const QImage before = OnScreen(miniature);
        step.act();
        Settle();
        const QImage fresh = Fresh(miniature);
        EXPECT_NE(fresh, before);
        EXPECT_EQ(OnScreen(miniature), fresh);
    }
}
// When a cine stops, at its end or by another tool, the frame box, the level/window pane and the
// navigation miniature show the frame on the screen, and the cine buttons their true state:
// pressed while their cine runs, up once it has stopped.
TEST_F(ViewPanes, WhenACineStopsEveryPaneShowsTheFrameOnTheScreen)
{
    ASSERT_TRUE(Start(files.path()));
    Frame().resize(Frame().screen()->availableGeometry().size());
    Settle();
    // Five frames, each with a window of its own.
    const QString folder = files.path() + QStringLiteral("/cine");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(pyfixture::Run(R"PY(
folder = sys.argv[1]
for k in range(5):
    ds = base(60, 80, 8, 0)
    ds.InstanceNumber = k + 1
    ds.SeriesNumber = 1
    ds.WindowCenter = 100 + 10 * k
    ds.WindowWidth = 150 + 20 * k
    ds.PixelData = np.tile((np.arange(80) * 3).astype(np.uint8), (60, 1)).tobytes()
    save(ds, '%s/f%02d.dcm' % (folder, k))
)PY",
                               {folder}));
    COrlinDICOMDoc* doc = app->OpenDocumentFile(folder);
    ASSERT_NE(doc, nullptr);
    Settle();
    ASSERT_EQ(doc->GetSeries().GetFrameCount(), 5u);
    ShowPane(cmd::kPaneLevelWindow);
    MCBtnNavigator* miniature = FloatingMiniature();
    ASSERT_NE(miniature, nullptr);
    auto* centre = Frame().PaneWindow(cmd::kPaneLevelWindow)->findChild<QSpinBox*>(QStringLiteral("ctl1020"));
    auto* width = Frame().PaneWindow(cmd::kPaneLevelWindow)->findChild<QSpinBox*>(QStringLiteral("ctl1027"));
    ASSERT_TRUE(centre && width);

    struct Case
    {
        const char* name;
        int command;
        bool stopByTool; // else it runs to its end
    };
    for (const Case& c : {Case{"play to the end", cmd::kCinePlay, false}, Case{"loop stopped by the pan tool", cmd::kCineLoop, true}}) {
        SCOPED_TRACE(c.name);
        doc->GoToFrame(1);
        Settle();
        ChooseFromMenu(c.command);
        ASSERT_TRUE(doc->IsCineRunning());
        EXPECT_TRUE(Action(c.command)->isChecked());
        if (c.stopByTool) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return doc->GetSeries().GetCurrentFrame() == 3; }, patience::kEventMs));
            ChooseFromMenu(cmd::kToolPan);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !doc->IsCineRunning(); }, patience::kEventMs));
        Settle();
        const int frame = int(doc->GetSeries().GetCurrentFrame());
        if (!c.stopByTool) {
            EXPECT_EQ(frame, 4);
        }
        EXPECT_EQ(Frame().FrameCombo(false)->currentIndex(), frame);
        EXPECT_EQ(centre->value(), 100 + 10 * frame);
        EXPECT_EQ(width->value(), 150 + 20 * frame);
        EXPECT_EQ(OnScreen(miniature), Fresh(miniature));
        for (int id : {cmd::kCinePlay, cmd::kCineReverse, cmd::kCineLoop, cmd::kCineSweep, cmd::kCineFastForward})
            EXPECT_FALSE(Action(id)->isChecked()) << id;
    }
}
// A file whose pixels are refused (32-bit grey, pydicom's rtdose.dcm: 15 frames of 10 x 10) opened
// by File > Open: every frame is a blank of the header's 10 x 10 at the zoom the policy gives it,
// also after moving through the series, F9 fits it, and the Thumbnails pane has a thumbnail for
// each frame. On a window system too, where the window's caption settles its height in a later
// pass than the offscreen platform's.
TEST_F(ViewPanes, RefusedFramesAreBlanksOfTheHeadersSize)
{
    if (!journey::OnDisplay()) {
        QString output;
        EXPECT_TRUE(journey::RerunOnXvfb(QStringLiteral("ViewPanes.RefusedFramesAreBlanksOfTheHeadersSize"), output))
            << output.toStdString();
    }
    ASSERT_TRUE(Start(files.path()));
    ShowPane(cmd::kPaneThumbnails);
    ASSERT_EQ(app->ShellState().zoomPolicy, MCShellState::kPolicyFitAlways);
    COrlinDICOMDoc* doc = app->OpenDocumentFile(QStringLiteral(ORLINVIEW_PYDICOM_DATA "/test_files/rtdose.dcm"));
    ASSERT_NE(doc, nullptr);
    Settle();
    ASSERT_EQ(doc->GetSeries().GetFrameCount(), 15u);
    ASSERT_TRUE(messages.Texts().join(QLatin1Char('|')).contains(QStringLiteral("cannot be shown")));
    COrlinDICOMView* view = View();
    ASSERT_NE(view, nullptr);
    view->setFocus();
    auto checkFrame = [&](const std::string& where) {
        SCOPED_TRACE(where);
        const MCViewTile& tile = *view->Model().Tile(view->Model().CurrentOrFirstTile());
        EXPECT_EQ(tile.imageWidth, 10);
        EXPECT_EQ(tile.imageHeight, 10);
        EXPECT_DOUBLE_EQ(tile.Zoom(), FitZoomOf(tile.tileRect.Width(), tile.tileRect.Height(), 10, 10));
        EXPECT_EQ(ZoomBox(), ZoomText(tile.Zoom()));
    };
    checkFrame("opened");
    for (int step = 1; step <= 3; ++step) {
        Key(Qt::Key_PageDown);
        Settle();
        ASSERT_EQ(doc->GetSeries().GetCurrentFrame(), std::uint32_t(step));
        checkFrame("frame " + std::to_string(step + 1));
    }
    // Zoomed out, then back by F9.
    ChooseFromMenu(cmd::kZoomOut);
    const MCViewTile& tile = *view->Model().Tile(view->Model().CurrentOrFirstTile());
    ASSERT_LT(tile.Zoom(), FitZoomOf(tile.tileRect.Width(), tile.tileRect.Height(), 10, 10));
    Key(Qt::Key_F9);
    Settle();
    checkFrame("F9");

    ASSERT_EQ(doc->GetThumbnailCount(), 15u);
    auto* thumbnails = qobject_cast<QListWidget*>(Frame().PaneWindow(cmd::kPaneThumbnails));
    ASSERT_NE(thumbnails, nullptr);
    ASSERT_EQ(thumbnails->count(), 15);
    for (int i = 0; i < thumbnails->count(); ++i)
        EXPECT_FALSE(thumbnails->item(i)->icon().isNull()) << i;
}
// Image commands chosen from the menus on a non-square series of three frames (96 x 48, a
// window of 819 / 1640), and Edit > Undo and Redo of each: every frame's thumbnail in the
// Thumbnails pane shows the frame as the view draws it then, the level/window pane the current
// frame's window (nothing, disabled, for the colour frames of Convert to RGB), and an arrow drawn
// with the arrow tool turns with its image (Rotate Left: pixel (x, y) goes to (y, 95 - x)) and
// comes back with Undo.
TEST_F(ViewPanes, ImageCommandsKeepThumbnailsLevelWindowAndArrowInLineWithTheFrames)
{
    ASSERT_TRUE(Start(files.path()));
    Frame().resize(Frame().screen()->availableGeometry().size());
    Settle();
    ASSERT_TRUE(pyfixture::Run(R"PY(
ds = base(48, 96)
ds.NumberOfFrames = 3
ds.WindowCenter = 819
ds.WindowWidth = 1640
y, x = np.mgrid[0:48, 0:96]
ds.PixelData = np.stack([x * 20 + y * 7 + 300 * f for f in range(3)]).astype('<u2').tobytes()
save(ds, sys.argv[1])
)PY",
                               {files.path() + QStringLiteral("/mf.dcm")}));
    COrlinDICOMDoc* doc = app->OpenDocumentFile(files.path() + QStringLiteral("/mf.dcm"));
    ASSERT_NE(doc, nullptr);
    Settle();
    ASSERT_EQ(doc->GetSeries().GetFrameCount(), 3u);
    ShowPane(cmd::kPaneThumbnails);
    ShowPane(cmd::kPaneLevelWindow);
    ChooseFromMenu(cmd::kFitOnScreen);
    auto* thumbnails = qobject_cast<QListWidget*>(Frame().PaneWindow(cmd::kPaneThumbnails));
    auto* centre = Frame().PaneWindow(cmd::kPaneLevelWindow)->findChild<QSpinBox*>(QStringLiteral("ctl1020"));
    auto* width = Frame().PaneWindow(cmd::kPaneLevelWindow)->findChild<QSpinBox*>(QStringLiteral("ctl1027"));
    ASSERT_TRUE(thumbnails && centre && width);

    // The arrow drawn with the tool, as its two drawn ends.
    ChooseFromMenu(cmd::kToolArrow);
    Drag(View(), ViewPoint({20, 10}), ViewPoint({70, 30}));
    Settle();
    const auto arrowEnds = [&]() -> std::vector<QPoint> {
        for (const MCOverlayObject& o : doc->GetFrameState(0)->GetOverlayList().GetObjects())
            if (o.type == MCOverlayObject::TypeArrow)
                return {o.origin + o.GetPoint(0), o.origin + o.GetPoint(1)};
        return {};
    };
    const std::vector<QPoint> drawn = arrowEnds();
    ASSERT_EQ(drawn.size(), 2u);
    ChooseFromMenu(cmd::kToolPan);
    const std::vector<QPoint> turned{QPoint(drawn[0].y(), 95 - drawn[0].x()), QPoint(drawn[1].y(), 95 - drawn[1].x())};

    // A frame's thumbnail as the frame is drawn now: its picture fitted into 96 x 96 on black
    // (the frames are 96 wide or 96 high, so at its own size).
    const auto thumbnailOf = [](const QImage& picture) {
        QImage out(96, 96, QImage::Format_RGB32);
        out.fill(0xFF000000u);
        QPainter painter(&out);
        painter.drawImage(QPoint((96 - picture.width()) / 2, (96 - picture.height()) / 2),
                          picture.convertToFormat(QImage::Format_RGB32));
        return out;
    };
    const auto check = [&](const std::string& when) {
        SCOPED_TRACE(when);
        const MCImage* image = doc->GetCurrentImage();
        ASSERT_NE(image, nullptr);
        if (image->GetBitsPerPixel() < 24) {
            EXPECT_TRUE(centre->isEnabled());
            EXPECT_EQ(centre->value(), doc->GetWindowCenter());
            EXPECT_EQ(width->value(), doc->GetWindowWidth());
        } else {
            EXPECT_FALSE(centre->isEnabled());
            EXPECT_EQ(centre->value(), 0);
            EXPECT_EQ(width->value(), 0);
        }
        const std::uint32_t current = doc->GetSeries().GetCurrentFrame();
        std::vector<QImage> expected;
        for (std::uint32_t i = 0; i < 3; ++i) {
            doc->GoToFrame(i);
            ASSERT_NE(doc->GetCurrentDisplayBitmap(), nullptr);
            expected.push_back(thumbnailOf(*doc->GetCurrentDisplayBitmap()));
        }
        doc->GoToFrame(current);
        Settle();
        ASSERT_EQ(thumbnails->count(), 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(thumbnails->item(i)->icon().pixmap(QSize(96, 96)).toImage().convertToFormat(QImage::Format_RGB32),
                      expected[std::size_t(i)])
                << "frame " << i;
    };
    check("opened");
    ASSERT_EQ(centre->value(), 819);

    ChooseFromMenu(cmd::kRotateLeft);
    check("rotated left");
    EXPECT_EQ(arrowEnds(), turned);
    for (int id : {cmd::kEqualize, cmd::kSobelEdges, cmd::kConvertToRgb}) {
        ChooseFromMenu(id);
        check("command " + std::to_string(id));
    }
    EXPECT_FALSE(centre->isEnabled());
    for (int step = 1; step <= 4; ++step) {
        ChooseFromMenu(cmd::kUndo);
        check("undo " + std::to_string(step));
        EXPECT_EQ(arrowEnds(), step < 4 ? turned : drawn) << step;
    }
    EXPECT_EQ(centre->value(), 819);
    ChooseFromMenu(cmd::kRedo);
    check("redo");
    EXPECT_EQ(arrowEnds(), turned);
}
} // namespace
