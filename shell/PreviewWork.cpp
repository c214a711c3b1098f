#include "shell/PreviewWork.h"

#include "document/AbandonedWork.h"

#include <QCoreApplication>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>
#include <utility>
#include <vector>

namespace
{
constexpr int kThreads = 2;

const QEvent::Type kMadeEvent = QEvent::Type(QEvent::registerEventType());

PreviewWork::Hook& TheHook()
{
    static PreviewWork::Hook hook;
    return hook;
}

struct MadeEvent : QEvent
{
    MadeEvent(uint64_t generation, std::shared_ptr<void> made)
        : QEvent(kMadeEvent), generation(generation), made(std::move(made))
    {
    }
    uint64_t generation;
    std::shared_ptr<void> made;
};

// One work from its launch to its end.
struct JobState
{
    // Set once the work is superseded: it stops at its next piece.
    std::atomic<bool> stop{false};
    // Guarded by the gate's mutex.
    bool inBody = false;   // past the gate, working
    bool counted = false;  // superseded while working: counted in the gate
};

// The works of every preview of the program that were superseded while they worked. A frame that
// cannot stop (JPEG 2000) goes on to its end; until every such work has ended, no other work
// starts, so that the previews never hold more than one file's weight at once.
struct Gate
{
    std::mutex mutex;
    std::condition_variable changed;
    int abandoned = 0;
};

Gate& TheGate()
{
    static Gate gate;
    return gate;
}

// The work is superseded: it is told to stop, and counted while it works on.
void Abandon(JobState& state)
{
    if (state.stop.exchange(true))
        return;
    Gate& gate = TheGate();
    {
        std::lock_guard lock(gate.mutex);
        if (state.inBody && !state.counted) {
            state.counted = true;
            ++gate.abandoned;
        }
    }
    // A work waiting at the gate for its turn gives it up.
    gate.changed.notify_all();
}

// Waits until no superseded work works on; false when this one was superseded meanwhile.
bool Enter(JobState& state)
{
    Gate& gate = TheGate();
    std::unique_lock lock(gate.mutex);
    if (gate.abandoned > 0 && !state.stop.load() && TheHook())
        TheHook()(PreviewWork::Stage::Waits);
    gate.changed.wait(lock, [&] { return gate.abandoned == 0 || state.stop.load(); });
    if (state.stop.load())
        return false;
    state.inBody = true;
    return true;
}

void Leave(JobState& state)
{
    Gate& gate = TheGate();
    {
        std::lock_guard lock(gate.mutex);
        state.inBody = false;
        if (state.counted) {
            state.counted = false;
            --gate.abandoned;
        }
    }
    gate.changed.notify_all();
}
}  // namespace

// What the works share with their object; the object may end before them.
struct PreviewWork::Shared
{
    struct Job
    {
        uint64_t generation = 0;
        Work work;
        std::shared_ptr<JobState> state = std::make_shared<JobState>();
    };

    std::mutex mutex;
    PreviewWork* owner = nullptr;  // null once the object has ended
    uint64_t wanted = 0;           // the generation whose result is shown
    int running = 0;
    std::optional<Job> waiting;
    // The works launched and not ended.
    std::vector<std::shared_ptr<JobState>> launched;

    // Under mutex: every launched work is superseded.
    void AbandonLaunched()
    {
        for (const std::shared_ptr<JobState>& state : launched)
            Abandon(*state);
    }

    // On the thread of a work: runs it unless superseded, hands its result over, and starts the
    // work that waits.
    // Under mutex: the job is about to be launched; from here on a later one supersedes it.
    void Commit(const Job& job)
    {
        ++running;
        launched.push_back(job.state);
    }

    static void Launch(const std::shared_ptr<Shared>& shared, Job job)
    {
        AbandonedWork::Hand([shared, job = std::move(job)]() mutable {
            JobState& state = *job.state;
            std::shared_ptr<void> made;
            const bool wanted = Enter(state);
            if (wanted) {
                if (TheHook())
                    TheHook()(PreviewWork::Stage::Starts);
                try {
                    made = job.work(state.stop);
                } catch (const std::bad_alloc&) {
                    // Nothing to show; the dialog keeps its placeholder.
                    made.reset();
                }
            }
            job.work = nullptr;
            std::optional<Job> next;
            {
                std::lock_guard lock(shared->mutex);
                if (made && !state.stop.load() && shared->owner != nullptr && shared->wanted == job.generation)
                    QCoreApplication::postEvent(shared->owner, new MadeEvent(job.generation, made));
                --shared->running;
                std::erase(shared->launched, job.state);
                if (shared->waiting && shared->owner != nullptr) {
                    next = std::move(shared->waiting);
                    shared->Commit(*next);
                }
                shared->waiting.reset();
            }
            // What a superseded work made goes here, off the window's thread, before the gate lets
            // the next work in.
            made.reset();
            if (wanted) {
                // Ended once its result is posted, so a watcher that sees the end sees the result too.
                if (TheHook())
                    TheHook()(PreviewWork::Stage::Ends);
                Leave(state);
            }
            if (next)
                Launch(shared, std::move(*next));
        });
    }
};

PreviewWork::PreviewWork(QObject* parent) : QObject(parent), m_shared(std::make_shared<Shared>())
{
    m_shared->owner = this;
}

PreviewWork::~PreviewWork()
{
    std::optional<Shared::Job> dropped;
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->owner = nullptr;
        dropped = std::move(m_shared->waiting);
        m_shared->waiting.reset();
        m_shared->AbandonLaunched();
    }
    // Results posted before are removed with the object's posted events.
}

PreviewWork::Hook PreviewWork::SetHook(Hook hook)
{
    return std::exchange(TheHook(), std::move(hook));
}

void PreviewWork::Start(Work work, std::function<void(const std::shared_ptr<void>&)> show)
{
    m_show = std::move(show);
    Shared::Job job{++m_generation, std::move(work)};
    std::optional<Shared::Job> dropped;
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->wanted = job.generation;
        m_shared->AbandonLaunched();
        if (m_shared->running >= kThreads) {
            dropped = std::move(m_shared->waiting);
            m_shared->waiting = std::move(job);
            return;
        }
        m_shared->Commit(job);
    }
    Shared::Launch(m_shared, std::move(job));
}

void PreviewWork::Drop()
{
    m_show = nullptr;
    std::optional<Shared::Job> dropped;
    std::lock_guard lock(m_shared->mutex);
    m_shared->wanted = ++m_generation;
    dropped = std::move(m_shared->waiting);
    m_shared->waiting.reset();
    m_shared->AbandonLaunched();
}

bool PreviewWork::event(QEvent* event)
{
    if (event->type() != kMadeEvent)
        return QObject::event(event);
    auto* made = static_cast<MadeEvent*>(event);
    if (made->generation != m_generation || !m_show)
        return true;
    // The show may ask for the next preview.
    auto show = std::move(m_show);
    m_show = nullptr;
    show(made->made);
    return true;
}
