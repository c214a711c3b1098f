/*
 * Owns the directory tree and tracks the current selection. Patients are owned through unique
 * pointers, while records are shared pointers. The patient/study/series triple is checked against
 * the current tree both when it is set and when it is read, so a selection left behind by a
 * changed tree yields null rather than a stale series. CopyFrom builds fresh patients owned by
 * this directory and shares the other directory's records.
 */
#include "dicom/CDicomDir.h"

#include "dicom/CDicomDirPatient.h"
#include "dicom/CDicomDirSeries.h"
#include "dicom/CDicomDirStudy.h"
#include "dicom/CDicomHeader.h"

// Only "/" is tested, so "C:/dicom" becomes "C:/dicom/" while "C:/dicom/" is returned unchanged.
QString AppendBackslash(const QString& folder)
{
    if (folder.endsWith(QLatin1Char('/')))
        return folder;
    return folder + QLatin1Char('/');
}

CDicomDir::CDicomDir() = default;

CDicomDir::~CDicomDir()
{
    Clear();
}

void CDicomDir::Clear()
{
    // Patients, studies and series point into the records: the tree goes first.
    m_patients.clear();
    m_records.clear();
    m_recordOffsets.clear();
    m_firstRecordOffset = 0;
    m_selectedPatient = m_selectedStudy = m_selectedSeries = 0;
}

void CDicomDir::SetRootFolder(const QString& folder)
{
    m_rootFolder = AppendBackslash(folder);
}

CDicomDirPatient* CDicomDir::GetPatient(size_t index) const
{
    return index < m_patients.size() ? m_patients[index].get() : nullptr;
}

CDicomDirPatient* CDicomDir::AddPatient(std::unique_ptr<CDicomDirPatient> patient)
{
    if (!patient)
        return nullptr;
    m_patients.push_back(std::move(patient));
    return m_patients.back().get();
}

const CDicomHeader* CDicomDir::GetRecord(size_t index) const
{
    return index < m_records.size() ? m_records[index].get() : nullptr;
}

void CDicomDir::CopyFrom(const CDicomDir& other)
{
    // Without this guard, Clear() would empty the source before anything was copied from it.
    if (&other == this)
        return;
    Clear();
    m_rootFolder = other.m_rootFolder;
    for (const auto& source : other.m_patients)
    {
        // Each copied patient has this directory as owner and no record pointer; the patient's own
        // CopyFrom fills its texts and studies.
        auto patient = std::make_unique<CDicomDirPatient>(this, nullptr);
        patient->CopyFrom(*source);
        m_patients.push_back(std::move(patient));
    }
    // Only the shared pointers are copied, so both directories hold the same records; the record
    // offsets are not copied and stay empty after Clear().
    m_records = other.m_records;
}

bool CDicomDir::SelectionValid(uint32_t patient, uint32_t study, uint32_t series) const
{
    const CDicomDirPatient* p = GetPatient(patient);
    const CDicomDirStudy* st = p ? p->GetStudy(study) : nullptr;
    const CDicomDirSeries* se = st ? st->GetSeries(series) : nullptr;
    // An index out of range at any level gives null at that step, and a series with no images also
    // counts as invalid.
    return se && se->GetImageCount() > 0;
}

bool CDicomDir::SelectSeries(uint32_t patient, uint32_t study, uint32_t series)
{
    if (!SelectionValid(patient, study, series))
        return false;
    m_selectedPatient = patient;
    m_selectedStudy = study;
    m_selectedSeries = series;
    return true;
}

CDicomDirSeries* CDicomDir::GetSelectedSeries() const
{
    // The check is repeated because the tree may have been cleared or rebuilt since SelectSeries;
    // after Clear the 0/0/0 selection is valid only when the first series has images.
    if (!SelectionValid(m_selectedPatient, m_selectedStudy, m_selectedSeries))
        return nullptr;
    return m_patients[m_selectedPatient]->GetStudy(m_selectedStudy)->GetSeries(m_selectedSeries);
}
