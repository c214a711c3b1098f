#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

class QToolButton;
class MCSliderButton;

// The popup of the slider edit: a 100-pixel track with a triangular thumb. Dragging or the arrow
// keys change the value; a release, Enter, Escape or Space closes it.
class MCSliderPopup final : public QWidget
{
    Q_OBJECT

public:
    MCSliderPopup(int value, int minimum, int maximum, MCSliderButton* owner);

    int Value() const { return m_value; }
    int ThumbPosition() const { return m_thumb; }
    int Step() const { return m_step; }

signals:
    void valueChanged(int value);
    void closed(int value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void MoveTo(int pointerX);
    void Close();

    int m_value = 0;
    int m_thumb = 0;
    int m_minimum = 0;
    int m_maximum = 0;
    int m_step = 1;
    bool m_closed = false;
};

// A whole-number edit with a drop button inside its border; the button, or Ctrl with ".", opens
// the slider popup. Values chosen in the popup are reported (sliderValue), the edit's own text is
// left to the owner; invalid typing keeps the previous value and selects the whole text.
class MCSliderButton : public QLineEdit
{
    Q_OBJECT

public:
    explicit MCSliderButton(QWidget* parent = nullptr);

    void SetRange(int minimum, int maximum);
    int Minimum() const { return m_minimum; }
    int Maximum() const { return m_maximum; }
    int Value() const { return m_value; }
    // 0 valid, 1 out of range, 2 not a number, 3 a lone sign.
    int Validate() const;
    void OpenPopup();
    MCSliderPopup* Popup() const { return m_popup; }
    QToolButton* DropButton() const { return m_button; }

signals:
    // A value chosen in the popup (message 0x8B1 to the parent).
    void sliderValue(int value);
    // The popup closed (message 0x8B2).
    void sliderClosed(int value);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void OnPopupValue(int value);
    void OnPopupClosed(int value);
    void PlaceButton();

    QToolButton* m_button = nullptr;
    QPointer<MCSliderPopup> m_popup;
    int m_value = 0;
    int m_minimum = 0;
    int m_maximum = 100;
};
