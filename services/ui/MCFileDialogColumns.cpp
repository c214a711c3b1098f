#include "services/ui/MCFileDialogColumns.h"

#include "services/ui/ColumnsWidth.h"

#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QTreeView>

MCFileDialogColumns::MCFileDialogColumns(QFileDialog* dialog) : QObject(dialog)
{
    m_list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    if (m_list == nullptr)
        return;
    // Shown: with the window, or when the user turns to the detail view.
    m_list->installEventFilter(this);
    // The folder's sizes, types and dates come from the model's own thread; a folder listed before
    // has them at once.
    if (auto* model = qobject_cast<QFileSystemModel*>(m_list->model()))
        connect(model, &QFileSystemModel::directoryLoaded, this, [this, model](const QString& path) {
            if (m_list && model->index(path) == m_list->rootIndex())
                Fit();
        });
    connect(dialog, &QFileDialog::directoryEntered, this, &MCFileDialogColumns::FitLater);
}

bool MCFileDialogColumns::eventFilter(QObject* watched, QEvent* event)
{
    // Only the list is watched.
    if (event->type() == QEvent::Show)
        FitLater();
    return QObject::eventFilter(watched, event);
}

void MCFileDialogColumns::FitLater()
{
    // Once the window is laid out and placed.
    QMetaObject::invokeMethod(this, &MCFileDialogColumns::Fit, Qt::QueuedConnection);
}

void MCFileDialogColumns::Fit()
{
    if (m_list && m_list->isVisible())
        WidenLaidOutForColumns(*m_list->window(), *m_list);
}
