/*
 * A dialog that steps through the positions of an MCStudyPreviewSource built from either a
 * DICOMDIR series or a document. The toolbar commands and the frame box call GoTo, which runs the
 * source's loading on a PreviewWork. The result goes back through Take, and ShowPosition then
 * refreshes the box, the header list, the picture, the refusal line and the commands.
 * MCStudyPreviewPicture draws the source's current picture scaled to fit, with its overlay text.
 * When the source fails to initialise, exec returns -1 without showing the dialog.
 */
#include "shell/ui/MCDlgStudyPreview.h"

#include "document/OverlayText.h"
#include "elements/ui/ElementDialogs.h"
#include "imaging/CDicomFile.h"
#include "services/WaitCursor.h"
#include "services/ui/ColumnsWidth.h"
#include "shell/PreviewWork.h"
#include "shell/ui/FrameNumberBox.h"
#include "shell/ui/PreviewReasonLine.h"

#include <QAction>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTabBar>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

MCStudyPreviewPicture::MCStudyPreviewPicture(const MCStudyPreviewSource& source, QWidget* parent)
    : QWidget(parent), m_source(source)
{
    setObjectName(QStringLiteral("ctl1228"));
    setMinimumSize(256, 256);
}

QImage MCStudyPreviewPicture::Render(const QSize& size) const
{
    QImage canvas(size, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    const QImage& picture = m_source.Picture();
    if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0)
        return canvas;
    // The picture is fitted inside a 1-pixel border on each side, keeping its aspect. E.g. a
    // 258×258 widget and a 512×256 picture give scale min(256/512, 256/256) = 0.5, so a 256×128
    // picture is drawn at (1,65).
    const double scale = std::min(double(size.width() - 2) / picture.width(), double(size.height() - 2) / picture.height());
    // The scale is not positive when the canvas is 2 pixels or less in either direction.
    if (scale <= 0)
        return canvas;
    const int width = int(picture.width() * scale);
    const int height = int(picture.height() * scale);
    const QRect target(std::max(0, (size.width() - width) / 2), std::max(0, (size.height() - height) / 2), width, height);
    QPainter painter(&canvas);
    // Smoothing is off, so scaled pixels stay sharp blocks.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(target, picture);
    if (const CDicomFile* file = m_source.OverlayFile())
        DrawOverlayText(*file, painter, m_source.OverlayFrame(), m_source.OverlayWindowCentre(),
                        m_source.OverlayWindowWidth(), target, std::max(1.0, scale),
                        uint32_t(std::max(0, m_source.OverlayFrame())));
    return canvas;
}

QSize MCStudyPreviewPicture::sizeHint() const
{
    const QImage& picture = m_source.Picture();
    // The picture is scaled into a kFrameSide square keeping its aspect, plus the 2-pixel border,
    // and never below the 256×256 minimum.
    QSize fitted(kFrameSide, kFrameSide);
    if (!picture.isNull() && picture.width() > 0 && picture.height() > 0)
        fitted = picture.size().scaled(kFrameSide, kFrameSide, Qt::KeepAspectRatio);
    return (fitted + QSize(2, 2)).expandedTo(minimumSize());
}

void MCStudyPreviewPicture::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(0, 0, Render(size()));
}

// Both constructors differ only in the source they build; Build does the rest.
MCDlgStudyPreview::MCDlgStudyPreview(const CDicomDirSeries* series, QWidget* parent)
    : QDialog(parent), m_source(series), m_work(new PreviewWork(this))
{
    Build();
}

MCDlgStudyPreview::MCDlgStudyPreview(COrlinDICOMDoc* document, QWidget* parent)
    : QDialog(parent), m_source(document), m_work(new PreviewWork(this))
{
    Build();
}

void MCDlgStudyPreview::Build()
{
    setObjectName(QStringLiteral("dlg472"));
    setWindowTitle(QStringLiteral("Study Preview"));
    {
        WaitCursor wait;
        // The widgets below are built even when Init fails; only the frame box connection and the
        // first GoTo wait for a valid source.
        m_valid = m_source.Init();
    }
    auto* layout = new QVBoxLayout(this);
    m_toolbar = new QToolBar(QStringLiteral("Standard"), this);
    m_toolbar->setObjectName(QStringLiteral("Standard"));
    // Each action is named "cmd" plus its id, which is how Action finds it again; a trigger calls
    // OnCommand with that id.
    const auto add = [this](int id, const QString& text) {
        QAction* action = m_toolbar->addAction(text);
        action->setObjectName(QStringLiteral("cmd%1").arg(id));
        action->setData(id);
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    };
    add(kCmdFirst, QStringLiteral("First"));
    add(kCmdPrevious, QStringLiteral("Previous"));
    m_combo = new QComboBox(m_toolbar);
    m_combo->setObjectName(QStringLiteral("cmd%1").arg(kCmdFrameCombo));
    m_combo->setFixedWidth(FrameNumberBoxWidth(*m_combo));
    FillCombo();
    m_toolbar->addWidget(m_combo);
    add(kCmdNext, QStringLiteral("Next"));
    add(kCmdLast, QStringLiteral("Last"));
    layout->addWidget(m_toolbar);

    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(QStringLiteral("ctl1011"));
    m_tabs->addTab(QStringLiteral("Image"));
    m_tabs->addTab(QStringLiteral("Header"));
    layout->addWidget(m_tabs);
    m_picture = new MCStudyPreviewPicture(m_source, this);
    layout->addWidget(m_picture, 1);
    // Why a position shows no picture, under it.
    m_reason = MakePreviewReasonLine(this);
    layout->addWidget(m_reason);
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("ctl1010"));
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setHeaderLabels({QStringLiteral("Tag"), QStringLiteral("Tag Description"), QStringLiteral("VR"),
                             QStringLiteral("Length"), QStringLiteral("Value")});
    const int widths[] = {85, 185, 30, 55, 200};
    for (int c = 0; c < 5; ++c)
        m_list->setColumnWidth(c, widths[c]);
    m_list->hide();
    layout->addWidget(m_list, 1);
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* row) { OnListDblClk(row); });
    // Tab 0 shows the picture, plus the reason line only when there is a refusal; tab 1 shows the
    // header list.
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int tab) {
        m_picture->setVisible(tab == 0);
        m_reason->setVisible(tab == 0 && !m_source.Refusal().isEmpty());
        m_list->setVisible(tab == 1);
    });

    auto* buttons = new QHBoxLayout;
    m_open = new QPushButton(QStringLiteral("Open"), this);
    m_open->setObjectName(QStringLiteral("ctl1506"));
    m_open->hide();
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("ctl1"));
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addStretch();
    buttons->addWidget(m_open);
    buttons->addWidget(close);
    layout->addLayout(buttons);

    if (!m_valid)
        return;
    setWindowTitle(m_source.Caption());
    connect(m_combo, &QComboBox::activated, this, [this](int index) { GoTo(index); });
    // The first position is shown as soon as the dialog is built, before exec.
    GoTo(0);
    // The header list is hidden until its tab is chosen: the dialog opens wide enough for it.
    WidenForColumns(*this, *m_list);
}

int MCDlgStudyPreview::exec()
{
    // An invalid source gives -1 without showing the dialog; RunStudyPreview passes that value on.
    if (!m_valid)
    {
        setResult(-1);
        return -1;
    }
    return QDialog::exec();
}

QAction* MCDlgStudyPreview::Action(int id) const
{
    // Looked up by object name on each call, so it depends on the names set in Build.
    return m_toolbar->findChild<QAction*>(QStringLiteral("cmd%1").arg(id));
}

void MCDlgStudyPreview::OnCommand(int id)
{
    // E.g. with 5 positions at position 4, Next and Last do nothing, and at position 0 First and
    // Previous do nothing.
    const int position = m_source.Position();
    const int count = m_source.Count();
    // Each handler checks its own guard: a shortcut can come before the buttons were updated.
    switch (id)
    {
    case kCmdFirst:
        if (position != 0)
            GoTo(0);
        break;
    case kCmdPrevious:
        if (position > 0)
            GoTo(position - 1);
        break;
    case kCmdNext:
        if (position < count - 1)
            GoTo(position + 1);
        break;
    case kCmdLast:
        if (position < count - 1)
            GoTo(count - 1);
        break;
    default:
        break;
    }
}

void MCDlgStudyPreview::GoTo(int position)
{
    // What needs reading or decoding is made off the window's thread; a newer position
    // supersedes it.
    if (StudyPreviewWork work = m_source.Load(position))
        RunWork(std::move(work));
    else if (StudyPreviewWork file = m_source.FileWork())
        RunWork(std::move(file));
    else
        m_work->Drop();
    // The position is shown at once with whatever the source already holds, and shown again when
    // the work finishes.
    ShowPosition();
}

void MCDlgStudyPreview::RunWork(StudyPreviewWork work)
{
    // After a result is taken, further file work from the source is started from the callback, so
    // a first frame can be followed by the whole file.
    m_work->Run<StudyPreviewMade>(std::move(work), [this](StudyPreviewMade& made) {
        m_source.Take(made);
        ShowPosition();
        // The first frame shown, the file is read whole behind it.
        if (StudyPreviewWork file = m_source.FileWork())
            RunWork(std::move(file));
    });
}

bool MCDlgStudyPreview::IsPositionPending() const
{
    return m_work->IsPending();
}

void MCDlgStudyPreview::FillCombo()
{
    // The file's frames are counted once it is read: the box follows.
    if (m_combo->count() == m_source.Count())
        return;
    QStringList numbers;
    numbers.reserve(m_source.Count());
    for (int i = 1; i <= m_source.Count(); ++i)
        numbers << QString::number(i);
    m_combo->clear();
    m_combo->addItems(numbers);
}

void MCDlgStudyPreview::ShowPosition()
{
    FillCombo();
    // The index is set only when it differs from the position.
    if (m_combo->currentIndex() != m_source.Position())
        m_combo->setCurrentIndex(m_source.Position());
    m_list->clear();
    QList<QTreeWidgetItem*> items;
    for (const MCHeaderRow& row : m_source.HeaderRows())
        items << new QTreeWidgetItem(QStringList{row.tag, row.name, row.vr, row.length, row.value});
    m_list->addTopLevelItems(items);
    // Columns grow to the values of each position, never shrink while the dialog is open.
    FitColumns(*m_list, WidestColumn(*this, *m_list));
    m_picture->update();
    ShowPreviewReason(m_reason, m_source.Refusal());
    m_reason->setVisible(m_tabs->currentIndex() == 0 && !m_source.Refusal().isEmpty());
    UpdateCommands();
}

void MCDlgStudyPreview::UpdateCommands()
{
    const int position = m_source.Position();
    const int count = m_source.Count();
    // With a count of 1 all four commands are off; Next and Last need a position at least two
    // below the count.
    Action(kCmdFirst)->setEnabled(position != 0);
    Action(kCmdPrevious)->setEnabled(position != 0);
    Action(kCmdNext)->setEnabled(position < count - 1);
    Action(kCmdLast)->setEnabled(position < count - 1);
}

void MCDlgStudyPreview::OnListDblClk(QTreeWidgetItem* row)
{
    const CDicomFile* file = m_source.HeaderFile();
    if (file == nullptr || row == nullptr)
        return;
    // The first column reads "gggg, eeee".
    const QStringList parts = row->text(0).split(QStringLiteral(", "));
    bool okGroup = false, okElement = false;
    // E.g. "0028, 0010" gives group 0x0028 and element 0x0010; any other number of parts or
    // unparsed text is ignored.
    const uint group = parts.value(0).toUInt(&okGroup, 16);
    const uint element = parts.value(1).toUInt(&okElement, 16);
    if (parts.size() != 2 || !okGroup || !okElement)
        return;
    if (const CDicomTag* tag = file->FindTag(quint16(group), quint16(element)))
        RunElementDrillDown(this, file, file->GetSpecificCharacterSet(), *tag, DrillDownPlace::Item);
}

int RunStudyPreview(const CDicomDirSeries* series, QWidget* parent)
{
    // Returns the dialog's exec result, which is -1 when the series could not be initialised.
    MCDlgStudyPreview dialog(series, parent);
    return dialog.exec();
}

int RunStudyPreview(COrlinDICOMDoc* document, QWidget* parent)
{
    MCDlgStudyPreview dialog(document, parent);
    return dialog.exec();
}
