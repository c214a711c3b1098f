#pragma once

#include "shell/MCDicomDirNodes.h"

#include <QTreeWidget>

#include <optional>

class CDicomDir;

// The tree of a DICOMDIR model: a root, patients, studies, series and (when asked) images. Each
// item keeps only its level and indices; owners look the model's entry up again through them.
// The control only displays; owners handle selection and double-clicks.
class MCTreeDicomDir : public QTreeWidget
{
    Q_OBJECT

public:
    explicit MCTreeDicomDir(QWidget* parent = nullptr);

    // Empties the tree and shows the model (null leaves it empty). The model is not owned; the
    // owner keeps it alive while it is shown.
    void SetDicomDir(const CDicomDir* model, bool showImages);
    const CDicomDir* GetDicomDir() const { return m_model; }
    bool GetShowImages() const { return m_showImages; }

    // The record of an item; empty for none.
    static std::optional<MCDicomDirItem> ItemOf(const QTreeWidgetItem* item);
    std::optional<MCDicomDirItem> SelectedItem() const;
    // The item with that record, or null.
    QTreeWidgetItem* FindItem(const MCDicomDirItem& record) const;

private:
    const CDicomDir* m_model = nullptr;
    bool m_showImages = true;
};
