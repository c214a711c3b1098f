#pragma once

// Drawing of the image view that needs no window: a frame's picture into its tile, tile frames,
// annotations and measurements, the grid and the rulers. Every routine paints with the drawing
// conventions of the view: no antialiasing, flat caps, nearest-neighbour scaling.

#include "view/MCViewTile.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

class CDicomHeader;
class MCOverlayObject;
class QPainter;

// For count pixels of one axis from client position from: the image pixel each shows (the visible
// part visLow .. visLow + visSize stretched over destLow .. destLow + destSize, sampled at pixel
// centres), or -1 outside the image of pictureSize pixels.
std::vector<int> SampleIndices(int from, int count, int destLow, int destSize, int visLow, int visSize, int pictureSize);

// Draws the tile's visible part of the picture into its destination (nearest neighbour: client
// pixel x shows column visible.left + floor((x - destination.left + 0.5) visible width /
// destination width), rows likewise). Only what lies inside the picture and the clip is drawn.
void DrawPictureIntoTile(QImage& target, const QImage& picture, const MCViewTile& tile, const QRect& clip);
// The rectangle of the target whose every pixel DrawPictureIntoTile writes (empty when none).
QRect PictureIntoTileCover(const QImage& target, const QImage& picture, const MCViewTile& tile, const QRect& clip);

// The two one-pixel frames around a tile of a layout of several tiles.
void DrawTileFrame(QPainter& painter, const MCViewTile& tile, const QColor& color);

// What the drawing of overlay objects on a tile reads.
struct MCOverlayPaintContext
{
    const MCViewTile* tile = nullptr;
    std::int32_t toolMode = 1;
    std::int32_t units = 0; // 0 mm, 1 cm, 2 pixels, 3 region units
    double spacingX = 1.0;  // millimetres per pixel, horizontally and vertically
    double spacingY = 1.0;
    bool showAnnotations = true;
    bool showMeasurements = true;
    // The current file when it is an ultrasound image (its regions give region units), else null.
    const CDicomHeader* ultrasoundFile = nullptr;
};

// The label of a distance: " %.2fmm ", " %.2fcm " or " %dpx "; in region units on an
// ultrasound image the region's physical units (one line, or one per axis when the axes' units
// differ), " %.2fpx " when the object's region does not exist. The document's FormatDistanceLabel
// as a list of the label's lines.
QStringList DistanceLabelLines(const MCOverlayObject& object, std::int32_t units, double spacingX, double spacingY,
                               const CDicomHeader* ultrasoundFile = nullptr);

// The ultrasound regions framed over a tile: the current one green, the others red (all of them
// when the file shows all regions, else only the current one).
void DrawUltrasoundRegions(QPainter& painter, const CDicomHeader& file, const MCViewTile& tile);

// One text, arrow, distance or angle over its tile.
void DrawOverlayObject(QPainter& painter, const MCOverlayObject& object, const MCOverlayPaintContext& context);

// The rubber band of the zoom window: its outline (right and bottom one pixel inside) in dashes
// of 6 pixels, white then black, running along the top from the left, down the right, back along
// the bottom and up the left, the phase kept around the corners.
void DrawZoomRectangle(QImage& target, const QRect& band);

// The grid lines of an area: dark every 10 steps, light halfway between, from the origin (where
// image pixel (0, 0) lands) in both directions.
void DrawMeasurementGrid(QPainter& painter, const QRect& area, QPoint origin, double zoom, double spacingX,
                         double spacingY);

// One ruler: horizontal along the top or vertical along the left, its rectangle, the zero at
// origin (client coordinate along the ruler), the ruler's start (where the negative side ends),
// zoom and spacing, units (labels in centimetres for 1), the mouse position along the ruler or -1.
struct MCRulerPaint
{
    bool horizontal = true;
    QRect rect;
    double origin = 0;
    std::int32_t start = 0;
    double zoom = 1.0;
    double spacing = 1.0;
    std::int32_t units = 0;
    std::int32_t mouse = -1;
    QColor fill;
    QColor tick;
    QColor negativeTick = QColor(255, 0, 0);
    QColor shadow;
};
void DrawRuler(QPainter& painter, const MCRulerPaint& ruler);
// The label of a long mark at step k: |k| x units per step, in centimetres a tenth of that.
QString RulerLabel(std::int32_t step, double unitsPerStep, std::int32_t units);
