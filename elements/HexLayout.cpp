/*
 * Computes the hex dump's pixel geometry and converts between pixels, byte offsets, rows and
 * scroll positions. FromFont measures text and passes the sizes to FromSizes, which sets every
 * cell edge; HexHitTest reads those edges, ComputeHexScroll and HexFirstVisibleRow share one
 * scale, and ApplyHexKey moves a cursor within the data.
 */
#include "elements/HexLayout.h"

#include <QFont>
#include <QFontMetrics>
#include <algorithm>

HexLayout HexLayout::FromFont(const QFont& font)
{
    const QFontMetrics metrics(font);
    // Digits are not equally wide in every font: the widest address decides, plus its 2-pixel inset.
    const int address = std::max(metrics.horizontalAdvance(QStringLiteral("FFFFFFFFH: ")),
                                 metrics.horizontalAdvance(QStringLiteral("00000000H: ")))
                        + 2;
    return FromSizes(address, metrics.height(),
                     metrics.horizontalAdvance(QStringLiteral(" 00 ")),
                     metrics.horizontalAdvance(QStringLiteral("0")) + 2);
}

HexLayout HexLayout::FromSizes(int addressWidth, int textHeight, int hexCellWidth, int charCellWidth)
{
    HexLayout layout;
    layout.addressWidth = addressWidth;
    layout.textHeight = textHeight;
    layout.rowHeight = textHeight + 4;
    layout.hexCellWidth = hexCellWidth;
    layout.charCellWidth = charCellWidth;
    for (int i = 0; i < kBytesPerRow; ++i)
    {
        // Hex cells follow each other without a gap, e.g. address width 90 and cell width 24 put
        // cell 3 at 162..186.
        layout.hexLeft[size_t(i)] = addressWidth + i * hexCellWidth;
        layout.hexRight[size_t(i)] = layout.hexLeft[size_t(i)] + hexCellWidth;
    }
    const int charStart = layout.hexRight[kBytesPerRow - 1] + 4;
    for (int i = 0; i < kBytesPerRow; ++i)
    {
        layout.charLeft[size_t(i)] = charStart + i * charCellWidth;
        layout.charRight[size_t(i)] = layout.charLeft[size_t(i)] + charCellWidth;
    }
    return layout;
}

std::optional<HexHit> HexHitTest(const HexLayout& layout, int x, int y, uint64_t firstVisibleRow, uint64_t size)
{
    if (size == 0 || x < layout.addressWidth || y < 0 || layout.rowHeight <= 0)
        return std::nullopt;
    // The visible row index plus the first visible row, e.g. y 45 with rowHeight 20 and first row
    // 100 gives row 102.
    const uint64_t row = firstVisibleRow + uint64_t(y / layout.rowHeight);
    for (int i = 0; i < HexLayout::kBytesPerRow; ++i)
    {
        if (x >= layout.hexLeft[size_t(i)] && x < layout.hexRight[size_t(i)])
            return HexHit{int64_t(row * 16 + uint64_t(i)), 0};
        if (x >= layout.charLeft[size_t(i)] && x < layout.charRight[size_t(i)])
            return HexHit{int64_t(row * 16 + uint64_t(i)), 1};
    }
    return std::nullopt;
}

uint64_t HexRowCount(uint64_t size)
{
    return (size + 15) / 16;
}

HexScroll ComputeHexScroll(uint64_t rows, int visibleRows)
{
    HexScroll scroll;
    const uint64_t visible = uint64_t(std::max(visibleRows, 0));
    scroll.range = rows > visible ? int64_t(rows - visible) : 0;
    if (scroll.range > kHexScrollLimit)
    {
        // E.g. 100000 rows give scale 3 + 1 = 4 and range (200000 + 4) / 8 = 25000; once scaled,
        // the range counts all rows and no longer subtracts the visible ones.
        scroll.scale = rows / uint64_t(kHexScrollLimit) + 1;
        // rows / scale, rounded half up.
        scroll.range = int64_t((rows * 2 + scroll.scale) / (scroll.scale * 2));
    }
    return scroll;
}

uint64_t HexFirstVisibleRow(int64_t position, uint64_t scale, uint64_t rows)
{
    if (rows == 0 || position <= 0)
        return 0;
    // A position maps back by multiplying with the scale, capped at the last row; e.g. position
    // 25000 at scale 4 gives row 99999 of 100000.
    return std::min(uint64_t(position) * scale, rows - 1);
}

bool ApplyHexKey(HexKey key, HexCursor& cursor, uint64_t size, int visibleRows)
{
    if (size == 0)
        return false;
    const uint64_t rows = HexRowCount(size);
    const uint64_t last = size - 1;
    const uint64_t page = 16 * uint64_t(std::max(visibleRows, 0));
    auto set = [&](uint64_t offset) {
        cursor.offset = int64_t(offset);
        cursor.row = int64_t(std::min(offset / 16, rows - 1));
        return true;
    };
    if (key == HexKey::End)
        return set(last);
    // A cursor outside the data is reset to byte 0 before any relative move, so even Left on such
    // a cursor returns true.
    if (cursor.offset < 0 || uint64_t(cursor.offset) > last || key == HexKey::Home)
        return set(0);
    const uint64_t at = uint64_t(cursor.offset);
    const uint64_t row = at / 16;
    switch (key)
    {
    case HexKey::PageUp:
        return set(page < at ? at - page : 0);
    case HexKey::PageDown:
        return set(std::min(at + page, last));
    case HexKey::Left:
        return at != 0 && set(at - 1);
    case HexKey::Up:
        return row != 0 && set(at - 16);
    case HexKey::Right:
        return at < last && set(at + 1);
    case HexKey::Down:
        // Down from the row above a short final row lands on its last byte, e.g. size 20 at offset
        // 3 goes to 19.
        return row + 1 < rows && set(std::min(at + 16, last));
    default:
        return false;
    }
}

QString HexAddressText(uint64_t row)
{
    return QString::number(row * 16, 16).toUpper().rightJustified(8, QLatin1Char('0')) + QStringLiteral("H:");
}

QChar HexCharOf(uint8_t byte)
{
    // The value panel's string row stops at 121, so byte 122 shows as itself here but ends a
    // string run there.
    return byte >= 32 && byte <= 122 ? QChar(byte) : QLatin1Char('.');
}
