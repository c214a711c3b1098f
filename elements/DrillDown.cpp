/*
 * Classifies a double-click target in a fixed order: sequences (by VR or undefined length), then
 * raw-byte VRs, then binary numbers, then number strings only at the top level.
 */
#include "elements/DrillDown.h"

#include "dicom/CDicomTag.h"

bool IsSequenceElement(const CDicomTag& element, bool explicitVR)
{
    const QString vr = element.GetVR();
    if (vr == QLatin1String("SQ"))
        return true;
    // Undefined length alone is not enough: an explicit-VR OB of that length stays raw bytes, and
    // only UN or an implicit-VR data set makes it a sequence.
    return element.GetLength() == CDicomTag::UndefinedLength && (vr == QLatin1String("UN") || !explicitVR);
}

DrillDownKind ClassifyDrillDown(const CDicomTag& element, bool explicitVR, DrillDownPlace place)
{
    if (IsSequenceElement(element, explicitVR))
        return element.GetChildCount() > 0 ? DrillDownKind::SequenceItems : DrillDownKind::EmptySequence;
    const QString vr = element.GetVR();
    if (vr.isEmpty() || vr == QLatin1String("OB") || vr == QLatin1String("OW") || vr == QLatin1String("UN"))
        return DrillDownKind::HexBytes;
    for (const char* numeric : {"SS", "US", "SL", "UL", "FL", "FD"})
        if (vr == QLatin1String(numeric))
            return DrillDownKind::NumericValues;
    if (place == DrillDownPlace::TopLevel && (vr == QLatin1String("IS") || vr == QLatin1String("DS")))
        return DrillDownKind::NumericValues;
    return DrillDownKind::None;
}
