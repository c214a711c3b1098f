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
} // namespace testdata
