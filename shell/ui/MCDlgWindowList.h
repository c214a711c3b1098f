#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>

#include <functional>

class COrlinDICOMDoc;
class QMdiArea;
class QMdiSubWindow;
class QPushButton;
class QTreeWidget;

// "Window List": the open document windows with the patient, study and series of each; the user
// brings one to the front ("Activate", the dialog stays open) or previews its frames.
class MCDlgWindowList : public QDialog
{
    Q_OBJECT

public:
    // The document a child window shows, or null.
    using DocumentOfWindow = std::function<COrlinDICOMDoc*(QMdiSubWindow*)>;

    MCDlgWindowList(QMdiArea* area, DocumentOfWindow documentOf, QWidget* parent = nullptr);

    void OnActivate();
    void OnPreview();
    void OnSelectionChanged();

    QTreeWidget* List() const { return m_list; }
    QPushButton* ActivateButton() const { return m_activate; }
    QPushButton* PreviewButton() const { return m_preview; }
    QMdiSubWindow* WindowAt(int row) const;
    // The document of a row when it can be previewed (a DICOM series), else null.
    COrlinDICOMDoc* PreviewableDocument(int row) const;

    // Runs the preview of a document; replaced by tests, which cannot wait in a modal loop.
    std::function<void(COrlinDICOMDoc*, QWidget*)> runPreview;

private:
    void FillList();
    int SelectedRow() const;

    QPointer<QMdiArea> m_area;
    DocumentOfWindow m_documentOf;
    QList<QPointer<QMdiSubWindow>> m_windows;
    QTreeWidget* m_list = nullptr;
    QPushButton* m_activate = nullptr;
    QPushButton* m_preview = nullptr;
};

// Commands 33524 "Window List" and 33562 "More Windows": runs the dialog modally.
void RunWindowList(QMdiArea* area, const MCDlgWindowList::DocumentOfWindow& documentOf, QWidget* parent);
