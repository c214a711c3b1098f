#pragma once
// Flat listings of directory trees, ours and pydicom's, so that tests can compare the two.

#include "common/Patience.h"
#include "dicom/CDicomDir.h"
#include "dicom/CDicomDirImage.h"
#include "dicom/CDicomDirPatient.h"
#include "dicom/CDicomDirSeries.h"
#include "dicom/CDicomDirStudy.h"

#include <QProcess>
#include <QString>
#include <QStringList>

namespace dicomdirtree
{
// One line per node, depth first: "P <id>", "S <study uid>", "R <series uid>", "I <file name>".
inline QStringList Flatten(const CDicomDir& dir)
{
    QStringList lines;
    for (size_t p = 0; p < dir.GetPatientCount(); ++p)
    {
        const CDicomDirPatient* patient = dir.GetPatient(p);
        lines << "P " + patient->GetPatientID();
        for (size_t s = 0; s < patient->GetStudyCount(); ++s)
        {
            const CDicomDirStudy* study = patient->GetStudy(s);
            lines << "S " + study->GetStudyInstanceUID();
            for (size_t r = 0; r < study->GetSeriesCount(); ++r)
            {
                const CDicomDirSeries* series = study->GetSeries(r);
                lines << "R " + series->GetSeriesInstanceUID();
                for (size_t i = 0; i < series->GetImageCount(); ++i)
                    lines << "I " + series->GetImageFileName(i);
            }
        }
    }
    return lines;
}

// The same listing from pydicom's FileSet (which follows the record offsets). Series are listed
// in Series Number order (stable), images in record order. Empty on failure.
inline QStringList PydicomFlatten(const QString& dicomdirPath, QString* error = nullptr)
{
    static const char* kScript = R"PY(
import sys
from pydicom.fileset import FileSet
fs = FileSet(sys.argv[1])
def num(node):
    try:
        return int(str(node._record.get('SeriesNumber', '0')).strip() or 0)
    except Exception:
        return 0
def walk(node):
    kids = list(node.children)
    if kids and kids[0].record_type == 'SERIES':
        kids.sort(key=num)
    for c in kids:
        r = c._record
        t = c.record_type
        if t == 'PATIENT':
            print('P ' + str(r.get('PatientID', '')).strip())
        elif t == 'STUDY':
            print('S ' + str(r.get('StudyInstanceUID', '')).strip())
        elif t == 'SERIES':
            print('R ' + str(r.get('SeriesInstanceUID', '')).strip())
        elif t == 'IMAGE':
            fid = r.ReferencedFileID
            parts = [fid] if isinstance(fid, str) else list(fid)
            print('I ' + '/'.join(parts))
        walk(c)
walk(fs._tree)
)PY";
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(kScript), dicomdirPath});
    if (!process.waitForFinished(patience::kProcessMs) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
    {
        if (error)
            *error = QString::fromUtf8(process.readAllStandardError());
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
}  // namespace dicomdirtree
