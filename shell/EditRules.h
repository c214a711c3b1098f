#pragma once

#include <QChar>
#include <QString>

#include <cstdint>

// The tag number of an edit: one to four hexadecimal digits, "0x" and four digits, or four
// digits and "H". -1 for anything else; only a whole match counts, and at most 0xFFFF.
std::int32_t ParseTagNumber(const QString& text);

// The character a tag edit works with: "X" as "x", "a" to "f" as capitals, "h" as "H".
QChar NormaliseTagChar(QChar c);
// Whether the tag edit inserts `c` (already normalised) into `text` (after a cut selection).
bool TagEditAccepts(const QString& text, QChar c);
// Whether `text` can still become a tag number by typing (every prefix of an accepted form);
// pasted and dropped text is held to it too.
bool IsTagTextIntermediate(const QString& text);

// The slider edit's check of its text: 0 a whole number within min..max, 1 a number outside them,
// 2 not a number, 3 a lone "+" or "-".
int ValidateSliderText(const QString& text, int minimum, int maximum);
// The number at the start of the text (0 without one), clamped to min..max.
int SliderLeadingValue(const QString& text, int minimum, int maximum);
// Thumb position 0..100 along the track for a value; 0 for an empty range.
int SliderThumbOffset(int value, int minimum, int maximum);
// The value for a pointer at x in the popup (track starts at 12 and is 100 pixels long).
int SliderValueAtPointer(int pointerX, int minimum, int maximum);
// One arrow-key step from value toward min (down) or max (up), never past them.
int SliderStep(int value, int minimum, int maximum, int step, bool up);
