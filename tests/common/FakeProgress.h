#pragma once
// Progress windows for headless tests: they record what the operation showed and can press
// Cancel at a chosen pump. FakeProgressFactory installs itself as the factory of CreateProgress
// while it lives and keeps the record of every window it made, also after the window is gone.
#include "services/IProgress.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <vector>

struct FakeProgressRecord
{
    ProgressKind kind = ProgressKind::WaitProgress;
    bool shown = true;
    bool cancelled = false;
    bool destroyed = false;
    // Pressing Cancel happens when this many pumps have run (0: before the first check; -1: never).
    int cancelAtPump = -1;
    int pumps = 0;
    int raises = 0;
    std::map<int, int> ranges;     // bar -> steps
    std::map<int, int> positions;  // bar -> last position
    std::map<int, QStringList> texts;  // line -> every text set, in order
    QStringList events;            // "range 0 5", "pos 0 2", "text 1 Open Files", "pump", in order
    std::function<void()> onPump;  // run at each pump, after it is counted

    QString LastText(int line) const
    {
        const auto it = texts.find(line);
        return it == texts.end() || it->second.isEmpty() ? QString() : it->second.back();
    }
};

class FakeProgress final : public IProgress
{
public:
    explicit FakeProgress(std::shared_ptr<FakeProgressRecord> record = std::make_shared<FakeProgressRecord>())
        : m_record(std::move(record))
    {
    }
    ~FakeProgress() override { m_record->destroyed = true; }

    FakeProgressRecord& Record() { return *m_record; }
    std::shared_ptr<FakeProgressRecord> SharedRecord() const { return m_record; }

    bool IsShown() const override { return m_record->shown; }
    void SetRange(int bar, int steps) override
    {
        m_record->ranges[bar] = steps;
        m_record->positions[bar] = 0;
        m_record->events << QStringLiteral("range %1 %2").arg(bar).arg(steps);
    }
    void SetPosition(int bar, int position) override
    {
        m_record->positions[bar] = position;
        m_record->events << QStringLiteral("pos %1 %2").arg(bar).arg(position);
    }
    void SetText(int line, const QString& text) override
    {
        // As the real windows: the two whose Cancel resets their texts ignore later texts.
        if (m_record->cancelled && (m_record->kind == ProgressKind::WaitCancel || m_record->kind == ProgressKind::WaitCancel2))
            return;
        m_record->texts[line] << text;
        m_record->events << QStringLiteral("text %1 %2").arg(line).arg(text);
    }
    void BringToTop() override { ++m_record->raises; }
    bool IsCancelled() const override
    {
        if (m_record->cancelAtPump >= 0 && m_record->pumps >= m_record->cancelAtPump)
            m_record->cancelled = true;
        return m_record->cancelled;
    }
    void PumpWaitingMessages() override
    {
        ++m_record->pumps;
        m_record->events << QStringLiteral("pump");
        if (m_record->onPump)
            m_record->onPump();
    }

private:
    std::shared_ptr<FakeProgressRecord> m_record;
};

class FakeProgressFactory
{
public:
    FakeProgressFactory()
    {
        m_previous = SetProgressFactory([this](ProgressKind kind) {
            auto record = std::make_shared<FakeProgressRecord>();
            record->kind = kind;
            record->cancelAtPump = cancelAtPump;
            made.push_back(record);
            return std::make_unique<FakeProgress>(record);
        });
    }
    ~FakeProgressFactory() { SetProgressFactory(std::move(m_previous)); }
    FakeProgressFactory(const FakeProgressFactory&) = delete;
    FakeProgressFactory& operator=(const FakeProgressFactory&) = delete;

    // Given to every window made from now on.
    int cancelAtPump = -1;
    std::vector<std::shared_ptr<FakeProgressRecord>> made;

private:
    ProgressFactory m_previous;
};
