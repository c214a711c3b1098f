#pragma once

// The line under a preview that says why it shows no picture: wrapped inside the preview's width
// and as tall as its lines need, hidden when there is no reason.

#include <QString>

class QLabel;
class QWidget;

// A word-wrapped label of a fixed width (or none, for one that is as wide as its layout makes it).
QLabel* MakePreviewReasonLine(QWidget* parent, int width = 0);
void ShowPreviewReason(QLabel* line, const QString& reason);
