/*
 * Keeps one frame's overlay objects as a deque of snapshots, with m_position marking the current
 * one. Every add or edit copies the current objects, changes the copy and goes through PushStep.
 * PushStep drops any redo steps, appends the new step and trims the front to the cap. Undo and
 * redo only move m_position. m_dropped records that trimming happened, which raises the undo floor
 * from -1 (the empty start) to 0.
 */
#include "document/MCOverlayList.h"

#include <algorithm>
#include <utility>

namespace {

const std::vector<MCOverlayObject>& EmptyObjects()
{
    // A shared empty vector, so the const read can return a reference while no step is current.
    static const std::vector<MCOverlayObject> empty;
    return empty;
}

} // namespace

const std::vector<MCOverlayObject>& MCOverlayList::GetObjects() const
{
    // Position -1, before the first edit or after Free, reads as no objects.
    if (m_position < 0 || m_position >= GetStepCount())
        return EmptyObjects();
    return m_steps[size_t(m_position)].objects;
}

std::span<MCOverlayObject> MCOverlayList::GetObjects()
{
    if (m_position < 0 || m_position >= GetStepCount())
        return {};
    return m_steps[size_t(m_position)].objects;
}

MCOverlayObject* MCOverlayList::GetObject(int32_t index)
{
    std::span<MCOverlayObject> objects = GetObjects();
    return index >= 0 && size_t(index) < objects.size() ? &objects[size_t(index)] : nullptr;
}

const MCOverlayObject* MCOverlayList::GetObject(int32_t index) const
{
    const std::vector<MCOverlayObject>& objects = GetObjects();
    return index >= 0 && size_t(index) < objects.size() ? &objects[size_t(index)] : nullptr;
}

const MCOverlaySnapshot* MCOverlayList::GetStep(int32_t index) const
{
    return index >= 0 && index < GetStepCount() ? &m_steps[size_t(index)] : nullptr;
}

void MCOverlayList::SetHistoryCap(int32_t cap)
{
    m_historyCap = std::max(cap, 1);
    // Each front pop shifts the current index down by one. For example, cap 2 with 5 steps at
    // position 1 pops three times to position -2, and the clamp below raises it to 0.
    while (GetStepCount() > m_historyCap) {
        m_steps.pop_front();
        --m_position;
        m_dropped = true;
    }
    m_position = std::max(m_position, UndoFloor());
}

std::vector<MCOverlayObject>& MCOverlayList::PushStep(std::vector<MCOverlayObject>&& objects)
{
    // An edit after undo discards the redo steps. For example, 5 steps at position 2 become steps
    // 0 to 2 plus the new one, at position 3.
    TruncateRedo();
    m_steps.push_back(MCOverlaySnapshot{std::move(objects)});
    while (GetStepCount() > m_historyCap) {
        m_steps.pop_front();
        m_dropped = true;
    }
    // The new step is current wherever trimming left it.
    m_position = GetStepCount() - 1;
    return m_steps.back().objects;
}

void MCOverlayList::PushIfChanged(std::vector<MCOverlayObject>&& objects)
{
    // as_const selects the vector overload, so the comparison is vector against vector using the
    // objects' equality.
    if (objects == std::as_const(*this).GetObjects())
        return;
    PushStep(std::move(objects));
}

MCOverlayObject* MCOverlayList::PushWithNew(MCOverlayObject&& object)
{
    std::vector<MCOverlayObject> objects = CopyCurrent();
    objects.push_back(std::move(object));
    return &PushStep(std::move(objects)).back();
}

MCOverlayObject* MCOverlayList::AddText(const QString& text)
{
    const MCOverlayDefaults defaults = Defaults();
    MCOverlayObject object;
    object.InitByType(MCOverlayObject::TypeText, defaults);
    // A null text is stored as an empty string rather than null.
    object.SetText(text.isNull() ? QString(QLatin1String("")) : text);
    // The face name is cut to 255 characters.
    object.font = MCOverlayFont{defaults.annoFace.left(255), false, false, 0.0, 400};
    object.color = 0x00FF00;
    object.fontHeight = m_defaultFontHeight;
    object.SetImageRect(ImageRect(), defaults);
    return PushWithNew(std::move(object));
}

MCOverlayObject* MCOverlayList::AddArrow(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    const MCOverlayDefaults defaults = Defaults();
    MCOverlayObject object(MCOverlayObject::TypeArrow, defaults);
    object.SetImageRect(ImageRect(), defaults);
    object.SetPoint(0, x0, y0);
    object.SetPoint(1, x1, y1);
    return PushWithNew(std::move(object));
}

MCOverlayObject* MCOverlayList::AddDistance(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    const MCOverlayDefaults defaults = Defaults();
    MCOverlayObject object(MCOverlayObject::TypeDistance, defaults);
    object.fontHeight = m_defaultFontHeight;
    object.SetImageRect(ImageRect(), defaults);
    object.SetPoint(0, x0, y0);
    object.SetPoint(1, x1, y1);
    // The label text is fixed at add time, with two decimals, from the rounded distance.
    object.SetText(QString::asprintf("%.2f", ComputeRoundedDistance(x0, y0, x1, y1)));
    return PushWithNew(std::move(object));
}

MCOverlayObject* MCOverlayList::AddAngle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    const MCOverlayDefaults defaults = Defaults();
    MCOverlayObject object(MCOverlayObject::TypeAngle, defaults);
    object.fontHeight = m_defaultFontHeight;
    object.SetImageRect(ImageRect(), defaults);
    object.SetPoint(0, x0, y0);
    object.SetPoint(1, x1, y1);
    object.SetPoint(2, x2, y2);
    return PushWithNew(std::move(object));
}

MCOverlayObject* MCOverlayList::AddCopy(const MCOverlayObject& source)
{
    std::vector<MCOverlayObject> objects = CopyCurrent();
    // The copy becomes the only selected object.
    for (MCOverlayObject& o : objects)
        o.selected = false;
    objects.push_back(source);
    objects.back().selected = true;
    return &PushStep(std::move(objects)).back();
}

void MCOverlayList::DeleteById(int32_t id)
{
    std::vector<MCOverlayObject> objects = CopyCurrent();
    // Every object with that id goes, and the last remaining object becomes selected. Deleting an
    // unknown id adds no step when only the last object was already selected.
    std::erase_if(objects, [id](const MCOverlayObject& o) { return o.id == id; });
    for (MCOverlayObject& o : objects)
        o.selected = false;
    if (!objects.empty())
        objects.back().selected = true;
    PushIfChanged(std::move(objects));
}

void MCOverlayList::EditSelected(const std::function<void(MCOverlayObject&)>& edit)
{
    std::vector<MCOverlayObject> objects = CopyCurrent();
    // With nothing selected the copy equals the current objects, so no step is made.
    for (MCOverlayObject& o : objects)
        if (o.selected)
            edit(o);
    PushIfChanged(std::move(objects));
}

void MCOverlayList::RestyleSelected(const MCOverlayObject& style, int32_t w, int32_t h)
{
    EditSelected([&](MCOverlayObject& o) {
        o.Assign(style);
        // The id and ultrasound region are set from style as well, then the label box is sized
        // from w and h.
        o.id = style.id;
        o.ultrasoundRegion = style.ultrasoundRegion;
        o.SetLabelBox(QSize(w, h));
    });
}

void MCOverlayList::MoveSelected(int32_t x, int32_t y)
{
    EditSelected([&](MCOverlayObject& o) { o.origin = QPoint(x, y); });
}

void MCOverlayList::SetSelectedPoints2(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    EditSelected([&](MCOverlayObject& o) {
        o.SetPoint(0, x0, y0);
        o.SetPoint(1, x1, y1);
    });
}

void MCOverlayList::SetSelectedPoints3(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    EditSelected([&](MCOverlayObject& o) {
        o.SetPoint(0, x0, y0);
        o.SetPoint(1, x1, y1);
        o.SetPoint(2, x2, y2);
    });
}

void MCOverlayList::SetSelectedFaceName(const QString& face, int32_t w, int32_t h)
{
    EditSelected([&](MCOverlayObject& o) {
        o.SetFaceName(face);
        o.SetLabelBox(QSize(w, h));
    });
}

void MCOverlayList::SetSelectedFontHeight(int32_t height, int32_t w, int32_t h)
{
    EditSelected([&](MCOverlayObject& o) {
        o.fontHeight = height;
        o.SetLabelBox(QSize(w, h));
    });
}

void MCOverlayList::SetSelectedColor(uint32_t color)
{
    // Only the low 24 bits of the colour are kept.
    EditSelected([&](MCOverlayObject& o) { o.color = color & 0x00FFFFFFu; });
}

MCOverlayObject* MCOverlayList::HitTest(int32_t x, int32_t y)
{
    // The scan runs in drawing order, so the earliest drawn object under the point wins.
    for (MCOverlayObject& o : GetObjects()) {
        if (o.HitTest(x, y))
            return &o;
    }
    return nullptr;
}

int32_t MCOverlayList::GetTypeAt(int32_t x, int32_t y) const
{
    for (const MCOverlayObject& o : GetObjects()) {
        if (o.HitTest(x, y))
            return o.type;
    }
    // 0 means no object is under the point.
    return 0;
}

MCOverlayObject* MCOverlayList::FindById(int32_t id)
{
    // An id that is not found gives index -1, which GetObject turns into null.
    return GetObject(IndexOfId(id));
}

const MCOverlayObject* MCOverlayList::FindById(int32_t id) const
{
    return GetObject(IndexOfId(id));
}

int32_t MCOverlayList::IndexOfId(int32_t id) const
{
    const std::vector<MCOverlayObject>& objects = GetObjects();
    for (size_t i = 0; i < objects.size(); ++i) {
        if (objects[i].id == id)
            return int32_t(i);
    }
    return -1;
}

MCOverlayObject* MCOverlayList::FirstSelected()
{
    for (MCOverlayObject& o : GetObjects()) {
        if (o.selected)
            return &o;
    }
    return nullptr;
}

void MCOverlayList::Undo()
{
    // Undo can reach -1, the empty start, only while no step has been dropped.
    if (CanUndo())
        --m_position;
}

void MCOverlayList::Redo()
{
    if (CanRedo())
        ++m_position;
}

void MCOverlayList::TruncateRedo()
{
    while (GetStepCount() > m_position + 1)
        m_steps.pop_back();
}

void MCOverlayList::SetImageSize(int32_t width, int32_t height)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    // A shrink in either dimension frees the history, for example 512×512 to 256×512. Growing
    // keeps it.
    if (width < m_imageWidth || height < m_imageHeight)
        Free();
    m_imageWidth = width;
    m_imageHeight = height;
    const MCOverlayDefaults defaults = Defaults();
    // Only the current step's objects get the new rectangle; older steps keep theirs.
    for (MCOverlayObject& o : GetObjects())
        o.SetImageRect(ImageRect(), defaults);
}

void MCOverlayList::ApplyTurn(const MCOverlayTurn& turn)
{
    for (MCOverlaySnapshot& step : m_steps)
        for (MCOverlayObject& o : step.objects)
            o.ApplyTurn(turn);
    m_imageWidth = std::max(turn.newWidth, 0);
    m_imageHeight = std::max(turn.newHeight, 0);
}

void MCOverlayList::Free()
{
    m_steps.clear();
    // Resetting the dropped flag brings the undo floor back to -1.
    m_position = -1;
    m_dropped = false;
}
