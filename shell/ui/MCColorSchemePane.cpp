/*
 * Shows the built-in palettes in a list beside a strip that draws the selected one, and gives the
 * selection to the bound document. Every user choice goes through SelectionStep, which records the
 * index, updates the strip and the Grayscale button, and applies the palette. Code that changes
 * the list sets m_updating, so the list's own signal does not run the step a second time.
 * SetPalette only displays a palette, while SetDocument displays and reapplies it.
 */
#include "shell/ui/MCColorSchemePane.h"

#include "document/COrlinDICOMDoc.h"
#include "document/MCFrameState.h"
#include "imaging/DisplayPalettes.h"
#include "services/MCUserOptions.h"
#include "shell/CommandIds.h"
#include "shell/PaletteCommands.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QPainter>
#include <QPushButton>

MCPaletteStrip::MCPaletteStrip(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(16, 16);
}

void MCPaletteStrip::SetPalette(int index)
{
    m_index = index;
    update();
}

void MCPaletteStrip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const DisplayPalette& table = BuiltInPalette(m_index);
    const int bottom = height();
    // Each palette entry is four bytes, and the first three are read as red, green and blue. A
    // widget shorter than 256 rows stops early: one 100 rows high shows entries 0 to 99.
    for (int i = 0; i < 256; ++i) {
        const int y = bottom - i - 1;
        if (y < 0)
            break;
        const QColor color(table[size_t(i) * 4], table[size_t(i) * 4 + 1], table[size_t(i) * 4 + 2]);
        painter.fillRect(0, y, width(), 1, color);
    }
}

MCColorSchemePane::MCColorSchemePane(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MCColorSchemePane"));
    auto* layout = new QGridLayout(this);
    m_list = new QComboBox(this);
    m_list->setObjectName(QStringLiteral("ctl1235"));
    m_strip = new MCPaletteStrip(this);
    m_strip->setObjectName(QStringLiteral("ctl1236"));
    m_grayscale = new QPushButton(QStringLiteral("Grayscale"), this);
    m_grayscale->setObjectName(QStringLiteral("ctl1512"));
    m_applyToAll = new QCheckBox(QStringLiteral("Apply to all frames"), this);
    m_applyToAll->setObjectName(QStringLiteral("ctl1703"));
    layout->addWidget(m_list, 0, 0);
    layout->addWidget(m_grayscale, 1, 0);
    layout->addWidget(m_applyToAll, 2, 0);
    layout->addWidget(m_strip, 0, 1, 4, 1);
    layout->setRowStretch(3, 1);

    // The list is filled before its signal is connected, and one explicit step then paints the
    // strip and sets the button for the starting index.
    m_updating = true;
    for (int i = 0; i < BuiltInPaletteCount; ++i)
        m_list->addItem(BuiltInPaletteName(i));
    m_list->setCurrentIndex(m_index);
    m_applyToAll->setChecked(GetUserOptions().applyPalettesToAll);
    m_updating = false;
    SelectionStep();

    connect(m_list, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_updating)
            SelectionStep();
    });
    connect(m_grayscale, &QPushButton::clicked, this, &MCColorSchemePane::OnGrayscale);
    connect(m_applyToAll, &QCheckBox::toggled, this, &MCColorSchemePane::OnApplyToAll);
}

void MCColorSchemePane::SelectionStep()
{
    const int selected = m_list->currentIndex();
    // A current index of -1 or one out of range keeps the previous palette.
    if (selected >= 0 && selected < BuiltInPaletteCount)
        m_index = selected;
    // Grayscale is offered only while the list is usable and another palette is selected.
    m_grayscale->setEnabled(m_list->isEnabled() && m_index != GrayscalePaletteIndex);
    m_strip->SetPalette(m_index);
    // The signal fires only when ApplyPalette reports that it gave the palette.
    if (m_document && ApplyPalette(m_document, m_index, GetUserOptions().applyPalettesToAll))
        emit paletteApplied(m_document, m_index);
}

void MCColorSchemePane::OnGrayscale()
{
    // The guard silences the list's signal, so the step below runs exactly once.
    m_updating = true;
    m_list->setCurrentIndex(GrayscalePaletteIndex);
    m_updating = false;
    SelectionStep();
}

void MCColorSchemePane::OnApplyToAll(bool checked)
{
    if (m_updating)
        return;
    if (sendCommand) {
        // The main window turns the option and shows it here.
        m_updating = true;
        m_applyToAll->setChecked(GetUserOptions().applyPalettesToAll);
        m_updating = false;
        sendCommand(cmd::kApplyPalettesToAll);
        return;
    }
    // With no command runner, the pane turns the switch itself. If the main frame supplied a
    // document list, each open document's current palette is then reapplied under the new setting.
    ShowApplyToAll(checked);
    if (openDocuments)
        ReapplyCurrentPalettes(openDocuments(), GetUserOptions().applyPalettesToAll);
}

void MCColorSchemePane::ShowApplyToAll(bool on)
{
    m_updating = true;
    m_applyToAll->setChecked(on);
    m_updating = false;
    // The option is read back from the box, so it matches what is shown.
    GetUserOptions().applyPalettesToAll = m_applyToAll->isChecked();
    SelectionStep();
}

void MCColorSchemePane::SetDocument(COrlinDICOMDoc* document)
{
    // Dropping the old document's destroyed connection keeps its later destruction from unbinding
    // the new document.
    if (m_destroyedConnection)
        disconnect(m_destroyedConnection);
    m_document = document;
    if (document)
        m_destroyedConnection = connect(document, &QObject::destroyed, this, [this] { SetDocument(nullptr); });
    // Palettes apply only to grey images; for any other image, and with no document, the list is
    // disabled and shows Grayscale.
    const bool grey = HasGreyCurrentImage(document);
    m_list->setEnabled(grey);
    m_updating = true;
    m_list->setCurrentIndex(grey ? CurrentPaletteIndex(document) : GrayscalePaletteIndex);
    m_updating = false;
    // The same palette is given again, as the selection step always does.
    SelectionStep();
}

void MCColorSchemePane::SetPalette(int index)
{
    // The list's enabled state is refreshed even when the index does not change.
    m_list->setEnabled(HasGreyCurrentImage(m_document));
    if (index == m_index)
        return;
    // An index of -1 is shown as Grayscale; any other index outside the built-in range is ignored.
    const int shown = index == -1 ? GrayscalePaletteIndex : index;
    if (shown < 0 || shown >= BuiltInPaletteCount)
        return;
    m_index = shown;
    m_updating = true;
    m_list->setCurrentIndex(shown);
    m_updating = false;
    m_grayscale->setEnabled(m_list->isEnabled() && shown != GrayscalePaletteIndex);
    // No selection step runs here, so nothing is applied and paletteApplied is not emitted.
    m_strip->SetPalette(shown);
}
