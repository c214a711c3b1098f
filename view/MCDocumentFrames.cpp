/*
 * Answers the view layout's questions about frames from a document held through a guarded pointer,
 * giving zero, false or an empty size once the document is gone or unset. SetDocument can swap the
 * document at any time. The free functions read a document's displayed pixel spacing, and the
 * GetViewPixelSpacing pair also normalises that spacing for the view.
 */
#include "view/MCDocumentFrames.h"

#include "document/COrlinDICOMDoc.h"
#include "view/ViewMath.h"

MCDocumentFrames::MCDocumentFrames(COrlinDICOMDoc* document)
    : m_document(document)
{
}

void MCDocumentFrames::SetDocument(COrlinDICOMDoc* document)
{
    m_document = document;
}

COrlinDICOMDoc* MCDocumentFrames::Document() const
{
    return m_document.data();
}

std::uint32_t MCDocumentFrames::FrameCount() const
{
    return m_document ? m_document->GetSeries().GetFrameCount() : 0;
}

std::uint32_t MCDocumentFrames::CurrentFrame() const
{
    return m_document ? m_document->GetSeries().GetCurrentFrame() : 0;
}

QSize MCDocumentFrames::FrameSize(std::uint32_t position) const
{
    if (!m_document)
        return QSize();
    const MCFrameState* state = m_document->GetSeries().GetFrameState(position);
    // A missing state or a width or height of zero or below gives an empty size, so a 0 x 512
    // frame counts as no image.
    if (!state || state->GetImageWidth() <= 0 || state->GetImageHeight() <= 0)
        return QSize();
    return QSize(state->GetImageWidth(), state->GetImageHeight());
}

bool MCDocumentFrames::IsLowMemory() const
{
    return m_document && m_document->GetSeries().IsLowMemory();
}

bool MCDocumentFrames::ApplyZoomToAll() const
{
    return m_document && m_document->GetApplyZoomToAll();
}

bool GetFramePixelSpacing(const COrlinDICOMDoc& document, double& horizontal, double& vertical)
{
    return document.GetDisplayedPixelSpacing(horizontal, vertical);
}

bool GetFramePixelSpacing(const COrlinDICOMDoc& document, std::uint32_t position, double& horizontal, double& vertical)
{
    return document.GetDisplayedPixelSpacing(position, horizontal, vertical);
}

void GetViewPixelSpacing(const COrlinDICOMDoc& document, double& horizontal, double& vertical)
{
    // Without a position, the current frame's spacing is used.
    GetViewPixelSpacing(document, document.GetSeries().GetCurrentFrame(), horizontal, vertical);
}

void GetViewPixelSpacing(const COrlinDICOMDoc& document, std::uint32_t position, double& horizontal, double& vertical)
{
    // Zeroing first leaves defined values for NormaliseSpacing when the lookup fails; the lookup's
    // result is not checked.
    horizontal = vertical = 0;
    GetFramePixelSpacing(document, position, horizontal, vertical);
    viewmath::NormaliseSpacing(horizontal, vertical);
}
