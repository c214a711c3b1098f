// Ultrasound regions: which calibrated region of the current frame's file measurements use.

#include "document/COrlinDICOMDoc.h"

#include "dicom/CDicomDir.h"
#include "dicom/CDicomDirSeries.h"
#include "document/DocumentDialogs.h"
#include "imaging/CDicomFile.h"
#include "services/IDocumentView.h"

bool COrlinDICOMDoc::IsUltrasound()
{
    // For a DICOM series the current frame's file decides, its modality trimmed and compared
    // without case.
    if (m_series.IsDicom()) {
        const CDicomFile* file = m_series.GetFileOfFrame(m_series.GetCurrentFrame());
        if (file)
            return file->GetModality().trimmed().compare(QLatin1String("US"), Qt::CaseInsensitive) == 0;
        if (!m_series.IsFromDicomdir())
            return false;
    }
    if (!m_series.IsFromDicomdir())
        return false;
    // Otherwise the DICOMDIR's selected series decides, its modality matched exactly as US or as
    // US in double quotes.
    const CDicomDirSeries* series = m_series.GetDicomDir().GetSelectedSeries();
    if (series == nullptr)
        return false;
    const QString modality = series->GetModality();
    return modality == QLatin1String("US") || modality == QLatin1String("\"US\"");
}

void COrlinDICOMDoc::UpdateRegionCommand(int id, MCCommandState& state)
{
    // Stays disabled unless every check below passes.
    state.enabled = false;
    if (!IsUltrasound())
        return;
    const CDicomFile* h = m_series.GetFileOfFrame(m_series.GetCurrentFrame());
    if (h == nullptr)
        return;
    const std::size_t n = h->GetUltrasoundRegionCount();
    // The region index is held by the frame's file, so each file keeps its own.
    const std::size_t i = h->GetCurrentRegion();
    switch (id) {
    case kCmdFirstRegion:
    case kCmdPreviousRegion:
        // Moving needs two regions: with 3 and region 2 current, First and Previous are on, Next
        // and Last off.
        state.enabled = n >= 2 && i != 0;
        break;
    case kCmdNextRegion:
    case kCmdLastRegion:
        state.enabled = n >= 2 && i + 1 < n;
        break;
    case kCmdRegionDetails:
        state.enabled = n >= 1;
        break;
    default:
        break;
    }
}

void COrlinDICOMDoc::OnRegionCommand(int id)
{
    if (!IsUltrasound())
        return;
    CDicomFile* h = m_series.GetFileOfFrame(m_series.GetCurrentFrame());
    // Details opens its dialog without needing a header or a region.
    if (id == kCmdRegionDetails) {
        if (IDocumentDialogs* dialogs = GetDocumentDialogs())
            dialogs->RunRegionDetails(*this);
        return;
    }
    // Every step checks for a header and a region first: the index is unsigned.
    if (h != nullptr) {
        const std::size_t n = h->GetUltrasoundRegionCount();
        const std::size_t i = h->GetCurrentRegion();
        switch (id) {
        case kCmdFirstRegion:
            if (n >= 1)
                h->SetCurrentRegion(0);
            break;
        case kCmdPreviousRegion:
            // i != 0 comes first so i - 1 cannot wrap; i - 1 < n keeps the target among the
            // regions.
            if (n >= 1 && i != 0 && i - 1 < n)
                h->SetCurrentRegion(std::uint32_t(i - 1));
            break;
        case kCmdNextRegion:
            if (n >= 1 && i + 1 < n)
                h->SetCurrentRegion(std::uint32_t(i + 1));
            break;
        case kCmdLastRegion:
            if (n >= 1)
                h->SetCurrentRegion(std::uint32_t(n - 1));
            break;
        default:
            break;
        }
    }
    // The view is repainted after any step command on an ultrasound frame, even when the region
    // did not change.
    if (m_view)
        m_view->InvalidateView();
}
