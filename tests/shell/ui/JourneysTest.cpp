// Journeys through the real program on real discs, with input that travels the way the desktop's
// does (to the top-level window): open a disc and a series, scroll, zoom, level/window by drags
// of the left and middle buttons, the right button's own tool, a distance made by dragging and by
// clicks, the menu of a measurement, the presets dialog reordered by dragging, and the colours of
// an 8-bit colour frame against pydicom's decoding.
#include "common/MainWindowJourney.h"

#include "dicom/CDicomDir.h"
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
#include "view/ui/MCFolderFrame.h"

#include <QDrag>
#include <QFile>
#include <QSet>
#include <QtEndian>
#include <QMenuBar>
#include <QWheelEvent>

#include <cmath>

namespace
{
using journey::MainWindowJourney;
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

class Journeys : public MainWindowJourney
{
protected:
    void SetUp() override
    {
        MainWindowJourney::SetUp();
        QString error;
        disc = journey::SampleDisc(&error);
        ASSERT_FALSE(disc.isEmpty()) << error.toStdString();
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
    // Chooses a command from the main menu by mouse: the menu's title in the menu bar, then the
    // entry in the menu that opens.
    void ChooseFromMenu(int id)
    {
        QAction* action = Action(id);
        ASSERT_NE(action, nullptr) << id;
        auto* bar = Frame().findChild<QMenuBar*>();
        ASSERT_NE(bar, nullptr);
        for (QAction* title : bar->actions()) {
            QMenu* menu = title->menu();
            if (menu == nullptr || !menu->actions().contains(action))
                continue;
            Click(bar, bar->actionGeometry(title).center());
            ASSERT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }, 10000));
            ASSERT_TRUE(action->isEnabled()) << id;
            const QPoint at = menu->actionGeometry(action).center();
            QTest::mouseMove(menu->windowHandle(), at);
            QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {}, at);
            ASSERT_TRUE(QTest::qWaitFor([menu] { return !menu->isVisible(); }, 10000));
            Settle();
            return;
        }
        FAIL() << "no menu holds command " << id;
    }
    std::vector<const MCOverlayObject*> Distances()
    {
        std::vector<const MCOverlayObject*> out;
        for (const MCOverlayObject& o : Document()->GetCurrentFrameState()->GetOverlayList().GetObjects())
            if (o.type == MCOverlayObject::TypeDistance)
                out.push_back(&o);
        return out;
    }
    void Wheel(QPoint at, int delta)
    {
        const QPointF local(InWindow(View(), at));
        QWheelEvent wheel(local, Window()->mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(Window(), &wheel);
        Settle();
    }

    QString disc;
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
        ASSERT_TRUE(QTest::qWaitFor([&] { return menus.shown.size() == 1; }, 10000));
        Settle();
    }
    EXPECT_EQ(frame->GetWindowLevel(), start);
    Move(view, centre + QPoint(60, 40));
    Release(view, centre + QPoint(60, 40));
    Settle();
    EXPECT_EQ(frame->GetWindowLevel(), start);
    // The history holds the starting window only (the first change of a frame records where it
    // started).
    for (const MCWindowLevelState& entry : frame->GetWindowLevelHistory())
        EXPECT_EQ(entry, start);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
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
    EXPECT_EQ(menus.shown[0], QStringList({QStringLiteral("&Font..."), QStringLiteral("&Color..."),
                                            QStringLiteral("&Delete"), QStringLiteral("&Add to all frames")}));

    const QPoint plain = ViewPoint({30, 240});
    Move(view, plain);
    Press(view, plain, Qt::RightButton);
    Release(view, plain, Qt::RightButton);
    Settle();
    EXPECT_EQ(menus.shown.size(), 1u);
    EXPECT_EQ(Distances().size(), 2u);
}

// "CT - Abdomen" dragged onto "CT - Brain" in the presets dialog lands below it; Enter keeps all
// nine presets, in the new order, in the program and in its file.
TEST_F(Journeys, PresetReorderedByDraggingKeepsEveryPreset)
{
    if (!journey::OnDisplay()) {
        QString output;
        EXPECT_TRUE(journey::RerunOnXvfb(QStringLiteral("Journeys.PresetReorderedByDraggingKeepsEveryPreset"), output))
            << output.toStdString();
        return;
    }
    ASSERT_NE(OpenCt(), nullptr);
    QStringList before;
    for (const MCWindowPreset& p : GetWindowPresets().Items())
        before << p.DisplayName();
    ASSERT_EQ(before.size(), 9);
    ASSERT_EQ(before.indexOf(QStringLiteral("CT - Abdomen")), 0);
    ASSERT_EQ(before.indexOf(QStringLiteral("CT - Brain")), 3);
    QStringList expected = before;
    expected.move(0, 3);

    // The drag goes through the display server (xdotool's pointer), as a hand on the mouse does:
    // the window system's drag and drop, not the widget alone, decides what the list keeps.
    QStringList rowsAfterDrop;
    QString dragError;
    modal::OnNext([&](QDialog* dialog) {
        auto* list = dialog->findChild<MCDragDropListCtrl*>(QStringLiteral("ctl1132"));
        if (list == nullptr || !QTest::qWaitForWindowExposed(dialog)) {
            dialog->reject();
            return;
        }
        QWidget* rows = list->viewport();
        const QPoint from = rows->mapToGlobal(list->visualItemRect(list->topLevelItem(0)).center());
        const QPoint to = rows->mapToGlobal(list->visualItemRect(list->topLevelItem(3)).center());
        // The pointer of the display server, moved by xdotool: each step waits until the list
        // has seen the one before.
        journey::EventCounter seen(rows, {QEvent::MouseButtonPress, QEvent::MouseMove});
        QProcess finish;
        auto xdotool = [&](QProcess& process, const QStringList& steps) {
            process.setProcessChannelMode(QProcess::MergedChannels);
            process.start(QStringLiteral("xdotool"), steps);
        };
        auto pointer = [](QPoint p, const QString& then = QString(), const QString& button = QString()) {
            QStringList steps{QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())};
            if (!then.isEmpty())
                steps << then << button;
            return steps;
        };
        auto step = [&](const QStringList& steps, int events) {
            QProcess process;
            xdotool(process, steps);
            if (!process.waitForFinished(60000) || process.exitCode() != 0)
                dragError += QString::fromLocal8Bit(process.readAll());
            return QTest::qWaitFor([&] { return seen.count >= events; }, 10000);
        };
        // Once the drag runs (its own loop from the move that starts it), the rest of the way
        // and the release come from a timer inside that loop.
        QTimer watch;
        watch.setInterval(5);
        QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
            if (list->findChild<QDrag*>() == nullptr)
                return;
            watch.stop();
            xdotool(finish, pointer(to + QPoint(0, -3)) + pointer(to, QStringLiteral("mouseup"), QStringLiteral("1")));
        });
        watch.start();
        if (!step(pointer(from, QStringLiteral("mousedown"), QStringLiteral("1")), 1)
            || !step(pointer(from + QPoint(0, 2)), 2)
            || !step(pointer(from + QPoint(0, QApplication::startDragDistance() + 5)), 3))
            dragError += QStringLiteral("the list did not see the pointer");
        static_cast<void>(QTest::qWaitFor([&] { return finish.state() == QProcess::NotRunning && !watch.isActive(); }, 10000));
        if (watch.isActive())
            dragError += QStringLiteral("no drag started");
        // The drop has landed once the list stops changing and the drag is over.
        static_cast<void>(QTest::qWaitFor([&] { return QGuiApplication::mouseButtons() == Qt::NoButton && list->topLevelItem(0)->text(0) != before[0]; }, 5000));
        Settle();
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            rowsAfterDrop << list->topLevelItem(i)->text(0);
        QTest::keyClick(dialog->windowHandle(), Qt::Key_Return);
    });
    ChooseFromMenu(cmd::kWindowPresets);
    EXPECT_TRUE(dragError.isEmpty()) << dragError.toStdString();
    EXPECT_EQ(rowsAfterDrop.join(QStringLiteral(" | ")).toStdString(), expected.join(QStringLiteral(" | ")).toStdString());
    QStringList after;
    for (const MCWindowPreset& p : GetWindowPresets().Items())
        after << p.DisplayName();
    EXPECT_EQ(after.join(QStringLiteral(" | ")).toStdString(), expected.join(QStringLiteral(" | ")).toStdString());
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
    ASSERT_TRUE(python.waitForFinished(60000));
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
    if (!journey::OnDisplay()) {
        QString output;
        EXPECT_TRUE(journey::RerunOnXvfb(QStringLiteral("Journeys.PresetDroppedOnTheFirstRowsUpperHalfBecomesTheFirst"), output))
            << output.toStdString();
        return;
    }
    ASSERT_NE(OpenCt(), nullptr);
    QStringList expected;
    for (const MCWindowPreset& p : GetWindowPresets().Items())
        expected << p.DisplayName();
    ASSERT_EQ(expected.size(), 9);
    ASSERT_EQ(expected.indexOf(QStringLiteral("CT - Brain")), 3);
    expected.move(3, 0);

    // The pointer of the display server, moved by xdotool, as in the journey above.
    QStringList rowsAfterDrop;
    QString dragError;
    modal::OnNext([&](QDialog* dialog) {
        auto* list = dialog->findChild<MCDragDropListCtrl*>(QStringLiteral("ctl1132"));
        if (list == nullptr || !QTest::qWaitForWindowExposed(dialog)) {
            dragError += QStringLiteral("no list");
            dialog->reject();
            return;
        }
        QWidget* rows = list->viewport();
        const QRect first = list->visualItemRect(list->topLevelItem(0));
        const QPoint from = rows->mapToGlobal(list->visualItemRect(list->topLevelItem(3)).center());
        const QPoint to = rows->mapToGlobal(QPoint(first.center().x(), first.top() + first.height() / 4));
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
            if (!process.waitForFinished(60000) || process.exitCode() != 0)
                dragError += QString::fromLocal8Bit(process.readAll());
            return QTest::qWaitFor([&] { return seen.count >= events; }, 10000);
        };
        // Once the drag runs (its own loop), the rest of the way and the release come from a timer
        // inside that loop.
        QTimer watch;
        watch.setInterval(5);
        QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
            if (list->findChild<QDrag*>() == nullptr)
                return;
            watch.stop();
            finish.start(QStringLiteral("xdotool"), pointer(to + QPoint(3, 0)) + pointer(to, QStringLiteral("mouseup"), QStringLiteral("1")));
        });
        watch.start();
        if (!step(pointer(from, QStringLiteral("mousedown"), QStringLiteral("1")), 1)
            || !step(pointer(from + QPoint(0, 2)), 2)
            || !step(pointer(from + QPoint(0, QApplication::startDragDistance() + 5)), 3))
            dragError += QStringLiteral("the list did not see the pointer");
        if (!QTest::qWaitFor([&] { return !watch.isActive() && finish.state() == QProcess::NotRunning; }, 10000))
            dragError += QStringLiteral("no drag started or finished");
        if (!QTest::qWaitFor([&] { return dropped.count > 0 && QGuiApplication::mouseButtons() == Qt::NoButton; }, 10000))
            dragError += QStringLiteral("no drop");
        Settle();
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            rowsAfterDrop << list->topLevelItem(i)->text(0);
        QTest::keyClick(dialog->windowHandle(), Qt::Key_Return);
    });
    ChooseFromMenu(cmd::kWindowPresets);
    EXPECT_TRUE(dragError.isEmpty()) << dragError.toStdString();
    EXPECT_EQ(rowsAfterDrop.join(QStringLiteral(" | ")).toStdString(), expected.join(QStringLiteral(" | ")).toStdString());
    QStringList after;
    for (const MCWindowPreset& p : GetWindowPresets().Items())
        after << p.DisplayName();
    EXPECT_EQ(after.join(QStringLiteral(" | ")).toStdString(), expected.join(QStringLiteral(" | ")).toStdString());
}
