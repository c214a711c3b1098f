/*
 * Implements a whole-number edit with a drop button inside its border and the slider popup that
 * button opens. OpenPopup creates one MCSliderPopup below the edit, starting at the leading number
 * of the edit's text, and connects its two signals: each value change goes out as sliderValue, and
 * the one closing report goes out as sliderClosed. The popup deletes itself on close, and the
 * QPointer in the edit then clears, so a new popup can open. Typing in the edit is checked with
 * ValidateSliderText, and bad input brings back the previous value.
 */
#include "shell/ui/MCSliderButton.h"

#include "shell/EditRules.h"

#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolButton>

MCSliderPopup::MCSliderPopup(int value, int minimum, int maximum, MCSliderButton* owner)
    : QWidget(owner, Qt::Popup), m_minimum(minimum), m_maximum(maximum)
{
    setObjectName(QStringLiteral("sliderPopup"));
    setAttribute(Qt::WA_DeleteOnClose);
    // 124 pixels wide: the 100-pixel track plus a 12-pixel margin on each side.
    setFixedSize(124, 20);
    // Clamping between the smaller and the larger bound also works when the range is given
    // reversed, such as (100, 0).
    m_value = std::clamp(value, std::min(minimum, maximum), std::max(minimum, maximum));
    m_thumb = SliderThumbOffset(m_value, minimum, maximum);
    setFocusPolicy(Qt::StrongFocus);
}

void MCSliderPopup::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Button));
    // The thumb is a triangle whose tip sits at 12 + m_thumb, on the track; its grey shadow is
    // drawn one pixel right and below.
    const int x = m_thumb;
    painter.setPen(Qt::black);
    painter.drawLine(12, 7, 112, 7);
    painter.setPen(QColor(102, 102, 102));
    painter.drawLine(12, 6, 112, 6);
    painter.drawLine(x + 8, 15, x + 18, 15);
    painter.drawLine(x + 18, 15, x + 13, 9);
    painter.setPen(Qt::black);
    painter.drawLine(x + 7, 14, x + 17, 14);
    painter.drawLine(x + 17, 14, x + 12, 8);
    painter.drawLine(x + 12, 8, x + 7, 14);
    QStyleOptionFrame frame;
    frame.initFrom(this);
    frame.lineWidth = 1;
    frame.state |= QStyle::State_Raised;
    // The raised frame is drawn last, over the outer edge of the track area.
    style()->drawPrimitive(QStyle::PE_Frame, &frame, &painter, this);
}

void MCSliderPopup::MoveTo(int pointerX)
{
    // The thumb follows the pointer pixel for pixel inside the track: pointer x 12 gives thumb 0,
    // x 5 gives 0 and x 200 gives 100.
    const int x = std::clamp(pointerX - 12, 0, 100);
    m_thumb = x;
    const int value = SliderValueAtPointer(pointerX, m_minimum, m_maximum);
    update();
    // The popup repaints at every move, but valueChanged goes out only when the pointer crosses
    // into another value.
    if (value != m_value) {
        m_value = value;
        emit valueChanged(m_value);
    }
}

void MCSliderPopup::mousePressEvent(QMouseEvent* event)
{
    // A popup also gets presses outside its rectangle; such a press closes it with the current
    // value.
    if (!rect().contains(event->position().toPoint())) {
        Close();
        return;
    }
    MoveTo(event->position().toPoint().x());
}

void MCSliderPopup::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton)
        MoveTo(event->position().toPoint().x());
}

void MCSliderPopup::mouseReleaseEvent(QMouseEvent* event)
{
    // Any left release ends the popup, including the release of the drag that started with the
    // press.
    if (event->button() == Qt::LeftButton)
        Close();
}

void MCSliderPopup::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
    case Qt::Key_Up:
    case Qt::Key_Right: {
        const bool up = event->key() == Qt::Key_Up || event->key() == Qt::Key_Right;
        // Right and Up step up, Left and Down step down; the thumb is then placed from the value,
        // not from a pointer.
        m_value = SliderStep(m_value, m_minimum, m_maximum, m_step, up);
        m_thumb = SliderThumbOffset(m_value, m_minimum, m_maximum);
        update();
        // This is emitted on every arrow key, even when SliderStep leaves the value unchanged.
        emit valueChanged(m_value);
        return;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Space:
        Close();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void MCSliderPopup::hideEvent(QHideEvent* event)
{
    // Losing the application (a popup hides when another window takes over) closes it too.
    QWidget::hideEvent(event);
    // m_closed makes closed go out exactly once: close() in Close also hides the popup, and this
    // handler then finds the flag already set.
    if (!m_closed) {
        m_closed = true;
        emit closed(m_value);
    }
}

void MCSliderPopup::Close()
{
    if (!m_closed) {
        m_closed = true;
        emit closed(m_value);
    }
    close();
}

MCSliderButton::MCSliderButton(QWidget* parent) : QLineEdit(parent)
{
    m_button = new QToolButton(this);
    m_button->setObjectName(QStringLiteral("sliderDrop"));
    m_button->setArrowType(Qt::DownArrow);
    m_button->setCursor(Qt::ArrowCursor);
    // NoFocus keeps the keyboard in the edit; a click gives the edit the focus first and then
    // opens the popup.
    m_button->setFocusPolicy(Qt::NoFocus);
    connect(m_button, &QToolButton::clicked, this, [this] {
        setFocus(Qt::MouseFocusReason);
        OpenPopup();
    });
    // The background a little lighter than the button face.
    QPalette look = palette();
    const QColor face = look.color(QPalette::Button);
    // Each channel goes up by a tenth, capped at 255: a face of 200 gives 220, a face of 240 gives
    // 255.
    look.setColor(QPalette::Base, QColor(std::min(255, face.red() + face.red() / 10),
                                         std::min(255, face.green() + face.green() / 10),
                                         std::min(255, face.blue() + face.blue() / 10)));
    setPalette(look);
    PlaceButton();
}

void MCSliderButton::SetRange(int minimum, int maximum)
{
    // The bounds are stored as given; the current text and m_value are not checked again.
    m_minimum = minimum;
    m_maximum = maximum;
}

int MCSliderButton::Validate() const
{
    return ValidateSliderText(text(), m_minimum, m_maximum);
}

void MCSliderButton::OpenPopup()
{
    // Only one popup can be open at a time; m_popup clears by itself when the popup deletes itself
    // on close.
    if (m_popup)
        return;
    const int value = SliderLeadingValue(text(), m_minimum, m_maximum);
    const int offset = SliderThumbOffset(value, m_minimum, m_maximum);
    const QRect drop = m_button->geometry();
    // The popup sits just below the edit and is shifted left by the thumb offset, so its thumb
    // lands at the same spot under the drop button whatever the starting value.
    const QPoint at = mapToGlobal(QPoint(drop.left() - offset - drop.width() / 2 + 8, height()));
    // The button stays drawn pressed while the popup is open, but only on an enabled edit.
    m_button->setDown(isEnabled());
    m_popup = new MCSliderPopup(value, m_minimum, m_maximum, this);
    connect(m_popup, &MCSliderPopup::valueChanged, this, &MCSliderButton::OnPopupValue);
    connect(m_popup, &MCSliderPopup::closed, this, &MCSliderButton::OnPopupClosed);
    m_popup->move(at);
    m_popup->show();
    m_popup->setFocus(Qt::PopupFocusReason);
}

void MCSliderButton::OnPopupValue(int value)
{
    // m_value takes only values within the range, but every value is still reported.
    if (value >= m_minimum && value <= m_maximum)
        m_value = value;
    emit sliderValue(value);
}

void MCSliderButton::OnPopupClosed(int value)
{
    m_button->setDown(false);
    emit sliderClosed(value);
}

void MCSliderButton::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Period && (event->modifiers() & Qt::ControlModifier)) {
        // The key is still passed to the line edit after the popup opens.
        OpenPopup();
        QLineEdit::keyPressEvent(event);
        return;
    }
    const QString typed = event->text();
    // Spaces are swallowed and never reach the text.
    if (typed == QLatin1String(" ")) {
        event->accept();
        return;
    }
    const bool character = !typed.isEmpty() && typed[0].isPrint();
    const int before = m_value;
    QLineEdit::keyPressEvent(event);
    // Keys that insert nothing, such as arrows or Backspace, skip the check.
    if (!character)
        return;
    const int result = Validate();
    // Out of range (1) or not a number (2) brings back the previous value and selects the whole
    // text, so the next character replaces it; a lone sign (3) is let through, since a number may
    // still follow.
    if (result == 1 || result == 2) {
        if (before >= m_minimum && before <= m_maximum)
            m_value = before;
        selectAll();
    }
}

void MCSliderButton::resizeEvent(QResizeEvent* event)
{
    QLineEdit::resizeEvent(event);
    PlaceButton();
}

void MCSliderButton::changeEvent(QEvent* event)
{
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        m_button->setEnabled(isEnabled());
}

void MCSliderButton::PlaceButton()
{
    // The 2-pixel inset keeps the button inside the edit's border; the width is four fifths of the
    // inner height, at least 8: a 24-pixel edit gives an inner height of 20 and a 16-pixel button.
    const QRect inner = rect().adjusted(2, 2, -2, -2);
    const int width = std::max(8, inner.height() * 8 / 10);
    m_button->setGeometry(inner.right() - width + 1, inner.top(), width, inner.height());
    // The right text margin keeps the typed text from running under the button.
    setTextMargins(0, 0, width, 0);
}
