/*
 * Builds and runs the dialog that browses the DICOMDIR model behind an open document: a tree of
 * its levels, a memory panel, and buttons that load a series into this document or into a new one,
 * or copy a selection to a folder. OnSelectionChanged decides which buttons are enabled from the
 * selected level. When the calculate box is checked, it also estimates the bytes that the series
 * or image needs and blinks that figure through m_blink when usable memory cannot hold it. Each
 * action sets m_busy around its work, so done() will not close the dialog midway. The model is
 * fetched again through Model() on each use, and RunViewDicomDir closes the document afterwards if
 * it holds no frames.
 */
#include "shell/ui/MCDlgViewDicomDir.h"

#include "dicom/CDicomDir.h"
#include "dicom/CDicomDirImage.h"
#include "dicom/CDicomDirPatient.h"
#include "dicom/CDicomDirSeries.h"
#include "dicom/CDicomDirStudy.h"
#include "document/COrlinDICOMDoc.h"
#include "imaging/CDicomFile.h"
#include "services/Help.h"
#include "services/IProgress.h"
#include "services/MemoryInfo.h"
#include "services/Profile.h"
#include "services/WaitCursor.h"
#include "shell/FilePreviewFacts.h"
#include "shell/MCDicomDirNodes.h"
#include "shell/ui/MCTreeDicomDir.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace
{
// The profile section and key that keep the calculate box's state between runs; when nothing is
// stored, the box starts checked.
const QString kSettings = QStringLiteral("Settings");
const QString kCalculateMemory = QStringLiteral("Calculate Memory");
}  // namespace

MCDlgViewDicomDir::MCDlgViewDicomDir(COrlinDICOMDoc* document, NewDocument newDocument, QWidget* parent)
    : QDialog(parent), m_document(document), m_newDocument(std::move(newDocument))
{
    setObjectName(QStringLiteral("dlg578"));
    setWindowTitle(QStringLiteral("View DICOMDIR/Folder Contents"));
    auto* layout = new QVBoxLayout(this);
    // The browser's tree: the same items, icons and records.
    m_tree = new MCTreeDicomDir(this);
    m_tree->setObjectName(QStringLiteral("ctl1476"));
    layout->addWidget(m_tree, 1);

    auto* memory = new QGridLayout;
    m_required = new QLabel(this);
    m_required->setObjectName(QStringLiteral("ctl1635"));
    m_available = new QLabel(this);
    m_available->setObjectName(QStringLiteral("ctl1634"));
    m_calculate = new QCheckBox(QStringLiteral("Calculate memory required"), this);
    m_calculate->setObjectName(QStringLiteral("ctl1604"));
    memory->addWidget(new QLabel(QStringLiteral("Memory required:"), this), 0, 0);
    memory->addWidget(m_required, 0, 1);
    memory->addWidget(new QLabel(QStringLiteral("Memory available:"), this), 1, 0);
    memory->addWidget(m_available, 1, 1);
    memory->addWidget(m_calculate, 2, 0, 1, 2);
    layout->addLayout(memory);

    auto* buttons = new QHBoxLayout;
    // Every button is made non-auto-default so that only Open, set as default below, answers
    // Enter; the numeric id becomes the button's object name.
    const auto button = [this, buttons](const QString& text, int id) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QStringLiteral("ctl%1").arg(id));
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    m_open = button(QStringLiteral("Open"), 1506);
    m_open->setDefault(true);
    m_newWindow = button(QStringLiteral("Open in new window"), 361);
    m_copy = button(QStringLiteral("Copy to folder..."), 1617);
    QPushButton* close = button(QStringLiteral("Close"), 2);
    QPushButton* help = button(QStringLiteral("Help"), 1367);
    layout->addLayout(buttons);

    connect(m_open, &QPushButton::clicked, this, &MCDlgViewDicomDir::OnOpen);
    connect(m_newWindow, &QPushButton::clicked, this, &MCDlgViewDicomDir::OnOpenInNewWindow);
    connect(m_copy, &QPushButton::clicked, this, &MCDlgViewDicomDir::OnCopyToFolder);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, [] { ShowHelp(131650); });
    connect(m_tree, &QTreeWidget::currentItemChanged, this, &MCDlgViewDicomDir::OnSelectionChanged);
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, &MCDlgViewDicomDir::OnOpen);
    // Toggling saves the choice and recomputes at once: OnSelectionChanged first clears the figure
    // and stops the blink, then sizes the selection only while the box is checked.
    connect(m_calculate, &QCheckBox::toggled, this, [this](bool on) {
        WriteProfileInt(kSettings, kCalculateMemory, on ? 1 : 0);
        OnSelectionChanged();
    });
    // OnBlink swaps the label between the figure and empty on each tick, so the figure shows for
    // 330 ms and hides for 330 ms.
    m_blink.setInterval(330);
    connect(&m_blink, &QTimer::timeout, this, &MCDlgViewDicomDir::OnBlink);

    FillTree();
    m_open->setEnabled(false);
    m_newWindow->setEnabled(false);
    m_copy->setEnabled(false);
    ShowAvailable();
    // The signal is blocked so that restoring the stored state neither writes the profile back nor
    // runs a size calculation during construction.
    const QSignalBlocker block(m_calculate);
    m_calculate->setChecked(GetProfileInt(kSettings, kCalculateMemory, 1) != 0);
}

CDicomDir* MCDlgViewDicomDir::Model() const
{
    // Null when there is no document or when the QPointer has cleared because the document was
    // destroyed; otherwise the DICOMDIR held by the document's series.
    return m_document ? &m_document->GetSeries().GetDicomDir() : nullptr;
}

void MCDlgViewDicomDir::ShowAvailable()
{
    m_available->setText(MemoryFigureText(GetUsableMemoryMB()));
}

void MCDlgViewDicomDir::FillTree()
{
    // Rebuilds the tree from the current model; with no document this passes null.
    m_tree->SetDicomDir(Model(), true);
}

std::optional<MCCopySelection> MCDlgViewDicomDir::SelectionOf(const QTreeWidgetItem* item)
{
    return MCTreeDicomDir::ItemOf(item);
}

QTreeWidgetItem* MCDlgViewDicomDir::FindItem(const MCCopySelection& selection) const
{
    return m_tree->FindItem(selection);
}

void MCDlgViewDicomDir::OnSelectionChanged()
{
    // Each change starts from a cleared figure and a stopped blink, so a selection that cannot be
    // sized never keeps an earlier warning.
    m_requiredMB = 0;
    m_required->clear();
    m_blink.stop();
    const auto selection = SelectionOf(m_tree->currentItem());
    CDicomDir* model = Model();
    // The tree item must map to a selection whose object is still in the current model; both open
    // buttons then need level 3, while Copy accepts any level.
    const bool exists = selection && model && FindLevelObject(*model, *selection);
    m_open->setEnabled(exists && selection->level == 3);
    m_newWindow->setEnabled(exists && selection->level == 3);
    m_copy->setEnabled(exists);
    // Only levels 3 and 4 are sized, and only with the box checked; other levels leave the figure
    // empty.
    if (!exists || !m_calculate->isChecked() || selection->level < 3)
        return;
    CDicomDirSeries* series = FindSeries(*model, *selection);
    CDicomDirImage* image = selection->level == 4 ? FindImage(*model, *selection) : nullptr;
    uint64_t bytes = 0;
    {
        WaitCursor wait;
        // A series uses its stored total when that is nonzero; otherwise it sums the weighed
        // estimate of each of its files.
        if (selection->level == 3)
            bytes = series->GetStoredTotalSize() ? series->GetStoredTotalSize()
                                                    : series->GetTotalSize(CDicomFile::WeighedEstimateOf);
        else
        {
            // The image's own file, as its open weighs it; the series' estimate when it does not read.
            bytes = CDicomFile::WeighedEstimateOf(image->GetFullPath());
            if (bytes == 0)
            {
                // When the image is still size 0, the series total is computed and its result
                // dropped, and only then is the image's size read.
                if (image->GetSize() == 0)
                    series->GetTotalSize(CDicomFile::WeighedEstimateOf);
                bytes = image->GetSize();
            }
        }
    }
    // Bytes become binary megabytes: 52428800 bytes / 1048576 gives 50.0.
    m_requiredMB = double(bytes) / 1048576.0;
    m_required->setText(MemoryFigureText(m_requiredMB));
    // The blink starts when usable memory is at most the requirement, for example 40 MB usable for
    // 50 MB required; equal values also blink.
    if (GetUsableMemoryMB() <= m_requiredMB)
        m_blink.start();
}

void MCDlgViewDicomDir::OnBlink()
{
    // Testing the checked state keeps a late tick from bringing the figure back after the box has
    // been cleared.
    if (m_required->text().isEmpty() && m_calculate->isChecked())
        m_required->setText(MemoryFigureText(m_requiredMB));
    else
        m_required->clear();
}

void MCDlgViewDicomDir::OnOpen()
{
    const auto selection = SelectionOf(m_tree->currentItem());
    // Only a series row (level 3) loads, and m_busy stops a second request, such as a double-click
    // during the load, from re-entering.
    if (m_busy || !selection || selection->level != 3 || !m_document)
        return;
    m_busy = true;
    m_document->LoadSeries(uint32_t(selection->patient), uint32_t(selection->study), uint32_t(selection->series));
    // Available memory is shown again after the load, since usage may have changed.
    ShowAvailable();
    m_busy = false;
}

void MCDlgViewDicomDir::OnOpenInNewWindow()
{
    const auto selection = SelectionOf(m_tree->currentItem());
    if (m_busy || !selection || selection->level != 3 || !m_newDocument)
        return;
    const CDicomDir* model = Model();
    if (model == nullptr)
        return;
    // A series without an image is said, and gets no window.
    if (COrlinDICOMDoc::TellIfNothingListed(*model, uint32_t(selection->patient), uint32_t(selection->study),
                                            uint32_t(selection->series)))
        return;
    m_busy = true;
    // The progress object lives until the function returns; if no new document can be made,
    // nothing loads, but m_busy still clears.
    std::unique_ptr<IProgress> progress = CreateProgress(ProgressKind::WaitForDicomDir);
    if (COrlinDICOMDoc* fresh = m_newDocument())
        fresh->LoadSeriesFromDicomdir(progress.get(), *model, uint32_t(selection->patient),
                                      uint32_t(selection->study), uint32_t(selection->series));
    ShowAvailable();
    m_busy = false;
}

void MCDlgViewDicomDir::OnCopyToFolder()
{
    const auto selection = SelectionOf(m_tree->currentItem());
    const CDicomDir* model = Model();
    if (m_busy || !selection || !model)
        return;
    m_busy = true;
    // The model's root folder is passed along with the selection to the copy.
    CopySelectionToFolder(*model, model->GetRootFolder(), *selection);
    m_busy = false;
}

void MCDlgViewDicomDir::done(int result)
{
    // A copy or a load in progress pumps events; the dialog outlives it.
    if (m_busy)
        return;
    // Stopping the timer keeps any tick from reaching the labels after the dialog closes.
    m_blink.stop();
    QDialog::done(result);
}

void RunViewDicomDir(COrlinDICOMDoc* document, const MCDlgViewDicomDir::NewDocument& newDocument, QWidget* parent)
{
    // The QPointer watches the document across the modal run, so the closing check runs only if
    // the document still exists.
    QPointer<COrlinDICOMDoc> guarded(document);
    {
        // The inner scope destroys the dialog before the document may be closed.
        MCDlgViewDicomDir dialog(document, newDocument, parent);
        dialog.exec();
    }
    if (guarded && guarded->GetSeries().GetFrameCount() == 0)
        guarded->OnCloseDocument();
}
