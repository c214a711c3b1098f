#include "shell/PreviewWork.h"

#include "document/AbandonedWork.h"

#include <QCoreApplication>

#include <mutex>
#include <new>
#include <optional>
#include <utility>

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
}  // namespace

// What the works share with their object; the object may end before them.
struct PreviewWork::Shared
{
    struct Job
    {
        uint64_t generation = 0;
        std::function<std::shared_ptr<void>()> work;
    };

    std::mutex mutex;
    PreviewWork* owner = nullptr;  // null once the object has ended
    uint64_t wanted = 0;           // the generation whose result is shown
    int running = 0;
    std::optional<Job> waiting;

    // On the thread of a work: runs it unless superseded, hands its result over, and starts the
    // work that waits.
    static void Launch(const std::shared_ptr<Shared>& shared, Job job)
    {
        AbandonedWork::Hand([shared, job = std::move(job)]() mutable {
            bool wanted = false;
            {
                std::lock_guard lock(shared->mutex);
                wanted = shared->owner != nullptr && shared->wanted == job.generation;
            }
            std::shared_ptr<void> made;
            if (wanted) {
                if (TheHook())
                    TheHook()(true);
                try {
                    made = job.work();
                } catch (const std::bad_alloc&) {
                    // Nothing to show; the dialog keeps its placeholder.
                    made.reset();
                }
            }
            job.work = nullptr;
            std::optional<Job> next;
            {
                std::lock_guard lock(shared->mutex);
                if (made && shared->owner != nullptr && shared->wanted == job.generation)
                    QCoreApplication::postEvent(shared->owner, new MadeEvent(job.generation, made));
                --shared->running;
                if (shared->waiting && shared->owner != nullptr) {
                    next = std::move(shared->waiting);
                    ++shared->running;
                }
                shared->waiting.reset();
            }
            // Ended once its result is posted, so a watcher that sees the end sees the result too.
            if (wanted && TheHook())
                TheHook()(false);
            // What a superseded work made goes here, off the window's thread.
            made.reset();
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
    }
    // Results posted before are removed with the object's posted events.
}

PreviewWork::Hook PreviewWork::SetHook(Hook hook)
{
    return std::exchange(TheHook(), std::move(hook));
}

void PreviewWork::Start(std::function<std::shared_ptr<void>()> work,
                        std::function<void(const std::shared_ptr<void>&)> show)
{
    m_show = std::move(show);
    Shared::Job job{++m_generation, std::move(work)};
    std::optional<Shared::Job> dropped;
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->wanted = job.generation;
        if (m_shared->running >= kThreads) {
            dropped = std::move(m_shared->waiting);
            m_shared->waiting = std::move(job);
            return;
        }
        ++m_shared->running;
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
