#pragma once

#include <QDialog>
#include <QTreeWidget>

#include <vector>

class MCWindowPresetList;
class QPushButton;

// The presets list of the dialog: one row per preset (title, level, window), reordered by dragging
// the selected row onto another: it lands directly below the row under the cursor, directly above
// it when dropped on the row's upper half (so a row can become the first), or at the end when
// dropped below the last row.
class MCDragDropListCtrl : public QTreeWidget
{
    Q_OBJECT
public:
    // The format of the list's own drags.
    static constexpr const char* kRowsMimeType = "application/x-orlinview-preset-rows";

    explicit MCDragDropListCtrl(QWidget* parent = nullptr);
    // Moves the selected rows below row `target` (above it when `above`; -1: to the end), keeping
    // their order and their selection.
    void DropSelectedOnto(int target, bool above = false);

protected:
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QList<QTreeWidgetItem*>& items) const override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    bool IsOwnDrag(const QDropEvent* event) const;
};

// "Window Presets": the application's presets in a reorderable list. "Apply Window" gives the
// selected row to the active document; Enter stores the list's order in the application's list
// and writes the file; "Done" closes without storing.
class MCDlgWindowPresets : public QDialog
{
    Q_OBJECT
public:
    // Neither the list nor the file path is taken over; the dialog reads and writes them.
    MCDlgWindowPresets(MCWindowPresetList& presets, const QString& filePath, QWidget* parent = nullptr);

    MCDragDropListCtrl* List() const { return m_list; }
    // Whether the last OK action wrote the file.
    bool Saved() const { return m_saved; }

    void accept() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void UpdateApplyButton();
    void OnApplyWindow();

    MCWindowPresetList& m_presets;
    QString m_filePath;
    bool m_saved = false;
    MCDragDropListCtrl* m_list = nullptr;
    QPushButton* m_apply = nullptr;
};
