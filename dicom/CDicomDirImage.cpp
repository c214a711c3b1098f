#include "dicom/CDicomDirImage.h"

#include "dicom/CDicomDirSeries.h"
#include "dicom/CDicomHeader.h"

CDicomDirImage::CDicomDirImage(CDicomDirSeries* owner, const CDicomHeader* record) : m_owner(owner)
{
    if (record)
    {
        m_ownedRecord = std::make_unique<CDicomHeader>(*record);
        m_record = m_ownedRecord.get();
        m_size = record->GetMemoryEstimate();
    }
}

CDicomDirImage::~CDicomDirImage() = default;

QString CDicomDirImage::GetRootFolder() const
{
    return m_owner ? m_owner->GetRootFolder() : QString();
}

QString CDicomDirImage::GetFullPath() const
{
    // An empty name would make the root folder itself the path.
    if (m_fileName.isEmpty())
        return QString();
    return GetRootFolder() + m_fileName;
}
