// Geometry of overlay objects against numpy, hit tests and their tolerances, default font
// heights, moves, the copy rules of the record, and text boxes that hold their ink.
#include "document/MCOverlayObject.h"
#include "document/OverlayFont.h"
#include "document/OverlayText.h"

#include "common/GuiApp.h"
#include "common/PythonReference.h"
#include "common/ScopedServices.h"

#include <dicom/CDicomHeader.h>
#include <dicom/CDicomTag.h>

#include <QFontInfo>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <tuple>

namespace {

// Holds a copy of one hit band's four corners, so each sampled point stays paired with the quad it
// was tested against after the arrow that built it goes out of scope.
struct Quad
{
    std::array<QPoint, 4> c;
};

// Writes the integers as one space-separated line ending in a newline, the form the Python scripts
// read with split(); for example {3, -7} gives "3 -7 \n", and split() ignores the trailing space.
QByteArray Line(std::initializer_list<long long> values)
{
    QByteArray line;
    for (long long v : values)
        line += QByteArray::number(v) + ' ';
    line += '\n';
    return line;
}

} // namespace

// Each case is a vertex and two leg ends (vx, vy, ax, ay, bx, by); the segment angle, the rounded
// distance and the calibrated distance use only the vertex and the first end.
TEST(OverlayGeometry, LengthsAndAnglesMatchNumpy)
{
    // A fixed seed makes the 400 random cases the same on every run, so a failing case number can
    // be reproduced.
    std::mt19937 rng(12);
    std::uniform_int_distribution<int> coord(-60, 60);
    // The hand-picked cases cover the edges of the rules: a zero-length first leg ({0,0,0,0,5,5}),
    // a zero-length second leg ({2,2,9,2,2,2}), all three points equal, opposite legs giving 180,
    // and vertical segments.
    std::vector<std::array<int, 6>> cases = {
        {0, 0, 10, 0, 0, -10}, {0, 0, 10, 0, 10, 10}, {0, 0, 10, 0, -10, 0}, {0, 0, 0, 0, 5, 5},
        {3, 3, 3, -7, 3, 9},   {0, 0, 0, 5, 7, 0},     {2, 2, 9, 2, 2, 2},    {0, 0, -10, 0, 0, 10},
        {5, 5, 5, 5, 5, 5},    {1, 1, 1, 1, 4, -2},
    };
    for (int i = 0; i < 400; ++i)
        cases.push_back({coord(rng), coord(rng), coord(rng), coord(rng), coord(rng), coord(rng)});
    // The script prints one row per input line in the same order, so rows[i] belongs to cases[i].
    QByteArray input;
    for (const auto& c : cases)
        input += Line({c[0], c[1], c[2], c[3], c[4], c[5]});
    // Segment angle counter-clockwise on screen (y grows downward); the unsigned angle at the
    // vertex between both legs, 0 when a leg has no length.
    const QString script = QStringLiteral(R"(
import sys, numpy as np
for line in sys.stdin:
    vx, vy, ax, ay, bx, by = map(float, line.split())
    seg = 0.0 if (vx == ax and vy == ay) else np.degrees(np.arctan2(vy - ay, ax - vx))
    u = np.array([ax - vx, vy - ay]); w = np.array([bx - vx, vy - by])
    if not u.any() or not w.any():
        ang = 0.0
    else:
        ang = np.degrees(abs(np.arctan2(u[0] * w[1] - u[1] * w[0], u @ w)))
    d = np.trunc(np.hypot(ax - vx, ay - vy) + 0.5)
    cal = np.hypot((ax - vx) * 0.3, (ay - vy) * 1.7)
    print('%.17g %.17g %.17g %.17g' % (seg, ang, d, cal))
)");
    QString error;
    const auto rows = pyref::Numbers(pyref::Run(script, input, &error));
    // A failed or crashed script returns too few rows; this check stops before indexing and shows
    // the script's error text.
    ASSERT_EQ(rows.size(), qsizetype(cases.size())) << error.toStdString();
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(testing::Message() << "case " << i << ": " << c[0] << "," << c[1] << " " << c[2] << "," << c[3]
                                        << " " << c[4] << "," << c[5]);
        EXPECT_NEAR(ComputeSegmentAngle(c[0], c[1], c[2], c[3]), rows[i][0], 1e-9);
        EXPECT_NEAR(ComputeAngleBetween({c[0], c[1]}, {c[2], c[3]}, {c[4], c[5]}), rows[i][1], 1e-9);
        // Both sides round by truncating the length plus 0.5, so they must agree exactly:
        // (0,0)-(3,4) gives 5.5, which truncates to 5, and (0,0)-(1,1) gives about 1.91, which
        // truncates to 1.
        EXPECT_EQ(ComputeRoundedDistance(c[0], c[1], c[2], c[3]), rows[i][2]);
        // This variant takes both x coordinates first and then both y coordinates, so its
        // arguments are reordered to measure the same segment.
        EXPECT_EQ(ComputeRoundedDistanceAlt(c[0], c[2], c[1], c[3]), rows[i][2]);
        // The calibrated length scales dx by 0.3 and dy by 1.7 before taking the hypotenuse, so a
        // 10-pixel horizontal segment measures 3.
        EXPECT_NEAR(ComputeCalibratedDistance(c[0], c[1], c[2], c[3], 0.3, 1.7), rows[i][3], 1e-9);
    }
    // The cases named for the label rule: a segment to the left reads 180 and its reverse 0.
    EXPECT_DOUBLE_EQ(ComputeSegmentAngle(0, 0, -10, 0), 180.0);
    EXPECT_DOUBLE_EQ(ComputeSegmentAngle(-10, 0, 0, 0), 0.0);
    // Straight up on screen has a negative y change; flipping y gives atan2(10, 0), which is 90
    // degrees.
    EXPECT_NEAR(ComputeSegmentAngle(0, 0, 0, -10), 90.0, 1e-12);
}

TEST(OverlayGeometry, PointInQuadMatchesCrossProductTest)
{
    // Bands around random segments (the quads hit tests use) and random points near them; the
    // reference is the inclusive same-side test of a convex polygon.
    std::mt19937 rng(7);
    // Random arrows with endpoints in 0..80 and band widths of 2..24 give both wide and very thin
    // quads.
    std::uniform_int_distribution<int> coord(0, 80);
    std::uniform_int_distribution<int> width(2, 24);
    std::vector<Quad> quads;
    QByteArray input;
    std::vector<QPoint> points;
    for (int q = 0; q < 40; ++q) {
        MCOverlayObject arrow(MCOverlayObject::TypeArrow, MCOverlayDefaults());
        arrow.points = {QPoint(coord(rng), coord(rng)), QPoint(coord(rng), coord(rng))};
        // Equal endpoints give no direction to build a band from, so those arrows are skipped.
        if (arrow.points[0] == arrow.points[1])
            continue;
        arrow.ComputeHitBand(width(rng));
        for (int k = 0; k < 60; ++k) {
            // The k % 20 and k % 13 offsets spread the 60 points per band around it, so many land
            // near the edges, where the inclusive rule matters.
            const QPoint p(coord(rng) - 10 + k % 20, coord(rng) - 10 + k % 13);
            quads.push_back({arrow.hitBand});
            points.push_back(p);
            const auto& c = arrow.hitBand;
            input += Line({c[0].x(), c[0].y(), c[1].x(), c[1].y(), c[2].x(), c[2].y(), c[3].x(), c[3].y(), p.x(), p.y()});
        }
    }
    // The script prints 1 inside, 0 outside, and -1 when the corners enclose zero area. A point on
    // an edge counts as inside because a zero cross product passes both sign tests.
    const QString script = QStringLiteral(R"(
import sys, numpy as np
for line in sys.stdin:
    v = np.array(list(map(float, line.split())))
    c = v[:8].reshape(4, 2); p = v[8:]
    e = np.roll(c, -1, axis=0) - c
    r = p - c
    cross = e[:, 0] * r[:, 1] - e[:, 1] * r[:, 0]
    area = np.sum(c[:, 0] * np.roll(c, -1, axis=0)[:, 1] - np.roll(c, -1, axis=0)[:, 0] * c[:, 1])
    if area == 0:
        print(-1); continue
    print(int(np.all(cross >= 0) or np.all(cross <= 0)))
)");
    QString error;
    const auto rows = pyref::Numbers(pyref::Run(script, input, &error));
    ASSERT_EQ(rows.size(), qsizetype(points.size())) << error.toStdString();
    int inside = 0;
    int compared = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        // Points tested against a degenerate band are left out, so compared counts only the rows
        // that give a real answer.
        if (rows[i][0] < 0)
            continue; // a degenerate band (too thin to have an inside)
        ++compared;
        const bool expected = rows[i][0] == 1;
        inside += expected;
        EXPECT_EQ(PointInQuad(quads[i].c, points[i].x(), points[i].y()), expected)
            << "point " << points[i].x() << "," << points[i].y() << " quad " << quads[i].c[0].x() << ","
            << quads[i].c[0].y() << " " << quads[i].c[1].x() << "," << quads[i].c[1].y() << " " << quads[i].c[2].x()
            << "," << quads[i].c[2].y() << " " << quads[i].c[3].x() << "," << quads[i].c[3].y();
    }
    // Both outcomes occur often enough for the comparison to mean something.
    EXPECT_GT(inside, compared / 20);
    EXPECT_LT(inside, compared - compared / 20);
}

TEST(OverlayGeometry, HitBandCornersFollowTheSegment)
{
    MCOverlayObject arrow(MCOverlayObject::TypeArrow, MCOverlayDefaults());
    // SetPoint rebuilds the band, as the check right after it shows. For (5,5)-(105,5) the angle
    // is 0, so sin gives 0 and cos gives 10, and the corners lie 10 pixels above and below each
    // end, in the order start-minus, end-minus, end-plus, start-plus.
    arrow.imageRect = {0, 0, 200, 200};
    arrow.SetPoint(0, 5, 5);
    arrow.SetPoint(1, 105, 5);
    const std::array<QPoint, 4> expected = {QPoint(5, -5), QPoint(105, -5), QPoint(105, 15), QPoint(5, 15)};
    EXPECT_EQ(arrow.hitBand, expected);

    // Random slanted segments against the corner formula in python (truncation toward zero).
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> coord(-50, 50);
    std::vector<MCOverlayObject> arrows;
    QByteArray input;
    while (arrows.size() < 100) {
        MCOverlayObject a(MCOverlayObject::TypeArrow, MCOverlayDefaults());
        a.SetPoint(0, coord(rng), coord(rng));
        a.SetPoint(1, coord(rng), coord(rng));
        // Pairs with equal endpoints are skipped and the loop draws again until 100 usable arrows
        // are collected.
        if (a.points[0] == a.points[1])
            continue;
        input += Line({a.points[0].x(), a.points[0].y(), a.points[1].x(), a.points[1].y()});
        arrows.push_back(a);
    }
    // A vertical segment takes ±90 degrees directly. For (0,0)-(0,10) the angle is -90, so s is
    // -10 and c is about -6e-16. The first corner's y, about -6e-16, truncates toward zero to 0
    // rather than -1, which is why truncation must match exactly.
    const QString script = QStringLiteral(R"(
import sys, math
# math (the C library) rather than numpy's vectorised trig: corners land on whole numbers, where
# one ulp decides the truncation.
for line in sys.stdin:
    x0, y0, x1, y1 = map(float, line.split())
    # degrees first, then radians, as the band is built
    t = (math.atan2(y0 - y1, x1 - x0) * 57.29577951308232 if x0 != x1 else (90.0 if y1 < y0 else -90.0)) * 0.017453292519943295
    s, c = 10 * math.sin(t), 10 * math.cos(t)
    pts = [(x0 - s, y0 - c), (x1 - s, y1 - c), (x1 + s, y1 + c), (x0 + s, y0 + c)]
    print(' '.join('%d %d' % (math.trunc(x), math.trunc(y)) for x, y in pts))
)");
    const auto rows = pyref::Numbers(pyref::Run(script, input));
    ASSERT_EQ(rows.size(), qsizetype(arrows.size()));
    for (size_t i = 0; i < arrows.size(); ++i) {
        for (int k = 0; k < 4; ++k) {
            // Corners are compared one coordinate at a time against the row's eight integers, x
            // then y for each corner in order.
            EXPECT_EQ(arrows[i].hitBand[k].x(), rows[i][2 * k]) << "arrow " << i << " corner " << k;
            EXPECT_EQ(arrows[i].hitBand[k].y(), rows[i][2 * k + 1]) << "arrow " << i << " corner " << k << " from " << arrows[i].points[0].x() << "," << arrows[i].points[0].y() << " to " << arrows[i].points[1].x() << "," << arrows[i].points[1].y();
        }
    }
}

TEST(OverlayObject, HitTestTolerances)
{
    MCOverlayObject arrow(MCOverlayObject::TypeArrow, MCOverlayDefaults());
    arrow.imageRect = {0, 0, 300, 300};
    arrow.SetPoint(0, 50, 100);
    arrow.SetPoint(1, 150, 100);
    // With the origin added the segment runs from (60,120) to (160,120). The cases show the band
    // covering y 110..130 inclusively, a few pixels past each end still hitting (57,117 and
    // 163,117) while x = 56 misses, and the unshifted point (50,100) missing.
    arrow.origin = QPoint(10, 20); // points are offset by the origin: (60,120) -> (160,120)

    MCOverlayObject angle(MCOverlayObject::TypeAngle, MCOverlayDefaults());
    angle.points = {QPoint(100, 100), QPoint(150, 100), QPoint(100, 50)};
    // The angle's cases hit three pixels from a point on each axis and miss four away. Its middle
    // of a leg (125,100) misses, and only its label box is moved by the origin: 200..230 by
    // 200..212.
    angle.origin = QPoint(200, 200); // label only: the points are not offset
    angle.textBox = {0, 0, 30, 12};

    MCOverlayObject text(MCOverlayObject::TypeText, MCOverlayDefaults());
    text.origin = QPoint(40, 40);
    // The text box spans 40..60 by 40..50 at its origin, with both the left and right edges
    // inclusive.
    text.textBox = {0, 0, 20, 10};

    struct Case
    {
        const MCOverlayObject* object;
        int x, y;
        bool hit;
    } cases[] = {
        {&arrow, 63, 123, true},   {&arrow, 57, 117, true},   {&arrow, 56, 124, false} /* left of the band */,
        {&arrow, 56, 120, false},  {&arrow, 110, 130, true} /* band edge y = 120 + 10 */,
        {&arrow, 110, 131, false}, {&arrow, 110, 110, true},  {&arrow, 110, 109, false},
        {&arrow, 50, 100, false},  {&arrow, 163, 117, true},
        {&angle, 103, 97, true},   {&angle, 104, 100, false}, {&angle, 153, 103, true}, {&angle, 100, 46, false},
        {&angle, 215, 212, true},  {&angle, 231, 205, false}, {&angle, 125, 100, false},
        {&text, 40, 40, true},     {&text, 60, 50, true},     {&text, 61, 45, false},   {&text, 39, 45, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.object->HitTest(c.x, c.y), c.hit) << "type " << c.object->type << " at " << c.x << "," << c.y;

    // Both points made equal: the old band no longer hits.
    arrow.SetPoint(1, 50, 100);
    EXPECT_FALSE(arrow.HitTest(110, 120));
    EXPECT_TRUE(arrow.HitTest(62, 122));
    EXPECT_FALSE(arrow.HitTest(10, 20));
}

TEST(OverlayObject, DefaultFontHeight)
{
    // With fontSizeType 1 the image width and the factor choose the height; for example a width of
    // 480 with factor 40 gives 12 and a width of 4000 gives 96. Factor 0 or fontSizeType 0 uses
    // annoHeight as it is.
    struct Case
    {
        int fontSizeType, factor, annoHeight, width, expected;
    } cases[] = {
        {1, 40, 12, 512, 14},  {1, 40, 12, 4000, 96}, {0, 40, 17, 512, 17}, {1, 0, 9, 512, 9},
        {1, 40, 12, 20, 1},    {1, 40, 12, 480, 12},  {1, 12, 12, 120, 10}, {1, 40, 12, 40, 2}, {1, 40, 12, 39, 1},
        {1, 40, 12, 41, 2},
    };
    for (const Case& c : cases) {
        MCOverlayDefaults d;
        d.fontSizeType = c.fontSizeType;
        d.fontSizeFactor = c.factor;
        d.annoHeight = c.annoHeight;
        MCOverlayObject arrow(MCOverlayObject::TypeArrow, d);
        // An arrow starts with no font height; it gets one only when an image rect is set.
        ASSERT_EQ(arrow.fontHeight, 0);
        arrow.SetImageRect({0, 0, c.width, 100}, d);
        EXPECT_EQ(arrow.fontHeight, c.expected) << "width " << c.width << " factor " << c.factor;
        // A height already given stays.
        arrow.SetImageRect({0, 0, c.width * 2, 100}, d);
        EXPECT_EQ(arrow.fontHeight, c.expected);
    }
}

TEST(OverlayObject, MoveStaysInsideTheImage)
{
    MCOverlayObject text(MCOverlayObject::TypeText, MCOverlayDefaults());
    text.imageRect = {0, 0, 100, 80};
    text.textBox = {0, 0, 30, 10};
    text.origin = QPoint(60, 10);
    // With origin x 60, box width 30 and image width 100, a move of 10 puts the right edge at 100,
    // outside the image, so the move is refused and the origin stays put; a move of 9 reaches 99,
    // the last column.
    EXPECT_FALSE(text.MoveBy(10, 0)); // right edge would touch x = 100
    EXPECT_EQ(text.origin, QPoint(60, 10));
    EXPECT_TRUE(text.MoveBy(9, 0));
    EXPECT_EQ(text.origin, QPoint(69, 10));
    // A zero move reports false. A move of -11 from y 10 would reach -1 and is refused, while -10
    // reaches row 0.
    EXPECT_FALSE(text.MoveBy(0, 0));
    EXPECT_FALSE(text.MoveBy(0, -11));
    EXPECT_TRUE(text.MoveBy(0, -10));

    MCOverlayObject distance(MCOverlayObject::TypeDistance, MCOverlayDefaults());
    distance.imageRect = {0, 0, 100, 80};
    distance.points = {QPoint(10, 10), QPoint(90, 70)};
    // Moving (90,70) by (9,9) lands on (99,79), the image's last pixel, so any further step right
    // fails. A move of -20 would put the first point at x -1. Refused moves leave the origin at
    // (9,9).
    EXPECT_TRUE(distance.MoveBy(9, 9));   // (99, 79) is the last pixel
    EXPECT_FALSE(distance.MoveBy(1, 0));
    EXPECT_FALSE(distance.MoveBy(-20, 0));
    EXPECT_EQ(distance.origin, QPoint(9, 9));
}

TEST(OverlayObject, InitCopyAssignAndClear)
{
    MCOverlayDefaults d;
    d.annoColor = 0x00102030; // COLORREF: red 0x30, green 0x20, blue 0x10
    d.distColor = 0x000000FF;
    d.angleColor = 0x00FF0000;
    d.lineWidth = 2;
    d.measFace = QStringLiteral("DejaVu Sans");
    const MCOverlayObject text(MCOverlayObject::TypeText, d);
    const MCOverlayObject arrow(MCOverlayObject::TypeArrow, d);
    const MCOverlayObject distance(MCOverlayObject::TypeDistance, d);
    const MCOverlayObject angle(MCOverlayObject::TypeAngle, d);
    // Colours on objects have the red and blue bytes swapped relative to the defaults: 0x00102030
    // becomes 0x00302010. Distances take distColor and angles take angleColor.
    EXPECT_EQ(text.color, 0x00302010u);
    EXPECT_EQ(arrow.color, 0x00302010u);
    EXPECT_EQ(distance.color, 0x00FF0000u);
    EXPECT_EQ(angle.color, 0x000000FFu);
    // Here a default line width of 2 gives the arrow 3 and the distance 2, while text gets none.
    // Text starts at height 10 in Verdana because annoFace is not set, and measurements use
    // measFace.
    EXPECT_EQ(arrow.lineWidth, 3);
    EXPECT_EQ(distance.lineWidth, 2);
    EXPECT_EQ(text.lineWidth, 0);
    EXPECT_FALSE(arrow.HasFont());
    EXPECT_EQ(arrow.fontHeight, 0);
    EXPECT_EQ(text.fontHeight, 10);
    EXPECT_EQ(distance.font->faceName, QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(text.font->faceName, QStringLiteral("Verdana"));
    EXPECT_EQ(text.GetPointCount(), 0);
    EXPECT_EQ(arrow.GetPointCount(), 2);
    EXPECT_EQ(angle.GetPointCount(), 3);
    // Ids come from one counter, one apart.
    EXPECT_EQ(arrow.id, text.id + 1);
    // The angle was constructed last, so its id is the counter's latest value.
    EXPECT_EQ(angle.id, MCOverlayObject::LastId());

    MCOverlayObject source(MCOverlayObject::TypeText, d);
    source.SetText(QStringLiteral("label"));
    source.ultrasoundRegion = 3;
    source.headerElement = std::make_shared<CDicomTag>(0x0010, 0x0010);
    source.hasHeaderElement = true;
    // A copy compares equal but owns its own font and text, as the edits below show, while the
    // DICOM tag pointer is shared between both.
    MCOverlayObject copy = source;
    EXPECT_EQ(copy, source);
    copy.font->faceName = QStringLiteral("other");
    copy.text = QStringLiteral("changed");
    EXPECT_EQ(source.font->faceName, QStringLiteral("Verdana"));
    EXPECT_EQ(source.text, QStringLiteral("label"));
    EXPECT_EQ(copy.headerElement.get(), source.headerElement.get()); // shared, not copied

    MCOverlayObject target(MCOverlayObject::TypeArrow, d);
    const int32_t targetId = target.id;
    // Assign copies type and text but keeps the target's id and does not carry over
    // ultrasoundRegion, which stays 0 instead of 3.
    target.Assign(source);
    EXPECT_EQ(target.id, targetId);
    EXPECT_EQ(target.ultrasoundRegion, 0);
    EXPECT_EQ(target.text, QStringLiteral("label"));
    EXPECT_EQ(target.type, MCOverlayObject::TypeText);

    // Setting empty text is refused and leaves the old text. Face names are cut to 255 characters,
    // and Clear keeps the id while dropping the type, text and font.
    EXPECT_FALSE(target.SetText(QString()));
    EXPECT_EQ(target.text, QStringLiteral("label"));
    target.SetBold(true);
    EXPECT_EQ(target.font->weight, 800);
    target.SetFaceName(QString(300, u'x'));
    EXPECT_EQ(target.font->faceName, QString(255, u'x'));
    target.Clear();
    EXPECT_EQ(target.id, targetId);
    EXPECT_EQ(target.type, 0);
    EXPECT_FALSE(target.HasText());
    EXPECT_FALSE(target.HasFont());
    // A point outside the array is ignored.
    MCOverlayObject a2 = arrow;
    // Index 2 on a two-point arrow and index -1 are out of range, so the copy stays equal to the
    // original.
    a2.SetPoint(2, 5, 5);
    a2.SetPoint(-1, 5, 5);
    EXPECT_EQ(a2, arrow);
}

TEST(OverlayObject, AngleLabelsAndLabelDirection)
{
    // Measuring text with Qt fonts needs a GUI application, so one is ensured before any label is
    // built.
    guiapp::Ensure();
    MCOverlayDefaults d;
    d.measFace = QStringLiteral("DejaVu Sans");
    struct Case
    {
        QPoint v, a, b;
        const char16_t* text;
    } cases[] = {
        {{0, 0}, {10, 0}, {0, -10}, u"90.00\u00B0"},
        {{0, 0}, {10, 0}, {10, 10}, u"45.00\u00B0"},
        {{0, 0}, {10, 0}, {-10, 0}, u"180.00\u00B0"},
        {{20, 20}, {20, 20}, {30, 0}, u"0.00\u00B0"},
    };
    for (const Case& c : cases) {
        MCOverlayObject angle(MCOverlayObject::TypeAngle, d);
        angle.fontHeight = 12;
        angle.SetPoint(0, c.v.x(), c.v.y());
        angle.SetPoint(1, c.a.x(), c.a.y());
        angle.SetPoint(2, c.b.x(), c.b.y());
        // Setting the third point builds the label with two decimals and a degree sign. A first
        // leg of zero length, as in the last case, reads 0.00.
        EXPECT_EQ(angle.text, QString::fromUtf16(c.text));
        const QSize extent = MeasureOverlayText(MakeOverlayFont(QStringLiteral("DejaVu Sans"), 12, 400, false, false),
                                                angle.text);
        EXPECT_GT(extent.width(), 0);
        // The label box starts at (0,0) and is exactly the extent of the measure font at the
        // object's height and normal weight.
        EXPECT_EQ(angle.textBox, (MCOverlayRect{0, 0, extent.width(), extent.height()}));
    }

    // A distance's label angle never reads upside down, and its band follows the label height.
    MCOverlayObject distance(MCOverlayObject::TypeDistance, d);
    distance.fontHeight = 12;
    distance.SetText(QStringLiteral("42.00"));
    distance.SetPoint(0, 100, 50);
    // A segment pointing left has a segment angle of 180; the label is turned to 0 so it does not
    // read upside down.
    distance.SetPoint(1, 20, 50);
    EXPECT_DOUBLE_EQ(distance.font->angle, 0.0);
    distance.SetPoint(1, 100, 150);
    EXPECT_NEAR(distance.font->angle, -90.0, 1e-12); // straight down: -90 is not upside down
    const int h = distance.GetTextExtent().height();
    ASSERT_GT(h, 0);
    // For this vertical segment the band's width across x is 1.2 times the label height, and its
    // length along y is the 100-pixel segment, each within one pixel.
    const int width = int(1.2 * h);
    EXPECT_NEAR(distance.hitBand[0].x() - distance.hitBand[3].x(), width, 1);
    EXPECT_NEAR(distance.hitBand[1].y() - distance.hitBand[0].y(), 100, 1);
    // An arrow carries no text, so its extent is empty.
    EXPECT_EQ(MCOverlayObject(MCOverlayObject::TypeArrow, d).GetTextExtent(), QSize(0, 0));
}

TEST(OverlayObject, NewObjectsFollowTheUserOptions)
{
    ScopedServices services;
    services.options.dDistColor = MakeColorRef(0x12, 0x34, 0x56);
    services.options.dAnnoColor = MakeColorRef(0xAB, 0xCD, 0xEF);
    services.options.measFont.face = QStringLiteral("DejaVu Sans Mono");
    services.options.lineWidth = 5;
    services.options.fontSizeType = 0;
    services.options.annoFont.height = 23;
    // Objects constructed without defaults take their colour, face and line width from the options
    // held by the scoped services.
    const MCOverlayObject distance(MCOverlayObject::TypeDistance);
    EXPECT_EQ(distance.color, 0x00123456u);
    EXPECT_EQ(distance.font->faceName, QStringLiteral("DejaVu Sans Mono"));
    EXPECT_EQ(distance.lineWidth, 5);
    MCOverlayObject arrow(MCOverlayObject::TypeArrow);
    EXPECT_EQ(arrow.color, 0x00ABCDEFu);
    arrow.SetImageRect({0, 0, 512, 512});
    // With fontSizeType 0 the arrow's height comes directly from annoFont.height, whatever the
    // image width.
    EXPECT_EQ(arrow.fontHeight, 23);
}

// Hostile stored sizes reach new objects and the corner texts inside the range they can draw.
TEST(OverlayObject, NewObjectsTakeSizesInsideTheirRange)
{
    ScopedServices services;
    services.options.fontSizeType = 0;
    CDicomHeader header;
    // Stored values are held in range: line widths go to 1..100 and heights to 1..1000, so INT_MIN
    // and 0 give 1 and INT_MAX gives 1000 and 100. The corner text size is the held height times
    // the scale: 1000 times 2 is 2000.
    for (const auto& [stored, height, width] : {std::tuple{INT_MIN, 1, 1}, std::tuple{0, 1, 1}, std::tuple{7, 7, 7},
                                                std::tuple{500, 500, 100}, std::tuple{INT_MAX, 1000, 100}}) {
        SCOPED_TRACE(stored);
        services.options.lineWidth = stored;
        services.options.annoFont.height = stored;
        const MCOverlayObject distance(MCOverlayObject::TypeDistance);
        EXPECT_EQ(distance.lineWidth, width);
        MCOverlayObject arrow(MCOverlayObject::TypeArrow);
        arrow.SetImageRect({0, 0, 512, 512});
        EXPECT_EQ(arrow.fontHeight, height);
        EXPECT_EQ(OverlayTextSize(header, 2.0), height * 2);
    }
}

TEST(OverlayFont, FallbackFaceAndPixelHeight)
{
    guiapp::Ensure();
    struct Case
    {
        const char* face;
        int height, weight;
        bool bold;
    } cases[] = {{"No Such Face 123", 12, 400, false}, {"DejaVu Sans", 20, 800, true}, {"", 0, 700, true},
                 {"No Such Face 123", 14, 400, false}, {"DejaVu Sans", 9, 400, false}};
    for (const Case& c : cases) {
        // An unknown or empty face name resolves to DejaVu Sans, and a height of 0 gives a pixel
        // size of 1. Weights 700 and 800 read as bold, and every font has antialiasing turned off.
        const QFont font = MakeOverlayFont(QString::fromLatin1(c.face), c.height, c.weight, false, true);
        const QFontInfo info(font);
        EXPECT_EQ(info.family(), QStringLiteral("DejaVu Sans")) << c.face;
        EXPECT_EQ(info.pixelSize(), std::max(c.height, 1)) << c.face;
        EXPECT_EQ(info.bold(), c.bold) << c.face;
        EXPECT_TRUE(font.underline());
        EXPECT_TRUE(font.styleStrategy() & QFont::NoAntialias);
    }
}

// A text's box holds all the ink the object's font draws for it, at its origin: a bold text, and
// a last letter whose ink reaches past its advance (a slanted or bold "f").
TEST(OverlayObject, TextBoxHoldsItsInk)
{
    guiapp::Ensure();
    MCOverlayDefaults d;
    d.annoFace = QStringLiteral("DejaVu Sans");
    struct Case
    {
        const char* text;
        int height, weight;
        bool italic;
    } cases[] = {{"Hello World left kidney", 16, 800, false}, {"Leaf", 16, 800, true}, {"Staff", 24, 400, true},
                 {"Wolf", 40, 800, false}, {"Left kidney", 9, 400, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        MCOverlayObject text(MCOverlayObject::TypeText, d);
        text.fontHeight = c.height;
        text.font->weight = c.weight;
        text.font->italic = c.italic;
        text.SetText(QString::fromLatin1(c.text));
        // The weight and italic flag were changed directly on the font, so the label is measured
        // again before its box is used.
        text.RemeasureLabel();
        const QPoint origin(10, 10);
        text.origin = origin;
        // The image extends 40 pixels past the box; with the origin at 10, ink spilling up to 30
        // pixels beyond the box still lands in the image, where the check can see it.
        QImage drawn(text.textBox.right + 40, text.textBox.bottom + 40, QImage::Format_RGB32);
        drawn.fill(Qt::black);
        {
            QPainter painter(&drawn);
            DrawOverlayString(painter, text.GetFont(), origin, text.text, Qt::white);
        }
        QRect ink;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                if ((drawn.pixel(x, y) & 0xFFFFFF) != 0)
                    ink |= QRect(x, y, 1, 1);
        ASSERT_FALSE(ink.isEmpty());
        // The box's right and bottom edges belong to it, as in the hit test.
        const QRect box(origin + QPoint(text.textBox.left, text.textBox.top),
                        origin + QPoint(text.textBox.right, text.textBox.bottom));
        EXPECT_TRUE(box.contains(ink)) << "box " << box.right() << "," << box.bottom() << "; ink " << ink.left() << ","
                                       << ink.top() << " " << ink.right() << "," << ink.bottom();
        // The rightmost ink column must also hit, tying the box used for drawing to the one used
        // for hit tests.
        EXPECT_TRUE(text.HitTest(ink.right(), ink.center().y()));
    }
}
