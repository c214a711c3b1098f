#pragma once

// What the study preview pages through: the images of a DICOMDIR series (one file per position),
// the frames of one file (a series of exactly one image), or the frames of an open document.
// For each position it gives the picture, the header rows of the file behind it, and whether the
// corner texts are drawn.

#include <QImage>
#include <QPointer>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CDicomDirSeries;
class CDicomFile;
class CDicomHeader;
class COrlinDICOMDoc;

// One row of a header list: "%04X, %04X", the dictionary name, the VR, the length ("FFFFFFFF"
// for undefined) and the value text (at most 8188 characters and "...").
struct MCHeaderRow
{
    QString tag;
    QString name;
    QString vr;
    QString length;
    QString value;
};
std::vector<MCHeaderRow> BuildHeaderRows(const CDicomHeader& header);

// What one position shows, made off the window's thread (see MCStudyPreviewSource::Load).
struct StudyPreviewMade
{
    int position = 0;
    QImage picture;
    // Why there is no picture, as a reason clause.
    QString refusal;
    // Series mode: the position's file (null when it did not open). File mode: the file, made by
    // the first work only.
    std::shared_ptr<const CDicomFile> file;
    bool opened = false;
    // File mode: the work that opened the file, and the frames it has to page.
    bool fileOpened = false;
    int count = 0;
    std::vector<MCHeaderRow> rows;
    // The window the corner texts give: the frame's own.
    int32_t windowCentre = 0;
    int32_t windowWidth = 0;
};

// A work of the source, run off the window's thread; once stop is set (a newer position asked,
// the dialog closed) its reads and decode steps stop at their next piece.
using StudyPreviewWork = std::function<StudyPreviewMade(const std::atomic<bool>& stop)>;

class MCStudyPreviewSource
{
public:
    enum Mode
    {
        SeriesMode,
        FileMode,
        DocumentMode,
    };

    // The series must outlive the source; the document is watched and may close.
    explicit MCStudyPreviewSource(const CDicomDirSeries* series);
    explicit MCStudyPreviewSource(COrlinDICOMDoc* document);
    ~MCStudyPreviewSource();

    // False when there is nothing to page through or the header of a series' one image cannot be
    // read. Reads no more than that header: the frames are read off the window's thread.
    bool Init();

    Mode GetMode() const { return m_mode; }
    QString Caption() const { return m_caption; }
    int Count() const { return m_count; }
    int Position() const { return m_position; }

    // Moves to a position (clamped into the range). What is known already is shown at once (the
    // frames of a document, the first frame once made) and an empty work is returned; otherwise
    // the previous picture stays until Take is given what the returned work made. The work
    // touches nothing of the window: it runs on another thread, and may outlive the source.
    //
    // A series of one image: its first frame as a preview; then (FileWork, or the first position
    // after it) its bytes read once as the document weighs them, each frame decoded when shown
    // (only its picture kept); a file the document refuses says why. The files of a larger series
    // are opened one at a time as previews (the first frame alone).
    StudyPreviewWork Load(int position);
    // What a work of Load or FileWork made, for the position it was asked for.
    void Take(StudyPreviewMade& made);
    // A series of one image shows its first frame as a preview reads it (that frame's bytes
    // alone); the work that then reads the file whole, for the other frames and for what the
    // whole file says of them (frames the document would not show). Empty once read, or in the
    // other modes.
    StudyPreviewWork FileWork() const;

    // The display picture of the position; null when there is none (shown black).
    const QImage& Picture() const { return m_picture; }
    // Why the position has no picture, as a reason clause; empty when it has one.
    const QString& Refusal() const { return m_refusal; }
    const std::vector<MCHeaderRow>& HeaderRows() const { return m_rows; }
    // The file whose corner texts are drawn over the picture, the frame and window they describe;
    // null in document mode and after a failed load.
    const CDicomFile* OverlayFile() const { return m_overlay ? m_file.get() : nullptr; }
    int OverlayFrame() const { return m_overlayFrame; }
    int32_t OverlayWindowCentre() const { return m_windowCentre; }
    int32_t OverlayWindowWidth() const { return m_windowWidth; }
    const CDicomFile* File() const { return m_file.get(); }
    // The file whose elements the header rows list: the source's own file, or in document mode the
    // file holding the current frame; null when there is none.
    const CDicomFile* HeaderFile() const;

private:
    Mode m_mode = SeriesMode;
    const CDicomDirSeries* m_series = nullptr;
    QPointer<COrlinDICOMDoc> m_document;
    // File mode: the path of the one image, and whether its first work came back.
    QString m_path;
    bool m_fileMade = false;
    bool m_firstMade = false;
    QImage m_firstPicture;
    QString m_firstRefusal;
    int32_t m_firstCentre = 0;
    int32_t m_firstWidth = 0;
    std::shared_ptr<const CDicomFile> m_file;
    QString m_caption;
    int m_count = 0;
    int m_position = 0;
    QImage m_picture;
    QString m_refusal;
    std::vector<MCHeaderRow> m_rows;
    bool m_overlay = false;
    int m_overlayFrame = 0;
    int32_t m_windowCentre = 0;
    int32_t m_windowWidth = 0;
};
