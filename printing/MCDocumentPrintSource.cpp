/*
 * Answers the print layout's questions from a COrlinDICOMDoc. The element table comes from the
 * series header's tags, frame counts and sizes from the series and its current frame state, and
 * frame pictures from the document's annotated rendering. Every method tolerates a null document,
 * answering zero or an empty row, size or image, and counts are clamped to the int range the
 * interface uses.
 */
#include "printing/MCDocumentPrintSource.h"

#include "document/COrlinDICOMDoc.h"
#include "document/MCFrameState.h"
#include "document/MCImageSeries.h"
#include "document/MCLayer.h"
#include "imaging/CDicomFile.h"

MCDocumentPrintSource::MCDocumentPrintSource(COrlinDICOMDoc* document) : m_document(document) {}

bool MCDocumentPrintSource::IsDicom() const
{
    return m_document && (m_document->GetSeries().IsDicom() || m_document->GetSeries().IsFromDicomdir());
}

bool MCDocumentPrintSource::HasHeader() const
{
    return m_document && m_document->GetSeries().GetSeriesHeader() != nullptr;
}

int MCDocumentPrintSource::GetElementCount() const
{
    if (!m_document || m_document->GetSeries().GetSeriesHeader() == nullptr)
        return 0;
    const std::size_t count = m_document->GetSeries().GetSeriesHeader()->GetTagCount();
    // Clamped to 0x7FFFFFFF so that a count beyond int's range does not wrap negative.
    return static_cast<int>(std::min<std::size_t>(count, 0x7FFFFFFF));
}

MCPrintElementRow MCDocumentPrintSource::GetElementRow(int index) const
{
    MCPrintElementRow row;
    if (!m_document || index < 0)
        return row;
    const CDicomFile* header = m_document->GetSeries().GetSeriesHeader();
    const CDicomTag* tag = header ? header->GetTag(static_cast<std::size_t>(index)) : nullptr;
    if (tag == nullptr)
        return row;
    row.group = tag->GetGroup();
    row.element = tag->GetElement();
    row.name = tag->GetName();
    row.vr = tag->GetVR();
    // 0xFFFFFFFF is DICOM's undefined-length marker, printed as -1; any other length is carried
    // over exactly in 64 bits.
    row.length = tag->GetLength() == 0xFFFFFFFFu ? -1 : static_cast<std::int64_t>(tag->GetLength());
    // Only values within kMaxFormattedValueBytes are formatted, and a text of 256 or more
    // characters is dropped as well, leaving the value cell empty.
    if (tag->GetLength() <= kMaxFormattedValueBytes) {
        const QString text = tag->GetValueText(header->GetSpecificCharacterSet());
        if (text.size() < 256)
            row.value = text;
    }
    return row;
}

int MCDocumentPrintSource::GetFrameCount() const
{
    if (!m_document)
        return 0;
    return static_cast<int>(std::min<std::uint32_t>(m_document->GetSeries().GetFrameCount(), 0x7FFFFFFF));
}

int MCDocumentPrintSource::GetCurrentFrame()
{
    if (!m_document || m_document->GetCurrentFrameState() == nullptr)
        return 0;
    // The current frame index is read only once a current frame state exists; without one the
    // answer is frame 0.
    return static_cast<int>(m_document->GetSeries().GetCurrentFrame());
}

QSize MCDocumentPrintSource::GetCurrentImageSize() const
{
    if (!m_document)
        return {};
    const MCFrameState* state = m_document->GetCurrentFrameState();
    if (state == nullptr)
        return {};
    return QSize(state->GetImageWidth(), state->GetImageHeight());
}

// The frame as the user sees it: the display picture with the overlay planes burnt in, the corner
// texts, annotations and measurements drawn on it by the document.
QImage MCDocumentPrintSource::RenderFrame(int index)
{
    if (!m_document || index < 0)
        return {};
    MCImageSeries& series = m_document->GetSeries();
    MCFrameState* state = series.GetFrameState(static_cast<std::uint32_t>(index));
    if (state == nullptr || state->GetLayer() == nullptr)
        return {};
    // Taken before rendering: true when the frame had no display bitmap yet, so the render is what
    // builds it.
    const bool built = !state->GetLayer()->HasDisplayBitmap();
    QImage picture = m_document->RenderAnnotatedFrame(static_cast<std::uint32_t>(index));
    if (picture.isNull())
        return {};
    // A long series in low-memory mode must not keep every printed frame decoded.
    if (built && state->GetLayer() && state->GetLayer()->IsOnDemand()
        && static_cast<std::uint32_t>(index) != series.GetCurrentFrame())
        state->ReleaseOnDemandImage();
    // Every printed frame is handed over in one format, RGB32, whatever format the document
    // rendered.
    return picture.convertToFormat(QImage::Format_RGB32);
}
