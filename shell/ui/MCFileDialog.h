#pragma once

#include "shell/FilePreviewFacts.h"

#include <QDateTime>
#include <QFileDialog>
#include <QImage>
#include <QTimer>

#include <memory>

class CDicomFile;
class CDicomHeader;
class MCFavoritesButton;
class PreviewWork;
class QCheckBox;
class QLabel;
class QPushButton;

// The open-file dialog with preview: while files are selected it shows facts of the first one,
// a 128 x 128 preview, and the memory the selection needs beside the memory the program may use.
// Several files may be chosen; the Favorites button sits beside the navigation buttons.
class MCFileDialog : public QFileDialog
{
    Q_OBJECT

public:
    // The filter of "Open File...".
    static QStringList OpenFileFilters();

    MCFileDialog(const QStringList& filters, const QString& folder, QWidget* parent = nullptr);
    ~MCFileDialog() override;

    // Runs the selection handling for the names of the file-name field.
    void OnFileNameChange();
    // The placeholder picture of the preview.
    static QImage PlaceholderImage();

    QLabel* Preview() const { return m_preview; }
    QLabel* Fact(int controlId) const;
    QCheckBox* IconsBox() const { return m_icons; }
    QPushButton* HeaderButton() const { return m_header; }
    MCFavoritesButton* FavoritesButton() const { return m_favorites; }
    QTimer& BlinkTimer() { return m_blink; }
    double RequiredMB() const { return m_requiredMB; }
    // The facts of the selection are being read (off the window's thread).
    bool IsPreviewPending() const;
    // The DICOM file last read for the facts, or null.
    const CDicomFile* RememberedFile() const { return m_file.get(); }
    // The header read for the facts when it is of this path, was read whole and the file has
    // not changed since (size and modification time); else null.
    std::shared_ptr<const CDicomHeader> HeaderReadOf(const QString& path) const;

private:
    // A click reports the new current file and the new field text: one read for both.
    void OnSelectionSignal();
    void ResetFacts();
    // Shows the facts read of the selection; size and modified: its first file's before the read.
    void ShowFacts(FilePreviewFacts& facts, qint64 size, const QDateTime& modified);
    void OnBlink();

    QCheckBox* m_icons = nullptr;
    QLabel* m_preview = nullptr;
    QPushButton* m_header = nullptr;
    QLabel* m_patient = nullptr;
    QLabel* m_studyId = nullptr;
    QLabel* m_date = nullptr;
    QLabel* m_modality = nullptr;
    QLabel* m_frames = nullptr;
    QLabel* m_size = nullptr;
    QLabel* m_required = nullptr;
    QLabel* m_available = nullptr;
    MCFavoritesButton* m_favorites = nullptr;
    QLabel* m_reason = nullptr;
    PreviewWork* m_work = nullptr;
    QTimer m_blink;
    double m_requiredMB = 0;
    std::shared_ptr<CDicomFile> m_file;
    QString m_filePath;
    // What the file was like just before its header was read.
    bool m_fileReadable = false;
    qint64 m_fileSize = -1;
    QDateTime m_fileModified;
    QString m_lastSelection;
};
