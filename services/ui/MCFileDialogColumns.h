#pragma once

#include <QObject>
#include <QPointer>

class QFileDialog;
class QTreeView;

// Keeps the detail view of a non-native file dialog showing its headings and values whole: when
// the view shows and whenever the folder it shows has been listed, its columns widen to their
// headings and values and the window holding it widens for them, within its screen. Owned by the
// dialog.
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
};
