#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <optional>

class QFont;

// Geometry of the hex dump: an address column, sixteen hex cells in four groups of four, a
// 4-pixel band, sixteen character cells. All x values are client pixels from the left edge.
struct HexLayout
{
    static constexpr int kBytesPerRow = 16;

    int addressWidth = 0;
    int textHeight = 0;
    int rowHeight = 0;
    int hexCellWidth = 0;
    int charCellWidth = 0;
    std::array<int, kBytesPerRow> hexLeft{};
    std::array<int, kBytesPerRow> hexRight{};
    std::array<int, kBytesPerRow> charLeft{};
    std::array<int, kBytesPerRow> charRight{};

    // Sizes measured in a font: "FFFFFFFFH: " (address column and text height), " 00 " (hex
    // cell), "0" + 2 (character cell).
    static HexLayout FromFont(const QFont& font);
    static HexLayout FromSizes(int addressWidth, int textHeight, int hexCellWidth, int charCellWidth);

    // The header strip above the rows.
    int HeaderHeight() const { return rowHeight + 2; }
    int VisibleRows(int clientHeight) const { return rowHeight > 0 ? clientHeight / rowHeight : 0; }
};

// Where a point lies: the byte offset (may lie beyond the data; callers check) and the column it
// was found in (0 hex cells, 1 character cells).
struct HexHit
{
    int64_t offset = -1;
    int column = 0;
};
// Nothing without data, in the address column, between or beyond the cells.
std::optional<HexHit> HexHitTest(const HexLayout& layout, int x, int y, uint64_t firstVisibleRow, uint64_t size);

// The scroll bar carries 16-bit positions: long dumps scroll several rows per unit.
struct HexScroll
{
    uint64_t scale = 1;
    int64_t range = 0;
};
constexpr int64_t kHexScrollLimit = 32736;
HexScroll ComputeHexScroll(uint64_t rows, int visibleRows);
uint64_t HexFirstVisibleRow(int64_t position, uint64_t scale, uint64_t rows);
uint64_t HexRowCount(uint64_t size);

// The keys that move the cursor.
enum class HexKey
{
    PageUp,
    PageDown,
    Home,
    End,
    Left,
    Right,
    Up,
    Down,
};
// The current byte and its row; -1 for none.
struct HexCursor
{
    int64_t offset = -1;
    int64_t row = -1;
};
// Moves the cursor; false when the key is ignored (no data, at an edge). Without a current byte,
// every key but End starts at the first byte.
bool ApplyHexKey(HexKey key, HexCursor& cursor, uint64_t size, int visibleRows);

// "%08XH:" of the row's first offset.
QString HexAddressText(uint64_t row);
// The character cell of a byte: 32 to 122 as themselves, every other byte ".".
QChar HexCharOf(uint8_t byte);
