#pragma once

#include "dicom/CDicomDirContent.h"

#include <QHash>
#include <QString>
#include <memory>
#include <vector>

class CDicomDir;
class CDicomDirStudy;
class CDicomHeader;

class CDicomDirPatient : public CDicomDirContent
{
public:
    // The record is not owned (it belongs to the directory's record list).
    CDicomDirPatient(CDicomDir* owner, const CDicomHeader* record);
    CDicomDirPatient(const CDicomDirPatient&) = delete;
    CDicomDirPatient& operator=(const CDicomDirPatient&) = delete;
    virtual ~CDicomDirPatient();

    // Deletes every study and other file and empties both texts.
    void Clear();

    CDicomDir* GetOwner() const { return m_owner; }
    size_t GetStudyCount() const { return m_studies.size(); }
    CDicomDirStudy* GetStudy(size_t index) const;
    QString GetRootFolder() const;

    QString GetPatientName() const { return m_patientName; }
    void SetPatientName(const QString& text) { m_patientName = text; }
    QString GetPatientID() const { return m_patientID; }
    void SetPatientID(const QString& text) { m_patientID = text; }

    // Takes ownership and appends (studies are not sorted); null is ignored.
    CDicomDirStudy* AddStudy(std::unique_ptr<CDicomDirStudy> study);
    void CopyFrom(const CDicomDirPatient& other);

    // Folder import: takes the file when the patient is empty or both texts equal the file's.
    bool AddFile(const CDicomHeader& header, const QString& relativeName, const CDicomHeader* seriesTemplate);

    QString GetKey() const;
    static QString MakeKey(const CDicomHeader& header);

private:
    CDicomDir* m_owner = nullptr;
    QString m_patientName;
    QString m_patientID;
    std::vector<std::unique_ptr<CDicomDirStudy>> m_studies;
    // Study key -> first study with that key; rebuilt when it falls behind the list.
    QHash<QString, CDicomDirStudy*> m_studyIndex;
    size_t m_indexedStudies = 0;
};
