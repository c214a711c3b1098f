#pragma once

// How the previews open a DICOM file: the open dialog's, the DICOMDIR browser's and the study
// preview of a series of several images. Each shows the first frame, and only it is decoded.

#include <QString>

#include <cstdint>
#include <functional>

class CDicomFile;

// CDicomFile::OpenPreview; the watcher, when one is set, then sees the file that opened.
bool OpenDicomPreview(CDicomFile& file, const QString& path);

// Why a preview of `path` shows no frame, as a reason clause: what is wrong with the file when
// OpenDicomPreview did not open it, that it holds no image, or the file's own reason for its
// pixels (asked once frame `frame` of the file came back empty).
QString DicomPreviewRefusal(const CDicomFile& file, const QString& path, bool opened, uint32_t frame = 0);

// Tests watch what each preview holds once open (an empty function watches nothing); returns the
// previous watcher.
using DicomPreviewWatcher = std::function<void(const CDicomFile& file)>;
DicomPreviewWatcher SetDicomPreviewWatcher(DicomPreviewWatcher watcher);
