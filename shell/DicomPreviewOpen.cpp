#include "shell/DicomPreviewOpen.h"

#include "imaging/CDicomFile.h"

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

DicomPreviewWatcher SetDicomPreviewWatcher(DicomPreviewWatcher watcher)
{
    return std::exchange(Watcher(), std::move(watcher));
}
