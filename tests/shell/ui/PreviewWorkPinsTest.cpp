// The previews' work off the window's thread (the open dialog, the browser and Preview Series...
// ask it one preview a selection): at most two works run at once, a selection replaced before its
// work could start starts none, and only the newest selection's preview is shown.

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
        m_previous = PreviewWork::SetHook([this](bool started) {
            std::unique_lock lock(m_mutex);
            if (started) {
                ++m_running;
                m_most = std::max(m_most, m_running);
                return;
            }
            --m_running;
            // The end of a work held here (its thread named by HoldEndOf) waits to be let go.
            if (std::this_thread::get_id() == m_holdEndOn && m_holdEndOn != std::thread::id()) {
                m_endHeld = true;
                m_changed.notify_all();
                m_changed.wait_for(lock, std::chrono::milliseconds(patience::kEventMs), [&] { return m_endLet; });
            }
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
        m_endLet = true;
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
    // The end of name's work (it runs now) waits, once its result is handed over, until LetEndGo.
    void HoldEndOf(const QString& name)
    {
        std::lock_guard lock(m_mutex);
        m_holdEndOn = m_threads[name];
    }
    bool WaitEndHeld()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(patience::kEventMs), [&] { return m_endHeld; });
    }
    void LetEndGo()
    {
        std::lock_guard lock(m_mutex);
        m_endLet = true;
        m_changed.notify_all();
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
    std::thread::id m_holdEndOn;
    bool m_endHeld = false;
    bool m_endLet = false;
};
} // namespace

// Four selections, one after another, while the first two still work: the third waits for a
// thread and is replaced by the fourth before it could start. The fourth alone is shown.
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
        ASSERT_TRUE(works.WaitRunning("second"));
        previews.Run<QString>(works.Work("third"), show);
        // The third waits for a thread: it runs (which fails the test below) or nothing beyond the
        // two works was handed to a thread.
        ASSERT_TRUE(patience::Until([&] { return works.Ran("third") || AbandonedWork::Pending() == 2; }));
        EXPECT_EQ(works.Most(), 2);

        // The first ends; its thread takes the third, which the fourth replaces meanwhile.
        works.HoldEndOf("first");
        works.Open("first");
        ASSERT_TRUE(works.WaitEndHeld());
        previews.Run<QString>(works.Work("fourth"), show);
        works.LetEndGo();
        works.Open("fourth");
        works.Open("second");
        ASSERT_TRUE(patience::Until([&] { return !shown.isEmpty(); }));
        ASSERT_TRUE(AbandonedWork::WaitAll(std::chrono::milliseconds(patience::kEventMs)));
        QCoreApplication::processEvents();
        EXPECT_EQ(works.RanAll().join(' ').toStdString(), "first second fourth");
        EXPECT_LE(works.Most(), 2);
    }
    EXPECT_EQ(shown.join(' ').toStdString(), "fourth");
}
