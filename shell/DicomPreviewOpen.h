#pragma once

// How the previews open a DICOM file: the open dialog's, the DICOMDIR browser's and the study
// preview of a series of several images. Each shows the first frame, and only it is decoded.

#include <QImage>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

class CDicomFile;

// CDicomFile::OpenPreview; the watcher, when one is set, then sees the file that opened. Once
// stop is set (a preview superseded) the read and the decode stop at their next piece and it
// fails. A side > 0: the preview is shown within side x side, and a frame that can be decoded at a
// lower resolution (JPEG 2000) is decoded no larger than covers it.
bool OpenDicomPreview(CDicomFile& file, const QString& path, const std::atomic<bool>* stop = nullptr, int side = 0);

// Why a preview of `path` shows no frame, as a reason clause: what is wrong with the file when
// OpenDicomPreview did not open it, that it holds no image, or the file's own reason for its
// pixels (asked once frame `frame` of the file came back empty).
QString DicomPreviewRefusal(const CDicomFile& file, const QString& path, bool opened, uint32_t frame = 0);

// A preview reads the first frame's bytes alone: what the decoder asks of all the frames of a
// compressed file together is weighed on the whole file. Its reason clause when the file's
// frames cannot be shown for it (the document shows them blank), else empty.
QString WholeFilePixelsRefusal(const CDicomFile& preview, const QString& path,
                               const std::atomic<bool>* stop = nullptr);

// The first frame of a DICOM file as a thumbnail of side x side, or why there is none (then the
// picture is null). Touches nothing of the window: previews make it off the window's thread.
struct DicomThumbnail
{
    QImage picture;
    QString refusal;
};
DicomThumbnail MakeDicomThumbnail(const QString& path, int side, const std::atomic<bool>* stop = nullptr);

// Tests watch what each preview holds once open, on the thread that opened it (an empty function
// watches nothing); returns the previous watcher. Set it while no preview is worked out.
using DicomPreviewWatcher = std::function<void(const CDicomFile& file)>;
DicomPreviewWatcher SetDicomPreviewWatcher(DicomPreviewWatcher watcher);
