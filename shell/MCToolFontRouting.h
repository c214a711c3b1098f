#pragma once

#include "services/ColorRef.h"

#include <QString>

#include <cstdint>

class IAnnotationEditing;
class MCAppState;

// What the Annotations pane shows for the current tool: the measurement font for the distance
// and angle tools (with the distance or the angle colour), the annotation font for every other.
struct MCShownToolFont
{
    QString face;
    std::int32_t height = 0;
    COLORREF color = 0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
};
MCShownToolFont GetShownToolFont(const MCAppState& app);

// The pane's changes, routed by tool. `document` is the active document's annotations, or null.
// Face: with a document, the distance and angle tools set the measurement face and the text tool
// the annotation face, and the selected annotations take it; any other tool (or no document) sets
// both faces and restyles nothing.
void SetToolFontFace(MCAppState& app, IAnnotationEditing* document, const QString& face);
// Height in points, routed like the face.
void SetToolFontSize(MCAppState& app, IAnnotationEditing* document, std::int32_t size);
// Bold, italic or underline (IAnnotationEditing::Style): the text and arrow tools change the
// annotation font, the distance and angle tools the measurement font, every other tool both;
// with a document the selected annotations then take the tool's setting.
void SetToolFontStyle(MCAppState& app, IAnnotationEditing* document, int style, bool on);
// The colour the pane's own colour dialog starts from, and where its choice goes: the distance
// colour for tool 13, the angle colour for 14, the annotation colour for 16 and 17, all three
// for every other tool.
COLORREF GetToolColor(const MCAppState& app);
void SetToolColor(MCAppState& app, COLORREF color);
