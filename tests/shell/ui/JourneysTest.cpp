// Journeys through the real program on real discs, with input that travels the way the desktop's
// does (to the top-level window): open a disc and a series, scroll, zoom, level/window by drags
// of the left and middle buttons, the right button's own tool, a distance made by dragging and by
// clicks, the menu of a measurement, a measurement after its Font... and a bold text held where
// they are drawn, the presets dialog reordered by dragging, the window of each frame of an
// enhanced MR, the colours of an 8-bit colour frame against pydicom's decoding, and the custom
// colours that the colour dialogs keep.
#include "common/MainWindowJourney.h"
#include "common/Patience.h"
#include "common/WindowInput.h"
#include "common/PydicomFixtures.h"
#include "common/PythonReference.h"

#include "dicom/CDicomDir.h"
#include "dicom/CDicomDirImage.h"
#include "dicom/CDicomDirPatient.h"
#include "dicom/CDicomDirSeries.h"
#include "dicom/CDicomDirStudy.h"
#include "document/MCFrameState.h"
#include "document/MCLayer.h"
#include "document/MCOverlayList.h"
#include "document/MCOverlayObject.h"
#include "services/MCAppState.h"
#include "services/MCUserOptions.h"
#include "services/MCWindowPresets.h"
#include "shell/ui/MCDlgWindowPresets.h"
#include "shell/ui/MCLevelWindowPane.h"
#include "document/OverlayDrawing.h"
#include "document/OverlayText.h"
#include "imaging/CDicomFile.h"
#include "view/ViewPainting.h"
#include "view/ui/MCFolderFrame.h"
#include "view/ui/MCViewCursors.h"

#include <QDrag>
#include <QFile>
#include <QFontDatabase>
#include <QFontDialog>
#include <QSet>
#include <QtEndian>
#include <QColorDialog>
#include <QCursor>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QToolButton>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <cmath>

namespace
{
using journey::PopupMenus;

// The series of a disc that `pick` chooses, as the browser addresses it.
bool FindSeries(const QString& disc, const std::function<bool(const CDicomDirSeries&)>& pick, MCDicomDirItem& item)
{
    CDicomDir model;
    model.Load(disc + QStringLiteral("/"), QStringLiteral("DICOMDIR"));
    for (size_t p = 0; p < model.GetPatientCount(); ++p)
        for (size_t s = 0; s < model.GetPatient(p)->GetStudyCount(); ++s)
            for (size_t r = 0; r < model.GetPatient(p)->GetStudy(s)->GetSeriesCount(); ++r)
                if (pick(*model.GetPatient(p)->GetStudy(s)->GetSeries(r))) {
                    item = MCDicomDirItem{MCDicomDirItem::kSeries, int(p), int(s), int(r), 0};
                    return true;
                }
    return false;
}

bool Near(QPoint a, QPoint b)
{
    return std::abs(a.x() - b.x()) <= 1 && std::abs(a.y() - b.y()) <= 1;
}

// A window drag's result by the rule of the drag: k = largest width x sensitivity / 25600,
// width from x and centre from y, each change truncated.
std::pair<int, int> DraggedWindow(int centre, int width, QPoint delta, int maxWidth)
{
    const double k = double(maxWidth) * GetUserOptions().mouseSensitivity / 25600.0;
    return {centre + int(std::trunc(k * delta.y())), width + int(std::trunc(k * delta.x()))};
}

class Journeys : public journey::SampleDiscJourney
{
protected:
    // The sample disc's enhanced T2 MR: its series and its file.
    bool FindEnhancedMr(MCDicomDirItem& item, QString& path)
    {
        return FindSeries(disc, [&](const CDicomDirSeries& s) {
            if (!s.GetSeriesDescription().startsWith(QStringLiteral("T2")) || s.GetImage(0) == nullptr)
                return false;
            path = s.GetImage(0)->GetFullPath();
            return true;
        }, item);
    }
    // Opens the CT series of the sample disc (the one with the most images).
    COrlinDICOMDoc* OpenCt()
    {
        MCDicomDirItem item{};
        size_t most = 0;
        FindSeries(disc, [&](const CDicomDirSeries& s) {
            most = std::max(most, s.GetImageCount());
            return false;
        }, item);
        if (!FindSeries(disc, [&](const CDicomDirSeries& s) { return s.GetImageCount() == most; }, item))
            return nullptr;
        frames = int(most);
        COrlinDICOMDoc* doc = StartAndOpen(disc, item);
        // The whole frame on the screen, whatever the window's size.
        if (doc)
            ChooseFromMenu(cmd::kFitOnScreen);
        return doc;
    }
    // On the offscreen platform: runs the test `name` again on an Xvfb of its own and reports its
    // result. False when this run is on a display and the test goes on here.
    bool RanOnXvfb(const QString& name)
    {
        if (journey::OnDisplay())
            return false;
        QString output;
        EXPECT_TRUE(journey::RerunOnXvfb(name, output)) << output.toStdString();
        // The child really ran the test: a filter that matches nothing passes too.
        EXPECT_TRUE(output.contains(QStringLiteral("[       OK ] ") + name)) << output.toStdString();
        return true;
    }
    // The presets' names in their order.
    static QStringList PresetNames()
    {
        QStringList names;
        for (const MCWindowPreset& p : GetWindowPresets().Items())
            names << p.DisplayName();
        return names;
    }
    // Opens the presets dialog from the menu, drags the row `fromRow` with the display server's
    // pointer (xdotool, as a hand on the mouse does: the window system's drag and drop, not the
    // widget alone, decides what the list keeps) to the point `target` gives in the list's
    // viewport, and confirms with Enter. The rows after the drop; `error` says what went wrong.
    QStringList DragPreset(int fromRow, const std::function<QPoint(MCDragDropListCtrl&)>& target, QString& error)
    {
        QStringList rowsAfterDrop;
        modal::OnNext([&](QDialog* dialog) {
            auto* list = dialog->findChild<MCDragDropListCtrl*>(QStringLiteral("ctl1132"));
            if (list == nullptr || !QTest::qWaitForWindowExposed(dialog, patience::kEventMs)) {
                error += QStringLiteral("no list");
                dialog->reject();
                return;
            }
            QWidget* rows = list->viewport();
            const QPoint from = rows->mapToGlobal(list->visualItemRect(list->topLevelItem(fromRow)).center());
            const QPoint to = rows->mapToGlobal(target(*list));
            // Each step waits until the list has seen the one before.
            journey::EventCounter seen(rows, {QEvent::MouseButtonPress, QEvent::MouseMove});
            journey::EventCounter dropped(rows, {QEvent::Drop});
            auto pointer = [](QPoint p, const QString& then = QString(), const QString& button = QString()) {
                QStringList steps{QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())};
                if (!then.isEmpty())
                    steps << then << button;
                return steps;
            };
            QProcess finish;
            finish.setProcessChannelMode(QProcess::MergedChannels);
            auto step = [&](const QStringList& steps, int events) {
                QProcess process;
                process.setProcessChannelMode(QProcess::MergedChannels);
                process.start(QStringLiteral("xdotool"), steps);
                if (!process.waitForFinished(patience::kProcessMs) || process.exitCode() != 0)
                    error += QString::fromLocal8Bit(process.readAll());
                return QTest::qWaitFor([&] { return seen.count >= events; }, patience::kEventMs);
            };
            // Once the drag runs (its own loop from the move that starts it), the rest of the way
            // and the release come from a timer inside that loop.
            QTimer watch;
            watch.setInterval(5);
            QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
                if (list->findChild<QDrag*>() == nullptr)
                    return;
                watch.stop();
                finish.start(QStringLiteral("xdotool"),
                             pointer(to + QPoint(3, 0)) + pointer(to, QStringLiteral("mouseup"), QStringLiteral("1")));
            });
            watch.start();
            if (!step(pointer(from, QStringLiteral("mousedown"), QStringLiteral("1")), 1)
                || !step(pointer(from + QPoint(0, 2)), 2)
                || !step(pointer(from + QPoint(0, QApplication::startDragDistance() + 5)), 3))
                error += QStringLiteral("the list did not see the pointer");
            if (!QTest::qWaitFor([&] { return !watch.isActive() && finish.state() == QProcess::NotRunning; }, patience::kEventMs))
                error += watch.isActive() ? QStringLiteral("no drag started") : QStringLiteral("xdotool did not end the drag");
            else if (finish.exitStatus() != QProcess::NormalExit || finish.exitCode() != 0)
                error += QString::fromLocal8Bit(finish.readAll());
            if (!QTest::qWaitFor([&] { return dropped.count > 0 && QGuiApplication::mouseButtons() == Qt::NoButton; }, patience::kEventMs))
                error += QStringLiteral("no drop");
            Settle();
            for (int i = 0; i < list->topLevelItemCount(); ++i)
                rowsAfterDrop << list->topLevelItem(i)->text(0);
            QTest::keyClick(dialog->windowHandle(), Qt::Key_Return);
        });
        ChooseFromMenu(cmd::kWindowPresets);
        return rowsAfterDrop;
    }
    // A right press and release at `at` on the view, then the entry of the menu that opens,
    // clicked as a hand would.
    void ChooseFromObjectMenu(COrlinDICOMView* view, QPoint at, const QString& entry)
    {
        Move(view, at);
        Press(view, at, Qt::RightButton);
        Release(view, at, Qt::RightButton);
        QMenu* menu = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            return menu != nullptr && menu->isVisible();
        }, patience::kEventMs));
        QAction* action = nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == entry)
                action = a;
        ASSERT_NE(action, nullptr) << entry.toStdString();
        ASSERT_TRUE(action->isEnabled()) << entry.toStdString();
        const QPoint point = menu->actionGeometry(action).center();
        QTest::mouseMove(menu->windowHandle(), point);
        QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {}, point);
        Settle();
        EXPECT_FALSE(PopupMenus::Open());
    }
    // The view's widget point of a pixel of its client picture (RenderClient).
    QPoint FromClient(QPoint client)
    {
        COrlinDICOMView* view = View();
        const double dpr = view->devicePixelRatioF();
        return QPoint(int(client.x() / dpr), int(client.y() / dpr))
            + QPoint(view->width() - int(view->ClientSize().width() / dpr), 0);
    }
    // The pixels of the view's picture in `rgb` inside `area` (client coordinates).
    std::vector<QPoint> Ink(QRgb rgb, const QRect& area)
    {
        const QImage shown = View()->RenderClient().convertToFormat(QImage::Format_RGB32);
        std::vector<QPoint> ink;
        for (int y = std::max(0, area.top()); y <= std::min(shown.height() - 1, area.bottom()); ++y)
            for (int x = std::max(0, area.left()); x <= std::min(shown.width() - 1, area.right()); ++x)
                if ((shown.pixel(x, y) & 0xFFFFFF) == (rgb & 0xFFFFFF))
                    ink.push_back(QPoint(x, y));
        return ink;
    }
    // Whether the view shows the cursor of a use.
    bool Shows(MCViewCursors::Kind kind)
    {
        const QCursor want = MCViewCursors::Cursor(kind), got = View()->cursor();
        return got.shape() == want.shape()
            && (want.shape() != Qt::BitmapCursor || got.pixmap().toImage() == want.pixmap().toImage());
    }
    std::vector<const MCOverlayObject*> Distances()
    {
        std::vector<const MCOverlayObject*> out;
        for (const MCOverlayObject& o : Document()->GetCurrentFrameState()->GetOverlayList().GetObjects())
            if (o.type == MCOverlayObject::TypeDistance)
                out.push_back(&o);
        return out;
    }
    // The overlay texts of the view's current frame for a window, laid out as the view lays them
    // out; `drawn` tells whether the view's picture holds exactly them (drawing them again over it
    // changes nothing).
    OverlayTextLayout CurrentFrameTexts(int centre, int width, bool& drawn)
    {
        drawn = false;
        COrlinDICOMDoc* doc = Document();
        COrlinDICOMView* view = View();
        if (doc == nullptr || view == nullptr)
            return {};
        const std::uint32_t frame = doc->GetSeries().GetCurrentFrame();
        const CDicomFile* file = doc->GetSeries().GetFileOfFrame(frame);
        const MCViewTile* tile = view->Model().Tile(view->CurrentTileIndex());
        if (file == nullptr || tile == nullptr)
            return {};
        const double scale = std::min(view->Model().GetFitZoom(0), tile->Zoom());
        const std::uint32_t inFile = doc->GetSeries().GetFrameInFile(frame);
        const QImage client = view->RenderClient().convertToFormat(QImage::Format_RGB32);
        QImage again = client;
        {
            QPainter painter(&again);
            DrawOverlayText(*file, painter, std::int32_t(frame), centre, width, tile->destination.ToQRect(), scale, inFile);
        }
        drawn = again == client;
        return LayoutOverlayText(*file, std::int32_t(frame), centre, width, tile->destination.ToQRect(), scale, inFile);
    }
    void Wheel(QPoint at, int delta)
    {
        const QPointF local(InWindow(View(), at));
        QWheelEvent wheel(local, Window()->mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(Window(), &wheel);
        Settle();
    }

    int frames = 0;
};
} // namespace

TEST_F(Journeys, DiscMadeByDcmmkdirOpensAndShowsItsImage)
{
    QTemporaryDir other;
    QString error;
    ASSERT_TRUE(journey::MakeDcmmkdirDisc(other.path(), &error)) << error.toStdString();
    MCDicomDirItem ct{};
    ASSERT_TRUE(FindSeries(other.path(), [](const CDicomDirSeries& s) { return s.GetModality() == QStringLiteral("CT"); }, ct));
    COrlinDICOMDoc* doc = StartAndOpen(other.path(), ct);
    ASSERT_NE(doc, nullptr) << messages.Texts().join(QStringLiteral("; ")).toStdString();
    EXPECT_EQ(browsers, 1);
    EXPECT_EQ(doc->GetSeries().GetFrameCount(), 1u);
    // CT_small is 128 x 128: its centre pixel is drawn, and the picture has more than two greys.
    const QImage shown = View()->grab().toImage();
    const QPoint centre = ViewPoint({64, 64});
    ASSERT_TRUE(shown.rect().contains(centre));
    QSet<QRgb> greys;
    for (int dy = -20; dy <= 20; dy += 4)
        for (int dx = -20; dx <= 20; dx += 4)
            greys.insert(shown.pixel(ViewPoint({64 + dx, 64 + dy})));
    EXPECT_GT(greys.size(), 10);
}

TEST_F(Journeys, ScrollZoomAndLevelWindowByLeftAndMiddleDrags)
{
    COrlinDICOMDoc* doc = OpenCt();
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(int(doc->GetSeries().GetFrameCount()), frames);
    ASSERT_GT(frames, 2);
    COrlinDICOMView* view = View();
    const QPoint centre(view->width() / 2, view->height() / 2);

    // The wheel steps through the frames: towards the user the next, away the previous.
    EXPECT_EQ(doc->GetSeries().GetCurrentFrame(), 0u);
    Wheel(centre, -120);
    Wheel(centre, -120);
    EXPECT_EQ(doc->GetSeries().GetCurrentFrame(), 2u);
    Wheel(centre, 120);
    EXPECT_EQ(doc->GetSeries().GetCurrentFrame(), 1u);

    // The zoom tool from the Tools menu: a click zooms in by one step about the clicked point.
    ChooseFromMenu(cmd::kToolZoomInOut);
    const double zoom = view->GetCurrentZoom();
    Click(view, centre);
    EXPECT_NEAR(view->GetCurrentZoom(), zoom + 0.2, 1e-9);

    // Level/window by the left button with its tool, then by the middle button with the pan tool.
    ChooseFromMenu(cmd::kToolLevelWindow);
    int c = doc->GetWindowCenter(), w = doc->GetWindowWidth();
    Drag(view, centre, centre + QPoint(30, 20));
    std::pair<int, int> want = DraggedWindow(c, w, {30, 20}, doc->GetMaxWindowWidth());
    EXPECT_EQ(doc->GetWindowCenter(), want.first);
    EXPECT_EQ(doc->GetWindowWidth(), want.second);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);

    ChooseFromMenu(cmd::kToolPan);
    c = doc->GetWindowCenter();
    w = doc->GetWindowWidth();
    Drag(view, centre, centre + QPoint(-25, 10), Qt::MiddleButton);
    want = DraggedWindow(c, w, {-25, 10}, doc->GetMaxWindowWidth());
    EXPECT_EQ(doc->GetWindowCenter(), want.first);
    EXPECT_EQ(doc->GetWindowWidth(), want.second);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

// The right button in the image runs the right tool (dynamic zoom with the pan tool): no menu
// opens, the drag zooms, the release ends it. The units menu comes from a right press on a ruler.
TEST_F(Journeys, RightDragRunsTheRightToolAndTheRulersKeepTheirUnitsMenu)
{
    ASSERT_NE(OpenCt(), nullptr);
    ASSERT_EQ(GetUserOptions().rightTool1, 4);
    ChooseFromMenu(cmd::kToolPan);
    COrlinDICOMView* view = View();
    const QPoint centre(view->width() / 2, view->height() / 2);
    PopupMenus menus;
    const double zoom = view->GetCurrentZoom();
    Drag(view, centre, centre + QPoint(0, -30), Qt::RightButton);
    Settle();
    EXPECT_TRUE(menus.shown.empty()) << menus.shown.front().join(QStringLiteral(", ")).toStdString();
    EXPECT_FALSE(PopupMenus::Open());
    const double zoomed = view->GetCurrentZoom();
    EXPECT_GT(zoomed, zoom);
    // Over: the mouse is free and moving it changes nothing.
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    Move(view, centre + QPoint(0, -60));
    EXPECT_EQ(view->GetCurrentZoom(), zoomed);

    auto* rulers = qobject_cast<MCFolderFrame*>(view->parentWidget());
    ASSERT_NE(rulers, nullptr);
    const QPoint ruler = rulers->GetHorizontalRulerRect().center();
    Move(rulers, ruler);
    Press(rulers, ruler, Qt::RightButton);
    Release(rulers, ruler, Qt::RightButton);
    Settle();
    ASSERT_EQ(menus.shown.size(), 1u);
    EXPECT_FALSE(PopupMenus::Open());
    EXPECT_EQ(menus.shown[0], QStringList({QStringLiteral("&Milimeters"), QStringLiteral("&Centimeters"),
                                            QStringLiteral("&Pixels"),
                                            QStringLiteral("Set measurement to US region's units")}));
}

// A menu that opens while a level/window drag runs (here the File menu from the keyboard) ends
// the drag: the frame's window is back where it started, and the moves and the release after the
// menu closed change nothing.
TEST_F(Journeys, MenuOpenedDuringADragEndsTheDrag)
{
    COrlinDICOMDoc* doc = OpenCt();
    ASSERT_NE(doc, nullptr);
    ChooseFromMenu(cmd::kToolLevelWindow);
    COrlinDICOMView* view = View();
    const QPoint centre(view->width() / 2, view->height() / 2);
    MCFrameState* frame = doc->GetCurrentFrameState();
    const MCWindowLevelState start = frame->GetWindowLevel();
    Move(view, centre);
    Press(view, centre);
    Move(view, centre + QPoint(30, 20));
    ASSERT_NE(frame->GetWindowLevel(), start);
    {
        PopupMenus menus;
        Key(Qt::Key_F, Qt::AltModifier);
        ASSERT_TRUE(QTest::qWaitFor([&] { return menus.shown.size() == 1; }, patience::kEventMs));
        Settle();
    }
    EXPECT_EQ(frame->GetWindowLevel(), start);
    Move(view, centre + QPoint(60, 40));
    Release(view, centre + QPoint(60, 40));
    Settle();
    EXPECT_EQ(frame->GetWindowLevel(), start);
    // The history holds the starting window only (the first change of a frame records where it
    // started).
    const auto& history = frame->GetWindowLevelHistory();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history.front(), start);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

// "CT - Lung" (centre -500, below zero) chosen from the level/window tool's drop-down reads -500
// in the pane and on every frame. Clicks with the level/window tool that do not move the mouse
// change nothing: with Apply To All on, the current frame's own window (set by a Ctrl drag) stays
// on that frame alone, and no history entry is added.
TEST_F(Journeys, NegativePresetStaysAndClicksWithoutMovingChangeNoWindow)
{
    COrlinDICOMDoc* doc = OpenCt();
    ASSERT_NE(doc, nullptr);
    ASSERT_GT(frames, 2);
    ASSERT_TRUE(doc->GetApplyWindowToAll());
    if (Frame().PaneWindow(cmd::kPaneLevelWindow) == nullptr || !Frame().PaneWindow(cmd::kPaneLevelWindow)->isVisible())
        ChooseFromMenu(cmd::kPaneLevelWindow);
    auto* pane = qobject_cast<MCLevelWindowPane*>(Frame().PaneWindow(cmd::kPaneLevelWindow));
    ASSERT_NE(pane, nullptr);

    // The drop-down half of the tool's split button, then the preset in the menu it opens.
    QToolButton* button = nullptr;
    for (QToolButton* b : Frame().findChildren<QToolButton*>())
        if (b->defaultAction() == Action(cmd::kToolLevelWindow) && b->isVisible() && b->menu() != nullptr)
            button = b;
    ASSERT_NE(button, nullptr);
    QStyleOptionToolButton option;
    option.initFrom(button);
    option.features = QStyleOptionToolButton::MenuButtonPopup;
    option.subControls = QStyle::SC_ToolButton | QStyle::SC_ToolButtonMenu;
    const QRect arrow =
        button->style()->subControlRect(QStyle::CC_ToolButton, &option, QStyle::SC_ToolButtonMenu, button);
    ASSERT_FALSE(arrow.isEmpty());
    QMenu* presets = button->menu();
    windowinput::ClickWhenShown(presets, [presets]() -> QAction* {
        for (QAction* entry : presets->actions())
            if (entry->text() == QStringLiteral("CT - Lung"))
                return entry;
        return nullptr;
    });
    Click(button, arrow.center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return doc->GetWindowCenter() == -500; }, patience::kEventMs)) << doc->GetWindowCenter();
    Settle();
    EXPECT_EQ(pane->Centre(), -500);
    EXPECT_EQ(pane->Width(), 1500);
    for (int p = 0; p < frames; ++p) {
        EXPECT_EQ(doc->GetFrameWindowCenter(std::uint32_t(p)), -500) << p;
        EXPECT_EQ(doc->GetFrameWindowWidth(std::uint32_t(p)), 1500) << p;
    }

    // A Ctrl drag gives the current frame a window of its own.
    ChooseFromMenu(cmd::kToolLevelWindow);
    COrlinDICOMView* view = View();
    const QPoint centre(view->width() / 2, view->height() / 2);
    Move(view, centre);
    Press(view, centre, Qt::LeftButton, Qt::ControlModifier);
    Move(view, centre + QPoint(20, -15));
    Release(view, centre + QPoint(20, -15), Qt::LeftButton, Qt::ControlModifier);
    Settle();
    const int ownCentre = doc->GetWindowCenter();
    const int ownWidth = doc->GetWindowWidth();
    ASSERT_NE(ownCentre, -500);
    ASSERT_EQ(doc->GetFrameWindowCenter(1), -500);

    std::vector<MCWindowLevelState> states;
    std::vector<size_t> histories;
    for (int p = 0; p < frames; ++p) {
        states.push_back(doc->GetSeries().GetFrameState(std::uint32_t(p))->GetWindowLevel());
        histories.push_back(doc->GetSeries().GetFrameState(std::uint32_t(p))->GetWindowLevelHistory().size());
    }
    for (int i = 0; i < 3; ++i) {
        Click(view, centre);
        Settle();
    }
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    EXPECT_EQ(doc->GetWindowCenter(), ownCentre);
    EXPECT_EQ(doc->GetWindowWidth(), ownWidth);
    EXPECT_EQ(pane->Centre(), ownCentre);
    for (int p = 0; p < frames; ++p) {
        const MCFrameState* state = doc->GetSeries().GetFrameState(std::uint32_t(p));
        EXPECT_EQ(state->GetWindowLevel(), states[size_t(p)]) << p;
        EXPECT_EQ(state->GetWindowLevelHistory().size(), histories[size_t(p)]) << p;
    }
    EXPECT_EQ(doc->GetFrameWindowCenter(1), -500);
}

// A distance made by press, drag and release, and one made by two clicks; a tool change keeps
// both. A right press on one opens the measurement's menu and nothing else; a right press on the
// plain image with the distance tool opens nothing.
TEST_F(Journeys, DistancesByDragAndByClicksStayAndTheirMenuComesAlone)
{
    ASSERT_NE(OpenCt(), nullptr);
    ChooseFromMenu(cmd::kToolDistance);
    COrlinDICOMView* view = View();
    Drag(view, ViewPoint({100, 100}), ViewPoint({200, 100}));
    Settle();
    ASSERT_EQ(Distances().size(), 1u);
    // At the two ends of the drag, give or take the pixel the screen position falls in.
    EXPECT_PRED2(Near, Distances()[0]->origin + Distances()[0]->GetPoint(0), QPoint(100, 100));
    EXPECT_PRED2(Near, Distances()[0]->origin + Distances()[0]->GetPoint(1), QPoint(200, 100));

    Click(view, ViewPoint({100, 150}));
    Move(view, ViewPoint({150, 170}));
    Click(view, ViewPoint({100, 200}));
    Settle();
    ASSERT_EQ(Distances().size(), 2u);
    EXPECT_PRED2(Near, Distances()[1]->origin + Distances()[1]->GetPoint(0), QPoint(100, 150));
    EXPECT_PRED2(Near, Distances()[1]->origin + Distances()[1]->GetPoint(1), QPoint(100, 200));

    ChooseFromMenu(cmd::kToolPan);
    ChooseFromMenu(cmd::kToolDistance);
    EXPECT_EQ(Distances().size(), 2u);

    PopupMenus menus;
    const QPoint onLine = ViewPoint({150, 100});
    Move(view, onLine);
    Press(view, onLine, Qt::RightButton);
    Release(view, onLine, Qt::RightButton);
    Settle();
    ASSERT_EQ(menus.shown.size(), 1u);
    EXPECT_FALSE(PopupMenus::Open());
    EXPECT_EQ(menus.shown[0], QStringList({QStringLiteral("&Font..."), QStringLiteral("&Color..."),
                                            QStringLiteral("&Delete"), QStringLiteral("&Add to all frames")}));

    const QPoint plain = ViewPoint({30, 240});
    Move(view, plain);
    Press(view, plain, Qt::RightButton);
    Release(view, plain, Qt::RightButton);
    Settle();
    EXPECT_EQ(menus.shown.size(), 1u);
    EXPECT_FALSE(PopupMenus::Open());
    EXPECT_EQ(Distances().size(), 2u);
}

// "Font..." in a distance's menu opens the font dialog on the label's font; the face, size,
// weight and slant chosen there go into the distance of this frame (its copies on the other frames
// keep theirs, even with annotation changes applied to all frames), whose label is drawn again in
// the new font, and the distance stays selected.
TEST_F(Journeys, MeasurementFontFromItsMenuChangesTheLabel)
{
    // A measurement face this computer has, so the dialog can show it.
    store->SetString(QStringLiteral("UserOptions"), QStringLiteral("MeasCharFont"), QStringLiteral("DejaVu Sans"));
    COrlinDICOMDoc* doc = OpenCt();
    ASSERT_NE(doc, nullptr);
    ASSERT_GT(doc->GetSeries().GetFrameCount(), 1u);
    ChooseFromMenu(cmd::kToolDistance);
    COrlinDICOMView* view = View();
    Drag(view, ViewPoint({100, 100}), ViewPoint({200, 100}));
    Settle();
    ASSERT_EQ(Distances().size(), 1u);
    const MCOverlayObject before = *Distances()[0];
    ASSERT_TRUE(before.font.has_value());
    const QPoint onLine = ViewPoint({150, 100});
    // The right press opens the distance's menu; the entry is clicked in it as a hand would.
    auto chooseFromMenu = [&](const QString& entry) { ChooseFromObjectMenu(view, onLine, entry); };
    chooseFromMenu(QStringLiteral("&Add to all frames"));
    const std::uint32_t other = doc->GetSeries().GetCurrentFrame() == 0 ? 1 : 0;
    ASSERT_NE(doc->GetSeries().GetFrameState(other)->GetOverlayList().FindById(before.id), nullptr);
    doc->OnApplyAnnotationsToAll();
    ASSERT_TRUE(doc->GetApplyAnnotationsToAll());
    const QImage drawnBefore = view->RenderClient();

    QFont opened;
    modal::OnNext([&](QDialog* dialog) {
        auto* fontDialog = qobject_cast<QFontDialog*>(dialog);
        ASSERT_NE(fontDialog, nullptr);
        opened = fontDialog->currentFont();
        QFont chosen(QStringLiteral("DejaVu Serif"));
        chosen.setPointSize(before.fontHeight + 8);
        chosen.setStyleName(QStringLiteral("Bold Italic"));
        fontDialog->setCurrentFont(chosen);
        dialog->accept();
    });
    chooseFromMenu(QStringLiteral("&Font..."));
    EXPECT_EQ(opened.pointSize(), before.fontHeight);
    EXPECT_EQ(opened.family(), before.font->faceName);

    ASSERT_EQ(Distances().size(), 1u);
    const MCOverlayObject& after = *Distances()[0];
    EXPECT_EQ(after.id, before.id);
    EXPECT_TRUE(after.selected);
    EXPECT_EQ(after.font->faceName, QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(after.font->weight, 700);
    EXPECT_TRUE(after.font->italic);
    EXPECT_EQ(after.fontHeight, before.fontHeight + 8);
    EXPECT_EQ(after.GetPoint(0), before.GetPoint(0));
    EXPECT_EQ(after.GetPoint(1), before.GetPoint(1));
    EXPECT_NE(view->RenderClient(), drawnBefore);
    const MCOverlayObject* copy = doc->GetSeries().GetFrameState(other)->GetOverlayList().FindById(before.id);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->font, before.font);
    EXPECT_EQ(copy->fontHeight, before.fontHeight);
}

// "Font..." in a measurement's menu, confirmed as it opens or with Bold 20, leaves the measurement
// as easy to take hold of as before: beside the middle of a distance's line (a hand is never
// exactly on it) and on the ink of its label the move tool shows its move cursor, a right press
// opens the measurement's menu, and a drag from there moves it (an angle's drag moves its label).
// A distance's band is 1.2 times as wide as its label is high.
TEST_F(Journeys, MeasurementIsHeldOnItsLineAndLabelAfterFontFromItsMenu)
{
    const QString face = QStringLiteral("DejaVu Sans");
    store->SetString(QStringLiteral("UserOptions"), QStringLiteral("MeasCharFont"), face);
    COrlinDICOMDoc* doc = OpenCt();
    ASSERT_NE(doc, nullptr);
    COrlinDICOMView* view = View();
    const int tile = view->CurrentTileIndex();
    auto client = [&](QPoint image) { return view->Model().ImageToClient(tile, image); };
    auto objects = [&] { return doc->GetCurrentFrameState()->GetOverlayList().GetObjects(); };
    // A horizontal distance; an angle whose label sits above and left of its vertex, where
    // neither its legs nor its arc are drawn.
    const QPoint d0(40, 100), d1(220, 100);
    const QPoint vertex(128, 128), legA(220, 128), legB(128, 220);
    struct Case
    {
        int tool;
        bool bold;
    };
    const Case cases[] = {{cmd::kToolDistance, false}, {cmd::kToolDistance, true}, {cmd::kToolAngle, false},
                          {cmd::kToolAngle, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tool " << c.tool << (c.bold ? ", Bold 20" : ", font unchanged"));
        const bool distance = c.tool == cmd::kToolDistance;
        ChooseFromMenu(c.tool);
        if (distance) {
            Drag(view, ViewPoint(d0), ViewPoint(d1));
        } else {
            Click(view, ViewPoint(vertex));
            Click(view, ViewPoint(legA));
            Move(view, ViewPoint(legB));
            Click(view, ViewPoint(legB));
        }
        Settle();
        ASSERT_EQ(objects().size(), 1u);
        const MCOverlayObject before = objects()[0];

        ChooseFromMenu(cmd::kToolMoveAnnotation);
        modal::OnNext([&](QDialog* dialog) {
            auto* fontDialog = qobject_cast<QFontDialog*>(dialog);
            if (fontDialog && c.bold) {
                QFont chosen(face);
                chosen.setPointSize(20);
                chosen.setStyleName(QStringLiteral("Bold"));
                fontDialog->setCurrentFont(chosen);
            }
            dialog->accept();
        });
        // An end or the vertex: taken hold of whatever the label's box.
        const QPoint corner = distance ? d0 : vertex;
        ChooseFromObjectMenu(view, ViewPoint(corner), QStringLiteral("&Font..."));
        ASSERT_EQ(objects().size(), 1u);
        const MCOverlayObject styled = objects()[0];
        ASSERT_TRUE(styled.font.has_value());
        if (c.bold) {
            EXPECT_EQ(styled.fontHeight, 20);
            EXPECT_GT(styled.font->weight, 400);
        } else {
            EXPECT_EQ(styled.font, before.font);
            EXPECT_EQ(styled.fontHeight, before.fontHeight);
        }
        if (distance) {
            QFont label(face);
            label.setPixelSize(styled.fontHeight);
            label.setBold(c.bold);
            const QFontMetrics metrics(label);
            // The band of a horizontal segment runs from half its width above to half below.
            EXPECT_NEAR(styled.hitBand[3].y() - styled.hitBand[0].y(),
                        int(1.2 * (metrics.ascent() + metrics.descent())), 2);
        }

        // Where the label's ink is on the screen, apart from the line, the ends and the arc.
        const QPoint e0 = client(d0);
        const QRect labelArea = distance ? QRect(client(d0 + QPoint(4, -40)), client(d1 + QPoint(-4, 40)))
                                         : QRect(client(vertex - QPoint(120, 100)), client(vertex - QPoint(1, 1)));
        std::vector<QPoint> ink = Ink(styled.color, labelArea);
        std::erase_if(ink, [&](QPoint p) { return distance && std::abs(p.y() - e0.y()) <= 1; });
        ASSERT_FALSE(ink.empty());
        QRect inkBounds;
        QPoint farthest = ink[0], last = ink[0];
        for (QPoint p : ink) {
            inkBounds |= QRect(p, QSize(1, 1));
            if (std::abs(p.y() - e0.y()) > std::abs(farthest.y() - e0.y()))
                farthest = p;
            if (p.x() > last.x())
                last = p;
        }
        std::vector<QPoint> holds; // widget points
        if (distance)
            holds = {ViewPoint((d0 + d1) / 2 + QPoint(0, 1)), FromClient(farthest), FromClient(last)};
        else
            holds = {FromClient(inkBounds.center()), FromClient(last)};
        {
            PopupMenus menus;
            for (QPoint hold : holds) {
                SCOPED_TRACE(testing::Message() << "at " << hold.x() << "," << hold.y());
                Move(view, hold);
                EXPECT_TRUE(Shows(MCViewCursors::Move));
                const size_t shown = menus.shown.size();
                Press(view, hold, Qt::RightButton);
                Release(view, hold, Qt::RightButton);
                Settle();
                EXPECT_EQ(menus.shown.size(), shown + 1);
                if (menus.shown.size() > shown) {
                    EXPECT_EQ(menus.shown.back().value(0), QStringLiteral("&Font..."));
                }
                EXPECT_FALSE(PopupMenus::Open());
            }
        }
        // A drag from the first of them moves the distance, or the angle's label.
        const QPoint from = holds[0], to = holds[0] + QPoint(-12, 24);
        const QPoint moved = view->Model().ClientToImage(tile, client(vertex) + to - from) - vertex;
        Drag(view, from, to);
        Settle();
        ASSERT_EQ(objects().size(), 1u);
        const MCOverlayObject& after = objects()[0];
        EXPECT_PRED2(Near, after.origin, styled.origin + moved);
        EXPECT_EQ(after.points, styled.points);
        ChooseFromObjectMenu(view, ViewPoint(distance ? d0 + after.origin : vertex), QStringLiteral("&Delete"));
        ASSERT_TRUE(objects().empty());
    }
}

// A text made with the text tool, then made Bold 16 through Edit... in its menu and Font... in
// the annotation dialog, is drawn inside its box at the zoom it is seen at: all its ink lies
// within the box the text tool's handles mark, which ends where the text does, and the move tool
// takes hold of it on the last pixel of its last letter. Fitted to the window, and a step smaller.
TEST_F(Journeys, BoldTextIsDrawnInsideItsBox)
{
    const QString face = QStringLiteral("DejaVu Sans");
    store->SetString(QStringLiteral("UserOptions"), QStringLiteral("AnnoCharFont"), face);
    // Magenta, apart from the yellow handles and the grey image.
    store->SetInt(QStringLiteral("UserOptions"), QStringLiteral("DAnnoColor"), 0x00FF00FF);
    COrlinDICOMDoc* doc = OpenCt();
    ASSERT_NE(doc, nullptr);
    COrlinDICOMView* view = View();
    auto objects = [&] { return doc->GetCurrentFrameState()->GetOverlayList().GetObjects(); };
    auto click = [](QDialog* dialog, const char* control) {
        auto* button = dialog->findChild<QPushButton*>(QString::fromLatin1(control));
        if (button != nullptr)
            QTest::mouseClick(dialog->windowHandle(), Qt::LeftButton, {},
                              button->mapTo(dialog, button->rect().center()));
    };
    const QByteArray text = "Hello World left kidney";
    ChooseFromMenu(cmd::kToolText);
    modal::OnNext([&](QDialog* dialog) {
        if (QTest::qWaitForWindowActive(dialog, patience::kEventMs))
            for (char ch : text)
                QTest::keyClick(dialog->windowHandle(), ch);
        click(dialog, "ctl1");
    });
    const QPoint at(30, 70);
    Click(view, ViewPoint(at));
    ASSERT_TRUE(QTest::qWaitFor([&] { return objects().size() == 1; }, patience::kEventMs));
    EXPECT_EQ(objects()[0].text, QString::fromLatin1(text));

    modal::OnNext([&](QDialog* dialog) {
        modal::OnNext([&](QDialog* fontDialog) {
            if (auto* fonts = qobject_cast<QFontDialog*>(fontDialog)) {
                QFont chosen(face);
                chosen.setPointSize(16);
                chosen.setStyleName(QStringLiteral("Bold"));
                fonts->setCurrentFont(chosen);
            }
            fontDialog->accept();
        }, dialog);
        click(dialog, "ctl352");
        click(dialog, "ctl1");
    });
    ChooseFromObjectMenu(view, ViewPoint(at + QPoint(4, 6)), QStringLiteral("&Edit..."));
    ASSERT_EQ(objects().size(), 1u);
    const MCOverlayObject note = objects()[0];
    ASSERT_EQ(note.text, QString::fromLatin1(text));
    ASSERT_EQ(note.fontHeight, 16);
    ASSERT_GT(note.font->weight, 400);

    for (bool smaller : {false, true}) {
        SCOPED_TRACE(smaller ? "a step smaller" : "fitted");
        if (smaller)
            ChooseFromMenu(cmd::kZoomOut);
        ChooseFromMenu(cmd::kToolText);
        // The text's rows across the image, away from the corner and side texts, which are drawn
        // in the annotation colour too.
        const int tile = view->CurrentTileIndex();
        const int right = view->Model().Tile(tile)->imageWidth - 1;
        const QRect area(view->Model().ImageToClient(tile, QPoint(0, note.origin.y() - 8)),
                         view->Model().ImageToClient(tile, QPoint(right, note.origin.y() + 40)));
        const std::vector<QPoint> handles = Ink(0xFFFF00, area), ink = Ink(note.color, area);
        ASSERT_FALSE(handles.empty());
        ASSERT_FALSE(ink.empty());
        QRect marked, inked;
        QPoint last = ink[0];
        for (QPoint p : handles)
            marked |= QRect(p, QSize(1, 1));
        for (QPoint p : ink) {
            inked |= QRect(p, QSize(1, 1));
            if (p.x() > last.x())
                last = p;
        }
        // Each handle is a square from 2 pixels before its corner to 1 after.
        const QRect box(QPoint(marked.left() + 2, marked.top() + 2), QPoint(marked.right() - 1, marked.bottom() - 1));
        EXPECT_TRUE(box.contains(inked)) << "box " << box.left() << "," << box.top() << " " << box.right() << ","
                                         << box.bottom() << "; ink " << inked.left() << "," << inked.top() << " "
                                         << inked.right() << "," << inked.bottom();
        // And ends where the text does.
        EXPECT_LE(box.right() - inked.right(), 3);
        ChooseFromMenu(cmd::kToolMoveAnnotation);
        Move(view, FromClient(last));
        EXPECT_TRUE(Shows(MCViewCursors::Move)) << last.x() << "," << last.y();
    }
}

// The sample disc's enhanced T2 MR keeps its pixel spacing and orientation only in its shared
// functional groups. Read with pydicom, they give the millimetres of a distance (on the view and in
// the printed frame's drawing), the rulers' scale and the edge letters; an angle is measured on
// the image's pixels, which here are square, so its degrees are the segments' own.
TEST_F(Journeys, EnhancedMrMeasuresInMillimetresAndShowsItsEdgeLetters)
{
    MCDicomDirItem item{};
    QString path;
    ASSERT_TRUE(FindEnhancedMr(item, path));
    QByteArray out;
    ASSERT_TRUE(pyfixture::Run(R"PY(
ds = pydicom.dcmread(sys.argv[1])
def macro(name):
    frame = ds.PerFrameFunctionalGroupsSequence[0]
    return (frame if name in frame else ds.SharedFunctionalGroupsSequence[0])[name][0]
assert 'PixelSpacing' not in ds and 'ImageOrientationPatient' not in ds
print(*[float(v) for v in macro('PixelMeasuresSequence').PixelSpacing])
print(*[float(v) for v in macro('PlaneOrientationSequence').ImageOrientationPatient])
)PY", {path}, &out));
    const QList<QList<double>> numbers = pyref::Numbers(out);
    ASSERT_EQ(numbers.size(), 2);
    ASSERT_EQ(numbers[0].size(), 2);
    ASSERT_EQ(numbers[1].size(), 6);
    const double rowSpacing = numbers[0][0], columnSpacing = numbers[0][1];

    COrlinDICOMDoc* doc = StartAndOpen(disc, item);
    ASSERT_NE(doc, nullptr);
    ASSERT_GT(doc->GetSeries().GetFrameCount(), 1u);
    ChooseFromMenu(cmd::kFitOnScreen);
    COrlinDICOMView* view = View();
    view->SetMeasurementUnits(0);
    ChooseFromMenu(cmd::kToolDistance);
    Drag(view, ViewPoint({40, 100}), ViewPoint({120, 100}));
    Settle();
    ASSERT_EQ(Distances().size(), 1u);
    const MCOverlayObject& distance = *Distances()[0];
    const QPoint d = distance.GetPoint(1) - distance.GetPoint(0);
    const QString millimetres =
        QString::asprintf(" %.2fmm ", std::hypot(d.x() * columnSpacing, d.y() * rowSpacing));
    EXPECT_EQ(view->MeasurementLabel(distance), QStringList{millimetres});
    EXPECT_EQ(FormatDistanceLabel(distance, doc->MakeOverlayDrawOptions()).first, millimetres);

    // The horizontal ruler as drawn with the file's spacing between columns.
    auto* rulers = qobject_cast<MCFolderFrame*>(view->parentWidget());
    ASSERT_NE(rulers, nullptr);
    const QRect h = rulers->GetHorizontalRulerRect();
    ASSERT_FALSE(h.isEmpty());
    const QPalette palette = rulers->palette();
    MCRulerPaint ruler;
    ruler.horizontal = true;
    ruler.rect = h;
    ruler.origin = rulers->RulerOrigin().x();
    ruler.start = h.left();
    ruler.zoom = rulers->RulerZoom();
    ruler.spacing = columnSpacing;
    ruler.units = 0;
    ruler.fill = palette.color(QPalette::Button);
    ruler.tick = palette.color(QPalette::ButtonText);
    ruler.shadow = palette.color(QPalette::Dark);
    const QPoint mouse = rulers->mapFromGlobal(QCursor::pos());
    ruler.mouse = mouse.y() >= h.bottom() && mouse.x() >= h.left() && mouse.x() <= h.right() ? mouse.x() : -1;
    QImage expected(rulers->size(), QImage::Format_RGB32);
    expected.fill(ruler.fill);
    {
        QPainter painter(&expected);
        DrawRuler(painter, ruler);
    }
    const QImage shown = rulers->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The vertical scroll bar reaches up into the ruler's band; the corner square between the two
    // rulers covers its first column.
    QRect band = h.adjusted(1, 0, 0, 0);
    for (const QScrollBar* bar : rulers->findChildren<QScrollBar*>())
        if (bar->isVisible() && bar->orientation() == Qt::Vertical)
            band.setRight(std::min(band.right(), bar->x() - 1));
    EXPECT_EQ(shown.copy(band), expected.copy(band));

    // The edge letters of the orientation: the right edge faces where the row vector points, the
    // bottom edge where the column vector points (x toward the patient's left, y toward the back,
    // z toward the head).
    const auto facing = [](const QList<double>& v, bool toward) {
        const char* ends[3][2] = {{"R", "L"}, {"A", "P"}, {"F", "H"}};
        QString letters;
        for (int i = 0; i < 3; ++i)
            if (std::abs(v[i]) > 0.001)
                letters += QLatin1String(ends[i][(v[i] > 0) == toward ? 1 : 0]);
        return letters;
    };
    const QList<double> rowVector = numbers[1].mid(0, 3), columnVector = numbers[1].mid(3, 3);
    const std::uint32_t frame = doc->GetSeries().GetCurrentFrame();
    bool drawn = false;
    const OverlayTextLayout layout =
        CurrentFrameTexts(doc->GetFrameWindowCenter(frame), doc->GetFrameWindowWidth(frame), drawn);
    ASSERT_GE(layout.items.size(), 4u);
    // Placed top, left, bottom, right.
    EXPECT_EQ(layout.items[0].text, facing(columnVector, false));
    EXPECT_EQ(layout.items[1].text, facing(rowVector, false));
    EXPECT_EQ(layout.items[2].text, facing(columnVector, true));
    EXPECT_EQ(layout.items[3].text, facing(rowVector, true));
    // The view drew just these texts.
    EXPECT_TRUE(drawn);

    // An angle between a horizontal and a vertical leg.
    ChooseFromMenu(cmd::kToolAngle);
    Click(view, ViewPoint({60, 60}));
    Click(view, ViewPoint({120, 60}));
    Move(view, ViewPoint({60, 130}));
    Click(view, ViewPoint({60, 130}));
    Settle();
    const MCOverlayObject* angle = nullptr;
    for (const MCOverlayObject& o : doc->GetCurrentFrameState()->GetOverlayList().GetObjects())
        if (o.type == MCOverlayObject::TypeAngle)
            angle = &o;
    ASSERT_NE(angle, nullptr);
    const QPointF va = angle->GetPoint(1) - angle->GetPoint(0), vb = angle->GetPoint(2) - angle->GetPoint(0);
    const double degrees =
        std::abs(std::atan2(va.x() * vb.y() - va.y() * vb.x(), va.x() * vb.x() + va.y() * vb.y())) * 180.0 / M_PI;
    // Measured between points 30 pixels out on the legs, each rounded to a whole pixel.
    EXPECT_NEAR(angle->text.chopped(1).toDouble(), degrees, 2.0) << angle->text.toStdString();
}

// The sample disc's enhanced T2 MR gives its window only in the Frame VOI LUT of its shared
// functional groups (as dcmdump finds it): every frame opens with that window, frame after frame
// as Page Down steps through them, in the document's frame state, in the Level-Window pane and in
// the frame's label on the view.
TEST_F(Journeys, EnhancedMrShowsEveryFrameWithItsSharedWindow)
{
    MCDicomDirItem item{};
    QString path;
    ASSERT_TRUE(FindEnhancedMr(item, path));
    // Every Window Center and Width of the file, with the sequences that hold it.
    QProcess dump;
    dump.start(QStringLiteral("dcmdump"), {QStringLiteral("-q"), QStringLiteral("+p"), QStringLiteral("+P"),
                                           QStringLiteral("0028,1050"), QStringLiteral("+P"), QStringLiteral("0028,1051"), path});
    ASSERT_TRUE(dump.waitForFinished(patience::kProcessMs));
    ASSERT_EQ(dump.exitCode(), 0);
    static const QRegularExpression line(QStringLiteral(R"(^(\S+) DS \[([^\]]*)\])"));
    QMap<QString, int> values;
    for (const QString& text : QString::fromLatin1(dump.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = line.match(text);
        if (match.hasMatch())
            values.insert(match.captured(1), match.captured(2).split(QLatin1Char('\\')).first().toInt());
    }
    const QString shared = QStringLiteral("(5200,9229).(0028,9132).");
    ASSERT_EQ(values.keys(), (QStringList{shared + QStringLiteral("(0028,1050)"), shared + QStringLiteral("(0028,1051)")}));
    const int centre = values.first(), width = values.last();

    COrlinDICOMDoc* doc = StartAndOpen(disc, item);
    ASSERT_NE(doc, nullptr);
    ASSERT_GE(doc->GetSeries().GetFrameCount(), 5u);
    ChooseFromMenu(cmd::kFitOnScreen);
    if (Frame().PaneWindow(cmd::kPaneLevelWindow) == nullptr || !Frame().PaneWindow(cmd::kPaneLevelWindow)->isVisible())
        ChooseFromMenu(cmd::kPaneLevelWindow);
    auto* pane = qobject_cast<MCLevelWindowPane*>(Frame().PaneWindow(cmd::kPaneLevelWindow));
    ASSERT_NE(pane, nullptr);
    auto* centreEdit = pane->findChild<QSpinBox*>(QStringLiteral("ctl1020"));
    auto* widthEdit = pane->findChild<QSpinBox*>(QStringLiteral("ctl1027"));
    ASSERT_NE(centreEdit, nullptr);
    ASSERT_NE(widthEdit, nullptr);
    for (std::uint32_t frame = 0; frame < 5; ++frame) {
        SCOPED_TRACE(frame + 1);
        if (frame > 0) {
            Key(Qt::Key_PageDown);
            ASSERT_TRUE(QTest::qWaitFor([&] { return doc->GetSeries().GetCurrentFrame() == frame; }, patience::kEventMs));
            Settle();
        }
        const MCWindowLevelState& state = doc->GetSeries().GetFrameState(frame)->GetWindowLevel();
        EXPECT_EQ(state.centre, centre);
        EXPECT_EQ(state.initialCentre, centre);
        EXPECT_EQ(state.width, width);
        EXPECT_EQ(state.initialWidth, width);
        EXPECT_EQ(doc->GetWindowCenter(), centre);
        EXPECT_EQ(doc->GetWindowWidth(), width);
        EXPECT_EQ(pane->Centre(), centre);
        EXPECT_EQ(pane->Width(), width);
        EXPECT_EQ(centreEdit->value(), centre);
        EXPECT_EQ(widthEdit->value(), width);
        bool drawn = false;
        const OverlayTextLayout layout = CurrentFrameTexts(centre, width, drawn);
        QStringList texts;
        for (const OverlayTextItem& text : layout.items)
            texts << text.text;
        EXPECT_TRUE(texts.contains(QStringLiteral("Fr: %1, WL: %2, WW: %3").arg(frame + 1).arg(centre).arg(width)))
            << texts.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(drawn);
    }
}

// "CT - Abdomen" dragged onto "CT - Brain" in the presets dialog lands below it; Enter keeps all
// nine presets, in the new order, in the program and in its file.
TEST_F(Journeys, PresetReorderedByDraggingKeepsEveryPreset)
{
    if (RanOnXvfb(QStringLiteral("Journeys.PresetReorderedByDraggingKeepsEveryPreset")))
        return;
    ASSERT_NE(OpenCt(), nullptr);
    const QStringList before = PresetNames();
    ASSERT_EQ(before.size(), 9);
    ASSERT_EQ(before.indexOf(QStringLiteral("CT - Abdomen")), 0);
    ASSERT_EQ(before.indexOf(QStringLiteral("CT - Brain")), 3);
    QStringList expected = before;
    expected.move(0, 3);

    QString dragError;
    const QStringList rowsAfterDrop = DragPreset(
        0, [](MCDragDropListCtrl& list) { return list.visualItemRect(list.topLevelItem(3)).center(); }, dragError);
    EXPECT_TRUE(dragError.isEmpty()) << dragError.toStdString();
    EXPECT_EQ(rowsAfterDrop.join(QStringLiteral(" | ")).toStdString(), expected.join(QStringLiteral(" | ")).toStdString());
    EXPECT_EQ(PresetNames().join(QStringLiteral(" | ")).toStdString(), expected.join(QStringLiteral(" | ")).toStdString());
    // The file holds nine records: its count at offset 20.
    QFile file(windowpresets::DefaultPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    const QByteArray bytes = file.readAll();
    ASSERT_GE(bytes.size(), 24);
    EXPECT_EQ(qFromLittleEndian<qint32>(bytes.constData() + 20), 9);
    EXPECT_EQ(bytes.size(), 24 + 9 * 264);
}

// The ultrasound RGB frame (8 bits a sample) shows every sample as stored: the display picture
// against pydicom's decoding of the file.
TEST_F(Journeys, EightBitColourFrameShowsItsStoredValues)
{
    MCDicomDirItem item{};
    ASSERT_TRUE(FindSeries(disc, [](const CDicomDirSeries& s) { return s.GetModality() == QStringLiteral("US"); }, item));
    COrlinDICOMDoc* doc = StartAndOpen(disc, item);
    ASSERT_NE(doc, nullptr);
    MCLayer* layer = doc->GetCurrentFrameState()->GetLayer();
    ASSERT_NE(layer, nullptr);
    ASSERT_TRUE(layer->GetDisplayBitmap());
    const QImage shown = layer->DisplayBitmap();

    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QStringLiteral("import sys, pydicom\n"
                                                       "a = pydicom.dcmread(sys.argv[1]).pixel_array\n"
                                                       "sys.stdout.write('%d %d\\n' % a.shape[:2])\n"
                                                       "sys.stdout.flush()\n"
                                                       "sys.stdout.buffer.write(a.astype('uint8').tobytes())\n"),
                  disc + QStringLiteral("/DATA/S00005/I00001")});
    ASSERT_TRUE(python.waitForFinished(patience::kProcessMs));
    const QByteArray out = python.readAllStandardOutput();
    const int line = out.indexOf('\n');
    ASSERT_GT(line, 0) << python.readAllStandardError().toStdString();
    const QList<QByteArray> size = out.left(line).split(' ');
    const int rows = size[0].toInt(), columns = size[1].toInt();
    const QByteArray rgb = out.mid(line + 1);
    ASSERT_EQ(rgb.size(), rows * columns * 3);
    ASSERT_EQ(shown.size(), QSize(columns, rows));
    int wrong = 0;
    QString first;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x) {
            const auto* p = reinterpret_cast<const uchar*>(rgb.constData()) + 3 * (y * columns + x);
            const QRgb c = shown.pixel(x, y);
            if (qRed(c) != p[0] || qGreen(c) != p[1] || qBlue(c) != p[2]) {
                if (wrong++ == 0)
                    first = QStringLiteral("(%1, %2): shown %3 %4 %5, stored %6 %7 %8")
                                .arg(x)
                                .arg(y)
                                .arg(qRed(c))
                                .arg(qGreen(c))
                                .arg(qBlue(c))
                                .arg(p[0])
                                .arg(p[1])
                                .arg(p[2]);
            }
        }
    EXPECT_EQ(wrong, 0) << first.toStdString();
}

// A preset dragged onto the upper half of the first row becomes the first: the drop goes above
// the row on its upper half, below it on its lower half.
TEST_F(Journeys, PresetDroppedOnTheFirstRowsUpperHalfBecomesTheFirst)
{
    if (RanOnXvfb(QStringLiteral("Journeys.PresetDroppedOnTheFirstRowsUpperHalfBecomesTheFirst")))
        return;
    ASSERT_NE(OpenCt(), nullptr);
    QStringList expected = PresetNames();
    ASSERT_EQ(expected.size(), 9);
    ASSERT_EQ(expected.indexOf(QStringLiteral("CT - Brain")), 3);
    expected.move(3, 0);

    QString dragError;
    const QStringList rowsAfterDrop = DragPreset(
        3,
        [](MCDragDropListCtrl& list) {
            const QRect first = list.visualItemRect(list.topLevelItem(0));
            return QPoint(first.center().x(), first.top() + first.height() / 4);
        },
        dragError);
    EXPECT_TRUE(dragError.isEmpty()) << dragError.toStdString();
    EXPECT_EQ(rowsAfterDrop.join(QStringLiteral(" | ")).toStdString(), expected.join(QStringLiteral(" | ")).toStdString());
    EXPECT_EQ(PresetNames().join(QStringLiteral(" | ")).toStdString(), expected.join(QStringLiteral(" | ")).toStdString());
}

// Custom colours added in the colour dialog of a measurement's menu and in that of the document's
// colour command are kept in the user's settings, confirmed or not, and each dialog starts from
// those kept before.
TEST_F(Journeys, ColourDialogsOfTheImageMenuAndTheColourCommandKeepTheCustomColours)
{
    const QString section = QStringLiteral("Custom Colors");
    store->SetInt(section, QStringLiteral("5"), int(MakeColorRef(0, 255, 0)));
    ASSERT_NE(OpenCt(), nullptr);
    ChooseFromMenu(cmd::kToolDistance);
    COrlinDICOMView* view = View();
    Drag(view, ViewPoint({100, 100}), ViewPoint({200, 100}));
    Settle();
    ASSERT_EQ(Distances().size(), 1u);

    // The measurement's menu: Color...
    QString shownClass;
    QColor offered;
    bool answered = false;
    modal::OnNext([&](QDialog* dialog) {
        answered = true;
        shownClass = QString::fromLatin1(dialog->metaObject()->className());
        offered = QColorDialog::customColor(5);
        QColorDialog::setCustomColor(2, QColor(10, 20, 30));
        if (auto* colours = qobject_cast<QColorDialog*>(dialog))
            colours->setCurrentColor(QColor(200, 0, 0));
        dialog->accept();
    });
    PopupMenus menus;
    menus.choose = QStringLiteral("&Color...");
    const QPoint onLine = ViewPoint({150, 100});
    Move(view, onLine);
    Press(view, onLine, Qt::RightButton);
    Release(view, onLine, Qt::RightButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, patience::kEventMs));
    Settle();
    ASSERT_EQ(menus.shown.size(), 1u);
    EXPECT_EQ(shownClass, QStringLiteral("MCColorDialog"));
    EXPECT_EQ(offered, QColor(0, 255, 0));
    EXPECT_EQ(store->GetInt(section, QStringLiteral("2"), 0), int(MakeColorRef(10, 20, 30)));
    ASSERT_EQ(Distances().size(), 1u);
    EXPECT_EQ(Distances()[0]->color, QColor(200, 0, 0).rgb() & 0xFFFFFFu);

    // The document's colour command, cancelled: it starts from the kept colours (not from what this
    // process's dialogs last held) and keeps the one added.
    QColorDialog::setCustomColor(2, Qt::white);
    answered = false;
    modal::OnNext([&](QDialog* dialog) {
        answered = true;
        shownClass = QString::fromLatin1(dialog->metaObject()->className());
        offered = QColorDialog::customColor(2);
        QColorDialog::setCustomColor(3, QColor(40, 50, 60));
        dialog->reject();
    });
    // The command has no entry of the main window's own: it comes through the window's routing.
    ASSERT_TRUE(Frame().Execute(cmd::kAnnotationColor));
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, patience::kEventMs));
    Settle();
    EXPECT_EQ(shownClass, QStringLiteral("MCColorDialog"));
    EXPECT_EQ(offered, QColor(10, 20, 30));
    EXPECT_EQ(store->GetInt(section, QStringLiteral("3"), 0), int(MakeColorRef(40, 50, 60)));
    EXPECT_EQ(Distances()[0]->color, QColor(200, 0, 0).rgb() & 0xFFFFFFu);
}
