// Cine: the five play modes, their commands and the frame time.

#include "document/COrlinDICOMDoc.h"

#include "dicom/CDicomTag.h"
#include "document/DocumentDialogs.h"
#include "document/MCCine.h"
#include "imaging/CDicomFile.h"
#include "services/IDocumentView.h"
#include "services/IMainFrame.h"
#include "services/MCAppState.h"

namespace {
// Returned by GetFileFrameTime when no file backs the current frame; the cine options command
// writes the same number out literally when the series has no header.
constexpr double kDefaultFrameTime = 66.7;
} // namespace

// The clock is kept on the document, so a player created later by StartCine gets it too, and a
// player that already exists gets it here at once.
void COrlinDICOMDoc::SetCineClock(CineClock clock)
{
    m_cineClock = std::move(clock);
    if (m_cine)
        m_cine->SetClock(m_cineClock);
}

std::int32_t COrlinDICOMDoc::CineInterval(double frameTime, std::int32_t mode)
{
    if (!IsCineFrameTime(frameTime))
        frameTime = 0.0;
    if (mode == kCineFastForward) {
        const auto ms = std::int32_t((frameTime + 0.5) * 0.5);
        return ms == 0 ? 33 : ms;
    }
    const auto ms = std::int32_t(frameTime + 0.5);
    return ms == 0 ? 67 : ms;
}

// A missing header or a frame time that fails IsCineFrameTime gives 0, which CineInterval turns
// into its fallback interval.
double COrlinDICOMDoc::GetSeriesFrameTime() const
{
    const CDicomFile* header = m_series.GetSeriesHeader();
    if (header == nullptr || !IsCineFrameTime(header->m_frameTime))
        return 0.0;
    return header->m_frameTime;
}

// A missing file gives kDefaultFrameTime, but a file whose frame time fails IsCineFrameTime gives
// 0, so the two cases stay distinct.
double COrlinDICOMDoc::GetFileFrameTime() const
{
    const CDicomFile* file = m_series.GetFileOfFrame(m_series.GetCurrentFrame());
    if (file == nullptr)
        return kDefaultFrameTime;
    return IsCineFrameTime(file->m_frameTime) ? file->m_frameTime : 0.0;
}

// An invalid time changes nothing. Otherwise the series header and every file take the new value.
// With updateHeader set, each also gets tag (0018,1063) as text with two decimals, so 66.7 is
// written as "66.70".
void COrlinDICOMDoc::ApplyCineFrameTime(double frameTime, bool updateHeader)
{
    if (!IsCineFrameTime(frameTime))
        return;
    QByteArray text = QByteArray::number(frameTime, 'f', 2);
    auto apply = [&](CDicomFile* file) {
        if (file == nullptr)
            return;
        file->m_frameTime = frameTime;
        if (!updateHeader)
            return;
        CDicomTag tag(0x0018, 0x1063);
        tag.SetValue(static_cast<std::uint32_t>(text.size()), text.constData());
        tag.PadValue();
        file->SetTag(&tag);
        file->m_frameTime = frameTime;
    };
    apply(m_series.GetSeriesHeader());
    for (std::uint32_t i = 0; i < m_series.GetFileCount(); ++i)
        apply(m_series.GetFile(i));
}

bool COrlinDICOMDoc::IsCineRunning() const
{
    // m_cine is created only on the first StartCine, so it may still be null here.
    return m_cine != nullptr && m_cine->IsRunning();
}

std::int32_t COrlinDICOMDoc::GetCineMode() const
{
    // This gives kCineNone whenever the player is missing or stopped, even if the player still
    // holds the last mode.
    return IsCineRunning() ? m_cine->GetMode() : kCineNone;
}

void COrlinDICOMDoc::StopCine()
{
    if (m_cine)
        m_cine->Stop();
}

void COrlinDICOMDoc::CineTick()
{
    if (m_cine)
        m_cine->Tick();
}

void COrlinDICOMDoc::StartCine(std::int32_t mode)
{
    // Cine needs a series header, a mode between kCinePlay and kCineFastForward, and at least two
    // frames.
    if (m_series.GetSeriesHeader() == nullptr || mode < kCinePlay || mode > kCineFastForward)
        return;
    const std::uint32_t frames = m_series.GetFrameCount();
    if (frames < 2)
        return;
    if (m_cine == nullptr) {
        m_cine = new MCCine(this);
        m_cine->SetClock(m_cineClock);
    }
    MCAppState& app = GetAppState();
    app.cineMode = mode;
    app.SelectTool(kToolCineRunning);
    const std::uint32_t current = GetCurrentFrameIndex();
    // A start at the end would stop at once, so forward modes on the last frame rewind to 0 first.
    // With 10 frames at frame 9, Play starts from 0. Reverse on frame 0 jumps to the last frame
    // instead.
    if ((mode == kCinePlay || mode == kCineFastForward) && current == frames - 1) {
        m_series.SetCurrentFrame(0);
        m_series.SyncCurrentFile();
        if (m_view)
            m_view->SetFirstImageIndex(0);
        OnFrameChanged();
    } else if (mode == kCineReverse && current == 0) {
        m_series.SetCurrentFrame(frames - 1);
        m_series.SyncCurrentFile();
        OnFrameChanged();
    }
    // The interval comes from the series header's frame time, not from the current file's.
    m_cine->Start(mode, CineInterval(GetSeriesFrameTime(), mode));
}

void COrlinDICOMDoc::UpdateCineCommand(int id, MCCommandState& state)
{
    MCAppState& app = GetAppState();
    // Once the cine tool is no longer selected, the stored mode is dropped, so no play button
    // stays checked.
    if (app.toolMode != kToolCineRunning)
        app.cineMode = kCineNone;
    const std::uint32_t frames = m_series.GetFrameCount();
    if (id == kCmdCineOptions) {
        state.enabled = frames > 1;
        return;
    }
    state.enabled = m_series.GetSeriesHeader() != nullptr && frames > 1;
    // Rewind and the options command map to -1, so they are never shown as checked.
    const std::int32_t mode = id == kCmdPlay          ? kCinePlay
                              : id == kCmdReverse     ? kCineReverse
                              : id == kCmdPlayLoop    ? kCineLoop
                              : id == kCmdPlaySweep   ? kCineSweep
                              : id == kCmdPlayFastForward ? kCineFastForward
                                                      : -1;
    state.checked = mode >= 0 && app.cineMode == mode;
}
