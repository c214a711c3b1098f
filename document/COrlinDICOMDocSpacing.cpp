// Calibration of pixel spacing and slice thickness.

#include "document/COrlinDICOMDoc.h"

#include "dicom/CDicomTag.h"
#include "dicom/ImageGeometry.h"
#include "document/DocumentDialogs.h"
#include "imaging/CDicomFile.h"
#include "services/IDocumentView.h"

#include <cmath>

namespace {
// Compares the modality after trimming and ignoring case, so " dx" counts as DX; every other
// modality, an empty one included, gets only SetPixelSpacing.
bool UsesImagerSpacing(const CDicomFile& file)
{
    const QString modality = file.GetModality().trimmed();
    return modality.compare(QLatin1String("CR"), Qt::CaseInsensitive) == 0
           || modality.compare(QLatin1String("DX"), Qt::CaseInsensitive) == 0
           || modality.compare(QLatin1String("MG"), Qt::CaseInsensitive) == 0;
}

void WriteCalibration(CDicomFile& file, double horizontal, double vertical, double thickness)
{
    // Row spacing (vertical) is the first value.
    file.SetPixelSpacing(vertical, horizontal);
    if (UsesImagerSpacing(file)) {
        // Those modalities measure with (0018,1164), which SetPixelSpacing wrote; (0028,0030) as well.
        QByteArray text = FormatDecimal(vertical, 'f') + '\\' + FormatDecimal(horizontal, 'f');
        // The text holds vertical then horizontal with a backslash between them, the multi-value
        // layout of (0028,0030), and the tag's length is the text's byte count.
        CDicomTag tag(0x0028, 0x0030);
        tag.SetValue(static_cast<std::uint32_t>(text.size()), text.constData());
        file.SetTag(&tag);
    }
    file.SetSliceThickness(thickness);
}
} // namespace

// Thickness may be 0 but both spacings must be above 0, and NaN or infinity fails every test:
// (0.2, 0.2, 0) passes, (0.2, 0.0, 1.0) does not.
bool MCPixelSpacingValid(double horizontal, double vertical, double thickness)
{
    return std::isfinite(horizontal) && horizontal > 0.0 && std::isfinite(vertical) && vertical > 0.0
           && std::isfinite(thickness) && thickness >= 0.0;
}

void COrlinDICOMDoc::OnPixelSpacing()
{
    MCPixelSpacingData data;
    double horizontal = 1.0;
    double vertical = 1.0;
    GetCalibratedSpacing(horizontal, vertical);
    // A zero spacing becomes 1.0, so the dialog never opens on a value MCPixelSpacingValid would
    // refuse.
    if (horizontal == 0.0)
        horizontal = 1.0;
    if (vertical == 0.0)
        vertical = 1.0;
    // Stays 0.5 if GetSliceThickness does not set a value.
    double thickness = 0.5;
    GetSliceThickness(thickness);
    data.horizontal = data.openHorizontal = horizontal;
    data.vertical = data.openVertical = vertical;
    data.thickness = data.openThickness = thickness;
    IDocumentDialogs* dialogs = GetDocumentDialogs();
    // With no installed dialogs, or on cancel, the document is left unchanged.
    if (dialogs == nullptr || !dialogs->RunPixelSpacing(data))
        return;
    // The dialog refuses these already; a caller that skipped it gets the same rule.
    if (!MCPixelSpacingValid(data.horizontal, data.vertical, data.thickness))
        return;
    // A DICOM series gets the values in its series header and in each of its files; other sources
    // go through SetCalibration.
    if (m_series.IsDicom() || m_series.IsFromDicomdir()) {
        if (CDicomFile* header = m_series.GetSeriesHeader())
            WriteCalibration(*header, data.horizontal, data.vertical, data.thickness);
        for (std::uint32_t i = 0; i < m_series.GetFileCount(); ++i)
            if (CDicomFile* file = m_series.GetFile(i))
                WriteCalibration(*file, data.horizontal, data.vertical, data.thickness);
    } else {
        SetCalibration(data.horizontal, data.vertical, data.thickness);
    }
    if (m_view)
        m_view->InvalidateView();
}
