/*
 * Builds the packed header copy, asking the VOI LUT and MONOCHROME1 questions first so that
 * reading these answers never unpacks the elements.
 */
#include "document/MCLoadedHeader.h"

#include "dicom/CDicomTag.h"
#include "imaging/CDicomFile.h"

#include <utility>

MCLoadedHeader::MCLoadedHeader(std::unique_ptr<CDicomFile> copy, const QByteArray& same) : m_file(std::move(copy))
{
    if (!m_file)
        return;
    m_hasVoiLut = m_file->HasVoiLut();
    // Items of the VOI LUT Sequence (0028,3010).
    const CDicomTag* sequence = m_file->FindTag(0x0028, 0x3010);
    m_voiLutItems = sequence ? sequence->GetChildCount() : 0;
    m_monochrome1 = m_file->IsMonochrome1();
    m_file->PackElements(same);
}

MCLoadedHeader::~MCLoadedHeader() = default;
