#include "shell/FileProblem.h"

#include "dicom/CDicomDir.h"
#include "dicom/CDicomDirImage.h"
#include "dicom/CDicomDirPatient.h"
#include "dicom/CDicomDirSeries.h"
#include "dicom/CDicomDirStudy.h"
#include "dicom/CDicomHeader.h"
#include "dicom/CFileNames.h"
#include "document/RefusedPixels.h"
#include "imaging/ImagingLayer.h"
#include "platform/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <algorithm>

namespace
{
// Message boxes keep a few blanks after their text, as every box of the program does.
const QString kBoxPadding = QStringLiteral("    ");
}  // namespace

QString FileProblem(const QString& path)
{
    if (path.isEmpty())
        return QStringLiteral("its name leads to no file on the disc");
    // Asked of the name itself: a loop of symbolic links is no missing file. A pipe or a device
    // is never opened: it could block for good.
    return AsReasonClause(RegularFileErrorText(RegularFileError(path)));
}

QString NotReadableReason()
{
    return QStringLiteral("it is no image, DICOM file, folder of DICOM files or DICOMDIR that could be read");
}

QString NothingToShowReason()
{
    return QStringLiteral("its DICOM files hold nothing to show");
}

QString AsReasonClause(const QString& reason)
{
    QString clause = reason.trimmed();
    while (clause.endsWith(QLatin1Char('.')))
        clause = clause.chopped(1).trimmed();
    // "No such file" began a sentence of its own; "JPEG 2000" and "I/O" stay as they are written.
    if (clause.isEmpty() || !clause[0].isUpper())
        return clause;
    const qsizetype wordEnd = clause.indexOf(QLatin1Char(' '));
    const QStringView rest = QStringView(clause).mid(1, wordEnd < 0 ? -1 : wordEnd - 1);
    if (std::none_of(rest.begin(), rest.end(), [](QChar c) { return c.isUpper(); }))
        clause[0] = clause[0].toLower();
    return clause;
}

QString DidNotOpenText(const QString& name, const QString& reason)
{
    // Joined, not formatted: the name is the user's text and may hold "%1".
    return QLatin1Char('"') + name + QStringLiteral("\" did not open: ") + AsReasonClause(reason);
}

QString CouldNotOpenText(const QString& path, const QString& reason)
{
    const QString text = QStringLiteral("Could not open file: \"") + path + QLatin1Char('"') + kBoxPadding;
    const QString clause = AsReasonClause(reason);
    return clause.isEmpty() ? text : text + QStringLiteral("\n\n") + clause;
}

QString SeveralOpenProblemsText(const std::vector<OpenProblem>& problems)
{
    QString text;
    for (const OpenProblem& problem : problems) {
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        text += problem.path.isEmpty() ? problem.said : DidNotOpenText(problem.path, problem.reason);
    }
    return text.isEmpty() ? text : text + kBoxPadding;
}

namespace
{
// Whether the viewer opens the file by itself as a picture: the image library knows it, or it is
// a JPEG 2000 file or code stream.
bool IsPictureFile(const QString& path)
{
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray start = file.read(12);
        if (start.startsWith(QByteArray("\xFF\x4F\xFF\x51", 4))
            || start == QByteArray("\0\0\0\x0CjP  \r\n\x87\n", 12))
            return true;
    }
    QByteArray detected;
    PictureFileFormat(path, nullptr, &detected);
    return !detected.isEmpty();
}
}  // namespace

std::vector<OpenProblem> FolderFilesLeftOut(const CDicomDir& imported)
{
    const QString root = imported.GetRootFolder();
    QSet<QString> joined;
    for (size_t p = 0; p < imported.GetPatientCount(); ++p) {
        const CDicomDirPatient* patient = imported.GetPatient(p);
        for (size_t s = 0; patient && s < patient->GetStudyCount(); ++s) {
            const CDicomDirStudy* study = patient->GetStudy(s);
            for (size_t r = 0; study && r < study->GetSeriesCount(); ++r) {
                const CDicomDirSeries* series = study->GetSeries(r);
                for (size_t i = 0; series && i < series->GetImageCount(); ++i)
                    joined.insert(series->GetImageFileName(i));
            }
        }
    }
    std::vector<OpenProblem> left;
    if (root.isEmpty())
        return left;
    QDir dir(root);
    dir.setFilter(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    QStringList names = dir.entryList();
    std::sort(names.begin(), names.end());
    for (const QString& name : names) {
        const QString path = dir.filePath(name);
        const QFileInfo info(path);
        if (joined.contains(name) || CFileNames::IsDirectoryFileName(name) || (info.isDir() && !info.isSymLink()))
            continue;
        QString reason = FileProblem(path);
        if (reason.isEmpty()) {
            // Read as the import read it: by its name a DICOM file, or else perhaps a picture.
            const bool candidate = CFileNames::IsCandidateName(name);
            CDicomHeader header;
            if (candidate && header.ReadHeader(path) && header.GetFileKind() != CDicomHeader::KindImage)
                reason = QStringLiteral("it holds no image");
            else if (IsPictureFile(path))
                reason = QStringLiteral("it is a picture, and a folder opens only the DICOM files in it");
            else if (candidate)
                reason = UnreadableDicomReason();
        } else if (info.isDir()) {
            continue;  // a link to a folder is never followed
        }
        if (!reason.isEmpty())
            left.push_back({path, reason, QString()});
    }
    return left;
}

QString FolderWithoutSeriesReason()
{
    return QStringLiteral("it holds no DICOM series");
}

QString FolderNothingOpenedReason()
{
    return QStringLiteral("none of its DICOM files opened");
}
