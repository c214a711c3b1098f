/*
 * Holds one image leaf of the tree; it keeps its record alive through a shared pointer and builds
 * paths from the owning series' root folder.
 */
#include "dicom/CDicomDirImage.h"

#include "dicom/CDicomDirSeries.h"
#include "dicom/CDicomHeader.h"

CDicomDirImage::CDicomDirImage(CDicomDirSeries* owner, std::shared_ptr<const CDicomHeader> record)
    : CDicomDirContent(record.get()), m_owner(owner), m_sharedRecord(std::move(record))
{
    // Without a record the size stays 0 until SetSize.
    if (m_sharedRecord)
        m_size = m_sharedRecord->GetMemoryEstimate();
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
