#include "view/MCDocumentFrames.h"

#include "document/COrlinDICOMDoc.h"
#include "imaging/CDicomFile.h"
#include "view/ViewMath.h"

#include <QStringList>

#include <cmath>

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

namespace
{
// Pixel aspect ratio (0028,0034) as vertical over horizontal; 0 when absent or unusable.
double AspectRatioOf(const CDicomHeader& header)
{
    const CDicomTag* tag = header.FindTag(0x0028, 0x0034);
    if (tag == nullptr)
        return 0.0;
    const QStringList parts = tag->GetValueText(QString()).split(QLatin1Char('\\'));
    if (parts.size() != 2)
        return 0.0;
    bool ok1 = false, ok2 = false;
    const double v = parts[0].trimmed().toDouble(&ok1);
    const double h = parts[1].trimmed().toDouble(&ok2);
    if (!ok1 || !ok2 || !(v > 0.0) || !(h > 0.0) || !std::isfinite(v / h))
        return 0.0;
    return v / h;
}
} // namespace

bool GetFramePixelSpacing(const COrlinDICOMDoc& document, double& horizontal, double& vertical)
{
    const MCImageSeries& series = document.GetSeries();
    if (!series.IsDicom() && !series.IsFromDicomdir()) {
        document.GetCalibratedSpacing(horizontal, vertical);
        return horizontal > 0 && vertical > 0 && std::isfinite(horizontal) && std::isfinite(vertical);
    }
    horizontal = vertical = 0;
    // The current frame's own file, as it stands now: a turn rewrites its spacing and ratio.
    const CDicomFile* file = series.GetFileOfFrame(series.GetCurrentFrame());
    if (file == nullptr)
        file = series.GetFile(series.GetCurrentFile());
    double row = 0, column = 0;
    if (file == nullptr || !file->GetPixelSpacing(row, column) || !(row > 0) || !(column > 0) ||
        !std::isfinite(row) || !std::isfinite(column))
        return false;
    horizontal = column;
    vertical = row;
    // A picture stretched for its aspect ratio shows smaller pixels along the stretched axis.
    const double r = AspectRatioOf(*file);
    if (r != 0.0 && r != 1.0 && r > 0.1 && r < 10.0) {
        if (r > 1.0)
            vertical /= r;
        else
            horizontal *= r;
    }
    return true;
}

void GetViewPixelSpacing(const COrlinDICOMDoc& document, double& horizontal, double& vertical)
{
    horizontal = vertical = 0;
    GetFramePixelSpacing(document, horizontal, vertical);
    viewmath::NormaliseSpacing(horizontal, vertical);
}
