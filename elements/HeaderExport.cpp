/*
 * Proposes an export file name from the document or data set name and leaves the writing to the
 * header dump.
 */
#include "elements/HeaderExport.h"

#include "dicom/DicomUtil.h"
#include "dicom/HeaderDump.h"

namespace
{
QString WithoutExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot or no dot leaves the stem empty, so the name is kept whole: ".hidden" stays
    // ".hidden", "a.b.dcm" becomes "a.b".
    const QString stem = dot >= 0 ? name.left(dot) : QString();
    return stem.isEmpty() ? name : stem;
}
} // namespace

QString DefaultHeaderExportName(const QString& documentPath, const QString& dataSetFileName)
{
    QString base;
    if (!documentPath.isEmpty())
    {
        base = WithoutExtension(GetFileNamePart(documentPath));
        if (base.isEmpty())
            base = documentPath;
    }
    else
    {
        base = WithoutExtension(dataSetFileName);
    }
    return base + QStringLiteral("-Header.txt");
}

bool ExportHeaderText(const CTagArray& dataSet, const QString& path)
{
    return WriteHeaderTextDump(dataSet, path);
}
