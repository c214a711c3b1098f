/*
 * Plays a document's frames from a timer instead of a loop. Start saves the tile layout, shows a
 * single pane and starts a timer that fires every quarter interval, between 1 and 10 ms. Each Tick
 * moves through the phases Starting, Running and Ending. Starting and Ending each wait kSettleTime
 * on the clock, and Running steps one frame once an interval has passed, preparing the following
 * frame's bitmap in the meantime. Finish stops the timer and puts the layout back, and End also
 * tells the document that its frame changed. Without an application instance no timer exists, so
 * the caller drives Tick, optionally with a clock given through SetClock.
 */
#include "document/MCCine.h"

#include "document/COrlinDICOMDoc.h"
#include "document/MCFrameState.h"
#include "document/MCLayer.h"
#include "services/IDocumentView.h"
#include "services/MCAppState.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>

MCCine::MCCine(COrlinDICOMDoc* document) : QObject(document), m_document(document)
{
    // Timers need an event loop; headless runs drive Tick themselves.
    if (QCoreApplication::instance() != nullptr) {
        m_timer = new QTimer(this);
        m_timer->setTimerType(Qt::PreciseTimer);
        connect(m_timer, &QTimer::timeout, this, &MCCine::Tick);
    }
}

MCCine::~MCCine() = default;

std::int64_t MCCine::Now() const
{
    // Gives milliseconds from the steady clock unless a clock was set. Only differences between
    // two readings are used.
    if (m_clock)
        return m_clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void MCCine::Start(std::int32_t mode, std::int32_t interval)
{
    // A restart finishes the previous run first, so its saved layout is put back before a new one
    // is saved.
    if (IsRunning())
        Finish();
    m_mode = mode;
    m_interval = std::max(1, interval);
    m_generation = m_document->GetContentGeneration();
    IDocumentView* view = m_document->GetView();
    m_savedLayout = 0;
    if (view) {
        // The layout is remembered only in tiles mode; in any other mode, layout 0 is selected
        // when the cine finishes.
        if (view->GetLayoutMode() == IDocumentView::kLayoutTiles)
            m_savedLayout = view->GetTileLayoutIndex();
        view->SelectTileLayout(0);
        view->Redraw(false);
    }
    const std::uint32_t frames = m_document->GetSeries().GetFrameCount();
    const std::uint32_t current = m_document->GetCurrentFrameIndex();
    // A sweep starts forward unless the last frame is shown. With 5 frames and frame 4 current, 4
    // + 1 < 5 is false, so the sweep starts backward.
    m_forward = frames == 0 || current + 1 < frames;
    m_phase = Phase::Starting;
    m_mark = Now();
    if (m_timer)
        m_timer->start(std::clamp(m_interval / 4, 1, 10));
}

void MCCine::FollowReplacedContent()
{
    m_generation = m_document->GetContentGeneration();
}

void MCCine::Stop()
{
    if (IsRunning())
        End();
}

void MCCine::End()
{
    Finish();
    // The panes did not follow the running cine: they show the frame it stopped on now.
    m_document->OnFrameChanged();
}

void MCCine::Finish()
{
    m_phase = Phase::Idle;
    if (m_timer)
        m_timer->stop();
    if (IDocumentView* view = m_document->GetView())
        view->SelectTileLayout(m_savedLayout);
}

bool MCCine::ShouldStop(std::uint32_t frames) const
{
    if (GetAppState().toolMode != kToolCineRunning)
        return true;
    if (m_document->GetContentGeneration() != m_generation)
        return true;
    // Another window brought to the front leaves it running: only a tool ends a loop or a sweep.
    return frames < 2;
}

std::uint32_t MCCine::NextFrame(std::uint32_t current, std::uint32_t frames) const
{
    // Gives the frame the following step will most likely show, and is used only to prepare its
    // picture. A sweep follows its direction, reverse goes down and every other mode goes up,
    // wrapping at both ends.
    const bool forward = m_mode == kCineSweep ? m_forward : m_mode != kCineReverse;
    if (forward)
        return current + 1 < frames ? current + 1 : 0;
    return current > 0 ? current - 1 : frames - 1;
}

void MCCine::Step(std::uint32_t frames)
{
    MCImageSeries& series = m_document->GetSeries();
    const std::uint32_t last = frames - 1;
    // The current frame is clamped to the last one in case the series became shorter.
    const std::uint32_t current = std::min(series.GetCurrentFrame(), last);
    std::uint32_t next = current;
    switch (m_mode) {
    case kCinePlay:
    case kCineFastForward:
        next = std::min(current + 1, last);
        break;
    case kCineReverse:
        next = current > 0 ? current - 1 : current;
        break;
    case kCineLoop:
        // Loop wraps from the last frame to 0 and moves the view's first image back to 0 with it.
        next = current >= last ? 0 : current + 1;
        if (next == 0 && m_document->GetView())
            m_document->GetView()->SetFirstImageIndex(0);
        break;
    case kCineSweep:
        if (m_forward)
            next = std::min(current + 1, last);
        else
            next = current > 0 ? current - 1 : 0;
        // The sweep turns at the ends. With 3 frames, going forward from frame 1 gives next 2,
        // which is the last, so the following step goes back.
        if (m_forward && next == last)
            m_forward = false;
        else if (!m_forward && next == 0)
            m_forward = true;
        break;
    default:
        break;
    }
    series.SetCurrentFrame(next);
    series.SyncCurrentFile();
    m_document->OnFrameChanged();
}

void MCCine::Tick()
{
    if (m_phase == Phase::Idle)
        return;
    const std::int64_t now = Now();
    const std::uint32_t frames = m_document->GetSeries().GetFrameCount();
    // After the last step the cine waits kSettleTime, or less if the content was replaced
    // meanwhile, and then ends.
    if (m_phase == Phase::Ending) {
        if (now - m_mark >= kSettleTime || m_document->GetContentGeneration() != m_generation)
            End();
        return;
    }
    if (ShouldStop(frames)) {
        // A cine stopped by anything but the user's tool choice hands the tool back.
        if (GetAppState().toolMode == kToolCineRunning)
            GetAppState().SelectTool(kToolPan);
        End();
        return;
    }
    if (m_phase == Phase::Starting) {
        // The first step waits kSettleTime after Start, and m_mark then restarts the count for the
        // interval.
        if (now - m_mark < kSettleTime)
            return;
        m_phase = Phase::Running;
        m_mark = now;
    }
    // The next frame's picture is made while waiting, so the step only switches frames.
    const std::uint32_t current = std::min(m_document->GetSeries().GetCurrentFrame(), frames - 1);
    if (MCFrameState* next = m_document->GetFrameState(NextFrame(current, frames))) {
        // The planes are burnt only when the layer had no display bitmap and GetDisplayBitmap then
        // gives one, which keeps them from being burnt twice into the same bitmap.
        if (MCLayer* layer = next->GetLayer(); layer && !layer->HasDisplayBitmap() && layer->GetDisplayBitmap())
            next->BurnOverlayPlanes(next->GetFrameNumber());
    }
    if (now - m_mark < m_interval)
        return;
    m_mark = now;
    Step(frames);
    const std::uint32_t position = m_document->GetSeries().GetCurrentFrame();
    // Play and fast forward end on the last frame, and reverse ends on frame 0; loop and sweep run
    // until they are stopped. The tool goes back to pan at once, and Ending holds the last frame
    // for kSettleTime.
    const bool atEnd = ((m_mode == kCinePlay || m_mode == kCineFastForward) && position == frames - 1)
                       || (m_mode == kCineReverse && position == 0);
    if (atEnd) {
        GetAppState().SelectTool(kToolPan);
        m_phase = Phase::Ending;
        m_mark = now;
    }
}
