#pragma once

#include <QByteArrayView>
#include <QString>
#include <array>
#include <cstdint>

// The data inspector of the hex editor: thirteen rows that read the bytes at the cursor as a
// character, integers, floating-point numbers, a string and the position (little endian).
constexpr int kInspectorRowCount = 13;

QString InspectorRowType(int row);
// A row is empty without a current byte or when fewer bytes remain than it needs.
std::array<QString, kInspectorRowCount> InspectorValues(QByteArrayView bytes, int64_t cursor);
