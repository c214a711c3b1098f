/*
 * Routes the annotations pane's font and colour settings, by the current tool, between the
 * annotation font and the measurement font held in the shared app state. The getters read the font
 * the tool draws with. The setters write that font, or both fonts when the tool is neither kind.
 * When a document is given, they also pass the change to its selected annotations.
 */
#include "shell/MCToolFontRouting.h"

#include "services/MCAppState.h"
#include "view/IAnnotationEditing.h"

namespace
{
bool IsMeasurementTool(std::int32_t tool)
{
    return tool == kToolDistance || tool == kToolAngle;
}
bool IsAnnotationTool(std::int32_t tool)
{
    return tool == kToolText || tool == kToolArrow;
}
} // namespace

MCShownToolFont GetShownToolFont(const MCAppState& app)
{
    MCShownToolFont shown;
    // Distance and angle share one face, height and style and differ only in colour.
    if (IsMeasurementTool(app.toolMode))
    {
        const MCMeasurementToolFont& f = app.measurementFont;
        shown = {f.face, f.height, app.toolMode == kToolDistance ? f.distanceColor : f.angleColor,
                 f.bold != 0, f.italic != 0, f.underline != 0};
    }
    else
    {
        const MCAnnotationToolFont& f = app.annotationFont;
        shown = {f.face, f.height, f.color, f.bold != 0, f.italic != 0, f.underline != 0};
    }
    return shown;
}

void SetToolFontFace(MCAppState& app, IAnnotationEditing* document, const QString& face)
{
    const std::int32_t tool = app.toolMode;
    // The arrow tool is not in this test, so even with a document it sets both faces and restyles
    // nothing.
    if (document && (IsMeasurementTool(tool) || tool == kToolText))
    {
        if (tool == kToolText)
            app.annotationFont.face = face;
        else
            app.SetMeasurementFontFace(face);
        document->SetSelectedAnnotationFace(face);
        return;
    }
    app.annotationFont.face = face;
    app.SetMeasurementFontFace(face);
}

void SetToolFontSize(MCAppState& app, IAnnotationEditing* document, std::int32_t size)
{
    const std::int32_t tool = app.toolMode;
    // Sizes follow the same routing as faces, so with the arrow tool both heights change.
    if (document && (IsMeasurementTool(tool) || tool == kToolText))
    {
        if (tool == kToolText)
            app.annotationFont.height = size;
        else
            app.measurementFont.height = size;
        document->SetSelectedAnnotationSize(size);
        return;
    }
    app.annotationFont.height = size;
    app.measurementFont.height = size;
}

void SetToolFontStyle(MCAppState& app, IAnnotationEditing* document, int style, bool on)
{
    const std::int32_t tool = app.toolMode;
    const std::int32_t value = on ? 1 : 0;
    // Any style value other than the three named ones changes nothing here, but it is still passed
    // to the document.
    auto apply = [style, value](std::int32_t& bold, std::int32_t& italic, std::int32_t& underline) {
        if (style == IAnnotationEditing::kStyleBold)
            bold = value;
        else if (style == IAnnotationEditing::kStyleItalic)
            italic = value;
        else if (style == IAnnotationEditing::kStyleUnderline)
            underline = value;
    };
    MCAnnotationToolFont& a = app.annotationFont;
    MCMeasurementToolFont& m = app.measurementFont;
    // Unlike face and size, the routing here does not depend on the document. With the arrow tool
    // and bold on, only the annotation font gets bold; with the pan tool both fonts do.
    if (!IsMeasurementTool(tool))
        apply(a.bold, a.italic, a.underline);
    if (!IsAnnotationTool(tool))
        apply(m.bold, m.italic, m.underline);
    // The document gets only the style id and not `on`.
    if (document)
        document->OnAnnotationStyle(style);
}

COLORREF GetToolColor(const MCAppState& app)
{
    if (app.toolMode == kToolDistance)
        return app.measurementFont.distanceColor;
    if (app.toolMode == kToolAngle)
        return app.measurementFont.angleColor;
    return app.annotationFont.color;
}

void SetToolColor(MCAppState& app, COLORREF color)
{
    const std::int32_t tool = app.toolMode;
    // For the text tool this is false, so only the annotation colour changes. For the pan tool it
    // is true, and all three colours change.
    const bool otherTool = !IsMeasurementTool(tool) && !IsAnnotationTool(tool);
    if (tool == kToolDistance || otherTool)
        app.measurementFont.distanceColor = color;
    if (tool == kToolAngle || otherTool)
        app.measurementFont.angleColor = color;
    if (!IsMeasurementTool(tool))
        app.annotationFont.color = color;
}
