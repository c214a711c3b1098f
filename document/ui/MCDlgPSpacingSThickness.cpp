/*
 * Edits an image's horizontal and vertical pixel spacing and its slice thickness in three C-locale
 * text fields. Each edit parses the fields into m_data, stopping at the first that is not a
 * number. "From Header" is enabled whenever any value differs from its open value, and clicking it
 * copies the open values back. OK re-reads the fields, then checks the three values with
 * MCPixelSpacingValid before closing.
 */
#include "document/ui/MCDlgPSpacingSThickness.h"

#include "services/Help.h"
#include "services/MessageBox.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const char* const kEnterNumber = "Enter a number.";

// For example, 0.5 shows as "0.5", while very small or large values take exponent form.
QString Format(double value)
{
    // 15 significant digits, locale-independent.
    return QLocale::c().toString(value, 'g', 15);
}
} // namespace

MCDlgPSpacingSThickness::MCDlgPSpacingSThickness(const MCPixelSpacingData& data, QWidget* parent)
    : QDialog(parent), m_data(data)
{
    setObjectName(QStringLiteral("dlg274"));
    setWindowTitle(QStringLiteral("Pixel spacing and slice thickness"));
    m_horizontal = new QLineEdit(this);
    m_horizontal->setObjectName(QStringLiteral("ctl1184"));
    m_vertical = new QLineEdit(this);
    m_vertical->setObjectName(QStringLiteral("ctl1186"));
    m_thickness = new QLineEdit(this);
    m_thickness->setObjectName(QStringLiteral("ctl1187"));

    auto* spacing = new QGroupBox(QStringLiteral("Pixel Spacing"), this);
    auto* spacingForm = new QFormLayout(spacing);
    spacingForm->addRow(QStringLiteral("Horizontal (mm/pixel)"), m_horizontal);
    spacingForm->addRow(QStringLiteral("Vertical (mm/pixel)"), m_vertical);
    auto* slice = new QGroupBox(QStringLiteral("Slice Thickness"), this);
    auto* sliceForm = new QFormLayout(slice);
    sliceForm->addRow(QStringLiteral("Thickness (mm)"), m_thickness);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("ctl1"));
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("ctl2"));
    m_fromHeader = buttons->addButton(QStringLiteral("From Header"), QDialogButtonBox::ResetRole);
    m_fromHeader->setObjectName(QStringLiteral("ctl366"));
    QPushButton* help = buttons->addButton(QStringLiteral("Help..."), QDialogButtonBox::HelpRole);
    help->setObjectName(QStringLiteral("ctl1367"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(spacing);
    layout->addWidget(slice);
    layout->addWidget(buttons);

    ShowValues();
    // Quiet, so bad text gives no message. For values shown by Format, the fields read back to the
    // same numbers.
    ReadFields(true);
    m_fromHeader->setEnabled(m_data.horizontal != m_data.openHorizontal || m_data.vertical != m_data.openVertical
                             || m_data.thickness != m_data.openThickness);

    // textEdited fires only on typing, so the setText calls in ShowValues do not reach OnEdited.
    for (QLineEdit* edit : {m_horizontal, m_vertical, m_thickness})
        connect(edit, &QLineEdit::textEdited, this, &MCDlgPSpacingSThickness::OnEdited);
    connect(m_fromHeader, &QPushButton::clicked, this, &MCDlgPSpacingSThickness::OnFromHeader);
    connect(help, &QPushButton::clicked, this, [] { ShowHelp(kHelpPixelSpacing); });
    connect(buttons, &QDialogButtonBox::accepted, this, &MCDlgPSpacingSThickness::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void MCDlgPSpacingSThickness::ShowValues()
{
    m_horizontal->setText(Format(m_data.horizontal));
    m_vertical->setText(Format(m_data.vertical));
    m_thickness->setText(Format(m_data.thickness));
}

bool MCDlgPSpacingSThickness::ReadFields(bool quiet)
{
    double* targets[] = {&m_data.horizontal, &m_data.vertical, &m_data.thickness};
    QLineEdit* edits[] = {m_horizontal, m_vertical, m_thickness};
    // When a field fails to parse, the earlier fields are already stored and the later ones keep
    // their previous values.
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        const double value = QLocale::c().toDouble(edits[i]->text().trimmed(), &ok);
        if (!ok) {
            if (!quiet) {
                // OnEdited also reads the fields with quiet false, so this message appears on the
                // keystroke that leaves a field with no number, e.g. when it is emptied.
                ShowMessage(0, QString::fromLatin1(kEnterNumber), MessageButtons::Ok, MessageIcon::Warning);
                edits[i]->setFocus();
            }
            return false;
        }
        *targets[i] = value;
    }
    return true;
}

void MCDlgPSpacingSThickness::OnEdited()
{
    ReadFields(false);
    // The comparison is on exact doubles, so typing "0.50" for an open value of 0.5 keeps the
    // button disabled.
    m_fromHeader->setEnabled(m_data.horizontal != m_data.openHorizontal || m_data.vertical != m_data.openVertical
                             || m_data.thickness != m_data.openThickness);
}

void MCDlgPSpacingSThickness::OnFromHeader()
{
    m_data.horizontal = m_data.openHorizontal;
    m_data.vertical = m_data.openVertical;
    m_data.thickness = m_data.openThickness;
    ShowValues();
    // The button is disabled here directly because setText does not emit textEdited, so OnEdited
    // does not run after ShowValues.
    m_fromHeader->setEnabled(false);
}

void MCDlgPSpacingSThickness::accept()
{
    // When a field is not a number, ReadFields has already shown the message and moved the focus
    // to that field.
    if (!ReadFields(false))
        return;
    // A spacing of 0 or less, or a negative thickness, would make every measurement meaningless.
    if (!MCPixelSpacingValid(m_data.horizontal, m_data.vertical, m_data.thickness)) {
        ShowMessage(0, QStringLiteral("The pixel spacing must be above 0 and the slice thickness at least 0."),
                    MessageButtons::Ok, MessageIcon::Warning);
        return;
    }
    QDialog::accept();
}
