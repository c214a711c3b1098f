// Annotation operations of the document. The selection is held as frame position and object id
// and looked up again on every use: history steps own their objects, and undo, redo truncation,
// a smaller image, clear, revert and navigation free them.

#include "document/COrlinDICOMDoc.h"

#include "document/DocumentDialogs.h"
#include "document/MCFrameState.h"
#include "document/MCOverlayList.h"
#include "document/MCOverlayObject.h"
#include "services/ColorRef.h"
#include "services/IDocumentView.h"
#include "services/IMainFrame.h"
#include "services/MCAppState.h"
#include "services/MCUserOptions.h"

#include <vector>

namespace {
// The lists an edit reaches: the current frame's, or every frame's with the switch on.
std::vector<std::uint32_t> TargetPositions(const MCImageSeries& series, std::uint32_t current, bool all)
{
    // When all is set, the current argument is ignored. Positions whose frame has no state are
    // skipped in both modes, so callers may dereference each returned state. An empty series, or a
    // current frame without state, gives an empty list.
    std::vector<std::uint32_t> positions;
    if (all) {
        for (std::uint32_t i = 0; i < series.GetFrameCount(); ++i)
            if (series.GetFrameState(i))
                positions.push_back(i);
    } else if (series.GetFrameState(current)) {
        positions.push_back(current);
    }
    return positions;
}

// Copies a picked object's look into the tool defaults, so the next drawn object of that kind
// matches it. Any weight above 400 counts as bold: 400 gives 0 and 800 gives 1. A missing font
// yields an empty face and all flags 0.
void CopyStyleToTools(const MCOverlayObject& o)
{
    MCAppState& app = GetAppState();
    const bool bold = o.font && o.font->weight > 400;
    switch (o.type) {
    case MCOverlayObject::TypeText:
        app.annotationFont.face = o.font ? o.font->faceName : QString();
        app.annotationFont.height = o.fontHeight;
        app.annotationFont.bold = bold ? 1 : 0;
        app.annotationFont.italic = o.font && o.font->italic ? 1 : 0;
        app.annotationFont.underline = o.font && o.font->underline ? 1 : 0;
        app.annotationFont.color = RgbToColorRef(o.color);
        break;
    // An arrow carries only a colour into the annotation tool. The face, height and style flags
    // set by text objects are left unchanged.
    case MCOverlayObject::TypeArrow:
        app.annotationFont.color = RgbToColorRef(o.color);
        break;
    // Distance and angle share one measurement font but keep separate colours, chosen below by
    // type.
    case MCOverlayObject::TypeDistance:
    case MCOverlayObject::TypeAngle:
        app.measurementFont.face = o.font ? o.font->faceName : QString();
        app.measurementFont.height = o.fontHeight;
        app.measurementFont.bold = bold ? 1 : 0;
        app.measurementFont.italic = o.font && o.font->italic ? 1 : 0;
        app.measurementFont.underline = o.font && o.font->underline ? 1 : 0;
        if (o.type == MCOverlayObject::TypeDistance)
            app.measurementFont.distanceColor = RgbToColorRef(o.color);
        else
            app.measurementFont.angleColor = RgbToColorRef(o.color);
        break;
    default:
        break;
    }
}
} // namespace

// Gives 0 when the current frame has no state, the same as an empty list.
std::int32_t COrlinDICOMDoc::GetCurrentAnnotationCount()
{
    MCFrameState* state = GetCurrentFrameState();
    return state ? state->GetOverlayList().GetCount() : 0;
}

std::int32_t COrlinDICOMDoc::GetAnnotationCount(std::uint32_t position)
{
    MCFrameState* state = m_series.GetFrameState(position);
    return state ? state->GetOverlayList().GetCount() : 0;
}

MCOverlayObject* COrlinDICOMDoc::FindAnnotationById(std::int32_t id)
{
    MCFrameState* state = GetCurrentFrameState();
    return state ? state->GetOverlayList().FindById(id) : nullptr;
}

std::int32_t COrlinDICOMDoc::GetAnnotationTypeAt(std::int32_t x, std::int32_t y)
{
    MCFrameState* state = GetCurrentFrameState();
    return state ? state->GetOverlayList().GetTypeAt(x, y) : 0;
}

// The selection is looked up again from frame position and id on every call. It gives nullptr when
// nothing is selected or when the id no longer exists in that frame's list.
MCOverlayObject* COrlinDICOMDoc::GetSelectedAnnotation()
{
    if (m_selectedFrame < 0 || m_selectedId == 0)
        return nullptr;
    MCFrameState* state = m_series.GetFrameState(std::uint32_t(m_selectedFrame));
    return state ? state->GetOverlayList().FindById(m_selectedId) : nullptr;
}

// ---- Adding ----

void COrlinDICOMDoc::AddToFrame(std::uint32_t position, const MCOverlayObject& source, bool redraw)
{
    // A frame without state or without a layer silently receives nothing. No selection change and
    // no signal follow.
    MCFrameState* state = m_series.GetFrameState(position);
    if (state == nullptr || state->GetLayer() == nullptr)
        return;
    MCOverlayList& list = state->GetOverlayList();
    const QPoint p0 = source.GetPoint(0);
    const QPoint p1 = source.GetPoint(1);
    const QPoint p2 = source.GetPoint(2);
    MCOverlayObject* added = nullptr;
    // Each type reads only the points it needs. A text is created from its string alone and takes
    // the rest of its look from Assign below. Any unknown type returns before anything is added.
    switch (source.type) {
    case MCOverlayObject::TypeText:
        added = list.AddText(source.text);
        break;
    case MCOverlayObject::TypeArrow:
        added = list.AddArrow(p0.x(), p0.y(), p1.x(), p1.y());
        break;
    case MCOverlayObject::TypeDistance:
        added = list.AddDistance(p0.x(), p0.y(), p1.x(), p1.y());
        break;
    case MCOverlayObject::TypeAngle:
        added = list.AddAngle(p0.x(), p0.y(), p1.x(), p1.y(), p2.x(), p2.y());
        break;
    default:
        return;
    }
    if (added == nullptr)
        return;
    // The id and ultrasound region are written explicitly after Assign. Each copy thus carries the
    // source's id, which SelectAnnotation uses to link copies across frames.
    added->Assign(source);
    added->id = source.id;
    added->ultrasoundRegion = source.ultrasoundRegion;
    // The label is measured again after the style copy, so its extent fits the copied font.
    added->RemeasureLabel();
    const std::int32_t id = added->id;
    // Each add selects its new object on its own frame. In the all-frames loop the selection
    // therefore moves from frame to frame until AddToFrames fixes it at the end.
    SelectAnnotation(std::int32_t(position), id);
    if (redraw && m_view)
        m_view->InvalidateView();
    // Sent once per frame that actually received the object.
    emit annotationsChanged();
}

void COrlinDICOMDoc::AddToFrames(const MCOverlayObject& source, bool allFrames)
{
    // An empty series is a no-op, so there is no current frame to fall back on.
    if (m_series.GetFrameCount() == 0)
        return;
    if (!allFrames) {
        AddToFrame(GetCurrentFrameIndex(), source, true);
        return;
    }
    // The frames are redrawn once at the end rather than per frame, so redraw is false here. The 0
    // passed as current is unused because all is true.
    for (std::uint32_t position : TargetPositions(m_series, 0, true))
        AddToFrame(position, source, false);
    // The selection ends on the current frame, where the user drew it.
    SelectAnnotation(std::int32_t(GetCurrentFrameIndex()), source.id);
    if (m_view)
        m_view->InvalidateView();
}

void COrlinDICOMDoc::AddTextAnnotation(const MCOverlayObject& source, bool allFrames)
{
    AddToFrames(source, allFrames);
}

void COrlinDICOMDoc::AddArrowAnnotation(const MCOverlayObject& source)
{
    AddToFrames(source, m_applyAnnotationsToAll);
}

void COrlinDICOMDoc::AddDistanceMeasurement(const MCOverlayObject& source)
{
    AddToFrames(source, m_applyAnnotationsToAll);
}

void COrlinDICOMDoc::AddAngleMeasurement(const MCOverlayObject& source)
{
    AddToFrames(source, m_applyAnnotationsToAll);
}

// ---- Edits of the selected objects ----

void COrlinDICOMDoc::EditSelected(const std::function<void(MCFrameState&)>& edit)
{
    // In an empty series, nothing is edited and no signal is sent.
    if (m_series.GetFrameCount() == 0)
        return;
    // The edit acts on every object flagged selected in each target list, not only on the tracked
    // id. With the switch on, this reaches the linked copies that SelectAnnotation flagged on
    // other frames.
    for (std::uint32_t position : TargetPositions(m_series, GetCurrentFrameIndex(), m_applyAnnotationsToAll))
        edit(*m_series.GetFrameState(position));
    emit annotationsChanged();
}

void COrlinDICOMDoc::RestyleSelectedAnnotations(const MCOverlayObject& style)
{
    ResetViewTools();
    // The label extent is computed once from the template and used for every frame.
    const QSize extent = style.GetLabelExtent();
    // Recorded before the edit, because restyled objects change id. Otherwise a lookup that fails
    // afterwards could not be told apart from a selection that never existed.
    const bool hadSelection = GetSelectedAnnotation() != nullptr;
    EditSelected([&](MCFrameState& s) { s.GetOverlayList().RestyleSelected(style, extent.width(), extent.height()); });
    // Restyled objects take the template's id; the selection follows them.
    if (hadSelection && GetSelectedAnnotation() == nullptr)
        m_selectedId = style.id;
    if (m_view)
        m_view->InvalidateView();
}

void COrlinDICOMDoc::SetSelectedAnnotationFace(const QString& face)
{
    ResetViewTools();
    EditSelected([&](MCFrameState& s) {
        MCOverlayList& list = s.GetOverlayList();
        // A zero extent is passed when the list has nothing selected.
        QSize extent(0, 0);
        if (const MCOverlayObject* first = list.FirstSelected()) {
            // A throwaway copy of the first selected object measures the label with the new face,
            // leaving the list untouched until the setter applies it.
            MCOverlayObject probe = *first;
            probe.SetFaceName(face);
            extent = probe.GetLabelExtent();
        }
        list.SetSelectedFaceName(face, extent.width(), extent.height());
    });
    if (m_view)
        m_view->InvalidateView();
}

void COrlinDICOMDoc::SetSelectedAnnotationSize(std::int32_t height)
{
    ResetViewTools();
    EditSelected([&](MCFrameState& s) {
        MCOverlayList& list = s.GetOverlayList();
        QSize extent(0, 0);
        if (const MCOverlayObject* first = list.FirstSelected()) {
            // Same probe approach as for the face: only the height differs on the copy.
            MCOverlayObject probe = *first;
            probe.fontHeight = height;
            extent = probe.GetLabelExtent();
        }
        list.SetSelectedFontHeight(height, extent.width(), extent.height());
    });
    if (m_view)
        m_view->InvalidateView();
}

void COrlinDICOMDoc::MoveSelectedAnnotations(std::int32_t x, std::int32_t y)
{
    EditSelected([&](MCFrameState& s) { s.GetOverlayList().MoveSelected(x, y); });
}

void COrlinDICOMDoc::SetSelectedAnnotationPoints2(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1)
{
    EditSelected([&](MCFrameState& s) { s.GetOverlayList().SetSelectedPoints2(x0, y0, x1, y1); });
}

void COrlinDICOMDoc::SetSelectedAnnotationPoints3(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                                                  std::int32_t x2, std::int32_t y2)
{
    EditSelected([&](MCFrameState& s) { s.GetOverlayList().SetSelectedPoints3(x0, y0, x1, y1, x2, y2); });
}

// Deletes the id on the current frame, or on every frame with the switch on.
void COrlinDICOMDoc::DeleteAnnotationById(std::int32_t id)
{
    EditSelected([&](MCFrameState& s) { s.GetOverlayList().DeleteById(id); });
    // The selection is cleared only when it named the deleted id, since that id can no longer be
    // found.
    if (m_selectedId == id) {
        m_selectedFrame = -1;
        m_selectedId = 0;
    }
    if (m_view)
        m_view->InvalidateView();
    emit annotationsChanged();
}

// ---- Selection ----

void COrlinDICOMDoc::SelectAnnotation(std::int32_t position, std::int32_t id)
{
    // A negative position, or a frame without state, leads to a cleared selection.
    MCFrameState* state = position >= 0 ? m_series.GetFrameState(std::uint32_t(position)) : nullptr;
    const MCOverlayObject* given = nullptr;
    if (state) {
        MCOverlayList& list = state->GetOverlayList();
        // Id 0 is never searched, so index -1 deselects every object in this frame.
        const std::int32_t index = id != 0 ? list.IndexOfId(id) : -1;
        std::span<MCOverlayObject> objects = list.GetObjects();
        for (std::size_t i = 0; i < objects.size(); ++i)
            objects[i].selected = std::int32_t(i) == index;
        if (index >= 0) {
            given = &objects[std::size_t(index)];
            CopyStyleToTools(*given);
        }
        // The font pane is shown whenever the frame exists, even if nothing ended up selected.
        if (IMainFrame* frame = GetMainFrame(); frame && frame->HasAnnotationsPane())
            frame->ShowToolFont();
    }
    if (given && given->selected) {
        // Copies of one annotation share its id (or the header element a text came from).
        const MCOverlayObject reference = *given;
        for (std::uint32_t i = 0; i < m_series.GetFrameCount(); ++i) {
            MCFrameState* other = m_series.GetFrameState(i);
            if (other == nullptr)
                continue;
            for (MCOverlayObject& q : other->GetOverlayList().GetObjects()) {
                // The chosen object itself, and any same-id object on its own frame, keep their
                // flags. Every other object on every frame is recomputed.
                if (other == state && q.id == reference.id)
                    continue;
                bool same = false;
                // A text from a header element matches on that element; other objects match on id.
                // With the switch off, `same` is masked, so all other objects are deselected. For
                // example, clicking an arrow with id 7 on frame 2 also selects id 7 on frames 0
                // and 5 only when the switch is on.
                if (q.hasHeaderElement && q.headerElement)
                    same = q.headerElement == reference.headerElement;
                else
                    same = q.id == reference.id;
                q.selected = m_applyAnnotationsToAll && same;
            }
        }
    }
    // A position and id are recorded only when the id was found, so a stale id never stays
    // tracked.
    if (given) {
        m_selectedFrame = position;
        m_selectedId = id;
    } else {
        m_selectedFrame = -1;
        m_selectedId = 0;
    }
}

// The first object of the given type on every frame is selected, at most one per frame. The
// current frame's pick then becomes the tracked selection.
void COrlinDICOMDoc::SelectFirstAnnotationOfType(std::int32_t type)
{
    for (std::uint32_t i = 0; i < m_series.GetFrameCount(); ++i) {
        MCFrameState* state = m_series.GetFrameState(i);
        if (state == nullptr)
            continue;
        bool found = false;
        for (MCOverlayObject& o : state->GetOverlayList().GetObjects()) {
            o.selected = !found && o.type == type;
            found = found || o.selected;
        }
    }
    std::int32_t id = 0;
    if (MCFrameState* current = GetCurrentFrameState())
        if (const MCOverlayObject* first = current->GetOverlayList().FirstSelected())
            id = first->id;
    // When the current frame has no such object, id is 0 and the whole selection is cleared,
    // including the flags just set on other frames.
    SelectAnnotation(std::int32_t(GetCurrentFrameIndex()), id);
}

// ---- Commands ----

void COrlinDICOMDoc::OnApplyAnnotationsToAll()
{
    // The switch is saved into the user options as well as the document.
    m_applyAnnotationsToAll = !m_applyAnnotationsToAll;
    GetUserOptions().applyAnnotationsToAll = m_applyAnnotationsToAll;
    // Selecting again re-applies the cross-frame linking under the new mode. With no tracked id,
    // -1 clears every flag in the current frame.
    SelectAnnotation(m_selectedId != 0 ? std::int32_t(GetCurrentFrameIndex()) : -1, m_selectedId);
    // Every frame's redo history is dropped on each toggle.
    for (std::uint32_t i = 0; i < m_series.GetFrameCount(); ++i)
        if (MCFrameState* state = m_series.GetFrameState(i))
            state->GetOverlayList().TruncateRedo();
    if (m_view)
        m_view->InvalidateView();
    emit annotationsChanged();
}

void COrlinDICOMDoc::OnAnnotationUndo()
{
    ResetViewTools();
    // Undo runs on the current frame only, or on every frame with the switch on.
    EditSelected([](MCFrameState& s) { s.GetOverlayList().Undo(); });
    // The step may have taken the selected object away: the selection then names nothing.
    if (m_selectedId != 0 && GetSelectedAnnotation() == nullptr)
        SelectAnnotation(-1, 0);
    if (m_view)
        m_view->InvalidateView();
    if (IMainFrame* frame = GetMainFrame())
        frame->SyncFrameCombos();
}

void COrlinDICOMDoc::OnAnnotationRedo()
{
    ResetViewTools();
    EditSelected([](MCFrameState& s) { s.GetOverlayList().Redo(); });
    // The step may have taken the selected object away: the selection then names nothing.
    if (m_selectedId != 0 && GetSelectedAnnotation() == nullptr)
        SelectAnnotation(-1, 0);
    if (m_view)
        m_view->InvalidateView();
    if (IMainFrame* frame = GetMainFrame())
        frame->SyncFrameCombos();
}

void COrlinDICOMDoc::OnAnnotationColor()
{
    ResetViewTools();
    MCAppState& app = GetAppState();
    IDocumentDialogs* dialogs = GetDocumentDialogs();
    const std::int32_t tool = app.toolMode;
    // Points at the tool default that a chosen colour also updates. It is null for any other tool
    // mode, and then only the selected objects change.
    COLORREF* toolColor = tool == kToolDistance                      ? &app.measurementFont.distanceColor
                          : tool == kToolAngle                       ? &app.measurementFont.angleColor
                          : tool == kToolText || tool == kToolArrow ? &app.annotationFont.color
                                                                     : nullptr;
    MCFrameState* current = GetCurrentFrameState();
    if (current) {
        // The dialog starts from the tool colour, or from the selected object's colour when its
        // type fits the tool. Text and arrow count as one kind. For example, with the distance
        // tool and an angle selected, the dialog opens on the distance default.
        COLORREF initial = toolColor ? *toolColor : 0;
        if (const MCOverlayObject* selected = GetSelectedAnnotation()) {
            const bool matches = (tool == kToolDistance && selected->type == MCOverlayObject::TypeDistance)
                                 || (tool == kToolAngle && selected->type == MCOverlayObject::TypeAngle)
                                 || ((tool == kToolText || tool == kToolArrow)
                                     && (selected->type == MCOverlayObject::TypeText
                                         || selected->type == MCOverlayObject::TypeArrow));
            if (matches)
                initial = RgbToColorRef(selected->color);
        }
        QColor color = ColorRefToQColor(initial);
        if (dialogs && dialogs->RunColorDialog(color)) {
            const COLORREF chosen = QColorToColorRef(color);
            // Only the current frame's selected objects are recoloured, even with the switch on.
            for (MCOverlayObject& o : current->GetOverlayList().GetObjects())
                if (o.selected)
                    o.color = ColorRefToRgb(chosen);
            if (toolColor)
                *toolColor = chosen;
            if (m_view)
                m_view->InvalidateView();
        }
    } else if (toolColor) {
        QColor color = ColorRefToQColor(*toolColor);
        if (dialogs && dialogs->RunColorDialog(color))
            *toolColor = QColorToColorRef(color);
    }
    if (IMainFrame* frame = GetMainFrame())
        frame->SyncFrameCombos();
}

// Which selects the toggle: 0 for bold, 1 for italic, anything else for underline.
void COrlinDICOMDoc::OnAnnotationStyle(int which)
{
    ResetViewTools();
    EditSelected([which](MCFrameState& s) {
        for (MCOverlayObject& o : s.GetOverlayList().GetObjects()) {
            // Objects without their own font are skipped, so arrows or unstyled objects never gain
            // one here.
            if (!o.selected || !o.font)
                continue;
            if (which == 0)
                o.font->weight = o.font->weight == 400 ? 800 : 400;
            else if (which == 1)
                o.font->italic = !o.font->italic;
            else
                o.font->underline = !o.font->underline;
            // The label is measured again because the style change alters its size.
            o.RemeasureLabel();
        }
    });
    if (m_view)
        m_view->InvalidateView();
    if (IMainFrame* frame = GetMainFrame())
        frame->SyncFrameCombos();
}

void COrlinDICOMDoc::UpdateAnnotationCommand(int id, MCCommandState& state)
{
    const std::uint32_t frames = m_series.GetFrameCount();
    // With no frames, current stays null, so undo and redo show as disabled.
    MCFrameState* current = frames > 0 ? GetCurrentFrameState() : nullptr;
    switch (id) {
    case kCmdApplyAnnotationsToAll:
        // The switch is offered only when there are at least two frames.
        state.enabled = frames > 1;
        state.checked = m_applyAnnotationsToAll;
        return;
    case kCmdAnnotationUndo:
        state.enabled = current && current->GetOverlayList().CanUndo();
        return;
    case kCmdAnnotationRedo:
        state.enabled = current && current->GetOverlayList().CanRedo();
        return;
    case kCmdAnnotationColor:
        state.enabled = true;
        return;
    default:
        break;
    }
    // Bold, italic, underline: the first selected object that is not an arrow, else the tool font.
    state.enabled = true;
    // The check state comes from the first selected non-arrow object in the current frame. An
    // object without a font reads as a default MCOverlayFont.
    const MCOverlayObject* styled = nullptr;
    if (current)
        for (const MCOverlayObject& o : std::as_const(current->GetOverlayList()).GetObjects())
            if (o.selected && o.type != MCOverlayObject::TypeArrow) {
                styled = &o;
                break;
            }
    if (styled) {
        const MCOverlayFont font = styled->font.value_or(MCOverlayFont{});
        // Bold here means weight above 400, the same rule CopyStyleToTools uses.
        state.checked = id == kCmdAnnotationBold ? font.weight > 400 : id == kCmdAnnotationItalic ? font.italic : font.underline;
        return;
    }
    const MCAppState& app = GetAppState();
    // With nothing styled selected, the tool font decides. Any other tool mode leaves checked as
    // the caller set it.
    if (app.toolMode == kToolDistance || app.toolMode == kToolAngle) {
        const MCMeasurementToolFont& f = app.measurementFont;
        state.checked = (id == kCmdAnnotationBold ? f.bold : id == kCmdAnnotationItalic ? f.italic : f.underline) != 0;
    } else if (app.toolMode == kToolText || app.toolMode == kToolArrow) {
        const MCAnnotationToolFont& f = app.annotationFont;
        state.checked = (id == kCmdAnnotationBold ? f.bold : id == kCmdAnnotationItalic ? f.italic : f.underline) != 0;
    }
}
