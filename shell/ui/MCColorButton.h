#pragma once

#include "services/ColorRef.h"

#include <QPushButton>

// A button that shows one colour as a swatch filling it; its owner sets the colour.
class MCColorButton : public QPushButton
{
    Q_OBJECT

public:
    explicit MCColorButton(QWidget* parent = nullptr);

    void SetColor(COLORREF color);
    COLORREF GetColor() const { return m_color; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    COLORREF m_color = 0;
};
