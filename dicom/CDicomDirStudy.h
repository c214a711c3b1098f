#pragma once

#include "dicom/CDicomDirContent.h"

#include <QHash>
#include <QString>
#include <memory>
#include <vector>

class CDicomDirPatient;
class CDicomDirSeries;
class CDicomHeader;

class CDicomDirStudy : public CDicomDirContent
{
public:
    // The record is not owned (it belongs to the directory's record list).
    CDicomDirStudy(CDicomDirPatient* owner, const CDicomHeader* record);
    CDicomDirStudy(const CDicomDirStudy&) = delete;
    CDicomDirStudy& operator=(const CDicomDirStudy&) = delete;
    virtual ~CDicomDirStudy();

    // Deletes every series and other file and empties the four texts.
    void Clear();

    CDicomDirPatient* GetOwner() const { return m_owner; }
    size_t GetSeriesCount() const { return m_series.size(); }
    CDicomDirSeries* GetSeries(size_t index) const;
    QString GetRootFolder() const;
    QString GetPatientName() const;

    QString GetStudyDate() const { return m_studyDate; }
    void SetStudyDate(const QString& text) { m_studyDate = text; }
    QString GetStudyID() const { return m_studyID; }
    void SetStudyID(const QString& text) { m_studyID = text; }
    QString GetStudyInstanceUID() const { return m_studyInstanceUID; }
    void SetStudyInstanceUID(const QString& text) { m_studyInstanceUID = text; }
    QString GetStudyDescription() const { return m_studyDescription; }
    void SetStudyDescription(const QString& text) { m_studyDescription = text; }

    // Takes ownership, appends and restores the Series Number order; null is ignored.
    void AddSeries(std::unique_ptr<CDicomDirSeries> series);
    void CopyFrom(const CDicomDirStudy& other);

    // Folder import: takes the file when the study is empty or its four texts equal the file's.
    bool AddFile(const CDicomHeader& header, const QString& relativeName, const CDicomHeader* seriesTemplate);

    // The four identifying texts joined, as used by the patients' study index.
    QString GetKey() const;
    static QString MakeKey(const CDicomHeader& header);

private:
    bool TakesFile(const CDicomHeader& header) const;

    CDicomDirPatient* m_owner = nullptr;
    QString m_studyDate;
    QString m_studyID;
    QString m_studyInstanceUID;
    QString m_studyDescription;
    std::vector<std::unique_ptr<CDicomDirSeries>> m_series;
};
