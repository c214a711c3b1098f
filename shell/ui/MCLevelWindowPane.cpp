/*
 * A spin box for window values and a dock pane that shows the window centre and width of one
 * document. The pane has sliders, spin boxes, VOI LUT controls and a toolbar of document commands.
 * The user's edits go into m_centre and m_width, and from there Apply passes them to
 * SetWindowLevel on the document. ShowWindowLevel then reads back what the document kept. While
 * the pane writes into its own controls, m_updating is set, so their change signals do not call
 * the document again. The pane follows the document given to SetDocument, and resets when that
 * document is destroyed or the pane closes.
 */
#include "shell/ui/MCLevelWindowPane.h"

#include "document/COrlinDICOMDoc.h"
#include "document/MCFrameState.h"
#include "services/Help.h"
#include "services/MCWindowPresets.h"
#include "shell/PaletteCommands.h"
#include "shell/ui/CControlLevelWindow.h"
#include "shell/ui/CommandIcons.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <climits>

MCWindowSpinBox::MCWindowSpinBox(QWidget* parent) : QSpinBox(parent)
{
    // The C locale makes digits and signs parse the same under any user locale. With keyboard
    // tracking off, valueChanged comes only when the edit ends, not at each keystroke.
    setLocale(QLocale::c());
    setAlignment(Qt::AlignCenter);
    setKeyboardTracking(false);
    setAccelerated(true);
}

void MCWindowSpinBox::ShowValue(int value)
{
    // A text being typed differs from the value's: setValue puts the value's text back.
    if (value != this->value() || cleanText() != textFromValue(value))
        setValue(value);
}

int MCWindowSpinBox::valueFromText(const QString& text) const
{
    const auto value = ParseWindowValue(text, MCWindowRange{minimum(), maximum()});
    // Text that does not parse keeps the current value instead of turning into 0.
    return value ? *value : this->value();
}

QString MCWindowSpinBox::textFromValue(int value) const
{
    // A plain number with no group separators, which valueFromText can read back.
    return QString::number(value);
}

QValidator::State MCWindowSpinBox::validate(QString& text, int&) const
{
    const QString t = text.trimmed();
    // An empty field or a lone sign is intermediate, so that the user can start typing a signed
    // number. Any other text must parse.
    if (t.isEmpty() || t == QLatin1String("-") || t == QLatin1String("+"))
        return QValidator::Intermediate;
    // Any number is acceptable: out of range it is clamped when the edit ends.
    return ParseWindowValue(t, MCWindowRange{minimum(), maximum()}) ? QValidator::Acceptable : QValidator::Invalid;
}

namespace {

QAction* AddCommand(QToolBar* bar, int id, const QString& text)
{
    QAction* action = bar->addAction(text);
    // The command id is kept in the action's data, where UpdateCommands reads it back.
    action->setData(id);
    action->setObjectName(QStringLiteral("cmd%1").arg(id));
    commandicons::ApplyCommandIcon(action, id);
    return action;
}

} // namespace

MCLevelWindowPane::MCLevelWindowPane(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MCLevelWindowPane"));
    // Its own background (the window colour, as beneath it): a change of the fields repaints the
    // pane under them, not its dock and the main window too.
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    m_toolBar = new QToolBar(this);
    m_toolBar->setMovable(false);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    QAction* applyToAll = AddCommand(m_toolBar, COrlinDICOMDoc::kCmdApplyWindowToAll, tr("Apply To All"));
    // The action is checkable, so UpdateCommands can show the document's checked state on it.
    applyToAll->setCheckable(true);
    connect(applyToAll, &QAction::triggered, this, [this] { OnDocumentCommand(COrlinDICOMDoc::kCmdApplyWindowToAll); });
    connect(AddCommand(m_toolBar, COrlinDICOMDoc::kCmdApplyDefaultWindowLevel, tr("Apply Default")),
            &QAction::triggered, this, [this] { OnDocumentCommand(COrlinDICOMDoc::kCmdApplyDefaultWindowLevel); });
    // The presets button: a click opens the presets dialog, its drop-down lists the presets.
    QAction* presets = AddCommand(m_toolBar, kCmdWindowPresets, tr("Level-Window Presets"));
    m_presetMenu = new QMenu(this);
    m_presetMenu->setObjectName(QStringLiteral("presetMenu"));
    presets->setMenu(m_presetMenu);
    // The lambda reads m_document at each call, so the list always acts on the pane's current
    // document, not on one fixed at construction.
    auto* presetList = new CControlLevelWindow(m_presetMenu, [this] { return m_document.data(); }, this);
    connect(presetList, &CControlLevelWindow::presetApplied, this, [this](COrlinDICOMDoc* document) {
        // A preset applied to another document does not change what this pane shows.
        if (document == m_document)
            ShowWindowLevel(document->GetWindowCenter(), document->GetWindowWidth());
    });
    connect(presets, &QAction::triggered, this, [this] { emit mainFrameCommand(kCmdWindowPresets); });
    // In MenuButtonPopup mode the main part of the button triggers the action, and its arrow opens
    // the preset menu.
    if (auto* button = qobject_cast<QToolButton*>(m_toolBar->widgetForAction(presets)))
        button->setPopupMode(QToolButton::MenuButtonPopup);
    connect(AddCommand(m_toolBar, COrlinDICOMDoc::kCmdWindowLevelUndo, tr("Undo")), &QAction::triggered, this,
            [this] { OnDocumentCommand(COrlinDICOMDoc::kCmdWindowLevelUndo); });
    connect(AddCommand(m_toolBar, COrlinDICOMDoc::kCmdWindowLevelRedo, tr("Redo")), &QAction::triggered, this,
            [this] { OnDocumentCommand(COrlinDICOMDoc::kCmdWindowLevelRedo); });
    connect(AddCommand(m_toolBar, kCmdHelp, tr("Help")), &QAction::triggered, this,
            [this] { emit mainFrameCommand(kCmdHelp); });
    layout->addWidget(m_toolBar);

    auto* grid = new QGridLayout;
    auto named = [](QWidget* w, int id) {
        w->setObjectName(QStringLiteral("ctl%1").arg(id));
        return w;
    };
    m_centreLabel = new QLabel(QStringLiteral("WC"), this);
    m_centreEdit = new MCWindowSpinBox(this);
    m_centreSlider = new QSlider(Qt::Horizontal, this);
    m_widthLabel = new QLabel(QStringLiteral("WW"), this);
    m_widthEdit = new MCWindowSpinBox(this);
    m_widthSlider = new QSlider(Qt::Horizontal, this);
    named(m_centreLabel, 1169);
    named(m_centreEdit, 1020);
    named(m_centreSlider, 1035);
    named(m_widthLabel, 1170);
    named(m_widthEdit, 1027);
    named(m_widthSlider, 1038);
    // The centre label and edit are in row 0 with the slider in row 1. The width controls use rows
    // 2 and 3, and the VOI LUT controls rows 4 and 5.
    grid->addWidget(m_centreLabel, 0, 0);
    grid->addWidget(m_centreEdit, 0, 1);
    grid->addWidget(m_centreSlider, 1, 0, 1, 2);
    grid->addWidget(m_widthLabel, 2, 0);
    grid->addWidget(m_widthEdit, 2, 1);
    grid->addWidget(m_widthSlider, 3, 0, 1, 2);
    m_voiLabel = new QLabel(QStringLiteral("VOI LUT: "), this);
    m_voiList = new QComboBox(this);
    m_voiButton = new QPushButton(QStringLiteral("Enable"), this);
    m_voiButton->setCheckable(true);
    named(m_voiLabel, 1757);
    named(m_voiList, 1756);
    named(m_voiButton, 1746);
    grid->addWidget(m_voiLabel, 4, 0);
    grid->addWidget(m_voiList, 4, 1);
    grid->addWidget(m_voiButton, 5, 1);
    layout->addLayout(grid);
    layout->addStretch(1);

    for (QSlider* slider : {m_centreSlider, m_widthSlider}) {
        // While the button is down only the numbers follow; the release applies.
        connect(slider, &QSlider::valueChanged, this, [this, slider] {
            if (m_updating)
                return;
            OnSliderMoved();
            // A value change without the button down, from a key or a page click, applies at once.
            if (!slider->isSliderDown())
                Apply();
        });
        connect(slider, &QSlider::sliderReleased, this, [this] {
            OnSliderMoved();
            Apply();
        });
    }
    for (MCWindowSpinBox* edit : {m_centreEdit, m_widthEdit}) {
        connect(edit, &QSpinBox::valueChanged, this, [this] {
            if (m_updating)
                return;
            // Both edits are read and clamped, not only the one that changed, so Apply always
            // sends a consistent pair.
            m_centre = m_centreRange.Clamp(m_centreEdit->value());
            m_width = m_widthRange.Clamp(m_widthEdit->value());
            Apply();
        });
    }
    connect(m_voiButton, &QPushButton::toggled, this, &MCLevelWindowPane::OnVoiButton);
    connect(m_voiList, &QComboBox::currentIndexChanged, this, &MCLevelWindowPane::OnVoiSelection);
    // The pane starts empty and disabled until SetDocument gives it a document.
    Reset();
}

void MCLevelWindowPane::SetValueControlsEnabled(bool enabled)
{
    for (QWidget* w : std::initializer_list<QWidget*>{m_centreLabel, m_centreEdit, m_centreSlider, m_widthLabel,
                                                       m_widthEdit, m_widthSlider})
        w->setEnabled(enabled);
}

void MCLevelWindowPane::SetVoiControlsEnabled(bool enabled)
{
    m_voiLabel->setEnabled(enabled);
    m_voiList->setEnabled(enabled);
    m_voiButton->setEnabled(enabled);
}

void MCLevelWindowPane::Reset()
{
    m_centreRange = {};
    m_widthRange = {};
    m_centre = 0;
    m_width = 0;
    ShowValues();
    SetValueControlsEnabled(false);
    SetVoiControlsEnabled(false);
    // m_updating keeps clear and setChecked from reaching OnVoiSelection and OnVoiButton.
    m_updating = true;
    m_voiList->clear();
    m_voiButton->setChecked(false);
    m_voiButton->setText(QStringLiteral("Enable"));
    m_updating = false;
    UpdateCommands();
}

void MCLevelWindowPane::UpdateCommands()
{
    for (QAction* action : m_toolBar->actions()) {
        const int id = action->data().toInt();
        MCCommandState state;
        // Presets and Help never depend on a document. The other commands take their state from
        // OnUpdateCommand, or keep a default MCCommandState when there is no document.
        if (id == kCmdWindowPresets || id == kCmdHelp)
            state.enabled = true;
        else if (m_document)
            m_document->OnUpdateCommand(id, state);
        action->setEnabled(state.enabled);
        if (action->isCheckable())
            action->setChecked(state.checked);
    }
}

void MCLevelWindowPane::ShowValues()
{
    // m_updating keeps the setValue calls below from reaching Apply.
    m_updating = true;
    // A spin box lays the whole window out again at every setRange, even to the same range: every
    // frame step comes here.
    auto setRange = [](QSpinBox* edit, int minimum, int maximum) {
        if (edit->minimum() != minimum || edit->maximum() != maximum)
            edit->setRange(minimum, maximum);
    };
    // The ranges are set before the values, so a value is not clamped to an old range. Example:
    // with the old range 0 to 100 and the new range 0 to 4000, a centre of 2000 stays 2000.
    m_centreSlider->setRange(m_centreRange.minimum, m_centreRange.maximum);
    setRange(m_centreEdit, m_centreRange.minimum, m_centreRange.maximum);
    m_widthSlider->setRange(m_widthRange.minimum, m_widthRange.maximum);
    setRange(m_widthEdit, m_widthRange.minimum, m_widthRange.maximum);
    m_centreSlider->setValue(m_centre);
    m_centreEdit->ShowValue(m_centre);
    m_widthSlider->setValue(m_width);
    m_widthEdit->ShowValue(m_width);
    m_updating = false;
}

void MCLevelWindowPane::SetDocument(COrlinDICOMDoc* document)
{
    // The old document's connection is removed first, so that its destruction cannot reset a pane
    // showing a newer document.
    if (m_destroyedConnection)
        disconnect(m_destroyedConnection);
    m_document = document;
    if (document)
        m_destroyedConnection = connect(document, &QObject::destroyed, this, [this] { Reset(); });
    if (!document || !HasGreyCurrentImage(document)) {
        Reset();
        return;
    }
    MCImageSeries& series = document->GetSeries();
    const auto& table = series.GetFrameTable();
    // If the current frame is within the table but not present, the first present frame is
    // selected, so the values below come from a frame that exists.
    if (series.GetCurrentFrame() < table.size() && !table[series.GetCurrentFrame()].present)
        series.SelectFirstPresentFrame();
    SetValueControlsEnabled(true);
    m_centreRange = MCWindowRange::Ordered(document->GetMinWindowCenter(), document->GetMaxWindowCenter());
    m_widthRange = MCWindowRange::Ordered(document->GetMinWindowWidth(), document->GetMaxWindowWidth());
    m_centre = m_centreRange.Clamp(document->GetWindowCenter());
    // The centre is the document's own value, while the width is the current frame's width.
    m_width = m_widthRange.Clamp(document->GetFrameWindowWidth(series.GetCurrentFrame()));
    ShowValues();

    // The VOI controls are filled under m_updating, so setting the list and the button sends
    // nothing to the document.
    m_updating = true;
    const bool voi = series.AllFramesHaveVoiLut();
    SetVoiControlsEnabled(voi);
    m_voiList->clear();
    // Items are numbered from 1, so item index i stands for VOI LUT index i.
    for (int i = 1; i <= series.GetVoiLutCount(); ++i)
        m_voiList->addItem(QString::number(i));
    MCFrameState* frame = series.GetCurrentFrameState();
    const int voiIndex = frame && frame->GetLayer() ? frame->GetLayer()->GetVoiLutIndex() : 0;
    // A layer index past the end of the list leaves no item selected.
    m_voiList->setCurrentIndex(voiIndex < m_voiList->count() ? voiIndex : -1);
    m_voiButton->setChecked(series.GetUseVoiLut());
    m_voiButton->setText(series.GetUseVoiLut() ? QStringLiteral("Disable") : QStringLiteral("Enable"));
    m_updating = false;
    UpdateCommands();
}

void MCLevelWindowPane::ShowWindowLevel(int centre, int width)
{
    // A change of level or window changes what Undo and Redo can do.
    UpdateCommands();
    if (!m_document || !HasGreyCurrentImage(m_document))
        return;
    m_centre = m_centreRange.Clamp(centre);
    m_width = m_widthRange.Clamp(width);
    ShowValues();
}

void MCLevelWindowPane::OnSliderMoved()
{
    // The slider ranges equal the pane's ranges, so no clamping is needed here. m_updating keeps
    // the spin boxes' valueChanged from applying a second time.
    m_centre = m_centreSlider->value();
    m_width = m_widthSlider->value();
    m_updating = true;
    m_centreEdit->setValue(m_centre);
    m_widthEdit->setValue(m_width);
    m_updating = false;
}

void MCLevelWindowPane::Apply()
{
    // ShowValues runs first, so the controls show the clamped values even when there is no
    // document.
    ShowValues();
    if (!m_document)
        return;
    // A level/window drag on the view ends first and puts its starting window back: the value
    // typed here is a step of its own, and the drag's release must not replace it.
    m_document->ResetViewTools();
    // m_document is tested again after each call into the document, because that call may leave
    // the pane without one.
    if (!m_document)
        return;
    m_document->SetWindowLevel(m_centre, m_width);
    // The document may keep a value it refused; show what it holds.
    if (m_document)
        ShowWindowLevel(m_document->GetWindowCenter(), m_document->GetWindowWidth());
}

void MCLevelWindowPane::OnDocumentCommand(int id)
{
    if (!m_document)
        return;
    MCCommandState state;
    // A disabled command is skipped. A command whose state the document does not report is still
    // routed.
    if (m_document->OnUpdateCommand(id, state) && !state.enabled)
        return;
    m_document->RouteCommand(id);
    // A command can change the window, the frame or the VOI mode, so the whole pane is read again
    // from the document.
    if (m_document)
        SetDocument(m_document);
    else
        UpdateCommands();
}

void MCLevelWindowPane::closeEvent(QCloseEvent* event)
{
    // Detaching removes the destroyed connection and resets the controls.
    SetDocument(nullptr);
    QWidget::closeEvent(event);
}

void MCLevelWindowPane::OnVoiButton(bool checked)
{
    if (m_updating)
        return;
    // With no document the button is forced back to unchecked, and its text stays "Enable".
    if (!m_document) {
        m_updating = true;
        m_voiButton->setChecked(false);
        m_updating = false;
        checked = false;
    } else {
        // With no list item selected, index 0 is used.
        m_document->SetVoiLutMode(checked, std::max(m_voiList->currentIndex(), 0));
    }
    m_voiButton->setText(checked ? QStringLiteral("Disable") : QStringLiteral("Enable"));
}

void MCLevelWindowPane::OnVoiSelection(int index)
{
    // Choosing a LUT while VOI is off changes only the list. OnVoiButton passes the choice on when
    // VOI is enabled.
    if (m_updating || !m_document || !m_voiButton->isChecked() || index < 0)
        return;
    m_document->SetVoiLutIndex(index);
}
