#include "dicom/CDicomHeader.h"

#include "dicom/CDicomTag.h"
#include "dicom/CDicomTag7FE0.h"
#include "dicom/CDicomVR.h"

#include <QIODevice>
#include <QSaveFile>

#include <algorithm>
#include <array>
#include <cstring>

namespace
{
constexpr uint32_t kUndefined = CDicomTag::UndefinedLength;
constexpr uint16_t kItemGroup = 0xFFFE;
constexpr uint16_t kItem = 0xE000;
constexpr uint16_t kItemDelimiter = 0xE00D;
constexpr uint16_t kSequenceDelimiter = 0xE0DD;
// Largest length a defined-length field can carry (0xFFFFFFFF means undefined).
constexpr uint64_t kMaxDefinedLength = 0xFFFFFFFEu;

bool IsPixelDataTag(const CDicomTag& element)
{
    return element.GetGroup() == 0x7FE0 && element.GetElement() == 0x0010;
}

bool IsItem(const CDicomTag& element)
{
    return element.GetGroup() == kItemGroup && element.GetElement() == kItem;
}

// Encapsulated pixel data: the offset table and the fragments are its children.
bool IsEncapsulated(const CDicomTag& element)
{
    return IsPixelDataTag(element) && element.GetChildCount() > 0;
}

// The same test as the reader's: an explicit "SQ", an undefined length in implicit VR, or an
// undefined-length "UN".
bool IsSequenceForm(const CDicomTag& element, bool explicitVR)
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
QByteArrayView PayloadOf(const CDicomTag& element)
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

ExplicitHeader ExplicitHeaderFor(const CDicomTag& element, uint64_t length)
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

// Writes exactly the given bytes; false on a short write.
bool WriteBytes(QIODevice& out, const void* bytes, qint64 count)
{
    if (count <= 0)
        return true;
    return out.write(static_cast<const char*>(bytes), count) == count;
}

bool WriteU16(QIODevice& out, uint16_t value, bool littleEndian)
{
    const uint8_t b[2] = {littleEndian ? uint8_t(value) : uint8_t(value >> 8),
                          littleEndian ? uint8_t(value >> 8) : uint8_t(value)};
    return WriteBytes(out, b, 2);
}

bool WriteU32(QIODevice& out, uint32_t value, bool littleEndian)
{
    uint8_t b[4];
    for (int i = 0; i < 4; ++i)
    {
        const int shift = littleEndian ? 8 * i : 8 * (3 - i);
        b[i] = uint8_t(value >> shift);
    }
    return WriteBytes(out, b, 4);
}

bool WriteTagNumber(QIODevice& out, uint16_t group, uint16_t element, bool littleEndian)
{
    return WriteU16(out, group, littleEndian) && WriteU16(out, element, littleEndian);
}

// Value bytes in the stream's byte order; swapped on a copy in big endian.
bool WriteValueBytes(QIODevice& out, QByteArrayView bytes, int swapUnit, bool littleEndian)
{
    if (bytes.isEmpty())
        return true;
    if (littleEndian || swapUnit <= 1)
        return WriteBytes(out, bytes.data(), bytes.size());
    QByteArray copy(bytes.data(), bytes.size());
    const qsizetype whole = copy.size() - copy.size() % swapUnit;
    for (qsizetype i = 0; i < whole; i += swapUnit)
        std::reverse(copy.begin() + i, copy.begin() + i + swapUnit);
    return WriteBytes(out, copy.constData(), copy.size());
}

uint32_t Saturate32(uint64_t value)
{
    return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
}
} // namespace

CDicomHeader::WriteEncoding CDicomHeader::EncodingFor(const CDicomTag& element, WriteEncoding inherited) const
{
    // The meta group is explicit VR little endian whatever the data set's encoding.
    if (element.GetGroup() == 0x0002)
        return WriteEncoding{true, true};
    return inherited;
}

bool CDicomHeader::IsNativePixelData(const CDicomTag& element) const
{
    return IsPixelDataTag(element) && element.GetParent() == nullptr && element.GetChildCount() == 0 &&
           element.GetFrameCount() > 0 && IsUncompressed();
}

uint64_t CDicomHeader::MeasureItem(CDicomTag& item, WriteEncoding encoding)
{
    uint64_t content = 0;
    for (const auto& child : item.GetChildren())
        content += MeasureElement(*child, EncodingFor(*child, encoding));
    const bool undefined = item.GetLength() == kUndefined;
    if (!undefined)
        item.SetLength(Saturate32(std::min<uint64_t>(content, kMaxDefinedLength)));
    return 8 + content + (undefined ? 8 : 0);
}

uint64_t CDicomHeader::MeasureElement(CDicomTag& element, WriteEncoding encoding)
{
    const uint64_t header = encoding.explicitVR ? 12 : 8;
    if (IsEncapsulated(element))
    {
        uint64_t size = header + 8; // header and the sequence delimiter
        for (const auto& child : element.GetChildren())
            size += 8 + static_cast<uint64_t>(PayloadOf(*child).size());
        return size;
    }
    if (IsItem(element))
        return MeasureItem(element, encoding);
    if (element.GetGroup() == kItemGroup)
        return 8 + static_cast<uint64_t>(PayloadOf(element).size());
    if (IsSequenceForm(element, encoding.explicitVR))
    {
        const WriteEncoding inner = ContentEncoding(element, encoding);
        uint64_t content = 0;
        for (const auto& child : element.GetChildren())
        {
            if (IsItem(*child) || child->GetLength() == kUndefined)
                content += MeasureItem(*child, inner);
            else
                content += MeasureElement(*child, EncodingFor(*child, inner));
        }
        const bool undefined = element.GetLength() == kUndefined;
        if (!undefined)
            element.SetLength(Saturate32(std::min<uint64_t>(content, kMaxDefinedLength)));
        return header + content + (undefined ? 8 : 0);
    }
    uint64_t length = 0;
    if (IsNativePixelData(element))
    {
        const CDicomTag7FE0* pixel = element.AsPixelTag();
        for (size_t i = 0; i < pixel->GetFrameCount(); ++i)
            length += static_cast<uint64_t>(std::max<qint64>(0, pixel->GetFrameSize(i)));
        length += length & 1; // one pad byte for an odd total
        element.SetLength(Saturate32(std::min<uint64_t>(length, kMaxDefinedLength)));
    }
    else
        length = static_cast<uint64_t>(PayloadOf(element).size());
    if (!encoding.explicitVR)
        return 8 + length;
    return (ExplicitHeaderFor(element, length).longForm ? 12 : 8) + length;
}

uint32_t CDicomHeader::GetWriteLength(CDicomTag* element)
{
    if (element == nullptr)
        return 0;
    return Saturate32(MeasureElement(*element, EncodingFor(*element, WriteEncoding{IsExplicitVR(), IsLittleEndian()})));
}

uint32_t CDicomHeader::GetItemWriteLength(CDicomTag* item)
{
    if (item == nullptr)
        return 0;
    return Saturate32(MeasureItem(*item, WriteEncoding{IsExplicitVR(), IsLittleEndian()}));
}

uint32_t CDicomHeader::GetSequenceWriteLength(CDicomTag* sequence)
{
    if (sequence == nullptr)
        return 0;
    WriteEncoding encoding{IsExplicitVR(), IsLittleEndian()};
    if (sequence->IsVR('U', 'N'))
        encoding = WriteEncoding{false, true};
    uint64_t total = 0;
    for (const auto& child : sequence->GetChildren())
        total += MeasureItem(*child, encoding);
    return Saturate32(total);
}

bool CDicomHeader::WriteItem(CDicomTag& item, QIODevice& out, WriteEncoding encoding)
{
    const bool undefined = item.GetLength() == kUndefined;
    if (!WriteTagNumber(out, kItemGroup, kItem, encoding.littleEndian) ||
        !WriteU32(out, item.GetLength(), encoding.littleEndian))
        return false;
    for (const auto& child : item.GetChildren())
        if (!WriteElement(*child, out, EncodingFor(*child, encoding)))
            return false;
    if (undefined)
        return WriteTagNumber(out, kItemGroup, kItemDelimiter, encoding.littleEndian) &&
               WriteU32(out, 0, encoding.littleEndian);
    return true;
}

bool CDicomHeader::WriteElement(CDicomTag& element, QIODevice& out, WriteEncoding encoding)
{
    const bool le = encoding.littleEndian;
    if (IsEncapsulated(element))
    {
        // Always the undefined-length form, closed by a sequence delimiter.
        if (!WriteTagNumber(out, element.GetGroup(), element.GetElement(), le))
            return false;
        if (encoding.explicitVR)
        {
            const QString vr = element.GetVR();
            const QByteArray chars = vr.size() >= 2 ? vr.left(2).toLatin1() : QByteArray("OB");
            if (!WriteBytes(out, chars.constData(), 2) || !WriteU16(out, 0, le))
                return false;
        }
        if (!WriteU32(out, kUndefined, le))
            return false;
        for (const auto& child : element.GetChildren())
        {
            const QByteArrayView payload = PayloadOf(*child);
            if (!WriteTagNumber(out, child->GetGroup(), child->GetElement(), le) ||
                !WriteU32(out, static_cast<uint32_t>(payload.size()), le) ||
                !WriteBytes(out, payload.data(), payload.size()))
                return false;
        }
        return WriteTagNumber(out, kItemGroup, kSequenceDelimiter, le) && WriteU32(out, 0, le);
    }
    if (IsItem(element))
        return WriteItem(element, out, encoding);
    if (element.GetGroup() == kItemGroup)
    {
        const QByteArrayView payload = PayloadOf(element);
        return WriteTagNumber(out, element.GetGroup(), element.GetElement(), le) &&
               WriteU32(out, static_cast<uint32_t>(payload.size()), le) &&
               WriteBytes(out, payload.data(), payload.size());
    }
    if (IsSequenceForm(element, encoding.explicitVR))
    {
        const uint32_t length = element.GetLength();
        if (!WriteTagNumber(out, element.GetGroup(), element.GetElement(), le))
            return false;
        if (encoding.explicitVR)
        {
            // "SQ" or "UN"; both take the 4-byte length form.
            const char* chars = element.IsVR('U', 'N') ? "UN" : "SQ";
            if (!WriteBytes(out, chars, 2) || !WriteU16(out, 0, le))
                return false;
        }
        if (!WriteU32(out, length, le))
            return false;
        const WriteEncoding inner = ContentEncoding(element, encoding);
        for (const auto& child : element.GetChildren())
        {
            const bool ok = (IsItem(*child) || child->GetLength() == kUndefined)
                                ? WriteItem(*child, out, inner)
                                : WriteElement(*child, out, EncodingFor(*child, inner));
            if (!ok)
                return false;
        }
        if (length == kUndefined)
            return WriteTagNumber(out, kItemGroup, kSequenceDelimiter, inner.littleEndian) &&
                   WriteU32(out, 0, inner.littleEndian);
        return true;
    }

    const bool native = IsNativePixelData(element);
    uint64_t length = 0;
    if (native)
    {
        const CDicomTag7FE0* pixel = element.AsPixelTag();
        for (size_t i = 0; i < pixel->GetFrameCount(); ++i)
            length += static_cast<uint64_t>(std::max<qint64>(0, pixel->GetFrameSize(i)));
        length += length & 1;
    }
    else
        length = static_cast<uint64_t>(PayloadOf(element).size());
    if (length > kMaxDefinedLength)
        return false;

    if (!WriteTagNumber(out, element.GetGroup(), element.GetElement(), le))
        return false;
    if (encoding.explicitVR)
    {
        const ExplicitHeader header = ExplicitHeaderFor(element, length);
        if (!WriteBytes(out, header.vr.data(), 2))
            return false;
        if (header.longForm)
        {
            if (!WriteU16(out, 0, le) || !WriteU32(out, static_cast<uint32_t>(length), le))
                return false;
        }
        else if (!WriteU16(out, static_cast<uint16_t>(length), le))
            return false;
    }
    else if (!WriteU32(out, static_cast<uint32_t>(length), le))
        return false;

    if (native)
    {
        const CDicomTag7FE0* pixel = element.AsPixelTag();
        const int unit = element.IsVR('O', 'W') ? 2 : 1;
        uint64_t written = 0;
        for (size_t i = 0; i < pixel->GetFrameCount(); ++i)
        {
            const QByteArray& frame = pixel->GetFrame(i);
            if (!WriteValueBytes(out, QByteArrayView(frame), unit, le))
                return false;
            written += static_cast<uint64_t>(frame.size());
        }
        if (written & 1)
        {
            const char pad = 0;
            if (!WriteBytes(out, &pad, 1))
                return false;
        }
        return true;
    }
    return WriteValueBytes(out, PayloadOf(element), element.GetVRFacts().swapWidth, le);
}

bool CDicomHeader::WriteTag(CDicomTag* element, QIODevice& out)
{
    if (element == nullptr)
        return false;
    const WriteEncoding encoding = EncodingFor(*element, WriteEncoding{IsExplicitVR(), IsLittleEndian()});
    // One measuring pass brings every defined length below the element up to date.
    const uint64_t size = MeasureElement(*element, encoding);
    const bool openEnded = IsEncapsulated(*element) ||
                           (IsSequenceForm(*element, encoding.explicitVR) && element->GetLength() == kUndefined);
    if (size > 0xFFFFFFFFu && !openEnded)
        return false;
    return WriteElement(*element, out, encoding);
}

bool CDicomHeader::WriteDataSet(QIODevice& out)
{
    // Existing group lengths are brought in line once, before anything is written: item group
    // lengths below every sequence (each item once), then the top-level ones.
    const WriteEncoding encoding{IsExplicitVR(), IsLittleEndian()};
    auto refreshBelow = [this](auto& self, CDicomTag& node, WriteEncoding enc) -> void {
        if (IsEncapsulated(node))
            return;
        if (IsItem(node))
            RefreshItemGroupLengths(node, enc);
        const WriteEncoding inner = ContentEncoding(node, EncodingFor(node, enc));
        for (const auto& child : node.GetChildren())
            self(self, *child, inner);
    };
    for (const auto& tag : GetTags())
        refreshBelow(refreshBelow, *tag, encoding);
    std::vector<uint16_t> groups;
    for (const auto& tag : GetTags())
        if (tag->GetElement() == 0x0000 && tag->GetGroup() != kItemGroup)
            groups.push_back(tag->GetGroup());
    for (uint16_t group : groups)
        RefreshGroupLength(group);

    if (HasMetaGroup())
    {
        const auto& preamble = GetPreamble();
        if (!WriteBytes(out, preamble.data(), static_cast<qint64>(preamble.size())) || !WriteBytes(out, "DICM", 4))
            return false;
    }
    for (const auto& tag : GetTags())
        if (!WriteTag(tag.get(), out))
            return false;
    return true;
}

bool CDicomHeader::WriteFile(const QString& path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (!WriteDataSet(file))
    {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
