#pragma once

// What the open-file dialog shows about a selection: facts of its first file (a DICOM file, a
// picture or a JPEG 2000 file), a 128 x 128 preview, and the memory the selection needs.

#include <QImage>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

class CDicomFile;

// The names of a file-name field: one name, or several each between double quotes
// ("a" "b"), a closing quote being followed by a blank or the end.
QStringList CollectSelectedNames(const QString& text);

// The labels shown while nothing is known.
namespace previewlabels
{
inline const QString kPatientName = QStringLiteral("Patient Name");
inline const QString kStudyId = QStringLiteral("Study ID :");
inline const QString kDate = QStringLiteral("Date :");
inline const QString kModality = QStringLiteral("Modality :");
inline const QString kFrames = QStringLiteral("Frames : ");
inline const QString kSize = QStringLiteral("Size :");
}  // namespace previewlabels

struct FilePreviewFacts
{
    enum Kind
    {
        None,
        Picture,
        Dicom,
        Jpeg2000,
    };
    static constexpr int kPreviewSide = 128;

    Kind kind = None;
    QString patientName = previewlabels::kPatientName;
    QString studyId = previewlabels::kStudyId;
    QString date = previewlabels::kDate;
    QString modality = previewlabels::kModality;
    QString frames = previewlabels::kFrames;
    QString size = previewlabels::kSize;
    // Megabytes the selection needs; shown only for a DICOM first file.
    double requiredMB = 0;
    bool showRequired = false;
    // Null: the placeholder.
    QImage preview;
    // Why the first file shows no preview, when it is one the viewer refuses (a reason clause);
    // empty when it shows one or previews were not asked for.
    QString refusal;
    // The DICOM file read for the facts, kept for "View Header..." (null when none was read), and
    // whether it was read.
    std::unique_ptr<CDicomFile> file;
    QString filePath;
    bool headerReadable = false;
};

// The facts of a selection (full paths, in selection order); previews only when icons is set.
// Once stop is set (the selection replaced) the reads stop at their next piece; what is made then
// is not shown.
FilePreviewFacts ReadFilePreviewFacts(const QStringList& paths, bool icons, const std::atomic<bool>* stop = nullptr);

// "%.2fMB".
QString MemoryFigureText(double megabytes);
