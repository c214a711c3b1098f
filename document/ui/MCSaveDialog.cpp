/*
 * Embeds a non-native save dialog as a plain widget above a Compression group. The group's quality
 * runs from 1 to 100, is changed by the slider or two arrow buttons, and is shown in a read-only
 * box. The request supplies the caption, folder, filters, default suffix, file name and overwrite
 * confirmation. Picking a file type enables the group only for JPEG or HTML types, unless
 * always-enable is set, and switches the default suffix to that type's first extension. Accepting
 * the embedded dialog stores the first selected path and accepts this dialog.
 */
#include "document/ui/MCSaveDialog.h"

#include "services/ui/MCFavoritesButton.h"
#include "services/ui/MCFileDialogColumns.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

MCSaveDialog::MCSaveDialog(const FileChooserRequest& request, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("dlgSave"));
    setWindowTitle(request.caption.isEmpty() ? QStringLiteral("Save As") : request.caption);
    m_files = new QFileDialog(this);
    // Made a plain child widget so the chooser sits inside this dialog's layout rather than
    // opening as a window of its own.
    m_files->setWindowFlags(Qt::Widget);
    m_files->setOption(QFileDialog::DontUseNativeDialog, true);
    // The request asks for confirmation while the option turns it off, hence the negation.
    m_files->setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
    m_files->setAcceptMode(QFileDialog::AcceptSave);
    m_files->setFileMode(QFileDialog::AnyFile);
    if (!request.folder.isEmpty())
        m_files->setDirectory(request.folder);
    if (!request.filters.isEmpty()) {
        m_files->setOption(QFileDialog::HideNameFilterDetails, request.filterNamesOnly);
        m_files->setNameFilters(request.filters);
        m_files->selectNameFilter(request.filters.value(request.filterIndex));
    }
    m_files->setDefaultSuffix(request.defaultSuffix);
    if (!request.fileName.isEmpty())
        m_files->selectFile(request.fileName);
    m_favorites = AddFavoritesButton(m_files);
    new MCFileDialogColumns(m_files);

    m_group = new QGroupBox(QStringLiteral("Compression"), this);
    m_slider = new QSlider(Qt::Horizontal, m_group);
    m_slider->setObjectName(QStringLiteral("ctl1196"));
    m_slider->setRange(1, 100);
    m_slider->setTickInterval(5);
    m_slider->setTickPosition(QSlider::TicksAbove);
    m_smaller = new QLabel(QStringLiteral("Smaller File"), m_group);
    m_better = new QLabel(QStringLiteral("Better Quality"), m_group);
    m_better->setAlignment(Qt::AlignRight);
    // The number only shows the quality; it is set by the slider and the spin.
    m_box = new QLineEdit(m_group);
    m_box->setObjectName(QStringLiteral("ctl1208"));
    m_box->setAlignment(Qt::AlignCenter);
    m_box->setReadOnly(true);
    m_box->setFixedWidth(48);
    auto* spin = new QWidget(m_group);
    spin->setObjectName(QStringLiteral("ctl1112"));
    m_up = new QToolButton(spin);
    m_up->setObjectName(QStringLiteral("ctl1112up"));
    m_up->setArrowType(Qt::UpArrow);
    m_down = new QToolButton(spin);
    m_down->setObjectName(QStringLiteral("ctl1112down"));
    m_down->setArrowType(Qt::DownArrow);
    auto* spinLayout = new QVBoxLayout(spin);
    spinLayout->setContentsMargins(0, 0, 0, 0);
    spinLayout->setSpacing(0);
    spinLayout->addWidget(m_up);
    spinLayout->addWidget(m_down);

    auto* grid = new QGridLayout(m_group);
    grid->addWidget(m_smaller, 0, 0);
    grid->addWidget(m_better, 0, 1);
    grid->addWidget(m_slider, 1, 0, 1, 2);
    grid->addWidget(m_box, 1, 2);
    grid->addWidget(spin, 1, 3);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_files);
    layout->addWidget(m_group);

    connect(m_slider, &QSlider::valueChanged, this, [this](int value) {
        m_quality = value;
        ShowQuality();
    });
    connect(m_up, &QToolButton::clicked, this, [this] { Spin(1); });
    connect(m_down, &QToolButton::clicked, this, [this] { Spin(-1); });
    connect(m_files, &QFileDialog::filterSelected, this, &MCSaveDialog::UpdateCompressionEnabling);
    // A name typed without extension takes the extension of the type chosen, not the first type's.
    if (!request.defaultSuffix.isEmpty())
        connect(m_files, &QFileDialog::filterSelected, this, [this, fallback = request.defaultSuffix](const QString& filter) {
            // Takes the first "*.ext" in the filter, so "JPEG (*.jpg *.jpeg)" gives "jpg"; a
            // filter such as "All (*)" has no match and falls back to the request's suffix.
            const QRegularExpressionMatch first = QRegularExpression(QStringLiteral("\\*\\.(\\w+)")).match(filter);
            m_files->setDefaultSuffix(first.hasMatch() ? first.captured(1) : fallback);
        });
    connect(m_files, &QFileDialog::accepted, this, [this] {
        // Only the first selected path is kept; value(0) gives an empty string when nothing is
        // selected.
        m_path = m_files->selectedFiles().value(0);
        accept();
    });
    connect(m_files, &QFileDialog::rejected, this, &QDialog::reject);
    // Brings the starting quality into 1..100 and shows it on both the slider and the box.
    SetQuality(m_quality);
    UpdateCompressionEnabling(m_files->selectedNameFilter());
}

void MCSaveDialog::SetQuality(int quality)
{
    m_quality = std::clamp(quality, 1, 100);
    // setValue emits valueChanged only when the value changes, so the box is refreshed below as
    // well.
    m_slider->setValue(m_quality);
    ShowQuality();
}

void MCSaveDialog::ShowQuality()
{
    m_box->setText(QString::number(m_quality));
}

void MCSaveDialog::Spin(int step)
{
    // The clamp in SetQuality stops the arrows at the ends: 100 plus 1 stays 100.
    SetQuality(m_quality + step);
}

void MCSaveDialog::SetAlwaysEnableCompression(bool on)
{
    m_alwaysEnable = on;
    UpdateCompressionEnabling(m_files->selectedNameFilter());
}

bool MCSaveDialog::IsCompressionEnabled() const
{
    return m_group->isEnabled();
}

void MCSaveDialog::UpdateCompressionEnabling(const QString& fileType)
{
    // A case-sensitive substring test on the filter text, so "PNG (*.png)" disables the group
    // unless always-enable is on.
    const bool enable = fileType.contains(QLatin1String("JPEG")) || fileType.contains(QLatin1String("HTML")) || m_alwaysEnable;
    for (QWidget* w : std::initializer_list<QWidget*>{m_group, m_slider, m_box, m_up, m_down, m_smaller, m_better})
        w->setEnabled(enable);
}

QString MCSaveDialog::ShortenPath(const QString& path)
{
    if (path.size() <= 80)
        return path;
    // Finds the last separator of either kind; the result is -1 when the path has none.
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    const QString name = path.mid(cut + 1);
    const QString folder = path.left(cut + 1);
    const QChar separator = cut >= 0 ? path.at(cut) : QLatin1Char('/');
    // The folder gets 80 minus the name's length in characters, or 3 once the name has 78 or more
    // characters.
    const qsizetype keep = 80 - name.size() > 2 ? 80 - name.size() : 3;
    // For example, a 100-character path ending in "/image.dcm" keeps 71 folder characters, giving
    // 71 + 3 + 1 + 9 = 84, so the result can exceed 80.
    return folder.left(keep) + QStringLiteral("...") + separator + name;
}
