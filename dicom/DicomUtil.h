#pragma once

#include <functional>

class QIODevice;

#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <cstring>

// Numbers in DICOM text values, read independently of the locale.
// The integer reading of an IS text: the first number; a text holding "+", "." or an exponent is
// read as a decimal and truncated toward zero. 0 when nothing can be read.
int32_t ParseIntegerText(QByteArrayView text);
// The decimal reading of a DS text: the first number; 0 when nothing can be read.
double ParseFloatText(QByteArrayView text);
// Toward zero, saturating at the int32 range; NaN gives 0.
int32_t TruncateToInt32(double value);

// Path helpers.
// The current directory followed by "/"; "/" alone when it cannot be read.
QString GetCurrentDirectoryPath();
// Up to and including the last backslash, else the last "/"; empty without either.
QString GetFolderPart(const QString& path);
// The part after the last backslash or "/"; for a path ending in a backslash the part after the
// last "/"; the whole path when that is empty too.
QString GetFileNamePart(const QString& path);

// One machine-order number at a byte offset; the caller checked that it is inside the bytes.
template <typename T>
T ReadNumberAt(QByteArrayView bytes, qsizetype offset)
{
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

// Byte order reversal in place.
void SwapBytes16(void* value);
void SwapBytes32(void* value);
void SwapBytesFloat(void* value);
void SwapBytesDouble(void* value);

// Writes a file through a temporary file that replaces path only when write returned true and
// the data reached the disk. An existing read-only file is replaced too: its write permission
// is granted for the replacement, and given back as it was when the write fails, so a failure
// leaves the old file exactly as it was. The new file is left writable by its owner.
bool ReplaceFile(const QString& path, const std::function<bool(QIODevice&)>& write);
