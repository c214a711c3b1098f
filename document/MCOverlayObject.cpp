/*
 * Implements the annotation and measurement objects drawn over a frame, and the geometry they use.
 * InitByType resets an object, gives it a fresh id from a process-wide atomic counter and styles
 * it from MCOverlayDefaults, which Current() fills from the user options. SetPoint and SetLabelBox
 * keep the label angle, the text box and the hit band of an arrow or distance in step with the
 * points. HitTest, MoveBy and ApplyTurn then read those derived fields together with the origin.
 * The free functions work on screen coordinates, where y grows downward.
 */
#include "document/MCOverlayObject.h"

#include "document/OverlayFont.h"
#include "services/ColorRef.h"
#include "services/MCUserOptions.h"

#include <QPoint>

#include <atomic>
#include <cmath>

namespace {

// 180 / pi and pi / 180, used to convert between the radians of the math library and the degrees
// stored in fonts and angle labels.
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kDegToRad = 0.017453292519943295;
constexpr double kPi = 3.141592653589793;
constexpr int32_t kArrowBandWidth = 20;

// Holds the last id handed out; 0 until the first InitByType.
std::atomic<int32_t> g_lastId{0};

// Font heights offered for texts, in pixels.
constexpr int32_t kFontSizes[] = {1, 2, 3, 4, 6, 8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 64, 72, 96};

int32_t TruncToInt(double v)
{
    // Written as a negated range test so that NaN also fails it and takes the clamp branch. v > 0
    // is false for NaN, so NaN gives INT32_MIN. Values in range truncate toward zero: 3.7 gives 3
    // and -3.7 gives -3.
    if (!(v > -2147483648.0 && v < 2147483648.0))
        return v > 0 ? INT32_MAX : INT32_MIN;
    return static_cast<int32_t>(v);
}

// A distance's band is a little wider than its label is high, so the label lies inside it.
int32_t DistanceBandWidth(int32_t labelHeight)
{
    // For example, a label 15 pixels high gives a band of trunc(18.0) = 18.
    return TruncToInt(1.2 * labelHeight);
}

} // namespace

int32_t DefaultFontHeightForWidth(int32_t imageWidth, const MCOverlayDefaults& defaults)
{
    if (defaults.fontSizeType == 0 || defaults.fontSizeFactor == 0)
        return defaults.annoHeight;
    // For example, width 512 with factor 40 gives 12.8. A negative width or factor gives x below
    // 1, which returns 1.
    double x = double(imageWidth) / double(defaults.fontSizeFactor);
    if (x > 96.0)
        x = 96.0;
    if (x < 1.0)
        return 1;
    // Takes the first table pair that brackets x and returns its upper entry. 12.8 lies between 12
    // and 14 and gives 14. An exact 12 matches the pair 11..12 first and stays 12. The cap of 96
    // matches 72..96.
    for (size_t i = 0; i + 1 < std::size(kFontSizes); ++i) {
        if (kFontSizes[i] <= x && x <= kFontSizes[i + 1])
            return kFontSizes[i + 1];
    }
    return 1;
}

int32_t MCOverlayObject::NextId()
{
    // fetch_add returns the value before the increment, so the first id is 1, and concurrent
    // callers each get a distinct value.
    return g_lastId.fetch_add(1) + 1;
}

int32_t MCOverlayObject::LastId()
{
    return g_lastId.load();
}

void MCOverlayObject::InitByType(int32_t objectType)
{
    InitByType(objectType, MCOverlayDefaults::Current());
}

void MCOverlayObject::InitByType(int32_t objectType, const MCOverlayDefaults& defaults)
{
    *this = MCOverlayObject();
    // The reset above zeroed the id, so every InitByType, even a repeat on the same object, gets a
    // new id.
    id = NextId();
    ultrasoundRegion = 0;
    type = objectType;
    switch (objectType) {
    case TypeArrow:
        points.assign(2, QPoint(0, 0));
        // Arrows get no font and keep fontHeight 0. That makes them the only initialised type
        // whose height SetImageRect later fills in from the image width.
        lineWidth = 3;
        color = ColorRefToRgb(defaults.annoColor);
        break;
    case TypeDistance:
    case TypeAngle:
        points.assign(objectType == TypeAngle ? 3 : 2, QPoint(0, 0));
        // Only the face comes from the options, cut to 255 characters. Weight 400 is normal and
        // the angle starts at 0 until AlignLabel sets it.
        font = MCOverlayFont{defaults.measFace.left(255), false, false, 0.0, 400};
        fontHeight = 10;
        color = ColorRefToRgb(objectType == TypeAngle ? defaults.angleColor : defaults.distColor);
        lineWidth = defaults.lineWidth;
        break;
    default: // texts and unknown types
        font = MCOverlayFont{defaults.annoFace.left(255), false, false, 0.0, 400};
        fontHeight = 10;
        color = ColorRefToRgb(defaults.annoColor);
        break;
    }
}

void MCOverlayObject::Assign(const MCOverlayObject& source)
{
    // Without this check, assigning an object to itself would still work, but it would copy every
    // field for nothing.
    if (&source == this)
        return;
    const int32_t keptId = id;
    const int32_t keptRegion = ultrasoundRegion;
    *this = source;
    id = keptId;
    ultrasoundRegion = keptRegion;
}

void MCOverlayObject::Clear()
{
    const int32_t keptId = id;
    const int32_t keptRegion = ultrasoundRegion;
    *this = MCOverlayObject();
    id = keptId;
    ultrasoundRegion = keptRegion;
}

void MCOverlayObject::SetImageRect(const MCOverlayRect& rect)
{
    // The options are read only when a height is still missing; an object that already has one
    // just stores the rectangle.
    if (fontHeight == 0)
        SetImageRect(rect, MCOverlayDefaults::Current());
    else
        imageRect = rect;
}

void MCOverlayObject::SetImageRect(const MCOverlayRect& rect, const MCOverlayDefaults& defaults)
{
    imageRect = rect;
    // The width is right - left, so a rectangle from 0 to 512 gives the 14-pixel height worked out
    // above.
    if (fontHeight == 0)
        fontHeight = DefaultFontHeightForWidth(rect.right - rect.left, defaults);
}

void MCOverlayObject::ComputeHitBand(int32_t width)
{
    if (points.size() < 2)
        return;
    const QPoint p0 = points[0];
    const QPoint p1 = points[1];
    if (p0 == p1) {
        // No direction: the band shrinks to the point (a stale band would hit elsewhere).
        hitBand.fill(p0);
        return;
    }
    // The band's sides lie half a width to each side of the segment, along the segment's normal.
    // For p0 (0,0), p1 (10,0) and width 20: theta is 0, s is 0 and c is 10, so the corners are
    // (0,-10), (10,-10), (10,10) and (0,10).
    const double theta = ComputeSegmentAngle(p0.x(), p0.y(), p1.x(), p1.y()) * kDegToRad;
    const double h = width * 0.5;
    const double s = h * std::sin(theta);
    const double c = h * std::cos(theta);
    hitBand[0] = QPoint(TruncToInt(p0.x() - s), TruncToInt(p0.y() - c));
    hitBand[1] = QPoint(TruncToInt(p1.x() - s), TruncToInt(p1.y() - c));
    hitBand[2] = QPoint(TruncToInt(p1.x() + s), TruncToInt(p1.y() + c));
    hitBand[3] = QPoint(TruncToInt(p0.x() + s), TruncToInt(p0.y() + c));
}

namespace {

// The label of a two-point object runs along its segment, never upside down.
void AlignLabel(MCOverlayObject& o)
{
    if (!o.font || o.points.size() != 2)
        return;
    const QPoint p0 = o.points[0];
    const QPoint p1 = o.points[1];
    double angle = ComputeSegmentAngle(p0.x(), p0.y(), p1.x(), p1.y());
    // The label is flipped so that it reads left to right. A segment from (10,0) to (0,0) measures
    // 180 degrees, and measured the other way round it gives 0.
    if (angle > 90.0 || angle < -90.0)
        angle = ComputeSegmentAngle(p1.x(), p1.y(), p0.x(), p0.y());
    o.font->angle = angle;
}

} // namespace

MCOverlayTurn MCOverlayTurn::RotateLeft(int32_t width, int32_t height)
{
    // Maps x' = y and y' = width - 1 - x. On a 4 x 3 image the top-right pixel (3,0) goes to
    // (0,0), and the result is 3 wide and 4 high.
    return {0, 1, 0, -1, 0, width - 1, height, width};
}

MCOverlayTurn MCOverlayTurn::RotateRight(int32_t width, int32_t height)
{
    // Maps x' = height - 1 - y and y' = x, so (0,0) goes to (height - 1, 0).
    return {0, -1, height - 1, 1, 0, 0, height, width};
}

MCOverlayTurn MCOverlayTurn::Rotate180(int32_t width, int32_t height)
{
    return {-1, 0, width - 1, 0, -1, height - 1, width, height};
}

MCOverlayTurn MCOverlayTurn::FlipHorizontal(int32_t width, int32_t height)
{
    return {-1, 0, width - 1, 0, 1, 0, width, height};
}

MCOverlayTurn MCOverlayTurn::FlipVertical(int32_t width, int32_t height)
{
    return {1, 0, 0, 0, -1, height - 1, width, height};
}

QPoint MCOverlayTurn::Map(QPoint p) const
{
    return MapVector(p) + QPoint(dx, dy);
}

QPoint MCOverlayTurn::MapVector(QPoint v) const
{
    return QPoint(xx * v.x() + xy * v.y(), yx * v.x() + yy * v.y());
}

void MCOverlayObject::ApplyTurn(const MCOverlayTurn& turn)
{
    for (QPoint& p : points)
        p = turn.Map(p);
    // Arrows and distances are drawn at points + origin. Mapping the points with the offset and
    // the origin without it sends p + origin to Map(p + origin). A text's origin is its anchor, so
    // it is mapped as a position.
    if (type == TypeArrow || type == TypeDistance) {
        // The origin shifts the whole segment: it turns as a displacement.
        origin = turn.MapVector(origin);
        for (QPoint& corner : hitBand)
            corner = turn.Map(corner);
        // The segment's direction changed, so the label angle is worked out again from the turned
        // points.
        AlignLabel(*this);
    } else {
        origin = turn.Map(origin);
    }
    // The turned rectangle always starts at 0,0, which is the form MoveBy's bounds test relies on.
    imageRect = MCOverlayRect{0, 0, turn.newWidth, turn.newHeight};
}

void MCOverlayObject::SetPoint(int32_t i, int32_t x, int32_t y)
{
    if (i < 0 || size_t(i) >= points.size())
        return;
    points[size_t(i)] = QPoint(x, y);
    // A distance's band width depends on its label height. When the distance has no text, that
    // height depends on the new length, so the band is rebuilt on every point change.
    if (points.size() == 2) {
        AlignLabel(*this);
        if (type == TypeArrow)
            ComputeHitBand(kArrowBandWidth);
        else if (type == TypeDistance)
            ComputeHitBand(DistanceBandWidth(GetLabelExtent().height()));
    } else if (points.size() == 3) {
        const double angle = ComputeAngleBetween(points[0], points[1], points[2]);
        // For example, a right angle gives "90.00" followed by the suffix character. The text box
        // is then sized to the new text.
        text = QString::asprintf("%.2f", angle) + QChar(0x00B0);
        const QSize extent = GetLabelExtent();
        textBox = MCOverlayRect{0, 0, extent.width(), extent.height()};
    }
}

void MCOverlayObject::SetLabelBox(QSize extent)
{
    textBox = MCOverlayRect{0, 0, extent.width(), extent.height()};
    // The text box is set for every type, but only two-point arrows and distances have a band to
    // rebuild.
    if (points.size() != 2)
        return;
    if (type == TypeArrow)
        ComputeHitBand(kArrowBandWidth);
    else if (type == TypeDistance)
        ComputeHitBand(DistanceBandWidth(extent.height()));
}

bool MCOverlayObject::SetText(const QString& newText)
{
    // An empty but non-null string is accepted and counts as text for HasText.
    if (newText.isNull())
        return false;
    text = newText;
    return true;
}

void MCOverlayObject::SetFaceName(const QString& face)
{
    if (font)
        font->faceName = face.left(255);
}

void MCOverlayObject::SetBold(bool bold)
{
    if (font)
        font->weight = bold ? 800 : 400;
}

bool MCOverlayObject::MoveBy(int32_t dx, int32_t dy)
{
    if (dx == 0 && dy == 0)
        return false;
    // The sums are done in 64 bits so that a large dx or dy cannot overflow before the bounds
    // test. A refused move leaves the origin as it was.
    const int64_t ox = int64_t(origin.x()) + dx;
    const int64_t oy = int64_t(origin.y()) + dy;
    if (type == TypeArrow || type == TypeDistance) {
        for (const QPoint& p : points) {
            const int64_t x = p.x() + ox;
            const int64_t y = p.y() + oy;
            // imageRect.right and bottom act as exclusive limits counted from 0. Every point of
            // the moved segment has to stay on a pixel of the image.
            if (x < 0 || x >= imageRect.right || y < 0 || y >= imageRect.bottom)
                return false;
        }
    } else {
        // For example, in an image 100 wide with a text box right edge of 30, an origin x of 60
        // moved by 10 gives 70 + 30 = 100, and the move is refused.
        if (ox + textBox.left < 0 || ox + textBox.right >= imageRect.right || oy + textBox.top < 0
            || oy + textBox.bottom >= imageRect.bottom)
            return false;
    }
    origin = QPoint(int32_t(ox), int32_t(oy));
    return true;
}

QSize MCOverlayObject::GetTextExtent() const
{
    if (type == TypeArrow || !HasText())
        return {0, 0};
    // The whole ink: a box that ends at the last advance would leave a bold or slanted last
    // letter partly outside, where it cannot be grabbed.
    return MeasureOverlayTextReach(GetFont(), text);
}

QSize MCOverlayObject::GetLabelExtent() const
{
    if (type != TypeDistance || HasText() || points.size() != 2)
        return GetTextExtent();
    const double length = ComputeRoundedDistance(points[0].x(), points[0].y(), points[1].x(), points[1].y());
    return MeasureOverlayTextReach(GetFont(), QString::asprintf("%.2f", length));
}

QFont MCOverlayObject::GetFont(double scale) const
{
    // An object without a font is measured with a default MCOverlayFont: an empty face and weight
    // 400.
    const MCOverlayFont style = font.value_or(MCOverlayFont{});
    // For example, height 10 at scale 1.5 gives 15. A height that rounds below 1, including
    // fontHeight 0, is drawn at 1 pixel.
    const double height = std::round(double(fontHeight) * scale);
    return MakeOverlayFont(style.faceName, height >= 1.0 ? TruncToInt(height) : 1, style.weight, style.italic,
                           style.underline);
}

bool MCOverlayObject::HitTest(int32_t x, int32_t y) const
{
    // Hits within a 7 x 7 square around a point. The 64-bit arguments keep the plus or minus 3
    // from overflowing near the int limits.
    const auto near = [x, y](int64_t px, int64_t py) {
        return x >= px - 3 && x <= px + 3 && y >= py - 3 && y <= py + 3;
    };
    // An endpoint within 3 pixels counts first. After that the band, shifted by the origin like
    // the points, decides, and the text box is not consulted.
    if ((type == TypeArrow || type == TypeDistance) && points.size() >= 2) {
        for (size_t i = 0; i < 2; ++i) {
            if (near(int64_t(points[i].x()) + origin.x(), int64_t(points[i].y()) + origin.y()))
                return true;
        }
        std::array<QPoint, 4> band = hitBand;
        for (QPoint& c : band)
            c += origin;
        return PointInQuad(band, x, y);
    }
    // Angle points are tested without the origin. On a miss the test falls through to the text
    // box.
    if (type == TypeAngle) {
        for (const QPoint& p : points) {
            if (near(p.x(), p.y()))
                return true;
        }
    }
    // Both edges are inclusive, so a box of 0, 0, 30, 12 hits 31 x 13 pixels around the origin.
    const int64_t left = int64_t(origin.x()) + textBox.left;
    const int64_t right = int64_t(origin.x()) + textBox.right;
    const int64_t top = int64_t(origin.y()) + textBox.top;
    const int64_t bottom = int64_t(origin.y()) + textBox.bottom;
    return x >= left && x <= right && y >= top && y <= bottom;
}

bool MCOverlayObject::operator==(const MCOverlayObject& o) const
{
    // QString treats a null string and an empty one as equal, so nullness is compared separately;
    // that keeps "no text" apart from empty text. headerElement is compared by pointer.
    return type == o.type && headerElement == o.headerElement && hasHeaderElement == o.hasHeaderElement
        && imageRect == o.imageRect && textBox == o.textBox && hitBand == o.hitBand && origin == o.origin
        && selected == o.selected && fontHeight == o.fontHeight && color == o.color && font == o.font
        && points == o.points && text == o.text && text.isNull() == o.text.isNull() && lineWidth == o.lineWidth
        && id == o.id && ultrasoundRegion == o.ultrasoundRegion;
}

double ComputeRoundedDistance(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    const double dx = double(x2) - double(x1);
    const double dy = double(y1) - double(y2);
    // Rounds half up. (0,0) to (3,4) gives trunc(5.5) = 5, and (0,0) to (1,1) gives trunc(1.914) =
    // 1.
    return std::trunc(std::sqrt(dx * dx + dy * dy) + 0.5);
}

double ComputeRoundedDistanceAlt(int32_t x1, int32_t x2, int32_t y1, int32_t y2)
{
    // Reorders the arguments into the (x1, y1, x2, y2) order of ComputeRoundedDistance.
    return ComputeRoundedDistance(x1, y1, x2, y2);
}

double ComputeCalibratedDistance(int32_t x1, int32_t y1, int32_t x2, int32_t y2, double sx, double sy)
{
    // Each axis is scaled by its own factor before the hypotenuse, with no rounding. For example,
    // 10 pixels across at sx 0.1 gives 1.0.
    const double dx = (double(x2) - double(x1)) * sx;
    const double dy = (double(y2) - double(y1)) * sy;
    return std::sqrt(dx * dx + dy * dy);
}

double ComputeSegmentAngle(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    // The y difference is taken as y1 - y2 so that upward on screen is positive. (0,0) to (10,10)
    // gives -45.
    if (x1 != x2)
        return std::atan2(double(y1) - double(y2), double(x2) - double(x1)) * kRadToDeg;
    if (y1 == y2)
        return 0.0;
    // A vertical segment is handled here; (0,0) to (0,-10), going up the screen, gives 90. A
    // zero-length segment gives 0.
    return (y2 < y1 ? kPi / 2 : -kPi / 2) * kRadToDeg;
}

double ComputeAngleBetween(QPoint v, QPoint a, QPoint b)
{
    if (v == a)
        return 0.0;
    double g;
    // g is the on-screen direction of the leg from the vertex to a, measured the same way as in
    // ComputeSegmentAngle.
    if (v.x() != a.x())
        g = std::atan2(double(v.y()) - double(a.y()), double(a.x()) - double(v.x()));
    else
        g = a.y() < v.y() ? kPi / 2 : -kPi / 2;
    const double bx = double(b.x()) - double(v.x());
    const double by = double(b.y()) - double(v.y());
    // Rotates leg b by -g, with y taken as upward, so that leg a lies along +d. The angle of (d,
    // e) is then the angle between the legs.
    const double d = bx * std::cos(g) - by * std::sin(g);
    const double e = -bx * std::sin(g) - by * std::cos(g);
    // For example, vertex (0,0), a (10,0) and b (-10,0) give d = -10 and e = 0, so the result is
    // 180. Here b = (0,-10) gives d = 0 and e = 10, so the result is 90. b on the vertex gives 0.
    if (d != 0.0)
        return std::fabs(std::atan2(e, d)) * kRadToDeg;
    return e != 0.0 ? 90.0 : 0.0;
}

bool PointInQuad(const std::array<QPoint, 4>& corners, int32_t x, int32_t y)
{
    const QPoint p(x, y);
    double sum = 0.0;
    for (size_t i = 0; i < 4; ++i) {
        const QPoint c0 = corners[i];
        const QPoint c1 = corners[(i + 1) % 4];
        // A point on a corner makes a zero-length leg, so it is accepted before any angle is
        // computed.
        if (p == c0 || p == c1)
            return true;
        const double beta = ComputeAngleBetween(p, c0, c1) * (kPi / 180.0);
        // An edge seen at an angle of pi has the point lying on that edge.
        if (std::fabs(beta - kPi) < 0.001)
            return true;
        sum += beta;
    }
    // From inside, the angles the four edges subtend add up to a full turn, within a tolerance of
    // 0.001 radians.
    return std::fabs(sum - 2.0 * kPi) < 0.001;
}

// Called by InitByType(type) and by SetImageRect(rect) when the font height is 0; the options are
// read at the time of each call.
MCOverlayDefaults MCOverlayDefaults::Current()
{
    const MCUserOptions& options = GetUserOptions();
    MCOverlayDefaults d;
    d.annoFace = options.annoFont.face;
    d.measFace = options.measFont.face;
    d.annoColor = options.dAnnoColor;
    d.distColor = options.dDistColor;
    d.angleColor = options.dAngleColor;
    d.lineWidth = options.NewLineWidth();
    d.fontSizeType = options.fontSizeType;
    d.fontSizeFactor = options.fontSizeFactor;
    d.annoHeight = options.AnnotationFontHeight();
    return d;
}
