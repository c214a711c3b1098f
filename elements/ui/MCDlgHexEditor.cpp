/*
 * Builds the read-only hex dialog: an MCWndHexEditor dump beside a two-column panel whose value
 * column CursorValues refills each time the dump's current byte moves. SetTagData stores bytes in
 * m_bytes. ShowBytes then pushes them to the dump, the size label, the export button's enabled
 * state and the panel, so all four stay in step. Export writes m_bytes to a chosen file through
 * ReplaceFile. StartCalculator launches at most one external calculator process at a time.
 */
#include "elements/ui/MCDlgHexEditor.h"

#include "dicom/CDicomTag.h"
#include "dicom/DicomUtil.h"
#include "elements/HexCursorValues.h"
#include "elements/ElementStrings.h"
#include "elements/ui/MCWndHexEditor.h"
#include "services/FileChooser.h"
#include "services/CalculatorFinder.h"
#include "services/Help.h"
#include "services/MessageBox.h"

#include <QHBoxLayout>
#include <algorithm>
#include <QHeaderView>
#include <QIODevice>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace element_strings;

MCDlgHexEditor::MCDlgHexEditor(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("HEX Editor"));
    m_nameLabel = new QLabel(this);
    m_nameLabel->setObjectName(QStringLiteral("ctl1443"));
    m_hexView = new MCWndHexEditor(this);
    m_hexView->setMinimumHeight(300);
    // The panel has a fixed kCursorValueRows rows. Column 0 holds the type captions from
    // CursorValueType, and column 1 is filled by RefreshCursorValues.
    m_cursorValues = new QTableWidget(kCursorValueRows, 2, this);
    m_cursorValues->setObjectName(QStringLiteral("ctl1425"));
    m_cursorValues->setHorizontalHeaderLabels({QStringLiteral("Type"), QStringLiteral("Value")});
    m_cursorValues->verticalHeader()->hide();
    m_cursorValues->horizontalHeader()->setSectionsClickable(false);
    m_cursorValues->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_cursorValues->setSelectionMode(QAbstractItemView::SingleSelection);
    m_cursorValues->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_cursorValues->setShowGrid(true);
    m_cursorValues->setFocusPolicy(Qt::NoFocus);
    for (int row = 0; row < kCursorValueRows; ++row)
    {
        // Rows alternate shades: row 0 is gray, row 1 white, row 2 gray again.
        const QColor background = row % 2 == 0 ? QColor(224, 224, 224) : QColor(Qt::white);
        for (int column = 0; column < 2; ++column)
        {
            auto* item = new QTableWidgetItem(column == 0 ? CursorValueType(row) : QString());
            item->setBackground(background);
            item->setForeground(Qt::black);
            m_cursorValues->setItem(row, column, item);
        }
    }
    m_cursorValues->setWordWrap(false);
    m_cursorValues->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_cursorValues->verticalHeader()->setDefaultSectionSize(m_cursorValues->fontMetrics().height() + 4);
    // Each column fits its widest expected text (a type caption, a double in exponent form) plus
    // 12 pixels of padding, and is never narrower than 90.
    m_cursorValues->setColumnWidth(0, std::max(90, m_cursorValues->fontMetrics().horizontalAdvance(
                                                    QStringLiteral("Unsigned Short")) + 12));
    m_cursorValues->setColumnWidth(1, std::max(90, m_cursorValues->fontMetrics().horizontalAdvance(
                                                    QStringLiteral("-1.000000e+308")) + 12));
    m_cursorValues->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_cursorValues->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The fixed size is both columns plus the header and every row, with 4 pixels for the frame.
    // With the scroll bars off, all values stay visible at once.
    m_cursorValues->setFixedSize(m_cursorValues->columnWidth(0) + m_cursorValues->columnWidth(1) + 4,
                              m_cursorValues->horizontalHeader()->sizeHint().height()
                                  + kCursorValueRows * m_cursorValues->verticalHeader()->defaultSectionSize() + 4);
    m_sizeLabel = new QLabel(QStringLiteral("Size : 0"), this);
    m_sizeLabel->setObjectName(QStringLiteral("ctl1433"));

    auto* calculator = new QPushButton(QStringLiteral("Calculator..."), this);
    calculator->setObjectName(QStringLiteral("ctl1429"));
    auto* help = new QPushButton(QStringLiteral("Help..."), this);
    help->setObjectName(QStringLiteral("ctl1367"));
    m_exportButton = new QPushButton(QStringLiteral("Export to file..."), this);
    m_exportButton->setObjectName(QStringLiteral("ctl1165"));
    m_exportButton->setAutoDefault(false);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("ctl1"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("ctl2"));
    // No button becomes the default when it gets focus, so Enter answers only OK.
    for (QPushButton* b : {calculator, help, ok, cancel})
        b->setAutoDefault(false);
    ok->setDefault(true);

    auto* side = new QVBoxLayout;
    side->addWidget(m_cursorValues);
    side->addWidget(m_sizeLabel);
    side->addWidget(calculator);
    side->addWidget(help);
    side->addStretch(1);
    auto* middle = new QHBoxLayout;
    middle->addWidget(m_hexView, 1);
    middle->addLayout(side);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_exportButton);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_nameLabel);
    layout->addLayout(middle, 1);
    layout->addLayout(buttons);

    connect(m_hexView, &MCWndHexEditor::currentByteChanged, this, &MCDlgHexEditor::RefreshCursorValues);
    connect(m_exportButton, &QPushButton::clicked, this, &MCDlgHexEditor::OnExport);
    connect(calculator, &QPushButton::clicked, this, &MCDlgHexEditor::OnCalculator);
    connect(help, &QPushButton::clicked, this, &MCDlgHexEditor::OnHelp);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // A click in the value panel only hands the focus back to the dump.
    connect(m_cursorValues, &QTableWidget::itemPressed, this, [this] {
        m_cursorValues->clearSelection();
        m_hexView->setFocus();
    });
    // Called once here so the dialog starts empty: "Size : 0", export disabled, and the panel
    // computed for no bytes.
    ShowBytes();
    m_hexView->setFocus();
}

void MCDlgHexEditor::SetElementName(const QString& name)
{
    m_nameLabel->setText(name);
}

void MCDlgHexEditor::SetTagData(const CDicomTag& element)
{
    // An undefined length or a null value pointer gives no bytes. Otherwise the copy is cut to the
    // smaller of the held size and the length field: 6 bytes held with length 4 give 4.
    const uint32_t length = element.GetLength();
    const QByteArrayView held = element.GetValueView();
    if (length == CDicomTag::UndefinedLength || element.GetValue() == nullptr)
        SetTagData(QByteArray());
    else
        SetTagData(QByteArray(held.data(), std::min<qsizetype>(held.size(), qsizetype(length))));
}

void MCDlgHexEditor::SetTagData(const QByteArray& bytes)
{
    m_bytes = bytes;
    ShowBytes();
}

void MCDlgHexEditor::ShowBytes()
{
    m_hexView->SetData(m_bytes);
    m_sizeLabel->setText(QStringLiteral("Size : %1").arg(m_bytes.size()));
    m_exportButton->setEnabled(!m_bytes.isEmpty());
    RefreshCursorValues();
}

void MCDlgHexEditor::RefreshCursorValues()
{
    // Row r of the panel shows entry r of the values computed for the cursor position.
    const auto values = CursorValues(QByteArrayView(m_bytes), m_hexView->GetCursor());
    for (int row = 0; row < kCursorValueRows; ++row)
        m_cursorValues->item(row, 1)->setText(values[size_t(row)]);
}

void MCDlgHexEditor::OnExport()
{
    // The button is disabled when there are no bytes, but a direct call still reports the problem
    // and returns.
    if (m_bytes.isEmpty())
    {
        ShowMessage(0, NoDataForWriting(), MessageButtons::Ok, MessageIcon::Error);
        return;
    }
    FileChooserRequest request;
    request.kind = FileChooserRequest::SaveFile;
    request.id = 440;
    request.fileName = QStringLiteral("Tag Data.bin");
    request.filters = QStringList{QStringLiteral("Binary Files (*.bin)")};
    request.confirmOverwrite = true;
    const FileChooserResult chosen = ChooseFile(request);
    if (!chosen.accepted || chosen.path().isEmpty())
        return;
    // An old read-only file is replaced too (the user said Yes to that), and left writable.
    const bool written =
        ReplaceFile(chosen.path(), [this](QIODevice& file) { return file.write(m_bytes) == m_bytes.size(); });
    if (!written)
        ShowMessage(kCannotCreateFileId, CannotCreateFile(), MessageButtons::Ok, MessageIcon::Error);
    // Focus goes back to the dump whether or not the file was written.
    m_hexView->setFocus();
}

void MCDlgHexEditor::OnCalculator()
{
    StartCalculator();
    m_hexView->setFocus();
}

void MCDlgHexEditor::OnHelp()
{
    ShowHelp(kHelpHexEditor);
}

bool StartCalculator()
{
    // The static QPointer becomes null when its process object is deleted, so once the process
    // finishes or fails to start, a new one can be launched.
    static QPointer<QProcess> running;
    // A calculator that is starting or running counts as running, and no second one is launched.
    if (running && running->state() != QProcess::NotRunning)
        return true;
    const QString program = FindCalculator();
    if (!program.isEmpty())
    {
        // The process has no parent. It deletes itself when it finishes or fails to start.
        auto* process = new QProcess;
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        QObject::connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                process->deleteLater();
        });
        process->start(program, QStringList());
        running = process;
        return true;
    }
    // Returns false only when no calculator program was found.
    ShowMessage(0, NoCalculator(), MessageButtons::Ok, MessageIcon::Information);
    return false;
}
