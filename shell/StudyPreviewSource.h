#pragma once

// What the study preview pages through: the images of a DICOMDIR series (one file per position),
// the frames of one file (a series of exactly one image), or the frames of an open document.
// For each position it gives the picture, the header rows of the file behind it, and whether the
// corner texts are drawn.

#include <QImage>
#include <QPointer>
#include <QString>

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

    // False when there is nothing to page through or a series of one image cannot be opened. A
    // series of one image is opened as opening it opens it: every frame decoded when its memory
    // estimate fits the usable memory, else each frame decoded when shown (only its picture kept).
    // The files of a larger series are opened one at a time as previews (the first frame alone).
    bool Init();

    Mode GetMode() const { return m_mode; }
    QString Caption() const { return m_caption; }
    int Count() const { return m_count; }
    int Position() const { return m_position; }

    // Loads a position (clamped into the range): picture, header rows, overlay.
    void Load(int position);

    // The display picture of the position; null when there is none (shown black).
    const QImage& Picture() const { return m_picture; }
    // Why the position has no picture, as a reason clause; empty when it has one.
    const QString& Refusal() const { return m_refusal; }
    const std::vector<MCHeaderRow>& HeaderRows() const { return m_rows; }
    // The file whose corner texts are drawn over the picture and the frame they describe; null in
    // document mode and after a failed load.
    const CDicomFile* OverlayFile() const { return m_overlay ? m_file.get() : nullptr; }
    int OverlayFrame() const { return m_overlayFrame; }
    const CDicomFile* File() const { return m_file.get(); }
    // The file whose elements the header rows list: the source's own file, or in document mode the
    // file holding the current frame; null when there is none.
    const CDicomFile* HeaderFile() const;

private:
    Mode m_mode = SeriesMode;
    const CDicomDirSeries* m_series = nullptr;
    QPointer<COrlinDICOMDoc> m_document;
    std::unique_ptr<CDicomFile> m_file;
    QString m_caption;
    int m_count = 0;
    int m_position = 0;
    QImage m_picture;
    QString m_refusal;
    std::vector<MCHeaderRow> m_rows;
    bool m_overlay = false;
    int m_overlayFrame = 0;
};
