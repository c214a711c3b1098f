#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <cstdint>

// Specific Character Set (0008,0005) handling. Code pages are named by their Windows numbers;
// 0 is the 8-bit default (Windows-1252). Conversions go through glibc iconv.

// Term text (e.g. "ISO_IR 100", "ISO 2022 IR 87") to a code page number; 0 for empty or unknown. Of a
// multi-valued text, the first value that is not empty counts.
uint16_t CharacterSetToCodePage(QString term);

// Decodes value bytes (up to the first NUL, if any) with one code page chosen by the character-set text.
QString DecodeCodePageText(QByteArrayView bytes, const QString& characterSet);

// The entry for decoding any text value. A multi-valued character set, or one named with an
// "ISO 2022" term, starts in the repertoire of its first value and follows the escape sequences of
// its listed sets; the delimiters of the element's VR ("^" and "=" of PN, "\" of multi-valued VRs,
// line ends and other controls of all) return to the first value's repertoire. Otherwise as
// DecodeCodePageText. Invalid bytes become U+FFFD. An empty VR stands for a multi-valued string VR.
QString DecodeCharacterSetText(QByteArrayView bytes, const QString& characterSet, QStringView vr = {});

// Encodes text with one code page. The result holds no terminating NUL.
QByteArray EncodeCodePageText(const QString& text, const QString& characterSet);

// The entry for encoding any text value, with escape sequences where the character set has code
// extensions (as decoding reads them). The result holds no terminating NUL.
QByteArray EncodeCharacterSetText(const QString& text, const QString& characterSet, QStringView vr = {});
