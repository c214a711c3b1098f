#pragma once

// How an element is laid out when written: shared by the writer and the encoded-length rule, so
// that the size computed for an element is always the number of bytes written for it.

#include "dicom/CDicomTag.h"
#include "dicom/CDicomVR.h"
#include "dicom/VrFacts.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <array>
#include <cstdint>

namespace encoded
{
constexpr uint32_t kUndefined = CDicomTag::UndefinedLength;
constexpr uint16_t kItemGroup = 0xFFFE;
constexpr uint16_t kItem = 0xE000;
// Largest length a defined-length field can carry (0xFFFFFFFF means undefined).
constexpr uint64_t kMaxDefinedLength = 0xFFFFFFFEu;

inline bool IsPixelDataTag(const CDicomTag& element)
{
    return element.GetGroup() == 0x7FE0 && element.GetElement() == 0x0010;
}

inline bool IsItem(const CDicomTag& element)
{
    return element.GetGroup() == kItemGroup && element.GetElement() == kItem;
}

// Encapsulated pixel data: the offset table and the fragments are its children.
inline bool IsEncapsulated(const CDicomTag& element)
{
    return IsPixelDataTag(element) && element.GetChildCount() > 0;
}

// The same test as the reader's: an explicit "SQ", an undefined length in implicit VR, or an
// undefined-length "UN".
inline bool IsSequenceForm(const CDicomTag& element, bool explicitVR)
{
    const bool undefined = element.GetLength() == kUndefined;
    return element.IsVR('S', 'Q') || (!explicitVR && undefined) || (element.IsVR('U', 'N') && undefined);
}

// The encoding of what an element holds: the content of an undefined-length UN element is
// implicit VR little endian, whatever the data set's encoding.
template <class Encoding>
Encoding ContentEncoding(const CDicomTag& element, Encoding encoding)
{
    if (element.IsVR('U', 'N') && element.GetLength() == kUndefined)
        return Encoding{false, true};
    return encoding;
}

// The value bytes as they are held; the length written is their count, so that a length field
// that disagrees with the buffer can never corrupt the stream.
inline QByteArrayView PayloadOf(const CDicomTag& element)
{
    return element.GetValueView();
}

// The two VR characters written in explicit VR and whether the 4-byte length form follows.
// An element without a VR is written as "UN"; a value too long for the 16-bit length of its VR
// is written as "UN" too, so that its bytes survive.
struct ExplicitHeader
{
    std::array<char, 2> vr{'U', 'N'};
    bool longForm = true;
};

inline ExplicitHeader ExplicitHeaderFor(const CDicomTag& element, uint64_t length)
{
    ExplicitHeader header;
    const CDicomVR::Code code = element.GetVRCode();
    std::array<char, 2> chars;
    if (code != 0)
    {
        chars = {char(code >> 8), char(code & 0xFF)};
    }
    else
    {
        const QString vr = element.GetVR();
        if (vr.size() < 2)
            return header;
        const QByteArray latin = vr.left(2).toLatin1();
        chars = {latin[0], latin[1]};
    }
    const vrfacts::VrCode written = vrfacts::Code(vrfacts::AsciiUpper(chars[0]), vrfacts::AsciiUpper(chars[1]));
    if (vrfacts::HasLongLength(written))
    {
        header.vr = chars;
        header.longForm = true;
        return header;
    }
    if (length > 0xFFFF)
        return header;
    header.vr = chars;
    header.longForm = false;
    return header;
}

inline uint32_t Saturate32(uint64_t value)
{
    return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
}
} // namespace encoded
