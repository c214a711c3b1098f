/*
 * Runs the waiting events once, except user input, when an application exists.
 */
#include "services/MessagePump.h"

#include <QCoreApplication>
#include <QEventLoop>

void PumpWaitingMessages()
{
    if (!QCoreApplication::instance())
        return;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}
