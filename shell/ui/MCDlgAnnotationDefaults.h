#pragma once

#include "services/ColorRef.h"
#include "services/MCUserOptions.h"

#include <QWidget>

class MCColorButton;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

// The page "Annotations" of the general options: the default annotation colour, the annotation
// font and the rule for the text height (absolute, or 1/factor of the image width). It reads the
// options when made and writes them on OnOK; nothing is written otherwise.
class MCPPAnnotations : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kMinFactor = 12;
    static constexpr int kMaxFactor = 80;

    explicit MCPPAnnotations(QWidget* parent = nullptr);

    // Writes "DAnnoColor", the annotation font, "FontSizeType" and "FontSizeFactor" into the
    // options and redraws the active view.
    void OnOK();

    COLORREF GetColor() const { return m_color; }
    const MCFontRecord& GetFontRecord() const { return m_font; }

private:
    void ChooseColor();
    void ChooseFont();
    void SetSizeType(int type);
    void ShowSample();

    MCColorButton* m_colorButton = nullptr;
    QPushButton* m_colorLabel = nullptr;
    QLineEdit* m_sample = nullptr;
    QRadioButton* m_absolute = nullptr;
    QRadioButton* m_relative = nullptr;
    QSpinBox* m_factor = nullptr;
    QLabel* m_factorPrefix = nullptr;
    QLabel* m_factorSuffix = nullptr;

    COLORREF m_color = 0;
    MCFontRecord m_font;
    int m_sizeType = 0;
};
