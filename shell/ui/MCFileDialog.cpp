/*
 * Builds a non-native open dialog with an extra panel of facts about the first selected file, and
 * keeps the last DICOM file it read so a caller can reuse its header. A click on a file sends
 * currentChanged and a change of the file-name field, and both reach OnSelectionSignal. That
 * method skips a selection it has already handled, and OnFileNameChange resets the panel and
 * starts the read through PreviewWork. ShowFacts fills the panel from the result and starts the
 * blink timer when usable memory does not exceed the required memory. The icons check box is read
 * from the profile at construction and written back at destruction.
 */
#include "shell/ui/MCFileDialog.h"

#include "imaging/CDicomFile.h"
#include "elements/ui/ElementDialogs.h"
#include "services/FileChooser.h"
#include "services/MemoryInfo.h"
#include "services/Profile.h"
#include "services/ui/MCFavoritesButton.h"
#include "services/ui/MCFileDialogColumns.h"
#include "shell/PreviewWork.h"
#include "shell/ui/PreviewReasonLine.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

namespace
{
const QString kSettings = QStringLiteral("Settings");
// One value serves reading and writing, so the choice survives a restart.
const QString kPreviewIcons = QStringLiteral("PreviewIcons");

// Names the label "ctl" plus the id, so that Fact(id) can find it again by name: MakeLabel(panel,
// 1750) gives "ctl1750".
QLabel* MakeLabel(QWidget* parent, int id)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("ctl%1").arg(id));
    return label;
}

}  // namespace

// Each entry is a shown name with its patterns. The Tiff entry also matches ".tiff", and the JPEG
// entry matches all three extensions it names.
QStringList MCFileDialog::OpenFileFilters()
{
    // "*.*" matches every name, as it does on the platform the names come from.
    return {FileFilter(QStringLiteral("All Files (*.*)"), QStringLiteral("*")),
            FileFilter(QStringLiteral("Bitmap Files (*.bmp)"), QStringLiteral("*.bmp")),
            FileFilter(QStringLiteral("JPEG Files (*.jpg,*.jpe,*.jpeg)"), QStringLiteral("*.jpg *.jpe *.jpeg")),
            FileFilter(QStringLiteral("Photoshop Files (*.psd)"), QStringLiteral("*.psd")),
            FileFilter(QStringLiteral("Tiff Files (*.tif)"), QStringLiteral("*.tif *.tiff")),
            FileFilter(QStringLiteral("PNG Files (*.png)"), QStringLiteral("*.png")),
            FileFilter(QStringLiteral("CompuServe GIF Files (*.gif)"), QStringLiteral("*.gif")),
            FileFilter(QStringLiteral("JPEG2000 Files (*.jp2,j2k)"), QStringLiteral("*.jp2 *.j2k"))};
}

// A square of kPreviewSide on each side, filled dark grey, with a light grey border and both
// diagonals. The far edge is width() - 1 because pixel indices run from 0 to side - 1.
QImage MCFileDialog::PlaceholderImage()
{
    QImage image(FilePreviewFacts::kPreviewSide, FilePreviewFacts::kPreviewSide, QImage::Format_RGB32);
    image.fill(QColor(64, 64, 64));
    QPainter painter(&image);
    painter.setPen(QColor(160, 160, 160));
    painter.drawRect(0, 0, image.width() - 1, image.height() - 1);
    painter.drawLine(0, 0, image.width() - 1, image.height() - 1);
    painter.drawLine(0, image.height() - 1, image.width() - 1, 0);
    return image;
}

MCFileDialog::MCFileDialog(const QStringList& filters, const QString& folder, QWidget* parent)
    : QFileDialog(parent, QStringLiteral("Open"), folder), m_work(new PreviewWork(this))
{
    // The panel is added to layout(), and the name field is found as "fileNameEdit". Both exist
    // only in Qt's own widget dialog, not in a native one.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setOption(QFileDialog::ReadOnly, true);
    setFileMode(QFileDialog::ExistingFiles);
    setAcceptMode(QFileDialog::AcceptOpen);
    // Its filters are FileFilter()s: their names are what shows.
    setOption(QFileDialog::HideNameFilterDetails, true);
    setNameFilters(filters);

    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("ctl737"));
    auto* grid = new QGridLayout(panel);
    m_icons = new QCheckBox(QStringLiteral("Enable Icons"), panel);
    m_icons->setObjectName(QStringLiteral("ctl1753"));
    // With no stored value the default of 1 applies, so icons start enabled.
    m_icons->setChecked(GetProfileInt(kSettings, kPreviewIcons, 1) != 0);
    m_preview = MakeLabel(panel, 1228);
    // The label is one pixel larger than the preview on each side, so the border of the
    // placeholder is not clipped.
    m_preview->setFixedSize(FilePreviewFacts::kPreviewSide + 2, FilePreviewFacts::kPreviewSide + 2);
    m_preview->setAlignment(Qt::AlignCenter);
    // Why a refused file shows no preview, under it.
    m_reason = MakePreviewReasonLine(panel, m_preview->width());
    m_header = new QPushButton(QStringLiteral("View Header..."), panel);
    m_header->setObjectName(QStringLiteral("ctl1748"));
    // Enabled once a DICOM file of the selection was read.
    m_header->setEnabled(false);
    // The click checks the remembered file again, because the button's state and the remembered
    // file are set at different moments.
    connect(m_header, &QPushButton::clicked, this, [this] {
        if (m_file && m_fileReadable)
            RunElementListDialog(this, m_file.get(), m_filePath);
    });
    m_patient = MakeLabel(panel, 1750);
    m_studyId = MakeLabel(panel, 1751);
    m_date = MakeLabel(panel, 1752);
    m_modality = MakeLabel(panel, 1022);
    m_frames = MakeLabel(panel, 1030);
    m_size = MakeLabel(panel, 1433);
    m_required = MakeLabel(panel, 1635);
    m_available = MakeLabel(panel, 1634);
    // The preview spans rows 0 to 5 of column 0, with the refusal reason below it in row 6. Column
    // 1 holds the file facts, and columns 2 and 3 hold the memory figures, the check box and the
    // header button.
    grid->addWidget(m_preview, 0, 0, 6, 1);
    grid->addWidget(m_reason, 6, 0, 1, 1, Qt::AlignTop);
    grid->addWidget(m_patient, 0, 1);
    grid->addWidget(m_studyId, 1, 1);
    grid->addWidget(m_date, 2, 1);
    grid->addWidget(m_modality, 3, 1);
    grid->addWidget(m_frames, 4, 1);
    grid->addWidget(m_size, 5, 1);
    grid->addWidget(new QLabel(QStringLiteral("Memory required:"), panel), 0, 2);
    grid->addWidget(m_required, 0, 3);
    grid->addWidget(new QLabel(QStringLiteral("Memory available:"), panel), 1, 2);
    grid->addWidget(m_available, 1, 3);
    grid->addWidget(m_icons, 2, 2, 1, 2);
    grid->addWidget(m_header, 3, 2, 1, 2);
    // The panel goes into a new row of the dialog's own grid, across all its columns. If the
    // layout is not a grid, the panel is not placed.
    if (auto* outer = qobject_cast<QGridLayout*>(layout()))
        outer->addWidget(panel, outer->rowCount(), 0, 1, outer->columnCount());

    // The usable memory is shown once, at construction, and is not refreshed later.
    m_available->setText(MemoryFigureText(GetUsableMemoryMB()));
    m_favorites = AddFavoritesButton(this);
    new MCFileDialogColumns(this);
    m_blink.setInterval(330);
    connect(&m_blink, &QTimer::timeout, this, &MCFileDialog::OnBlink);
    // Toggling the icons calls OnFileNameChange directly. OnSelectionSignal would skip the call,
    // because the directory and the field text have not changed.
    connect(m_icons, &QCheckBox::toggled, this, [this] { OnFileNameChange(); });
    connect(this, &QFileDialog::currentChanged, this, &MCFileDialog::OnSelectionSignal);
    if (auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        connect(edit, &QLineEdit::textChanged, this, &MCFileDialog::OnSelectionSignal);
    // Fills the labels with their captions and the placeholder before any file is selected.
    ResetFacts();
}

MCFileDialog::~MCFileDialog()
{
    // m_icons is still alive here, because Qt deletes child widgets in the base destructor, after
    // this body has run.
    WriteProfileInt(kSettings, kPreviewIcons, m_icons->isChecked() ? 1 : 0);
}

QLabel* MCFileDialog::Fact(int controlId) const
{
    // Finds only labels: Fact(1753) returns null, because "ctl1753" is the check box and not a
    // QLabel.
    return findChild<QLabel*>(QStringLiteral("ctl%1").arg(controlId));
}

// Labels go back to their captions, not to empty text, and only the required figure is cleared.
// The remembered file (m_file) is left as it is.
void MCFileDialog::ResetFacts()
{
    using namespace previewlabels;
    m_patient->setText(kPatientName);
    m_size->setText(kSize);
    m_date->setText(kDate);
    m_modality->setText(kModality);
    m_studyId->setText(kStudyId);
    m_frames->setText(kFrames);
    m_required->clear();
    m_preview->setPixmap(QPixmap::fromImage(PlaceholderImage()));
    ShowPreviewReason(m_reason, QString());
}

void MCFileDialog::OnSelectionSignal()
{
    const auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    // The directory and the field text are joined with '\n', so that one string cannot run into
    // the other. A key equal to the last one handled means the selection has already been read.
    const QString key = directory().absolutePath() + QLatin1Char('\n') + (edit ? edit->text() : QString());
    if (key == m_lastSelection)
        return;
    OnFileNameChange();
}

void MCFileDialog::OnFileNameChange()
{
    {
        const auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        // The key is recorded before anything else. The second signal of the same click then
        // matches it in OnSelectionSignal and is skipped.
        m_lastSelection = directory().absolutePath() + QLatin1Char('\n') + (edit ? edit->text() : QString());
    }
    ResetFacts();
    m_header->setEnabled(false);
    // Setting the required figure to zero stops OnBlink from writing the figure back after the
    // timer stops.
    m_requiredMB = 0;
    m_blink.stop();
    const auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    const QStringList names = CollectSelectedNames(edit ? edit->text() : QString());
    // With no names in the field, the worker is told to Drop and the panel keeps its captions.
    if (names.isEmpty()) {
        m_work->Drop();
        return;
    }
    QStringList paths;
    for (const QString& name : names)
        paths << directory().absoluteFilePath(name);

    // What the first file was like before its header is read.
    const QFileInfo before(paths.front());
    // The size and time are taken before the read. HeaderReadOf later compares them with the file
    // on disk, so a file that changes during or after the read no longer matches.
    const qint64 size = before.size();
    const QDateTime modified = before.lastModified();
    const bool icons = m_icons->isChecked();
    // Off the window's thread: a frame may take seconds, and a newer selection supersedes it.
    m_work->Run<FilePreviewFacts>(
        [paths, icons](const std::atomic<bool>& stop) { return ReadFilePreviewFacts(paths, icons, &stop); },
        [this, size, modified](FilePreviewFacts& facts) { ShowFacts(facts, size, modified); });
}

void MCFileDialog::ShowFacts(FilePreviewFacts& facts, qint64 size, const QDateTime& modified)
{
    // The refusal reason is shown before the early return, so a refused file still explains why it
    // has no preview.
    ShowPreviewReason(m_reason, facts.refusal);
    // When nothing was recognised and no file came back, the labels keep the captions set by
    // ResetFacts.
    if (facts.kind == FilePreviewFacts::None && !facts.file)
        return;
    m_patient->setText(facts.patientName);
    m_studyId->setText(facts.studyId);
    m_date->setText(facts.date);
    m_modality->setText(facts.modality);
    m_frames->setText(facts.frames);
    m_size->setText(facts.size);
    if (!facts.preview.isNull())
        m_preview->setPixmap(QPixmap::fromImage(facts.preview));
    // Only a DICOM file of this selection that was read has a header to show.
    m_header->setEnabled(facts.file != nullptr && facts.headerReadable);
    // The remembered file is replaced only when this read produced one. Otherwise the previous
    // file and its path, size and time stay.
    if (facts.file)
    {
        m_file = std::move(facts.file);
        m_filePath = facts.filePath;
        m_fileReadable = facts.headerReadable;
        m_fileSize = size;
        m_fileModified = modified;
    }
    if (facts.showRequired)
    {
        m_requiredMB = facts.requiredMB;
        m_required->setText(MemoryFigureText(m_requiredMB));
        // The figure blinks when usable memory is at most the need: usable 512 with required 512
        // blinks, and usable 513 does not.
        if (GetUsableMemoryMB() <= m_requiredMB)
            m_blink.start();
    }
}

bool MCFileDialog::IsPreviewPending() const
{
    return m_work->IsPending();
}

std::shared_ptr<const CDicomHeader> MCFileDialog::HeaderReadOf(const QString& path) const
{
    // A file that was not read whole has no header to reuse, whatever the path is.
    if (!m_file || !m_fileReadable || path.isEmpty())
        return nullptr;
    const QFileInfo now(path);
    // Paths are compared in absolute form, so a relative spelling of the same file still matches.
    // The size and modification time must equal the values taken just before the read.
    if (now.absoluteFilePath() != QFileInfo(m_filePath).absoluteFilePath() || now.size() != m_fileSize
        || now.lastModified() != m_fileModified)
        return nullptr;
    // The shared_ptr to the file converts to one of its header type, so the caller shares
    // ownership of the remembered file.
    return m_file;
}

void MCFileDialog::OnBlink()
{
    // With no figure required, for example after a reset, the timer ticks but changes nothing.
    if (m_requiredMB <= 0)
        return;
    // Each tick alternates between the figure and empty text, so the figure shows for 330 ms and
    // is hidden for 330 ms.
    if (m_required->text().isEmpty())
        m_required->setText(MemoryFigureText(m_requiredMB));
    else
        m_required->clear();
}
