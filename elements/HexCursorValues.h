#pragma once

#include <QByteArrayView>
#include <QString>
#include <array>
#include <cstdint>

// The value panel of the hex editor: thirteen rows that read the bytes at the cursor as a
// character, integers, floating-point numbers, a string and the position (little endian).
constexpr int kCursorValueRows = 13;

QString CursorValueType(int row);
// A row is empty without a current byte or when fewer bytes remain than it needs.
std::array<QString, kCursorValueRows> CursorValues(QByteArrayView bytes, int64_t cursor);
