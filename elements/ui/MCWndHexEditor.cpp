/*
 * Paints a read-only hex dump of a byte array and turns clicks and navigation keys into a current
 * byte for the owner. Geometry comes from a HexLayout built once from the fixed font, and
 * scrolling from a HexScroll whose scale maps scroll-bar values to rows. SetData and each resize
 * recompute the scroll state; painting derives the first visible row from the bar's value.
 */
#include "elements/ui/MCWndHexEditor.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <limits>

namespace
{
const QColor kLightGrey(224, 224, 224);
const QColor kCursorRow(224, 224, 64);
const QColor kCursorText(255, 0, 0);
} // namespace

MCWndHexEditor::MCWndHexEditor(QWidget* parent) : QWidget(parent), m_font(QStringLiteral("MS Sans Serif"))
{
    setObjectName(QStringLiteral("ctl1000"));
    m_font.setStyleHint(QFont::SansSerif);
    m_font.setPointSize(8);
    // Crisp cells: every pixel of a byte's text has the byte's colour.
    m_font.setStyleStrategy(QFont::NoAntialias);
    setFont(m_font);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::IBeamCursor);
    // paintEvent fills the whole widget white first, so Qt can skip erasing the background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_layout = HexLayout::FromFont(m_font);
    m_scrollBar = new QScrollBar(Qt::Vertical, this);
    m_scrollBar->setSingleStep(1);
    m_scrollBar->setPageStep(10);
    m_scrollBar->hide();
    // Only a repaint is needed: the first visible row is read from the bar's value while painting.
    connect(m_scrollBar, &QScrollBar::valueChanged, this, [this] { update(); });
    // Room for every cell, the scroll bar and a margin.
    setMinimumWidth(m_layout.charRight[15] + m_scrollBar->sizeHint().width() + 8);
}

void MCWndHexEditor::SetData(const QByteArray& bytes)
{
    m_data = bytes;
    // A cursor left from the previous bytes could point past the new data's end.
    m_cursor = HexCursor{};
    UpdateScroll();
    m_scrollBar->setValue(0);
    update();
}

QRect MCWndHexEditor::RowsRect() const
{
    // While the bar is shown, rows end at its left edge so no cell is drawn under it.
    const int right = m_scrollBar->isVisible() ? m_scrollBar->x() : width();
    return QRect(0, m_layout.HeaderHeight(), right, std::max(0, height() - m_layout.HeaderHeight()));
}

int MCWndHexEditor::GetVisibleRows() const
{
    return m_layout.VisibleRows(RowsRect().height());
}

uint64_t MCWndHexEditor::GetFirstVisibleRow() const
{
    return HexFirstVisibleRow(m_scrollBar->value(), m_scroll.scale, HexRowCount(uint64_t(m_data.size())));
}

void MCWndHexEditor::UpdateScroll()
{
    m_scroll = ComputeHexScroll(HexRowCount(uint64_t(m_data.size())), GetVisibleRows());
    // QScrollBar takes an int range while row counts are 64-bit, so the range is clamped to int.
    const int range = int(std::min<int64_t>(m_scroll.range, std::numeric_limits<int>::max()));
    m_scrollBar->setRange(0, range);
    const int barWidth = m_scrollBar->sizeHint().width();
    m_scrollBar->setGeometry(width() - barWidth, m_layout.HeaderHeight(), barWidth,
                             std::max(0, height() - m_layout.HeaderHeight()));
    // A zero range means every row fits; the bar hides and RowsRect widens to the full width.
    m_scrollBar->setVisible(range != 0);
}

void MCWndHexEditor::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    UpdateScroll();
}

void MCWndHexEditor::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    setFocus(Qt::MouseFocusReason);
    // Made relative to the rows area; a click on the header strip gives a negative y and counts as
    // a miss, reported as offset -1.
    const QPoint point = event->position().toPoint() - QPoint(0, m_layout.HeaderHeight());
    const std::optional<HexHit> hit =
        point.y() >= 0 ? HexHitTest(m_layout, point.x(), point.y(), GetFirstVisibleRow(), uint64_t(m_data.size()))
                       : std::nullopt;
    // The owner reads the clicked byte; the read-only dump keeps no cursor afterwards.
    m_cursor.offset = hit ? hit->offset : -1;
    if (hit)
        m_activeColumn = hit->column;
    m_cursor.row = -1;
    emit currentByteChanged();
    // Cleared right after the signal, so GetCursor() gives the clicked byte only while the signal
    // is being handled.
    m_cursor.offset = -1;
    update();
}

void MCWndHexEditor::keyPressEvent(QKeyEvent* event)
{
    HexKey key;
    switch (event->key())
    {
    case Qt::Key_PageUp:
        key = HexKey::PageUp;
        break;
    case Qt::Key_PageDown:
        key = HexKey::PageDown;
        break;
    case Qt::Key_Home:
        key = HexKey::Home;
        break;
    case Qt::Key_End:
        key = HexKey::End;
        break;
    case Qt::Key_Left:
        key = HexKey::Left;
        break;
    case Qt::Key_Right:
        key = HexKey::Right;
        break;
    case Qt::Key_Up:
        key = HexKey::Up;
        break;
    case Qt::Key_Down:
        key = HexKey::Down;
        break;
    default:
        return QWidget::keyPressEvent(event);
    }
    // Accepted even when ApplyHexKey changes nothing, so a handled key never reaches the parent; a
    // false return skips the repaint and the signal.
    event->accept();
    if (!ApplyHexKey(key, m_cursor, uint64_t(m_data.size()), GetVisibleRows()))
        return;
    // The cursor row becomes the first visible row (as far as the scroll range allows).
    m_scrollBar->setValue(int(std::min<uint64_t>(uint64_t(m_cursor.row) / m_scroll.scale,
                                                 uint64_t(std::numeric_limits<int>::max()))));
    update();
    emit currentByteChanged();
}

void MCWndHexEditor::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(m_font);
    painter.fillRect(rect(), Qt::white);
    DrawHeader(painter);
    DrawRows(painter);
}

void MCWndHexEditor::DrawHeader(QPainter& painter) const
{
    const int h = m_layout.HeaderHeight();
    const int w = width();
    // A raised strip: a light line along the top and left edges and three darkening lines along
    // the bottom, at h-3 to h-1.
    painter.fillRect(QRect(0, 0, w, h), QColor(238, 216, 128));
    painter.setPen(QColor(255, 245, 164));
    painter.drawLine(0, 0, w - 1, 0);
    painter.drawLine(0, 0, 0, h - 1);
    const QColor bottom[3] = {QColor(214, 194, 115), QColor(190, 172, 102), QColor(142, 129, 76)};
    for (int i = 0; i < 3; ++i)
    {
        painter.setPen(bottom[i]);
        painter.drawLine(0, h - 3 + i, w - 1, h - 3 + i);
    }
    painter.setPen(Qt::black);
    // Each column label 0 to F is drawn twice, over its hex cell and its character cell, with a
    // two-pixel tick under the cell's centre; column 10 reads A.
    for (int i = 0; i < HexLayout::kBytesPerRow; ++i)
    {
        const QString label = QString::number(i, 16).toUpper();
        for (const auto& [left, right] : {std::pair(m_layout.hexLeft[size_t(i)], m_layout.hexRight[size_t(i)]),
                                          std::pair(m_layout.charLeft[size_t(i)], m_layout.charRight[size_t(i)])})
        {
            painter.drawText(QRect(left, 0, right - left, h - 3), Qt::AlignCenter, label);
            const int middle = (left + right) / 2;
            painter.drawLine(middle, h - 3, middle, h - 2);
        }
    }
}

void MCWndHexEditor::DrawRows(QPainter& painter) const
{
    const QRect area = RowsRect();
    painter.save();
    painter.setClipRect(area);
    // Row tops are then counted from 0 inside the rows area; restore() at the end undoes the clip
    // and translation.
    painter.translate(0, area.top());
    const int rowHeight = m_layout.rowHeight;
    // One row more than fit fully, so a partly visible last row is painted; the clip cuts it off.
    const int visible = m_layout.VisibleRows(area.height()) + 1;
    const int lastRight = m_layout.charRight[15];
    // Address column, the area right of the character cells, separators.
    painter.fillRect(QRect(0, 0, m_layout.addressWidth, area.height()), kLightGrey);
    painter.fillRect(QRect(lastRight, 0, std::max(0, area.width() - lastRight), area.height()), kLightGrey);
    painter.fillRect(QRect(m_layout.hexRight[15], 0, m_layout.charLeft[0] - m_layout.hexRight[15], area.height()),
                     kLightGrey);
    painter.setPen(kLightGrey);
    // Separators after cells 3, 7 and 11 split the sixteen hex cells into groups of four.
    for (int cell : {3, 7, 11})
        painter.drawLine(m_layout.hexRight[size_t(cell)], 0, m_layout.hexRight[size_t(cell)], area.height());

    const uint64_t first = GetFirstVisibleRow();
    const uint64_t size = uint64_t(m_data.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(m_data.constData());
    const int64_t cursor = m_cursor.offset;
    const int64_t cursorRow = m_cursor.row;
    for (int r = 0; r < visible; ++r)
    {
        const uint64_t row = first + uint64_t(r);
        const int top = r * rowHeight;
        painter.setPen(Qt::black);
        painter.drawText(QRect(2, top + 2, m_layout.addressWidth - 2, rowHeight - 2), Qt::AlignLeft | Qt::AlignTop,
                         HexAddressText(row));
        const bool isCursorRow = cursorRow >= 0 && uint64_t(cursorRow) == row;
        if (isCursorRow)
            painter.fillRect(QRect(m_layout.addressWidth, top, lastRight - m_layout.addressWidth, rowHeight),
                             kCursorRow);
        for (int i = 0; i < HexLayout::kBytesPerRow; ++i)
        {
            // Row 3, cell 5 is offset 53; cells stop at the data's end, but every painted row
            // keeps its address.
            const uint64_t offset = row * 16 + uint64_t(i);
            if (offset >= size)
                break;
            const bool isCursor = cursor >= 0 && uint64_t(cursor) == offset;
            const QRect hexCell(m_layout.hexLeft[size_t(i)], top, m_layout.hexCellWidth, rowHeight);
            const QRect charCell(m_layout.charLeft[size_t(i)], top, m_layout.charCellWidth, rowHeight);
            if (isCursor)
                painter.fillRect(m_activeColumn == 0 ? charCell : hexCell, kLightGrey);   // the other column
            const uint8_t byte = bytes[offset];
            painter.setPen(isCursor ? kCursorText : QColor(Qt::black));
            painter.drawText(hexCell.adjusted(0, 2, 0, 0), Qt::AlignHCenter | Qt::AlignTop,
                             QString::number(byte, 16).toUpper().rightJustified(2, QLatin1Char('0')));
            painter.drawText(charCell.adjusted(0, 2, 0, 0), Qt::AlignHCenter | Qt::AlignTop,
                             QString(HexCharOf(byte)));
        }
    }
    painter.restore();
}
