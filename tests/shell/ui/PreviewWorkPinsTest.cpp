// The previews' work off the window's thread (the open dialog, the browser and Preview Series...
// ask it one preview a selection): at most two works are handed to threads at once, a newer
// selection supersedes the work that runs (it stops at its next piece) and starts only once that
// work has ended, a selection replaced before its work could start starts none, and only the
// newest selection's preview is shown.

#include "common/Patience.h"
#include "document/AbandonedWork.h"
#include "shell/PreviewWork.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace
{
// Works that wait at their gate until it opens, and the record of what ran.
class Works
{
public:
    Works()
    {
        m_previous = PreviewWork::SetHook([this](PreviewWork::Stage stage) {
            std::lock_guard lock(m_mutex);
            switch (stage) {
            case PreviewWork::Stage::Waits:
                ++m_waits;
                break;
            case PreviewWork::Stage::Starts:
                ++m_running;
                m_most = std::max(m_most, m_running);
                break;
            case PreviewWork::Stage::Ends:
                --m_running;
                break;
            }
            m_changed.notify_all();
        });
    }
    ~Works()
    {
        OpenAll();
        EXPECT_TRUE(AbandonedWork::WaitAll(std::chrono::milliseconds(patience::kEventMs)));
        PreviewWork::SetHook(std::move(m_previous));
    }

    // The work of one selection: it says it ran, waits at its gate, and gives its name.
    std::function<QString()> Work(const QString& name)
    {
        return [this, name] {
            std::unique_lock lock(m_mutex);
            m_ran << name;
            m_threads[name] = std::this_thread::get_id();
            m_changed.notify_all();
            m_changed.wait_for(lock, std::chrono::milliseconds(patience::kEventMs),
                               [&] { return m_open.contains(name) || m_allOpen; });
            return name;
        };
    }
    void Open(const QString& name)
    {
        std::lock_guard lock(m_mutex);
        m_open << name;
        m_changed.notify_all();
    }
    void OpenAll()
    {
        std::lock_guard lock(m_mutex);
        m_allOpen = true;
        m_changed.notify_all();
    }
    bool Ran(const QString& name)
    {
        std::lock_guard lock(m_mutex);
        return m_ran.contains(name);
    }
    // Waits until the work of name runs.
    bool WaitRunning(const QString& name)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(patience::kEventMs), [&] { return m_ran.contains(name); });
    }
    // Waits until n works in all have waited at the gate for a superseded work to end.
    bool WaitWaits(int n)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(patience::kEventMs), [&] { return m_waits >= n; });
    }
    QStringList RanAll()
    {
        std::lock_guard lock(m_mutex);
        return m_ran;
    }
    int Most()
    {
        std::lock_guard lock(m_mutex);
        return m_most;
    }

private:
    PreviewWork::Hook m_previous;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    QStringList m_ran;
    QStringList m_open;
    std::map<QString, std::thread::id> m_threads;
    bool m_allOpen = false;
    int m_running = 0;
    int m_most = 0;
    int m_waits = 0;
};
} // namespace

// Three selections, one after another, while the first still works: the second waits for the
// first (told to stop, but held here as a frame that cannot stop would hold it) and is replaced
// by the third before it could start. Only the third is shown, and no two works ran at once.
TEST(PreviewWorkPins, AtMostTwoWorksAndNoneForAReplacedSelection)
{
    ASSERT_EQ(AbandonedWork::Pending(), 0u);
    QStringList shown;
    {
        Works works;
        PreviewWork previews;
        const auto show = [&](const QString& name) { shown << name; };
        previews.Run<QString>(works.Work("first"), show);
        ASSERT_TRUE(works.WaitRunning("first"));
        previews.Run<QString>(works.Work("second"), show);
        ASSERT_TRUE(works.WaitWaits(1));
        EXPECT_FALSE(works.Ran("second"));
        previews.Run<QString>(works.Work("third"), show);
        // The second gives its turn up and its thread ends; the third takes a thread and waits in
        // its turn.
        ASSERT_TRUE(works.WaitWaits(2));
        EXPECT_TRUE(patience::Until([] { return AbandonedWork::Pending() <= 2u; })) << AbandonedWork::Pending();
        EXPECT_FALSE(works.Ran("second"));
        EXPECT_FALSE(works.Ran("third"));

        works.Open("first");
        works.Open("third");
        ASSERT_TRUE(patience::Until([&] { return !shown.isEmpty(); }));
        ASSERT_TRUE(AbandonedWork::WaitAll(std::chrono::milliseconds(patience::kEventMs)));
        QCoreApplication::processEvents();
        EXPECT_EQ(works.RanAll().join(' ').toStdString(), "first third");
        EXPECT_EQ(works.Most(), 1);
    }
    EXPECT_EQ(shown.join(' ').toStdString(), "third");
}
