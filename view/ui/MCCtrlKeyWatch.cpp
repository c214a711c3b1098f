#include "view/ui/MCCtrlKeyWatch.h"

#include "view/ui/COrlinDICOMView.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>

void MCCtrlKeyWatch::PointerEntered(COrlinDICOMView* view)
{
    static QPointer<MCCtrlKeyWatch> watch;
    if (watch == nullptr) {
        QCoreApplication* application = QCoreApplication::instance();
        if (application == nullptr)
            return;
        watch = new MCCtrlKeyWatch(application);
    }
    watch->m_view = view;
}

MCCtrlKeyWatch::MCCtrlKeyWatch(QObject* application) : QObject(application)
{
    application->installEventFilter(this);
}

bool MCCtrlKeyWatch::eventFilter(QObject* watched, QEvent* event)
{
    // A key reaches its top-level window first and then the focus widget: the window's copy is
    // read once, and only Ctrl's own presses and releases (not their repeats) cost anything.
    const QEvent::Type type = event->type();
    if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) && watched->isWindowType()) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Control && !key->isAutoRepeat() && m_view && m_view->underMouse())
            m_view->OnCtrlKey(type == QEvent::KeyPress);
    }
    return QObject::eventFilter(watched, event);
}
