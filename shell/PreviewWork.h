#pragma once

// A preview worked out off the window's thread. Each Run asks for one preview: its work runs on
// a thread of its own (AbandonedWork's, so the program waits for it when it ends and nothing
// else does), and what it made is shown on the window's thread by the function given with it.
// A later Run, a Drop or the end of the object supersedes it: what it made is dropped, the work
// is told to stop (its stop flag, for the reads and between the decode steps), and a frame that
// cannot stop (JPEG 2000) ends on its thread, touching nothing of the window. Until every work of
// the program's previews that was superseded while it worked has ended, no other work starts: the
// previews hold no more than one file's weight at once.
// At most two works of one object run at once; a Run beyond them waits for a thread, and only
// the newest waits.

#include <QEvent>
#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>

class PreviewWork : public QObject
{
public:
    explicit PreviewWork(QObject* parent = nullptr);
    ~PreviewWork() override;
    PreviewWork(const PreviewWork&) = delete;
    PreviewWork& operator=(const PreviewWork&) = delete;

    // work runs on another thread and must touch nothing of the window; show runs on this one.
    // work is called with the work's stop flag (const std::atomic<bool>&) when it takes one.
    template <typename Result, typename Work, typename Show>
    void Run(Work work, Show show)
    {
        Start(
            [work = std::move(work)](const std::atomic<bool>& stop) mutable -> std::shared_ptr<void> {
                if constexpr (std::is_invocable_v<Work&, const std::atomic<bool>&>)
                    return std::make_shared<Result>(work(stop));
                else
                    return std::make_shared<Result>(work());
            },
            [show = std::move(show)](const std::shared_ptr<void>& made) mutable {
                show(*std::static_pointer_cast<Result>(made));
            });
    }
    // Nothing asked for is shown any more.
    void Drop();
    // A Run whose result is neither shown nor dropped yet.
    bool IsPending() const { return bool(m_show); }

    // Called on the work's thread as each work waits for a superseded work to end, starts and
    // ends (tests hold it and count it); returns the hook it replaces. Set it while no work runs.
    enum class Stage
    {
        Waits,
        Starts,
        Ends,
    };
    using Hook = std::function<void(Stage stage)>;
    static Hook SetHook(Hook hook);

protected:
    bool event(QEvent* event) override;

private:
    struct Shared;
    using Work = std::function<std::shared_ptr<void>(const std::atomic<bool>& stop)>;
    void Start(Work work, std::function<void(const std::shared_ptr<void>&)> show);

    std::shared_ptr<Shared> m_shared;
    std::function<void(const std::shared_ptr<void>&)> m_show;
    uint64_t m_generation = 0;
};
