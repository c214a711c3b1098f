#pragma once
// A FIFO made with mkfifo, and a watcher that tells whether anything opened it for reading.
// A writer's non-blocking open succeeds only while a reader holds the FIFO open, so the watcher
// sees every such open; it then opens and closes the write end, which lets a reader stuck in
// open() or read() go on (it reads an end of file), so a test of a fault fails instead of hanging.

#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class WatchedFifo
{
public:
    explicit WatchedFifo(const QString& path) : m_path(QFile::encodeName(path))
    {
        m_made = ::mkfifo(m_path.constData(), 0600) == 0;
        if (m_made)
            m_watcher = std::thread([this] { Watch(); });
    }
    ~WatchedFifo()
    {
        m_stop = true;
        if (m_watcher.joinable())
            m_watcher.join();
    }
    WatchedFifo(const WatchedFifo&) = delete;
    WatchedFifo& operator=(const WatchedFifo&) = delete;

    bool Made() const { return m_made; }
    // Whether a reader opened the FIFO since the last call.
    bool TakeOpened() { return m_opened.exchange(false); }

private:
    void Watch()
    {
        while (!m_stop) {
            const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                m_opened = true;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    QByteArray m_path;
    bool m_made = false;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_opened{false};
    std::thread m_watcher;
};
