#pragma once

// Builders for small data sets made in memory by the tests.

#include "dicom/CDicomTag.h"
#include "dicom/CTagArray.h"

#include <QByteArray>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>

namespace testdata
{
// Numbers in machine byte order, as a value's bytes.
template <typename T>
QByteArray Pack(std::initializer_list<T> values)
{
    QByteArray bytes;
    for (T v : values)
    {
        char raw[sizeof(T)];
        std::memcpy(raw, &v, sizeof(T));
        bytes.append(raw, sizeof(T));
    }
    return bytes;
}

// An element with the given VR (none when null) and value bytes.
inline std::unique_ptr<CDicomTag> Element(uint16_t group, uint16_t element, const char* vr, const QByteArray& value)
{
    auto tag = std::make_unique<CDicomTag>(group, element);
    if (vr)
        tag->SetVR(QString::fromLatin1(vr));
    tag->SetValue(uint32_t(value.size()), value.constData());
    return tag;
}

// An element whose value is the given bytes (padded by the element's VR as any stored value).
inline std::unique_ptr<CDicomTag> BytesElement(uint16_t group, uint16_t element, const QByteArray& bytes)
{
    return std::make_unique<CDicomTag>(group, element, static_cast<uint32_t>(bytes.size()), bytes.constData());
}

// An element holding numbers in machine byte order.
template <typename T>
std::unique_ptr<CDicomTag> NumberElement(uint16_t group, uint16_t element, std::initializer_list<T> values)
{
    return BytesElement(group, element, Pack(values));
}

// A sequence or item of undefined length without children yet.
inline std::unique_ptr<CDicomTag> OpenSequence(uint16_t group, uint16_t element)
{
    auto tag = std::make_unique<CDicomTag>(group, element);
    tag->SetLength(CDicomTag::UndefinedLength);
    return tag;
}

inline std::unique_ptr<CDicomTag> OpenItem()
{
    return OpenSequence(0xFFFE, 0xE000);
}

// Adds a child and returns it, for building nested trees in place.
inline CDicomTag* Add(CDicomTag& parent, std::unique_ptr<CDicomTag> child)
{
    CDicomTag* raw = child.get();
    parent.AddChild(std::move(child));
    return raw;
}

inline CDicomTag* Append(CTagArray& dataSet, std::unique_ptr<CDicomTag> element)
{
    CDicomTag* raw = element.get();
    dataSet.AppendTag(std::move(element));
    return raw;
}
// A grey image's pixel module as the frame tests vary it; Pixel Data is left to the caller.
struct GreyPixelModule
{
    int bitsAllocated = 16;
    int bitsStored = 16;
    int highBit = 15;
    bool isSigned = false;
    const char* photometric = "MONOCHROME2 ";
    bool padded = false;
    int32_t padding = 0;
    bool clamped = false;
    int32_t smallest = 0, largest = 0;
    int declaredFrames = -1;  // below 0: no Number of Frames
};

inline void AppendGreyPixelModule(CTagArray& dataSet, const GreyPixelModule& m, int columns, int rows)
{
    Append(dataSet, NumberElement<uint16_t>(0x0028, 0x0002, {1}));
    Append(dataSet, BytesElement(0x0028, 0x0004, m.photometric));
    if (m.declaredFrames >= 0)
        Append(dataSet, BytesElement(0x0028, 0x0008, QByteArray::number(m.declaredFrames)));
    Append(dataSet, NumberElement<uint16_t>(0x0028, 0x0010, {uint16_t(rows)}));
    Append(dataSet, NumberElement<uint16_t>(0x0028, 0x0011, {uint16_t(columns)}));
    Append(dataSet, NumberElement<uint16_t>(0x0028, 0x0100, {uint16_t(m.bitsAllocated)}));
    Append(dataSet, NumberElement<uint16_t>(0x0028, 0x0101, {uint16_t(m.bitsStored)}));
    Append(dataSet, NumberElement<uint16_t>(0x0028, 0x0102, {uint16_t(m.highBit)}));
    Append(dataSet, NumberElement<uint16_t>(0x0028, 0x0103, {uint16_t(m.isSigned ? 1 : 0)}));
    const char* vr = m.isSigned ? "SS" : "US";
    if (m.clamped) {
        Append(dataSet, Element(0x0028, 0x0106, vr, Pack<int16_t>({int16_t(m.smallest)})));
        Append(dataSet, Element(0x0028, 0x0107, vr, Pack<int16_t>({int16_t(m.largest)})));
    }
    if (m.padded)
        Append(dataSet, Element(0x0028, 0x0120, vr, Pack<int16_t>({int16_t(m.padding)})));
}
} // namespace testdata
