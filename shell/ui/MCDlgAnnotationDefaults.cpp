/*
 * The "Annotations" options page. When built, it copies the annotation colour, font record, size
 * rule and factor from the shared user options into its members. The colour and font dialogs
 * change only those copies. OnOK alone writes them back and then redraws the active document's
 * view. SetSizeType enables the factor row only for the relative rule, and ShowSample draws the
 * current font record in a read-only line edit; the constructor calls both only after every widget
 * they touch exists.
 */
#include "shell/ui/MCDlgAnnotationDefaults.h"

#include "document/COrlinDICOMDoc.h"
#include "services/IDocumentView.h"
#include "services/IMainFrame.h"
#include "services/ui/MCFontDialog.h"
#include "shell/ui/MCColorButton.h"
#include "shell/ui/MCColorDialog.h"

#include <algorithm>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace
{
// Gives a control the object name "ctl<id>" and returns it, so a control can be created, named and
// stored in one expression; id 1242 gives "ctl1242".
template <typename W>
W* Named(W* widget, int id)
{
    widget->setObjectName(QStringLiteral("ctl%1").arg(id));
    return widget;
}
} // namespace

MCPPAnnotations::MCPPAnnotations(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MCPPAnnotations"));
    setWindowTitle(QStringLiteral("Annotations"));
    const MCUserOptions& options = GetUserOptions();
    m_color = options.dAnnoColor;
    m_font = options.annoFont;
    // Any stored size type other than 1 is read as 0 (absolute), so exactly one of the two radio
    // buttons matches it.
    m_sizeType = options.fontSizeType == 1 ? 1 : 0;

    auto* outer = new QVBoxLayout(this);
    auto* annotations = new QGroupBox(QStringLiteral("Annotations"), this);
    auto* grid = new QGridLayout(annotations);
    m_colorButton = Named(new MCColorButton(annotations), 1242);
    m_colorButton->SetColor(m_color);
    m_colorLabel = Named(new QPushButton(QStringLiteral("Default annotation color "), annotations), 1243);
    m_colorLabel->setFlat(true);
    m_sample = Named(new QLineEdit(annotations), 1168);
    m_sample->setReadOnly(true);
    m_sample->setFocusPolicy(Qt::NoFocus);
    auto* fontButton = Named(new QPushButton(QStringLiteral("Select Default Font..."), annotations), 1260);
    grid->addWidget(m_colorButton, 0, 0);
    grid->addWidget(m_colorLabel, 0, 1);
    grid->addWidget(m_sample, 1, 0, 1, 2);
    grid->addWidget(fontButton, 2, 0, 1, 2);
    outer->addWidget(annotations);

    auto* sizeGroup = new QGroupBox(QStringLiteral("Font Size"), this);
    auto* sizeLayout = new QVBoxLayout(sizeGroup);
    m_absolute = Named(new QRadioButton(QStringLiteral("Absolute (taken from font dialog)"), sizeGroup), 1175);
    m_relative = Named(new QRadioButton(QStringLiteral("Relative to image width"), sizeGroup), 1176);
    auto* factorRow = new QHBoxLayout;
    m_factorPrefix = Named(new QLabel(QStringLiteral("1/"), sizeGroup), 1179);
    // The edit and its up-down control in one: the box steps and clamps the factor to 12..80.
    m_factor = Named(new QSpinBox(sizeGroup), 1178);
    m_factor->setRange(kMinFactor, kMaxFactor);
    // A stored factor outside 12..80 is clamped before it is shown, so 5 shows as 12 and 200 as
    // 80, and OnOK writes back the clamped value.
    m_factor->setValue(std::clamp(int(options.fontSizeFactor), kMinFactor, kMaxFactor));
    m_factorSuffix = Named(new QLabel(QStringLiteral("of image width"), sizeGroup), 1180);
    factorRow->addWidget(m_factorPrefix);
    factorRow->addWidget(m_factor);
    factorRow->addWidget(m_factorSuffix);
    factorRow->addStretch(1);
    sizeLayout->addWidget(m_absolute);
    sizeLayout->addWidget(m_relative);
    sizeLayout->addLayout(factorRow);
    outer->addWidget(sizeGroup);
    outer->addStretch(1);

    (m_sizeType == 1 ? m_relative : m_absolute)->setChecked(true);
    // setChecked emits no clicked signal, so the connected handlers would not run; the factor
    // row's enabled state is set here directly.
    SetSizeType(m_sizeType);
    ShowSample();

    connect(m_colorButton, &QPushButton::clicked, this, &MCPPAnnotations::ChooseColor);
    connect(m_colorLabel, &QPushButton::clicked, this, &MCPPAnnotations::ChooseColor);
    connect(fontButton, &QPushButton::clicked, this, &MCPPAnnotations::ChooseFont);
    connect(m_absolute, &QRadioButton::clicked, this, [this] { SetSizeType(0); });
    connect(m_relative, &QRadioButton::clicked, this, [this] { SetSizeType(1); });
}

// Only type 1 enables the factor row; with any other type the spin box keeps its value, and OnOK
// still writes it.
void MCPPAnnotations::SetSizeType(int type)
{
    m_sizeType = type;
    const bool relative = type == 1;
    m_factor->setEnabled(relative);
    m_factorPrefix->setEnabled(relative);
    m_factorSuffix->setEnabled(relative);
}

void MCPPAnnotations::ShowSample()
{
    // The sample is always shown at 10 points, whatever height was chosen.
    QFont sample = MCFontDialog::InitialFont({m_font.face, 10, m_font.weight, m_font.italic != 0});
    // Underline and strike-out come from the record, where any nonzero value turns them on.
    sample.setUnderline(m_font.underline != 0);
    sample.setStrikeOut(m_font.strikeOut != 0);
    m_sample->setFont(sample);
    m_sample->setText(m_font.face);
}

void MCPPAnnotations::ChooseColor()
{
    // The dialog works on a copy, so a cancelled dialog leaves m_color and the button unchanged.
    COLORREF color = m_color;
    if (RunColorDialog(this, color))
    {
        m_color = color;
        m_colorButton->SetColor(color);
    }
}

void MCPPAnnotations::ChooseFont()
{
    // The record's height is handed to the dialog as the point size, and the chosen points are
    // stored back as the height.
    MCFontChoice choice{m_font.face, m_font.height, m_font.weight, m_font.italic != 0};
    if (!MCFontDialog::Run(this, choice))
        return;
    // Underline and strike-out are not offered as a choice here: the record keeps its own.
    m_font.height = choice.points;
    m_font.weight = choice.weight;
    m_font.italic = choice.italic ? 1 : 0;
    m_font.face = choice.face.left(MCFontRecord::kMaxFaceLength);
    ShowSample();
}

// Only here do the page's copies reach the shared options; the redraw is skipped when there is no
// frame, no active document or no view.
void MCPPAnnotations::OnOK()
{
    MCUserOptions& options = GetUserOptions();
    options.dAnnoColor = m_color;
    options.annoFont = m_font;
    options.fontSizeType = m_sizeType;
    options.fontSizeFactor = m_factor->value();
    if (IMainFrame* frame = GetMainFrame())
        if (COrlinDICOMDoc* document = frame->GetActiveDocument())
            if (IDocumentView* view = document->GetView())
                view->InvalidateView();
}
