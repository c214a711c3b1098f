#pragma once
// A FIFO made with mkfifo, and a watcher that tells whether anything opened it. The kernel reports
// every open of the FIFO to an inotify watch (IN_OPEN), however soon the opener closes it again.
// A reader that blocks in open() is reported only once a writer comes, so a helper thread opens
// and closes the write end every few milliseconds: that lets such a reader, or one stuck in read(),
// go on (it reads an end of file), so that a test of a fault fails instead of hanging. That
// non-blocking open succeeds only while a reader is there, so it tells of the reader as well.

#include <QFile>
#include <QString>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

class WatchedFifo
{
public:
    explicit WatchedFifo(const QString& path) : m_path(QFile::encodeName(path))
    {
        if (::mkfifo(m_path.constData(), 0600) != 0)
            return;
        // The watch is in place before the constructor returns: no open after it is missed.
        m_events = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_events < 0 || ::inotify_add_watch(m_events, m_path.constData(), IN_OPEN) < 0)
            return;
        m_made = true;
        m_releaser = std::thread([this] { ReleaseReaders(); });
    }
    ~WatchedFifo()
    {
        m_stop = true;
        if (m_releaser.joinable())
            m_releaser.join();
        if (m_events >= 0)
            ::close(m_events);
    }
    WatchedFifo(const WatchedFifo&) = delete;
    WatchedFifo& operator=(const WatchedFifo&) = delete;

    bool Made() const { return m_made; }
    // Whether anything opened the FIFO since the last call (or since it was made). The events
    // of opens that have returned are queued already, so this reads them at once.
    bool TakeOpened()
    {
        bool opened = m_readerMet.exchange(false);
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(m_events, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            for (ssize_t at = 0; at < n;) {
                inotify_event event;
                std::memcpy(&event, buffer + at, sizeof event);
                // A lost event (queue overflow) may have been an open.
                if (event.mask & (IN_OPEN | IN_Q_OVERFLOW))
                    opened = true;
                at += ssize_t(sizeof event) + ssize_t(event.len);
            }
        }
        return opened;
    }

private:
    void ReleaseReaders()
    {
        while (!m_stop) {
            const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                m_readerMet = true;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    QByteArray m_path;
    bool m_made = false;
    int m_events = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_readerMet{false};
    std::thread m_releaser;
};
