/*
 * Groups imported files under one patient, identified by name and ID, and owns that patient's
 * studies. AddFile hands each file to the first study whose key matches it, found through a hash
 * index. The index is rebuilt when studies were added by another path or an indexed study's key
 * changed. A new study is created when none takes the file. CopyFrom creates studies owned by this
 * patient, while the other files' records stay shared.
 */
#include "dicom/CDicomDirPatient.h"

#include "dicom/CDicomDir.h"
#include "dicom/CDicomDirStudy.h"
#include "dicom/CDicomHeader.h"

CDicomDirPatient::CDicomDirPatient(CDicomDir* owner, const CDicomHeader* record) : CDicomDirContent(record), m_owner(owner)
{
}

CDicomDirPatient::~CDicomDirPatient()
{
    Clear();
}

void CDicomDirPatient::Clear()
{
    m_studyIndex.clear();
    m_indexedStudies = 0;
    m_studies.clear();
    m_otherFiles.clear();
    m_patientName.clear();
    m_patientID.clear();
}

CDicomDirStudy* CDicomDirPatient::GetStudy(size_t index) const
{
    return index < m_studies.size() ? m_studies[index].get() : nullptr;
}

QString CDicomDirPatient::GetRootFolder() const
{
    return m_owner ? m_owner->GetRootFolder() : QString();
}

CDicomDirStudy* CDicomDirPatient::AddStudy(std::unique_ptr<CDicomDirStudy> study)
{
    if (!study)
        return nullptr;
    m_studies.push_back(std::move(study));
    return m_studies.back().get();
}

void CDicomDirPatient::CopyFrom(const CDicomDirPatient& other)
{
    if (&other == this)
        return;
    Clear();
    m_patientName = other.m_patientName;
    m_patientID = other.m_patientID;
    m_otherFiles = other.m_otherFiles;
    for (const auto& source : other.m_studies)
    {
        auto study = std::make_unique<CDicomDirStudy>(this, nullptr);
        study->CopyFrom(*source);
        m_studies.push_back(std::move(study));
    }
}

QString CDicomDirPatient::GetKey() const
{
    // The NUL keeps name "AB" with ID "C" apart from name "A" with ID "BC"; MakeKey builds the
    // same form from a header so the two can be compared.
    return m_patientName + QChar(u'\0') + m_patientID;
}

QString CDicomDirPatient::MakeKey(const CDicomHeader& header)
{
    return header.GetPatientName() + QChar(u'\0') + header.GetPatientID();
}

bool CDicomDirPatient::AddFile(const CDicomHeader& header, const QString& relativeName,
                               const CDicomHeader* seriesTemplate)
{
    // Only a patient without studies adopts the file's texts; after that, a file with another name
    // or ID is refused so the caller can start another patient.
    if (m_studies.empty())
    {
        m_patientName = header.GetPatientName();
        m_patientID = header.GetPatientID();
    }
    else if (GetKey() != MakeKey(header))
    {
        return false;
    }
    // A study takes a file exactly when its four texts equal the file's, so the first study with
    // the file's key is the one the file belongs to.
    const QString key = CDicomDirStudy::MakeKey(header);
    auto found = m_studyIndex.constFind(key);
    // The index is rebuilt when its count lags the list (studies appended through AddStudy) or
    // when the study found no longer has the key it was indexed under.
    if (m_indexedStudies != m_studies.size() || (found != m_studyIndex.constEnd() && (*found)->GetKey() != key))
    {
        m_studyIndex.clear();
        for (const auto& study : m_studies)
            if (!m_studyIndex.contains(study->GetKey()))
                m_studyIndex.insert(study->GetKey(), study.get());
        m_indexedStudies = m_studies.size();
        found = m_studyIndex.constFind(key);
    }
    // If the indexed study refuses the file, a new study is made instead of trying later studies
    // with the same key.
    if (found != m_studyIndex.constEnd() && (*found)->AddFile(header, relativeName, seriesTemplate))
        return true;
    auto study = std::make_unique<CDicomDirStudy>(this, nullptr);
    study->AddFile(header, relativeName, seriesTemplate);
    CDicomDirStudy* added = AddStudy(std::move(study));
    // An existing entry is kept, so the index still points at the first study with this key.
    if (!m_studyIndex.contains(key))
        m_studyIndex.insert(key, added);
    m_indexedStudies = m_studies.size();
    return true;
}
