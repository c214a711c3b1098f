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

namespace {
bool SavePicture(const QImage& picture, const QString& path, const char* format, int quality)
{
    if (picture.isNull())
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (!picture.save(&file, format, quality)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

FileChooserResult ChooseWithQuality(const FileChooserRequest& request, int& quality)
{
    if (IDocumentDialogs* dialogs = GetDocumentDialogs())
        return dialogs->RunSaveWithQuality(request, quality);
    return ChooseFile(request);
}

void ReportFailures(const QStringList& failed)
{
    if (!failed.isEmpty())
        ShowMessage(exportstr::kWriteFailed, QString::fromLatin1(exportstr::kWriteFailedText).arg(failed.join('\n')),
                    MessageButtons::Ok, MessageIcon::Error);
}
} // namespace

void COrlinDICOMDoc::OnCopyImage()
{
    // What the screen shows: level/window, VOI LUT, padding and the overlay planes.
    const QImage* picture = GetCurrentDisplayBitmap();
    if (picture == nullptr || !PutImageOnClipboard(picture->copy()))
        ShowMessage(exportstr::kClipboardError, QString::fromLatin1(exportstr::kClipboardErrorText), MessageButtons::Ok,
                    MessageIcon::Error);
}

bool COrlinDICOMDoc::CopyAnnotatedFrame(std::uint32_t position)
{
    const QImage picture = RenderAnnotatedFrame(position);
    if (picture.isNull() || !PutImageOnClipboard(picture)) {
        ShowMessage(exportstr::kClipboardError, QString::fromLatin1(exportstr::kClipboardErrorText), MessageButtons::Ok,
                    MessageIcon::Error);
        return false;
    }
    return true;
}

void COrlinDICOMDoc::ExportOneFrame(std::uint32_t position, const QString& path, const char* format, int quality,
                                    QStringList& failed)
{
    const QImage picture = RenderAnnotatedFrame(position);
    if (!SavePicture(picture, path, format, quality))
        failed << QDir::toNativeSeparators(path);
}

void COrlinDICOMDoc::OnExportFrames(bool jpeg)
{
    const QString extension = jpeg ? QStringLiteral("jpg") : QStringLiteral("bmp");
    QString title = GetFileTitleNoExtension(m_pathName);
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
    int quality = 75;
    const FileChooserResult chosen = jpeg ? ChooseWithQuality(request, quality) : ChooseFile(request);
    if (!chosen.accepted || chosen.path().isEmpty())
        return;
    quality = std::clamp(quality, 1, 100);

    const QString chosenPath = chosen.path();
    const QString folder = GetFolderPart(chosenPath);
    const QString name = GetFileNamePart(chosenPath);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    QString base = dot < 0 ? name : name.left(dot);
    WriteProfileString(section, value, folder);
    ReplaceDotsWithUnderscores(base);

    const std::uint32_t frames = m_series.GetFrameCount();
    std::vector<QString> targets;
    for (std::uint32_t i = 0; i < frames; ++i)
        // Joined, never formatted: a "%1" in the user's folder or name is text like any other.
        targets.push_back(frames < 2 ? folder + base + QLatin1Char('.') + extension
                                     : folder + base + QLatin1Char('_') + QString::number(i + 1).rightJustified(4, QLatin1Char('0'))
                                           + QLatin1Char('.') + extension);

    // Existing targets (other than the name the chooser already asked about) are asked about once.
    QStringList existing;
    const QString chosenAbsolute = QFileInfo(chosenPath).absoluteFilePath();
    for (const QString& target : targets)
        if (QFileInfo::exists(target) && QFileInfo(target).absoluteFilePath() != chosenAbsolute)
            existing << QDir::toNativeSeparators(target);
    bool replace = true;
    if (!existing.isEmpty())
        replace = ShowMessage(exportstr::kReplaceExisting,
                              QString::fromLatin1(exportstr::kReplaceExistingText).arg(existing.join('\n')),
                              MessageButtons::YesNo, MessageIcon::Warning)
                  == MessageResult::Yes;

    const QString folderAbsolute = QDir::cleanPath(QDir(folder.isEmpty() ? QStringLiteral(".") : folder).absolutePath());
    QStringList failed;
    for (std::uint32_t i = 0; i < frames; ++i) {
        const QString& target = targets[i];
        if (!replace && existing.contains(QDir::toNativeSeparators(target)))
            continue;
        // Every target stays inside the chosen folder.
        if (QDir::cleanPath(QFileInfo(target).absolutePath()) != folderAbsolute) {
            failed << QDir::toNativeSeparators(target);
            continue;
        }
        ExportOneFrame(i, target, jpeg ? "JPEG" : "BMP", jpeg ? quality : -1, failed);
    }
    ReportFailures(failed);
}

void COrlinDICOMDoc::OnSaveAsImage()
{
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
    int quality = m_imageQuality;
    const FileChooserResult chosen = ChooseWithQuality(request, quality);
    if (!chosen.accepted || chosen.path().isEmpty())
        return;
    quality = std::clamp(quality, 1, 100);
    const QString target = chosen.path();
    // The extension of the file name, not of a dotted folder above it.
    const QString extension = GetPathExtension(target).toLower();
    bool written = false;
    if (extension == QLatin1String(".jp2") || extension == QLatin1String(".j2k")) {
        std::unique_ptr<MCBitmap> dib = RenderAnnotatedFrameDib(GetCurrentFrameIndex());
        written = dib && WriteJpeg2000File(target, *dib, quality);
    } else if (extension == QLatin1String(".tif") || extension == QLatin1String(".tiff")) {
        written = SavePicture(RenderCurrentAnnotatedFrame(), target, "TIFF", -1);
    } else if (extension == QLatin1String(".jpg") || extension == QLatin1String(".jpeg")
               || extension == QLatin1String(".jpe")) {
        written = SavePicture(RenderCurrentAnnotatedFrame(), target, "JPEG", quality);
    } else if (extension == QLatin1String(".bmp")) {
        written = SavePicture(RenderCurrentAnnotatedFrame(), target, "BMP", -1);
    } else if (extension == QLatin1String(".png")) {
        written = SavePicture(RenderCurrentAnnotatedFrame(), target, "PNG", -1);
    } else {
        ShowMessage(exportstr::kUnknownExtension,
                    QString::fromLatin1(exportstr::kUnknownExtensionText).arg(QDir::toNativeSeparators(target)),
                    MessageButtons::Ok, MessageIcon::Error);
        return;
    }
    if (!written)
        ReportFailures(QStringList{QDir::toNativeSeparators(target)});
}
