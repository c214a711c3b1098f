/*
 * Creates progress windows through an installed factory held in a function static, falling back to
 * a silent window that reports itself shown, ignores bars and texts and is never cancelled.
 */
#include "services/IProgress.h"

#include "services/MessagePump.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace
{
class SilentProgress final : public IProgress
{
public:
    bool IsShown() const override { return true; }
    void SetRange(int, int) override {}
    void SetPosition(int, int) override {}
    void SetText(int, const QString&) override {}
    void BringToTop() override {}
    bool IsCancelled() const override { return false; }
    // Before LetInputThrough only the program's waiting-message pump runs; afterwards every
    // pending Qt event, user input included, is processed.
    void PumpWaitingMessages() override
    {
        if (m_inputThrough)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        else
            ::PumpWaitingMessages();
    }
    void LetInputThrough() override { m_inputThrough = true; }

private:
    bool m_inputThrough = false;
};

ProgressFactory& InstalledFactory()
{
    static ProgressFactory factory;
    return factory;
}
} // namespace

std::unique_ptr<IProgress> CreateProgress(ProgressKind kind)
{
    if (const ProgressFactory& factory = InstalledFactory())
        if (std::unique_ptr<IProgress> progress = factory(kind))
            return progress;
    return std::make_unique<SilentProgress>();
}

ProgressFactory SetProgressFactory(ProgressFactory factory)
{
    ProgressFactory previous = std::move(InstalledFactory());
    InstalledFactory() = std::move(factory);
    return previous;
}
