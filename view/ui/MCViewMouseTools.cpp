#include "view/ui/MCViewMouseTools.h"

#include "document/COrlinDICOMDoc.h"
#include "document/MCFrameState.h"
#include "services/MCUserOptions.h"
#include "view/ui/COrlinDICOMView.h"

#include <algorithm>
#include <cmath>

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
    out.centre = std::int32_t(std::clamp(c, double(std::min(minCentre, maxCentre)), double(maxCentre)));
    out.width = std::int32_t(std::max(1.0, std::min(w, double(maxWidth))));
    return out;
}

MCViewMouseTools::Window MCViewMouseTools::WindowAt(COrlinDICOMDoc& doc, QPoint client) const
{
    return DragWindow(m_centre0, m_width0, client - m_start, GetUserOptions().mouseSensitivity, doc.GetMaxWindowWidth(),
                      doc.GetMinWindowCenter(), doc.GetMaxWindowCenter());
}

bool MCViewMouseTools::StillOnFrame(COrlinDICOMDoc& doc) const
{
    return doc.GetSeries().GetCurrentFrame() == m_frame && doc.GetSeries().GetFrameState(m_frame) != nullptr;
}

bool MCViewMouseTools::Press(COrlinDICOMView& view, std::int32_t toolMode, QPoint client, int, bool)
{
    COrlinDICOMDoc* doc = view.GetDocument();
    if (toolMode != kToolLevelWindow || doc == nullptr)
        return false;
    MCFrameState* state = doc->GetSeries().GetCurrentFrameState();
    if (state == nullptr || !state->GetLayer())
        return false;
    m_levelWindow = true;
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
    if (!m_levelWindow || doc == nullptr)
        return;
    if (!StillOnFrame(*doc)) {
        Reset(view);
        return;
    }
    const Window w = WindowAt(*doc, client);
    doc->PreviewWindowLevel(w.centre, w.width);
    view.update();
}

void MCViewMouseTools::Release(COrlinDICOMView& view, QPoint client, bool ctrl)
{
    COrlinDICOMDoc* doc = view.GetDocument();
    if (!m_levelWindow)
        return;
    if (doc == nullptr || !StillOnFrame(*doc)) {
        Reset(view);
        return;
    }
    const Window w = WindowAt(*doc, client);
    m_levelWindow = false;
    view.SetFastPreview(false);
    doc->SetWindowLevel(w.centre, w.width, ctrl);
}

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

void MCViewMouseTools::Reset(COrlinDICOMView& view)
{
    if (!m_levelWindow)
        return;
    m_levelWindow = false;
    RestoreStart(view);
    view.SetFastPreview(false);
}

void MCViewMouseTools::Paint(COrlinDICOMView&, QPainter&, int) {}
