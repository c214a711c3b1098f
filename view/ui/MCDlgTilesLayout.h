#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>

class QAbstractButton;
class QButtonGroup;
class QLineEdit;
class QSpinBox;

// The "Tiles Layout" pane: the 17 tile-layout presets as push-like buttons of which one is
// pressed, and the user-defined grid's rows, columns and first-tile size. Every choice is stored
// in section "Tiles Layout" and handed to the main window through the two entry points below.
class MCDlgTilesLayout : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kPresetCount = 17;
    static constexpr int kAllImages = 15;
    static constexpr int kUserDefined = 16;
    struct Preset
    {
        int button;
        const char* tip;
        std::uint32_t rows, columns, span;
    };
    static const Preset& PresetAt(int layout);

    // rows, columns, first-tile span: every child frame takes the grid.
    using ApplyGrid = std::function<void(std::uint32_t rows, std::uint32_t columns, std::uint32_t span)>;
    using ShowAll = std::function<void()>;

    explicit MCDlgTilesLayout(QWidget* parent = nullptr);

    // The main window's operations (unset: nothing is applied, the values are still stored).
    void SetApplyGrid(ApplyGrid apply) { m_apply = std::move(apply); }
    void SetShowAllImages(ShowAll show) { m_showAll = std::move(show); }

    // The pressed preset (-1: none) and the user-defined numbers.
    int GetPreset() const;
    std::uint32_t GetRows() const { return m_rows; }
    std::uint32_t GetColumns() const { return m_columns; }
    std::uint32_t GetSize() const { return m_size; }
    QAbstractButton* Button(int layout) const;

    // A preset chosen as by its button.
    void ChoosePreset(int layout);
    // One step of a spin control (+1 raises the value): 0 rows, 1 columns, 2 first-tile size.
    void Spin(int which, int step);

private:
    void ShowNumbers();

    QButtonGroup* m_group = nullptr;
    QLineEdit* m_rowsEdit = nullptr;
    QLineEdit* m_columnsEdit = nullptr;
    QLineEdit* m_sizeEdit = nullptr;
    std::uint32_t m_rows = 4, m_columns = 4, m_size = 3;
    ApplyGrid m_apply;
    ShowAll m_showAll;
};
