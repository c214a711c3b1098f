#include "services/ui/MCFileDialogColumns.h"

#include "services/ui/ColumnsWidth.h"

#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QTreeView>

MCFileDialogColumns::MCFileDialogColumns(QFileDialog* dialog) : QObject(dialog)
{
    m_list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    if (m_list == nullptr)
        return;
    // Shown: with the window, or when the user turns to the detail view.
    m_list->installEventFilter(this);
    // Every row, not only the first thousand the view measures by default.
    m_list->header()->setResizeContentsPrecision(-1);
    m_settled.setSingleShot(true);
    m_settled.setInterval(100);
    connect(&m_settled, &QTimer::timeout, this, &MCFileDialogColumns::Fit);
    if (auto* model = qobject_cast<QFileSystemModel*>(m_list->model())) {
        // Each way to another folder sets the model's root. A path typed into the file name field
        // is often listed before for its completion, and then not listed again.
        connect(model, &QFileSystemModel::rootPathChanged, &m_settled, qOverload<>(&QTimer::start));
        // The folder's sizes, types and dates come from the model's own thread, after each listing:
        // also of a folder changed while shown.
        connect(model, &QFileSystemModel::directoryLoaded, this, [this, model](const QString& path) {
            if (m_list && model->index(path) == m_list->rootIndex())
                m_settled.start();
        });
    }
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
