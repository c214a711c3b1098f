// Drawing of annotations and measurements: distance labels in every unit against python, the
// arrow head, exact pictures of the pieces without text, the label's gap and upright rule, and
// the angle arc inside its angle (checked against numpy).
#include "document/OverlayDrawing.h"
#include "document/MCOverlayList.h"

#include "common/GuiApp.h"
#include "common/PythonReference.h"
#include "common/ScopedServices.h"

#include <dicom/CDicomHeader.h>
#include <dicom/CUltrasoundRegion.h>

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

namespace {

// A header with ultrasound regions given directly.
class RegionHeader : public CDicomHeader
{
public:
    // Appends one region that has only its units and deltas set. The distance cases number regions
    // from one: region 1 is the first added, 0 picks none, and a number past the end also picks
    // none.
    void AddRegion(uint16_t unitsX, uint16_t unitsY, double deltaX, double deltaY)
    {
        CUltrasoundRegion region;
        region.physicalUnitsX = unitsX;
        region.physicalUnitsY = unitsY;
        region.physicalDeltaX = deltaX;
        region.physicalDeltaY = deltaY;
        m_ultrasoundRegions.push_back(region);
    }
};

// Builds a distance measurement from p0 to p1 in red. It fixes the face and the 12-pixel font
// height so that label sizes and layouts are the same from run to run. The default region 0 picks
// no ultrasound region.
MCOverlayObject Distance(QPoint p0, QPoint p1, int region = 0)
{
    MCOverlayDefaults d;
    d.measFace = QStringLiteral("DejaVu Sans");
    MCOverlayObject o(MCOverlayObject::TypeDistance, d);
    o.fontHeight = 12;
    o.points = {p0, p1};
    o.ultrasoundRegion = region;
    o.color = 0xFF0000;
    return o;
}

// The background must be pure black, because Lit counts every other colour as drawn.
QImage Blank(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::black);
    return image;
}

// Collects the coordinates of every pixel that is not pure black. An ordered set lets a whole
// picture be compared at once with a set built by AddRect.
std::set<std::pair<int, int>> Lit(const QImage& image)
{
    std::set<std::pair<int, int>> lit;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != qRgb(0, 0, 0))
                lit.insert({x, y});
    return lit;
}

// Both corners are inclusive, so AddRect(s, 0, 0, 2, 2) adds nine pixels.
void AddRect(std::set<std::pair<int, int>>& set, int x0, int y0, int x1, int y1)
{
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            set.insert({x, y});
}

} // namespace

TEST(OverlayDrawing, DistanceLabelsInEveryUnit)
{
    // The regions are numbered 1, 2 and 3 in the cases below, in the order they are added.
    RegionHeader header;
    header.AddRegion(3, 3, 0.02, 0.03);  // cm both ways
    header.AddRegion(3, 4, 0.02, 0.5);   // cm across, seconds down
    // With zero deltas a pixel counts as 1 cm, so the 3-4 segment reads 5.0000cm.
    header.AddRegion(3, 3, 0.0, 0.0);    // no delta: 1 per pixel
    // units picks the unit, sx and sy are the column and row spacings, and ultrasound turns on
    // region units. first and second are the expected label texts; second is filled only when a
    // region measures two different quantities.
    struct Case
    {
        QPoint p0, p1;
        int units;
        double sx, sy;
        bool ultrasound;
        int region;
        const char16_t* first;
        const char16_t* second;
    } cases[] = {
        {{0, 0}, {3, 4}, 0, 0.5, 0.5, false, 0, u" 2.50mm ", u""},
        {{0, 0}, {3, 4}, 1, 0.5, 0.5, false, 0, u" 0.25cm ", u""},
        {{0, 0}, {3, 4}, 2, 0.5, 0.5, false, 0, u" 5px ", u""},
        {{0, 0}, {3, 4}, -1, 0.5, 0.5, false, 0, u" 2.50mm ", u""},
        {{0, 0}, {3, 4}, 0, 0.0, 0.5, false, 0, u" 5.00mm ", u""}, // one spacing missing: pixels
        {{0, 0}, {3, 4}, 3, 0.5, 0.5, false, 0, u" 5px ", u""},     // region units need ultrasound
        {{0, 0}, {100, 0}, 3, 0, 0, true, 1, u" 2.0000cm ", u""},
        {{0, 0}, {0, 10}, 3, 0, 0, true, 1, u" 0.3000cm ", u""},
        {{0, 0}, {30, 40}, 3, 0, 0, true, 2, u" 0.6000cm ", u" 20.0000sec "},
        {{0, 0}, {0, 40}, 3, 0, 0, true, 2, u" 20.0000sec ", u""},
        {{0, 0}, {3, 4}, 3, 0, 0, true, 3, u" 5.0000cm ", u""},
        {{0, 0}, {3, 4}, 3, 0, 0, true, 0, u" 5.00px ", u""},   // no region chosen
        {{0, 0}, {3, 4}, 3, 0, 0, true, 9, u" 5.00px ", u""},   // a region that is not there
        {{0, 0}, {1, 1}, 2, 0, 0, false, 0, u" 1px ", u""},
    };
    // Worked numbers: (0,0) to (3,4) at 0.5 spacing is hypot(1.5, 2) = 2.5 mm, or 0.25 cm, or 5
    // px. With one spacing zero, the pixel length 5 is shown as mm. Under region 2, 30 columns at
    // 0.02 give 0.6 cm, and 40 rows at 0.5 give 20 sec.
    for (const Case& c : cases) {
        OverlayDrawOptions options;
        options.units = c.units;
        options.spacingX = c.sx;
        options.spacingY = c.sy;
        options.ultrasound = c.ultrasound;
        // Every case gets the header. Its regions matter only when ultrasound is set and units is
        // 3. Without a usable region, ultrasound falls back to pixels with two decimals (" 5.00px
        // "), not the whole number shown for units 2.
        options.header = &header;
        const DistanceLabel label = FormatDistanceLabel(Distance(c.p0, c.p1, c.region), options);
        EXPECT_EQ(label.first, QString::fromUtf16(c.first)) << "units " << c.units << " region " << c.region;
        EXPECT_EQ(label.second, QString::fromUtf16(c.second)) << "units " << c.units << " region " << c.region;
    }
    // Ultrasound units without a file for the frame: no text.
    OverlayDrawOptions noFile;
    // The header is left unset, so no region can be looked up and the label is empty.
    noFile.units = 3;
    noFile.ultrasound = true;
    EXPECT_TRUE(FormatDistanceLabel(Distance({0, 0}, {3, 4}, 1), noFile).first.isEmpty());

    // Random lengths with different row and column spacings against python's formatting.
    std::mt19937 rng(5);
    // The fixed seed 5 makes the 60 segments the same on every run. The spacings below differ, so
    // swapping the x and y spacing would change the lengths.
    std::uniform_int_distribution<int> coord(-300, 300);
    std::vector<std::array<int, 4>> points;
    QByteArray input;
    for (int i = 0; i < 60; ++i) {
        points.push_back({coord(rng), coord(rng), coord(rng), coord(rng)});
        const auto& p = points.back();
        input += QByteArray::number(p[0]) + ' ' + QByteArray::number(p[1]) + ' ' + QByteArray::number(p[2]) + ' '
            + QByteArray::number(p[3]) + '\n';
    }
    // For each line the script prints three fields split by '|'. They are the length in mm with
    // 0.7 on x and 0.3 on y, the same length divided by 10 in cm, and the pixel length rounded
    // half up.
    const QString script = QStringLiteral(R"(
import sys, numpy as np
for line in sys.stdin:
    x0, y0, x1, y1 = map(float, line.split())
    mm = np.hypot((x1 - x0) * 0.7, (y1 - y0) * 0.3)
    print(' %.2fmm | %.2fcm | %dpx ' % (mm, mm / 10, np.trunc(np.hypot(x1 - x0, y1 - y0) + 0.5)))
)");
    // The trailing newline leaves one extra empty element after the split, hence at least, not
    // equal.
    const QList<QByteArray> lines = pyref::Run(script, input).split('\n');
    ASSERT_GE(lines.size(), qsizetype(points.size()));
    for (size_t i = 0; i < points.size(); ++i) {
        // Python's fields carry the spaces around the '|'. They are trimmed here and padded again
        // to the single spaces the label uses.
        const QStringList expected = QString::fromLatin1(lines[qsizetype(i)]).split(u'|');
        ASSERT_EQ(expected.size(), 3);
        const auto& p = points[i];
        for (int units = 0; units < 3; ++units) {
            OverlayDrawOptions options;
            options.units = units;
            options.spacingX = 0.7; // between columns
            options.spacingY = 0.3; // between rows
            const QString want = expected[units].trimmed();
            EXPECT_EQ(FormatDistanceLabel(Distance({p[0], p[1]}, {p[2], p[3]}), options).first,
                      QStringLiteral(" %1 ").arg(want));
        }
    }
}

TEST(OverlayDrawing, ArrowHeadCorners)
{
    // Worked case: the arrow runs right from (100,100), so the base lies 14 pixels back along the
    // shaft at x = 114. The corners sit 8 pixels to each side, at y = 92 and 108. At scale 2 these
    // become 28 and 16: x = 128 and y = 84 and 116.
    EXPECT_EQ(ArrowHeadPolygon({100, 100}, {200, 100}), (std::array<QPoint, 3>{QPoint(100, 100), QPoint(114, 92), QPoint(114, 108)}));
    // A view at zoom 2 draws the same head twice as large.
    EXPECT_EQ(ArrowHeadPolygon({100, 100}, {200, 100}, 2.0),
              (std::array<QPoint, 3>{QPoint(100, 100), QPoint(128, 84), QPoint(128, 116)}));
    // Four scales, including fractional ones, test the rounding of the scaled offsets.
    std::mt19937 rng(9);
    std::uniform_int_distribution<int> coord(-100, 100);
    const double scales[] = {1.0, 2.0, 0.25, 3.7};
    std::vector<std::array<int, 4>> arrows;
    QByteArray input;
    while (arrows.size() < 80) {
        const std::array<int, 4> a = {coord(rng), coord(rng), coord(rng), coord(rng)};
        // A zero-length arrow has no direction, so it is skipped.
        if (a[0] == a[2] && a[1] == a[3])
            continue;
        arrows.push_back(a);
        // The scale is indexed after push_back, so arrow i uses scales[(i + 1) % 4], the same
        // index used when checking it.
        input += QByteArray::number(a[0]) + ' ' + QByteArray::number(a[1]) + ' ' + QByteArray::number(a[2]) + ' '
            + QByteArray::number(a[3]) + ' ' + QByteArray::number(scales[arrows.size() % 4]) + '\n';
    }
    // The head: 14 pixels back along the shaft, 8 to each side, both times the scale, rounded half
    // up (C library maths).
    const QString script = QStringLiteral(R"(
import sys, math
r = lambda v: math.trunc(v + 0.5)
for line in sys.stdin:
    x0, y0, x1, y1, k = map(float, line.split())
    deg = math.atan2(y0 - y1, x1 - x0) * 57.29577951308232 if x0 != x1 else (90.0 if y1 < y0 else -90.0)
    t = deg * 0.017453277777777776
    c, s = math.cos(t), math.sin(t)
    bx, by = r(c * (14 * k) + x0), r(y0 - s * (14 * k))
    print(r(bx - 8 * k * s), r(by - 8 * k * c), r(bx + 8 * k * s), r(by + 8 * k * c))
)");
    // The script gives one row per arrow: the two base corners as four rounded numbers.
    const auto rows = pyref::Numbers(pyref::Run(script, input));
    ASSERT_EQ(rows.size(), qsizetype(arrows.size()));
    for (size_t i = 0; i < arrows.size(); ++i) {
        const auto& a = arrows[i];
        const auto head = ArrowHeadPolygon({a[0], a[1]}, {a[2], a[3]}, scales[(i + 1) % 4]);
        // The tip is always the first point, unchanged.
        EXPECT_EQ(head[0], QPoint(a[0], a[1]));
        EXPECT_EQ(head[1], QPoint(int(rows[i][0]), int(rows[i][1]))) << i;
        EXPECT_EQ(head[2], QPoint(int(rows[i][2]), int(rows[i][3]))) << i;
    }
}

TEST(OverlayDrawing, ArrowPicture)
{
    guiapp::Ensure();
    MCOverlayObject arrow(MCOverlayObject::TypeArrow, MCOverlayDefaults());
    // The head is drawn at the first point (4,12) and the shaft ends at the second (30,12).
    arrow.points = {QPoint(4, 12), QPoint(30, 12)};
    arrow.color = 0x3060C0;
    QImage image = Blank(40, 26);
    {
        QPainter painter(&image);
        DrawArrowAnnotations(painter, std::span(&arrow, 1), OverlayDrawOptions());
    }
    const auto lit = Lit(image);
    // Every lit pixel has exactly the arrow's colour, so no edge is blended with the background.
    for (const auto& [x, y] : lit)
        ASSERT_EQ(image.pixel(x, y), qRgb(0x30, 0x60, 0xC0));
    // The shaft behind the head: 4 pixels wide (rows 10..13), flat end at x = 30.
    std::set<std::pair<int, int>> shaftPart;
    // The head's base is at x = 4 + 14 = 18, so pixels right of x = 19 can only belong to the
    // shaft.
    for (const auto& p : lit)
        if (p.first > 19)
            shaftPart.insert(p);
    std::set<std::pair<int, int>> expectedShaft;
    // The shaft ends at column 29; the endpoint column 30 stays dark.
    AddRect(expectedShaft, 20, 10, 29, 13);
    EXPECT_EQ(shaftPart, expectedShaft);
    // The head (tip (4,12), base (18,4)-(18,20)): every pixel whose centre is inside is lit, and
    // nothing lies more than one pixel outside the head or the shaft.
    const auto side = [](double ax, double ay, double bx, double by, double px, double py) {
        // The 2D cross product. For this triangle's order it is positive on the inside; for
        // example the centroid against the first edge gives 74.
        return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
    };
    const double tri[3][2] = {{4, 12}, {18, 4}, {18, 20}};
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Pixels are tested at their centres.
            const double px = x + 0.5, py = y + 0.5;
            double minSide = 1e9;
            bool inside = true;
            for (int k = 0; k < 3; ++k) {
                const double* a = tri[k];
                const double* b = tri[(k + 1) % 3];
                const double len = std::hypot(b[0] - a[0], b[1] - a[1]);
                // The cross product divided by the edge length is the signed distance from that
                // edge. The smallest of the three is how far the pixel lies outside the head when
                // it is negative.
                const double s = side(a[0], a[1], b[0], b[1], px, py) / len; // signed distance
                inside = inside && s > 0.0;
                minSide = std::min(minSide, s);
            }
            // The shaft rectangle starts at the tip's x, so it also covers the pixels under the
            // head.
            const bool inShaft = x >= 4 && x <= 29 && y >= 10 && y <= 13;
            if (inside) {
                EXPECT_TRUE(lit.count({x, y})) << "head pixel " << x << "," << y;
            }
            if (lit.count({x, y}) && !inShaft) {
                // A lit pixel outside the shaft may reach at most 1.5 pixels beyond an edge of the
                // head, allowing for how the filled edge is rounded to pixels.
                EXPECT_GT(minSide, -1.5) << "stray pixel " << x << "," << y;
            }
        }
    }
    // The origin moves the whole arrow.
    arrow.origin = QPoint(3, 5);
    QImage moved = Blank(40, 26);
    {
        QPainter painter(&moved);
        DrawArrowAnnotations(painter, std::span(&arrow, 1), OverlayDrawOptions());
    }
    // Shifting by the origin moves the whole picture: the moved image from (3,5) matches the first
    // image from (0,0) over a 37 by 21 area.
    EXPECT_EQ(moved.copy(3, 5, 37, 21), image.copy(0, 0, 37, 21));
}

TEST(OverlayDrawing, DistanceWithoutTextIsAnExactPicture)
{
    guiapp::Ensure();
    // Ultrasound units with no file for the frame: squares and the line, no label.
    OverlayDrawOptions options;
    // Ultrasound units with no header give an empty label, so the picture has no text and can be
    // predicted pixel for pixel.
    options.units = 3;
    options.ultrasound = true;
    struct Case
    {
        QPoint p0, p1;
    } cases[] = {{{10, 10}, {40, 10}}, {{40, 10}, {10, 10}}, {{20, 5}, {20, 45}}, {{20, 45}, {20, 5}}};
    for (const Case& c : cases) {
        const MCOverlayObject d = Distance(c.p0, c.p1);
        QImage image = Blank(50, 50);
        {
            QPainter painter(&image);
            DrawDistanceMeasurements(painter, std::span(&d, 1), options);
        }
        std::set<std::pair<int, int>> expected;
        // Each end square is 7 by 7, centred on its point.
        AddRect(expected, c.p0.x() - 3, c.p0.y() - 3, c.p0.x() + 3, c.p0.y() + 3);
        AddRect(expected, c.p1.x() - 3, c.p1.y() - 3, c.p1.x() + 3, c.p1.y() + 3);
        // A horizontal or vertical one-pixel line is exactly the bounding rectangle of its two
        // ends.
        AddRect(expected, std::min(c.p0.x(), c.p1.x()), std::min(c.p0.y(), c.p1.y()), std::max(c.p0.x(), c.p1.x()),
                std::max(c.p0.y(), c.p1.y()));
        EXPECT_EQ(Lit(image), expected) << c.p0.x() << "," << c.p0.y() << " -> " << c.p1.x() << "," << c.p1.y();
        EXPECT_EQ(image.pixel(c.p0), qRgb(0xFF, 0, 0));
    }
    // Switched off, nothing is drawn.
    options.showMeasurements = false;
    const MCOverlayObject d = Distance({10, 10}, {40, 10});
    QImage image = Blank(50, 50);
    {
        QPainter painter(&image);
        DrawDistanceMeasurements(painter, std::span(&d, 1), options);
    }
    EXPECT_TRUE(Lit(image).empty());
}

TEST(OverlayDrawing, DistanceLabelSitsInAGapOrBesideTheLine)
{
    guiapp::Ensure();
    OverlayDrawOptions options;
    // Units 2 gives whole pixels, so the 200-pixel segment is labelled " 200px ".
    options.units = 2;
    // Long: the line breaks around the label, the gap centred on the segment.
    const DistanceLayout longOne = LayoutDistance(Distance({20, 50}, {220, 50}), options);
    ASSERT_EQ(longOne.lines.size(), 2u);
    EXPECT_EQ(longOne.lines[0].p1(), QPoint(20, 50));
    EXPECT_EQ(longOne.lines[1].p2(), QPoint(220, 50));
    const int gapStart = longOne.lines[0].p2().x();
    const int gapEnd = longOne.lines[1].p1().x();
    // The margins on both sides of the gap are equal.
    EXPECT_EQ(gapStart - 20, 220 - gapEnd);
    EXPECT_EQ(longOne.label.first, QStringLiteral(" 200px "));
    // The label starts at the gap, half its height above the line.
    EXPECT_EQ(longOne.firstStart.x(), gapStart);
    EXPECT_LT(longOne.firstStart.y(), 50);
    EXPECT_DOUBLE_EQ(longOne.angle, 0.0);
    // Short: the whole line, the label beside it.
    const DistanceLayout shortOne = LayoutDistance(Distance({20, 50}, {40, 50}), options);
    ASSERT_EQ(shortOne.lines.size(), 1u);
    EXPECT_EQ(shortOne.lines[0], QLine(QPoint(20, 50), QPoint(40, 50)));
    EXPECT_GT(shortOne.firstStart.y(), 50);
    // Drawn from right to left, or upward: the same label, upright.
    struct Pair
    {
        QPoint a, b;
    } pairs[] = {{{20, 50}, {220, 50}}, {{30, 30}, {200, 150}}, {{50, 20}, {70, 200}}, {{10, 10}, {25, 12}}};
    for (const Pair& p : pairs) {
        const DistanceLayout forward = LayoutDistance(Distance(p.a, p.b), options);
        const DistanceLayout backward = LayoutDistance(Distance(p.b, p.a), options);
        // The angle stays within -90 to 90 degrees so the text is never upside down. Swapping the
        // endpoints must give the identical layout.
        EXPECT_GE(forward.angle, -90.0);
        EXPECT_LE(forward.angle, 90.0);
        EXPECT_EQ(backward.angle, forward.angle);
        EXPECT_EQ(backward.firstStart, forward.firstStart);
        EXPECT_EQ(backward.lines, forward.lines);
    }
}

TEST(OverlayDrawing, AngleArcLiesInsideTheAngle)
{
    // For random angles: the sweep equals the unsigned angle between the legs (numpy), and the
    // middle of the arc points between them.
    std::mt19937 rng(21);
    // The fixed seed 21 gives the same 150 drawn triangles on every run.
    std::uniform_int_distribution<int> coord(-80, 80);
    struct Tri
    {
        QPoint v, a, b;
    };
    std::vector<Tri> tris;
    std::vector<AngleArc> arcs;
    QByteArray input;
    while (tris.size() < 150) {
        const Tri t{{coord(rng), coord(rng)}, {coord(rng), coord(rng)}, {coord(rng), coord(rng)}};
        // v is the vertex and a and b end the two legs. Triangles whose arc is not drawn, such as
        // ones with overlapping legs, are skipped.
        const AngleArc arc = ComputeAngleArc(t.v, t.a, t.b);
        if (!arc.drawn)
            continue;
        tris.push_back(t);
        arcs.push_back(arc);
        // The middle of the arc is its start plus half its sweep, converted from degrees to
        // radians for the script.
        const double mid = (arc.start + arc.sweep / 2) * 3.141592653589793 / 180;
        // Seventeen significant digits give python the same double.
        input += QByteArray::number(t.v.x()) + ' ' + QByteArray::number(t.v.y()) + ' ' + QByteArray::number(t.a.x()) + ' '
            + QByteArray::number(t.a.y()) + ' ' + QByteArray::number(t.b.x()) + ' ' + QByteArray::number(t.b.y()) + ' '
            + QByteArray::number(mid, 'g', 17) + '\n';
    }
    // Arc angles turn clockwise on screen, i.e. counter-clockwise in y-down image coordinates.
    const QString script = QStringLiteral(R"(
import sys, numpy as np
def ang(u, w):
    return np.degrees(abs(np.arctan2(u[0] * w[1] - u[1] * w[0], u @ w)))
for line in sys.stdin:
    vx, vy, ax, ay, bx, by, mid = map(float, line.split())
    u = np.array([ax - vx, ay - vy]); w = np.array([bx - vx, by - vy])
    m = np.array([np.cos(mid), np.sin(mid)])
    print('%.12f %.12f %.12f' % (ang(u, w), ang(u, m), ang(w, m)))
)");
    // Each row holds the angle between the legs, then the angle from each leg to the arc's middle,
    // all unsigned and in degrees.
    const auto rows = pyref::Numbers(pyref::Run(script, input));
    ASSERT_EQ(rows.size(), qsizetype(tris.size()));
    for (size_t i = 0; i < tris.size(); ++i) {
        EXPECT_NEAR(arcs[i].sweep, rows[i][0], 1e-6) << i;
        // Both halves equal half the sweep only when the middle points between the legs. A middle
        // pointing away from the angle would give 180 minus half.
        EXPECT_NEAR(rows[i][1], rows[i][0] / 2, 1e-6) << i;
        EXPECT_NEAR(rows[i][2], rows[i][0] / 2, 1e-6) << i;
        // The arc's bounds are a 60 by 60 square centred on the vertex: radius 30, whatever the
        // leg lengths.
        EXPECT_EQ(arcs[i].bounds, QRectF(tris[i].v.x() - 30, tris[i].v.y() - 30, 60, 60));
    }
    // Overlapping legs: no arc.
    EXPECT_FALSE(ComputeAngleArc({50, 50}, {100, 50}, {90, 50}).drawn);
}

TEST(OverlayDrawing, AnglePictureDrawsTheArcBetweenTheLegs)
{
    guiapp::Ensure();
    MCOverlayObject angle(MCOverlayObject::TypeAngle, MCOverlayDefaults());
    // The vertex is (40,60). One leg goes 50 pixels right and the other 50 pixels up in y-down
    // coordinates.
    angle.points = {QPoint(40, 60), QPoint(90, 60), QPoint(40, 10)}; // legs right and up
    angle.color = 0x00FF00;
    QImage image = Blank(100, 100);
    {
        QPainter painter(&image);
        DrawAngleMeasurements(painter, std::span(&angle, 1), OverlayDrawOptions());
    }
    int arcPixels = 0;
    for (const auto& [x, y] : Lit(image)) {
        // The offset is measured from the vertex to the pixel centre.
        const double dx = x + 0.5 - 40, dy = y + 0.5 - 60;
        const double r = std::hypot(dx, dy);
        // The legs are one pixel wide, along row 60 and column 40.
        const bool onLegs = (y == 60 && x >= 40) || (x == 40 && y <= 60);
        // The 7 by 7 squares at the far ends of the legs.
        const bool inSquares = (std::abs(x - 90) <= 3 && std::abs(y - 60) <= 3) || (std::abs(x - 40) <= 3 && std::abs(y - 10) <= 3);
        if (onLegs || inSquares)
            continue;
        // Everything else is the arc: radius 30, in the upper-right quarter.
        EXPECT_NEAR(r, 30.0, 1.5) << x << "," << y;
        // Upper right in image coordinates means dx is not negative and dy is not positive. Each
        // limit allows one pixel of slack.
        EXPECT_GE(dx, -1.0) << x << "," << y;
        EXPECT_LE(dy, 1.0) << x << "," << y;
        ++arcPixels;
    }
    EXPECT_GT(arcPixels, 30); // a quarter circle of radius 30 is about 47 pixels long
    for (const auto& [x, y] : Lit(image))
        EXPECT_EQ(image.pixel(x, y), qRgb(0, 0xFF, 0));
}

TEST(OverlayDrawing, SwitchesAndTheEntryPoint)
{
    guiapp::Ensure();
    // The scoped services hold the application state that FromAppState reads below.
    ScopedServices services;
    MCOverlayDefaults d;
    d.annoFace = QStringLiteral("DejaVu Sans");
    MCOverlayList list;
    list.SetDefaults(d);
    list.SetImageSize(120, 80);
    list.SetDefaultFontHeight(14);
    // The text's origin is its top-left corner at (60,40). This keeps it in rows 40 and below,
    // away from the arrow.
    MCOverlayObject* text = list.AddText(QStringLiteral("Hi"));
    text->origin = QPoint(60, 40);
    // The arrow runs along row 5 with its head at (5,5). The head spans rows 5 ± 8, so nothing of
    // the arrow reaches row 40.
    list.AddArrow(5, 5, 40, 5);
    const auto draw = [&list](const OverlayDrawOptions& options) {
        QImage image = Blank(120, 80);
        QPainter painter(&image);
        DrawOverlayObjects(painter, list, options);
        // Painting is ended before the image is returned, so the returned copy holds the finished
        // drawing.
        painter.end();
        return image;
    };
    // With annotations off, neither the text nor the arrow is drawn.
    services.state.showAnnotations = 0;
    EXPECT_TRUE(Lit(draw(OverlayDrawOptions::FromAppState())).empty());
    services.state.showAnnotations = 1;
    const QImage shown = draw(OverlayDrawOptions::FromAppState());
    // The text in its green, inside its measured box from its origin; the arrow at its row.
    const QSize extent = text->GetTextExtent();
    ASSERT_GT(extent.width(), 0);
    int textPixels = 0;
    for (const auto& [x, y] : Lit(shown)) {
        // Only the text can light pixels at row 40 and below.
        if (y >= 40) {
            EXPECT_EQ(shown.pixel(x, y), qRgb(0, 0xFF, 0));
            EXPECT_TRUE(QRect(QPoint(60, 40), extent).contains(x, y)) << x << "," << y;
            ++textPixels;
        }
    }
    EXPECT_GT(textPixels, 10);
    // (30,5) lies on the arrow's shaft, so the arrow is drawn along with the text.
    EXPECT_NE(shown.pixel(30, 5), qRgb(0, 0, 0));
}
