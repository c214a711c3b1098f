/*
 * Keeps the caller's thread responsive while a load runs on other threads. BarPosition turns a
 * share of the work into a bar step. ProgressPacer lets a look through at most once every 40 ms.
 * LoadWatch::Look uses that pacer to handle events, and it makes its own progress window once the
 * load has run past kProgressAfter, unless a window was given. Abandoned reads the window's Cancel
 * and the observer's abandon, so the caller polls it between looks.
 */
#include "document/LoadWatch.h"

#include "platform/StartupTrace.h"
#include "services/IProgress.h"
#include "services/MessagePump.h"

#include <QCoreApplication>

#include <algorithm>

int BarPosition(double share, bool allDone, int steps)
{
    const int full = std::max(1, steps - 1);
    if (allDone)
        return full;
    // Example: 10 steps give full 9. Share 0.999 gives int(8.991) = 8, so the bar stays one short
    // of full until allDone. Share 1.5 is clamped to 1.0, which gives 9 and then the cap of 8.
    return std::clamp(int(std::clamp(share, 0.0, 1.0) * full), 0, full - 1);
}

bool ProgressPacer::Due()
{
    static constexpr std::chrono::milliseconds kEvery{40};
    const auto now = std::chrono::steady_clock::now();
    // The first call always passes because m_shown is false, and Restart clears m_shown so that
    // the next call passes at once.
    if (m_shown && now - m_last < kEvery)
        return false;
    m_shown = true;
    m_last = now;
    return true;
}

LoadWatch::LoadWatch(const MCLoadObserver& observer, const LoadProgressPlace* given)
    : m_observer(observer), m_started(std::chrono::steady_clock::now())
{
    if (given) {
        m_progress = given->progress;
        m_bar = given->bar;
        m_line = given->line;
    }
}

LoadWatch::~LoadWatch() = default;

bool LoadWatch::Abandoned() const
{
    return (m_progress && m_progress->IsCancelled()) || (m_observer.abandon && m_observer.abandon());
}

void LoadWatch::Look(const std::function<void(IProgress& progress, int bar, int line)>& show)
{
    if (!m_pacer.Due())
        return;
    // A watch makes its own window only when none was given and kProgressAfter has passed.
    // m_progress then stays set, so the window is made once.
    if (!m_progress && std::chrono::steady_clock::now() - m_started >= kProgressAfter) {
        m_ownProgress =
            CreateProgress(m_observer.cancellable ? ProgressKind::WaitCancel : ProgressKind::WaitProgress);
        m_progress = m_ownProgress.get();
        // Input let through first: a window that comes then never takes the keys.
        if (m_inputThrough)
            m_progress->LetInputThrough();
        m_progress->BringToTop();
        StartupMark("frames-progress-shown");
    }
    // Before any window exists, events are still handled so that other windows redraw. Qt's full
    // event processing is used only once input is let through.
    if (!m_progress) {
        if (m_inputThrough)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        else
            ::PumpWaitingMessages();
        return;
    }
    if (show)
        show(*m_progress, m_bar, m_line);
    m_progress->PumpWaitingMessages();
}

void LoadWatch::LetInputThrough()
{
    m_inputThrough = true;
    if (m_progress)
        m_progress->LetInputThrough();
}
