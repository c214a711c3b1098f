#pragma once

#include "document/COrlinDICOMDoc.h"
#include "services/ColorRef.h"
#include "view/IAnnotationEditing.h"

#include <QPointer>

#include <functional>
#include <vector>

class MCFrameState;

// The annotation operations over a document's frames, held by a QPointer: once the document
// closes every operation does nothing. The document's own switch starts the apply-to-all state;
// every adapter of one document shares what is written to it.
class MCDocumentAnnotations final : public IAnnotationEditing
{
public:
    // Runs a colour dialog from the colour given; true on OK with the chosen colour written back.
    using ColorChooser = std::function<bool(COLORREF& color)>;

    explicit MCDocumentAnnotations(COrlinDICOMDoc* document, ColorChooser chooser = {});

    COrlinDICOMDoc* GetDocument() const { return m_document.data(); }
    void SetColorChooser(ColorChooser chooser) { m_chooser = std::move(chooser); }

    bool GetApplyAnnotationsToAll() const override;
    void SetApplyAnnotationsToAll(bool on) override;
    std::uint32_t GetFrameCount() const override;
    void SetSelectedAnnotationFace(const QString& face) override;
    void SetSelectedAnnotationSize(std::int32_t height) override;
    void OnAnnotationColor() override;
    void OnAnnotationStyle(int style) override;
    void OnAnnotationUndo() override;
    void OnAnnotationRedo() override;
    bool CanAnnotationUndo() const override;
    bool CanAnnotationRedo() const override;

private:
    // The frames an edit reaches: the current one, or all with the switch on.
    std::vector<MCFrameState*> TargetFrames() const;
    void Redraw() const;

    QPointer<COrlinDICOMDoc> m_document;
    ColorChooser m_chooser;
};
