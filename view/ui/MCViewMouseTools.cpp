/*
 * Turns mouse presses, moves and releases in the view into tool actions: level/window drags,
 * measurements and arrows made by clicks, dragging and erasing overlay objects, placing text, and
 * the cursor for each tool. Press dispatches on the tool mode and starts one of three gesture
 * states: m_levelWindow, the object being built in m_object, or a held object in m_drag; Move and
 * Release then feed whichever is active. Each gesture is tied to the frame it began on; a frame
 * change or Escape ends in Reset, which puts back the saved window or geometry and drops an
 * unfinished object. Moves only preview or edit locally; the final values reach the document
 * through one call at the end of the gesture.
 */
#include "view/ui/MCViewMouseTools.h"

#include "document/COrlinDICOMDoc.h"
#include "document/MCFrameState.h"
#include "document/MCOverlayObject.h"
#include "dicom/CUltrasoundRegion.h"
#include "imaging/CDicomFile.h"
#include "services/ColorRef.h"
#include "services/MCAppState.h"
#include "view/MCDocumentFrames.h"
#include "view/MCDocumentAnnotations.h"
#include "view/ViewMath.h"
#include "view/ViewNavigation.h"
#include "view/ViewPainting.h"
#include "view/ui/MCDlgAddAnnotation.h"

#include <QGuiApplication>
#include <QTimer>
#include "services/MCUserOptions.h"
#include "view/ui/COrlinDICOMView.h"

#include <algorithm>
#include <cmath>

// Horizontal motion changes the width and vertical motion the centre, both by k per pixel.
// Example: maxWidth 4096 and sensitivity 50 give k = 4096 * 50 / 25600 = 8, so a drag of (+3, -2)
// adds 24 to the width and -16 to the centre.
MCViewMouseTools::Window MCViewMouseTools::DragWindow(std::int32_t centre0, std::int32_t width0, QPoint delta,
                                                      std::int32_t sensitivity, std::int32_t maxWidth,
                                                      std::int32_t minCentre, std::int32_t maxCentre)
{
    // Floating point throughout: no sensitivity can divide by zero, and small largest widths still
    // give fractional steps that the truncation below turns into whole units.
    const double s = std::clamp(sensitivity, 1, 100);
    const double k = double(maxWidth) * s / 25600.0;
    const double w = double(width0) + std::trunc(k * delta.x());
    const double c = double(centre0) + std::trunc(k * delta.y());
    Window out;
    // The centre's range is [min(minCentre, maxCentre), maxCentre], which stays valid even with
    // inverted limits; the width stays in 1..maxWidth, with 1 winning if maxWidth is below 1.
    out.centre = std::int32_t(std::clamp(c, double(std::min(minCentre, maxCentre)), double(maxCentre)));
    out.width = std::int32_t(std::max(1.0, std::min(w, double(maxWidth))));
    return out;
}

MCViewMouseTools::Window MCViewMouseTools::WindowAt(COrlinDICOMDoc& doc, QPoint client) const
{
    // Always computed from the press point and the window at the press, so repeated moves do not
    // add up rounding.
    return DragWindow(m_centre0, m_width0, client - m_start, GetUserOptions().mouseSensitivity, doc.GetMaxWindowWidth(),
                      doc.GetMinWindowCenter(), doc.GetMaxWindowCenter());
}

bool MCViewMouseTools::StillOnFrame(COrlinDICOMDoc& doc) const
{
    // The level/window gesture holds only while the current frame is still the pressed one and its
    // state still exists.
    return doc.GetSeries().GetCurrentFrame() == m_frame && doc.GetSeries().GetFrameState(m_frame) != nullptr;
}

bool MCViewMouseTools::Press(COrlinDICOMView& view, std::int32_t toolMode, QPoint client, int, bool ctrl)
{
    COrlinDICOMDoc* doc = view.GetDocument();
    if (toolMode == kToolCineRunning) {
        // The click stops the running cine: the tool goes back to pan, which ends its loop.
        GetAppState().SelectTool(kToolPan);
        return false;
    }
    // The other tools each have their own press handler; only the level/window tool falls through
    // to the code below.
    if (toolMode == kToolDistance || toolMode == kToolAngle || toolMode == kToolArrow)
        return PressClickTool(view, toolMode, client, ctrl);
    if (toolMode == kToolMoveAnnotation)
        return PressMove(view, client);
    if (toolMode == kToolEraseAnnotation)
        return PressErase(view, client);
    if (toolMode == kToolText)
        return PressText(view, client);
    if (toolMode != kToolLevelWindow || doc == nullptr)
        return false;
    MCFrameState* state = doc->GetSeries().GetCurrentFrameState();
    // Level/window needs a frame with a layer; otherwise the press starts nothing.
    if (state == nullptr || !state->GetLayer())
        return false;
    // The start point, frame and window are kept so every move computes from the press, and Reset
    // can restore m_saved.
    m_levelWindow = true;
    m_moved = false;
    m_start = client;
    m_frame = doc->GetSeries().GetCurrentFrame();
    m_centre0 = doc->GetWindowCenter();
    m_width0 = doc->GetWindowWidth();
    m_saved = state->GetWindowLevel();
    // Moves show the visible pixels only; the release builds the full picture.
    view.SetFastPreview(true);
    return true;
}

void MCViewMouseTools::Move(COrlinDICOMView& view, QPoint client)
{
    COrlinDICOMDoc* doc = view.GetDocument();
    // The unfinished object follows the pointer only on the frame it was started on; Ctrl is read
    // from the keyboard because Move is given no modifiers.
    if (m_object && doc && doc->GetSeries().GetCurrentFrame() == m_clickFrame)
        Follow(view, client, QGuiApplication::keyboardModifiers().testFlag(Qt::ControlModifier));
    if (m_drag != Drag::None)
        MoveHeld(view, client);
    if (!m_levelWindow || doc == nullptr)
        return;
    // A frame change in the middle of the drag cancels it, and the old frame gets back its saved
    // window.
    if (!StillOnFrame(*doc)) {
        Reset(view);
        return;
    }
    if (client != m_start)
        m_moved = true;
    const Window w = WindowAt(*doc, client);
    // Only a preview; the document's window is set on release.
    doc->PreviewWindowLevel(w.centre, w.width);
    view.update();
}

void MCViewMouseTools::Release(COrlinDICOMView& view, QPoint client, bool ctrl)
{
    COrlinDICOMDoc* doc = view.GetDocument();
    if (m_drag != Drag::None) {
        MoveHeld(view, client);
        ReleaseHeld(view);
        return;
    }
    // Press, drag and release makes a distance or an arrow too: a release away from the first
    // press is its second click.
    if (m_object && m_clicks == 1 && (m_clickTool == kToolDistance || m_clickTool == kToolArrow)
        && doc && doc->GetSeries().GetCurrentFrame() == m_clickFrame
        && (std::abs(client.x() - m_firstPress.x()) > kDragFinishDistance
            || std::abs(client.y() - m_firstPress.y()) > kDragFinishDistance)) {
        // The angle tool is left out because it needs three clicks; a release within
        // kDragFinishDistance on both axes leaves the object waiting for a second click.
        Follow(view, client, ctrl);
        Finish(view);
        return;
    }
    if (!m_levelWindow)
        return;
    if (doc == nullptr || !StillOnFrame(*doc)) {
        Reset(view);
        return;
    }
    if (!m_moved && client == m_start) {
        // A click sets no window: it would record an entry and, with the window applied to all,
        // give this frame's window to every frame.
        m_levelWindow = false;
        RestoreStart(view);
        view.SetFastPreview(false);
        return;
    }
    // The final window comes from the release point itself, not from the last preview.
    const Window w = WindowAt(*doc, client);
    m_levelWindow = false;
    view.SetFastPreview(false);
    doc->SetWindowLevel(w.centre, w.width, ctrl);
}

// Writes the window saved at the press back to the pressed frame, and only if that frame's window
// now differs.
void MCViewMouseTools::RestoreStart(COrlinDICOMView& view)
{
    COrlinDICOMDoc* doc = view.GetDocument();
    if (doc == nullptr)
        return;
    if (MCFrameState* state = doc->GetSeries().GetFrameState(m_frame))
        if (state->GetWindowLevel().centre != m_saved.centre || state->GetWindowLevel().width != m_saved.width)
            state->ApplyWindowLevel(m_saved.centre, m_saved.width);
}

void MCViewMouseTools::Escape(COrlinDICOMView& view)
{
    Reset(view);
}

// Cancels each of the three gestures that is active: the unfinished object is dropped, a held
// object gets its saved geometry back, and a level/window drag gets its saved window and full
// rendering back.
void MCViewMouseTools::Reset(COrlinDICOMView& view)
{
    if (m_object)
        DropClickTool(view);
    if (m_drag != Drag::None) {
        RestoreHeld(view);
        m_drag = Drag::None;
        m_savedObject.reset();
        view.update();
    }
    if (!m_levelWindow)
        return;
    m_levelWindow = false;
    RestoreStart(view);
    view.SetFastPreview(false);
}


// ---- Click tools: distance, arrow, angle ----

namespace
{
// Screen direction from a to b in degrees, counter-clockwise.
double Direction(QPoint a, QPoint b)
{
    // y is negated because screen y grows downward: straight right gives 0, straight up 90,
    // straight down -90.
    return std::atan2(-double(b.y() - a.y()), double(b.x() - a.x())) * 180.0 / kShortPi;
}

// An image point inside an ultrasound region's rectangle, corners included.
bool InRegion(const CUltrasoundRegion& region, QPoint p)
{
    return p.x() >= region.regionLocationMinX0 && p.x() <= region.regionLocationMaxX1 && p.y() >= region.regionLocationMinY0
        && p.y() <= region.regionLocationMaxY1;
}
} // namespace

MCViewMouseTools::MCViewMouseTools() = default;
MCViewMouseTools::~MCViewMouseTools() = default;

// Slides p along the line from f until it lies inside 0..w-1 by 0..h-1, one edge at a time,
// keeping the segment's direction. Example: f = (10, 10), p = (-10, 20), w = h = 100: px < 0 gives
// py = 10 - (10 / -20) * 10 = 15, and the result is (0, 15).
QPoint MCViewMouseTools::ClipSegmentToImage(QPoint p, QPoint f, std::int32_t w, std::int32_t h)
{
    double px = p.x(), py = p.y();
    const double fx = f.x(), fy = f.y();
    if (px < 0) {
        // A vertical segment (px equal to fx) keeps its y and has only its x set to the edge.
        py = px == fx ? py : fy - (py - fy) / (px - fx) * fx;
        px = 0;
    }
    if (px > w - 1) {
        py = px == fx ? py : fy + (py - fy) / (px - fx) * (w - 1 - fx);
        px = w - 1;
    }
    if (py < 0) {
        px = py == fy ? px : fx - fy * (px - fx) / (py - fy);
        py = 0;
    }
    if (py > h - 1) {
        px = py == fy ? px : fx + (px - fx) / (py - fy) * (h - 1 - fy);
        py = h - 1;
    }
    // A fixed end outside the image would leave the moving end outside: hold it in.
    return QPoint(std::clamp(std::int32_t(std::trunc(px)), 0, std::max(0, w - 1)),
                  std::clamp(std::int32_t(std::trunc(py)), 0, std::max(0, h - 1)));
}

// Both arms are first cut to 30-pixel radials with rounded ends, then r2 is expressed in r1's
// frame and the unsigned angle between them is taken, 0 to 180. Example: v = (0, 0), a = (10, 0),
// b = (0, -10) give r1 = (30, 0), r2 = (0, -30), x = 0, y = -30, and so 90.
double MCViewMouseTools::AngleAt(QPoint v, QPoint a, QPoint b)
{
    auto radial = [&](QPoint to) {
        const double t = Direction(v, to) * kShortPi / 180.0;
        return QPointF(std::round(v.x() + 30.0 * std::cos(t)), std::round(v.y() - 30.0 * std::sin(t)));
    };
    const QPointF r1 = radial(a) - QPointF(v), r2 = radial(b) - QPointF(v);
    // r2 turned into the frame of v-r1.
    const double len = std::hypot(r1.x(), r1.y());
    if (len == 0)
        return 0;
    const double x = (r2.x() * r1.x() + r2.y() * r1.y()) / len;
    const double y = (r2.y() * r1.x() - r2.x() * r1.y()) / len;
    // On r1's perpendicular the answer is 90 directly; 0 only if both components vanish.
    if (x == 0)
        return y == 0 ? 0.0 : 90.0;
    return std::abs(std::atan2(y, x)) * 180.0 / kShortPi;
}

// The first press creates the object with all its points at the press point. The second press
// completes a distance or an arrow, while for an angle it fixes the second arm and waits for a
// third. If the tool or frame changed, a pending object is thrown away first.
bool MCViewMouseTools::PressClickTool(COrlinDICOMView& view, std::int32_t toolMode, QPoint client, bool ctrl)
{
    COrlinDICOMDoc* doc = view.GetDocument();
    if (doc == nullptr)
        return false;
    if (m_object && (m_clickTool != toolMode || doc->GetSeries().GetCurrentFrame() != m_clickFrame))
        DropClickTool(view);
    if (!m_object) {
        // TileNumberAt is 1-based, with 0 meaning no tile; number - 1 is the tile index kept in
        // m_tile.
        const int number = view.Model().TileNumberAt(client);
        const MCViewTile* tile = number > 0 ? view.Model().Tile(number - 1) : nullptr;
        QPoint p;
        if (tile == nullptr || !view.Model().ClientToImageClamped(number - 1, client, p))
            return false;
        // Any tool mode other than arrow or angle makes a distance here.
        const int type = toolMode == kToolArrow ? MCOverlayObject::TypeArrow
            : toolMode == kToolAngle            ? MCOverlayObject::TypeAngle
                                                : MCOverlayObject::TypeDistance;
        auto object = std::make_unique<MCOverlayObject>(type);
        object->SetImageRect(MCOverlayRect{0, 0, tile->imageWidth, tile->imageHeight});
        const MCAppState& app = GetAppState();
        // Arrows take the annotation color; distances and angles take their colors and font from
        // the app's measurement font.
        if (type == MCOverlayObject::TypeArrow) {
            object->color = ColorRefToRgb(app.annotationFont.color);
        } else {
            const MCMeasurementToolFont& f = app.measurementFont;
            object->color = ColorRefToRgb(type == MCOverlayObject::TypeAngle ? f.angleColor : f.distanceColor);
            object->fontHeight = f.height;
            MCOverlayFont font = object->font.value_or(MCOverlayFont{});
            font.faceName = f.face;
            font.weight = f.bold ? 800 : 400;
            font.italic = f.italic != 0;
            font.underline = f.underline != 0;
            object->font = font;
        }
        object->origin = QPoint();
        // On an ultrasound image with a current region the distance lives in that region.
        m_region = false;
        const CDicomFile* file = doc->GetSeries().GetFile(doc->GetSeries().GetCurrentFile());
        if (toolMode == kToolDistance && file && file->IsUltrasound()) {
            if (const CUltrasoundRegion* region = file->GetCurrentUltrasoundRegion()) {
                // A press outside the current region starts nothing.
                if (!InRegion(*region, p))
                    return false;
                // Stored as the region index plus one; Follow subtracts one to fetch the region
                // again.
                object->ultrasoundRegion = std::int32_t(file->GetCurrentRegion()) + 1;
                m_region = true;
            }
        }
        // Angles have three points, the vertex first, and the others two; all start at the press,
        // and point 0 stays the fixed end that Follow measures from.
        for (int i = 0; i < (type == MCOverlayObject::TypeAngle ? 3 : 2); ++i)
            object->SetPoint(i, p.x(), p.y());
        // An angle's label has no place before its second point.
        if (type == MCOverlayObject::TypeAngle)
            object->text = QString();
        m_firstPress = client;
        m_object = std::move(object);
        m_clickTool = toolMode;
        m_clicks = 1;
        m_tile = number - 1;
        m_clickFrame = doc->GetSeries().GetCurrentFrame();
        view.update();
        return true;
    }
    // The finishing click counts at its own position: no move is needed between clicks.
    Follow(view, client, ctrl);
    // An angle's second press fixes the arm's end at the current point; its third press reaches
    // Finish.
    if (m_clickTool == kToolAngle && m_clicks == 1) {
        m_second = client;
        m_clicks = 2;
        view.update();
        return true;
    }
    Finish(view);
    return true;
}

// Moves the free end to the pointer: point 1 for a distance or arrow, and for an angle points 1
// and 2 before its second click, then only point 2. Without a region the end is slid along the
// line from point 0 to stay on the image; with one it is taken raw, optionally snapped to an axis,
// and clamped to the region's rectangle.
void MCViewMouseTools::Follow(COrlinDICOMView& view, QPoint client, bool ctrl)
{
    const MCViewTile* tile = view.Model().Tile(m_tile);
    if (!m_object || tile == nullptr)
        return;
    const std::int32_t w = tile->imageWidth, h = tile->imageHeight;
    const QPoint fixed = m_object->GetPoint(0);
    QPoint end = ClipSegmentToImage(view.Model().ClientToImage(m_tile, client), fixed, w, h);
    const CDicomFile* file = m_region && view.GetDocument()
        ? view.GetDocument()->GetSeries().GetFile(view.GetDocument()->GetSeries().GetCurrentFile())
        : nullptr;
    if (const CUltrasoundRegion* region = file ? file->GetUltrasoundRegion(std::size_t(m_object->ultrasoundRegion - 1)) : nullptr) {
        end = view.Model().ClientToImage(m_tile, client);
        // Axes of different units: Ctrl keeps the segment along one of them.
        if (ctrl && region->physicalUnitsX != region->physicalUnitsY) {
            if (std::abs(end.x() - fixed.x()) > std::abs(end.y() - fixed.y()))
                end.setY(fixed.y());
            else
                end.setX(fixed.x());
        }
        // The max keeps each upper bound at or above its lower one, as std::clamp requires.
        end = QPoint(std::clamp(end.x(), region->regionLocationMinX0, std::max(region->regionLocationMinX0, region->regionLocationMaxX1)),
                     std::clamp(end.y(), region->regionLocationMinY0, std::max(region->regionLocationMinY0, region->regionLocationMaxY1)));
    }
    if (m_clickTool == kToolAngle) {
        if (m_clicks == 1) {
            m_object->SetPoint(1, end.x(), end.y());
            m_object->SetPoint(2, end.x(), end.y());
            m_object->text = QString();
        } else {
            m_object->SetPoint(2, end.x(), end.y());
            UpdateAngleLabel(*m_object);
        }
    } else {
        m_object->SetPoint(1, end.x(), end.y());
        if (m_clickTool == kToolDistance && m_object->font) {
            // The distance label tilts with the segment but stays within plus or minus 90 degrees
            // so it never reads upside down. Example: a segment from (0, 0) to (-10, 0) gives plus
            // or minus 180, so the reversed direction, 0, is used.
            double angle = Direction(fixed, end);
            if (angle > 90 || angle < -90)
                angle = Direction(end, fixed);
            m_object->font->angle = angle;
        }
    }
    view.update();
}

// The text is the angle in degrees to two places. The label is placed beside the vertex on the
// side of the mean of the two reversed arm directions: 3 pixels right or below, or its own size
// plus 3 left or above. Example: arms going right and right-down from the vertex put the label
// left of and above it.
void MCViewMouseTools::UpdateAngleLabel(MCOverlayObject& angle)
{
    const QPoint v = angle.GetPoint(0), a = angle.GetPoint(1), b = angle.GetPoint(2);
    angle.SetText(QString::asprintf("%.2f\u00B0", AngleAt(v, a, b)));
    // Beside the vertex, away from the opening of the angle.
    const QSize extent = angle.GetTextExtent();
    const double ta = (Direction(v, a) + 180.0) * kShortPi / 180.0;
    const double tb = (Direction(v, b) + 180.0) * kShortPi / 180.0;
    // reach only scales the mean; since only the signs of mx and my relative to the vertex are
    // used, it cannot change the placement.
    const double reach = std::max(30.0, std::hypot(double(b.x() - v.x()), double(b.y() - v.y())));
    const double mx = v.x() + reach * (std::cos(ta) + std::cos(tb)) / 2;
    const double my = v.y() - reach * (std::sin(ta) + std::sin(tb)) / 2;
    angle.origin = QPoint(mx >= v.x() ? v.x() + 3 : v.x() - extent.width() - 3,
                          my >= v.y() ? v.y() + 3 : v.y() - extent.height() - 3);
}

void MCViewMouseTools::Finish(COrlinDICOMView& view)
{
    COrlinDICOMDoc* doc = view.GetDocument();
    // The object is taken and the click state cleared before any check, so the tool is idle
    // afterwards even with no document.
    std::unique_ptr<MCOverlayObject> object = std::move(m_object);
    const std::int32_t tool = m_clickTool;
    m_clicks = 0;
    m_clickTool = 0;
    if (doc == nullptr || !object)
        return;
    if (tool == kToolDistance) {
        const QPoint d = object->GetPoint(1) - object->GetPoint(0);
        // A distance that rounds to zero length is not added; the frame's selection is set to id 0
        // instead, as a miss does in PressMove.
        if (std::lround(std::hypot(double(d.x()), double(d.y()))) > 0)
            doc->AddDistanceMeasurement(*object);
        else
            doc->SelectAnnotation(std::int32_t(doc->GetSeries().GetCurrentFrame()), 0);
    } else if (tool == kToolArrow) {
        doc->AddArrowAnnotation(*object);
    } else {
        doc->AddAngleMeasurement(*object);
    }
    view.update();
}

void MCViewMouseTools::DropClickTool(COrlinDICOMView& view)
{
    m_object.reset();
    m_clicks = 0;
    m_clickTool = 0;
    view.update();
}

void MCViewMouseTools::Paint(COrlinDICOMView& view, QPainter& painter, int tile)
{
    const MCViewTile* t = view.Model().Tile(tile);
    // Draws the unfinished object only on the tile it was started on.
    if (!m_object || tile != m_tile || t == nullptr)
        return;
    MCOverlayPaintContext context = view.OverlayPaintContext();
    context.tile = t;
    // The object being made shows whatever the display switches say.
    context.showAnnotations = context.showMeasurements = true;
    DrawOverlayObject(painter, *m_object, context);
}

// ---- Move, point drags and erase ----

namespace
{
bool Near(QPoint a, QPoint b)
{
    // Within 3 image pixels on each axis, a 7 by 7 square around the point.
    return std::abs(a.x() - b.x()) <= 3 && std::abs(a.y() - b.y()) <= 3;
}
} // namespace

MCOverlayObject* MCViewMouseTools::Held(COrlinDICOMView& view) const
{
    COrlinDICOMDoc* doc = view.GetDocument();
    // The held object is looked up again by frame and id on every call, so a frame change or an
    // undo that removes it gives null and ends the drag.
    if (doc == nullptr || m_drag == Drag::None || doc->GetSeries().GetCurrentFrame() != m_heldFrame)
        return nullptr;
    MCFrameState* state = doc->GetSeries().GetFrameState(m_heldFrame);
    return state ? state->GetOverlayList().FindById(m_heldId) : nullptr;
}

// Picks what to drag: a point of an arrow, distance or angle within Near of the press, searched by
// type in that order and then in list order; otherwise the object under the press. A full copy is
// saved for restoring and the object is selected; a miss clears the selection and starts nothing.
bool MCViewMouseTools::PressMove(COrlinDICOMView& view, QPoint client)
{
    COrlinDICOMDoc* doc = view.GetDocument();
    MCFrameState* state = doc ? doc->GetSeries().GetCurrentFrameState() : nullptr;
    QPoint image;
    if (state == nullptr || !view.Model().CursorImagePoint(client, image))
        return false;
    MCOverlayList& list = state->GetOverlayList();
    const std::uint32_t frame = doc->GetSeries().GetCurrentFrame();
    MCOverlayObject* target = nullptr;
    // Ends and points first, in the order arrow, distance, angle; then the object itself.
    for (int type : {int(MCOverlayObject::TypeArrow), int(MCOverlayObject::TypeDistance), int(MCOverlayObject::TypeAngle)}) {
        for (MCOverlayObject& o : list.GetObjects()) {
            if (target || o.type != type)
                continue;
            // Arrow and distance points are offsets from the object's origin, so the origin is
            // added; angle points are tested as absolute image positions.
            const QPoint base = type == MCOverlayObject::TypeAngle ? QPoint() : o.origin;
            for (int i = 0; i < o.GetPointCount() && !target; ++i) {
                if (Near(base + o.GetPoint(i), image)) {
                    target = &o;
                    m_point = i;
                    // For a two-point object the other end stays fixed; the angle branch of
                    // MoveHeld does not read m_fixed.
                    m_fixed = i == 0 ? 1 : 0;
                    m_drag = type == MCOverlayObject::TypeAngle ? Drag::AnglePoint : Drag::End;
                }
            }
        }
    }
    if (target == nullptr) {
        target = list.HitTest(image.x(), image.y());
        if (target == nullptr) {
            doc->SelectAnnotation(std::int32_t(frame), 0);
            view.update();
            return false;
        }
        m_drag = Drag::Move;
    }
    m_heldFrame = frame;
    m_heldId = target->id;
    m_savedObject = std::make_unique<MCOverlayObject>(*target);
    m_dragStart = client;
    m_lastImage = image;
    doc->SelectAnnotation(std::int32_t(frame), m_heldId);
    view.update();
    return true;
}

void MCViewMouseTools::MoveHeld(COrlinDICOMView& view, QPoint client)
{
    MCOverlayObject* o = Held(view);
    if (o == nullptr) {
        // The frame changed or the object went (undo): the drag ends here.
        Reset(view);
        return;
    }
    const int tile = view.Model().CurrentTileIndex();
    const MCViewTile* t = view.Model().Tile(tile);
    if (t == nullptr)
        return;
    if (m_drag == Drag::Move) {
        QPoint image;
        if (!view.Model().ClientToImageClamped(tile, client, image))
            return;
        // The move is the step since the last applied image point; m_lastImage advances only when
        // MoveBy accepts, so a refused step is retried from the same base.
        if (image != m_lastImage && o->MoveBy(image.x() - m_lastImage.x(), image.y() - m_lastImage.y()))
            m_lastImage = image;
    } else if (m_drag == Drag::End) {
        // An end follows the drag in client pixels divided by the tile zoom, added to the saved
        // point so rounding does not build up. Example: at zoom 2, a pointer moved 7 pixels right
        // gives lround(3.5) = 4 image pixels.
        const double z = view.Model().GetTileZoom(tile);
        const QPoint saved = m_savedObject->GetPoint(m_point);
        const QPoint moved(saved.x() + int(std::lround((client.x() - m_dragStart.x()) / z)),
                           saved.y() + int(std::lround((client.y() - m_dragStart.y()) / z)));
        const QPoint fixed = o->origin + o->GetPoint(m_fixed);
        // Clipped in absolute image coordinates against the fixed end, then turned back into an
        // offset from the origin.
        const QPoint p = ClipSegmentToImage(o->origin + moved, fixed, t->imageWidth, t->imageHeight) - o->origin;
        o->SetPoint(m_point, p.x(), p.y());
    } else {
        QPoint image;
        if (!view.Model().ClientToImageClamped(tile, client, image))
            return;
        // An angle point takes the clamped image point directly, and its label is placed again.
        o->SetPoint(m_point, image.x(), image.y());
        UpdateAngleLabel(*o);
    }
    view.update();
}

void MCViewMouseTools::RestoreHeld(COrlinDICOMView& view)
{
    // Puts the geometry saved at the press back into the live object, but only if it is still on
    // the held frame.
    if (MCOverlayObject* o = Held(view); o && m_savedObject) {
        // The whole geometry, hit band and label box included: an undo comes back to this step.
        const bool selected = o->selected;
        *o = *m_savedObject;
        o->selected = selected;
    }
}

void MCViewMouseTools::ReleaseHeld(COrlinDICOMView& view)
{
    COrlinDICOMDoc* doc = view.GetDocument();
    MCOverlayObject* o = Held(view);
    if (o == nullptr || doc == nullptr) {
        Reset(view);
        return;
    }
    // The document's new step takes the change; the object keeps its old geometry for the step
    // before.
    const MCOverlayObject changed = *o;
    RestoreHeld(view);
    const Drag drag = m_drag;
    m_drag = Drag::None;
    m_savedObject.reset();
    // Selecting the held object first makes the document's selected-annotation calls below act on
    // it.
    doc->SelectAnnotation(std::int32_t(m_heldFrame), m_heldId);
    // Only a real change is sent: the new origin for a move, two points for an end, three for an
    // angle point; a drag back to where it started sends nothing.
    if (drag == Drag::Move && changed.origin != o->origin) {
        doc->MoveSelectedAnnotations(changed.origin.x(), changed.origin.y());
    } else if (drag == Drag::End && changed.points != o->points) {
        doc->SetSelectedAnnotationPoints2(changed.GetPoint(0).x(), changed.GetPoint(0).y(), changed.GetPoint(1).x(),
                                          changed.GetPoint(1).y());
    } else if (drag == Drag::AnglePoint && changed.points != o->points) {
        doc->SetSelectedAnnotationPoints3(changed.GetPoint(0).x(), changed.GetPoint(0).y(), changed.GetPoint(1).x(),
                                          changed.GetPoint(1).y(), changed.GetPoint(2).x(), changed.GetPoint(2).y());
    }
    view.update();
}

bool MCViewMouseTools::PressErase(COrlinDICOMView& view, QPoint client)
{
    COrlinDICOMDoc* doc = view.GetDocument();
    // ObjectAt hits only when there is a document with a frame state, so doc is non-null here.
    if (const MCOverlayObject* o = ObjectAt(view, client)) {
        doc->DeleteAnnotationById(o->id);
        view.update();
    }
    // Nothing follows the press.
    return false;
}

// ---- Text ----

bool MCViewMouseTools::PressText(COrlinDICOMView& view, QPoint client)
{
    COrlinDICOMDoc* doc = view.GetDocument();
    const int number = view.Model().TileNumberAt(client);
    QPoint image;
    if (doc == nullptr || number <= 0 || !view.Model().ClientToImageClamped(number - 1, client, image))
        return false;
    // The dialog runs once the press has been handled: no event loop inside the press.
    const std::uint32_t frame = doc->GetSeries().GetCurrentFrame();
    // The view is the timer's context, so the call is dropped if the view is deleted before it
    // runs.
    QTimer::singleShot(0, &view, [this, &view, frame, image] { RunText(view, frame, image); });
    return false;
}

void MCViewMouseTools::RunText(COrlinDICOMView& view, std::uint32_t frame, QPoint image)
{
    COrlinDICOMDoc* doc = view.GetDocument();
    if (doc == nullptr || doc->GetSeries().GetCurrentFrame() != frame)
        return;
    MCOverlayObject object;
    bool allFrames = false;
    bool ok = false;
    // A set m_textDialog replaces the dialog: it gets a fresh text object sized to the current
    // tile and the document's apply-to-all switch, and answers OK.
    if (m_textDialog) {
        object = MCOverlayObject(MCOverlayObject::TypeText);
        if (const MCViewTile* tile = view.Model().Tile(view.Model().CurrentTileIndex()))
            object.SetImageRect(MCOverlayRect{0, 0, tile->imageWidth, tile->imageHeight});
        allFrames = doc->GetApplyAnnotationsToAll();
        ok = m_textDialog(view, object, allFrames);
    } else {
        // The box starts from and writes the apply-annotations-to-all switch.
        MCDocumentAnnotations annotations(doc);
        MCDlgAddAnnotation dialog(view.window(), doc, &annotations);
        ok = dialog.exec() == QDialog::Accepted;
        object = dialog.GetObject();
        allFrames = dialog.GetApplyToAllFrames();
    }
    // The document or its frame may have changed while the dialog ran.
    doc = view.GetDocument();
    if (!ok || doc == nullptr || doc->GetSeries().GetCurrentFrame() != frame)
        return;
    // The press point becomes the origin, whatever the dialog set.
    object.origin = image;
    doc->AddTextAnnotation(object, allFrames);
    view.update();
}

// ---- The press before the tool, and the cursor ----

MCOverlayObject* MCViewMouseTools::ObjectAt(COrlinDICOMView& view, QPoint client)
{
    COrlinDICOMDoc* doc = view.GetDocument();
    // Hit test of the current frame's overlay list at the cursor's image point; null off the image
    // or when there is no frame state.
    MCFrameState* state = doc ? doc->GetSeries().GetCurrentFrameState() : nullptr;
    QPoint image;
    if (state == nullptr || !view.Model().CursorImagePoint(client, image))
        return nullptr;
    return state->GetOverlayList().HitTest(image.x(), image.y());
}

bool MCViewMouseTools::PressChoosesTile(COrlinDICOMView& view, QPoint client)
{
    COrlinDICOMDoc* doc = view.GetDocument();
    if (doc == nullptr || doc->GetSeries().GetCurrentFrameState() == nullptr)
        return false;
    // A press on a tile other than the current one moves to that tile's frame, the first image
    // index plus the tile, and answers true.
    const int tile = view.Model().TileFromPoint(client);
    if (tile < 0 || tile == view.Model().CurrentTileIndex())
        return false;
    GoToFrameOfDocument(*doc, std::int64_t(view.Model().GetFirstImageIndex()) + tile);
    return true;
}

MCViewCursors::Kind MCViewMouseTools::CursorAt(COrlinDICOMView& view, QPoint client, ViewDrag drag,
                                                std::int32_t zoomSubTool, bool leftDown, bool ctrl) const
{
    using Cursors = MCViewCursors;
    COrlinDICOMDoc* doc = view.GetDocument();
    // The checks go in order: no document, no frames, a running cine, outside the client area,
    // then any view drag or level/window gesture in progress, and only then the tool's own cursor.
    if (doc == nullptr)
        return Cursors::None;
    if (doc->GetSeries().GetFrameCount() == 0)
        return Cursors::Arrow;
    const std::int32_t tool = GetAppState().toolMode;
    // The next click anywhere in the view stops the cine.
    if (tool == kToolCineRunning)
        return Cursors::Cine;
    if (!QRect(QPoint(), view.ClientSize()).contains(client))
        return Cursors::Arrow;
    if (drag == ViewDrag::Pan)
        return Cursors::Panning;
    if (m_levelWindow)
        return Cursors::LevelWindow;
    if (drag == ViewDrag::ZoomWindow)
        return Cursors::Cross;
    if (drag == ViewDrag::DynamicZoom)
        return Cursors::DynamicZoom;
    // TileNumberAt gives 0 when the point is on no tile.
    const bool onImage = view.Model().TileNumberAt(client) != 0;
    switch (tool) {
    case kToolPan:
        return !onImage ? Cursors::Arrow : leftDown ? Cursors::Panning : Cursors::Cross;
    case kToolLevelWindow:
        return onImage ? Cursors::LevelWindow : Cursors::Arrow;
    case kToolDistance:
    case kToolAngle: {
        if (!onImage)
            return Cursors::Arrow;
        // On an ultrasound image with a current region the tools work inside that region only.
        const CDicomFile* file = doc->GetSeries().GetFile(doc->GetSeries().GetCurrentFile());
        const CUltrasoundRegion* region = file && file->IsUltrasound() ? file->GetCurrentUltrasoundRegion() : nullptr;
        QPoint image;
        // Outside the current ultrasound region the press would start nothing, so the plain arrow
        // shows.
        if (region && view.Model().CursorImagePoint(client, image) && !InRegion(*region, image))
            return Cursors::Arrow;
        return Cursors::Cross;
    }
    case kToolText:
        return onImage ? Cursors::Text : Cursors::Arrow;
    case kToolArrow:
        return onImage ? Cursors::Cross : Cursors::Arrow;
    case kToolMoveAnnotation:
        return !onImage ? Cursors::Arrow : ObjectAt(view, client) ? Cursors::Move : Cursors::Cross;
    case kToolEraseAnnotation:
        return !onImage ? Cursors::Arrow : ObjectAt(view, client) ? Cursors::Erase : Cursors::EraseNothing;
    case kToolZoom: {
        if (!onImage)
            return Cursors::Arrow;
        if (zoomSubTool == 1)
            return Cursors::Cross;
        if (zoomSubTool == 2)
            return Cursors::DynamicZoom;
        // Steps of 0.2 in floating point stop a hair away from the limits.
        constexpr double kSlack = 1e-6;
        const double zoom = view.GetCurrentZoom();
        // Ctrl turns the zoom tool to zoom out; at either limit the slashed magnifier shows
        // instead.
        if (ctrl)
            return zoom > viewmath::kMinToolZoom + kSlack ? Cursors::ZoomOut : Cursors::ZoomLimit;
        return zoom < viewmath::kMaxToolZoom - kSlack ? Cursors::ZoomIn : Cursors::ZoomLimit;
    }
    default:
        return Cursors::None;
    }
}
