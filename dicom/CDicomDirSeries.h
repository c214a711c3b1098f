#pragma once

#include "dicom/CDicomDirContent.h"
#include "dicom/CDicomTag.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CDicomDirImage;
class CDicomDirStudy;
class CDicomHeader;

class CDicomDirSeries : public CDicomDirContent
{
public:
    // The record is not owned (it belongs to the directory's record list).
    CDicomDirSeries(CDicomDirStudy* owner, const CDicomHeader* record);
    CDicomDirSeries(const CDicomDirSeries&) = delete;
    CDicomDirSeries& operator=(const CDicomDirSeries&) = delete;
    virtual ~CDicomDirSeries();

    // Deletes images, other files and matching elements, empties the texts, zeroes the numbers and
    // the total.
    void Clear();

    CDicomDirStudy* GetOwner() const { return m_owner; }
    size_t GetImageCount() const { return m_images.size(); }
    CDicomDirImage* GetImage(size_t index) const;
    QString GetImageFileName(size_t index) const;
    QString GetImageType(size_t index) const;
    void SetImageType(const QString& text, size_t index);

    QString GetRootFolder() const;
    QString GetPatientName() const;
    QString GetStudyDescription() const;

    QString GetSeriesInstanceUID() const { return m_seriesInstanceUID; }
    void SetSeriesInstanceUID(const QString& text) { m_seriesInstanceUID = text; }
    QString GetSeriesNumber() const { return m_seriesNumber; }
    void SetSeriesNumber(const QString& text) { m_seriesNumber = text; }
    QString GetFrameOfReferenceUID() const { return m_frameOfReferenceUID; }
    void SetFrameOfReferenceUID(const QString& text) { m_frameOfReferenceUID = text; }
    QString GetSeriesDescription() const { return m_seriesDescription; }
    void SetSeriesDescription(const QString& text) { m_seriesDescription = text; }
    QString GetModality() const { return m_modality; }
    void SetModality(const QString& text) { m_modality = text; }

    int32_t GetRows() const { return m_rows; }
    int32_t GetColumns() const { return m_columns; }
    int32_t GetBitsAllocated() const { return m_bitsAllocated; }
    int32_t GetBitsStored() const { return m_bitsStored; }
    int32_t GetHighBit() const { return m_highBit; }

    // Memory estimate of all images; reads one file when some images have no size yet: its
    // header's estimate, which the other images without a size take. With `estimate`, each image
    // without a size is what `estimate` gives for its own file (0: it does not read), and the
    // total their sum.
    uint64_t GetTotalSize();
    using FileEstimate = std::function<uint64_t(const QString& path)>;
    uint64_t GetTotalSize(const FileEstimate& estimate);
    uint64_t GetStoredTotalSize() const { return m_totalSize; }

    size_t GetMatchingElementCount() const { return m_matching.size(); }
    const CDicomTag* GetMatchingElement(size_t index) const
    {
        return index < m_matching.size() ? m_matching[index].get() : nullptr;
    }

    // Appends an image with a deep copy of record (may be null); order and total are untouched.
    CDicomDirImage* AddImage(const QString& fileName, uint32_t instanceNumber, const CDicomHeader* record);
    // The same sharing the record instead of copying it.
    CDicomDirImage* AddImageSharingRecord(const QString& fileName, uint32_t instanceNumber,
                                          std::shared_ptr<const CDicomHeader> record);
    // A copy of the other series' texts, numbers, images and matching elements; the images share
    // their records with the other series' images.
    void CopyFrom(const CDicomDirSeries& other);

    // Folder import: takes the file (header read up to the pixel data, relativeName its name
    // under the root folder) when the series is empty or the file belongs to it.
    bool AddFile(const CDicomHeader& header, const QString& relativeName, uint32_t instanceNumber,
                 const CDicomHeader* seriesTemplate);

    // Series Number as the study orders it: leading blanks, a sign and decimal digits; else 0.
    int32_t GetSeriesNumberValue() const;

private:
    void AppendImage(const CDicomHeader& header, const QString& relativeName, uint32_t instanceNumber);

    CDicomDirStudy* m_owner = nullptr;
    QString m_seriesInstanceUID;
    QString m_seriesNumber;
    QString m_frameOfReferenceUID;
    QString m_seriesDescription;
    QString m_modality;
    int32_t m_rows = 0;
    int32_t m_columns = 0;
    int32_t m_bitsAllocated = 0;
    int32_t m_bitsStored = 0;
    int32_t m_highBit = 0;
    uint64_t m_totalSize = 0;
    CDicomTagList m_matching;
    std::vector<std::unique_ptr<CDicomDirImage>> m_images;
};
