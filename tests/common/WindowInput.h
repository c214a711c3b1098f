#pragma once
// Input sent the way the desktop sends it: to the top-level window that holds a widget, at the
// widget's place in it, so Qt routes it, moves the focus and makes double-clicks as in real use.
#include "common/Patience.h"

#include <QAction>
#include <QDropEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include <functional>

namespace windowinput
{
inline QPoint Centre(const QWidget* widget)
{
    return widget->rect().center();
}

inline void Click(QWidget* widget, QPoint local, Qt::MouseButton button = Qt::LeftButton)
{
    QWidget* top = widget->window();
    QTest::mouseClick(top->windowHandle(), button, {}, widget->mapTo(top, local));
}

inline void Click(QWidget* widget)
{
    Click(widget, Centre(widget));
}

inline void DoubleClick(QWidget* widget, QPoint local)
{
    QWidget* top = widget->window();
    QTest::mouseDClick(top->windowHandle(), Qt::LeftButton, {}, widget->mapTo(top, local));
}

inline void Key(QWidget* inWindow, Qt::Key key, Qt::KeyboardModifiers modifiers = {})
{
    QTest::keyClick(inWindow->window()->windowHandle(), key, modifiers);
}

inline void Type(QWidget* inWindow, const QString& text)
{
    for (QChar c : text)
        QTest::keyClick(inWindow->window()->windowHandle(), c.toLatin1());
}

// A menu that runs its own loop (a tool button's drop-down): once it shows, clicks the item `pick`
// chooses then (items may be made as the menu opens). Arm before the click that opens the menu.
inline void ClickWhenShown(QMenu* menu, std::function<QAction*()> pick)
{
    auto* timer = new QTimer(menu);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, menu, [timer, menu, pick] {
        if (!menu->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        QAction* item = pick();
        if (item == nullptr || menu->actionGeometry(item).isEmpty()) {
            menu->close();
            return;
        }
        Click(menu, menu->actionGeometry(item).center());
    });
    timer->start();
}

// Clicks the toolbar button of an action.
inline bool ClickToolButton(QToolBar* bar, QAction* action)
{
    QWidget* button = bar->widgetForAction(action);
    if (button == nullptr || !button->isVisible())
        return false;
    Click(button);
    return true;
}

// Opens a menu of the menu bar by clicking its title, then clicks the item; false when either is
// not there to click.
inline bool ChooseFromMenu(QMenuBar* bar, QMenu* menu, QAction* item)
{
    const QRect title = bar->actionGeometry(menu->menuAction());
    if (title.isEmpty())
        return false;
    Click(bar, title.center());
    if (!QTest::qWaitFor([menu] { return menu->isVisible(); }, patience::kEventMs))
        return false;
    const QRect place = menu->actionGeometry(item);
    if (place.isEmpty() || !item->isVisible())
        return false;
    Click(menu, place.center());
    return true;
}

// Drops the files on a window as the desktop does: the drag enters the window's QWindow,
// which hands it to the widget under the point that takes drops, and is dropped there.
inline bool DropOnWindow(QWidget& window, const QStringList& paths)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    QWindow* handle = window.windowHandle();
    if (handle == nullptr)
        return false;
    const QPoint at = window.rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(handle, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(handle, &drop);
    return drop.isAccepted();
}
} // namespace windowinput
