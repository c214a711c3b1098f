#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

class QFileDialog;
class QTreeView;

// Keeps the detail view of a non-native file dialog showing its headings and the values of all its
// rows whole: when the view shows, and shortly after it turns to another folder (however the user
// reached it) or the folder shown has been listed again, its columns widen to their headings and
// values and the window holding it widens for them, within its screen. Owned by the dialog.
class MCFileDialogColumns : public QObject
{
    Q_OBJECT

public:
    explicit MCFileDialogColumns(QFileDialog* dialog);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Fit();
    void FitLater();

    QPointer<QTreeView> m_list;
    // Restarted by each change of folder or listing, so that a big folder that changes often is
    // measured once the changes stop.
    QTimer m_settled;
};
