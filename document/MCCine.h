#pragma once

// The cine of one document: a timer-driven state machine in place of a modal loop. Each tick
// re-reads the frame count and stops on a change of tool or series, or when fewer than 2 frames
// are left.

#include <QObject>

#include <cstdint>
#include <functional>

class COrlinDICOMDoc;
class QTimer;

class MCCine : public QObject
{
    Q_OBJECT

public:
    using Clock = std::function<std::int64_t()>;

    explicit MCCine(COrlinDICOMDoc* document);
    ~MCCine() override;

    void SetClock(Clock clock) { m_clock = std::move(clock); }
    // Starts (or restarts) with a mode 1..5 and an interval in milliseconds.
    void Start(std::int32_t mode, std::int32_t interval);
    // Ends the cine and puts the view's layout back; the tool mode is left to the caller.
    void Stop();
    bool IsRunning() const { return m_phase != Phase::Idle; }
    std::int32_t GetMode() const { return m_mode; }
    std::int32_t GetInterval() const { return m_interval; }
    bool IsSweepForward() const { return m_forward; }
    void Tick();
    // The series it plays was replaced by the same frames made whole (a load that showed its
    // frames as they came has ended): it goes on rather than stopping as for another series.
    void FollowReplacedContent();

    // Pause before the first step and after the last, in milliseconds.
    static constexpr std::int64_t kSettleTime = 200;

private:
    enum class Phase
    {
        Idle,
        Starting,
        Running,
        Ending,
    };
    std::int64_t Now() const;
    std::uint32_t NextFrame(std::uint32_t current, std::uint32_t frames) const;
    void Step(std::uint32_t frames);
    bool ShouldStop(std::uint32_t frames) const;
    void Finish();
    // Finish, and the document's frame change that brings the panes in line.
    void End();

    COrlinDICOMDoc* m_document;
    QTimer* m_timer = nullptr;
    Clock m_clock;
    Phase m_phase = Phase::Idle;
    std::int32_t m_mode = 0;
    std::int32_t m_interval = 67;
    bool m_forward = true;
    std::int64_t m_mark = 0;
    std::int32_t m_savedLayout = 0;
    std::uint64_t m_generation = 0;
};
