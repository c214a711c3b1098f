#pragma once

#include "elements/HexLayout.h"

#include <QByteArray>
#include <QFont>
#include <QWidget>

class QScrollBar;

// A read-only hex dump: header strip with the column offsets, address column, sixteen hex cells
// and sixteen character cells per row, a cursor that the keys move. It tells its owner which byte
// is current (currentByteChanged) so the owner can show the byte's values.
class MCWndHexEditor : public QWidget
{
    Q_OBJECT

public:
    explicit MCWndHexEditor(QWidget* parent = nullptr);

    // Shows the bytes (shared with the caller, never changed here); an empty array shows nothing.
    void SetData(const QByteArray& bytes);
    const QByteArray& GetData() const { return m_data; }

    // The current byte, -1 for none.
    int64_t GetCursor() const { return m_cursor.offset; }
    int64_t GetCursorRow() const { return m_cursor.row; }
    int GetActiveColumn() const { return m_activeColumn; }
    const HexLayout& GetLayout() const { return m_layout; }
    const HexScroll& GetScroll() const { return m_scroll; }
    uint64_t GetFirstVisibleRow() const;
    int GetVisibleRows() const;
    // The rows area, below the header strip, in widget coordinates.
    QRect RowsRect() const;
    QScrollBar* GetScrollBar() const { return m_scrollBar; }

signals:
    // The current byte changed: the owner refreshes its value panel from GetCursor().
    void currentByteChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void UpdateScroll();
    void DrawHeader(QPainter& painter) const;
    void DrawRows(QPainter& painter) const;

    QByteArray m_data;
    HexCursor m_cursor;
    // The column of the last hit: 0 hex cells, 1 character cells.
    int m_activeColumn = 0;
    HexLayout m_layout;
    HexScroll m_scroll;
    QFont m_font;
    QScrollBar* m_scrollBar = nullptr;
};
