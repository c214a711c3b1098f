#pragma once
// Drives modal dialogs in widget tests: an action runs on the next modal dialog that comes up
// (above a given one), then the test closes it, so exec() returns and no test blocks.
#include "common/Patience.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace modal
{
// Arms a watcher: when a modal dialog other than `below` is active, `action` gets it (once). The
// action is expected to close it (reject, accept or done).
inline void OnNext(std::function<void(QDialog*)> action, QWidget* below = nullptr)
{
    auto* timer = new QTimer;
    timer->setInterval(5);
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    const ::testing::TestInfo* armedIn = ::testing::UnitTest::GetInstance()->current_test_info();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action, below, started, armedIn] {
        // A test that expected a dialog fails instead of hanging: the watch ends with the test
        // that armed it (never acting in a later one), or after a wait no loaded machine reaches.
        if (::testing::UnitTest::GetInstance()->current_test_info() != armedIn || started->elapsed() > patience::kEventMs)
        {
            timer->stop();
            timer->deleteLater();
            return;
        }
        QWidget* active = QApplication::activeModalWidget();
        auto* dialog = qobject_cast<QDialog*>(active);
        if (dialog == nullptr || active == below)
            return;
        timer->stop();
        timer->deleteLater();
        action(dialog);
    });
    timer->start();
}

// Closes any modal dialog that comes up within `ms` milliseconds and counts them.
class Closer
{
public:
    explicit Closer(int ms = 300)
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            {
                ++count;
                dialog->reject();
            }
        });
        m_timer.start();
        QTimer::singleShot(ms, &m_timer, [this] { m_timer.stop(); });
    }
    int count = 0;

private:
    QTimer m_timer;
};
} // namespace modal
