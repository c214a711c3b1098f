/*
 * Keeps one process-wide registry of threads that run the finishing steps handed over by cancelled
 * loads. Hand starts each step on its own std::thread, recorded in a list entry; when the step
 * returns, the thread marks its entry ended under the mutex and signals the condition variable.
 * WaitAll and Pending read those flags. Ended threads are joined and removed on the next Hand or
 * WaitAll. EndProcessIfPending ends the process through _Exit while anything is still running, so
 * that the registry's waiting destructor never runs.
 */
#include "document/AbandonedWork.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>

namespace
{
class Registry
{
public:
    // Whatever is left when the registry goes is waited for: its threads use it.
    ~Registry() { WaitAll(std::chrono::milliseconds::max()); }

    void Hand(std::function<void()> finish)
    {
        std::unique_lock lock(m_mutex);
        JoinEnded();
        // The entry exists before the thread starts, so the iterator the thread captures is valid.
        // std::list iterators stay valid while other entries are erased.
        auto entry = m_entries.emplace(m_entries.end());
        try {
            // finish runs without the mutex held; only the final flag update locks it, after Hand
            // has released the lock.
            entry->thread = std::thread([this, entry, finish = std::move(finish)]() mutable {
                finish();
                finish = nullptr;  // what it held goes before the work counts as ended
                std::lock_guard done(m_mutex);
                entry->ended = true;
                m_changed.notify_all();
            });
        } catch (const std::system_error&) {
            m_entries.erase(entry);
            lock.unlock();
            finish();
        }
    }

    bool WaitAll(std::chrono::milliseconds limit)
    {
        std::unique_lock lock(m_mutex);
        const auto allEnded = [&] {
            for (const Entry& e : m_entries)
                if (!e.ended)
                    return false;
            return true;
        };
        bool ended = true;
        // The value max() means no limit, so the wait has no deadline.
        if (limit == std::chrono::milliseconds::max())
            m_changed.wait(lock, allEnded);
        else
            ended = m_changed.wait_for(lock, limit, allEnded);
        // Ended threads are joined whether or not the wait timed out.
        JoinEnded();
        return ended;
    }

    std::size_t Pending()
    {
        std::lock_guard lock(m_mutex);
        std::size_t count = 0;
        for (const Entry& e : m_entries)
            count += e.ended ? 0 : 1;
        return count;
    }

private:
    struct Entry
    {
        std::thread thread;
        bool ended = false;
    };

    // Under m_mutex. An ended thread has only its return left: joining it is immediate.
    void JoinEnded()
    {
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            if (it->ended) {
                it->thread.join();
                it = m_entries.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::list<Entry> m_entries;
};

Registry& TheRegistry()
{
    static Registry registry;
    return registry;
}
} // namespace

namespace AbandonedWork
{
void Hand(std::function<void()> finish)
{
    TheRegistry().Hand(std::move(finish));
}

bool WaitAll(std::chrono::milliseconds limit)
{
    return TheRegistry().WaitAll(limit);
}

std::size_t Pending()
{
    return TheRegistry().Pending();
}

void EndProcessIfPending(int status)
{
    if (Pending() == 0)
        return;
    // No destructor runs: the registry's would wait for the work.
    std::fflush(nullptr);
    std::_Exit(status);
}
} // namespace AbandonedWork
