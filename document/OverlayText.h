#pragma once

// The corner texts over a DICOM frame: patient, study and frame lines at the top left, the details
// block of up to 13 lines in the other corners and the orientation letters at the middle of the
// edges. Layout and drawing are split so callers (and tests) can see where each line goes.

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

#include "services/MCDetailLines.h"

#include <array>
#include <cstdint>
#include <vector>

class CDicomHeader;
class QPainter;


// "YYYYMMDD" or "YYYY?MM?DD" in the order of a short-date pattern (d.. day first, M.. month first,
// y.. year first with the order of the last letter), always with "/"; other input unchanged.
QString FormatDicomDate(const QString& text, const QString& shortDatePattern);
// The same with the default locale's short date format (the system's unless a default was set).
QString FormatDicomDate(const QString& text);
// "HHMMSS" -> "HH:MM:SS", "HHMMSS.frac" -> "HH:MM:SS.frac"; other input unchanged.
QString FormatDicomTime(const QString& text);

// The user's lines for the header's modality (settings section "<modality>Details", values
// "1".."13", each "prefix|group|element|suffix" with group and element as signed 16-bit decimals).
MCDetailsBlock LoadUserDetails(const CDicomHeader& header);
// The user's lines when they hold anything, otherwise the built-in lines (CT and MR get more).
MCDetailsBlock BuildDetailsBlock(const CDicomHeader& header);
// The text a detail line shows for the header; empty when its element is absent or empty.
QString DetailLineText(const CDicomHeader& header, const MCDetailLine& line);

// Text size in pixels for the header and zoom; 0 (or 1) means nothing is drawn.
int32_t OverlayTextSize(const CDicomHeader& header, double zoom);

// One placed line: its text and its box (top-left and measured size).
struct OverlayTextItem
{
    QString text;
    QRect box;
};

struct OverlayTextLayout
{
    QFont font;
    QColor color;
    std::vector<OverlayTextItem> items; // edge letters, top left, top right, bottom left, bottom right
};

// Where every line of the corner texts goes in the rectangle. No items when nothing is drawn (an
// ultrasound image with "Show Annotations In US" off, a size of 1 or less). Frame index -1 gives
// only the edge letters and the patient and study lines. The edge letters are those of frame
// fileFrame of the header's file (its functional groups may give each frame its own).
OverlayTextLayout LayoutOverlayText(const CDicomHeader& header, int32_t frameIndex, int32_t windowCenter,
                                    int32_t windowWidth, const QRect& destination, double zoom,
                                    uint32_t fileFrame = 0);
// Lays out and draws the corner texts.
void DrawOverlayText(const CDicomHeader& header, QPainter& painter, int32_t frameIndex, int32_t windowCenter,
                     int32_t windowWidth, const QRect& destination, double zoom, uint32_t fileFrame = 0);
