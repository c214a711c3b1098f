#pragma once
// Copies of pydicom's file-set images in a temporary folder, and a flat "patient|study|series|file"
// listing of a tree that does not depend on the order of its levels.

#include "common/DicomDirTree.h"
#include "dicom/CDicomDir.h"
#include "dicom/CDicomDirPatient.h"
#include "dicom/CDicomDirSeries.h"
#include "dicom/CDicomDirStudy.h"
#include "shell/MCDicomDirNodes.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QString>

namespace dicomdirfixture
{
inline const QString kFileSet = QStringLiteral(ORLINVIEW_PYDICOM_DATA "/test_files/dicomdirtests/");

inline bool CopyTree(const QString& from, const QString& to)
{
    if (!QDir().mkpath(to))
        return false;
    QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
    {
        const QString source = it.next();
        const QString target = to + "/" + QDir(from).relativeFilePath(source);
        if (it.fileInfo().isDir())
        {
            if (!QDir().mkpath(target))
                return false;
        }
        else if (!QFile::copy(source, target))
            return false;
    }
    return true;
}

// The three patient folders of pydicom's file set, without its DICOMDIR files.
inline bool CopyFileSetImages(const QString& to)
{
    for (const char* folder : {"77654033", "98892001", "98892003"})
        if (!CopyTree(kFileSet + folder, to + "/" + folder))
            return false;
    return true;
}

inline QSet<QString> ImageTuples(const CDicomDir& dir)
{
    QSet<QString> tuples;
    for (size_t p = 0; p < dir.GetPatientCount(); ++p)
    {
        const CDicomDirPatient* patient = dir.GetPatient(p);
        for (size_t s = 0; s < patient->GetStudyCount(); ++s)
        {
            const CDicomDirStudy* study = patient->GetStudy(s);
            for (size_t r = 0; r < study->GetSeriesCount(); ++r)
            {
                const CDicomDirSeries* series = study->GetSeries(r);
                for (size_t i = 0; i < series->GetImageCount(); ++i)
                    tuples.insert(patient->GetPatientID() + "|" + study->GetStudyInstanceUID() + "|"
                                  + series->GetSeriesInstanceUID() + "|" + series->GetImageFileName(i));
            }
        }
    }
    return tuples;
}

inline std::string Describe(const QSet<QString>& set)
{
    QStringList list = set.values();
    list.sort();
    return list.join('\n').toStdString();
}

// The series of the tree with the most images (the first of them on a tie); `images` takes its count.
inline MCDicomDirItem LargestSeries(const CDicomDir& model, size_t* images = nullptr)
{
    MCDicomDirItem best{MCDicomDirItem::kSeries, 0, 0, 0, 0};
    size_t most = 0;
    for (size_t p = 0; p < model.GetPatientCount(); ++p)
        for (size_t s = 0; s < model.GetPatient(p)->GetStudyCount(); ++s)
            for (size_t r = 0; r < model.GetPatient(p)->GetStudy(s)->GetSeriesCount(); ++r)
                if (model.GetPatient(p)->GetStudy(s)->GetSeries(r)->GetImageCount() > most) {
                    most = model.GetPatient(p)->GetStudy(s)->GetSeries(r)->GetImageCount();
                    best = MCDicomDirItem{MCDicomDirItem::kSeries, int(p), int(s), int(r), 0};
                }
    if (images)
        *images = most;
    return best;
}
}  // namespace dicomdirfixture
