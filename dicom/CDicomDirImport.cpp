// Building the directory tree from the files of a folder.

#include "dicom/CDicomDir.h"

#include "dicom/CDicomDirPatient.h"
#include "dicom/CDicomHeader.h"
#include "dicom/CFileNames.h"

#include <QHash>

void CDicomDir::ImportFolder(const QString& folder, bool recursive, const QString& templatePath, bool waveforms)
{
    Clear();
    if (folder.isEmpty())
        return;
    SetRootFolder(folder);
    CFileNames names;
    names.ScanFolder(m_rootFolder, recursive);
    AddFiles(names, templatePath, waveforms);
}

void CDicomDir::AddFiles(const CFileNames& names, const QString& templatePath, bool waveforms)
{
    Clear();
    std::unique_ptr<CDicomHeader> seriesTemplate;
    if (!templatePath.isEmpty())
    {
        seriesTemplate = std::make_unique<CDicomHeader>();
        if (!seriesTemplate->ReadDataSet(templatePath))
            seriesTemplate.reset();
    }
    // A patient takes a file exactly when its name and ID equal the file's, so an index by those
    // two finds the patient without walking the list.
    QHash<QString, CDicomDirPatient*> index;
    for (size_t i = 0; i < names.GetCount(); ++i)
    {
        const QString name = names.GetName(i);
        CDicomHeader header;
        if (!header.ReadHeader(m_rootFolder + name))
            continue;
        if (header.GetFileKind() != CDicomHeader::KindImage
            && !(waveforms && header.GetFileKind() == CDicomHeader::KindWaveform))
            continue;
        const QString key = CDicomDirPatient::MakeKey(header);
        const auto found = index.constFind(key);
        if (found != index.constEnd() && (*found)->AddFile(header, name, seriesTemplate.get()))
            continue;
        auto patient = std::make_unique<CDicomDirPatient>(this, nullptr);
        patient->AddFile(header, name, seriesTemplate.get());
        CDicomDirPatient* added = AddPatient(std::move(patient));
        if (!index.contains(key))
            index.insert(key, added);
    }
}
