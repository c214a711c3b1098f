#pragma once

// What each value representation means for the bytes of a value, in one table that the reader,
// the writer, the length calculators and the display text all ask: so that a swap width or a
// length form can never differ between reading and writing. Standalone on purpose (no Qt).

#include <cstdint>

namespace vrfacts {

// A VR as its two characters, the first in the high byte ("OW" -> 0x4F57); 0 means none.
using VrCode = uint16_t;

constexpr VrCode Code(char first, char second)
{
    return VrCode((unsigned(uint8_t(first)) << 8) | uint8_t(second));
}

// The byte appended to an odd-length value.
enum class Padding : uint8_t
{
    None,
    Blank,
    Nul,
};

struct VrFacts
{
    // Big endian: the value is a run of numbers this many bytes wide, each byte-swapped; 1 for
    // bytes and characters.
    uint8_t swapWidth = 1;
    // Explicit VR: two reserved bytes and a 32-bit length follow the VR (otherwise a 16-bit length).
    bool longLength = false;
    // The value is characters (shown as text); false for numbers, tags, bytes and sequences.
    bool text = true;
    Padding padding = Padding::None;
};

// The facts of a VR. Unknown codes (and none) are text with a short length and no padding, the
// way such elements have always been read and shown.
constexpr VrFacts Facts(VrCode vr)
{
    constexpr bool kLong = true;
    constexpr bool kText = true;
    switch (vr)
    {
    // Characters, padded with blanks.
    case Code('A', 'E'):
    case Code('A', 'S'):
    case Code('C', 'S'):
    case Code('D', 'A'):
    case Code('D', 'S'):
    case Code('D', 'T'):
    case Code('I', 'S'):
    case Code('L', 'O'):
    case Code('L', 'T'):
    case Code('P', 'N'):
    case Code('S', 'H'):
    case Code('S', 'T'):
    case Code('T', 'M'):
        return {1, !kLong, kText, Padding::Blank};
    case Code('U', 'C'):
    case Code('U', 'R'):
    case Code('U', 'T'):
        return {1, kLong, kText, Padding::Blank};
    // Characters, padded with NUL.
    case Code('U', 'I'):
        return {1, !kLong, kText, Padding::Nul};
    // Binary numbers.
    case Code('S', 'S'):
    case Code('U', 'S'):
        return {2, !kLong, !kText, Padding::None};
    case Code('A', 'T'):
        return {2, !kLong, !kText, Padding::Nul};
    case Code('S', 'L'):
    case Code('U', 'L'):
    case Code('F', 'L'):
        return {4, !kLong, !kText, Padding::None};
    case Code('F', 'D'):
        return {8, !kLong, !kText, Padding::None};
    case Code('S', 'V'):
    case Code('U', 'V'):
        return {8, kLong, !kText, Padding::None};
    // Runs of bytes or words.
    case Code('O', 'B'):
        return {1, kLong, !kText, Padding::Nul};
    case Code('O', 'W'):
        return {2, kLong, !kText, Padding::Nul};
    case Code('O', 'F'):
    case Code('O', 'L'):
        return {4, kLong, !kText, Padding::Nul};
    case Code('O', 'D'):
    case Code('O', 'V'):
        return {8, kLong, !kText, Padding::Nul};
    case Code('S', 'Q'):
        return {1, kLong, !kText, Padding::None};
    // Unknown bytes: shown through the text path, as ever; long length.
    case Code('U', 'N'):
        return {1, kLong, kText, Padding::None};
    default:
        return {};
    }
}

constexpr uint8_t SwapWidth(VrCode vr) { return Facts(vr).swapWidth; }
constexpr bool HasLongLength(VrCode vr) { return Facts(vr).longLength; }
constexpr bool IsText(VrCode vr) { return Facts(vr).text; }
constexpr Padding PaddingOf(VrCode vr) { return Facts(vr).padding; }

// Upper-cases an ASCII letter; other bytes are kept.
constexpr char AsciiUpper(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

} // namespace vrfacts
