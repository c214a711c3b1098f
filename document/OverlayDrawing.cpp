/*
 * Turns a frame's overlay objects into QPainter drawing in image pixels: distance labels are
 * formatted from pixel spacing or ultrasound region calibration, then laid out along their segment
 * so they read upright, while arrow heads and angle arcs are built from segment angles in degrees,
 * counter-clockwise on a y-down screen. Each Draw function returns early when its options switch
 * is off, saves the painter, turns antialiasing off, skips objects of another type or with too few
 * points, and restores the painter at the end. DrawOverlayObjects runs them in the order texts,
 * arrows, distances, angles, so later kinds paint over earlier ones.
 */
#include "document/OverlayDrawing.h"

#include "document/MCOverlayList.h"
#include "document/OverlayFont.h"
#include "dicom/CDicomHeader.h"
#include "dicom/CUltrasoundRegion.h"
#include "services/MCAppState.h"

#include <QColor>
#include <QPainter>
#include <QPen>

#include <cmath>

namespace {

constexpr double kDrawDegToRad = kShortPi / 180.0;

// Adds 0.5 and truncates toward zero, so 2.5 gives 3. Values beyond the int32 range clamp to
// INT32_MAX or INT32_MIN, and NaN fails both comparisons and gives INT32_MIN.
int32_t Round(double v)
{
    const double t = std::trunc(v + 0.5);
    if (!(t > -2147483648.0 && t < 2147483648.0))
        return t > 0 ? INT32_MAX : INT32_MIN;
    return int32_t(t);
}

// Truncates toward zero, clamping the same way as Round.
int32_t Trunc(double v)
{
    if (!(v > -2147483648.0 && v < 2147483648.0))
        return v > 0 ? INT32_MAX : INT32_MIN;
    return int32_t(v);
}

QColor Opaque(uint32_t rgb)
{
    // Forces the alpha byte to FF, so a stored colour always draws opaque whatever its top byte
    // holds.
    return QColor::fromRgb(QRgb(rgb | 0xFF000000u));
}

QFont ObjectFont(const MCOverlayObject& o)
{
    return o.GetFont();
}

QPen LinePen(const QColor& color, double width)
{
    // Flat caps end each line exactly at its end points, so a line does not reach into a label gap
    // or past an arrow tip.
    QPen pen(color, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    return pen;
}

void PrepareAliased(QPainter& painter)
{
    // With antialiasing off, lines, squares and text get hard pixel edges.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, false);
}

void FillSquare(QPainter& painter, QPoint centre, const QColor& color)
{
    // A 7x7 square from x-3 to x+3, so the point is its middle pixel.
    painter.fillRect(QRect(centre.x() - 3, centre.y() - 3, 7, 7), color);
}

QPoint Offset(const MCOverlayObject& o, int i)
{
    // The origin moves every point of the object, the same way hit tests see it.
    return o.GetPoint(i) + o.origin;
}

} // namespace

OverlayDrawOptions OverlayDrawOptions::FromAppState()
{
    const MCAppState& state = GetAppState();
    // Only the two display switches come from the state. Units stay NoView and spacing stays 0, so
    // unless the caller fills them a distance is labelled in mm at a spacing of 1.
    OverlayDrawOptions options;
    options.showAnnotations = state.showAnnotations != 0;
    options.showMeasurements = state.showMeasurements != 0;
    return options;
}

// Example: dx 30, dy 40 and spacing 0.5 in both directions give a length of 50 px and 25 mm
// calibrated. That is " 2.50cm " in Centimetres, " 50px " in Pixels, and " 25.00mm " in
// Millimetres or NoView. dy is p0.y - p1.y, so up is positive.
DistanceLabel FormatDistanceLabel(const MCOverlayObject& o, const OverlayDrawOptions& options)
{
    const QPoint p0 = Offset(o, 0);
    const QPoint p1 = Offset(o, 1);
    const double dx = double(p1.x()) - p0.x();
    const double dy = double(p0.y()) - p1.y();
    const double length = std::sqrt(dx * dx + dy * dy);
    DistanceLabel label;
    if (options.ultrasound && options.units == OverlayDrawOptions::RegionUnits) {
        // A region label with no header is empty.
        if (!options.header)
            return label;
        // ultrasoundRegion counts from 1; 0 or below means no region, and the label falls back to
        // unscaled pixels.
        const CUltrasoundRegion* region =
            o.ultrasoundRegion > 0 ? options.header->GetUltrasoundRegion(size_t(o.ultrasoundRegion - 1)) : nullptr;
        if (!region) {
            label.first = QString::asprintf(" %.2fpx ", length);
            return label;
        }
        // A zero physical delta counts as 1, leaving that axis in pixels.
        const double sx = region->physicalDeltaX != 0.0 ? region->physicalDeltaX : 1.0;
        const double sy = region->physicalDeltaY != 0.0 ? region->physicalDeltaY : 1.0;
        // With the same units on both axes, one line gives the scaled Euclidean length. Example:
        // dx 30, dy 40 and deltas 0.1 give hypot(3, 4) = 5, shown as " 5.0000" plus the unit name.
        if (region->physicalUnitsX == region->physicalUnitsY) {
            label.first = QStringLiteral(" %1%2 ")
                              .arg(QString::asprintf("%.4f", std::hypot(dx * sx, dy * sy)), region->PhysicalUnitsXName());
            return label;
        }
        // With different units, each axis is shown apart, and only when it is nonzero. A purely
        // vertical distance puts its Y line first and leaves the second line empty.
        QString a, b;
        if (dx != 0.0)
            a = QStringLiteral(" %1%2 ").arg(QString::asprintf("%.4f", std::fabs(dx) * sx), region->PhysicalUnitsXName());
        if (dy != 0.0)
            b = QStringLiteral(" %1%2 ").arg(QString::asprintf("%.4f", std::fabs(dy) * sy), region->PhysicalUnitsYName());
        if (!a.isEmpty()) {
            label.first = a;
            label.second = b;
        } else {
            label.first = b;
        }
        return label;
    }
    double sx = options.spacingX;
    double sy = options.spacingY;
    // If either spacing is 0, both become 1, so the calibrated value equals the pixel length.
    if (sx == 0.0 || sy == 0.0) {
        sx = 1.0;
        sy = 1.0;
    }
    const double calibrated = std::hypot(dx * sx, dy * sy);
    // Pixels, and any unit not handled above (such as RegionUnits on a document that is not
    // ultrasound), give the rounded pixel length.
    if (options.units == OverlayDrawOptions::Centimetres)
        label.first = QString::asprintf(" %.2fcm ", calibrated / 10.0);
    else if (options.units != OverlayDrawOptions::Millimetres && options.units != OverlayDrawOptions::NoView)
        label.first = QString::asprintf(" %dpx ", Round(length));
    else
        label.first = QString::asprintf(" %.2fmm ", calibrated);
    return label;
}

std::array<QPoint, 3> ArrowHeadPolygon(QPoint p0, QPoint p1, double scale)
{
    // The base lies 14*scale from the tip p0 toward p1. The corners sit half*scale to either side
    // of it, perpendicular to the shaft. At angle 0 and scale 1 the head is p0, p0+(14,-8) and
    // p0+(14,8).
    const double theta = ComputeSegmentAngle(p0.x(), p0.y(), p1.x(), p1.y()) * kDrawDegToRad;
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    const double length = 14 * scale;
    const double half = 8 * scale;
    const QPoint base(Round(c * length + p0.x()), Round(p0.y() - s * length));
    return {p0, QPoint(Round(base.x() - half * s), Round(base.y() - half * c)),
            QPoint(Round(base.x() + half * s), Round(base.y() + half * c))};
}

DistanceLayout LayoutDistance(const MCOverlayObject& o, const OverlayDrawOptions& options)
{
    return LayoutDistance(Offset(o, 0), Offset(o, 1), FormatDistanceLabel(o, options), ObjectFont(o));
}

// Segments pointing left (angles outside -90..90) swap their ends, so the rotated label reads left
// to right.
DistanceLayout LayoutDistance(QPoint p0, QPoint p1, const DistanceLabel& label, const QFont& font)
{
    DistanceLayout layout;
    layout.label = label;
    const double dx = double(p1.x()) - p0.x();
    const double dy = double(p0.y()) - p1.y();
    const int32_t length = Round(std::sqrt(dx * dx + dy * dy));
    double v = ComputeSegmentAngle(p0.x(), p0.y(), p1.x(), p1.y());
    if (v < -90.0 || v > 90.0) {
        std::swap(p0, p1);
        v = ComputeSegmentAngle(p0.x(), p0.y(), p1.x(), p1.y());
    }
    layout.p0 = p0;
    layout.p1 = p1;
    layout.angle = v;
    const double c = v * kDrawDegToRad;
    const double cosC = std::cos(c);
    const double sinC = std::sin(c);

    const QSize size1 = MeasureOverlayText(font, layout.label.first);
    const QSize size2 = layout.label.second.isEmpty() ? QSize(0, 0) : MeasureOverlayText(font, layout.label.second);
    const int w = std::max(size1.width(), size2.width());
    const int h = std::max(size1.height(), size2.height());

    if (layout.label.second.isEmpty()) {
        // A one-line label that fits with 4 px to spare splits the line around it. Example: length
        // 100 and w 40 give g 30, so there are pieces 30 px long at each end and a 40 px gap. The
        // label starts at u, moved half its height perpendicular so it is centred on the line.
        if (w + 4 < length) {
            const int32_t g = Trunc((length - w) * 0.5);
            const QPoint u(Round(p0.x() + g * cosC), Round(p0.y() - g * sinC));
            const QPoint e(Round(p1.x() - g * cosC), Round(p1.y() + g * sinC));
            layout.lines = {QLine(p0, u), QLine(e, p1)};
            layout.firstStart = QPoint(u.x() - Round(sinC * h / 2.0), u.y() - Round(cosC * h / 2.0));
        } else {
            // When the label does not fit, the whole line is drawn and the label is centred along
            // it but pushed half its height to the other side, below the line when it is
            // horizontal.
            layout.lines = {QLine(p0, p1)};
            const double half = (length - w) * 0.5;
            layout.firstStart = QPoint(Round(cosC * half + p0.x()) + Round(h / 2.0 * sinC),
                                       Round(p0.y() - sinC * half) + Round(cosC * h / 2.0));
        }
    } else {
        // With two lines, the whole segment is drawn. The first label line sits 2 px below the
        // segment and the second its own height plus 2 px above, each centred by its own width.
        layout.lines = {QLine(p0, p1)};
        const double h1 = (length - size1.width()) * 0.5;
        const double h2 = (length - size2.width()) * 0.5;
        layout.firstStart = QPoint(Round(p0.x() + cosC * h1) + Round(sinC * 2), Round(p0.y() - sinC * h1) + Round(cosC * 2));
        layout.secondStart = QPoint(Round(p0.x() + cosC * h2) - Round(sinC * (size2.height() + 2)),
                                    Round(p0.y() - sinC * h2) - Round(cosC * (size2.height() + 2)));
    }
    return layout;
}

AngleArc ComputeAngleArc(QPoint v, QPoint a, QPoint b)
{
    AngleArc arc;
    const double a1 = ComputeSegmentAngle(v.x(), v.y(), a.x(), a.y());
    const double a2 = ComputeSegmentAngle(v.x(), v.y(), b.x(), b.y());
    // Each leg's point at radius 30 from the vertex. When both round to the same pixel, the legs
    // look alike and no arc is made.
    const auto legPoint = [v](double angle) {
        return QPoint(Round(std::cos(angle * kDrawDegToRad) * 30 + v.x()),
                      Round(v.y() - std::sin(angle * kDrawDegToRad) * 30));
    };
    if (legPoint(a1) == legPoint(a2))
        return arc;
    // Counter-clockwise angles become clockwise ones in 0..360. The branches then pick start and
    // sweep so the sweep stays within 0..180, the inside of the legs. Example: a1 0 and a2 90 give
    // e 360 and f 270, so the arc starts at 270 and sweeps 90.
    const double e = 360.0 - (a1 < 0 ? a1 + 360.0 : a1);
    const double f = 360.0 - (a2 < 0 ? a2 + 360.0 : a2);
    if (e >= 0.0 && e < 180.0) {
        if (f - e >= 0.0 && f - e <= 180.0) {
            arc.start = e;
            arc.sweep = f - e;
        } else {
            arc.start = f;
            arc.sweep = e - f;
        }
    } else {
        if (e - f >= 0.0 && e - f <= 180.0) {
            arc.start = f;
            arc.sweep = e - f;
        } else {
            arc.start = e;
            arc.sweep = f - e;
        }
    }
    if (arc.sweep < 0.0)
        arc.sweep += 360.0;
    arc.drawn = true;
    // The square of side 60 holding the radius-30 circle around the vertex.
    arc.bounds = QRectF(v.x() - 30, v.y() - 30, 60, 60);
    return arc;
}

void DrawTextAnnotations(QPainter& painter, std::span<const MCOverlayObject> objects, const OverlayDrawOptions& options)
{
    if (!options.showAnnotations)
        return;
    for (const MCOverlayObject& o : objects) {
        if (o.type != MCOverlayObject::TypeText || !o.HasText())
            continue;
        // A text object is drawn at its origin.
        DrawOverlayString(painter, ObjectFont(o), o.origin, o.text, Opaque(o.color));
    }
}

void DrawArrowAnnotations(QPainter& painter, std::span<const MCOverlayObject> objects, const OverlayDrawOptions& options)
{
    if (!options.showAnnotations)
        return;
    painter.save();
    PrepareAliased(painter);
    for (const MCOverlayObject& o : objects) {
        if (o.type != MCOverlayObject::TypeArrow || o.GetPointCount() < 2)
            continue;
        const QColor color = Opaque(o.color);
        // The origin moves the whole arrow, as it does for hit tests.
        const QPoint p0 = Offset(o, 0);
        const QPoint p1 = Offset(o, 1);
        // A 4 px shaft, then a head filled with the same colour and outlined in 1 px. The default
        // scale of 1 fits image pixels.
        painter.setPen(LinePen(color, 4.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawLine(p0, p1);
        const std::array<QPoint, 3> head = ArrowHeadPolygon(p0, p1);
        painter.setPen(LinePen(color, 1.0));
        painter.setBrush(color);
        painter.drawPolygon(head.data(), int(head.size()), Qt::OddEvenFill);
    }
    painter.restore();
}

void DrawDistanceMeasurements(QPainter& painter, std::span<const MCOverlayObject> objects,
                              const OverlayDrawOptions& options)
{
    if (!options.showMeasurements)
        return;
    painter.save();
    PrepareAliased(painter);
    for (const MCOverlayObject& o : objects) {
        if (o.type != MCOverlayObject::TypeDistance || o.GetPointCount() < 2)
            continue;
        const QColor color = Opaque(o.color);
        // End squares are painted before the line and label, which draw over them.
        FillSquare(painter, Offset(o, 0), color);
        FillSquare(painter, Offset(o, 1), color);
        const DistanceLayout layout = LayoutDistance(o, options);
        painter.setPen(LinePen(color, 1.0));
        painter.setBrush(Qt::NoBrush);
        for (const QLine& line : layout.lines)
            painter.drawLine(line);
        const QFont font = ObjectFont(o);
        const auto drawRotated = [&](QPoint start, const QString& text) {
            if (text.isEmpty())
                return;
            painter.save();
            painter.translate(start);
            // Qt rotates clockwise in y-down coordinates, while the layout angle is
            // counter-clockwise, hence the minus sign.
            painter.rotate(-layout.angle);
            DrawOverlayString(painter, font, QPoint(0, 0), text, color);
            painter.restore();
        };
        drawRotated(layout.firstStart, layout.label.first);
        drawRotated(layout.secondStart, layout.label.second);
    }
    painter.restore();
}

void DrawAngleMeasurements(QPainter& painter, std::span<const MCOverlayObject> objects, const OverlayDrawOptions& options)
{
    if (!options.showMeasurements)
        return;
    painter.save();
    PrepareAliased(painter);
    for (const MCOverlayObject& o : objects) {
        if (o.type != MCOverlayObject::TypeAngle || o.GetPointCount() < 3)
            continue;
        const QColor color = Opaque(o.color);
        // Angle points are used as stored; the origin only places the text. The vertex gets no
        // square.
        const QPoint v = o.GetPoint(0);
        const QPoint a = o.GetPoint(1);
        const QPoint b = o.GetPoint(2);
        FillSquare(painter, a, color);
        FillSquare(painter, b, color);
        painter.setPen(LinePen(color, 1.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawLine(v, a);
        painter.drawLine(v, b);
        const AngleArc arc = ComputeAngleArc(v, a, b);
        // Clockwise degrees become Qt's counter-clockwise sixteenths.
        if (arc.drawn)
            painter.drawArc(arc.bounds, Round(-arc.start * 16), Round(-arc.sweep * 16));
        if (o.HasText())
            DrawOverlayString(painter, ObjectFont(o), o.origin, o.text, color);
    }
    painter.restore();
}

void DrawOverlayObjects(QPainter& painter, const MCOverlayList& list, const OverlayDrawOptions& options)
{
    const std::vector<MCOverlayObject>& objects = list.GetObjects();
    // The calls run in order, so angles end up on top of distances, arrows and texts.
    DrawTextAnnotations(painter, objects, options);
    DrawArrowAnnotations(painter, objects, options);
    DrawDistanceMeasurements(painter, objects, options);
    DrawAngleMeasurements(painter, objects, options);
}
