#include "shell/FilePreviewFacts.h"

#include "dicom/CFileDate.h"
#include "document/DisplayRendering.h"
#include "document/RefusedPixels.h"
#include "imaging/CDicomFile.h"
#include "imaging/ImagingLayer.h"
#include "imaging/MCImage.h"
#include "imaging/PictureFiles.h"
#include "platform/RegularFile.h"
#include "shell/DicomPreviewOpen.h"
#include "shell/FileProblem.h"

#include <QFileInfo>
#include <QImageReader>

using namespace previewlabels;

QStringList CollectSelectedNames(const QString& text)
{
    if (!text.startsWith(QLatin1Char('"')))
        return text.isEmpty() ? QStringList() : QStringList{text};
    QStringList names;
    qsizetype open = -1;
    for (qsizetype i = 0; i < text.size(); ++i)
    {
        if (text[i] != QLatin1Char('"'))
            continue;
        if (open < 0)
        {
            open = i;
            continue;
        }
        if (i + 1 == text.size() || text[i + 1] == QLatin1Char(' '))
        {
            names << text.mid(open + 1, i - open - 1);
            open = -1;
        }
    }
    return names;
}

QString MemoryFigureText(double megabytes)
{
    return QString::asprintf("%.2fMB", megabytes);
}

namespace
{
QString SizeText(const QString& path)
{
    return QStringLiteral("%1 %2KB").arg(kSize).arg(QFileInfo(path).size() / 1024);
}

QString DateText(const QString& path)
{
    CFileDate date;
    return date.ReadModificationTime(path) ? kDate + QLatin1Char(' ') + date.Format(4) : kDate;
}

QString ValueText(const CDicomFile& file, uint16_t group, uint16_t element, bool* found)
{
    const CDicomTag* tag = file.FindTag(group, element);
    *found = tag != nullptr;
    if (!tag)
        return QString();
    // The padding to even length is no part of the value.
    QString text = tag->GetValueText(file.GetSpecificCharacterSet());
    while (text.endsWith(QLatin1Char(' ')) || text.endsWith(QChar(0)))
        text.chop(1);
    return text;
}

QImage Thumbnail(const CDicomHeader* header, const MCImage* image)
{
    QImage bitmap;
    if (!image || !MakeThumbnailBitmap(header, image, bitmap, FilePreviewFacts::kPreviewSide))
        return QImage();
    return bitmap;
}
}  // namespace

FilePreviewFacts ReadFilePreviewFacts(const QStringList& paths, bool icons, const std::atomic<bool>* stop)
{
    const auto stopped = [stop] { return stop != nullptr && stop->load(std::memory_order_relaxed); };
    FilePreviewFacts facts;
    if (paths.isEmpty() || paths.front().isEmpty())
        return facts;

    const QString first = paths.front();
    // The extension of the file name itself: a "." in a folder name says nothing.
    const QString extension = QFileInfo(first).suffix().toLower();
    const bool regular = IsRegularFile(first);
    if (icons)
    {
        // The picture the viewer opens, read by the same entry as an open (a FIFO or a device is
        // never handed to it); a reader that scales while decoding (a JPEG's scaled decode, JPEG
        // 2000's resolution levels) makes no more than covers the preview.
        const PictureFile picture = ReadPictureFile(
            first, QSize(FilePreviewFacts::kPreviewSide, FilePreviewFacts::kPreviewSide), 0, stop);
        if (stopped())
            return facts;
        if (picture.image)
        {
            facts.kind = picture.kind == PictureKind::Jpeg2000 ? FilePreviewFacts::Jpeg2000 : FilePreviewFacts::Picture;
            facts.size = SizeText(first);
            facts.date = DateText(first);
            facts.preview = Thumbnail(nullptr, picture.image.get());
            return facts;
        }
        if (picture.kind != PictureKind::None)
        {
            // A picture refused says why under its empty frame.
            facts.refusal = picture.refusal.isEmpty() ? NotReadableReason() : AsReasonClause(picture.refusal);
            return facts;
        }
    }
    else
    {
        // A FIFO or a device is never handed to the picture reader: it would wait on it for good. A
        // picture is weighed against its bytes before the reader is given it.
        const QByteArray format = regular ? PictureFileFormat(first) : QByteArray();
        const QSize pictureSize = format.isEmpty() ? QSize() : QImageReader(first, format).size();
        if (pictureSize.width() > 0 && pictureSize.height() > 0)
        {
            facts.kind = FilePreviewFacts::Picture;
            facts.size = SizeText(first);
            facts.date = DateText(first);
            return facts;
        }
        if (extension == QLatin1String("jp2") || extension == QLatin1String("j2k"))
        {
            std::unique_ptr<MCImage> image = ReadJpeg2000File(first);
            if (!image)
                return facts;
            facts.kind = FilePreviewFacts::Jpeg2000;
            facts.size = SizeText(first);
            facts.date = DateText(first);
            return facts;
        }
    }

    auto file = std::make_unique<CDicomFile>();
    file->SetFramesListed(true);
    facts.filePath = first;
    facts.headerReadable = file->ReadHeader(first);
    if (facts.headerReadable)
    {
        facts.kind = FilePreviewFacts::Dicom;
        // Each file weighed as an open for a document weighs it: the figure of a file refused for
        // its weight is the one its refusal names.
        double bytes = 0;
        if (paths.size() < 2 || file->GetFileKind() != CDicomHeader::KindNone)
            bytes = double(CDicomFile::WeighFile(first, stop));
        if (paths.size() >= 2)
        {
            // Every file of the selection that has a header, the first one read above.
            for (qsizetype i = 1; i < paths.size() && !stopped(); ++i)
            {
                CDicomFile header;
                if (header.ReadHeader(paths[i]) && header.GetFileKind() != CDicomHeader::KindNone)
                    bytes += double(CDicomFile::WeighFile(paths[i], stop));
            }
        }
        facts.requiredMB = bytes / 1048576.0;
        facts.showRequired = true;
        facts.size = QStringLiteral("%1 %2KB").arg(kSize).arg(file->GetFileSize() / 1024);
        bool found = false;
        const QString name = ValueText(*file, 0x0010, 0x0010, &found);
        if (found)
            facts.patientName = name;
        const QString date = ValueText(*file, 0x0008, 0x0020, &found);
        if (found)
            facts.date = kDate + QLatin1Char(' ') + date;
        const QString modality = ValueText(*file, 0x0008, 0x0060, &found);
        if (found)
            facts.modality = kModality + QLatin1Char(' ') + modality;
        const QString studyId = ValueText(*file, 0x0020, 0x0010, &found);
        if (found)
            facts.studyId = kStudyId + QLatin1Char(' ') + studyId;
        facts.frames = QStringLiteral("Frames : %1").arg(file->GetFrameCount());
        if (icons && file->GetFileKind() == CDicomHeader::KindImage && !stopped())
        {
            CDicomFile preview;
            const bool opened = OpenDicomPreview(preview, first, stop, FilePreviewFacts::kPreviewSide);
            const QString whole = opened ? WholeFilePixelsRefusal(preview, first, stop) : QString();
            if (opened && whole.isEmpty())
                facts.preview = Thumbnail(&preview, preview.GetFrame(0));
            if (facts.preview.isNull())
                facts.refusal = whole.isEmpty() ? DicomPreviewRefusal(preview, first, opened) : whole;
            // A file that no open reads (its pixel data cut short, say) shows none of its header's
            // figures beside the words that say so.
            if (!opened && facts.refusal == UnreadableDicomReason())
            {
                facts.patientName = kPatientName;
                facts.studyId = kStudyId;
                facts.date = kDate;
                facts.modality = kModality;
                facts.frames = kFrames;
                facts.size = kSize;
                // Of a selection of several, the figure is the selection's.
                if (paths.size() < 2)
                {
                    facts.requiredMB = 0;
                    facts.showRequired = false;
                }
            }
        }
    }
    else if (icons && regular)
    {
        // What opening it would say of it.
        const QString syntax = file->GetReadRefusal();
        facts.refusal = syntax.isEmpty() ? NotReadableReason() : syntax;
    }
    facts.file = std::move(file);
    return facts;
}
