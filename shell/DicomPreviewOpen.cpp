/*
 * Opens DICOM files for the previews and turns each failure into a reason clause. OpenDicomPreview
 * sets the frame listing, the stop flag and the preview bound on the file, opens it, then clears
 * the bound and the stop flag before returning. MakeDicomThumbnail runs the open, then the
 * whole-file pixel check, then the first-frame bitmap, and asks for a refusal when no picture came
 * out. One function-local watcher is shared by every call and is replaced only through
 * SetDicomPreviewWatcher.
 */
#include "shell/DicomPreviewOpen.h"

#include "document/DisplayRendering.h"
#include "imaging/CDicomFile.h"
#include "document/RefusedPixels.h"
#include "shell/FileProblem.h"

#include <algorithm>
#include <utility>

namespace
{
DicomPreviewWatcher& Watcher()
{
    static DicomPreviewWatcher watcher;
    return watcher;
}
}  // namespace

bool OpenDicomPreview(CDicomFile& file, const QString& path, const std::atomic<bool>* stop, int side)
{
    // Weighed as an open weighs it for a document, so that a file refused there is refused here
    // for the same reason.
    file.SetFramesListed(true);
    file.SetReadStop(stop);
    // A negative side is treated as 0, the value passed when no bound is wanted.
    file.SetPreviewBound(uint32_t(std::max(side, 0)), uint32_t(std::max(side, 0)));
    const bool opened = file.OpenPreview(path);
    // The bound and the stop flag are reset on success and on failure alike, so later reads of
    // this file are neither bounded nor stopped by this preview's flag.
    file.SetPreviewBound(0, 0);
    file.SetReadStop(nullptr);
    if (!opened)
        return false;
    if (Watcher())
        Watcher()(file);
    return true;
}

QString DicomPreviewRefusal(const CDicomFile& file, const QString& path, bool opened, uint32_t frame)
{
    // Reasons are tried in this order: a problem with the file on disk, then the open's own
    // refusal, then the pixel reason, and only then the generic unreadable text.
    if (!opened) {
        const QString problem = FileProblem(path);
        if (!problem.isEmpty())
            return problem;
        if (!file.GetOpenRefusal().isEmpty())
            return AsReasonClause(file.GetOpenRefusal());
        const QString reason = file.GetUnshownPixelsReason();
        return reason.isEmpty() ? UnreadableDicomReason() : AsReasonClause(reason);
    }
    if (file.GetFileKind() != CDicomHeader::KindImage)
        return QStringLiteral("it holds no image");
    // Frame 0 is asked for its unshown-pixels reason and later frames for the refused-pixels
    // reason; the message counts frames from 1, so frame 2 reads "its frame 3".
    const QString reason = frame == 0 ? file.GetUnshownPixelsReason() : file.GetRefusedPixelsReason();
    if (!reason.isEmpty())
        return AsReasonClause(reason);
    return frame == 0 ? QStringLiteral("its first frame could not be decoded")
                      : QStringLiteral("its frame %1 could not be decoded").arg(frame + 1);
}

QString WholeFilePixelsRefusal(const CDicomFile& preview, const QString& path, const std::atomic<bool>* stop)
{
    // Only a file that declares more than one frame and whose Pixel Data (7FE0,0010) has child
    // items is reopened whole; any other file gives an empty clause at once.
    const CDicomTag* pixel = preview.FindTag(0x7FE0, 0x0010);
    if (preview.GetDeclaredFrameCount() <= 1 || pixel == nullptr || pixel->GetChildCount() == 0)
        return QString();
    CDicomFile whole;
    whole.SetFramesListed(true);
    whole.SetReadStop(stop);
    // When the whole open fails without a refusal text, the result is empty, so the caller goes on
    // with the preview's first frame.
    if (!whole.OpenLazy(path, false))
        return whole.GetOpenRefusal().isEmpty() ? QString() : AsReasonClause(whole.GetOpenRefusal());
    const QString reason = whole.GetRefusedPixelsReason();
    return reason.isEmpty() ? QString() : AsReasonClause(reason);
}

DicomThumbnail MakeDicomThumbnail(const QString& path, int side, const std::atomic<bool>* stop)
{
    DicomThumbnail made;
    CDicomFile file;
    const bool opened = OpenDicomPreview(file, path, stop, side);
    // The whole-file check runs only when the preview opened, and its refusal overrides any
    // picture.
    const QString whole = opened ? WholeFilePixelsRefusal(file, path, stop) : QString();
    if (!whole.isEmpty()) {
        made.refusal = whole;
        return made;
    }
    if (opened && file.GetFileKind() == CDicomHeader::KindImage) {
        if (const MCImage* frame = file.GetFrame(0)) {
            // The picture is kept only when MakeThumbnailBitmap succeeds; otherwise it stays null
            // and a refusal is filled in below.
            QImage picture(side, side, QImage::Format_RGB32);
            if (MakeThumbnailBitmap(&file, frame, picture, side))
                made.picture = picture;
        }
    }
    if (made.picture.isNull())
        made.refusal = DicomPreviewRefusal(file, path, opened);
    return made;
}

DicomPreviewWatcher SetDicomPreviewWatcher(DicomPreviewWatcher watcher)
{
    // Returns the previous watcher, so a test can put it back afterwards.
    return std::exchange(Watcher(), std::move(watcher));
}
