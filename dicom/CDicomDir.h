#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class CDicomDirPatient;
class CDicomDirSeries;
class CDicomHeader;
class CFileNames;

// Fills (0004,1200), (0004,1202) and every record's (0004,1400) and (0004,1420) of a DICOMDIR data
// set from the byte positions its records will have in the file. False when the records are not
// well formed (no offsets are then guaranteed).
bool SetDirectoryRecordOffsets(CDicomHeader& output);

// Appends the folder separator ("/") unless the text already ends with one.
QString AppendBackslash(const QString& folder);

// The tree of one DICOM file set: the root folder, its patients with their studies, series and
// images, and the raw directory records when the tree was read from a DICOMDIR file.
class CDicomDir
{
public:
    CDicomDir();
    CDicomDir(const CDicomDir&) = delete;
    CDicomDir& operator=(const CDicomDir&) = delete;
    virtual ~CDicomDir();

    // Deletes the tree, then the records; the selection returns to 0/0/0; the root folder stays.
    void Clear();

    QString GetRootFolder() const { return m_rootFolder; }
    void SetRootFolder(const QString& folder);

    size_t GetPatientCount() const { return m_patients.size(); }
    CDicomDirPatient* GetPatient(size_t index) const;
    // Takes ownership and appends; null is ignored.
    CDicomDirPatient* AddPatient(std::unique_ptr<CDicomDirPatient> patient);

    size_t GetRecordCount() const { return m_records.size(); }
    const CDicomHeader* GetRecord(size_t index) const;

    // The other tree's root folder, patients, studies, series and images as a tree of this
    // directory's own (the selection is not copied). The records are never changed once read, so
    // both directories share them rather than each holding a copy.
    void CopyFrom(const CDicomDir& other);

    bool SelectSeries(uint32_t patient, uint32_t study, uint32_t series);
    CDicomDirSeries* GetSelectedSeries() const;
    uint32_t GetSelectedPatient() const { return m_selectedPatient; }
    uint32_t GetSelectedStudy() const { return m_selectedStudy; }
    uint32_t GetSelectedSeriesIndex() const { return m_selectedSeries; }

    // Reading a DICOMDIR file: the folder holding it and its file name. The caller tests the tree.
    void Load(const QString& folder, const QString& fileName);
    // The same from a data set already read.
    void LoadFromHeader(const CDicomHeader& header, const QString& folder);
    // Builds patients, studies, series and images from the record list.
    void BuildTree();

    // Folder import: collects the files of folder (and its subfolders when recursive) and groups
    // the image files into the tree, and the waveform files too when `waveforms` is set (a
    // DICOMDIR lists them; a document cannot show them). templatePath names an optional series
    // template data set.
    void ImportFolder(const QString& folder, bool recursive, const QString& templatePath, bool waveforms = false);
    // Reads each named file (relative to the root folder) and groups it into the tree.
    void AddFiles(const CFileNames& names, const QString& templatePath, bool waveforms = false);

    // Writes "DICOMDIR" into the root folder for the whole tree. True only when the new file is
    // complete and in place; a failed write leaves an existing DICOMDIR untouched.
    bool Write() const;

private:
    bool SelectionValid(uint32_t patient, uint32_t study, uint32_t series) const;
    // Record indexes in tree order when the offset elements describe a consistent tree covering
    // every record, with each record's parent (SIZE_MAX for the root entity) in `parents`; empty
    // otherwise.
    std::vector<size_t> OrderFromOffsets(std::vector<size_t>& parents) const;

    QString m_rootFolder;
    std::vector<std::unique_ptr<CDicomDirPatient>> m_patients;
    std::vector<std::shared_ptr<const CDicomHeader>> m_records;
    // File offset of each record's item (0 when unknown) and the root entity's first offset,
    // kept from the last load so that the tree can follow the offset elements.
    std::vector<uint64_t> m_recordOffsets;
    uint64_t m_firstRecordOffset = 0;
    uint32_t m_selectedPatient = 0;
    uint32_t m_selectedStudy = 0;
    uint32_t m_selectedSeries = 0;
};
