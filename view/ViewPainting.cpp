/*
 * Turns a view tile and a frame's picture into pixels, and draws what is laid over it. The picture
 * path samples first: SampleIndices maps each client column and row to a picture index, and
 * SampleTile intersects destination, clip and target and finds the run that lies inside the
 * picture. DrawPictureIntoTile and PictureIntoTileCover both read that same TileSampling, so the
 * cover rectangle is exactly the set of pixels written. Overlay objects go through
 * DrawOverlayObject, which isolates the painter's state and dispatches by type to helpers that map
 * image points with viewmath::ImageToClient. The zoom rectangle writes straight into a 32-bit
 * image, while the grid and rulers take their marks from viewmath's scale functions.
 */
#include "view/ViewPainting.h"

#include "dicom/CDicomHeader.h"
#include "document/MCOverlayObject.h"
#include "document/OverlayDrawing.h"
#include "document/OverlayFont.h"
#include "services/MCAppState.h"
#include "view/ViewMath.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygon>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

using viewmath::Round;

namespace
{
// Yellow of every selection handle, drawn over the object's own colour.
const QColor kSelectionYellow(255, 255, 0);

} // namespace

// Works in integers on pixel centres: a client pixel at offset o from destLow sits at o + 0.5, so
// s = visLow + (2o + 1) visSize / (2 destSize). With destSize 200, visSize 100 and visLow 10 (zoom
// 2), offsets 0 and 1 give 10 and offset 2 gives 11, so each picture pixel fills two client
// pixels. Every entry starts at -1, and all stay -1 when either size is not positive.
std::vector<int> SampleIndices(int from, int count, int destLow, int destSize, int visLow, int visSize, int pictureSize)
{
    std::vector<int> map(std::size_t(std::max(0, count)), -1);
    if (destSize <= 0 || visSize <= 0)
        return map;
    for (int k = 0; k < count; ++k) {
        const std::int64_t offset = std::int64_t(from + k - destLow);
        // Computed in 64 bits so the product of a large offset and visSize cannot overflow int.
        const std::int64_t s = visLow + (2 * offset + 1) * visSize / (2 * std::int64_t(destSize));
        // A sample must lie both in the picture and in the visible span; anything else stays -1
        // and is left undrawn.
        if (s >= 0 && s < pictureSize && s >= visLow && s < std::int64_t(visLow) + visSize)
            map[std::size_t(k)] = int(s);
    }
    return map;
}

namespace
{

// A GDI rectangle (right and bottom exclusive) framed one pixel wide.
void FrameRect(QPainter& painter, int left, int top, int right, int bottom, const QColor& color)
{
    // Empty or inverted rectangles draw nothing.
    if (right <= left || bottom <= top)
        return;
    painter.setPen(QPen(color, 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    // Qt's aliased one-pixel outline covers width + 1 columns, so subtracting 1 puts the last
    // column at right - 1, as GDI does.
    painter.drawRect(left, top, right - left - 1, bottom - top - 1);
}

// Each square is 2 half pixels wide, from p - half to p + half - 1, so half 4 gives an 8-pixel
// handle one pixel off centre.
void Squares(QPainter& painter, std::initializer_list<QPoint> points, int half, const QColor& color)
{
    for (QPoint p : points)
        FrameRect(painter, p.x() - half, p.y() - half, p.x() + half, p.y() + half, color);
}

// Keeps only the low 24 bits as a QRgb red, green and blue; QColor::fromRgb makes the colour
// opaque.
QColor ObjectColor(const MCOverlayObject& object)
{
    return QColor::fromRgb(QRgb(object.color & 0xFFFFFFu));
}

// Text with its top-left corner at topLeft, turned counter-clockwise by degrees and scaled.
void DrawTurnedText(QPainter& painter, const QFont& font, QPointF topLeft, double degrees, const QString& text,
                    const QColor& color, double scale = 1.0)
{
    painter.save();
    painter.translate(topLeft);
    // Qt turns positive angles clockwise on a y-down surface, so the angle is negated; the scale
    // comes after the turn and grows the text from topLeft along its own turned axes.
    if (degrees != 0)
        painter.rotate(-degrees);
    if (scale != 1.0)
        painter.scale(scale, scale);
    DrawOverlayString(painter, font, QPoint(0, 0), text, color);
    painter.restore();
}

// The object's text at its origin: its font at the image's pixel size, zoomed with the image, so
// that it fills the box it was measured to (a font made at the zoomed size runs wider or
// narrower than that box).
void DrawObjectText(QPainter& painter, const MCOverlayObject& object, const MCOverlayPaintContext& c, double z)
{
    // The font angle is in tenths of a degree, rounded to a whole tenth: 899.6 becomes 900 and is
    // drawn at 90 degrees. Without a font the text is upright.
    const double tenths = object.font ? std::floor(object.font->angle + 0.5) : 0;
    DrawTurnedText(painter, object.GetFont(), viewmath::ImageToClient(*c.tile, object.origin), tenths / 10.0,
                   object.text, ObjectColor(object), z);
}

QPen LinePen(const QColor& color, int width)
{
    // Never thinner than one pixel, whatever width the object stores.
    return QPen(color, std::max(1, width), Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
}

// The label the document gives the distance in the tile's units.
DistanceLabel DistanceLabelOf(const MCOverlayObject& object, std::int32_t units, double spacingX, double spacingY,
                              const CDicomHeader* ultrasoundFile)
{
    // Packs the tile's units and spacing into the options FormatDistanceLabel reads; a non-null
    // header is what marks the image as ultrasound.
    OverlayDrawOptions options;
    options.units = units;
    options.spacingX = spacingX;
    options.spacingY = spacingY;
    options.ultrasound = ultrasoundFile != nullptr;
    options.header = ultrasoundFile;
    return FormatDistanceLabel(object, options);
}

void DrawText(QPainter& painter, const MCOverlayObject& object, const MCOverlayPaintContext& c, double z)
{
    if (!object.HasText())
        return;
    const QPoint o = viewmath::ImageToClient(*c.tile, object.origin);
    // The handle box is the text box truncated to whole image pixels, then zoomed and truncated
    // again: a width of 50.7 at zoom 1.5 gives 75.
    const int w = int(std::trunc(object.textBox.right - object.textBox.left) * z);
    const int h = int(std::trunc(object.textBox.bottom - object.textBox.top) * z);
    DrawObjectText(painter, object, c, z);
    // Six 4-pixel handles at the corners and the top and bottom midpoints of that box, only while
    // the text tool is active.
    if (c.toolMode == kToolText && object.selected) {
        for (QPoint p : {QPoint(o.x(), o.y()), QPoint(o.x() + w / 2, o.y()), QPoint(o.x() + w, o.y()),
                         QPoint(o.x() + w, o.y() + h), QPoint(o.x() + w / 2, o.y() + h), QPoint(o.x(), o.y() + h)})
            FrameRect(painter, p.x() - 2, p.y() - 2, p.x() + 2, p.y() + 2, kSelectionYellow);
    }
}

void DrawArrow(QPainter& painter, const MCOverlayObject& object, const MCOverlayPaintContext& c, double z)
{
    // Arrow points are offsets from the object's origin.
    const QPoint p0 = viewmath::ImageToClient(*c.tile, object.origin + object.GetPoint(0));
    const QPoint p1 = viewmath::ImageToClient(*c.tile, object.origin + object.GetPoint(1));
    const QColor color = ObjectColor(object);
    // A 4-pixel shaft, then the head polygon from ArrowHeadPolygon, filled and outlined one pixel
    // wide in the same colour.
    painter.setPen(LinePen(color, 4));
    painter.drawLine(p0, p1);
    const std::array<QPoint, 3> head = ArrowHeadPolygon(p0, p1, z);
    painter.setPen(LinePen(color, 1));
    painter.setBrush(color);
    painter.drawPolygon(head.data(), int(head.size()), Qt::OddEvenFill);
    // The brush is cleared so the selection squares drawn after it stay hollow.
    painter.setBrush(Qt::NoBrush);
    if (c.toolMode == kToolArrow && object.selected)
        Squares(painter, {p0, p1}, 4, kSelectionYellow);
}

void DrawDistance(QPainter& painter, const MCOverlayObject& object, const MCOverlayPaintContext& c, double z)
{
    const QPoint p0 = viewmath::ImageToClient(*c.tile, object.origin + object.GetPoint(0));
    const QPoint p1 = viewmath::ImageToClient(*c.tile, object.origin + object.GetPoint(1));
    const QColor color = ObjectColor(object);
    // The 6-pixel end squares are always drawn in the object's colour; the yellow 8-pixel handles
    // go over them only when the object is selected.
    Squares(painter, {p0, p1}, 3, color);

    // Unlike text objects, the label uses a font made at the zoomed size and is drawn unscaled;
    // LayoutDistance gives the line segments, the label's start points and its angle.
    const QFont font = object.GetFont(z);
    const DistanceLabel label = DistanceLabelOf(object, c.units, c.spacingX, c.spacingY, c.ultrasoundFile);
    const DistanceLayout layout = LayoutDistance(p0, p1, label, font);
    painter.setPen(LinePen(color, object.lineWidth));
    for (const QLine& line : layout.lines)
        painter.drawLine(line);
    DrawTurnedText(painter, font, layout.firstStart, layout.angle, layout.label.first, color);
    // A second line exists only when the label is split per axis.
    if (!layout.label.second.isEmpty())
        DrawTurnedText(painter, font, layout.secondStart, layout.angle, layout.label.second, color);
    if (c.toolMode == kToolDistance && object.selected)
        Squares(painter, {p0, p1}, 4, kSelectionYellow);
}

void DrawAngle(QPainter& painter, const MCOverlayObject& object, const MCOverlayPaintContext& c, double z)
{
    // The vertex is point 0 and the arm ends are points 1 and 2, each mapped directly as an image
    // point.
    const QPoint v = viewmath::ImageToClient(*c.tile, object.GetPoint(0));
    const QPoint a = viewmath::ImageToClient(*c.tile, object.GetPoint(1));
    const QPoint b = viewmath::ImageToClient(*c.tile, object.GetPoint(2));
    const QColor color = ObjectColor(object);
    // Only the arm ends get the small squares in the object's colour; the vertex gets a handle
    // only when selected.
    Squares(painter, {a, b}, 3, color);
    painter.setPen(LinePen(color, object.lineWidth));
    painter.drawLine(v, a);
    painter.drawLine(v, b);
    // The arc keeps its 30 screen pixels at every zoom.
    const AngleArc arc = ComputeAngleArc(v, a, b);
    // When ComputeAngleArc reports no arc, only the arms are shown.
    if (arc.drawn) {
        painter.setBrush(Qt::NoBrush);
        // Clockwise degrees become Qt's counter-clockwise sixteenths.
        painter.drawArc(arc.bounds, Round(-arc.start * 16), Round(-arc.sweep * 16));
    }
    if (object.HasText())
        DrawObjectText(painter, object, c, z);
    if (c.toolMode == kToolAngle && object.selected)
        Squares(painter, {v, a, b}, 4, kSelectionYellow);
}
} // namespace

namespace
{
// Which picture pixel each client pixel of the tile shows, over the part of the target drawn.
struct TileSampling
{
    // The destination cut to the clip and the target; columns and rows are indexed from its left
    // and top edges.
    QRect area;
    std::vector<int> columns, rows;
    // The runs of columns and rows inside the picture (the maps only grow), relative to area.
    int first = 0, last = -1, top = 0, bottom = -1;
};

// Fills s and returns true only when something will be drawn: a picture, non-empty destination and
// visible rectangles, a 32-bit RGB target that can be written as QRgb, a non-empty area, and at
// least one column and one row inside the picture.
bool SampleTile(const QImage& target, const QImage& picture, const MCViewTile& tile, const QRect& clip, TileSampling& s)
{
    const MCViewRect& d = tile.destination;
    const MCViewRect& v = tile.visible;
    if (picture.isNull() || d.Width() <= 0 || d.Height() <= 0 || v.Width() <= 0 || v.Height() <= 0)
        return false;
    if (target.format() != QImage::Format_RGB32 && target.format() != QImage::Format_ARGB32
        && target.format() != QImage::Format_ARGB32_Premultiplied)
        return false;
    s.area = QRect(d.left, d.top, d.Width(), d.Height()) & clip & target.rect();
    if (s.area.isEmpty())
        return false;
    s.columns = SampleIndices(s.area.left(), s.area.width(), d.left, d.Width(), v.left, v.Width(), picture.width());
    s.rows = SampleIndices(s.area.top(), s.area.height(), d.top, d.Height(), v.top, v.Height(), picture.height());
    const auto inside = [](int index) { return index >= 0; };
    const auto run = [&](const std::vector<int>& map, int& low, int& high) {
        const auto it = std::find_if(map.begin(), map.end(), inside);
        if (it == map.end())
            return false;
        low = int(it - map.begin());
        // The reverse iterator's base is one past the last inside entry, hence the - 1: for {-1,
        // 3, 4, 4, -1} the run is 1 .. 3.
        high = int(std::find_if(map.rbegin(), map.rend(), inside).base() - map.begin()) - 1;
        return true;
    };
    return run(s.columns, s.first, s.last) && run(s.rows, s.top, s.bottom);
}
} // namespace

QRect PictureIntoTileCover(const QImage& target, const QImage& picture, const MCViewTile& tile, const QRect& clip)
{
    TileSampling s;
    if (!SampleTile(target, picture, tile, clip, s))
        return {};
    // Converts the runs back to target coordinates, giving exactly the pixels DrawPictureIntoTile
    // writes.
    return QRect(s.area.left() + s.first, s.area.top() + s.top, s.last - s.first + 1, s.bottom - s.top + 1);
}

void DrawPictureIntoTile(QImage& target, const QImage& picture, const MCViewTile& tile, const QRect& clip)
{
    TileSampling s;
    if (!SampleTile(target, picture, tile, clip, s))
        return;
    // RGB32 and ARGB32 are read in place; any other format, premultiplied ones included, is
    // converted to RGB32 first so that every row reads as QRgb.
    const QImage source = picture.format() == QImage::Format_RGB32 || picture.format() == QImage::Format_ARGB32
        ? picture
        : picture.convertToFormat(QImage::Format_RGB32);
    const QRect& area = s.area;
    const int first = s.first;
    const int last = s.last;
    const int* col = s.columns.data();
    int previous = -1;
    for (int y = s.top; y <= s.bottom; ++y) {
        const int r = s.rows[std::size_t(y)];
        // Only columns first .. last of each row are written; target pixels outside the picture
        // keep what they held.
        QRgb* out = reinterpret_cast<QRgb*>(target.scanLine(area.top() + y)) + area.left();
        // Zoomed in, most rows repeat the one above.
        if (r == previous) {
            // The row above was written in this same pass over the same columns, because rows run
            // without gaps from s.top and previous starts at -1, which no sampled row equals.
            const QRgb* above = reinterpret_cast<const QRgb*>(target.constScanLine(area.top() + y - 1)) + area.left();
            std::memcpy(out + first, above + first, std::size_t(last - first + 1) * sizeof(QRgb));
            continue;
        }
        const QRgb* in = reinterpret_cast<const QRgb*>(source.constScanLine(r));
        for (int x = first; x <= last; ++x)
            out[x] = in[col[x]] | 0xFF000000u;
        previous = r;
    }
}

void DrawTileFrame(QPainter& painter, const MCViewTile& tile, const QColor& color)
{
    const MCViewRect& r = tile.tileRect;
    // Frames 2 and 3 pixels outside the tile: for tile columns 10 .. 109 (right 110) they fall on
    // columns 8 and 111, then 7 and 112, leaving one gap column on each side.
    FrameRect(painter, r.left - 2, r.top - 2, r.right + 2, r.bottom + 2, color);
    FrameRect(painter, r.left - 3, r.top - 3, r.right + 3, r.bottom + 3, color);
}

QStringList DistanceLabelLines(const MCOverlayObject& object, std::int32_t units, double spacingX, double spacingY,
                               const CDicomHeader* ultrasoundFile)
{
    const DistanceLabel label = DistanceLabelOf(object, units, spacingX, spacingY, ultrasoundFile);
    // One line, or two when the label carries a second line per axis.
    if (label.second.isEmpty())
        return {label.first};
    return {label.first, label.second};
}

void DrawUltrasoundRegions(QPainter& painter, const CDicomHeader& file, const MCViewTile& tile)
{
    // Only the region at this index is drawn green; when the index matches no region, none is.
    const std::size_t current = file.GetCurrentRegion();
    for (std::size_t i = 0; i < file.GetUltrasoundRegionCount(); ++i) {
        if (i != current && !file.GetShowAllRegions())
            continue;
        const CUltrasoundRegion* region = file.GetUltrasoundRegion(i);
        // Compared, not subtracted: the corners are the file's values.
        if (!region || region->regionLocationMaxX1 <= region->regionLocationMinX0
            || region->regionLocationMaxY1 <= region->regionLocationMinY0)
            continue;
        const QPoint a = viewmath::ImageToClient(tile, QPoint(region->regionLocationMinX0, region->regionLocationMinY0));
        // The maximum corner becomes FrameRect's exclusive edge, so the frame's last column and
        // row sit one client pixel before where that corner maps.
        const QPoint b = viewmath::ImageToClient(tile, QPoint(region->regionLocationMaxX1, region->regionLocationMaxY1));
        FrameRect(painter, a.x(), a.y(), b.x(), b.y(), i == current ? QColor(0, 0xC0, 0) : QColor(0xFF, 0, 0));
    }
}

void DrawOverlayObject(QPainter& painter, const MCOverlayObject& object, const MCOverlayPaintContext& context)
{
    if (!context.tile)
        return;
    // Every helper reads the zoom from the tile; save and restore keep pen, brush and hints from
    // leaking to the caller.
    const double z = context.tile->Zoom();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, false);
    // Texts and arrows follow showAnnotations, distances and angles follow showMeasurements; any
    // other type draws nothing.
    switch (object.type) {
    case MCOverlayObject::TypeText:
        if (context.showAnnotations)
            DrawText(painter, object, context, z);
        break;
    case MCOverlayObject::TypeArrow:
        if (context.showAnnotations)
            DrawArrow(painter, object, context, z);
        break;
    case MCOverlayObject::TypeDistance:
        if (context.showMeasurements)
            DrawDistance(painter, object, context, z);
        break;
    case MCOverlayObject::TypeAngle:
        if (context.showMeasurements)
            DrawAngle(painter, object, context, z);
        break;
    default:
        break;
    }
    painter.restore();
}

void DrawZoomRectangle(QImage& target, const QRect& band)
{
    // Writes pixels straight into the image, so only 32-bit depths are accepted.
    if (band.width() <= 0 || band.height() <= 0 || target.depth() != 32)
        return;
    const int left = band.left(), top = band.top();
    const int right = band.left() + band.width() - 1, bottom = band.top() + band.height() - 1;
    // i counts every outline pixel in order, on or off the image, so the 6-pixel dashes keep their
    // phase around corners and across clipped parts: pixels 0 .. 5 are white, 6 .. 11 black.
    int i = 0;
    auto put = [&](int x, int y) {
        if (target.rect().contains(x, y))
            reinterpret_cast<QRgb*>(target.scanLine(y))[x] = (i / 6) % 2 == 0 ? 0xFFFFFFFFu : 0xFF000000u;
        ++i;
    };
    for (int x = left; x <= right; ++x)
        put(x, top);
    for (int y = top + 1; y <= bottom; ++y)
        put(right, y);
    // These guards keep a one-row or one-column band from visiting a pixel twice, which would
    // shift the dash phase.
    if (bottom > top)
        for (int x = right - 1; x >= left; --x)
            put(x, bottom);
    if (right > left)
        for (int y = bottom - 1; y > top; --y)
            put(left, y);
}

void DrawMeasurementGrid(QPainter& painter, const QRect& area, QPoint origin, double zoom, double spacingX,
                         double spacingY)
{
    // Normalised first, so a missing or non-positive spacing gives a grid in image pixels.
    viewmath::NormaliseSpacing(spacingX, spacingY);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QColor dark(0xA0, 0xA0, 0xA0), light(0xC0, 0xC0, 0xC0);
    // Horizontal lines take their step from spacingY and vertical lines from spacingX, both
    // counted from origin; short marks draw nothing.
    const auto rows = viewmath::ComputeScaleMarks(origin.y(), area.top(), area.bottom(),
                                                  viewmath::ComputeScaleStep(zoom, spacingY).pixelsPerStep);
    for (const viewmath::ScaleMark& m : rows) {
        if (m.kind == 2)
            continue;
        painter.setPen(QPen(m.kind == 0 ? dark : light, 1));
        painter.drawLine(area.left(), m.position, area.right(), m.position);
    }
    const auto columns = viewmath::ComputeScaleMarks(origin.x(), area.left(), area.right(),
                                                     viewmath::ComputeScaleStep(zoom, spacingX).pixelsPerStep);
    for (const viewmath::ScaleMark& m : columns) {
        if (m.kind == 2)
            continue;
        painter.setPen(QPen(m.kind == 0 ? dark : light, 1));
        painter.drawLine(m.position, area.top(), m.position, area.bottom());
    }
    painter.restore();
}

QString RulerLabel(std::int32_t step, double unitsPerStep, std::int32_t units)
{
    // Step -20 at 10 units per step reads 200, or 20 when units is 1; Round then leaves whole
    // numbers only.
    const double distance = std::abs(double(step)) * unitsPerStep;
    return QString::number(Round(units == 1 ? distance / 10.0 : distance));
}

void DrawRuler(QPainter& painter, const MCRulerPaint& ruler)
{
    const QRect& r = ruler.rect;
    if (r.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(r, ruler.fill);
    const QFont font = MakeOverlayFont(QStringLiteral("Lucida"), 10, 400, false, false);
    const viewmath::ScaleStep step = viewmath::ComputeScaleStep(ruler.zoom, ruler.spacing);
    // l is the outer edge and e the one next to the image; ticks run from near e - 1 towards l,
    // and along0 .. along1 is the ruler's length.
    const int l = ruler.horizontal ? r.top() : r.left();
    const int e = ruler.horizontal ? r.bottom() : r.right(); // the edge next to the image
    const int along0 = ruler.horizontal ? r.left() : r.top();
    const int along1 = ruler.horizontal ? r.right() : r.bottom();
    auto line = [&](int pos, int from, int to) {
        if (ruler.horizontal)
            painter.drawLine(pos, from, pos, to);
        else
            painter.drawLine(from, pos, to, pos);
    };
    // A shadow line along the image-side edge.
    painter.setPen(QPen(ruler.shadow, 1));
    if (ruler.horizontal)
        painter.drawLine(along0, e, along1, e);
    else
        painter.drawLine(e, along0, e, along1);
    // Lowering the bound by one lets a negative-side mark fall exactly on max(start, along0),
    // since marks before the zero must lie strictly above the bound.
    const auto marks = viewmath::ComputeScaleMarks(ruler.origin, std::max(ruler.start, along0) - 1, along1, step.pixelsPerStep);
    for (const viewmath::ScaleMark& m : marks) {
        // Marks before the zero take the negative colour.
        const QColor color = m.step < 0 ? ruler.negativeTick : ruler.tick;
        painter.setPen(QPen(color, 1));
        if (m.kind == 0) {
            // Long ticks run from 2 pixels inside the outer edge to the image edge and carry a
            // label.
            line(m.position, l + 2, e - 1);
            {
                const QString text = RulerLabel(m.step, step.unitsPerStep, ruler.units);
                if (ruler.horizontal) {
                    DrawOverlayString(painter, font, QPoint(m.position + 2, r.top()), text, color);
                } else {
                    // A vertical label is turned 90 degrees counter-clockwise to read upwards and
                    // shifted by its width, so it spans from 2 pixels below the mark downwards,
                    // matching the horizontal label's 2-pixel offset to the right.
                    const QSize size = MeasureOverlayText(font, text);
                    painter.save();
                    painter.translate(r.left(), m.position + size.width() + 2);
                    painter.rotate(-90);
                    DrawOverlayString(painter, font, QPoint(0, 0), text, color);
                    painter.restore();
                }
            }
        } else if (m.kind == 1) {
            // Medium ticks cover half the ruler's depth and short ones a quarter: with e - l = 20
            // they start at e - 11 and e - 6.
            line(m.position, e - (e - l) / 2 - 1, e - 1);
        } else {
            line(m.position, e - (e - l) / 4 - 1, e - 1);
        }
    }
    // The blue mouse line is drawn only while the mouse lies within the ruler's length, and runs
    // from coordinate 0 to the image edge.
    if (ruler.mouse >= along0 && ruler.mouse <= along1) {
        painter.setPen(QPen(QColor(0, 0, 255), 1));
        line(ruler.mouse, 0, e);
    }
    painter.restore();
}
