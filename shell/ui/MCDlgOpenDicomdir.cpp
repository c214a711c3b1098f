/*
 * Browses a DICOMDIR. The constructor loads the parsed header into a CDicomDir model, fills the
 * tree and wires up the widgets. Each change of tree selection arrives through a queued connection
 * at OnSelChanged. OnSelChanged refills the element list, works out the memory figure, and then
 * calls UpdatePreview and UpdateButtons in that order. The long commands (open series, open file,
 * copy) run synchronously with m_busy set, which greys out commands and stops done() from closing
 * the dialog. Previews are built by a PreviewWork off the window's thread. m_previewPath drops
 * repeated requests, and m_imageNumber is shared by the image edit, the slider and
 * SelectedImagePath.
 */
#include "shell/ui/MCDlgOpenDicomdir.h"

#include "dicom/CDicomDirFileID.h"
#include "dicom/CDicomDirImage.h"
#include "dicom/CDicomDirSeries.h"
#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "document/COrlinDICOMDoc.h"
#include "document/DisplayRendering.h"
#include "document/OpenFailureSaidAfter.h"
#include "document/RefusedPixels.h"
#include "imaging/CDicomFile.h"
#include "elements/ui/ElementDialogs.h"
#include "services/FileChooser.h"
#include "services/Help.h"
#include "services/MemoryInfo.h"
#include "services/MessageBox.h"
#include "services/Profile.h"
#include "shell/DicomDirCopy.h"
#include "shell/DicomPreviewOpen.h"
#include "shell/FileProblem.h"
#include "shell/FilePreviewFacts.h"
#include "shell/MCHiddenProgress.h"
#include "shell/PreviewWork.h"
#include "services/WaitCursor.h"
#include "services/ui/ColumnsWidth.h"
#include "shell/ui/COrlinDICOMApp.h"
#include "shell/ui/MCDlgStudyPreview.h"
#include "shell/ui/MCSliderButton.h"
#include "shell/ui/MCTreeDicomDir.h"
#include "shell/ui/PreviewReasonLine.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QSplitter>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace
{
// Side in pixels of the square preview icon; the preview button is made 8 pixels larger each way,
// and the reason line below it gets that same width.
constexpr int kPreviewSide = 128;

// The picture shown while there is no preview.
QImage PlaceholderPreview()
{
    // A dark square with a lighter frame and one diagonal; with a side of 128 the frame is drawn
    // at (16,16) with size 95 and the diagonal runs from (16,111) to (111,16), corner to corner of
    // the frame.
    QImage image(kPreviewSide, kPreviewSide, QImage::Format_RGB32);
    image.fill(QColor(48, 48, 48));
    QPainter painter(&image);
    painter.setPen(QColor(120, 120, 120));
    painter.drawRect(16, 16, kPreviewSide - 33, kPreviewSide - 33);
    painter.drawLine(16, kPreviewSide - 17, kPreviewSide - 17, 16);
    return image;
}

// Gives the widget the object name "ctl" plus the id, so 1476 becomes "ctl1476", and returns the
// same pointer so creation and naming fit in one assignment.
template <typename T>
T* Named(T* widget, int id)
{
    widget->setObjectName(QStringLiteral("ctl%1").arg(id));
    return widget;
}
} // namespace

// All widgets and layouts are built whatever the arguments; the model, the texts and every signal
// connection come only after the usability check further down.
MCDlgOpenDicomdir::MCDlgOpenDicomdir(COrlinDICOMApp& app, const QString& folder, const CDicomHeader* dicomdirFile,
                                     QWidget* parent)
    : QDialog(parent), m_app(app), m_folder(folder), m_file(dicomdirFile), m_blink(this),
      m_previewWork(new PreviewWork(this))
{
    m_blink.setObjectName(QStringLiteral("blinkTimer"));
    setObjectName(QStringLiteral("dlgOpenDicomdir"));
    m_tree = Named(new MCTreeDicomDir(this), 1476);
    m_elements = Named(new QTreeWidget(this), 1010);
    m_showPreview = Named(new QCheckBox(QStringLiteral("Show Image Preview"), this), 1240);
    m_previewButton = Named(new QToolButton(this), 1228);
    m_openSeries = Named(new QPushButton(QStringLiteral("Open Series"), this), 1478);
    m_previewSeries = Named(new QPushButton(QStringLiteral("Preview Series..."), this), 1481);
    m_openFile = Named(new QPushButton(QStringLiteral("Open File"), this), 1479);
    m_viewHeader = Named(new QPushButton(QStringLiteral("View Header..."), this), 1480);
    m_exportText = Named(new QPushButton(QStringLiteral("Export to text file..."), this), 1165);
    m_copyToFolder = Named(new QPushButton(QStringLiteral("Copy to folder..."), this), 1617);
    auto* done = Named(new QPushButton(QStringLiteral("Done"), this), 1);
    auto* help = Named(new QPushButton(QStringLiteral("Help..."), this), 1367);
    m_required = Named(new QLabel(this), 1635);
    m_available = Named(new QLabel(this), 1634);
    m_calculateMemory = Named(new QCheckBox(QStringLiteral("Calculate memory required"), this), 1604);
    m_imageEdit = Named(new MCSliderButton(this), 1691);

    m_elements->setRootIsDecorated(false);
    m_elements->setSelectionMode(QAbstractItemView::SingleSelection);
    m_elements->setAllColumnsShowFocus(true);
    m_elements->setHeaderLabels({QStringLiteral("Group"), QStringLiteral("Element"), QStringLiteral("Tag Description"),
                                 QStringLiteral("VR"), QStringLiteral("Length"), QStringLiteral("Value")});
    // Starting widths of the six columns, in header order; FillElementList can later widen them.
    const int widths[] = {60, 60, 250, 30, 50, 250};
    for (int c = 0; c < 6; ++c)
        m_elements->setColumnWidth(c, widths[c]);
    m_previewButton->setAutoRaise(true);
    m_previewButton->setIconSize(QSize(kPreviewSide, kPreviewSide));
    m_previewButton->setFixedSize(kPreviewSide + 8, kPreviewSide + 8);
    done->setDefault(true);

    auto* buttons = new QVBoxLayout;
    // The six command buttons stack at the top, then a stretch, the preview block, the image
    // number, the memory figures, another stretch and finally Help and Done at the bottom.
    for (QWidget* w : std::initializer_list<QWidget*>{m_openSeries, m_previewSeries, m_openFile, m_viewHeader,
                                                      m_exportText, m_copyToFolder})
        buttons->addWidget(w);
    buttons->addStretch();
    buttons->addWidget(m_showPreview);
    buttons->addWidget(m_previewButton, 0, Qt::AlignHCenter);
    m_previewReason = MakePreviewReasonLine(this, kPreviewSide + 8);
    buttons->addWidget(m_previewReason, 0, Qt::AlignHCenter);
    auto* number = new QHBoxLayout;
    number->addWidget(new QLabel(QStringLiteral("Image Number:"), this));
    number->addWidget(m_imageEdit);
    buttons->addLayout(number);
    auto* memory = new QGridLayout;
    memory->addWidget(new QLabel(QStringLiteral("Memory required:"), this), 0, 0);
    memory->addWidget(m_required, 0, 1);
    memory->addWidget(new QLabel(QStringLiteral("Memory available:"), this), 1, 0);
    memory->addWidget(m_available, 1, 1);
    buttons->addLayout(memory);
    buttons->addWidget(m_calculateMemory);
    buttons->addStretch();
    buttons->addWidget(help);
    buttons->addWidget(done);

    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(m_tree);
    splitter->addWidget(m_elements);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(splitter, 1);
    layout->addLayout(buttons);
    // Kept so BesideElementList can measure the width the button column takes beside the list.
    m_buttonColumn = buttons;
    resize(900, 620);

    // Start.
    if (m_file == nullptr || m_folder.isEmpty())
        return;
    // Below this point the dialog has a file and a folder; without them it returns earlier with
    // m_usable false and no signals connected, so its widgets do nothing.
    m_usable = true;
    {
        // The wait cursor is scoped to the model load only, not to the widget updates that follow.
        WaitCursor wait;
        m_model.LoadFromHeader(*m_file, m_folder);
    }
    m_preview = PlaceholderPreview();
    m_previewButton->setIcon(QPixmap::fromImage(m_preview));
    m_showPreview->setChecked(true);
    m_tree->SetDicomDir(&m_model, true);
    FillElementList(m_file);
    // The dialog is widened so the element list's columns fit beside the button column.
    WidenForColumns(*this, *m_elements, BesideElementList());
    setWindowTitle(QStringLiteral("%1 (%2)").arg(QStringLiteral("Open DICOMDIR"), m_folder));
    ShowAvailableMemory();
    // The setting defaults to 1, so memory is calculated unless the user turned it off; the
    // toggled handler below writes each change back to the same key.
    m_calculateMemory->setChecked(GetProfileInt(QStringLiteral("Settings"), QStringLiteral("Calculate Memory"), 1) != 0);
    m_imageEdit->setText(QStringLiteral("0"));
    UpdateButtons();

    // OnTimer shows and hides the required figure on every tick, so a started blink gives one
    // on/off cycle every 660 ms.
    m_blink.setInterval(330);
    connect(&m_blink, &QTimer::timeout, this, &MCDlgOpenDicomdir::OnTimer);
    // The tree's own selection handling finishes before anything here reacts.
    connect(m_tree, &QTreeWidget::itemSelectionChanged, this, &MCDlgOpenDicomdir::OnSelChanged, Qt::QueuedConnection);
    connect(m_elements, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* row) { OnListDblClk(row); });
    connect(m_openSeries, &QPushButton::clicked, this, &MCDlgOpenDicomdir::OnOpenSeries);
    connect(m_openFile, &QPushButton::clicked, this, &MCDlgOpenDicomdir::OnOpenFile);
    connect(m_exportText, &QPushButton::clicked, this, &MCDlgOpenDicomdir::OnExportText);
    connect(m_previewSeries, &QPushButton::clicked, this, &MCDlgOpenDicomdir::OnPreviewSeries);
    connect(m_viewHeader, &QPushButton::clicked, this, &MCDlgOpenDicomdir::OnViewHeader);
    connect(m_copyToFolder, &QPushButton::clicked, this, &MCDlgOpenDicomdir::OnCopyToFolder);
    // Toggling the preview box reruns the whole selection handler; with the box unchecked
    // SelectedImagePath is skipped and the pending preview work is dropped.
    connect(m_showPreview, &QCheckBox::toggled, this, &MCDlgOpenDicomdir::OnSelChanged);
    connect(m_calculateMemory, &QCheckBox::toggled, this, [](bool on) {
        WriteProfileInt(QStringLiteral("Settings"), QStringLiteral("Calculate Memory"), on ? 1 : 0);
    });
    // textEdited fires only for typing, not for setText, so the setText calls in OnSelChanged and
    // OnSliderValue do not come back here.
    connect(m_imageEdit, &QLineEdit::textEdited, this, &MCDlgOpenDicomdir::OnImageNumberChange);
    connect(m_imageEdit, &MCSliderButton::sliderValue, this, &MCDlgOpenDicomdir::OnSliderValue);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    connect(help, &QPushButton::clicked, this, [] { ShowHelp(131533); });
}

// accept and reject both end here, so the Done button, Escape and closing the window are all
// refused while m_busy is set.
void MCDlgOpenDicomdir::done(int result)
{
    // Closing waits until an open or a copy has finished.
    if (m_busy)
        return;
    // The timer is stopped so the required label no longer changes once the dialog has closed.
    m_blink.stop();
    QDialog::done(result);
}

bool MCDlgOpenDicomdir::SelectItem(const MCDicomDirItem& item)
{
    // Returns false when the tree has no node for the item. The new selection reaches OnSelChanged
    // through the queued connection, so the list and preview update only once the event loop runs.
    QTreeWidgetItem* treeItem = m_tree->FindItem(item);
    if (treeItem == nullptr)
        return false;
    m_tree->setCurrentItem(treeItem);
    return true;
}

void MCDlgOpenDicomdir::ShowAvailableMemory()
{
    m_available->setText(MemoryFigureText(GetUsableMemoryMB()));
}

void MCDlgOpenDicomdir::FillElementList(const CDicomHeader* header)
{
    // The list is cleared first, so a null header leaves it empty.
    m_elements->clear();
    if (header == nullptr)
        return;
    const QString characterSet = header->GetSpecificCharacterSet();
    QList<QTreeWidgetItem*> rows;
    // Tags the header returns as null are skipped, so the row count can be lower than GetTagCount.
    for (size_t i = 0; i < header->GetTagCount(); ++i) {
        const CDicomTag* tag = header->GetTag(i);
        if (tag == nullptr)
            continue;
        const QString value = tag->GetValueTextCapped(characterSet);
        // 0xFFFFFFFF is DICOM's undefined length, shown in hex rather than as 4294967295.
        const QString length = tag->GetLength() == 0xFFFFFFFFu ? QStringLiteral("FFFFFFFF")
                                                               : QString::number(tag->GetLength());
        // Group and element become four uppercase hex digits, e.g. group 0x0004 gives "0004";
        // OnListDblClk parses these texts back with base 16.
        rows << new QTreeWidgetItem(QStringList{QString::asprintf("%04X", tag->GetGroup()),
                                                QString::asprintf("%04X", tag->GetElement()), tag->GetName(),
                                                tag->GetVR(), length, value});
    }
    // All rows are inserted in one call rather than one at a time.
    m_elements->addTopLevelItems(rows);
    // Columns grow to the long names and UIDs of each record, never shrink while the dialog is open.
    FitColumns(*m_elements, WidestColumn(*this, *m_elements, BesideElementList()));
}

int MCDlgOpenDicomdir::BesideElementList() const
{
    // The layout spacing can be negative when unset, so it is clamped to 0 before being added to
    // the column's hinted width.
    return m_buttonColumn->sizeHint().width() + std::max(0, layout()->spacing());
}

void MCDlgOpenDicomdir::OnSelChanged()
{
    // The memory figure and its blinking are reset before anything else, so neither carries over
    // from the previous selection.
    m_requiredMB = 0.0;
    m_required->clear();
    m_blink.stop();
    const std::optional<MCDicomDirItem> item = m_tree->SelectedItem();
    if (!item) {
        FillElementList(nullptr);
    } else if (item->level == MCDicomDirItem::kRoot) {
        FillElementList(m_file);
        m_imageNumber = 0;
    } else {
        const CDicomDirContent* object = FindLevelObject(m_model, *item);
        const bool calculate = m_calculateMemory->isChecked();
        const auto showRequired = [this](std::uint64_t bytes) {
            // Bytes to MiB, e.g. 3145728 bytes gives 3.0.
            m_requiredMB = double(bytes) / 1048576.0;
            m_required->setText(MemoryFigureText(m_requiredMB));
            // The blink starts only when usable memory does not exceed the requirement. It was
            // stopped above, so a selection that fits leaves the label steady.
            if (GetUsableMemoryMB() <= m_requiredMB)
                m_blink.start();
        };
        if (item->level == MCDicomDirItem::kSeries) {
            CDicomDirSeries* series = FindSeries(m_model, *item);
            // The slider range is 0 to count−1, e.g. 0..11 for twelve images; a missing or empty
            // series gives 0..0.
            m_imageEdit->SetRange(0, series ? std::max(0, int(series->GetImageCount()) - 1) : 0);
            if (calculate && series) {
                WaitCursor wait;
                showRequired(series->GetTotalSize(CDicomFile::WeighedEstimateOf));
            }
            m_imageNumber = 0;
        } else if (item->level == MCDicomDirItem::kImage) {
            CDicomDirImage* image = FindImage(m_model, *item);
            if (calculate && image) {
                WaitCursor wait;
                // The image's own file, weighed as its open weighs it: the figure beside its
                // preview is the one its refusal names. The series' estimate when it does not read.
                std::uint64_t bytes = CDicomFile::WeighedEstimateOf(image->GetFullPath());
                // A zero estimate from the file falls back to the size the model records for the
                // image.
                if (bytes == 0) {
                    // When the image's size is still 0, the owner series' total is computed and
                    // its result discarded; the image's GetSize is read afterwards.
                    if (image->GetSize() == 0 && image->GetOwner())
                        image->GetOwner()->GetTotalSize(CDicomFile::WeighedEstimateOf);
                    bytes = image->GetSize();
                }
                showRequired(bytes);
            }
            // At image level the number shown is the image's index plus one, e.g. index 0 shows 1.
            // At series level m_imageNumber is used by SelectedImagePath as a 0-based index.
            m_imageNumber = item->image + 1;
        } else {
            m_imageNumber = 0;
        }
        // A record that cannot be found clears the element list.
        FillElementList(object ? object->GetRecord() : nullptr);
    }
    m_imageEdit->setText(QString::number(m_imageNumber));
    UpdatePreview();
    UpdateButtons();
}

void MCDlgOpenDicomdir::OnTimer()
{
    // Each tick flips the label between the figure and empty. Turning memory calculation off
    // leaves it empty from the next tick on.
    if (m_required->text().isEmpty() && m_calculateMemory->isChecked())
        m_required->setText(MemoryFigureText(m_requiredMB));
    else
        m_required->clear();
}

void MCDlgOpenDicomdir::UpdateButtons()
{
    // Open Series and Preview Series need a series with at least one image. Open File and View
    // Header need a found image record. Export needs only the DICOMDIR file. Copy needs any found
    // record below the root, except a series with neither images nor other files. All of these
    // except Export are also off while m_busy.
    const std::optional<MCDicomDirItem> item = m_tree->SelectedItem();
    const CDicomDirContent* object = item ? FindLevelObject(m_model, *item) : nullptr;
    const CDicomDirSeries* series =
        item && item->level == MCDicomDirItem::kSeries ? FindSeries(m_model, *item) : nullptr;
    const bool seriesWithImages = series && series->GetImageCount() > 0;
    const bool image = item && item->level == MCDicomDirItem::kImage && object != nullptr;
    m_openSeries->setEnabled(seriesWithImages && !m_busy);
    // The image number edit ignores m_busy and follows only whether the series has images.
    m_imageEdit->setEnabled(seriesWithImages);
    m_openFile->setEnabled(image && !m_busy);
    m_exportText->setEnabled(m_file != nullptr);
    m_previewSeries->setEnabled(seriesWithImages && !m_busy);
    m_viewHeader->setEnabled(image && !m_busy);
    // A series without images or other files has nothing to copy.
    const bool emptySeries = series != nullptr && !seriesWithImages && series->GetOtherFiles().empty();
    // object is non-null only when item holds a value, so item is set whenever it is dereferenced
    // here.
    m_copyToFolder->setEnabled(object != nullptr && item->level != MCDicomDirItem::kRoot && !emptySeries && !m_busy);
}

QString MCDlgOpenDicomdir::SelectedImagePath() const
{
    // At series level the path is the m_imageNumber-th image, counted from 0, and empty when out
    // of range, e.g. number 12 in a twelve-image series. An image gives its own file. Every other
    // level gives an empty path.
    const std::optional<MCDicomDirItem> item = m_tree->SelectedItem();
    if (!item)
        return QString();
    if (item->level == MCDicomDirItem::kSeries) {
        const CDicomDirSeries* series = FindSeries(m_model, *item);
        if (series == nullptr || m_imageNumber < 0 || size_t(m_imageNumber) >= series->GetImageCount())
            return QString();
        const CDicomDirImage* image = series->GetImage(size_t(m_imageNumber));
        return image ? image->GetFullPath() : QString();
    }
    if (item->level == MCDicomDirItem::kImage) {
        const CDicomDirImage* image = FindImage(m_model, *item);
        return image ? image->GetFullPath() : QString();
    }
    return QString();
}

void MCDlgOpenDicomdir::UpdatePreview()
{
    // With the preview box unchecked the path is empty, which drops any pending work below.
    const QString path = m_showPreview->isChecked() ? SelectedImagePath() : QString();
    // The same image asked again (the selection and the number both report a click) is worked out
    // once.
    if (path == m_previewPath)
        return;
    // Recorded before the work starts, so asking again for the same path while it is still pending
    // returns early.
    m_previewPath = path;
    // The placeholder and an empty reason are shown at once, so the previous image does not linger
    // while the new one is made.
    m_preview = PlaceholderPreview();
    m_previewButton->setIcon(QPixmap::fromImage(m_preview));
    ShowPreviewReason(m_previewReason, QString());
    if (path.isEmpty()) {
        m_previewWork->Drop();
        return;
    }
    // Off the window's thread: a frame may take seconds, and a newer click supersedes it.
    m_previewWork->Run<DicomThumbnail>(
        [path](const std::atomic<bool>& stop) { return MakeDicomThumbnail(path, kPreviewSide, &stop); },
        [this](DicomThumbnail& made) {
            // A null picture keeps the placeholder; the refusal text is shown either way, empty
            // when the thumbnail was made.
            if (!made.picture.isNull())
                m_preview = made.picture;
            m_previewButton->setIcon(QPixmap::fromImage(m_preview));
            // Why the image shows no preview, under it.
            ShowPreviewReason(m_previewReason, made.refusal);
        });
}

bool MCDlgOpenDicomdir::IsPreviewPending() const
{
    return m_previewWork->IsPending();
}

void MCDlgOpenDicomdir::OnImageNumberChange()
{
    bool ok = false;
    // The text is trimmed and parsed, so " 7 " gives 7 while "abc" or an empty field gives 0. The
    // number is not clamped; SelectedImagePath returns no path when it is out of range.
    const int number = m_imageEdit->text().trimmed().toInt(&ok);
    m_imageNumber = ok ? number : 0;
    UpdatePreview();
}

void MCDlgOpenDicomdir::OnSliderValue(int value)
{
    // The slider's value is echoed into the edit; setText raises no textEdited, so the preview is
    // updated only once.
    m_imageNumber = value;
    m_imageEdit->setText(QString::number(value));
    UpdatePreview();
}

void MCDlgOpenDicomdir::OnOpenSeries()
{
    const std::optional<MCDicomDirItem> selected = m_tree->SelectedItem();
    if (m_busy || !selected || selected->level != MCDicomDirItem::kSeries)
        return;
    // A copy of the selection is taken, so the indices passed to the load are the ones checked
    // above.
    const MCDicomDirItem item = *selected;
    // m_busy and the greyed buttons last for the whole synchronous load; done() refuses to close
    // in the meantime.
    m_busy = true;
    UpdateButtons();
    MCHiddenProgress progress;
    // When NewDocument returns null nothing is loaded, but the memory figure and flags are still
    // reset below.
    if (COrlinDICOMDoc* document = m_app.NewDocument()) {
        document->LoadSeriesFromDicomdir(&progress, m_model, std::uint32_t(item.patient), std::uint32_t(item.study),
                                         std::uint32_t(item.series));
    }
    ShowAvailableMemory();
    m_busy = false;
    UpdateButtons();
}

void MCDlgOpenDicomdir::OnListDblClk(QTreeWidgetItem* row)
{
    if (m_busy || m_file == nullptr || row == nullptr)
        return;
    bool okGroup = false, okElement = false;
    // Columns 0 and 1 hold the hex texts FillElementList wrote; a row whose text does not parse is
    // ignored.
    const uint group = row->text(0).toUInt(&okGroup, 16);
    const uint element = row->text(1).toUInt(&okElement, 16);
    if (!okGroup || !okElement)
        return;
    // Looked up among the DICOMDIR's own top-level elements, whatever record the list shows.
    const CDicomTag* tag = m_file->FindTag(quint16(group), quint16(element));
    if (tag == nullptr)
        return;
    // Only sequences open here; the record's other elements have nothing to show beyond the row.
    if (!IsSequenceElement(*tag, m_file->IsExplicitVR()))
        return;
    RunElementDrillDown(this, m_file, m_file->GetSpecificCharacterSet(), *tag, DrillDownPlace::Item);
}

void MCDlgOpenDicomdir::OnPreviewSeries()
{
    const std::optional<MCDicomDirItem> item = m_tree->SelectedItem();
    if (m_busy || !item || item->level != MCDicomDirItem::kSeries)
        return;
    // RunStudyPreview returns -1 when the preview dialog could not initialise, without showing it.
    const CDicomDirSeries* series = FindSeries(m_model, *item);
    if (series == nullptr)
        return;
    // A series of one image whose file does not open shows no preview: the user is told why.
    if (RunStudyPreview(series, this) == -1 && series->GetImageCount() == 1 && series->GetImage(0) != nullptr)
        SayFileNotOpened(*series->GetImage(0), QString());
}

void MCDlgOpenDicomdir::OnViewHeader()
{
    const std::optional<MCDicomDirItem> item = m_tree->SelectedItem();
    const CDicomDirImage* image = item && item->level == MCDicomDirItem::kImage ? FindImage(m_model, *item) : nullptr;
    if (m_busy || image == nullptr)
        return;
    const QString path = image->GetFullPath();
    // The header is read anew from disk, so the reader's own refusal text can be reported.
    CDicomFile file;
    if (path.isEmpty() || !file.ReadHeader(path)) {
        SayFileNotOpened(*image, file.GetReadRefusal());
        return;
    }
    RunElementListDialog(this, &file, path);
}

void MCDlgOpenDicomdir::OnCopyToFolder()
{
    const std::optional<MCDicomDirItem> item = m_tree->SelectedItem();
    if (m_busy || !item || item->level == MCDicomDirItem::kRoot)
        return;
    // m_busy and the greyed buttons last for the whole synchronous copy.
    m_busy = true;
    UpdateButtons();
    CopySelectionToFolder(m_model, m_folder, *item);
    m_busy = false;
    UpdateButtons();
}

void MCDlgOpenDicomdir::OnOpenFile()
{
    const std::optional<MCDicomDirItem> item = m_tree->SelectedItem();
    if (!item || item->level != MCDicomDirItem::kImage)
        return;
    // The loading check comes before the busy check, so a click during a load is always answered
    // with the message.
    const CDicomDirImage* image = FindImage(m_model, *item);
    if (image == nullptr)
        return;
    // Told, not asked, in a drop's words: the load goes on while the box is up.
    if (m_app.IsLoading()) {
        COrlinDICOMApp::TellStillLoading(image->GetFullPath());
        return;
    }
    if (m_busy)
        return;
    m_busy = true;
    const QString path = image->GetFullPath();
    CDicomFile file;
    if (path.isEmpty() || !file.ReadHeader(path)) {
        SayFileNotOpened(*image, file.GetReadRefusal());
    } else if (file.GetFileKind() != CDicomHeader::KindImage) {
        SayFileNotOpened(*image, QStringLiteral("it holds no image"));
    } else {
        // The header just read serves the open as well.
        bool opened = false;
        {
            // This object's lifetime spans only the OpenDocumentFile call.
            const OpenFailureSaidAfter saidBelow;
            opened = m_app.OpenDocumentFile(path, &file) != nullptr;
        }
        // A cancelled open is not reported; any other failure is reported with the reason the
        // application gives for that path.
        if (!opened && !m_app.OpenWasCancelled())
            SayFileNotOpened(*image, m_app.OpenFailureReason(path));
        ShowAvailableMemory();
    }
    m_busy = false;
}

void MCDlgOpenDicomdir::SayFileNotOpened(const CDicomDirImage& image, const QString& reason)
{
    // The record's own File ID names a file whose name leads nowhere.
    QString name = image.GetFullPath();
    // When the image has no full path, the File ID taken from its record names it in the message.
    QString fileID;
    if (name.isEmpty() && image.GetRecord() != nullptr && CDicomDirFileID::FromRecord(*image.GetRecord(), fileID))
        name = fileID;
    // The reason passed in wins, then what FileProblem finds for the path, then a generic
    // unreadable-file text.
    QString why = reason.isEmpty() ? FileProblem(image.GetFullPath()) : reason;
    if (why.isEmpty())
        why = UnreadableDicomReason();
    ShowMessage(33797, CouldNotOpenText(name, why), MessageButtons::Ok, MessageIcon::Error);
}

void MCDlgOpenDicomdir::OnExportText()
{
    if (m_busy || m_file == nullptr)
        return;
    // The suggested name drops the text after the last dot, so "a.b.dcm" gives "a.b-Text.txt". A
    // name without a dot, or one whose only dot is its first character, is kept whole, e.g.
    // "DICOMDIR" gives "DICOMDIR-Text.txt".
    const QString name = m_file->GetFileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? name.left(dot) : name;
    FileChooserRequest request;
    request.kind = FileChooserRequest::SaveFile;
    request.id = 1165;
    request.folder = m_file->GetFolder();
    request.fileName = base + QStringLiteral("-Text.txt");
    request.filters = {QStringLiteral("Text Files (*.txt)")};
    request.confirmOverwrite = true;
    const FileChooserResult chosen = ChooseFile(request);
    if (!chosen.accepted || chosen.path().isEmpty())
        return;
    // The bytes FF FE are the UTF-16 little-endian byte order mark; the dump of each top-level tag
    // is appended after it.
    QByteArray out("\xFF\xFE", 2);
    const QString characterSet = m_file->GetSpecificCharacterSet();
    for (size_t i = 0; i < m_file->GetTagCount(); ++i)
        CDicomHeader::WriteTextDump(out, m_file->GetTag(i), -1, characterSet);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves any existing file as it was.
    QSaveFile target(chosen.path());
    if (!target.open(QIODevice::WriteOnly) || target.write(out) != out.size() || !target.commit())
        ShowMessage(33767, QStringLiteral("I cannot create file!    "), MessageButtons::Ok, MessageIcon::Error);
}
