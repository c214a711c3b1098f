// Distance, arrow and angle made on the real view with clicks and no mouse moves between them,
// Esc at each click count, a wheel frame step between clicks, and the distance labels of files
// with and without spacing checked against numpy's hypot with the two spacings.
#include <QStringList>

#include "common/RecordingMessages.h"
#include "common/ScopedServices.h"
#include "view/ui/ViewFixtures.h"

#include "dicom/CDicomDir.h"
#include "dicom/CUltrasoundRegion.h"
#include "document/COrlinDICOMDoc.h"
#include "imaging/CDicomFile.h"
#include "document/MCFrameState.h"
#include "document/MCOverlayList.h"
#include "document/MCOverlayObject.h"
#include "document/OverlayDrawing.h"
#include "document/OverlayText.h"
#include "processing/ProcessingCommands.h"
#include "services/MCAppState.h"
#include "view/ViewPainting.h"
#include "view/ui/COrlinDICOMView.h"
#include "view/ui/MCOverlayMenus.h"
#include "view/ui/MCViewMouseTools.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <memory>

using namespace viewfix;

namespace
{
// One 8-bit file of w x h; spacing "row/col" or empty for none; aspect "vertical/horizontal" or
// empty for none.
bool WriteFile(const QString& path, int w, int h, const QString& spacing, const QString& aspect = QString())
{
    return pyfixture::Run(R"PY(
w, h, spacing, aspect = int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
ds = base(h, w, 8, 0)
ds.InstanceNumber = 1
ds.SeriesNumber = 1
ds.WindowCenter = 128
ds.WindowWidth = 256
if spacing:
    ds.PixelSpacing = [float(v) for v in spacing.split('/')]
if aspect:
    ds.PixelAspectRatio = [int(v) for v in aspect.split('/')]
ds.PixelData = bytes(w * h)
save(ds, sys.argv[1])
)PY", {path, QString::number(w), QString::number(h), spacing, aspect});
}

struct OpenView
{
    QTemporaryDir dir;
    CDicomDir tree;
    COrlinDICOMDoc doc;
    std::unique_ptr<COrlinDICOMView> view;

    bool Open(const QList<QString>& spacings, int w = 80, int h = 60, const QString& aspect = QString())
    {
        if (spacings == QList<QString>{QStringLiteral("US")}) {
            if (!WriteUltrasoundFile(dir.path() + QStringLiteral("/us.dcm")))
                return false;
        }
        for (int i = 0; i < spacings.size() && spacings[i] != QStringLiteral("US"); ++i) {
            if (!WriteFile(dir.path() + QStringLiteral("/f%1.dcm").arg(i), w, h, spacings[i], aspect))
                return false;
        }
        if (!LoadFolderSeries(doc, tree, dir.path()))
            return false;
        view = std::make_unique<COrlinDICOMView>(&doc);
        ShowView(*view, 340, 260);
        return true;
    }
    QPoint Widget(QPoint image) const
    {
        const QPoint client = view->Model().ImageToClient(view->CurrentTileIndex(), image);
        return client + QPoint(view->width() - view->ClientSize().width(), 0);
    }
    // A press and a release at one place, with no move event at all.
    void Click(QPoint image, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        const QPointF at(Widget(image));
        QMouseEvent press(QEvent::MouseButtonPress, at, view->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, mods);
        QApplication::sendEvent(view.get(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, view->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, mods);
        QApplication::sendEvent(view.get(), &release);
    }
    MCOverlayList& List() { return doc.GetSeries().GetCurrentFrameState()->GetOverlayList(); }
};

class MeasureTools : public testing::Test
{
protected:
    ScopedServices services;
    RecordingMessages messages;
};

// numpy's answers for a table of segments on the displayed frame: hypot(dx * across, dy * down)
// in millimetres, where a frame stretched for its aspect ratio (vertical/horizontal, 0/0 for none)
// shows pixels of the column spacing by the row spacing over the ratio, and a quarter turn
// exchanges across and down.
std::vector<double> NumpyLengths(const QStringList& rows)
{
    QByteArray out;
    if (!pyfixture::Run(R"PY(
for row in sys.argv[1:]:
    dx, dy, rs, cs, av, ah, quarter = (float(v) for v in row.split(','))
    pixel = np.array([cs, rs])  # across, down
    if av > 0 and ah > 0 and av != ah:
        pixel = pixel * (np.array([1.0, ah / av]) if av > ah else np.array([av / ah, 1.0]))
    if int(quarter) % 2:
        pixel = pixel[::-1]
    print(repr(float(np.hypot(dx * pixel[0], dy * pixel[1]))))
)PY", rows, &out))
        return {};
    std::vector<double> values;
    for (const QByteArray& line : out.split('\n'))
        if (!line.trimmed().isEmpty())
            values.push_back(line.trimmed().toDouble());
    return values;
}
} // namespace

// Each tool finishes at its clicks' own positions; Esc after any click count leaves nothing.
TEST_F(MeasureTools, ClicksWithoutMovesAndEscape)
{
    OpenView s;
    ASSERT_TRUE(s.Open({QStringLiteral("0.5/0.25")}));
    struct Case
    {
        std::int32_t tool;
        std::vector<QPoint> clicks;
        int type;
    };
    const Case cases[] = {
        {kToolDistance, {{10, 12}, {50, 40}}, MCOverlayObject::TypeDistance},
        {kToolArrow, {{70, 5}, {20, 44}}, MCOverlayObject::TypeArrow},
        {kToolAngle, {{30, 30}, {60, 30}, {30, 5}}, MCOverlayObject::TypeAngle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        GetAppState().toolMode = c.tool;
        // Esc after 1 .. n-1 clicks: nothing is added, nothing stays in progress.
        for (std::size_t stop = 1; stop < c.clicks.size(); ++stop) {
            const int before = s.List().GetCount();
            for (std::size_t i = 0; i < stop; ++i)
                s.Click(c.clicks[i]);
            QTest::keyClick(s.view.get(), Qt::Key_Escape);
            EXPECT_EQ(s.List().GetCount(), before) << "esc after " << stop;
            // A click after Esc starts afresh: the next clicks make a whole object.
        }
        const int before = s.List().GetCount();
        for (const QPoint& p : c.clicks)
            s.Click(p);
        ASSERT_EQ(s.List().GetCount(), before + 1);
        const MCOverlayObject* o = s.List().GetObject(before);
        EXPECT_EQ(o->type, c.type);
        // Arrow and distance points are offsets from the origin, angle points image points.
        const QPoint base = c.tool == kToolAngle ? QPoint() : o->origin;
        for (std::size_t i = 0; i < c.clicks.size(); ++i)
            EXPECT_EQ(base + o->GetPoint(int(i)), c.clicks[i]) << "point " << i;
        if (c.tool == kToolAngle) {
            // Legs along +x and -y from the vertex: 90 degrees.
            EXPECT_EQ(o->text, QString::fromUtf8("90.00\u00B0"));
        }
    }
    // A zero-length distance adds nothing.
    GetAppState().toolMode = kToolDistance;
    const int before = s.List().GetCount();
    s.Click({25, 25});
    s.Click({25, 25});
    EXPECT_EQ(s.List().GetCount(), before);
}

// The angle text against atan2 of the rounded 30-pixel radial points, for legs in several
// directions.
TEST_F(MeasureTools, AngleTextFollowsTheRadialPoints)
{
    OpenView s;
    ASSERT_TRUE(s.Open({QString()}));
    GetAppState().toolMode = kToolAngle;
    const QPoint v(40, 30);
    const QPoint others[][2] = {{{79, 30}, {40, 0}}, {{79, 30}, {0, 30}}, {{70, 59}, {10, 59}}, {{79, 31}, {79, 29}}, {{55, 10}, {55, 50}}};
    for (const auto& legs : others) {
        const int before = s.List().GetCount();
        s.Click(v);
        s.Click(legs[0]);
        s.Click(legs[1]);
        ASSERT_EQ(s.List().GetCount(), before + 1);
        auto radial = [&](QPoint to) {
            const double t = std::atan2(-double(to.y() - v.y()), double(to.x() - v.x()));
            return QPointF(std::round(30 * std::cos(t)), std::round(-30 * std::sin(t)));
        };
        const QPointF r1 = radial(legs[0]), r2 = radial(legs[1]);
        const double want = std::acos((r1.x() * r2.x() + r1.y() * r2.y()) / (std::hypot(r1.x(), r1.y()) * std::hypot(r2.x(), r2.y())))
            * 180.0 / M_PI;
        const QString text = s.List().GetObject(before)->text;
        ASSERT_TRUE(text.endsWith(QChar(0x00B0))) << text.toStdString();
        EXPECT_NEAR(text.chopped(1).toDouble(), want, 0.01) << text.toStdString();
    }
}

// Press, drag and release: a release more than a few pixels from the press finishes a distance
// or an arrow as a second click would, and a tool change keeps it; a release close to the press
// is a click; the angle keeps to its clicks.
TEST_F(MeasureTools, PressDragReleaseFinishesDistanceAndArrow)
{
    OpenView s;
    ASSERT_TRUE(s.Open({QString()}));
    struct Case
    {
        std::int32_t tool;
        QPoint offset; // of the release from the press, widget pixels
        bool finished;
    };
    const int far = MCViewMouseTools::kDragFinishDistance + 1;
    const Case cases[] = {
        {kToolDistance, {40, 30}, true},
        {kToolDistance, {far, 0}, true},
        {kToolDistance, {0, -far}, true},
        {kToolDistance, {MCViewMouseTools::kDragFinishDistance, -MCViewMouseTools::kDragFinishDistance}, false},
        {kToolArrow, {-45, 20}, true},
        {kToolArrow, {2, 1}, false},
        {kToolAngle, {40, 30}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tool << " " << c.offset.x() << "," << c.offset.y());
        GetAppState().toolMode = c.tool;
        s.view->OnResetTool();
        const int before = s.List().GetCount();
        const QPointF from(s.Widget({40, 30})), to = from + QPointF(c.offset);
        QMouseEvent press(QEvent::MouseButtonPress, from, s.view->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton, {});
        QApplication::sendEvent(s.view.get(), &press);
        QMouseEvent move(QEvent::MouseMove, to, s.view->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(s.view.get(), &move);
        QMouseEvent release(QEvent::MouseButtonRelease, to, s.view->mapToGlobal(to), Qt::LeftButton, Qt::NoButton, {});
        QApplication::sendEvent(s.view.get(), &release);
        EXPECT_EQ(s.view->OwnTools().ObjectInProgress() == nullptr, c.finished);
        // A tool change drops only what is still in progress.
        s.view->OnResetTool();
        ASSERT_EQ(s.List().GetCount(), before + (c.finished ? 1 : 0));
        if (c.finished) {
            const MCOverlayObject* o = s.List().GetObject(before);
            EXPECT_EQ(o->origin + o->GetPoint(0), QPoint(40, 30));
            QPoint end;
            ASSERT_TRUE(s.view->Model().ClientToImageClamped(s.view->CurrentTileIndex(), s.view->WidgetToClient(to), end));
            EXPECT_EQ(o->origin + o->GetPoint(1), end);
        }
    }
    // After a release close to the press the second click still finishes the distance.
    GetAppState().toolMode = kToolDistance;
    s.view->OnResetTool();
    const int before = s.List().GetCount();
    s.Click({10, 10});
    s.Click({50, 40});
    EXPECT_EQ(s.List().GetCount(), before + 1);
}

// An angle after its first click has no label anywhere: the picture at the image's top-left
// corner is what it was without the angle; after the second click the label is there.
TEST_F(MeasureTools, AngleLabelOnlyOnceItHasAPlace)
{
    OpenView s;
    ASSERT_TRUE(s.Open({QString()}));
    GetAppState().toolMode = kToolAngle;
    s.view->OnResetTool();
    const QRect corner(s.view->Model().ImageToClient(s.view->CurrentTileIndex(), {0, 0}), QSize(120, 40));
    const QImage without = s.view->RenderClient().copy(corner);
    s.Click({60, 45});
    const QPointF at(s.Widget({70, 50}));
    QMouseEvent move(QEvent::MouseMove, at, s.view->mapToGlobal(at), Qt::NoButton, Qt::NoButton, {});
    QApplication::sendEvent(s.view.get(), &move);
    ASSERT_NE(s.view->OwnTools().ObjectInProgress(), nullptr);
    EXPECT_FALSE(s.view->OwnTools().ObjectInProgress()->HasText());
    EXPECT_EQ(s.view->RenderClient().copy(corner), without);
    s.Click({70, 30});
    QMouseEvent second(QEvent::MouseMove, QPointF(s.Widget({75, 40})), s.view->mapToGlobal(QPointF(s.Widget({75, 40}))),
                       Qt::NoButton, Qt::NoButton, {});
    QApplication::sendEvent(s.view.get(), &second);
    ASSERT_NE(s.view->OwnTools().ObjectInProgress(), nullptr);
    EXPECT_TRUE(s.view->OwnTools().ObjectInProgress()->text.endsWith(QChar(0x00B0)));
}

// A wheel frame step between the clicks drops the distance in progress; the next click starts a
// new one on the new frame.
TEST_F(MeasureTools, WheelBetweenClicksDropsTheObject)
{
    OpenView s;
    ASSERT_TRUE(s.Open({QString(), QString()}));
    GetAppState().toolMode = kToolDistance;
    s.Click({10, 10});
    QWheelEvent down(QPointF(s.Widget({10, 10})), s.view->mapToGlobal(QPointF(s.Widget({10, 10}))), QPoint(), QPoint(0, -120),
                     Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(s.view.get(), &down);
    ASSERT_EQ(s.doc.GetSeries().GetCurrentFrame(), 1u);
    s.Click({30, 20});
    EXPECT_EQ(s.doc.GetAnnotationCount(0), 0);
    EXPECT_EQ(s.doc.GetAnnotationCount(1), 0);
    s.Click({60, 50});
    EXPECT_EQ(s.doc.GetAnnotationCount(0), 0);
    ASSERT_EQ(s.doc.GetAnnotationCount(1), 1);
    const MCOverlayObject* o = s.List().GetObject(0);
    EXPECT_EQ(o->origin + o->GetPoint(0), QPoint(30, 20));
    EXPECT_EQ(o->origin + o->GetPoint(1), QPoint(60, 50));
}

// The label a clicked distance shows, for spacings (row, column) and units, against numpy; a
// file without spacing reads in pixels whatever the units.
TEST_F(MeasureTools, DistanceLabelsAgainstNumpy)
{
    struct Case
    {
        QString spacing; // "row/column", empty: none
        std::int32_t units;
        QPoint a, b; // on the frame as displayed (stretched, then turned)
        QString aspect = QString(); // "vertical/horizontal", empty: none
        int turn = 0;               // ProcCmd::kRotateLeft etc., 0: none
        QString earlier = QString(); // the spacing of the series' first file ("none": none), the
                                     // measured frame being the second file's; empty: one file
    };
    const Case cases[] = {
        {QStringLiteral("0.5/0.25"), 0, {10, 10}, {50, 40}},
        {QStringLiteral("0.5/0.25"), 1, {10, 10}, {50, 40}},
        {QStringLiteral("0.3/0.7"), 0, {5, 50}, {70, 3}},
        {QStringLiteral("0.3/0.7"), 0, {20, 5}, {20, 55}}, // vertical: the row spacing alone
        {QStringLiteral("0.3/0.7"), 0, {2, 30}, {77, 30}}, // horizontal: the column spacing alone
        {QStringLiteral("0.3/0.7"), 2, {5, 50}, {70, 3}},
        {QString(), 0, {5, 50}, {70, 3}},
        {QString(), 1, {10, 10}, {50, 40}},
        // Turned a quarter: the header's two values change places; a half turn keeps them.
        {QStringLiteral("0.3/0.7"), 0, {5, 70}, {50, 3}, QString(), ProcCmd::kRotateLeft},
        {QStringLiteral("0.3/0.7"), 0, {20, 5}, {20, 75}, QString(), ProcCmd::kRotateRight}, // down: 0.7
        {QStringLiteral("0.3/0.7"), 0, {5, 50}, {70, 3}, QString(), ProcCmd::kRotate180},
        // Stretched for the aspect ratio (80 x 60 shown as 80 x 120, or 160 x 60): smaller pixels.
        {QStringLiteral("0.5/0.25"), 0, {10, 10}, {50, 110}, QStringLiteral("2/1")},
        {QStringLiteral("0.5/0.25"), 0, {20, 5}, {20, 115}, QStringLiteral("2/1")}, // down: 0.25
        {QStringLiteral("0.25/0.5"), 0, {5, 50}, {150, 3}, QStringLiteral("1/2")},
        {QStringLiteral("0.25/0.5"), 0, {5, 30}, {155, 30}, QStringLiteral("1/2")}, // across: 0.25
        // Both: the stretched frame turned, its ratio turning with it.
        {QStringLiteral("0.5/0.3"), 0, {5, 10}, {110, 70}, QStringLiteral("2/1"), ProcCmd::kRotateLeft},
        {QStringLiteral("0.5/0.3"), 1, {5, 70}, {115, 70}, QStringLiteral("2/1"), ProcCmd::kRotateRight},
        // No spacing: pixels of the displayed frame, whatever the ratio or turn.
        {QString(), 0, {5, 10}, {110, 70}, QStringLiteral("2/1"), ProcCmd::kRotateLeft},
        // The frame's own file, not the series' first one.
        {QStringLiteral("0.3/0.7"), 0, {5, 50}, {70, 3}, QString(), 0, QStringLiteral("0.5/0.25")},
        {QStringLiteral("0.3/0.7"), 0, {5, 50}, {70, 3}, QString(), 0, QStringLiteral("none")},
        {QString(), 0, {5, 50}, {70, 3}, QString(), 0, QStringLiteral("0.5/0.25")},
    };
    QStringList rows;
    for (const Case& c : cases) {
        const bool pixels = c.spacing.isEmpty() || c.units == 2;
        const QStringList sp = pixels ? QStringList{"1", "1"} : c.spacing.split('/');
        const QStringList ratio = pixels || c.aspect.isEmpty() ? QStringList{"0", "0"} : c.aspect.split('/');
        const int quarter = c.turn == ProcCmd::kRotateLeft || c.turn == ProcCmd::kRotateRight ? 1 : 0;
        rows << QStringLiteral("%1,%2,%3,%4,%5,%6,%7")
                    .arg(c.b.x() - c.a.x())
                    .arg(c.b.y() - c.a.y())
                    .arg(sp[0], sp[1], ratio[0], ratio[1])
                    .arg(quarter);
    }
    const std::vector<double> lengths = NumpyLengths(rows);
    ASSERT_EQ(lengths.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(rows[int(i)].toStdString() + " units " + std::to_string(c.units));
        OpenView s;
        if (c.earlier.isEmpty()) {
            ASSERT_TRUE(s.Open({c.spacing}, 80, 60, c.aspect));
        } else {
            ASSERT_TRUE(s.Open({c.earlier == QStringLiteral("none") ? QString() : c.earlier, c.spacing}, 80, 60, c.aspect));
            const QPointF at(s.Widget({40, 30}));
            QWheelEvent down(at, s.view->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                             Qt::NoScrollPhase, false);
            QApplication::sendEvent(s.view.get(), &down);
            ASSERT_EQ(s.doc.GetSeries().GetCurrentFrame(), 1u);
        }
        if (c.turn != 0) {
            InstallProcessingCommands();
            ASSERT_TRUE(s.doc.OnCommand(c.turn));
            s.view->OnDocumentChanged(1);
        }
        s.view->SetMeasurementUnits(c.units);
        GetAppState().toolMode = kToolDistance;
        s.Click(c.a);
        s.Click(c.b);
        ASSERT_EQ(s.List().GetCount(), 1);
        QString want;
        if (c.spacing.isEmpty() || c.units == 2)
            want = QString::asprintf(" %dpx ", int(std::lround(lengths[i])));
        else if (c.units == 1)
            want = QString::asprintf(" %.2fcm ", lengths[i] / 10.0);
        else
            want = QString::asprintf(" %.2fmm ", lengths[i]);
        EXPECT_EQ(s.view->MeasurementLabel(*s.List().GetObject(0)).join('|').toStdString(), want.toStdString());
        // The printed and exported frame draws the same text.
        EXPECT_EQ(FormatDistanceLabel(*s.List().GetObject(0), s.doc.MakeOverlayDrawOptions()).first.toStdString(),
                  want.toStdString());
    }
}

// The move tool moves an object, drags a distance end and an angle point (its text follows);
// each drag is one undo step, whose undo gives the whole old geometry back (the hit band too); a
// reset in the middle puts the geometry back; erase removes the object under the click.
TEST_F(MeasureTools, MovePointDragsAndErase)
{
    OpenView s;
    ASSERT_TRUE(s.Open({QStringLiteral("0.5/0.5")}));
    auto drag = [&](QPoint from, QPoint to) {
        QTest::mousePress(s.view.get(), Qt::LeftButton, {}, s.Widget(from));
        QTest::mouseMove(s.view.get(), s.Widget(to));
        QTest::mouseRelease(s.view.get(), Qt::LeftButton, {}, s.Widget(to));
    };
    auto point = [&](int index, int i) {
        const MCOverlayObject* o = s.List().GetObject(index);
        return (o->type == MCOverlayObject::TypeAngle ? QPoint() : o->origin) + o->GetPoint(i);
    };
    GetAppState().toolMode = kToolDistance;
    s.Click({10, 10});
    s.Click({50, 40});
    GetAppState().toolMode = kToolAngle;
    s.Click({60, 45});
    s.Click({75, 45});
    s.Click({60, 30});
    GetAppState().toolMode = kToolArrow;
    s.Click({70, 5});
    s.Click({75, 20});
    ASSERT_EQ(s.List().GetCount(), 3);

    GetAppState().toolMode = MCViewMouseTools::kToolMoveAnnotation;
    drag({30, 25}, {35, 28});
    EXPECT_EQ(point(0, 0), QPoint(15, 13));
    EXPECT_EQ(point(0, 1), QPoint(55, 43));
    s.doc.OnAnnotationUndo();
    EXPECT_EQ(point(0, 0), QPoint(10, 10));
    EXPECT_EQ(point(0, 1), QPoint(50, 40));

    // The far end of the distance, the near end fixed.
    const MCOverlayObject beforeEnd = *s.List().GetObject(0);
    drag({50, 40}, {40, 52});
    EXPECT_EQ(point(0, 0), QPoint(10, 10));
    EXPECT_EQ(point(0, 1), QPoint(40, 52));
    // Undo gives the step before the drag back whole: its band lies on its segment again.
    const std::array<QPoint, 4> draggedBand = s.List().GetObject(0)->hitBand;
    s.doc.OnAnnotationUndo();
    EXPECT_EQ(s.List().GetObject(0)->points, beforeEnd.points);
    EXPECT_EQ(s.List().GetObject(0)->hitBand, beforeEnd.hitBand);
    s.doc.OnAnnotationRedo();
    EXPECT_EQ(s.List().GetObject(0)->hitBand, draggedBand);

    // The angle's second leg turned from straight up to up-left: 135 degrees.
    drag({60, 30}, {45, 30});
    EXPECT_EQ(point(1, 2), QPoint(45, 30));
    EXPECT_EQ(s.List().GetObject(1)->text, QString::fromUtf8("135.00\u00B0"));

    // A reset in the middle of a drag leaves the object as it was, with no new step.
    const int steps = s.List().GetPosition();
    QTest::mousePress(s.view.get(), Qt::LeftButton, {}, s.Widget({75, 45}));
    QTest::mouseMove(s.view.get(), s.Widget({70, 55}));
    EXPECT_EQ(point(1, 1), QPoint(70, 55));
    s.view->OnResetTool();
    EXPECT_EQ(point(1, 1), QPoint(75, 45));
    QTest::mouseRelease(s.view.get(), Qt::LeftButton, {}, s.Widget({70, 55}));
    EXPECT_EQ(point(1, 1), QPoint(75, 45));
    EXPECT_EQ(s.List().GetPosition(), steps);

    GetAppState().toolMode = MCViewMouseTools::kToolEraseAnnotation;
    s.Click({72, 12});
    ASSERT_EQ(s.List().GetCount(), 2);
    EXPECT_NE(s.List().GetObject(0)->type, MCOverlayObject::TypeArrow);
    EXPECT_NE(s.List().GetObject(1)->type, MCOverlayObject::TypeArrow);
}

// A right press with each tool on each kind opens the menu of that kind; every entry does its
// work: colour, font and edit through their dialogs, delete (texts on every frame by the current
// frame's ids with apply-to-all, arrows and measurements on this frame only), add to all frames.
TEST_F(MeasureTools, ContextMenus)
{
    OpenView s;
    ASSERT_TRUE(s.Open({QString(), QString(), QString()}));
    GetAppState().toolMode = kToolDistance;
    s.Click({10, 10});
    s.Click({50, 10});
    GetAppState().toolMode = kToolArrow;
    s.Click({70, 40});
    s.Click({75, 55});
    MCOverlayObject note(MCOverlayObject::TypeText);
    note.SetImageRect(MCOverlayRect{0, 0, 80, 60});
    note.SetText(QStringLiteral("Note"));
    note.origin = QPoint(10, 40);
    s.doc.AddTextAnnotation(note, false);
    ASSERT_EQ(s.List().GetCount(), 3);
    const std::int32_t distanceId = s.List().GetObject(0)->id, arrowId = s.List().GetObject(1)->id,
                       textId = s.List().GetObject(2)->id;

    auto texts = [](QMenu* menu) {
        QStringList out;
        for (QAction* a : menu->actions())
            out << (a->isSeparator() ? QStringLiteral("-") : a->text() + (a->isEnabled() ? "" : " (off)"));
        return out;
    };
    MCOverlayMenus& menus = s.view->OverlayMenus();
    struct Case
    {
        std::int32_t tool;
        QPoint at;
        int menu;
        QStringList entries;
    };
    const QPoint onDistance(30, 10), onArrow(72, 47), onText(11, 41), empty(40, 30);
    const Case cases[] = {
        {kToolDistance, onDistance, MCOverlayMenus::kMenuMeasurement,
         {"&Font...", "&Color...", "-", "&Delete", "-", "&Add to all frames"}},
        {kToolAngle, onArrow, MCOverlayMenus::kMenuArrow, {"&Color...", "-", "&Delete", "-", "&Add to all frames"}},
        {kToolText, onText, MCOverlayMenus::kMenuText, {"&Edit...", "&Delete", "-", "&Add to all frames"}},
        {MCViewMouseTools::kToolEraseAnnotation, onDistance, MCOverlayMenus::kMenuMeasurement,
         {"&Font...", "&Color...", "-", "&Delete", "-", "&Add to all frames"}},
        {kToolDistance, empty, MCOverlayMenus::kMenuNone, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        EXPECT_EQ(menus.SelectForMenu(c.tool, s.view->Model().ImageToClient(s.view->CurrentTileIndex(), c.at)), c.menu);
        std::unique_ptr<QMenu> menu(menus.CreateMenu(c.menu, nullptr));
        EXPECT_EQ(menu ? texts(menu.get()) : QStringList(), c.entries);
    }
    // The real right press shows the popup of the object under it.
    GetAppState().toolMode = kToolArrow;
    QTest::mousePress(s.view.get(), Qt::RightButton, {}, s.Widget(onArrow));
    QMenu* shown = s.view->findChild<QMenu*>();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(texts(shown).first(), QStringLiteral("&Color..."));
    shown->close();

    // Colour of the arrow through the chooser: stored as red, green, blue in the object.
    menus.SetColorChooser([](COLORREF& color) {
        color = MakeColorRef(0x12, 0x34, 0x56);
        return true;
    });
    menus.SelectForMenu(kToolArrow, s.view->Model().ImageToClient(s.view->CurrentTileIndex(), onArrow));
    EXPECT_TRUE(menus.Run(MCOverlayMenus::kCmdArrowColor));
    EXPECT_EQ(s.List().FindById(arrowId)->color, 0x123456u);
    const std::uint32_t textColor = s.List().FindById(textId)->color;
    menus.SelectForMenu(kToolDistance, s.view->Model().ImageToClient(s.view->CurrentTileIndex(), onDistance));
    EXPECT_TRUE(menus.Run(MCOverlayMenus::kCmdMeasurementColor));
    EXPECT_EQ(s.List().FindById(distanceId)->color, 0x123456u);
    EXPECT_EQ(s.List().FindById(textId)->color, textColor);
    // Font of the distance; edit of the text.
    menus.SetFontEditor([](MCOverlayObject& o) {
        o.font->faceName = QStringLiteral("Courier");
        o.fontHeight = 20;
        return true;
    });
    menus.SelectForMenu(kToolDistance, s.view->Model().ImageToClient(s.view->CurrentTileIndex(), onDistance));
    EXPECT_TRUE(menus.Run(MCOverlayMenus::kCmdMeasurementFont));
    EXPECT_EQ(s.List().FindById(distanceId)->font->faceName, QStringLiteral("Courier"));
    EXPECT_EQ(s.List().FindById(distanceId)->fontHeight, 20);
    menus.SetTextEditor([](MCOverlayObject& o) { return o.SetText(QStringLiteral("Lesion")); });
    menus.SelectForMenu(kToolText, s.view->Model().ImageToClient(s.view->CurrentTileIndex(), onText));
    EXPECT_TRUE(menus.Run(MCOverlayMenus::kCmdEditText));
    EXPECT_EQ(s.List().FindById(textId)->text, QStringLiteral("Lesion"));

    // Add every kind to all frames.
    for (auto [at, command] : {std::pair{onDistance, int(MCOverlayMenus::kCmdAddMeasurementToAll)},
                               std::pair{onArrow, int(MCOverlayMenus::kCmdAddArrowToAll)},
                               std::pair{onText, int(MCOverlayMenus::kCmdAddTextToAll)}}) {
        menus.SelectForMenu(kToolText, s.view->Model().ImageToClient(s.view->CurrentTileIndex(), at));
        EXPECT_TRUE(menus.Run(command));
    }
    for (std::uint32_t p = 1; p < 3; ++p) {
        MCOverlayList& list = s.doc.GetSeries().GetFrameState(p)->GetOverlayList();
        EXPECT_EQ(list.GetCount(), 3) << p;
        EXPECT_NE(list.FindById(arrowId), nullptr);
    }
    // An unrelated selected text on frame 1.
    MCOverlayObject other(MCOverlayObject::TypeText);
    other.SetImageRect(MCOverlayRect{0, 0, 80, 60});
    other.SetText(QStringLiteral("Other"));
    other.origin = QPoint(40, 20);
    s.doc.GetSeries().GetFrameState(1)->GetOverlayList().AddCopy(other);
    if (!s.doc.GetApplyAnnotationsToAll())
        s.doc.OnApplyAnnotationsToAll();
    ASSERT_TRUE(s.doc.GetApplyAnnotationsToAll());
    // Arrow: this frame only, even with apply-to-all.
    menus.SelectForMenu(kToolText, s.view->Model().ImageToClient(s.view->CurrentTileIndex(), onArrow));
    EXPECT_TRUE(menus.Run(MCOverlayMenus::kCmdDeleteArrow));
    EXPECT_EQ(s.List().FindById(arrowId), nullptr);
    EXPECT_NE(s.doc.GetSeries().GetFrameState(1)->GetOverlayList().FindById(arrowId), nullptr);
    // Text with apply-to-all: its id on every frame; the other selected text stays.
    menus.SelectForMenu(kToolText, s.view->Model().ImageToClient(s.view->CurrentTileIndex(), onText));
    EXPECT_TRUE(menus.Run(MCOverlayMenus::kCmdDeleteText));
    for (std::uint32_t p = 0; p < 3; ++p)
        EXPECT_EQ(s.doc.GetSeries().GetFrameState(p)->GetOverlayList().FindById(textId), nullptr) << p;
    EXPECT_NE(s.doc.GetSeries().GetFrameState(1)->GetOverlayList().FindById(other.id), nullptr);
    // Measurement: this frame only.
    menus.SelectForMenu(kToolDistance, s.view->Model().ImageToClient(s.view->CurrentTileIndex(), onDistance));
    EXPECT_TRUE(menus.Run(MCOverlayMenus::kCmdDeleteMeasurement));
    EXPECT_EQ(s.List().FindById(distanceId), nullptr);
    EXPECT_NE(s.doc.GetSeries().GetFrameState(2)->GetOverlayList().FindById(distanceId), nullptr);
    // Nothing selected: every entry is off and does nothing.
    EXPECT_EQ(menus.SelectForMenu(kToolText, s.view->Model().ImageToClient(s.view->CurrentTileIndex(), empty)),
              MCOverlayMenus::kMenuNone);
}

// "Add to all frames" is off on a single-frame series.
TEST_F(MeasureTools, AddToAllOffForOneFrame)
{
    OpenView s;
    ASSERT_TRUE(s.Open({QString()}));
    GetAppState().toolMode = kToolArrow;
    s.Click({10, 10});
    s.Click({40, 30});
    MCOverlayMenus& menus = s.view->OverlayMenus();
    ASSERT_EQ(menus.SelectForMenu(kToolArrow, s.view->Model().ImageToClient(s.view->CurrentTileIndex(), {10, 10})),
              MCOverlayMenus::kMenuArrow);
    EXPECT_TRUE(menus.IsEnabled(MCOverlayMenus::kCmdDeleteArrow));
    EXPECT_FALSE(menus.IsEnabled(MCOverlayMenus::kCmdAddArrowToAll));
    EXPECT_FALSE(menus.Run(MCOverlayMenus::kCmdAddArrowToAll));
}

// The text tool: the press only queues the dialog (nothing runs inside the press); on OK the
// text lands at the press's image point, on the frames the dialog's choice names; Cancel adds
// nothing.
TEST_F(MeasureTools, TextByClick)
{
    OpenView s;
    ASSERT_TRUE(s.Open({QString(), QString()}));
    int runs = 0;
    bool answer = true, every = false;
    s.view->OwnTools().SetTextDialog([&](COrlinDICOMView&, MCOverlayObject& o, bool& allFrames) {
        ++runs;
        o.SetText(QStringLiteral("Cyst"));
        allFrames = every;
        return answer;
    });
    GetAppState().toolMode = kToolText;
    struct Case
    {
        bool ok, every;
        QPoint at;
        int frame0, frame1;
    };
    const Case cases[] = {{true, false, {20, 30}, 1, 0}, {false, false, {40, 10}, 1, 0}, {true, true, {60, 50}, 2, 1}};
    for (const Case& c : cases) {
        answer = c.ok;
        every = c.every;
        const int before = runs;
        s.Click(c.at);
        EXPECT_EQ(runs, before) << "no dialog inside the press";
        QCoreApplication::processEvents();
        EXPECT_EQ(runs, before + 1);
        EXPECT_EQ(s.doc.GetAnnotationCount(0), c.frame0);
        EXPECT_EQ(s.doc.GetAnnotationCount(1), c.frame1);
    }
    const MCOverlayObject* first = s.doc.GetSeries().GetFrameState(0)->GetOverlayList().GetObject(0);
    EXPECT_EQ(first->text, QStringLiteral("Cyst"));
    EXPECT_EQ(first->origin, QPoint(20, 30));
    EXPECT_EQ(s.doc.GetSeries().GetFrameState(1)->GetOverlayList().GetObject(0)->origin, QPoint(60, 50));
}

// On an ultrasound image the millimetre and centimetre commands are off and do nothing; the
// region-units command is on where the file has regions and off elsewhere.
TEST_F(MeasureTools, UnitCommandsOnUltrasound)
{
    for (bool ultrasound : {true, false}) {
        SCOPED_TRACE(ultrasound);
        QTemporaryDir dir;
        CDicomDir tree;
        COrlinDICOMDoc doc;
        if (ultrasound)
            ASSERT_TRUE(WriteUltrasoundFile(dir.path() + QStringLiteral("/us.dcm")));
        else
            ASSERT_TRUE(WriteGreySeries(dir.path(), {QSize(40, 30)}));
        ASSERT_TRUE(LoadFolderSeries(doc, tree, dir.path()));
        COrlinDICOMView view(&doc);
        view.OnDocumentChanged(1);
        view.SetMeasurementUnits(COrlinDICOMView::kUnitsPixels);
        const int commands[] = {COrlinDICOMView::kCmdUnitsMillimetres, COrlinDICOMView::kCmdUnitsCentimetres,
                                COrlinDICOMView::kCmdUnitsPixels, COrlinDICOMView::kCmdUnitsRegion};
        const bool enabled[] = {!ultrasound, !ultrasound, true, ultrasound};
        const std::int32_t units[] = {0, 1, 2, 3};
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(commands[i]);
            MCCommandState state;
            ASSERT_TRUE(view.OnUpdateCommand(commands[i], state));
            EXPECT_EQ(state.enabled, enabled[i]);
            view.SetMeasurementUnits(COrlinDICOMView::kUnitsPixels);
            view.OnCommand(commands[i]);
            EXPECT_EQ(view.GetMeasurementUnits(), enabled[i] ? units[i] : COrlinDICOMView::kUnitsPixels);
        }
    }
}

// The regions menu of an ultrasound image (the distance tool, nothing under the press) is
// enabled by the document's rule: a file without regions has every entry off; with two regions
// the steps past an end are off, and a step moves the entries that are on.
TEST_F(MeasureTools, RegionsMenuEntriesFollowTheRegions)
{
    // The entries, " (off)" after a disabled one, "-" for the separator.
    auto states = [](QMenu* menu) {
        QStringList out;
        for (QAction* a : menu->actions())
            out << (a->isSeparator() ? QStringLiteral("-") : a->text() + (a->isEnabled() ? "" : " (off)"));
        return out.join(QStringLiteral(" | ")).toStdString();
    };
    for (bool regions : {false, true}) {
        SCOPED_TRACE(regions);
        QTemporaryDir dir;
        CDicomDir tree;
        COrlinDICOMDoc doc;
        ASSERT_TRUE(WriteUltrasoundFile(dir.path() + QStringLiteral("/us.dcm"), regions));
        ASSERT_TRUE(LoadFolderSeries(doc, tree, dir.path()));
        COrlinDICOMView view(&doc);
        ShowView(view, 340, 260);
        MCOverlayMenus& menus = view.OverlayMenus();
        const QPoint client = view.Model().ImageToClient(view.CurrentTileIndex(), QPoint(20, 50));
        ASSERT_EQ(menus.SelectForMenu(kToolDistance, client), MCOverlayMenus::kMenuRegions);
        std::unique_ptr<QMenu> menu(menus.CreateMenu(MCOverlayMenus::kMenuRegions, nullptr));
        ASSERT_NE(menu, nullptr);
        if (!regions) {
            EXPECT_EQ(states(menu.get()), "Enable &First Region (off) | Enable &Previous Region (off) | "
                                          "Enable &Next Region (off) | Enable &Last Region (off) | - | "
                                          "&View US Region Details... (off)");
            continue;
        }
        EXPECT_EQ(states(menu.get()), "Enable &First Region (off) | Enable &Previous Region (off) | "
                                      "Enable &Next Region | Enable &Last Region | - | &View US Region Details...");
        // "Next" from the menu: the second region is current, and only the steps back are on.
        QAction* next = menu->findChild<QAction*>(QStringLiteral("cmd%1").arg(cmd::kNextRegion));
        ASSERT_NE(next, nullptr);
        next->trigger();
        const CDicomFile* file = doc.GetSeries().GetFile(doc.GetSeries().GetCurrentFile());
        EXPECT_EQ(file->GetCurrentRegion(), 1u);
        std::unique_ptr<QMenu> after(menus.CreateMenu(MCOverlayMenus::kMenuRegions, nullptr));
        EXPECT_EQ(states(after.get()), "Enable &First Region | Enable &Previous Region | Enable &Next Region (off) | "
                                       "Enable &Last Region (off) | - | &View US Region Details...");
    }
}

// Distances in ultrasound regions, in the region's units: both axes in one unit read their
// length (numpy's hypot with the region's deltas), axes of two units one line each; the end stays
// in the region, Ctrl keeps the segment along one axis; a press outside the region starts nothing.
TEST_F(MeasureTools, UltrasoundRegionDistances)
{
    struct Case
    {
        int region;
        QPoint a, b;
        bool ctrl;
        QPoint wantEnd;
    };
    const Case cases[] = {
        {0, {10, 10}, {30, 25}, false, {30, 25}},
        {0, {10, 10}, {60, 50}, false, {40, 30}}, // held in the region
        {1, {50, 20}, {70, 50}, false, {70, 50}},
        {1, {50, 20}, {70, 25}, true, {70, 20}},  // Ctrl: across
        {1, {50, 20}, {53, 45}, true, {50, 45}},  // Ctrl: down
    };
    QStringList rows;
    for (const Case& c : cases) {
        const double d = c.region == 0 ? 0.05 : 0.1, e = c.region == 0 ? 0.05 : 0.01;
        rows << QStringLiteral("%1,%2,%3,%4,0,0,0").arg(c.wantEnd.x() - c.a.x()).arg(c.wantEnd.y() - c.a.y()).arg(e).arg(d);
    }
    const std::vector<double> lengths = NumpyLengths(rows);
    ASSERT_EQ(lengths.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(rows[int(i)].toStdString());
        OpenView s;
        ASSERT_TRUE(s.Open({QStringLiteral("US")}));
        for (int k = 0; k < c.region; ++k)
            s.doc.OnCommand(33451); // next region
        const CDicomFile* file = s.doc.GetSeries().GetFile(s.doc.GetSeries().GetCurrentFile());
        ASSERT_EQ(file->GetCurrentRegion(), std::uint32_t(c.region));
        s.view->SetMeasurementUnits(COrlinDICOMView::kUnitsRegion);
        GetAppState().toolMode = kToolDistance;
        // Outside the current region: nothing starts.
        s.Click(c.region == 0 ? QPoint(60, 50) : QPoint(10, 10));
        EXPECT_EQ(s.view->OwnTools().ObjectInProgress(), nullptr);
        s.Click(c.a);
        s.Click(c.b, c.ctrl ? Qt::ControlModifier : Qt::NoModifier);
        ASSERT_EQ(s.List().GetCount(), 1);
        const MCOverlayObject* o = s.List().GetObject(0);
        EXPECT_EQ(o->origin + o->GetPoint(1), c.wantEnd);
        EXPECT_EQ(o->ultrasoundRegion, c.region + 1);
        const CUltrasoundRegion* region = file->GetUltrasoundRegion(std::size_t(c.region));
        const QPoint d = c.wantEnd - c.a;
        QStringList want;
        auto line = [](double v, const QString& unit) { return QStringLiteral(" ") + QString::asprintf("%.4f", v) + unit + QStringLiteral(" "); };
        if (region->physicalUnitsX == region->physicalUnitsY) {
            want << line(lengths[i], region->PhysicalUnitsXName());
        } else {
            if (d.x() != 0)
                want << line(std::abs(d.x()) * 0.1, region->PhysicalUnitsXName());
            if (d.y() != 0)
                want << line(std::abs(d.y()) * 0.01, region->PhysicalUnitsYName());
        }
        EXPECT_EQ(s.view->MeasurementLabel(*o), want);
    }
}

// The distance being drawn on an ultrasound image labels itself in the region's units, as the
// finished one does: the view shows what drawing the object with the region's file gives.
TEST_F(MeasureTools, UltrasoundDistanceInProgressInRegionUnits)
{
    OpenView s;
    ASSERT_TRUE(s.Open({QStringLiteral("US")}));
    s.view->SetMeasurementUnits(COrlinDICOMView::kUnitsRegion);
    GetAppState().toolMode = kToolDistance;
    s.Click(QPoint(10, 10));
    const QPointF at(s.Widget(QPoint(30, 25)));
    QMouseEvent move(QEvent::MouseMove, at, s.view->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(s.view.get(), &move);
    ASSERT_NE(s.view->OwnTools().ObjectInProgress(), nullptr);
    const MCOverlayObject object = *s.view->OwnTools().ObjectInProgress();
    ASSERT_EQ(object.GetPoint(1), QPoint(30, 25));
    const QImage shown = s.view->RenderClient();

    s.view->OwnTools().Escape(*s.view);
    ASSERT_EQ(s.view->OwnTools().ObjectInProgress(), nullptr);
    QImage want = s.view->RenderClient();
    const CDicomFile* file = s.doc.GetSeries().GetFile(s.doc.GetSeries().GetCurrentFile());
    MCOverlayPaintContext context;
    context.tile = s.view->Model().Tile(s.view->CurrentTileIndex());
    ASSERT_NE(context.tile, nullptr);
    context.toolMode = kToolDistance;
    context.units = COrlinDICOMView::kUnitsRegion;
    context.ultrasoundFile = file;
    // The label's length from numpy over the region's own deltas, not from the drawing code.
    const CUltrasoundRegion* region = file->GetCurrentUltrasoundRegion();
    ASSERT_NE(region, nullptr);
    ASSERT_EQ(region->physicalUnitsX, region->physicalUnitsY);
    const QPoint d = QPoint(30, 25) - QPoint(10, 10); // from the press to the mouse
    const std::vector<double> length = NumpyLengths(
        {QStringLiteral("%1,%2,%3,%4,0,0,0").arg(d.x()).arg(d.y()).arg(region->physicalDeltaY, 0, 'g', 17).arg(region->physicalDeltaX, 0, 'g', 17)});
    ASSERT_EQ(length.size(), 1u);
    ASSERT_GT(length[0], 0.0);
    EXPECT_EQ(DistanceLabelLines(object, context.units, 1, 1, file),
              QStringList{QStringLiteral(" ") + QString::asprintf("%.4f", length[0]) + QStringLiteral("cm ")});
    EXPECT_EQ(region->PhysicalUnitsXName(), QStringLiteral("cm"));
    {
        QPainter painter(&want);
        painter.setClipRect(context.tile->tileRect.ToQRect());
        DrawOverlayObject(painter, object, context);
    }
    EXPECT_EQ(shown, want);
}

namespace
{
// A two-frame enhanced file whose geometry lives only in its functional groups: frame 0 with
// 0.5 mm between rows and 0.25 mm between columns and the shared axial orientation, frame 1 with
// 0.3 / 0.7 mm and a sagittal orientation of its own.
bool WriteEnhancedFile(const QString& path)
{
    return pyfixture::Run(R"PY(
ds = base(60, 80, 8, 0)
ds.InstanceNumber = 1
ds.SeriesNumber = 1
ds.WindowCenter = 128
ds.WindowWidth = 256
ds.NumberOfFrames = 2
orientation = Dataset()
orientation.ImageOrientationPatient = [1, 0, 0, 0, 1, 0]
shared = Dataset()
shared.PlaneOrientationSequence = Sequence([orientation])
ds.SharedFunctionalGroupsSequence = Sequence([shared])
frames = []
for spacing, own in (([0.5, 0.25], None), ([0.3, 0.7], [0, 1, 0, 0, 0, -1])):
    measures = Dataset()
    measures.PixelSpacing = spacing
    item = Dataset()
    item.PixelMeasuresSequence = Sequence([measures])
    if own:
        plane = Dataset()
        plane.ImageOrientationPatient = own
        item.PlaneOrientationSequence = Sequence([plane])
    frames.append(item)
ds.PerFrameFunctionalGroupsSequence = Sequence(frames)
ds.PixelData = bytes(80 * 60 * 2)
save(ds, sys.argv[1])
)PY", {path});
}

// pydicom's reading of each frame of such a file: the length of the segment (dx, dy) in mm by
// hypot(dx x column spacing, dy x row spacing), then the edge letters (left, right, top, bottom)
// of the frame's orientation: the right (bottom) edge faces where the row (column) vector points,
// x toward the patient's left, y toward the back, z toward the head; letters in x, y, z order.
QStringList PydicomFrames(const QString& path, QPoint d)
{
    QByteArray out;
    if (!pyfixture::Run(R"PY(
ds = pydicom.dcmread(sys.argv[1])
dx, dy = float(sys.argv[2]), float(sys.argv[3])
shared = ds.SharedFunctionalGroupsSequence[0]
def letters(vector):
    names = (('R', 'L'), ('A', 'P'), ('F', 'H'))  # the negative and positive ends of x, y, z
    toward = ''.join(names[i][1 if vector[i] > 0 else 0] for i in range(3) if abs(vector[i]) > 0.001)
    away = ''.join(names[i][0 if vector[i] > 0 else 1] for i in range(3) if abs(vector[i]) > 0.001)
    return away, toward
for item in ds.PerFrameFunctionalGroupsSequence:
    row, column = (float(v) for v in item.PixelMeasuresSequence[0].PixelSpacing)
    plane = item.PlaneOrientationSequence[0] if 'PlaneOrientationSequence' in item else shared.PlaneOrientationSequence[0]
    cosines = [float(v) for v in plane.ImageOrientationPatient]
    left, right = letters(cosines[:3])
    top, bottom = letters(cosines[3:])
    print(' %.2fmm ' % float(np.hypot(dx * column, dy * row)) + '|' + ','.join((left, right, top, bottom)))
)PY", {path, QString::number(d.x()), QString::number(d.y())}, &out))
        return {};
    return QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts);
}
} // namespace

// Each frame of an enhanced file is measured with its own spacing and lettered with its own
// orientation: on the view, in the printed and exported frame (the document's drawing options),
// and in a tile beside another frame.
TEST_F(MeasureTools, EnhancedFileFramesUseTheirOwnFunctionalGroups)
{
    OpenView s;
    const QString path = s.dir.filePath(QStringLiteral("enhanced.dcm"));
    ASSERT_TRUE(WriteEnhancedFile(path));
    const QPoint a(10, 10), b(50, 40);
    const QStringList want = PydicomFrames(path, b - a);
    ASSERT_EQ(want.size(), 2);
    ASSERT_TRUE(LoadFolderSeries(s.doc, s.tree, s.dir.path()));
    ASSERT_EQ(s.doc.GetSeries().GetFrameCount(), 2u);
    s.view = std::make_unique<COrlinDICOMView>(&s.doc);
    ShowView(*s.view, 340, 260);
    s.view->SetMeasurementUnits(0);
    GetAppState().toolMode = kToolDistance;
    for (std::uint32_t frame : {0u, 1u}) {
        SCOPED_TRACE(frame);
        s.doc.GoToFrame(frame);
        ASSERT_EQ(s.doc.GetSeries().GetCurrentFrame(), frame);
        s.Click(a);
        s.Click(b);
        ASSERT_EQ(s.List().GetCount(), 1);
        const QString label = want[int(frame)].section('|', 0, 0);
        EXPECT_EQ(s.view->MeasurementLabel(*s.List().GetObject(0)).join('|'), label);
        EXPECT_EQ(FormatDistanceLabel(*s.List().GetObject(0), s.doc.MakeOverlayDrawOptions()).first, label);
        const CDicomFile* file = s.doc.GetSeries().GetFileOfFrame(frame);
        ASSERT_NE(file, nullptr);
        const OverlayTextLayout layout = LayoutOverlayText(*file, std::int32_t(frame), 128, 256, QRect(0, 0, 400, 300),
                                                           1.0, s.doc.GetSeries().GetFrameInFile(frame));
        ASSERT_GE(layout.items.size(), 4u);
        // Placed top, left, bottom, right.
        const QString letters = layout.items[1].text + ',' + layout.items[3].text + ',' + layout.items[0].text + ','
            + layout.items[2].text;
        EXPECT_EQ(letters, want[int(frame)].section('|', 1, 1));
        // The view drew just these texts: drawing them again over its picture changes nothing.
        const QImage shown = s.view->RenderClient().convertToFormat(QImage::Format_RGB32);
        QImage again = shown;
        {
            const MCViewTile* tile = s.view->Model().Tile(0);
            ASSERT_NE(tile, nullptr);
            QPainter painter(&again);
            DrawOverlayText(*file, painter, std::int32_t(frame), s.doc.GetFrameWindowCenter(frame),
                            s.doc.GetFrameWindowWidth(frame), tile->destination.ToQRect(),
                            std::min(s.view->Model().GetFitZoom(0), tile->Zoom()), s.doc.GetSeries().GetFrameInFile(frame));
        }
        EXPECT_EQ(again, shown);
    }

    // Two tiles: the first one's frame looks the same whether its tile or the other is current.
    s.view->SetLayoutMode(1);
    s.view->SelectTileLayout(1);
    s.view->SetTileGrid(2, 1, 1);
    ASSERT_EQ(s.view->GetTileCount(), 2);
    s.doc.GoToFrame(0);
    const QRect tile = s.view->Model().Tile(0)->tileRect.ToQRect();
    const QImage withOwn = s.view->RenderClient().copy(tile);
    s.doc.GoToFrame(1);
    ASSERT_EQ(s.doc.GetSeries().GetCurrentFrame(), 1u);
    EXPECT_EQ(s.view->RenderClient().copy(tile), withOwn);
}
