/*
 * Shows the 17 tile-layout presets as exclusive checkable buttons in a four-column grid, above
 * read-only rows, columns and size fields with up and down arrows, and stores every choice in the
 * profile. ChoosePreset is the single path: it checks the button, stores the layout number, then
 * calls the show-all callback, stores and applies the user-defined numbers, or applies the
 * preset's rows, columns and span. Spin changes one number, keeps the size no larger than rows or
 * columns, and re-chooses the user-defined preset so the grid follows.
 */
#include "view/ui/MCDlgTilesLayout.h"

#include "services/Profile.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include <algorithm>
#include <array>

namespace
{
const QString kSection = QStringLiteral("Tiles Layout");

// The index is the layout number stored in the profile and used as button id; the first field is
// used only in button object names. Entries 15 and 16 hold no grid and are handled by name in
// ChoosePreset.
const std::array<MCDlgTilesLayout::Preset, MCDlgTilesLayout::kPresetCount> kPresets{{
    {1542, "", 1, 1, 1},      {1522, "1x2", 1, 2, 1},   {1523, "2x1", 2, 1, 1},   {1524, "2x2", 2, 2, 1},
    {1525, "2x3", 2, 3, 1},   {1526, "3x2", 3, 2, 1},   {1527, "3x3", 3, 3, 1},   {1528, "3x3x2", 3, 3, 2},
    {1529, "4x4", 4, 4, 1},   {1530, "4x4x2", 4, 4, 2}, {1531, "4x4x3", 4, 4, 3}, {1532, "5x5", 5, 5, 1},
    {1533, "5x5x2", 5, 5, 2}, {1534, "5x5x3", 5, 5, 3}, {1535, "5x5x4", 5, 5, 4}, {1543, "All images", 0, 0, 0},
    {1536, "User defined", 0, 0, 0},
}};

std::uint32_t Held(std::int64_t value, std::uint32_t high)
{
    // Taken in 64 bits so 0 - 1 cannot wrap: 1 + -1 gives 0, held to 1; 8 + 1 is held to 8.
    return std::uint32_t(std::clamp<std::int64_t>(value, 1, high));
}
} // namespace

const MCDlgTilesLayout::Preset& MCDlgTilesLayout::PresetAt(int layout)
{
    // Out-of-range numbers take the nearest entry: -1 gives entry 0, 20 gives entry 16.
    return kPresets[std::size_t(std::clamp(layout, 0, kPresetCount - 1))];
}

MCDlgTilesLayout::MCDlgTilesLayout(QWidget* parent)
    : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Tiles Layout"));
    auto* grid = new QGridLayout(this);
    m_group = new QButtonGroup(this);
    m_group->setExclusive(true);
    for (int i = 0; i < kPresetCount; ++i) {
        auto* button = new QToolButton(this);
        button->setCheckable(true);
        button->setAutoRaise(false);
        const Preset& p = kPresets[std::size_t(i)];
        // The first entry's tip is empty, so its button is labelled "1x1".
        button->setText(i == 0 ? QStringLiteral("1x1") : QString::fromUtf8(p.tip));
        button->setToolTip(QString::fromUtf8(p.tip));
        button->setObjectName(QStringLiteral("preset%1").arg(p.button));
        // The id is the preset index, so checkedId and idClicked speak in layout numbers.
        m_group->addButton(button, i);
        // Four per row: indices 0..16 fill rows 0..4, with index 16 alone on row 4; the group box
        // goes below on row 5.
        grid->addWidget(button, i / 4, i % 4);
    }
    auto* user = new QGroupBox(QStringLiteral("User defined"), this);
    auto* form = new QGridLayout(user);
    auto edit = [&](const char* label, const char* tip, int row) {
        form->addWidget(new QLabel(QString::fromUtf8(label), user), row, 0);
        auto* e = new QLineEdit(user);
        // Read-only: the arrows are the only way to change the numbers.
        e->setReadOnly(true);
        e->setToolTip(QString::fromUtf8(tip));
        form->addWidget(e, row, 1);
        // The row index doubles as Spin's first argument: 0 rows, 1 columns, 2 size.
        for (int step : {1, -1}) {
            auto* spin = new QToolButton(user);
            spin->setArrowType(step > 0 ? Qt::UpArrow : Qt::DownArrow);
            spin->setToolTip(QString::fromUtf8(tip));
            spin->setObjectName(QStringLiteral("spin%1%2").arg(row).arg(step > 0 ? "Up" : "Down"));
            connect(spin, &QToolButton::clicked, this, [this, row, step] { Spin(row, step); });
            form->addWidget(spin, row, step > 0 ? 2 : 3);
        }
        return e;
    };
    m_rowsEdit = edit("Rows: ", "Rows", 0);
    m_columnsEdit = edit("Columns: ", "Columns", 1);
    m_sizeEdit = edit("Size: ", "First tile size", 2);
    grid->addWidget(user, 5, 0, 1, 4);

    // Without a stored value, layout 3 ("2x2") is pressed.
    const int layout = GetProfileInt(kSection, QStringLiteral("Layout"), 3);
    // Negative stored numbers become 0; nothing else bounds them here.
    m_columns = std::uint32_t(std::max(0, GetProfileInt(kSection, QStringLiteral("Columns"), 4)));
    m_rows = std::uint32_t(std::max(0, GetProfileInt(kSection, QStringLiteral("Rows"), 4)));
    m_size = std::uint32_t(std::max(0, GetProfileInt(kSection, QStringLiteral("Size"), 3)));
    // A stored number out of range leaves every button up.
    if (layout >= 0 && layout < kPresetCount)
        m_group->button(layout)->setChecked(true);
    ShowNumbers();
    // Restoring the stored choice above applies nothing; a grid is applied only on a click or a
    // ChoosePreset call.
    connect(m_group, &QButtonGroup::idClicked, this, &MCDlgTilesLayout::ChoosePreset);
}

int MCDlgTilesLayout::GetPreset() const
{
    return m_group->checkedId();
}

QAbstractButton* MCDlgTilesLayout::Button(int layout) const
{
    return m_group->button(layout);
}

void MCDlgTilesLayout::ShowNumbers()
{
    m_rowsEdit->setText(QString::number(m_rows));
    m_columnsEdit->setText(QString::number(m_columns));
    m_sizeEdit->setText(QString::number(m_size));
}

void MCDlgTilesLayout::ChoosePreset(int layout)
{
    if (layout < 0 || layout >= kPresetCount)
        return;
    // Checking here matters for calls not made by a click, such as from Spin.
    if (QAbstractButton* button = m_group->button(layout))
        button->setChecked(true);
    WriteProfileInt(kSection, QStringLiteral("Layout"), layout);
    if (layout == kAllImages) {
        if (m_showAll)
            m_showAll();
    } else if (layout == kUserDefined) {
        // The numbers are stored again so the profile matches what is applied.
        WriteProfileInt(kSection, QStringLiteral("Columns"), int(m_columns));
        WriteProfileInt(kSection, QStringLiteral("Rows"), int(m_rows));
        WriteProfileInt(kSection, QStringLiteral("Size"), int(m_size));
        if (m_apply)
            m_apply(m_rows, m_columns, m_size);
    } else {
        const Preset& p = kPresets[std::size_t(layout)];
        if (m_apply)
            m_apply(p.rows, p.columns, p.span);
    }
    // Hands keyboard focus back to the top-level window when the pane lives inside one.
    if (window() != this)
        window()->setFocus();
}

void MCDlgTilesLayout::Spin(int which, int step)
{
    if (which == 0 || which == 1) {
        std::uint32_t& value = which == 0 ? m_rows : m_columns;
        value = Held(std::int64_t(value) + step, 8);
        // Lowering rows or columns drags the size down with it: rows 4, size 3, rows down twice
        // gives rows 2, size 2.
        m_size = std::min(m_size, value);
        WriteProfileInt(kSection, which == 0 ? QStringLiteral("Rows") : QStringLiteral("Columns"), int(value));
    } else {
        m_size = Held(std::int64_t(m_size) + step, 8);
        // The size is bounded by both sides: rows 2, columns 5, size 2 up gives 3, then 2.
        m_size = std::min({m_size, m_rows, m_columns});
    }
    WriteProfileInt(kSection, QStringLiteral("Size"), int(m_size));
    ShowNumbers();
    // The grid follows every step.
    ChoosePreset(kUserDefined);
}
