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

// The spacing of a displayed pixel of the current frame, horizontal and vertical, in millimetres:
// for DICOM the frame's own file's spacing (row spacing first in the header) after any turn,
// divided along the axis its picture was stretched for the pixel aspect ratio; else the
// document's calibration. False when the frame has no usable spacing (both set to 0 then).
bool GetFramePixelSpacing(const COrlinDICOMDoc& document, double& horizontal, double& vertical);
// The same for the frame at a display position: each frame is measured with its own spacing.
bool GetFramePixelSpacing(const COrlinDICOMDoc& document, std::uint32_t position, double& horizontal, double& vertical);

// As GetFramePixelSpacing, used by the rulers, grid and measurements; both 1 when either is missing.
void GetViewPixelSpacing(const COrlinDICOMDoc& document, double& horizontal, double& vertical);
void GetViewPixelSpacing(const COrlinDICOMDoc& document, std::uint32_t position, double& horizontal, double& vertical);
