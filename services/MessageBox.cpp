/*
 * Sends every message to one installed responder, or to the log when none is installed, and counts
 * each message either way.
 */
#include "services/MessageBox.h"

#include <QDebug>

namespace
{
IMessageResponder* g_responder = nullptr;
unsigned long long g_shown = 0;
}

unsigned long long ShownMessageCount()
{
    return g_shown;
}

MessageResult DefaultMessageResult(MessageButtons buttons)
{
    switch (buttons)
    {
    case MessageButtons::Ok:
    case MessageButtons::OkCancel:
        return MessageResult::Ok;
    case MessageButtons::YesNo:
    case MessageButtons::YesNoCancel:
        return MessageResult::Yes;
    case MessageButtons::RetryCancel:
        return MessageResult::Retry;
    case MessageButtons::AbortRetryIgnore:
        return MessageResult::Abort;
    }
    // Reached only for a value outside the listed buttons, which then answers Ok.
    return MessageResult::Ok;
}

MessageResult ShowMessage(int stringId, const QString& text, MessageButtons buttons, MessageIcon icon)
{
    const MessageRequest request{stringId, text, buttons, icon};
    // The count rises before the responder runs, so a caller comparing ShownMessageCount before
    // and after sees this message even if the responder shows nothing.
    ++g_shown;
    if (g_responder)
        return g_responder->Respond(request);
    qWarning().noquote() << "message" << stringId << text;
    return DefaultMessageResult(buttons);
}

void TellMessage(int stringId, const QString& text, MessageIcon icon)
{
    const MessageRequest request{stringId, text, MessageButtons::Ok, icon};
    ++g_shown;
    // Without a responder the message is only logged, since no answer is expected.
    if (g_responder)
        g_responder->Tell(request);
    else
        qWarning().noquote() << "message" << stringId << text;
}

IMessageResponder* SetMessageResponder(IMessageResponder* responder)
{
    IMessageResponder* previous = g_responder;
    g_responder = responder;
    return previous;
}

IMessageResponder* GetMessageResponder()
{
    return g_responder;
}
