#pragma once

// Drawing the annotations and measurements of a frame onto any QPainter, in image pixel
// coordinates: texts, arrows, distances (with their length in mm, cm, pixels or ultrasound region
// units) and angles. DrawOverlayObjects is the entry point of renderings; the pieces are public so
// views and tests can use the same geometry.

#include "document/MCOverlayObject.h"

#include <QFont>
#include <QLine>
#include <QPoint>
#include <QRectF>
#include <QString>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

class CDicomHeader;
class MCOverlayList;
class QPainter;

struct OverlayDrawOptions
{
    enum Units : int32_t { NoView = -1, Millimetres = 0, Centimetres = 1, Pixels = 2, RegionUnits = 3 };

    bool showAnnotations = true;   // texts and arrows
    bool showMeasurements = true;  // distances and angles
    int32_t units = NoView;        // the view's measurement units
    double spacingX = 0.0;         // horizontal pixel spacing (between columns), mm; 0 = none
    double spacingY = 0.0;         // vertical pixel spacing (between rows), mm; 0 = none
    bool ultrasound = false;       // the document is an ultrasound document
    const CDicomHeader* header = nullptr; // the file of the frame (its ultrasound regions); may be null

    // The display switches of the application state; everything else as above.
    static OverlayDrawOptions FromAppState();
};

// The two lines of a distance label; the second is empty unless the X and Y units of an
// ultrasound region differ.
struct DistanceLabel
{
    QString first;
    QString second;
};
DistanceLabel FormatDistanceLabel(const MCOverlayObject& distance, const OverlayDrawOptions& options);

// Tip (point 0) and the two base corners of an arrow head: 14 pixels long and 8 to each side at
// scale 1, both times the scale (a view passes its zoom, as the points are then client points).
std::array<QPoint, 3> ArrowHeadPolygon(QPoint p0, QPoint p1, double scale = 1.0);

// Where a distance's line pieces and label lines go.
struct DistanceLayout
{
    QPoint p0, p1;             // end points, exchanged so the label reads upright
    double angle = 0.0;        // label angle, degrees counter-clockwise, -90..90
    std::vector<QLine> lines;  // one piece, or two around the label's gap
    DistanceLabel label;
    QPoint firstStart, secondStart; // top-left of each label line before rotation
};
// In image pixels, with the object's own font.
DistanceLayout LayoutDistance(const MCOverlayObject& distance, const OverlayDrawOptions& options);
// In any coordinates: the end points and the label font already at the drawing's scale.
DistanceLayout LayoutDistance(QPoint p0, QPoint p1, const DistanceLabel& label, const QFont& font);

// The arc of an angle measurement: GDI-style start and sweep in degrees, clockwise on screen, over
// the circle of radius 30 around the vertex. drawn is false when the legs' 30-pixel points coincide.
struct AngleArc
{
    bool drawn = false;
    double start = 0.0;
    double sweep = 0.0;
    QRectF bounds;
};
AngleArc ComputeAngleArc(QPoint vertex, QPoint a, QPoint b);

void DrawTextAnnotations(QPainter& painter, std::span<const MCOverlayObject> objects, const OverlayDrawOptions& options);
void DrawArrowAnnotations(QPainter& painter, std::span<const MCOverlayObject> objects, const OverlayDrawOptions& options);
void DrawDistanceMeasurements(QPainter& painter, std::span<const MCOverlayObject> objects,
                              const OverlayDrawOptions& options);
void DrawAngleMeasurements(QPainter& painter, std::span<const MCOverlayObject> objects, const OverlayDrawOptions& options);
// The four above, in that order, over the current objects of a list.
void DrawOverlayObjects(QPainter& painter, const MCOverlayList& list, const OverlayDrawOptions& options);
