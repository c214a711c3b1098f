// Clipboard and picture export. Existing targets of a multi-frame export are asked about once,
// declined files are left as they are, each file is written aside and put in place only when
// complete, and every failure is reported.

#include "document/COrlinDICOMDoc.h"

#include "dicom/DicomUtil.h"
#include "document/DocumentDialogs.h"
#include "document/ExportStrings.h"
#include "document/MCFrameState.h"
#include "document/MCLayer.h"
#include "imaging/CDicomFile.h"
#include "imaging/MCBitmap.h"
#include "imaging/PictureFiles.h"
#include "services/FileChooser.h"
#include "services/MessageBox.h"
#include "services/Profile.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <unistd.h>

namespace {
// `reason` gets the writer's words when nothing was written.
bool SavePicture(const QImage& picture, const QString& path, const char* format, int quality, QString& reason)
{
    // A null picture fails before any file is opened, so an existing target is never touched.
    if (picture.isNull()) {
        reason = QString::fromLatin1(exportstr::kNotEncodedText);
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the path only on commit, so a failed write
    // leaves any old file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        reason = file.errorString();
        return false;
    }
    if (!picture.save(&file, format, quality)) {
        // The file's own error is preferred when it has one; otherwise the failure is taken to be
        // in encoding. cancelWriting drops the temporary.
        reason = file.error() != QFileDevice::NoError ? file.errorString()
                                                      : QString::fromLatin1(exportstr::kNotEncodedText);
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        reason = file.errorString();
        return false;
    }
    return true;
}

FileChooserResult ChooseWithQuality(const FileChooserRequest& request, int& quality)
{
    // The dialog-based chooser may change quality; the plain chooser leaves it as it was.
    if (IDocumentDialogs* dialogs = GetDocumentDialogs())
        return dialogs->RunSaveWithQuality(request, quality);
    return ChooseFile(request);
}

// Pairs one unwritten target with the reason shown for it.
struct WriteFailure
{
    QString path;
    QString reason;
};

// Why nothing could be written at `path`: what stands in the way in its folder when that is the
// cause (it is the same for every file of an export), else the writer's own words.
QString WhyNotWritten(const QString& path, const QString& writerWords)
{
    const QFileInfo target(path);
    const QString folder = QDir::cleanPath(target.absolutePath());
    QString probe = folder;
    // The loop walks up to the nearest existing ancestor and stops at the root, where path()
    // returns the same string. For /a/b/c with only /a present, the probe is /a. If /a is a file,
    // the message is that it is not a folder; otherwise it is that /a/b/c is missing.
    while (!QFileInfo::exists(probe)) {
        const QString up = QFileInfo(probe).path();
        if (up == probe)
            break;
        probe = up;
    }
    const auto text = [](const char* format, const QString& name) {
        return QString::fromLatin1(format).arg(QDir::toNativeSeparators(name));
    };
    if (QFileInfo::exists(probe) && !QFileInfo(probe).isDir())
        return text(exportstr::kNotAFolderText, probe);
    if (probe != folder)
        return text(exportstr::kNoFolderText, folder);
    if (target.isDir())
        return text(exportstr::kIsAFolderText, path);
    // Lack of permission is named only when access fails with EACCES; any other errno falls
    // through to the writer's words.
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0 && errno == EACCES)
        return text(exportstr::kNoPermissionText, folder);
    if (writerWords.isEmpty())
        return QString::fromLatin1(exportstr::kNoReasonText);
    // The writer's words are capitalized and end with a period, so "permission denied" becomes
    // "Permission denied.".
    QString words = writerWords;
    words[0] = words[0].toUpper();
    return words.endsWith(QLatin1Char('.')) ? words : words + QLatin1Char('.');
}

// The first few of the files a message names and how many more: the box stays small whatever the
// number of frames.
QString FirstNames(const QStringList& paths)
{
    // Eight paths show five names and then the more-files line with 3.
    constexpr qsizetype kNamesShown = 5;
    QStringList names;
    for (qsizetype i = 0; i < paths.size() && i < kNamesShown; ++i)
        names << QDir::toNativeSeparators(paths[i]);
    if (paths.size() > kNamesShown)
        names << QString::fromLatin1(exportstr::kMoreFilesText).arg(paths.size() - kNamesShown);
    return names.join('\n');
}

// The first few names, then each reason once.
void ReportFailures(const std::vector<WriteFailure>& failed)
{
    if (failed.empty())
        return;
    // Every path reaches FirstNames, while reasons are deduplicated and capped at three.
    constexpr qsizetype kReasonsShown = 3;
    QStringList paths;
    QStringList reasons;
    for (const WriteFailure& failure : failed) {
        paths << failure.path;
        if (reasons.size() < kReasonsShown && !reasons.contains(failure.reason))
            reasons << failure.reason;
    }
    // Both at once: a "%2" in a file name is text like any other.
    ShowMessage(exportstr::kWriteFailed,
                QString::fromLatin1(exportstr::kWriteFailedText).arg(FirstNames(paths), reasons.join('\n')),
                MessageButtons::Ok, MessageIcon::Error);
}
} // namespace

void COrlinDICOMDoc::OnCopyImage()
{
    // What the screen shows: level/window, VOI LUT, padding and the overlay planes.
    const QImage* picture = GetCurrentDisplayBitmap();
    // copy() gives the clipboard its own image apart from the displayed bitmap. A null bitmap and
    // a clipboard failure give the same message.
    if (picture == nullptr || !PutImageOnClipboard(picture->copy()))
        ShowMessage(exportstr::kClipboardError, QString::fromLatin1(exportstr::kClipboardErrorText), MessageButtons::Ok,
                    MessageIcon::Error);
}

bool COrlinDICOMDoc::CopyAnnotatedFrame(std::uint32_t position)
{
    // Returns false after the message has been shown, and true once the clipboard holds the
    // picture.
    const QImage picture = RenderAnnotatedFrame(position);
    if (picture.isNull() || !PutImageOnClipboard(picture)) {
        ShowMessage(exportstr::kClipboardError, QString::fromLatin1(exportstr::kClipboardErrorText), MessageButtons::Ok,
                    MessageIcon::Error);
        return false;
    }
    return true;
}

QString COrlinDICOMDoc::ExportOneFrame(std::uint32_t position, const QString& path, const char* format, int quality)
{
    // An empty string means the frame was written; anything else is the reason to report.
    const QImage picture = RenderAnnotatedFrame(position);
    QString why;
    if (SavePicture(picture, path, format, quality, why))
        return QString();
    return WhyNotWritten(path, why);
}

void COrlinDICOMDoc::OnExportFrames(bool jpeg)
{
    const QString extension = jpeg ? QStringLiteral("jpg") : QStringLiteral("bmp");
    QString title = GetFileTitleNoExtension(m_pathName);
    // With no document path, the default name keeps an extension, as in "Untitled.jpg".
    if (title.isEmpty())
        title = QStringLiteral("Untitled.") + extension;
    const QString section = QString::fromLatin1(exportstr::kSettingsSection);
    const QString value = QString::fromLatin1(jpeg ? exportstr::kJpegFolderValue : exportstr::kBmpFolderValue);
    const QString savedFolder = GetProfileString(section, value);

    FileChooserRequest request;
    request.kind = FileChooserRequest::SaveFile;
    request.id = jpeg ? exportstr::kExportJpegChooser : exportstr::kExportBmpChooser;
    request.folder = savedFolder;
    request.fileName = savedFolder.isEmpty() ? title : QDir(savedFolder).filePath(title);
    request.defaultSuffix = extension;
    request.filters = QStringList{jpeg ? QStringLiteral("JPEG File(s) (*.jpg)") : QStringLiteral("Bitmap File(s) (*.bmp)")};
    request.confirmOverwrite = true;
    // JPEG quality starts at 75 and only the JPEG chooser can change it. It is clamped to 1..100,
    // and BMP passes -1 later.
    int quality = 75;
    const FileChooserResult chosen = jpeg ? ChooseWithQuality(request, quality) : ChooseFile(request);
    if (!chosen.accepted || chosen.path().isEmpty())
        return;
    quality = std::clamp(quality, 1, 100);

    const QString chosenPath = chosen.path();
    const QString folder = GetFolderPart(chosenPath);
    const QString name = GetFileNamePart(chosenPath);
    // Only the part after the last dot is cut, so "scan.v2.jpg" gives the base "scan.v2" before
    // ReplaceDotsWithUnderscores runs.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    QString base = dot < 0 ? name : name.left(dot);
    // The folder is remembered before anything is written, even if every write then fails.
    WriteProfileString(section, value, folder);
    ReplaceDotsWithUnderscores(base);

    // One frame gives folder+base+".ext". More frames get a 1-based four-digit suffix: base "ct"
    // with 3 JPEG frames gives ct_0001.jpg to ct_0003.jpg.
    const std::uint32_t frames = m_series.GetFrameCount();
    std::vector<QString> targets;
    for (std::uint32_t i = 0; i < frames; ++i)
        // Joined, never formatted: a "%1" in the user's folder or name is text like any other.
        targets.push_back(frames < 2 ? folder + base + QLatin1Char('.') + extension
                                     : folder + base + QLatin1Char('_') + QString::number(i + 1).rightJustified(4, QLatin1Char('0'))
                                           + QLatin1Char('.') + extension);

    // Existing targets (other than the name the chooser already asked about) are asked about once.
    QStringList existing;
    // The chosen path is left out because the chooser already confirmed overwriting it.
    const QString chosenAbsolute = QFileInfo(chosenPath).absoluteFilePath();
    for (const QString& target : targets)
        if (QFileInfo::exists(target) && QFileInfo(target).absoluteFilePath() != chosenAbsolute)
            existing << target;
    // One answer covers all the other existing files. No skips only those files, and the rest are
    // still written.
    bool replace = true;
    if (!existing.isEmpty())
        replace = ShowMessage(exportstr::kReplaceExisting,
                              QString::fromLatin1(exportstr::kReplaceExistingText).arg(FirstNames(existing)),
                              MessageButtons::YesNo, MessageIcon::Warning)
                  == MessageResult::Yes;

    // An empty folder part means the current directory, against which each target's folder is
    // compared.
    const QString folderAbsolute = QDir::cleanPath(QDir(folder.isEmpty() ? QStringLiteral(".") : folder).absolutePath());
    std::vector<WriteFailure> failed;
    for (std::uint32_t i = 0; i < frames; ++i) {
        const QString& target = targets[i];
        if (!replace && existing.contains(target))
            continue;
        // Every target stays inside the chosen folder.
        if (QDir::cleanPath(QFileInfo(target).absolutePath()) != folderAbsolute) {
            // A target that leaves the folder is recorded as a failure and not written.
            failed.push_back({target, QString::fromLatin1(exportstr::kOutsideFolderText).arg(QDir::toNativeSeparators(target))});
            continue;
        }
        // JPEG uses the clamped quality; BMP passes -1, the writer's default.
        const QString why = ExportOneFrame(i, target, jpeg ? "JPEG" : "BMP", jpeg ? quality : -1);
        if (!why.isEmpty())
            failed.push_back({target, why});
    }
    // Every failure is reported in one message after the loop, and nothing is shown when all files
    // were written.
    ReportFailures(failed);
}

void COrlinDICOMDoc::OnSaveAsImage()
{
    // The chooser opens on the current frame's file folder and title, falling back to "Untitled"
    // when there is no file or title.
    const std::uint32_t current = GetCurrentFrameIndex();
    QString path;
    if (const CDicomFile* file = m_series.GetFileOfFrame(current))
        path = file->GetFilePath();
    if (path.isEmpty())
        path = QStringLiteral("Untitled");
    const QString folder = GetFolderPart(path);
    QString title = GetFileTitleNoExtension(path);
    if (title.isEmpty())
        title = QStringLiteral("Untitled");

    FileChooserRequest request;
    request.kind = FileChooserRequest::SaveFile;
    request.id = exportstr::kSaveAsImageChooser;
    request.folder = folder;
    request.fileName = title;
    request.defaultSuffix = QStringLiteral("bmp");
    request.filters = QStringList{FileFilter(QStringLiteral("Bitmap Files (*.bmp)"), QStringLiteral("*.bmp")),
                                  FileFilter(QStringLiteral("JPEG Files (*.jpg)"), QStringLiteral("*.jpg *.jpe *.jpeg")),
                                  FileFilter(QStringLiteral("Tiff Files (*.tif)"), QStringLiteral("*.tif")),
                                  FileFilter(QStringLiteral("PNG Files (*.png)"), QStringLiteral("*.png")),
                                  FileFilter(QStringLiteral("JPEG2000 Files (*.jp2,j2k)"), QStringLiteral("*.jp2 *.j2k")),
                                  FileFilter(QStringLiteral("All Files (*.*)"), QStringLiteral("*"))};
    request.filterNamesOnly = true;
    request.confirmOverwrite = true;
    // Quality starts from m_imageQuality and is clamped after the chooser; the chosen value is not
    // stored back.
    int quality = m_imageQuality;
    const FileChooserResult chosen = ChooseWithQuality(request, quality);
    if (!chosen.accepted || chosen.path().isEmpty())
        return;
    quality = std::clamp(quality, 1, 100);
    const QString target = chosen.path();
    // The extension of the file name, not of a dotted folder above it.
    const QString extension = GetPathExtension(target).toLower();
    bool written = false;
    QString why;
    // The format is chosen by the lowercased extension. JPEG 2000 goes through a DIB rendering and
    // WriteJpeg2000File, which leaves why empty, so WhyNotWritten falls back to the folder checks
    // or its no-reason text.
    if (extension == QLatin1String(".jp2") || extension == QLatin1String(".j2k")) {
        std::unique_ptr<MCBitmap> dib = RenderAnnotatedFrameDib(GetCurrentFrameIndex());
        written = dib && WriteJpeg2000File(target, *dib, quality);
    } else if (extension == QLatin1String(".tif") || extension == QLatin1String(".tiff")) {
        written = SavePicture(RenderCurrentAnnotatedFrame(), target, "TIFF", -1, why);
    } else if (extension == QLatin1String(".jpg") || extension == QLatin1String(".jpeg")
               || extension == QLatin1String(".jpe")) {
        written = SavePicture(RenderCurrentAnnotatedFrame(), target, "JPEG", quality, why);
    } else if (extension == QLatin1String(".bmp")) {
        written = SavePicture(RenderCurrentAnnotatedFrame(), target, "BMP", -1, why);
    } else if (extension == QLatin1String(".png")) {
        written = SavePicture(RenderCurrentAnnotatedFrame(), target, "PNG", -1, why);
    } else {
        // An extension outside the list, such as ".gif", gets its own message and nothing is
        // written.
        ShowMessage(exportstr::kUnknownExtension,
                    QString::fromLatin1(exportstr::kUnknownExtensionText).arg(QDir::toNativeSeparators(target)),
                    MessageButtons::Ok, MessageIcon::Error);
        return;
    }
    // A single failure goes through the same report as multi-frame export, so the checks on the
    // target's folder still apply.
    if (!written)
        ReportFailures({{target, WhyNotWritten(target, why)}});
}
