/*
 * Reads and writes a DICOM header's frame geometry: pixel spacing, slice thickness, image
 * orientation, orientation labels, window values and ultrasound regions. Each lookup tries the
 * top-level element first. If that holds no value, it tries the requested frame's per-frame
 * functional groups item, then the first shared functional groups item. The setters only rewrite
 * top-level elements, formatting the new value in the number style the old value used.
 */
#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "dicom/ImageGeometry.h"

#include <array>

namespace
{
constexpr uint16_t kImagerSpacingGroup = 0x0018, kImagerSpacingElement = 0x1164;
constexpr uint16_t kPixelSpacingGroup = 0x0028, kPixelSpacingElement = 0x0030;
constexpr uint16_t kSliceThicknessGroup = 0x0018, kSliceThicknessElement = 0x0050;
constexpr uint16_t kOrientationGroup = 0x0020, kImageOrientationElement = 0x0037;
// Patient Orientation uses kOrientationGroup as its group.
constexpr uint16_t kPatientOrientationElement = 0x0020;
constexpr uint16_t kRegionsGroup = 0x0018, kRegionsElement = 0x6011;
// Enhanced multi-frame files keep a frame's geometry in functional groups.
constexpr uint16_t kFunctionalGroupsGroup = 0x5200;
constexpr uint16_t kSharedGroupsElement = 0x9229, kPerFrameGroupsElement = 0x9230;
constexpr uint16_t kPixelMeasuresGroup = 0x0028, kPixelMeasuresElement = 0x9110;
constexpr uint16_t kPlaneOrientationGroup = 0x0020, kPlaneOrientationElement = 0x9116;
constexpr uint16_t kFrameVoiLutGroup = 0x0028, kFrameVoiLutElement = 0x9132;
// The window element number is supplied by the caller of FindFrameWindowTag.
constexpr uint16_t kWindowGroup = 0x0028;

// A missing tag and a tag with an empty value both count as absent, so lookups fall through to the
// next place.
bool HoldsValue(const CDicomTag* tag)
{
    return tag != nullptr && !tag->GetValueView().isEmpty();
}

const CDicomTag* FindChild(const CDicomTag* parent, uint16_t group, uint16_t element)
{
    return parent ? parent->FindChild(group, element) : nullptr;
}

// The element inside the first item of a macro's sequence within one functional groups item;
// null unless it holds a value.
const CDicomTag* FindInGroupsItem(const CDicomTag* groupsItem, uint16_t macroGroup, uint16_t macroElement,
                                  uint16_t group, uint16_t element)
{
    const CDicomTag* macro = FindChild(groupsItem, macroGroup, macroElement);
    // Only item 0 of the macro sequence is searched; a macro with no items yields null through
    // FindChild's null parent.
    const CDicomTag* tag = FindChild(macro ? macro->GetChild(0) : nullptr, group, element);
    return HoldsValue(tag) ? tag : nullptr;
}

// Projection radiography keeps its calibration in Imager Pixel Spacing.
bool UsesImagerPixelSpacing(const QString& modality)
{
    return modality.compare(u"CR", Qt::CaseInsensitive) == 0 || modality.compare(u"DX", Qt::CaseInsensitive) == 0
        || modality.compare(u"MG", Qt::CaseInsensitive) == 0;
}

// The printf style a rewritten DS value keeps: exponent notation when the old value used it.
char NumberStyleOf(const CDicomTag* existing)
{
    // A missing element, or one whose text has no 'e' or 'E', gets fixed notation; "1.5e-3" gives
    // 'e', because the lowercase check runs first.
    if (existing == nullptr)
        return 'f';
    const QString text = existing->GetValueText(QString());
    if (text.contains(u'e'))
        return 'e';
    if (text.contains(u'E'))
        return 'E';
    return 'f';
}
} // namespace

const CDicomTag* CDicomHeader::FindFunctionalGroupTag(uint32_t frame, uint16_t macroGroup, uint16_t macroElement,
                                                     uint16_t group, uint16_t element) const
{
    // The frame number is used directly as the item index, so frame 0 is the first per-frame item.
    // A per-frame value wins over a shared one.
    const CDicomTag* perFrame = FindTag(kFunctionalGroupsGroup, kPerFrameGroupsElement);
    if (const CDicomTag* own = FindInGroupsItem(perFrame ? perFrame->GetChild(frame) : nullptr, macroGroup,
                                                macroElement, group, element))
        return own;
    const CDicomTag* shared = FindTag(kFunctionalGroupsGroup, kSharedGroupsElement);
    return FindInGroupsItem(shared ? shared->GetChild(0) : nullptr, macroGroup, macroElement, group, element);
}

const CDicomTag* CDicomHeader::FindFrameGeometryTag(uint32_t frame, uint16_t macroGroup, uint16_t macroElement,
                                                   uint16_t group, uint16_t element) const
{
    const CDicomTag* top = FindTag(group, element);
    if (HoldsValue(top))
        return top;
    const CDicomTag* grouped = FindFunctionalGroupTag(frame, macroGroup, macroElement, group, element);
    // When neither the functional groups nor the top level hold a value, a present but empty
    // top-level tag is still returned, and callers parse its empty value.
    return grouped ? grouped : top;
}

const CDicomTag* CDicomHeader::FindFrameWindowTag(uint32_t frame, uint16_t element) const
{
    return FindFrameGeometryTag(frame, kFrameVoiLutGroup, kFrameVoiLutElement, kWindowGroup, element);
}

bool CDicomHeader::GetPixelSpacing(double& rowSpacing, double& columnSpacing, uint32_t frame) const
{
    const CDicomTag* tag = nullptr;
    // For CR, DX and MG only Imager Pixel Spacing is looked at the top level; a top-level Pixel
    // Spacing is not consulted for them.
    if (UsesImagerPixelSpacing(GetModality()))
    {
        // Functional groups hold Pixel Spacing only, whatever the modality.
        tag = FindTag(kImagerSpacingGroup, kImagerSpacingElement);
        // An empty Imager Pixel Spacing is kept in tag when no functional group value exists, so
        // parsing still runs on it.
        if (!HoldsValue(tag))
            if (const CDicomTag* grouped = FindFunctionalGroupTag(frame, kPixelMeasuresGroup, kPixelMeasuresElement,
                                                                  kPixelSpacingGroup, kPixelSpacingElement))
                tag = grouped;
    }
    else
    {
        tag = FindFrameGeometryTag(frame, kPixelMeasuresGroup, kPixelMeasuresElement, kPixelSpacingGroup,
                                   kPixelSpacingElement);
    }
    if (tag == nullptr)
        return false;
    return ParsePixelSpacingValue(tag->GetValueView(), rowSpacing, columnSpacing);
}

bool CDicomHeader::SetPixelSpacing(double rowSpacing, double columnSpacing)
{
    const bool imager = UsesImagerPixelSpacing(GetModality());
    const uint16_t group = imager ? kImagerSpacingGroup : kPixelSpacingGroup;
    const uint16_t element = imager ? kImagerSpacingElement : kPixelSpacingElement;
    // The style comes from whichever element this modality writes, so a value such as "2.5E-01"
    // keeps exponent notation.
    const char style = NumberStyleOf(FindTag(group, element));
    QByteArray text = FormatDecimal(rowSpacing, style);
    // The backslash separates the two DS values, row spacing first, then column spacing.
    text += '\\';
    text += FormatDecimal(columnSpacing, style);

    CDicomTag tag(group, element);
    tag.SetValue(static_cast<uint32_t>(text.size()), text.constData());
    // A zero length after SetValue means the value was not stored, so nothing is written to the
    // header.
    if (tag.GetLength() == 0)
        return false;
    return SetTag(&tag);
}

bool CDicomHeader::GetSliceThickness(double& thickness, uint32_t frame) const
{
    const CDicomTag* tag = FindFrameGeometryTag(frame, kPixelMeasuresGroup, kPixelMeasuresElement,
                                                kSliceThicknessGroup, kSliceThicknessElement);
    if (tag == nullptr)
        return false;
    // Only the leading number of the value is used, and the call reports success whenever a tag
    // was found.
    thickness = ParseLeadingDecimal(tag->GetValueView());
    return true;
}

bool CDicomHeader::SetSliceThickness(double thickness)
{
    const char style = NumberStyleOf(FindTag(kSliceThicknessGroup, kSliceThicknessElement));
    const QByteArray text = FormatDecimal(thickness, style);
    CDicomTag tag(kSliceThicknessGroup, kSliceThicknessElement);
    tag.SetValue(static_cast<uint32_t>(text.size()), text.constData());
    if (tag.GetLength() == 0)
        return false;
    return SetTag(&tag);
}

bool CDicomHeader::GetImageOrientation(double& rowX, double& rowY, double& rowZ,
                                       double& columnX, double& columnY, double& columnZ, uint32_t frame) const
{
    const CDicomTag* tag = FindFrameGeometryTag(frame, kPlaneOrientationGroup, kPlaneOrientationElement,
                                                kOrientationGroup, kImageOrientationElement);
    if (tag == nullptr)
        return false;
    // The caller's values seed the array, and all six are copied back whatever the parse returns;
    // the result only says whether the parse succeeded.
    std::array<double, 6> cosines = {rowX, rowY, rowZ, columnX, columnY, columnZ};
    const bool six = ParseImageOrientationText(tag->GetValueText(QString()), cosines);
    rowX = cosines[0];
    rowY = cosines[1];
    rowZ = cosines[2];
    columnX = cosines[3];
    columnY = cosines[4];
    columnZ = cosines[5];
    return six;
}

bool CDicomHeader::GetOrientationLabels(QString& left, QString& right, QString& top, QString& bottom,
                                        uint32_t frame) const
{
    std::array<double, 6> c{};
    // Labels come from the direction cosines when they parse. Otherwise they come from Patient
    // Orientation at the top level, and false is returned only when that element is also missing.
    if (GetImageOrientation(c[0], c[1], c[2], c[3], c[4], c[5], frame))
    {
        OrientationLabelsFromCosines(c, left, right, top, bottom);
        return true;
    }
    const CDicomTag* patientOrientation = FindTag(kOrientationGroup, kPatientOrientationElement);
    if (patientOrientation == nullptr)
        return false;
    OrientationLabelsFromPatientOrientation(patientOrientation->GetValueView(), left, right, top, bottom);
    return true;
}

void CDicomHeader::ClearUltrasoundRegions()
{
    m_ultrasoundRegions.clear();
    // shrink_to_fit releases the vector's capacity as well as its contents.
    m_ultrasoundRegions.shrink_to_fit();
}

void CDicomHeader::ReadUltrasoundRegions()
{
    // Clearing first means a non-US header, or one without the regions sequence, ends with no
    // regions rather than stale ones.
    ClearUltrasoundRegions();
    if (GetModality().compare(u"US", Qt::CaseInsensitive) != 0)
        return;
    const CDicomTag* sequence = FindTag(kRegionsGroup, kRegionsElement);
    if (sequence == nullptr)
        return;
    for (const auto& item : sequence->GetChildren())
    {
        // Null items and items without children are skipped and add no region.
        if (!item || item->GetChildCount() == 0)
            continue;
        CUltrasoundRegion region(item.get());
        // Each region is read with the header's pixel aspect ratio passed to it.
        region.Read(m_pixelAspectRatio);
        m_ultrasoundRegions.push_back(std::move(region));
    }
}
