#pragma once

#include "dicom/CDicomDirContent.h"

#include <QString>
#include <cstdint>
#include <memory>

class CDicomDirSeries;
class CDicomHeader;

// One image file of a series. The file name is relative to the root folder, components
// separated by "/".
class CDicomDirImage : public CDicomDirContent
{
public:
    // With a record: shares it (the directory's own record, or that of another tree's image) and
    // takes its memory estimate as the size.
    CDicomDirImage(CDicomDirSeries* owner, std::shared_ptr<const CDicomHeader> record);
    CDicomDirImage(const CDicomDirImage&) = delete;
    CDicomDirImage& operator=(const CDicomDirImage&) = delete;
    virtual ~CDicomDirImage();

    CDicomDirSeries* GetOwner() const { return m_owner; }
    QString GetRootFolder() const;
    QString GetFileName() const { return m_fileName; }
    // The record as shared (null without one).
    const std::shared_ptr<const CDicomHeader>& GetSharedRecord() const { return m_sharedRecord; }
    void SetFileName(const QString& name) { m_fileName = name; }
    // Root folder and file name; empty when the image has no usable file name.
    QString GetFullPath() const;

    QString GetImageType() const { return m_imageType; }
    void SetImageType(const QString& text) { m_imageType = text; }
    uint32_t GetInstanceNumber() const { return m_instanceNumber; }
    void SetInstanceNumber(uint32_t number) { m_instanceNumber = number; }
    uint64_t GetSize() const { return m_size; }
    void SetSize(uint64_t size) { m_size = size; }

private:
    CDicomDirSeries* m_owner = nullptr;
    std::shared_ptr<const CDicomHeader> m_sharedRecord;
    QString m_fileName;
    QString m_imageType;
    uint32_t m_instanceNumber = 0;
    uint64_t m_size = 0;
};
