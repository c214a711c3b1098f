#pragma once

#include <QByteArray>
#include <QString>

class CTagArray;

// The text dump of a data set's elements, as the element browsers save it: UTF-16 little endian
// with a byte-order mark, one line per element (items and delimiters have none) ending in CR LF:
// indentation tabs, "(GGGG,EEEE)", the dictionary name in a 48-character field, "VR: ..",
// "Length: n" and, for an element with value bytes, "Value: ..".

// The complete file contents, byte-order mark included. Texts are decoded with the data set's
// Specific Character Set, or an item's own one for the elements of that item.
QByteArray HeaderTextDump(const CTagArray& dataSet);

// Writes HeaderTextDump to path through a temporary file that replaces the target only when the
// whole text is written; a read-only target is replaced too, and left writable. False on any
// failure; an existing file is then left as it was.
bool WriteHeaderTextDump(const CTagArray& dataSet, const QString& path);
