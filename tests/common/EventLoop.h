#pragma once
// Lets posted events and deferred deletes run, a few turns, so that a widget test sees what the
// event loop would have done.
#include <QCoreApplication>
#include <QEvent>

inline void Settle()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
