#include "shell/DicomPreviewOpen.h"

#include "imaging/CDicomFile.h"
#include "shell/FileProblem.h"

#include <utility>

namespace
{
DicomPreviewWatcher& Watcher()
{
    static DicomPreviewWatcher watcher;
    return watcher;
}
}  // namespace

bool OpenDicomPreview(CDicomFile& file, const QString& path)
{
    if (!file.OpenPreview(path))
        return false;
    if (Watcher())
        Watcher()(file);
    return true;
}

QString DicomPreviewRefusal(const CDicomFile& file, const QString& path, bool opened, uint32_t frame)
{
    if (!opened) {
        const QString problem = FileProblem(path);
        if (!problem.isEmpty())
            return problem;
        const QString reason = file.GetUnshownPixelsReason();
        return reason.isEmpty() ? QStringLiteral("it is no DICOM file that could be read") : AsReasonClause(reason);
    }
    if (file.GetFileKind() != CDicomHeader::KindImage)
        return QStringLiteral("it holds no image");
    const QString reason = frame == 0 ? file.GetUnshownPixelsReason() : file.GetRefusedPixelsReason();
    if (!reason.isEmpty())
        return AsReasonClause(reason);
    return frame == 0 ? QStringLiteral("its first frame could not be decoded")
                      : QStringLiteral("its frame %1 could not be decoded").arg(frame + 1);
}

DicomPreviewWatcher SetDicomPreviewWatcher(DicomPreviewWatcher watcher)
{
    return std::exchange(Watcher(), std::move(watcher));
}
