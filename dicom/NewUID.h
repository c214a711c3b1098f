#pragma once

#include <QByteArray>
#include <cstdint>

// Our own identification in the file meta group (0002,0012) and (0002,0013).
inline constexpr char kImplementationClassUID[] = "2.25.251578596176671922945413802719370926423";
inline constexpr char kImplementationVersionName[] = "ORLINVIEW_1";

// Longest UID the standard allows, in characters.
inline constexpr int kMaxUIDLength = 64;

// A new UID: "2.25." followed by the decimal value of 128 random bits (a UUID-derived UID), so it is
// unique without any host, process or clock identity. Thread-safe.
QByteArray NewUID();

// The same, written NUL-terminated into a caller buffer of at least kMaxUIDLength + 1 bytes.
void NewUID(char* buffer);

// Decimal text of the 128-bit value hi:lo, without leading zeros ("0" for zero).
QByteArray Decimal128(uint64_t hi, uint64_t lo);
