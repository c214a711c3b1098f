#include "services/ui/MCMessageBoxResponder.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QWindow>

#include <optional>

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

// The window a told box stays above: the one the user is in when it is the main window or a
// modal window (which holds the input of every other back), else the main window.
QWidget* TellOwner()
{
    QWidget* active = QApplication::activeWindow();
    if (active != nullptr && active->isVisible() && (qobject_cast<QMainWindow*>(active) || active->isModal()))
        return active;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(top) && top->isVisible())
            return top;
    return active;
}

// The desktop's frame around a shown window.
QMargins FrameOf(const QWidget& window)
{
    const QRect frame = window.frameGeometry();
    const QRect inside = window.geometry();
    return {inside.left() - frame.left(), inside.top() - frame.top(), frame.right() - inside.right(),
            frame.bottom() - inside.bottom()};
}

// Where a box of `size` goes, when not where a box comes (centred on its owner): where that covers
// a window shown above the owner (other than another box), below those windows, or above them, or
// beside them, wherever it fits on the owner's screen. The box's frame is not known before it is
// shown: it is taken to be that of the window it keeps clear of, a dialog as it is.
std::optional<QPoint> TellPlace(const QWidget& owner, const QWidget& box, QSize size)
{
    QRect busy;
    std::optional<QMargins> frame;
    const QWindow* ownerWindow = owner.windowHandle();
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top == &owner || top == &box || !top->isVisible() || qobject_cast<QMessageBox*>(top))
            continue;
        const QWindow* window = top->windowHandle();
        if (window != nullptr && ownerWindow != nullptr && window->transientParent() == ownerWindow) {
            busy |= top->frameGeometry();
            if (!frame)
                frame = FrameOf(*top);
        }
    }
    const QMargins margins = frame.value_or(FrameOf(owner));
    QRect place(QPoint(0, 0), size.grownBy(margins));
    place.moveCenter(owner.frameGeometry().center());
    // Placed by the box's inside: the desktop puts its frame around it.
    const QPoint inside(margins.left(), margins.top());
    if (busy.isNull() || !place.intersects(busy))
        return std::nullopt;
    constexpr int kGap = 8;
    const QRect screen = owner.screen() ? owner.screen()->availableGeometry() : QRect();
    QRect below = place, above = place, right = place, left = place;
    below.moveTop(busy.bottom() + 1 + kGap);
    above.moveBottom(busy.top() - 1 - kGap);
    right.moveLeft(busy.right() + 1 + kGap);
    left.moveRight(busy.left() - 1 - kGap);
    for (const QRect& candidate : {below, above, right, left})
        if (screen.isNull() || screen.contains(candidate))
            return candidate.topLeft() + inside;
    return below.topLeft() + inside;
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

void MCMessageBoxResponder::Tell(const MessageRequest& request)
{
    QWidget* owner = TellOwner();
    auto* box = new QMessageBox(ToIcon(request.icon), QStringLiteral("Orlinview"), request.text, QMessageBox::Ok, owner);
    box->setObjectName(QStringLiteral("msg%1").arg(request.stringId));
    box->setDefaultButton(QMessageBox::Ok);
    box->setWindowModality(Qt::NonModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (owner != nullptr) {
        if (const std::optional<QPoint> place = TellPlace(*owner, *box, box->sizeHint()))
            box->move(*place);
    }
    box->show();
}
