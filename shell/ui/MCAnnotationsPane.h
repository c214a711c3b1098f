#pragma once

#include "services/CommandTable.h"

#include <QWidget>

#include <memory>

class COrlinDICOMDoc;
class IAnnotationEditing;
class MCColorButton;
class MCDocumentAnnotations;
class QAction;
class QComboBox;
class QToolBar;
class QToolButton;

// The contents of the "Annotations" pane: face, size, bold, italic, underline and colour of the
// current tool's font (the annotation font for the text and arrow tools, the measurement font for
// the distance and angle tools). A change also restyles the selected annotations of the bound
// document. The main frame binds the active document and calls ShowToolFont after every tool
// change.
class MCDlgFont : public QWidget
{
    Q_OBJECT

public:
    enum Command : int
    {
        kCmdApplyToAll = cmd::kApplyAnnotationsToAll,
        kCmdUndo = cmd::kAnnotationUndo,
        kCmdRedo = cmd::kAnnotationRedo,
    };

    explicit MCDlgFont(QWidget* parent = nullptr);
    ~MCDlgFont() override;

    // The document whose selected annotations the pane restyles (null: none). The pane holds it
    // by QPointer, so a closed document unbinds itself.
    void BindDocument(COrlinDICOMDoc* document);
    // Or any other implementation of the annotation operations (not owned; null: none).
    void BindAnnotations(IAnnotationEditing* annotations);
    IAnnotationEditing* GetBoundAnnotations() const;

    // Shows the current tool's font and colour in the controls.
    void ShowToolFont();
    // Apply To All, Undo and Redo as the bound document's state allows; the pane runs it itself
    // whenever the bound document's frame, annotations or content change.
    void UpdateToolbar();

private:
    void FillFonts();
    // Selects the face's entry; a face without one shows its name with no entry selected.
    void SelectFace(const QString& face);
    void SelectSize(int size);
    void OnFaceChosen(int index);
    void OnSizeChosen(int index);
    void OnStyleClicked(int style, bool on);
    void OnColorClicked();
    void FocusMainWindow();

    QToolBar* m_toolbar = nullptr;
    QAction* m_applyToAll = nullptr;
    QAction* m_undo = nullptr;
    QAction* m_redo = nullptr;
    QComboBox* m_faces = nullptr;
    QComboBox* m_sizes = nullptr;
    QToolButton* m_bold = nullptr;
    QToolButton* m_italic = nullptr;
    QToolButton* m_underline = nullptr;
    MCColorButton* m_color = nullptr;
    std::unique_ptr<MCDocumentAnnotations> m_ownAnnotations;
    IAnnotationEditing* m_annotations = nullptr;
    QList<QMetaObject::Connection> m_documentConnections;
};
