// Hex dump geometry, scrolling, hit tests, key navigation and the thirteen value-panel rows.
#include "elements/HexCursorValues.h"
#include "elements/HexLayout.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <locale>
#include <sstream>
#include <vector>

namespace {

TEST(HexLayout, CellsFromMeasuredSizes)
{
    // Address column 60, text height 12, hex cell 20, character cell 8.
    const HexLayout layout = HexLayout::FromSizes(60, 12, 20, 8);
    EXPECT_EQ(layout.rowHeight, 16);
    EXPECT_EQ(layout.HeaderHeight(), 18);
    EXPECT_EQ(layout.hexLeft[0], 60);
    EXPECT_EQ(layout.hexRight[0], 80);
    EXPECT_EQ(layout.hexLeft[15], 60 + 15 * 20);
    EXPECT_EQ(layout.hexRight[15], 380);
    // Character cells start 4 pixels after the last hex cell.
    EXPECT_EQ(layout.charLeft[0], 384);
    EXPECT_EQ(layout.charRight[15], 384 + 16 * 8);
    EXPECT_EQ(layout.VisibleRows(100), 6);
}

TEST(HexLayout, HitTests)
{
    const HexLayout layout = HexLayout::FromSizes(60, 12, 20, 8);
    struct Case
    {
        int x;
        int y;
        uint64_t firstRow;
        uint64_t size;
        int64_t offset;   // -1: no hit
        int column;
    };
    const Case cases[] = {
        {60, 0, 0, 100, 0, 0},          // first hex cell, first row
        {79, 15, 0, 100, 0, 0},         // its last pixel
        {80, 16, 0, 100, 17, 0},        // second cell, second row
        {379, 0, 0, 100, 15, 0},        // last hex cell
        {381, 0, 0, 100, -1, 0},        // the band between the two columns
        {384, 0, 0, 100, 0, 1},         // first character cell
        {511, 32, 0, 100, 47, 1},       // last character cell, third row
        {512, 0, 0, 100, -1, 0},        // beyond the cells
        {10, 0, 0, 100, -1, 0},         // the address column
        {60, 0, 0, 0, -1, 0},           // no data
        {100, 40, 10, 1000, 194, 0},    // scrolled: row 12, cell 2
        {60, 16 * 10, 0, 17, 160, 0},   // beyond the end of the data: the caller checks
    };
    for (const Case& c : cases)
    {
        const auto hit = HexHitTest(layout, c.x, c.y, c.firstRow, c.size);
        if (c.offset < 0)
        {
            EXPECT_FALSE(hit.has_value()) << c.x << "," << c.y;
            continue;
        }
        ASSERT_TRUE(hit.has_value()) << c.x << "," << c.y;
        EXPECT_EQ(hit->offset, c.offset) << c.x << "," << c.y;
        EXPECT_EQ(hit->column, c.column) << c.x << "," << c.y;
    }
}

TEST(HexLayout, ScrollRangeAndScale)
{
    struct Case
    {
        uint64_t rows;
        int visible;
        uint64_t scale;
        int64_t range;
    };
    const Case cases[] = {
        {2, 10, 1, 0},                    // a 17-byte buffer: two rows, no scrolling
        {10, 10, 1, 0},
        {11, 10, 1, 1},
        {32736 + 10, 10, 1, 32736},       // the largest unscaled range
        {32736 + 11, 10, 2, 16374},       // 32747 / 2 = 16373.5, rounded half up
        {100000, 20, 4, 25000},           // floor(100000 / 32736 + 1) = 4
        {268435456, 20, 8201, 32732},     // a 4 GiB dump: 268435456 / 8201 = 32732.09
    };
    for (const Case& c : cases)
    {
        const HexScroll s = ComputeHexScroll(c.rows, c.visible);
        EXPECT_EQ(s.scale, c.scale) << c.rows;
        EXPECT_EQ(s.range, c.range) << c.rows;
        EXPECT_LE(s.range, kHexScrollLimit);
    }
    EXPECT_EQ(HexRowCount(17), 2u);
    EXPECT_EQ(HexRowCount(16), 1u);
    EXPECT_EQ(HexRowCount(0), 0u);
    EXPECT_EQ(HexFirstVisibleRow(5, 4, 100), 20u);
    EXPECT_EQ(HexFirstVisibleRow(30, 4, 100), 99u);   // at most the last row
    EXPECT_EQ(HexFirstVisibleRow(3, 1, 0), 0u);
}

TEST(HexLayout, KeyNavigation)
{
    struct Case
    {
        HexKey key;
        int64_t from;
        uint64_t size;
        int visible;
        bool handled;
        int64_t to;
        int64_t row;
    };
    const Case cases[] = {
        {HexKey::Home, 50, 100, 4, true, 0, 0},
        {HexKey::End, 3, 100, 4, true, 99, 6},
        {HexKey::End, -1, 100, 4, true, 99, 6},
        {HexKey::PageDown, 10, 100, 4, true, 74, 4},
        {HexKey::PageDown, 40, 100, 4, true, 99, 6},     // at most the last byte
        {HexKey::PageUp, 90, 100, 4, true, 26, 1},
        {HexKey::PageUp, 64, 100, 4, true, 0, 0},        // 16 * 4 is not below 64
        {HexKey::Left, 16, 100, 4, true, 15, 0},         // from a row start to the row above
        {HexKey::Left, 0, 100, 4, false, 0, 0},
        {HexKey::Right, 15, 100, 4, true, 16, 1},
        {HexKey::Right, 99, 100, 4, false, 99, 6},       // Right at the last byte does nothing
        {HexKey::Up, 20, 100, 4, true, 4, 0},
        {HexKey::Up, 5, 100, 4, false, 5, 0},
        {HexKey::Down, 85, 100, 4, true, 99, 6},         // into the short last row
        {HexKey::Down, 97, 100, 4, false, 97, 6},
        {HexKey::Right, -1, 100, 4, true, 0, 0},         // no current byte: start at the first
        {HexKey::Home, -1, 0, 4, false, -1, -1},         // no data
    };
    for (const Case& c : cases)
    {
        HexCursor cursor{c.from, c.from >= 0 ? c.from / 16 : -1};
        EXPECT_EQ(ApplyHexKey(c.key, cursor, c.size, c.visible), c.handled) << int(c.key) << " from " << c.from;
        EXPECT_EQ(cursor.offset, c.to) << int(c.key) << " from " << c.from;
        EXPECT_EQ(cursor.row, c.row) << int(c.key) << " from " << c.from;
    }
}

TEST(HexLayout, AddressAndCharacterCells)
{
    EXPECT_EQ(HexAddressText(0), QStringLiteral("00000000H:"));
    EXPECT_EQ(HexAddressText(0x1234), QStringLiteral("00012340H:"));
    EXPECT_EQ(HexAddressText(0x0FFFFFFF), QStringLiteral("FFFFFFF0H:"));
    struct Case
    {
        uint8_t byte;
        char shown;
    };
    const Case cases[] = {{31, '.'}, {32, ' '}, {'A', 'A'}, {'z', 'z'}, {'{', '.'}, {127, '.'}, {200, '.'}, {0, '.'}};
    for (const Case& c : cases)
        EXPECT_EQ(HexCharOf(c.byte), QLatin1Char(c.shown)) << int(c.byte);
}

// "%e" as the C library prints it, with the classic locale.
QString Scientific(double value)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << std::scientific;
    out.precision(6);
    out << value;
    return QString::fromStdString(out.str());
}

TEST(HexCursorValues, ThirteenRows)
{
    const char nine[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const QByteArray bytes(nine, 9);
    struct Case
    {
        QByteArray bytes;
        int64_t cursor;
        std::array<QString, kCursorValueRows> rows;
    };
    float f = 0;
    std::memcpy(&f, nine + 4, 4);
    double d = 0;
    std::memcpy(&d, nine, 8);
    float allOnes = 0;
    std::memcpy(&allOnes, "\xFF\xFF\xFF\xFF", 4);
    float f1 = 0;
    std::memcpy(&f1, nine, 4);
    const std::vector<Case> cases = {
        {bytes, 4, {".", "5", "5", "1541", "1541", "134678021", "134678021", Scientific(double(f)), "", "", "", "", "4"}},
        {bytes, 0, {".", "1", "1", "513", "513", "67305985", "67305985", Scientific(double(f1)), Scientific(d), "", "",
                    "", "0"}},
        // At offset 7 only the character, byte and short rows have enough bytes.
        {bytes, 7, {".", "8", "8", "2312", "2312", "", "", "", "", "", "", "", "7"}},
        {QByteArray("\xFF\xFF\xFF\xFF", 4), 0, {".", "-1", "255", "-1", "65535", "-1", "4294967295",
                                               Scientific(double(allOnes)), "", "", "", "", "0"}},
        {QByteArray("HELLO\0", 6), 0, {"H", "72", "72", "17736", "17736", "1280066888", "1280066888",
                                       Scientific(3.3476e+07), "", "HELLO", "", "", "0"}},
        // A run stops before "z"; the character row shows it as itself.
        {QByteArray("xyz"), 0, {"x", "120", "120", "31096", "31096", "", "", "", "", "xy", "", "", "0"}},
        {QByteArray("xyz"), 2, {"z", "122", "122", "", "", "", "", "", "", "", "", "", "2"}},
        {bytes, -1, {}},
        {bytes, 9, {}},
    };
    for (size_t i = 0; i < cases.size(); ++i)
    {
        auto values = CursorValues(QByteArrayView(cases[i].bytes), cases[i].cursor);
        // The float of "HELLO" is checked against its own bytes below rather than a typed number.
        if (i == 4)
        {
            float hello = 0;
            std::memcpy(&hello, "HELL", 4);
            EXPECT_EQ(values[7], Scientific(double(hello)));
            values[7] = cases[i].rows[7];
        }
        for (int r = 0; r < kCursorValueRows; ++r)
            EXPECT_EQ(values[size_t(r)], cases[i].rows[size_t(r)]) << "case " << i << " row " << r;
    }
    // 255 printable bytes or more: no string.
    const QByteArray run(300, 'A');
    EXPECT_TRUE(CursorValues(QByteArrayView(run), 0)[9].isEmpty());
    EXPECT_EQ(CursorValues(QByteArrayView(run), 300 - 254)[9], QString(254, QLatin1Char('A')));
    EXPECT_EQ(CursorValueType(0), QStringLiteral("Char"));
    EXPECT_EQ(CursorValueType(6), QStringLiteral("Unsigned Long"));
    EXPECT_EQ(CursorValueType(12), QStringLiteral("Position"));
    EXPECT_TRUE(CursorValueType(10).isEmpty());
}

} // namespace
