#pragma once

#include "view/IViewFrames.h"

#include <QPointer>

class COrlinDICOMDoc;

// The frames of a document as the view's layout sees them. Holds the document by a guarded
// pointer: a closed document reads as no frames.
class MCDocumentFrames final : public IViewFrames
{
public:
    explicit MCDocumentFrames(COrlinDICOMDoc* document = nullptr);
    void SetDocument(COrlinDICOMDoc* document);
    COrlinDICOMDoc* Document() const;

    std::uint32_t FrameCount() const override;
    std::uint32_t CurrentFrame() const override;
    QSize FrameSize(std::uint32_t position) const override;
    bool IsLowMemory() const override;
    bool ApplyZoomToAll() const override;

private:
    QPointer<COrlinDICOMDoc> m_document;
};

// The pixel spacing the rulers, grid and measurements use, horizontal and vertical, in
// millimetres per image pixel: the series' spacing for a DICOM series, else the document's
// calibration; both 1 when either is missing.
void GetViewPixelSpacing(const COrlinDICOMDoc& document, double& horizontal, double& vertical);
