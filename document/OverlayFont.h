#pragma once

// The one font helper of annotations, measurements and corner texts: the same QFont measures a
// text and draws it, so a label box always matches what is painted.

#include <QFont>
#include <QPoint>
#include <QSize>
#include <QString>
#include <cstdint>

class QColor;
class QPainter;

// A font whose em height is pixelHeight pixels (clamped to 1..4096), bold when weight is above
// 400, drawn without antialiasing. A face that is not installed falls back to the generic
// sans-serif family.
QFont MakeOverlayFont(const QString& face, int32_t pixelHeight, int32_t weight, bool italic, bool underline);

// Width (advance) and height (ascent + descent) of one line of text. (0, 0) when no
// QGuiApplication exists: fonts cannot be resolved without one.
QSize MeasureOverlayText(const QFont& font, const QString& text);

// Like MeasureOverlayText, with the width reaching the right edge of the last letter's ink where
// that lies past the advance (a slanted "r" or "f"): what a right-aligned line needs to keep its
// last letter inside the edge it is aligned to.
QSize MeasureOverlayTextReach(const QFont& font, const QString& text);

// Draws one line with its top-left corner at topLeft (the baseline one ascent lower).
void DrawOverlayString(QPainter& painter, const QFont& font, QPoint topLeft, const QString& text, const QColor& color);

// True when fonts can be used (a QGuiApplication exists).
bool OverlayFontsAvailable();
