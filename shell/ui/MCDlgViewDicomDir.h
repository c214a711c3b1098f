#pragma once

#include "shell/DicomDirCopy.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>

class CDicomDir;
class COrlinDICOMDoc;
class QCheckBox;
class QLabel;
class QPushButton;
class MCTreeDicomDir;
class QTreeWidgetItem;

// "View DICOMDIR/Folder Contents": the DICOMDIR model an open document was loaded from (a
// DICOMDIR or a scanned folder). The user switches the document to another series, opens one in a
// new window, or copies a selection to a folder.
class MCDlgViewDicomDir : public QDialog
{
    Q_OBJECT

public:
    // Makes a new empty document for "Open in new window" (the application's document template);
    // null when none could be made.
    using NewDocument = std::function<COrlinDICOMDoc*()>;

    MCDlgViewDicomDir(COrlinDICOMDoc* document, NewDocument newDocument, QWidget* parent = nullptr);

    void OnSelectionChanged();
    void OnOpen();
    void OnOpenInNewWindow();
    void OnCopyToFolder();
    bool IsBusy() const { return m_busy; }

    MCTreeDicomDir* Tree() const { return m_tree; }
    QPushButton* OpenButton() const { return m_open; }
    QPushButton* NewWindowButton() const { return m_newWindow; }
    QPushButton* CopyButton() const { return m_copy; }
    QCheckBox* CalculateBox() const { return m_calculate; }
    QLabel* RequiredLabel() const { return m_required; }
    QLabel* AvailableLabel() const { return m_available; }
    QTimer& BlinkTimer() { return m_blink; }
    // The tree item standing for a selection, or null.
    QTreeWidgetItem* FindItem(const MCCopySelection& selection) const;
    static std::optional<MCCopySelection> SelectionOf(const QTreeWidgetItem* item);

    void done(int result) override;

private:
    // Looked up on every use: reloading the document replaces its model by an equal copy.
    CDicomDir* Model() const;
    void FillTree();
    void OnBlink();
    void ShowAvailable();

    QPointer<COrlinDICOMDoc> m_document;
    NewDocument m_newDocument;
    MCTreeDicomDir* m_tree = nullptr;
    QPushButton* m_open = nullptr;
    QPushButton* m_newWindow = nullptr;
    QPushButton* m_copy = nullptr;
    QCheckBox* m_calculate = nullptr;
    QLabel* m_required = nullptr;
    QLabel* m_available = nullptr;
    QTimer m_blink;
    double m_requiredMB = 0;
    bool m_busy = false;
};

// Command 33484 "View DICOMDIR or Folder Contents": runs the dialog modally on the document, then
// asks the document to close when it holds no frame.
void RunViewDicomDir(COrlinDICOMDoc* document, const MCDlgViewDicomDir::NewDocument& newDocument, QWidget* parent);
