/*
 * Adapts a COrlinDICOMDoc to the annotation-editing interface through a guarded pointer, so once
 * the document is gone each operation returns false, zero or nothing. Face, size, undo, redo and
 * the apply-to-all switch are passed on to the document. Colour and style edits are made here on
 * the frames that TargetFrames picks, and Redraw then invalidates the document's view. The colour
 * dialog is the injected chooser, so an adapter built without one ignores the colour command.
 */
#include "view/MCDocumentAnnotations.h"

#include "document/COrlinDICOMDoc.h"
#include "document/MCFrameState.h"
#include "document/MCOverlayList.h"
#include "document/MCOverlayObject.h"
#include "services/IDocumentView.h"
#include "services/IMainFrame.h"
#include "services/MCAppState.h"
#include "services/MCUserOptions.h"

MCDocumentAnnotations::MCDocumentAnnotations(COrlinDICOMDoc* document, ColorChooser chooser)
    : m_document(document), m_chooser(std::move(chooser))
{
}

bool MCDocumentAnnotations::GetApplyAnnotationsToAll() const
{
    if (!m_document)
        return false;
    return m_document->GetApplyAnnotationsToAll();
}

void MCDocumentAnnotations::SetApplyAnnotationsToAll(bool on)
{
    // Calling with the value already set leaves the document untouched.
    if (!m_document)
        return;
    // The document's own switch, so every adapter of one document sees the same value.
    if (m_document->GetApplyAnnotationsToAll() != on)
        m_document->OnApplyAnnotationsToAll();
}

std::uint32_t MCDocumentAnnotations::GetFrameCount() const
{
    return m_document ? m_document->GetSeries().GetFrameCount() : 0;
}

std::vector<MCFrameState*> MCDocumentAnnotations::TargetFrames() const
{
    std::vector<MCFrameState*> frames;
    if (!m_document)
        return frames;
    MCImageSeries& series = m_document->GetSeries();
    // With the switch on, every frame that has a state is collected and null states are skipped;
    // otherwise at most the current frame is. Without a document or a current state the list is
    // empty, and the edits that use it change nothing.
    if (GetApplyAnnotationsToAll())
    {
        for (std::uint32_t i = 0; i < series.GetFrameCount(); ++i)
            if (MCFrameState* state = series.GetFrameState(i))
                frames.push_back(state);
    }
    else if (MCFrameState* state = series.GetCurrentFrameState())
    {
        frames.push_back(state);
    }
    return frames;
}

void MCDocumentAnnotations::Redraw() const
{
    if (m_document && m_document->GetView())
        m_document->GetView()->InvalidateView();
}

void MCDocumentAnnotations::SetSelectedAnnotationFace(const QString& face)
{
    if (m_document)
        m_document->SetSelectedAnnotationFace(face);
}

void MCDocumentAnnotations::SetSelectedAnnotationSize(std::int32_t height)
{
    if (m_document)
        m_document->SetSelectedAnnotationSize(height);
}

void MCDocumentAnnotations::OnAnnotationColor()
{
    if (!m_document || !m_chooser)
        return;
    // A drag on the view ends before the dialog runs and the selection changes under it.
    m_document->ResetViewTools();
    MCAppState& app = GetAppState();
    // Distance and angle tools own a measurement colour, and text and arrow tools own the
    // annotation colour. Any other tool owns none: the dialog then starts from the annotation
    // colour, and no tool colour is written afterwards.
    COLORREF* toolColor = app.toolMode == kToolDistance ? &app.measurementFont.distanceColor
                          : app.toolMode == kToolAngle  ? &app.measurementFont.angleColor
                          : app.toolMode == kToolText || app.toolMode == kToolArrow ? &app.annotationFont.color
                                                                                  : nullptr;
    COLORREF color = toolColor ? *toolColor : app.annotationFont.color;
    // The first selected annotation on the current frame sets the starting colour, even when
    // apply-to-all is on.
    if (MCFrameState* current = m_document->GetSeries().GetCurrentFrameState())
        if (const MCOverlayObject* selected = current->GetOverlayList().FirstSelected())
            color = RgbToColorRef(selected->color);
    // The document is checked again because it may close while the dialog runs, and the QPointer
    // then reads null.
    if (!m_chooser(color) || !m_document)
        return;
    for (MCFrameState* state : TargetFrames())
        state->GetOverlayList().SetSelectedColor(ColorRefToRgb(color));
    if (toolColor)
        *toolColor = color;
    Redraw();
}

void MCDocumentAnnotations::OnAnnotationStyle(int style)
{
    if (m_document)
        m_document->ResetViewTools();
    const MCAppState& app = GetAppState();
    // Distance and angle tools take the measurement font's setting, and every other tool takes the
    // annotation font's. The setting is copied rather than toggled, so a bold tool font makes each
    // selected annotation bold.
    const bool measurement = app.toolMode == kToolDistance || app.toolMode == kToolAngle;
    const std::int32_t bold = measurement ? app.measurementFont.bold : app.annotationFont.bold;
    const std::int32_t italic = measurement ? app.measurementFont.italic : app.annotationFont.italic;
    const std::int32_t underline = measurement ? app.measurementFont.underline : app.annotationFont.underline;
    for (MCFrameState* state : TargetFrames())
    {
        for (MCOverlayObject& o : state->GetOverlayList().GetObjects())
        {
            // Unselected objects and objects without a font are left as they are.
            if (!o.selected || !o.font)
                continue;
            if (style == kStyleBold)
                o.SetBold(bold != 0);
            else if (style == kStyleItalic)
                o.font->italic = italic != 0;
            else if (style == kStyleUnderline)
                o.font->underline = underline != 0;
            // Arrows are left out of the label remeasure.
            if (o.type != MCOverlayObject::TypeArrow)
                o.RemeasureLabel();
        }
    }
    Redraw();
}

void MCDocumentAnnotations::OnAnnotationUndo()
{
    if (m_document)
        m_document->OnAnnotationUndo();
}

void MCDocumentAnnotations::OnAnnotationRedo()
{
    if (m_document)
        m_document->OnAnnotationRedo();
}

// The document's own rules for its Undo and Redo commands.
bool MCDocumentAnnotations::CanAnnotationUndo() const
{
    // True only when the document answers the command and sets its enabled flag; a closed document
    // gives false.
    MCCommandState state;
    return m_document && m_document->OnUpdateCommand(COrlinDICOMDoc::kCmdAnnotationUndo, state) && state.enabled;
}

bool MCDocumentAnnotations::CanAnnotationRedo() const
{
    MCCommandState state;
    return m_document && m_document->OnUpdateCommand(COrlinDICOMDoc::kCmdAnnotationRedo, state) && state.enabled;
}
