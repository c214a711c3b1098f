// Frame and series navigation.

#include "document/COrlinDICOMDoc.h"

#include "dicom/CDicomDir.h"
#include "dicom/CDicomDirPatient.h"
#include "dicom/CDicomDirStudy.h"
#include "document/DocumentDialogs.h"
#include "document/MCFrameState.h"
#include "document/MCLayer.h"
#include "imaging/CDicomFile.h"
#include "imaging/MCImage.h"
#include "services/IDocumentView.h"
#include "services/IMainFrame.h"
#include "services/MCAppState.h"

#include <algorithm>
#include <optional>

void COrlinDICOMDoc::OnContentReplaced()
{
    // The counter changes on every replacement, so a generation value read earlier no longer
    // matches once the frames are replaced.
    ++m_contentGeneration;
    // The selection pointed into the old frames.
    m_selectedFrame = -1;
    // Frame and id are cleared together, -1 and 0 being the values taken here as no selection.
    m_selectedId = 0;
    // Emitted last, so receivers already see the cleared selection and the new generation.
    emit contentReplaced();
}

MCFrameState* COrlinDICOMDoc::GetFrameState(std::uint32_t position)
{
    return m_series.GetFrameState(position);
}

MCImage* COrlinDICOMDoc::GetCurrentImage()
{
    MCFrameState* state = GetCurrentFrameState();
    return state && state->GetLayer() ? state->GetLayer()->GetImage() : nullptr;
}

MCImage* COrlinDICOMDoc::GetFrameImage(std::uint32_t position)
{
    MCFrameState* state = m_series.GetFrameState(position);
    return state && state->GetLayer() ? state->GetLayer()->GetImage() : nullptr;
}

std::uint32_t COrlinDICOMDoc::GetCurrentFrameIndex()
{
    // Its result is discarded; the call is made only for its effect on the series before the index
    // is read.
    GetCurrentFrameState();
    return m_series.GetCurrentFrame();
}

void COrlinDICOMDoc::GoToFrame(std::uint32_t index)
{
    const std::uint32_t frames = m_series.GetFrameCount();
    if (frames > 0) {
        // Clamps to the last frame: with 10 frames, index 25 goes to 9. With no frames nothing is
        // set, but OnFrameChanged still runs.
        m_series.SetCurrentFrame(std::min(index, frames - 1));
        // Keeps the series' current file in step with the frame just set.
        m_series.SyncCurrentFile();
    }
    OnFrameChanged();
}

void COrlinDICOMDoc::OnFrameChanged()
{
    MCAppState& app = GetAppState();
    IMainFrame* frame = GetMainFrame();
    if (frame && frame->GetActiveDocument() == this && m_view)
        m_view->SyncFrameSlider();
    // Any tool other than a running cine ends the cine mode, so the branch below is taken only
    // while cine plays.
    if (app.toolMode != kToolCineRunning)
        app.cineMode = kCineNone;
    const std::uint32_t frames = m_series.GetFrameCount();
    const std::uint32_t current = m_series.GetCurrentFrame();
    if (app.toolMode == kToolCineRunning && app.cineMode != kCineNone) {
        if (m_view) {
            m_view->SetFirstImageIndex(int(current));
            m_view->UpdateFrameScrollBar();
            m_view->Redraw(false);
        }
        // During cine only the two neighbours of the shown frame lose their display bitmap and
        // on-demand image. At frame 0 the unsigned current - 1 wraps to the largest value and is
        // skipped: with 5 frames and current 0, only frame 1 is released.
        for (std::uint32_t neighbour : {current - 1, current + 1}) {
            if (neighbour >= frames || (current == 0 && neighbour == std::uint32_t(-1)))
                continue;
            if (MCFrameState* state = m_series.GetFrameState(neighbour)) {
                state->DropDisplayBitmap();
                state->ReleaseOnDemandImage();
            }
        }
        emit currentFrameChanged();
        // Cine returns here, skipping the tile scrolling, the release of hidden frames and the
        // level-window pane.
        return;
    }
    if (m_view) {
        // A tile count below one counts as one, so the visible range is never empty.
        const int tiles = std::max(1, m_view->GetTileCount());
        const int first = m_view->GetFirstImageIndex();
        const int c = int(current);
        // Scrolls just enough to show the current frame: with 4 tiles and first 0, frame 6 makes
        // first 3 (tiles 3 to 6); frame 2 with first 5 makes first 2.
        if (c < first)
            m_view->SetFirstImageIndex(c);
        else if (c >= first + tiles)
            m_view->SetFirstImageIndex(c - tiles + 1);
    }
    // Runs after the first index is moved, so it works on the new visible range.
    ReleaseHiddenFrames();
    if (m_view) {
        m_view->UpdateFrameScrollBar();
        m_view->Redraw(false);
    }
    SyncLevelWindowPane();
    emit currentFrameChanged();
}

void COrlinDICOMDoc::SyncLevelWindowPane()
{
    MCFrameState* state = GetCurrentFrameState();
    if (state == nullptr)
        return;
    IMainFrame* frame = GetMainFrame();
    // The pane belongs to the main frame and only reflects the active document.
    if (frame == nullptr || frame->GetActiveDocument() != this)
        return;
    frame->ShowWindowLevel(GetWindowCenter(), GetWindowWidth());
    frame->SyncFrameCombos();
    // The palette is shown only when PeekImage returns an image.
    if (state->GetLayer() && state->GetLayer()->PeekImage())
        frame->ShowPalette(state->GetLayer()->GetPaletteIndex());
}

void COrlinDICOMDoc::ReleaseHiddenFrames()
{
    if (GetMainFrame() == nullptr)
        return;
    const std::uint32_t frames = m_series.GetFrameCount();
    auto release = [this](std::uint32_t position) {
        if (MCFrameState* state = m_series.GetFrameState(position)) {
            state->DropDisplayBitmap();
            state->ReleaseOnDemandImage();
        }
    };
    // Without a view no frame is on screen, so every frame is released.
    if (m_view == nullptr) {
        for (std::uint32_t i = 0; i < frames; ++i)
            release(i);
        return;
    }
    // Needed before frames - 1 below, which would wrap at zero.
    if (frames == 0)
        return;
    const std::uint32_t first = std::uint32_t(std::max(0, m_view->GetFirstImageIndex()));
    const std::uint32_t tiles = std::uint32_t(std::max(0, m_view->GetTileCount()));
    // Releases frames before the first shown one and those from two past the last tile on, keeping
    // one frame after the tiles: with 20 frames, first 5 and 4 tiles, frames 0-4 and 10-19 go, 5-9
    // stay.
    for (std::uint32_t i = 0; i < std::min(first, frames - 1); ++i)
        release(i);
    // Counted in 64 bits so first + tiles + 1 cannot wrap.
    for (std::uint64_t i = std::uint64_t(first) + tiles + 1; i < frames; ++i)
        release(std::uint32_t(i));
}

namespace {
// The tile of the view's active layout that shows the current frame, or -1.
int CurrentTile(const IDocumentView* view, std::uint32_t current)
{
    if (view == nullptr)
        return -1;
    // Signed 64-bit difference: current 7, first 5 and 4 tiles give tile 2; current 3 gives -2 and
    // so -1.
    const std::int64_t t = std::int64_t(current) - view->GetFirstImageIndex();
    return t >= 0 && t < view->GetTileCount() ? int(t) : -1;
}
} // namespace

void COrlinDICOMDoc::GetCurrentTileSize(QRect& rect)
{
    // rect is left unchanged when the current frame is in no tile.
    const int tile = CurrentTile(m_view, GetCurrentFrameIndex());
    if (tile >= 0)
        m_view->GetTileSize(tile, rect);
}

void COrlinDICOMDoc::GetCurrentZoomedImageSize(QRect& rect)
{
    const int tile = CurrentTile(m_view, GetCurrentFrameIndex());
    if (tile >= 0)
        m_view->GetZoomedImageSize(rect, tile);
}

void COrlinDICOMDoc::GetCurrentScrollAndZoom(QPoint& offset, double& zoom)
{
    const int tile = CurrentTile(m_view, GetCurrentFrameIndex());
    // offset and zoom keep their values when the current frame is not shown.
    if (tile < 0)
        return;
    m_view->GetScrollOffset(tile, m_view->GetTileLayoutIndex(), offset);
    zoom = m_view->GetTileZoom(tile);
}

// ---- Series of the own DICOMDIR ----

namespace {
// Counts stay zero and flags false from the first index that does not resolve.
struct SeriesCounts
{
    std::uint32_t patients = 0;
    std::uint32_t studies = 0; // of the series' patient
    std::uint32_t series = 0;  // of the series' study
    bool patientExists = false;
    bool studyExists = false;
};

SeriesCounts CountsOf(const MCImageSeries& s)
{
    SeriesCounts c;
    const CDicomDir& dir = s.GetDicomDir();
    c.patients = std::uint32_t(dir.GetPatientCount());
    if (const CDicomDirPatient* patient = dir.GetPatient(s.GetPatientIndex())) {
        c.patientExists = true;
        c.studies = std::uint32_t(patient->GetStudyCount());
        if (const CDicomDirStudy* study = patient->GetStudy(s.GetStudyIndex())) {
            c.studyExists = true;
            c.series = std::uint32_t(study->GetSeriesCount());
        }
    }
    return c;
}
// Indices to load; a move at patient or study level resets the lower ones to 0.
struct SeriesTarget
{
    std::uint32_t patient = 0;
    std::uint32_t study = 0;
    std::uint32_t series = 0;
};

// Where a series command leads from the current series; none when it cannot move. The command's
// enabling and its action both read this, so they cannot disagree.
std::optional<SeriesTarget> SeriesCommandTarget(int id, const MCImageSeries& series)
{
    const SeriesCounts c = CountsOf(series);
    const std::uint32_t p = series.GetPatientIndex();
    const std::uint32_t s = series.GetStudyIndex();
    const std::uint32_t r = series.GetSeriesIndex();
    // The count > 0 tests stop count - 1 from wrapping; with 3 patients, p 1 allows next (to 2)
    // and last (to 2), p 2 allows neither.
    const bool nextPatient = c.patients > 0 && p < c.patients - 1;
    // Back moves need only that the patient or study resolves and the index is not 0, so First and
    // Previous share one condition.
    const bool backStudy = c.patientExists && s != 0;
    const bool nextStudy = c.studies > 0 && s < c.studies - 1;
    const bool backSeries = c.studyExists && r != 0;
    const bool nextSeries = c.series > 0 && r < c.series - 1;
    switch (id) {
    case COrlinDICOMDoc::kCmdFirstPatient:
        if (p != 0 && c.patients > 0)
            return SeriesTarget{0, 0, 0};
        break;
    case COrlinDICOMDoc::kCmdPreviousPatient:
        // p - 1 must be a real patient, so a patient index beyond the count gives no target.
        if (p != 0 && p - 1 < c.patients)
            return SeriesTarget{p - 1, 0, 0};
        break;
    case COrlinDICOMDoc::kCmdNextPatient:
        if (nextPatient)
            return SeriesTarget{p + 1, 0, 0};
        break;
    case COrlinDICOMDoc::kCmdLastPatient:
        if (nextPatient)
            return SeriesTarget{c.patients - 1, 0, 0};
        break;
    case COrlinDICOMDoc::kCmdFirstStudy:
        if (backStudy)
            return SeriesTarget{p, 0, 0};
        break;
    case COrlinDICOMDoc::kCmdPreviousStudy:
        if (backStudy)
            return SeriesTarget{p, s - 1, 0};
        break;
    case COrlinDICOMDoc::kCmdNextStudy:
        if (nextStudy)
            return SeriesTarget{p, s + 1, 0};
        break;
    case COrlinDICOMDoc::kCmdLastStudy:
        // With 4 studies and s 1, Last Study targets study 3, series 0.
        if (nextStudy)
            return SeriesTarget{p, c.studies - 1, 0};
        break;
    case COrlinDICOMDoc::kCmdFirstSeries:
        if (backSeries)
            return SeriesTarget{p, s, 0};
        break;
    case COrlinDICOMDoc::kCmdPreviousSeries:
        if (backSeries)
            return SeriesTarget{p, s, r - 1};
        break;
    case COrlinDICOMDoc::kCmdNextSeries:
        if (nextSeries)
            return SeriesTarget{p, s, r + 1};
        break;
    case COrlinDICOMDoc::kCmdLastSeries:
        if (nextSeries)
            return SeriesTarget{p, s, c.series - 1};
        break;
    default:
        break;
    }
    return std::nullopt;
}
} // namespace

void COrlinDICOMDoc::UpdateSeriesCommand(int id, MCCommandState& state)
{
    // The DICOMDIR view needs one patient; every other id is enabled exactly when it has a target.
    if (id == kCmdViewDicomDir)
        state.enabled = m_series.GetDicomDir().GetPatientCount() >= 1;
    else
        state.enabled = SeriesCommandTarget(id, m_series).has_value();
}

void COrlinDICOMDoc::LoadSeriesByCommand(int id)
{
    // Does nothing when the command has no target, the same test that disables it.
    if (const std::optional<SeriesTarget> target = SeriesCommandTarget(id, m_series))
        LoadSeries(target->patient, target->study, target->series);
}
