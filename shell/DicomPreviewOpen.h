#pragma once

// How the previews open a DICOM file: the open dialog's, the DICOMDIR browser's and the study
// preview of a series of several images. Each shows the first frame, and only it is decoded.

#include <QString>

#include <functional>

class CDicomFile;

// CDicomFile::OpenPreview; the watcher, when one is set, then sees the file that opened.
bool OpenDicomPreview(CDicomFile& file, const QString& path);

// Tests watch what each preview holds once open (an empty function watches nothing); returns the
// previous watcher.
using DicomPreviewWatcher = std::function<void(const CDicomFile& file)>;
DicomPreviewWatcher SetDicomPreviewWatcher(DicomPreviewWatcher watcher);
