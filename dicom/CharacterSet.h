#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>

// Specific Character Set (0008,0005) handling. Code pages are named by their Windows numbers;
// 0 is the 8-bit default (Windows-1252). Conversions go through glibc iconv.

// Term text (e.g. "ISO_IR 100", "ISO 2022 IR 87") to a code page number; 0 for empty or unknown.
uint16_t CharacterSetToCodePage(QString term);

// Decodes value bytes (up to the first NUL, if any) with one code page chosen by the character-set text.
QString DecodeCodePageText(QByteArrayView bytes, const QString& characterSet);

// The entry for decoding any text value: person-name component groups under a multi-valued
// character set, ISO 2022 escapes; otherwise as DecodeCodePageText. Invalid bytes become U+FFFD.
QString DecodeCharacterSetText(QByteArrayView bytes, const QString& characterSet);

// Encodes text with one code page. The result holds no terminating NUL.
QByteArray EncodeCodePageText(const QString& text, const QString& characterSet);

// The entry for encoding any text value. The result holds no terminating NUL.
QByteArray EncodeCharacterSetText(const QString& text, const QString& characterSet);
