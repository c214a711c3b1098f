#pragma once

// One annotation or measurement drawn over a frame: a text, an arrow, a distance or an angle.
// A plain value: copying an object copies its font, points and text; copies keep the id, so the
// copies of one template on different frames are "the same" annotation.

#include <QFont>
#include <QPoint>
#include <QSize>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class CDicomTag;

// Font block of an object.
struct MCOverlayFont
{
    QString faceName;    // at most 255 characters
    bool italic = false;
    bool underline = false;
    double angle = 0.0;  // degrees, counter-clockwise on screen
    int32_t weight = 400; // 400 normal, 800 bold

    bool operator==(const MCOverlayFont&) const = default;
};

// Rectangle as left, top, right, bottom (right and bottom exclusive sizes, as stored).
struct MCOverlayRect
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    bool operator==(const MCOverlayRect&) const = default;
};

// The option values new objects take their style from. Colours are COLORREF (0x00BBGGRR) as
// the options store them.
struct MCOverlayDefaults
{
    QString annoFace = QStringLiteral("Verdana");
    QString measFace = QStringLiteral("Verdana");
    uint32_t annoColor = 0x0000FFFF;
    uint32_t distColor = 0x000000FF;
    uint32_t angleColor = 0x000000FF;
    int32_t lineWidth = 1;
    int32_t fontSizeType = 1;
    int32_t fontSizeFactor = 40;
    int32_t annoHeight = 12;

    // The values of the user options in force (GetUserOptions()).
    static MCOverlayDefaults Current();
};

// Default text height for an image width: FontSizeType on and a non-zero factor pick the entry
// of the size table at width / factor (capped at 96); otherwise AnnoHeight.
int32_t DefaultFontHeightForWidth(int32_t imageWidth, const MCOverlayDefaults& defaults);

// A quarter turn or mirror of the image under the objects, as a map of pixel positions of the
// image before it: x' = xx * x + xy * y + dx, y' = yx * x + yy * y + dy, onto an image of
// newWidth x newHeight. A point stays on the pixel it marked.
struct MCOverlayTurn
{
    int32_t xx = 1, xy = 0, dx = 0;
    int32_t yx = 0, yy = 1, dy = 0;
    int32_t newWidth = 0, newHeight = 0;

    // Counter-clockwise (the top-left pixel goes to the bottom-left) of a width x height image.
    static MCOverlayTurn RotateLeft(int32_t width, int32_t height);
    // Clockwise (the top-left pixel goes to the top-right).
    static MCOverlayTurn RotateRight(int32_t width, int32_t height);
    static MCOverlayTurn Rotate180(int32_t width, int32_t height);
    // Mirrored left-right, and top-bottom.
    static MCOverlayTurn FlipHorizontal(int32_t width, int32_t height);
    static MCOverlayTurn FlipVertical(int32_t width, int32_t height);

    QPoint Map(QPoint p) const;
    // The map without its offset: for a displacement such as an arrow's origin.
    QPoint MapVector(QPoint v) const;
};

class MCOverlayObject
{
public:
    enum Type : int32_t { TypeNone = 0, TypeText = 1, TypeArrow = 2, TypeDistance = 3, TypeAngle = 4 };

    MCOverlayObject() = default;
    // InitByType with the current options.
    explicit MCOverlayObject(int32_t objectType) { InitByType(objectType); }
    MCOverlayObject(int32_t objectType, const MCOverlayDefaults& defaults) { InitByType(objectType, defaults); }

    // Every field zero, the next id, then the type's defaults.
    void InitByType(int32_t objectType);
    void InitByType(int32_t objectType, const MCOverlayDefaults& defaults);
    // Every field of the template except id and ultrasound region.
    void Assign(const MCOverlayObject& source);
    // Every field zero except id and ultrasound region.
    void Clear();

    // Stores the image rectangle; a font height of 0 becomes the default for that width.
    void SetImageRect(const MCOverlayRect& rect);
    void SetImageRect(const MCOverlayRect& rect, const MCOverlayDefaults& defaults);
    // Stores point i (ignored outside the point array) and updates label angle, hit band and,
    // for angles, the text and text box.
    void SetPoint(int32_t i, int32_t x, int32_t y);
    // False (text kept) for a null text.
    bool SetText(const QString& newText);
    void SetFaceName(const QString& face);
    void SetBold(bool bold);
    // Moves the origin when the object stays inside the image; false otherwise or for (0, 0).
    bool MoveBy(int32_t dx, int32_t dy);
    // The font the object's text is measured and drawn with: its face (sans-serif when not
    // installed), em height = font height in pixels times scale, bold above weight 400. A text
    // drawn at another scale is this font scaled, so it keeps the size its box was measured at.
    QFont GetFont(double scale = 1.0) const;
    // Size of the text in the object's font, to the right edge of its last letter's ink; (0, 0)
    // for an arrow or without text.
    QSize GetTextExtent() const;
    // Size of the label: the text's extent; a distance without a text measures the length label
    // it is made with ("%.2f" of its rounded length in pixels).
    QSize GetLabelExtent() const;
    // The text box and hit band of a label of that size: box 0, 0, width, height; an arrow's
    // band 20 wide, a distance's trunc(1.2 x height).
    void SetLabelBox(QSize extent);
    // SetLabelBox with the label measured again, after a change of its font or text.
    void RemeasureLabel() { SetLabelBox(GetLabelExtent()); }
    bool HitTest(int32_t x, int32_t y) const;
    // The band of the given width around point 0 -> point 1 (arrows and distances).
    void ComputeHitBand(int32_t width);
    // Moves the object with its image through the turn: every point, the hit band and the
    // anchor of a text (which stays upright); the image rectangle becomes the turned image's.
    void ApplyTurn(const MCOverlayTurn& turn);

    bool HasText() const { return !text.isNull(); }
    bool HasFont() const { return font.has_value(); }
    QPoint GetPoint(int32_t i) const { return i >= 0 && size_t(i) < points.size() ? points[size_t(i)] : QPoint(); }
    int32_t GetPointCount() const { return int32_t(points.size()); }

    bool operator==(const MCOverlayObject& other) const;

    // Fields of the record.
    int32_t type = TypeNone;
    // The element a text came from ("From Header..."); shared by every copy, never owned by one.
    std::shared_ptr<const CDicomTag> headerElement;
    bool hasHeaderElement = false;
    MCOverlayRect imageRect;
    MCOverlayRect textBox;
    std::array<QPoint, 4> hitBand{};
    QPoint origin;
    bool selected = false;
    int32_t fontHeight = 0;
    uint32_t color = 0; // 0x00RRGGBB
    std::optional<MCOverlayFont> font;
    std::vector<QPoint> points;
    QString text; // null = no text
    int32_t lineWidth = 0;
    int32_t id = 0;
    int32_t ultrasoundRegion = 0; // region number + 1; 0 = none

    // The id counter: every InitByType takes the next value. Ids are never reused.
    static int32_t NextId();
    static int32_t LastId();
};

// trunc(hypot + 0.5), as a double. The Alt form takes its arguments as (x1, x2, y1, y2).
double ComputeRoundedDistance(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
double ComputeRoundedDistanceAlt(int32_t x1, int32_t x2, int32_t y1, int32_t y2);
double ComputeCalibratedDistance(int32_t x1, int32_t y1, int32_t x2, int32_t y2, double sx, double sy);
// The pi of the overlay drawings and the angle tool: five places, so heads, arcs and angle labels
// land where they always have. Exact geometry uses the full constant.
inline constexpr double kShortPi = 3.14159;

// Degrees, counter-clockwise as seen on screen (image y grows downward), -180..180.
double ComputeSegmentAngle(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Unsigned angle at the vertex between the legs to a and b, degrees 0..180.
double ComputeAngleBetween(QPoint vertex, QPoint a, QPoint b);
// Inside or on the edge of the quadrilateral (corners in order).
bool PointInQuad(const std::array<QPoint, 4>& corners, int32_t x, int32_t y);
