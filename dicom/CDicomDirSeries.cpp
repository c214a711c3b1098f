/*
 * Holds one series of the directory tree: its identifying texts, pixel geometry, images and other
 * files. A DICOMDIR load fills it through the setters and AddImageSharingRecord. A folder import
 * goes through AddFile: the first file's texts, geometry and template elements become the series'
 * identity, and later files are accepted only when they agree with it. Accepted files go through
 * AppendImage, which inserts them by instance number and adds each size to m_totalSize.
 * GetTotalSize fills in missing image sizes on demand and caches the sum in that same field. Root
 * folder, patient and study texts are forwarded to the owning study.
 */
#include "dicom/CDicomDirSeries.h"

#include "dicom/CDicomDirImage.h"
#include "dicom/CDicomDirOrder.h"
#include "dicom/CDicomDirPatient.h"
#include "dicom/CDicomDirStudy.h"
#include "dicom/CDicomHeader.h"

#include <climits>

namespace
{
// Leading white space, an optional sign, decimal digits; overflow saturates to the 32-bit range.
int32_t ReadLongText(const QString& text)
{
    qsizetype i = 0;
    // Skips blanks and the C white-space characters from tab to carriage return, so "\t 12" reads
    // as 12.
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
    {
        negative = text[i] == u'-';
        ++i;
    }
    int64_t value = 0;
    // Digits stop at the first other character: "12abc" gives 12, and "", "abc" or a lone "-" give
    // 0.
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
    {
        value = value * 10 + (text[i].unicode() - u'0');
        // The magnitude is capped at INT32_MAX + 1 after each digit, so a long run of digits
        // cannot overflow int64. That cap equals -INT32_MIN, so "-2147483648" gives INT32_MIN,
        // while "2147483648" and "99999999999" clamp to INT32_MAX.
        if (value > int64_t(INT32_MAX) + 1)
            value = int64_t(INT32_MAX) + 1;
    }
    if (negative)
        return int32_t(std::max<int64_t>(-value, INT32_MIN));
    return int32_t(std::min<int64_t>(value, INT32_MAX));
}
}  // namespace

CDicomDirSeries::CDicomDirSeries(CDicomDirStudy* owner, const CDicomHeader* record)
    : CDicomDirContent(record), m_owner(owner)
{
}

CDicomDirSeries::~CDicomDirSeries()
{
    Clear();
}

void CDicomDirSeries::Clear()
{
    m_images.clear();
    m_otherFiles.clear();
    m_matching.clear();
    m_seriesInstanceUID.clear();
    m_seriesNumber.clear();
    m_frameOfReferenceUID.clear();
    m_seriesDescription.clear();
    m_modality.clear();
    m_rows = m_columns = m_bitsAllocated = m_bitsStored = m_highBit = 0;
    m_totalSize = 0;
}

CDicomDirImage* CDicomDirSeries::GetImage(size_t index) const
{
    // An index past the end gives null, which the image accessors below turn into an empty text or
    // no change.
    return index < m_images.size() ? m_images[index].get() : nullptr;
}

QString CDicomDirSeries::GetImageFileName(size_t index) const
{
    const CDicomDirImage* image = GetImage(index);
    return image ? image->GetFileName() : QString();
}

QString CDicomDirSeries::GetImageType(size_t index) const
{
    const CDicomDirImage* image = GetImage(index);
    return image ? image->GetImageType() : QString();
}

void CDicomDirSeries::SetImageType(const QString& text, size_t index)
{
    if (CDicomDirImage* image = GetImage(index))
        image->SetImageType(text);
}

QString CDicomDirSeries::GetRootFolder() const
{
    // A series without an owning study answers with empty texts here and in the two forwards
    // below.
    return m_owner ? m_owner->GetRootFolder() : QString();
}

QString CDicomDirSeries::GetPatientName() const
{
    return m_owner ? m_owner->GetPatientName() : QString();
}

QString CDicomDirSeries::GetStudyDescription() const
{
    return m_owner ? m_owner->GetStudyDescription() : QString();
}

int32_t CDicomDirSeries::GetSeriesNumberValue() const
{
    return ReadLongText(m_seriesNumber);
}

uint64_t CDicomDirSeries::GetTotalSize()
{
    // An empty FileEstimate selects the path that reads headers itself.
    return GetTotalSize({});
}

uint64_t CDicomDirSeries::GetTotalSize(const FileEstimate& estimate)
{
    // A nonzero cached total is returned without looking at the images again. A series whose sizes
    // all come out 0 keeps 0 and is recomputed on every call.
    if (m_totalSize != 0)
        return m_totalSize;
    // Without `estimate`, only the first readable file of the images without a size is opened;
    // the others take its estimate. With it, files of one series may differ in every way that
    // counts, so each is weighed.
    uint64_t total = 0;
    uint64_t fallback = 0;
    for (const auto& image : m_images)
    {
        if (image->GetSize() != 0)
        {
            total += image->GetSize();
            continue;
        }
        const QString path = image->GetFullPath();
        if (estimate)
        {
            // An image with no full path gets 0 without calling estimate. The size is stored on
            // the image, so later calls reuse it.
            image->SetSize(path.isEmpty() ? 0 : estimate(path));
            total += image->GetSize();
            continue;
        }
        // Reading is retried on each later image until some file gives a nonzero estimate.
        // Example: three images without sizes, the first file unreadable and the second estimating
        // 2 MB. The first image gets 0, the second and third get 2 MB each, and the total is 4 MB.
        if (fallback == 0)
        {
            CDicomHeader header;
            if (!path.isEmpty() && header.ReadHeader(path))
                fallback = header.GetMemoryEstimate();
        }
        image->SetSize(fallback);
        total += fallback;
    }
    // The sum is cached even when some images stayed at 0.
    m_totalSize = total;
    return m_totalSize;
}

CDicomDirImage* CDicomDirSeries::AddImage(const QString& fileName, uint32_t instanceNumber, const CDicomHeader* record)
{
    // The caller's record is copied into a new shared header, so the image does not depend on the
    // caller keeping it alive.
    return AddImageSharingRecord(fileName, instanceNumber,
                                 record ? std::make_shared<const CDicomHeader>(*record) : nullptr);
}

CDicomDirImage* CDicomDirSeries::AddImageSharingRecord(const QString& fileName, uint32_t instanceNumber,
                                                       std::shared_ptr<const CDicomHeader> record)
{
    auto image = std::make_unique<CDicomDirImage>(this, std::move(record));
    image->SetFileName(fileName);
    image->SetInstanceNumber(instanceNumber);
    // m_totalSize is left as it is, so a total that GetTotalSize has already cached does not
    // include this image.
    m_images.push_back(std::move(image));
    return m_images.back().get();
}

void CDicomDirSeries::CopyFrom(const CDicomDirSeries& other)
{
    // Clear would otherwise empty the source before it is read.
    if (&other == this)
        return;
    Clear();
    m_seriesInstanceUID = other.m_seriesInstanceUID;
    m_seriesNumber = other.m_seriesNumber;
    m_frameOfReferenceUID = other.m_frameOfReferenceUID;
    m_seriesDescription = other.m_seriesDescription;
    m_modality = other.m_modality;
    m_rows = other.m_rows;
    m_columns = other.m_columns;
    m_bitsAllocated = other.m_bitsAllocated;
    m_bitsStored = other.m_bitsStored;
    m_highBit = other.m_highBit;
    // The cached total and each image's size are copied, so the copy can report its size without
    // reading files.
    m_totalSize = other.m_totalSize;
    m_otherFiles = other.m_otherFiles;
    for (const auto& source : other.m_images)
    {
        // Images are rebuilt with this series as their owner while reusing the source's shared
        // record. m_owner itself is not changed here.
        auto image = std::make_unique<CDicomDirImage>(this, source->GetSharedRecord());
        image->SetFileName(source->GetFileName());
        image->SetInstanceNumber(source->GetInstanceNumber());
        image->SetSize(source->GetSize());
        m_images.push_back(std::move(image));
    }
    // Matching elements are cloned, so the two series never share them.
    for (const auto& element : other.m_matching)
        m_matching.push_back(element->Clone());
}

// Called by AddFile. The image has no record; it takes its type and memory estimate from the
// file's header, and the running total grows by that estimate.
void CDicomDirSeries::AppendImage(const CDicomHeader& header, const QString& relativeName, uint32_t instanceNumber)
{
    auto image = std::make_unique<CDicomDirImage>(this, nullptr);
    image->SetFileName(relativeName);
    image->SetImageType(header.GetImageType());
    image->SetInstanceNumber(instanceNumber);
    image->SetSize(header.GetMemoryEstimate());
    m_totalSize += image->GetSize();
    // Placed by instance number rather than appended, unlike AddImageSharingRecord.
    InsertInExchangeOrder(m_images, std::move(image),
                          [](const std::unique_ptr<CDicomDirImage>& i) { return i->GetInstanceNumber(); });
}

bool CDicomDirSeries::AddFile(const CDicomHeader& header, const QString& relativeName, uint32_t instanceNumber,
                              const CDicomHeader* seriesTemplate)
{
    // The first file defines the series. Its texts and geometry become the values later files must
    // match, and the template's elements are cloned as extra elements to compare.
    if (m_images.empty())
    {
        m_seriesInstanceUID = header.GetSeriesInstanceUID();
        m_seriesNumber = header.GetSeriesNumber();
        m_frameOfReferenceUID = header.GetFrameOfReferenceUID();
        m_seriesDescription = header.GetSeriesDescription();
        m_modality = header.GetModality();
        m_rows = int32_t(header.m_rows);
        m_columns = int32_t(header.m_columns);
        m_bitsAllocated = header.m_bitsAllocated;
        m_bitsStored = header.m_bitsStored;
        m_highBit = header.m_highBit;
        if (seriesTemplate)
            for (const auto& element : seriesTemplate->GetTags())
                m_matching.push_back(element->Clone());
        AppendImage(header, relativeName, instanceNumber);
        return true;
    }
    // Same modality, Series Instance UID and Series Number text, or the file belongs to another
    // series.
    if (header.GetModality() != m_modality || header.GetSeriesInstanceUID() != m_seriesInstanceUID
        || header.GetSeriesNumber() != m_seriesNumber)
        return false;
    // The pixel geometry must match too, so a file with other rows, columns or bit layout is
    // refused here and ends up in another series.
    if (int32_t(header.m_rows) != m_rows || int32_t(header.m_columns) != m_columns
        || header.m_bitsAllocated != m_bitsAllocated || header.m_bitsStored != m_bitsStored
        || header.m_highBit != m_highBit)
        return false;
    for (const auto& element : m_matching)
    {
        const CDicomTag* own = header.FindTag(element->GetGroup(), element->GetElement());
        // Only template elements the file also carries are compared; a file lacking one is not
        // refused for it.
        if (own && !CDicomTag::IsEqual(own, element.get()))
            return false;
    }
    AppendImage(header, relativeName, instanceNumber);
    return true;
}
