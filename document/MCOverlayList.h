#pragma once

// The annotations and measurements of one frame with their undo/redo history. Every edit copies
// the current objects into a new step, changes the copies and makes that step current; undo and
// redo only move the position. The history keeps at most GetHistoryCap() steps (the oldest are
// dropped), and an edit that changes nothing adds no step.

#include "document/MCOverlayObject.h"

#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <utility>
#include <vector>

struct MCOverlaySnapshot
{
    std::vector<MCOverlayObject> objects;
};

class MCOverlayList
{
public:
    // As many steps as a 16-bit step count holds: every edit of a frame stays undoable up to there.
    static constexpr int32_t kDefaultHistoryCap = 32767;

    MCOverlayList() = default;
    // Copies take the whole history; snapshots own their objects.
    MCOverlayList(const MCOverlayList&) = default;
    MCOverlayList& operator=(const MCOverlayList&) = default;
    MCOverlayList(MCOverlayList&&) noexcept = default;
    MCOverlayList& operator=(MCOverlayList&&) noexcept = default;

    // Adds. Each appends one step and returns the new object, owned by the list (valid until
    // the next edit, undo, redo, resize or clear); callers may restyle it in place.
    MCOverlayObject* AddText(const QString& text);
    MCOverlayObject* AddArrow(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
    MCOverlayObject* AddDistance(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
    MCOverlayObject* AddAngle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    // A copy with the same id; in the new step it is the only selected object.
    MCOverlayObject* AddCopy(const MCOverlayObject& object);

    // Edits: one step each, none when the result equals the current objects.
    void DeleteById(int32_t id);
    void RestyleSelected(const MCOverlayObject& style, int32_t w, int32_t h);
    void MoveSelected(int32_t x, int32_t y);
    void SetSelectedPoints2(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
    void SetSelectedPoints3(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void SetSelectedFaceName(const QString& face, int32_t w, int32_t h);
    void SetSelectedFontHeight(int32_t height, int32_t w, int32_t h);
    void SetSelectedColor(uint32_t color);

    // Reads of the current objects.
    MCOverlayObject* HitTest(int32_t x, int32_t y);
    int32_t GetTypeAt(int32_t x, int32_t y) const;
    // The first current object with the id, or null.
    MCOverlayObject* FindById(int32_t id);
    const MCOverlayObject* FindById(int32_t id) const;
    // Index of the first current object with the id, or -1.
    int32_t IndexOfId(int32_t id) const;
    // The first selected current object, or null.
    MCOverlayObject* FirstSelected();

    void Undo();
    void Redo();
    // Once the cap has dropped old steps, the oldest kept step is as far back as undo goes.
    bool CanUndo() const { return m_position > UndoFloor(); }
    bool CanRedo() const { return !m_steps.empty() && m_position < GetStepCount() - 1; }
    // Drops every step after the current one.
    void TruncateRedo();
    // A smaller image drops the whole history; every current object gets the new image rectangle.
    void SetImageSize(int32_t width, int32_t height);
    // The image turned under the objects: every step of the history turns with it (so that undo
    // and redo of annotations stay on the turned image), and the size becomes the turned one.
    void ApplyTurn(const MCOverlayTurn& turn);
    // Frees the whole history.
    void Free();

    // The current objects in drawing and hit-test order. Direct changes to them (colour, bold,
    // in-place restyle after an add) make no step.
    const std::vector<MCOverlayObject>& GetObjects() const;
    std::span<MCOverlayObject> GetObjects();
    int32_t GetCount() const { return int32_t(GetObjects().size()); }
    MCOverlayObject* GetObject(int32_t index);
    const MCOverlayObject* GetObject(int32_t index) const;

    int32_t GetStepCount() const { return int32_t(m_steps.size()); }
    int32_t GetPosition() const { return m_position; }
    const MCOverlaySnapshot* GetStep(int32_t index) const;
    int32_t GetImageWidth() const { return m_imageWidth; }
    int32_t GetImageHeight() const { return m_imageHeight; }
    int32_t GetDefaultFontHeight() const { return m_defaultFontHeight; }
    void SetDefaultFontHeight(int32_t height) { m_defaultFontHeight = height; }
    int32_t GetHistoryCap() const { return m_historyCap; }
    // At least 1.
    void SetHistoryCap(int32_t cap);
    // The option values new objects take (default: the user options in force at each add).
    void SetDefaults(const MCOverlayDefaults& defaults) { m_defaults = defaults; m_hasDefaults = true; }

private:
    int32_t UndoFloor() const { return m_dropped ? 0 : -1; }
    MCOverlayDefaults Defaults() const { return m_hasDefaults ? m_defaults : MCOverlayDefaults::Current(); }
    MCOverlayRect ImageRect() const { return {0, 0, m_imageWidth, m_imageHeight}; }
    std::vector<MCOverlayObject> CopyCurrent() const { return std::as_const(*this).GetObjects(); }
    // Truncates redo, appends the objects as a step and makes it current; drops the oldest steps
    // beyond the cap. Returns the new current objects.
    std::vector<MCOverlayObject>& PushStep(std::vector<MCOverlayObject>&& objects);
    // PushStep unless the objects equal the current ones.
    void PushIfChanged(std::vector<MCOverlayObject>&& objects);
    // Applies the edit to a copy of each selected object and pushes the result as one step.
    void EditSelected(const std::function<void(MCOverlayObject&)>& edit);
    MCOverlayObject* PushWithNew(MCOverlayObject&& object);

    std::deque<MCOverlaySnapshot> m_steps;
    int32_t m_position = -1;
    int32_t m_imageWidth = 0;
    int32_t m_imageHeight = 0;
    int32_t m_defaultFontHeight = 0;
    int32_t m_historyCap = kDefaultHistoryCap;
    MCOverlayDefaults m_defaults;
    bool m_hasDefaults = false;
    bool m_dropped = false; // the cap dropped steps: the empty start is gone
};
