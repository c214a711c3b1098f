#include "services/ui/MCMessageBoxResponder.h"

#include <QApplication>
#include <QMessageBox>

#include <QPointer>

namespace
{
QMessageBox::Icon ToIcon(MessageIcon icon)
{
    switch (icon)
    {
    case MessageIcon::None:
        return QMessageBox::NoIcon;
    case MessageIcon::Error:
        return QMessageBox::Critical;
    case MessageIcon::Warning:
        return QMessageBox::Warning;
    case MessageIcon::Question:
        return QMessageBox::Question;
    case MessageIcon::Information:
        return QMessageBox::Information;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons ToButtons(MessageButtons buttons)
{
    switch (buttons)
    {
    case MessageButtons::Ok:
        return QMessageBox::Ok;
    case MessageButtons::OkCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case MessageButtons::YesNo:
        return QMessageBox::Yes | QMessageBox::No;
    case MessageButtons::YesNoCancel:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case MessageButtons::RetryCancel:
        return QMessageBox::Retry | QMessageBox::Cancel;
    case MessageButtons::AbortRetryIgnore:
        return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
    }
    return QMessageBox::Ok;
}

QMessageBox::StandardButton FirstButton(MessageButtons buttons)
{
    switch (DefaultMessageResult(buttons))
    {
    case MessageResult::Yes:
        return QMessageBox::Yes;
    case MessageResult::Retry:
        return QMessageBox::Retry;
    case MessageResult::Abort:
        return QMessageBox::Abort;
    default:
        return QMessageBox::Ok;
    }
}
} // namespace

QMessageBox* MCMessageBoxResponder::MakeBox(const MessageRequest& request)
{
    // The application's title, as the main window shows it (the program's file name is lower case).
    auto* box = new QMessageBox(ToIcon(request.icon), QStringLiteral("Orlinview"), request.text,
        ToButtons(request.buttons), QApplication::activeWindow());
    box->setObjectName(QStringLiteral("msg%1").arg(request.stringId));
    box->setDefaultButton(FirstButton(request.buttons));
    return box;
}

MessageResult MCMessageBoxResponder::ResultOf(int standardButton)
{
    switch (standardButton)
    {
    case QMessageBox::Ok:
        return MessageResult::Ok;
    case QMessageBox::Yes:
        return MessageResult::Yes;
    case QMessageBox::No:
        return MessageResult::No;
    case QMessageBox::Retry:
        return MessageResult::Retry;
    case QMessageBox::Abort:
        return MessageResult::Abort;
    case QMessageBox::Ignore:
        return MessageResult::Ignore;
    default:
        return MessageResult::Cancel;
    }
}

MessageResult MCMessageBoxResponder::Respond(const MessageRequest& request)
{
    // The box's parent may go away while the box runs its loop, taking the box with it.
    const QPointer<QMessageBox> box(MakeBox(request));
    box->exec();
    if (!box)
        return request.buttons == MessageButtons::Ok ? MessageResult::Ok : MessageResult::Cancel;
    const QMessageBox::StandardButton pressed = box->standardButton(box->clickedButton());
    delete box.data();
    if (pressed == QMessageBox::NoButton)
    {
        // Closed without a button (Escape): the box's escape button, which Qt picks, or Cancel.
        return request.buttons == MessageButtons::Ok ? MessageResult::Ok : MessageResult::Cancel;
    }
    return ResultOf(pressed);
}
