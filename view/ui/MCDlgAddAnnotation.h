#pragma once

#include "document/COrlinDICOMDoc.h"
#include "document/MCOverlayObject.h"
#include "elements/ui/ElementDialogs.h"
#include "services/ColorRef.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class CDicomFile;
class IAnnotationEditing;
class QCheckBox;
class QLineEdit;
class QPushButton;

// The dialogs the add-annotation dialog opens but does not own: the shared colour dialog and the
// element list ("From Header..."). The program installs them at start; without a colour dialog a
// plain one is used, without an element list "From Header..." is greyed.
struct MCAddAnnotationServices
{
    // Starts at `color` (0x00BBGGRR); true on OK with the choice written back.
    std::function<bool(QWidget* parent, COLORREF& color)> chooseColor;
    std::function<bool(QWidget* parent, const CDicomFile& file, const QString& path, ChosenElement& chosen)>
        chooseElement;
};
// Installs the services; returns the previous ones.
MCAddAnnotationServices SetAddAnnotationServices(MCAddAnnotationServices services);
// A colour choice of the view's: the installed colour dialog (which keeps the shared custom
// colours), a plain one when none is installed. Starts at `color`; true on OK with the choice.
bool ChooseViewColor(QWidget* parent, COLORREF& color);

// The modal dialog in which the user writes the text of a text annotation and chooses its font
// and colour. It carries a ready text object, which the caller places and adds after OK.
class MCDlgAddAnnotation : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kMaxTextLength = 64;
    static constexpr int kHelpTopic = 131221;

    // The object starts as a text with the annotation tool's font and colour, sized for the
    // current frame's image. `annotations` (may be null) holds the apply-annotations-to-all switch
    // that the "Apply to all frames" box starts from and writes on OK; without it the box starts
    // from the document's switch and writes nothing.
    MCDlgAddAnnotation(QWidget* parent, COrlinDICOMDoc* document, IAnnotationEditing* annotations = nullptr);

    // The caption ("Add Annotation" until set).
    void SetTitle(const QString& title);
    // The caller may replace the object before the run (Edit puts in a copy of the selection).
    MCOverlayObject& GetObject() { return m_object; }
    const MCOverlayObject& GetObject() const { return m_object; }
    void SetObject(const MCOverlayObject& object);
    bool GetApplyToAllFrames() const { return m_applyToAll; }

    // The font dialog on an object's font: on OK the object takes the chosen face, size in points,
    // weight and slant. The measurement labels' font command uses it too.
    static bool ChooseFont(QWidget* parent, MCOverlayObject& object);

    // -1 at once without a document; otherwise the modal run (Accepted after OK).
    int exec() override;
    void accept() override;

private:
    void ShowText();
    void OnFont();
    void OnColor();
    void OnFromHeader();

    QPointer<COrlinDICOMDoc> m_document;
    IAnnotationEditing* m_annotations = nullptr;
    MCOverlayObject m_object;
    bool m_applyToAll = false;
    QString m_title = QStringLiteral("Add Annotation");

    QCheckBox* m_applyBox = nullptr;
    QLineEdit* m_text = nullptr;
    QPushButton* m_fromHeader = nullptr;
};
