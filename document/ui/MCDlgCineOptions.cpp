/*
 * Edits a cine's frame time either in milliseconds or as frames per second, keeping the two fields
 * in step as the user types. Each edit that parses and is in range updates m_data or m_fps and
 * rewrites the other field with a value rounded to two decimals. Text that fails the check is left
 * alone until OK. accept checks the field of the current mode, then takes the frame time field as
 * the result. "Original Value" restores the file's own frame time and is enabled only when that
 * value is not 0 and differs from the current one.
 */
#include "document/ui/MCDlgCineOptions.h"

#include "services/Help.h"
#include "services/MessageBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {
// Numbers are typed and shown locale-independently, like DICOM numbers.
bool ParseNumber(const QString& text, double& value)
{
    bool ok = false;
    value = QLocale::c().toDouble(text.trimmed(), &ok);
    return ok;
}

// Frames per second whose frame time the cine takes: 0 (the default speed), else 0.1 and up.
bool IsCineFps(double fps)
{
    // 0 is taken on its own because 1000/0 gives no frame time. Any other rate is checked as the
    // frame time it gives, e.g. 25 fps is checked as 1000/25 = 40 ms.
    return fps == 0.0 || (fps > 0.0 && std::isfinite(fps) && IsCineFrameTime(1000.0 / fps));
}

const QString kFrameTimeRefused = QStringLiteral("Enter a frame time from 0 to 10000 ms.");
const QString kFpsRefused = QStringLiteral("Enter a number of frames per second from 0.1 up, or 0.");
} // namespace

double MCDlgCineOptions::Round2(double value)
{
    // Rounds half up to two decimals for the positive values used here, e.g. 1000/15 = 66.666…
    // gives trunc(6667.17)/100 = 66.67.
    return std::trunc(value * 100.0 + 0.5) / 100.0;
}

MCDlgCineOptions::MCDlgCineOptions(const MCCineOptionsData& data, QWidget* parent) : QDialog(parent), m_data(data)
{
    setObjectName(QStringLiteral("dlg179"));
    setWindowTitle(QStringLiteral("Cine Options"));
    m_mode = new QComboBox(this);
    m_mode->setObjectName(QStringLiteral("ctl1162"));
    m_mode->addItems({QStringLiteral("Frame time"), QStringLiteral("Frames per second(fps)")});
    m_updateHeader = new QCheckBox(QStringLiteral("Update Header"), this);
    m_updateHeader->setObjectName(QStringLiteral("ctl1604"));
    m_updateHeader->setChecked(data.updateHeader);
    m_frameTime = new QLineEdit(this);
    m_frameTime->setObjectName(QStringLiteral("ctl1124"));
    m_framesPerSecond = new QLineEdit(this);
    m_framesPerSecond->setObjectName(QStringLiteral("ctl1155"));
    m_original = new QPushButton(QStringLiteral("Original Value"), this);
    m_original->setObjectName(QStringLiteral("ctl1166"));
    auto* help = new QPushButton(QStringLiteral("Help..."), this);
    help->setObjectName(QStringLiteral("ctl1367"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("ctl1"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("ctl2"));
    buttons->addButton(help, QDialogButtonBox::HelpRole);

    auto* form = new QFormLayout;
    form->addRow(m_mode);
    form->addRow(QStringLiteral("Frame time (ms):"), m_frameTime);
    form->addRow(QStringLiteral("Frames per second:"), m_framesPerSecond);
    auto* row = new QHBoxLayout;
    row->addWidget(m_updateHeader);
    row->addStretch();
    row->addWidget(m_original);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(row);
    layout->addWidget(buttons);

    // The rate stays 0 when there is no frame time (0 or below), e.g. 40 ms gives 25 fps.
    if (m_data.frameTime > 0.0)
        m_fps = 1000.0 / m_data.frameTime;
    // Each value is shown as it reads back from its two-decimal text.
    Show(m_frameTime, m_data.frameTime);
    Show(m_framesPerSecond, m_fps);
    // Reading the shown texts back makes m_data.frameTime and m_fps equal to what the fields
    // display, e.g. 33.333 ms becomes 33.33.
    ParseNumber(m_frameTime->text(), m_data.frameTime);
    ParseNumber(m_framesPerSecond->text(), m_fps);
    // The dialog starts in frame-time mode. The combo's signal is connected only below, so the
    // mode setup is called here by hand.
    OnModeChanged(0);
    UpdateOriginalEnabled();

    connect(m_mode, &QComboBox::currentIndexChanged, this, &MCDlgCineOptions::OnModeChanged);
    connect(m_frameTime, &QLineEdit::textEdited, this, &MCDlgCineOptions::OnFrameTimeEdited);
    connect(m_framesPerSecond, &QLineEdit::textEdited, this, &MCDlgCineOptions::OnFpsEdited);
    connect(m_original, &QPushButton::clicked, this, &MCDlgCineOptions::OnOriginalValue);
    connect(help, &QPushButton::clicked, this, [] { ShowHelp(kHelpCineOptions); });
    connect(buttons, &QDialogButtonBox::accepted, this, &MCDlgCineOptions::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void MCDlgCineOptions::Show(QLineEdit* edit, double value)
{
    edit->setText(QString::asprintf("%.2f", value));
}

void MCDlgCineOptions::OnModeChanged(int index)
{
    const bool byTime = index == 0;
    m_frameTime->setEnabled(byTime);
    m_framesPerSecond->setEnabled(!byTime);
    QLineEdit* active = byTime ? m_frameTime : m_framesPerSecond;
    active->setFocus();
    active->selectAll();
}

void MCDlgCineOptions::UpdateOriginalEnabled()
{
    // A file frame time of 0 means the file had none, so there is nothing to restore.
    m_original->setEnabled(m_data.fileFrameTime != 0.0 && m_data.fileFrameTime != m_data.frameTime);
}

void MCDlgCineOptions::OnFrameTimeEdited(const QString& text)
{
    // Only a value OK would take changes the other field; OK explains any other.
    double value = 0.0;
    if (!ParseNumber(text, value) || !IsCineFrameTime(value))
        return;
    m_data.frameTime = value;
    // A frame time of 0 shows as 0 fps, the default speed. For example, 30 ms gives
    // Round2(33.333…) = 33.33 fps.
    m_fps = value > 0.0 ? Round2(1000.0 / value) : 0.0;
    Show(m_framesPerSecond, m_fps);
    UpdateOriginalEnabled();
}

void MCDlgCineOptions::OnFpsEdited(const QString& text)
{
    double value = 0.0;
    if (!ParseNumber(text, value) || !IsCineFps(value))
        return;
    m_fps = value;
    // 30 fps gives 33.33 ms. Because the frame time field is rewritten here, accept later reads
    // this rounded value.
    m_data.frameTime = value > 0.0 ? Round2(1000.0 / value) : 0.0;
    Show(m_frameTime, m_data.frameTime);
    UpdateOriginalEnabled();
}

void MCDlgCineOptions::OnOriginalValue()
{
    m_data.frameTime = m_data.fileFrameTime;
    // Unlike the edits, this value is not rounded, but Show still displays two decimals.
    m_fps = m_data.frameTime > 0.0 ? 1000.0 / m_data.frameTime : 0.0;
    Show(m_frameTime, m_data.frameTime);
    Show(m_framesPerSecond, m_fps);
    m_original->setEnabled(false);
}

void MCDlgCineOptions::Refuse(QLineEdit* edit, const QString& text)
{
    ShowMessage(0, text, MessageButtons::Ok, MessageIcon::Warning);
    edit->setFocus();
    edit->selectAll();
}

void MCDlgCineOptions::accept()
{
    // The field the user types in is the one checked, and the one a refusal names. A frame time the
    // cine cannot use (not a number, below 0, above 10 s) is refused; 0, the value of a series
    // without a frame time, plays at the cine's default speed.
    const bool byFps = m_mode->currentIndex() == 1;
    QLineEdit* typed = byFps ? m_framesPerSecond : m_frameTime;
    const QString& refused = byFps ? kFpsRefused : kFrameTimeRefused;
    double fps = 0.0;
    // In fps mode the rate is checked first because an invalid rate never changes the frame time
    // field. Without this check, OK would pass the old frame time without a word.
    if (byFps && (!ParseNumber(m_framesPerSecond->text(), fps) || !IsCineFps(fps))) {
        Refuse(typed, refused);
        return;
    }
    // By frames per second, the frame time shown is the one taken: it follows each valid value typed.
    double frameTime = 0.0;
    if (!ParseNumber(m_frameTime->text(), frameTime) || !IsCineFrameTime(frameTime)) {
        Refuse(typed, refused);
        return;
    }
    m_data.frameTime = frameTime;
    // The header flag is read only on OK. Toggling the box does not change m_data.
    m_data.updateHeader = m_updateHeader->isChecked();
    QDialog::accept();
}
