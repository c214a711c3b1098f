/*
 * Fills the hex editor's value panel: each row reads the bytes from the cursor onward as one type,
 * using ReadNumberAt for numbers and HexCharOf for the character row, and leaves empty any row
 * that needs more bytes than remain.
 */
#include "elements/HexCursorValues.h"

#include "dicom/DicomUtil.h"
#include "dicom/ImageGeometry.h"
#include "elements/HexLayout.h"

namespace
{
// "%e", independent of the locale.
QString Scientific(double value)
{
    return QString::fromLatin1(FormatDecimal(value, 'e'));
}
} // namespace

QString CursorValueType(int row)
{
    static const char* const kTypes[kCursorValueRows] = {"Char",        "Signed Byte",    "Unsigned Byte",
                                                           "Signed Short", "Unsigned Short", "Signed Long",
                                                           "Unsigned Long", "Float",        "Double",
                                                           "String",       "",              "",
                                                           "Position"};
    // Rows 10 and 11 have no type name, and a row outside 0..12 also gives an empty text.
    return row >= 0 && row < kCursorValueRows ? QString::fromLatin1(kTypes[row]) : QString();
}

std::array<QString, kCursorValueRows> CursorValues(QByteArrayView bytes, int64_t cursor)
{
    std::array<QString, kCursorValueRows> rows;
    // A cursor before the data or past its end gives thirteen empty rows.
    if (cursor < 0 || cursor >= bytes.size())
        return rows;
    const qsizetype at = qsizetype(cursor);
    // left counts the bytes from the cursor to the end, e.g. 3 at offset 7 of 10: enough for the
    // 16-bit rows but not the 32-bit ones.
    const qsizetype left = bytes.size() - at;
    const uint8_t byte = uint8_t(bytes[at]);
    rows[0] = QString(HexCharOf(byte));
    rows[1] = QString::number(int8_t(byte));
    rows[2] = QString::number(byte);
    if (left >= 2)
    {
        rows[3] = QString::number(ReadNumberAt<int16_t>(bytes, at));
        rows[4] = QString::number(ReadNumberAt<uint16_t>(bytes, at));
    }
    if (left >= 4)
    {
        rows[5] = QString::number(ReadNumberAt<int32_t>(bytes, at));
        rows[6] = QString::number(ReadNumberAt<uint32_t>(bytes, at));
        rows[7] = Scientific(double(ReadNumberAt<float>(bytes, at)));
    }
    if (left >= 8)
        rows[8] = Scientific(ReadNumberAt<double>(bytes, at));
    // A printable run (32 to 121) shorter than 255 bytes.
    qsizetype run = 0;
    while (run < left && run < 255 && uint8_t(bytes[at + run]) >= 32 && uint8_t(bytes[at + run]) <= 121)
        ++run;
    // A run that reaches 255 is not cut to length but dropped, so a printable stretch of 255 bytes
    // or more shows no string at all.
    if (run >= 1 && run <= 254)
        rows[9] = QString::fromLatin1(bytes.data() + at, run);
    rows[12] = QString::number(cursor);
    return rows;
}
