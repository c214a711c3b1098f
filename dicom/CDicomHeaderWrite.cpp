/*
 * Serialises a CDicomHeader's element tree to a QIODevice in the data set's encoding, with the
 * meta group always written as explicit VR little endian. WriteFile wraps WriteDataSet in a
 * QSaveFile. WriteDataSet refreshes group lengths, writes the preamble and marker, then passes
 * each top-level tag to WriteTag, which measures it before calling WriteElement. WriteElement
 * picks a form (encapsulated, item, item group, sequence, plain or native pixel data) and recurses
 * through WriteItem. Bytes held after the pixel data are copied or re-encoded last, and every
 * writer returns false at the first failed write, leaving whatever was already written on the
 * device.
 */
#include "dicom/CDicomHeader.h"

#include "dicom/CDicomTag.h"
#include "dicom/CDicomTag7FE0.h"
#include "dicom/CDicomVR.h"
#include "dicom/EncodedForm.h"

#include <QIODevice>
#include <QSaveFile>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

namespace
{
using namespace encoded;
// Element numbers used with kItemGroup to close an undefined-length item or sequence; each is
// followed by a zero 32-bit length.
constexpr uint16_t kItemDelimiter = 0xE00D;
constexpr uint16_t kSequenceDelimiter = 0xE0DD;

// Writes exactly the given bytes; false on a short write.
bool WriteBytes(QIODevice& out, const void* bytes, qint64 count)
{
    // A zero or negative count succeeds without touching the device.
    if (count <= 0)
        return true;
    return out.write(static_cast<const char*>(bytes), count) == count;
}

bool WriteU16(QIODevice& out, uint16_t value, bool littleEndian)
{
    // Example: 0x1234 gives bytes 34 12 in little endian and 12 34 in big endian.
    const uint8_t b[2] = {littleEndian ? uint8_t(value) : uint8_t(value >> 8),
                          littleEndian ? uint8_t(value >> 8) : uint8_t(value)};
    return WriteBytes(out, b, 2);
}

bool WriteU32(QIODevice& out, uint32_t value, bool littleEndian)
{
    uint8_t b[4];
    for (int i = 0; i < 4; ++i)
    {
        // Little endian takes the low byte first; for 0x11223344 it gives 44 33 22 11, and big
        // endian gives 11 22 33 44.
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
    // Swapped a chunk at a time, so a large value is never held twice.
    constexpr qsizetype kChunk = qsizetype(1) << 20;  // a multiple of every swap unit
    for (qsizetype at = 0; at < bytes.size(); at += kChunk) {
        QByteArray copy(bytes.data() + at, std::min(kChunk, bytes.size() - at));
        // Trailing bytes that do not fill a whole unit are written unswapped; with unit 2, bytes
        // 01 02 03 become 02 01 03.
        const qsizetype whole = copy.size() - copy.size() % swapUnit;
        for (qsizetype i = 0; i < whole; i += swapUnit)
            std::reverse(copy.begin() + i, copy.begin() + i + swapUnit);
        if (!WriteBytes(out, copy.constData(), copy.size()))
            return false;
    }
    return true;
}
} // namespace

CDicomHeader::WriteEncoding CDicomHeader::EncodingFor(const CDicomTag& element, WriteEncoding inherited) const
{
    // The meta group is explicit VR little endian whatever the data set's encoding.
    if (element.GetGroup() == 0x0002)
        return WriteEncoding{true, true};
    // Every other group keeps the encoding of its enclosing context.
    return inherited;
}

uint64_t CDicomHeader::MeasureItem(CDicomTag& item, WriteEncoding encoding)
{
    // Only the VR form is passed on; the byte order does not change a measured size.
    return MeasureEncodedItem(item, encoding.explicitVR, true);
}

uint64_t CDicomHeader::MeasureElement(CDicomTag& element, WriteEncoding encoding)
{
    return MeasureEncoded(element, encoding.explicitVR, true);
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
    // Content of a UN sequence is measured as implicit VR little endian, whatever the data set
    // uses.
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
    // The stored length is written as is, including the undefined marker, so it must already be
    // current.
    if (!WriteTagNumber(out, kItemGroup, kItem, encoding.littleEndian) ||
        !WriteU32(out, item.GetLength(), encoding.littleEndian))
        return false;
    // An item with no children is written as its raw payload, without any byte swapping.
    if (item.GetChildCount() == 0 && !WriteBytes(out, PayloadOf(item).data(), PayloadOf(item).size()))
        return false;
    for (const auto& child : item.GetChildren())
        if (!WriteElement(*child, out, EncodingFor(*child, encoding)))
            return false;
    // Only an undefined-length item is closed by an item delimiter.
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
            // A VR shorter than two characters is written as OB.
            const QByteArray chars = vr.size() >= 2 ? vr.left(2).toLatin1() : QByteArray("OB");
            // Two zero bytes follow the VR, as in the long explicit form.
            if (!WriteBytes(out, chars.constData(), 2) || !WriteU16(out, 0, le))
                return false;
        }
        if (!WriteU32(out, kUndefined, le))
            return false;
        for (const auto& child : element.GetChildren())
        {
            const QByteArrayView payload = PayloadOf(*child);
            // Each fragment carries its own tag and the exact payload size, with no padding added.
            if (!WriteTagNumber(out, child->GetGroup(), child->GetElement(), le) ||
                !WriteU32(out, static_cast<uint32_t>(payload.size()), le) ||
                !WriteBytes(out, payload.data(), payload.size()))
                return false;
        }
        return WriteTagNumber(out, kItemGroup, kSequenceDelimiter, le) && WriteU32(out, 0, le);
    }
    if (IsItem(element))
        return WriteItem(element, out, encoding);
    // An item-group element that is not an item is written as tag, 4-byte length and payload, with
    // no VR even in explicit VR.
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
            // Items and undefined-length children go through WriteItem in the content encoding;
            // other children may still switch to the meta encoding through EncodingFor.
            const bool ok = (IsItem(*child) || child->GetLength() == kUndefined)
                                ? WriteItem(*child, out, inner)
                                : WriteElement(*child, out, EncodingFor(*child, inner));
            if (!ok)
                return false;
        }
        // The sequence delimiter uses the content's byte order, the same as the items it closes.
        if (length == kUndefined)
            return WriteTagNumber(out, kItemGroup, kSequenceDelimiter, inner.littleEndian) &&
                   WriteU32(out, 0, inner.littleEndian);
        return true;
    }

    const bool native = IsNativePixelData(element);
    const uint64_t length = native ? NativePixelLength(element) : static_cast<uint64_t>(PayloadOf(element).size());
    // An oversized value fails before any byte of the element is written.
    if (length > kMaxDefinedLength)
        return false;

    if (!WriteTagNumber(out, element.GetGroup(), element.GetElement(), le))
        return false;
    if (encoding.explicitVR)
    {
        const ExplicitHeader header = ExplicitHeaderFor(element, length);
        if (!WriteBytes(out, header.vr.data(), 2))
            return false;
        // The long form is 2 VR bytes, 2 zero bytes and a 4-byte length; the short form is 2 VR
        // bytes and a 2-byte length.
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
        // Only OW data is swapped in 2-byte units; any other VR is written byte for byte.
        const int unit = element.IsVR('O', 'W') ? 2 : 1;
        uint64_t written = 0;
        if (pixel->HasNativeValue())
        {
            // The value as read, whole: frames of bit-packed samples are never cut or shortened.
            const QByteArray& value = pixel->GetNativeValue();
            if (!WriteValueBytes(out, QByteArrayView(value), unit, le))
                return false;
            written = static_cast<uint64_t>(value.size());
        }
        else
        {
            for (size_t i = 0; i < pixel->GetFrameCount(); ++i)
            {
                const QByteArray frame = pixel->GetFrame(i);
                if (!WriteValueBytes(out, QByteArrayView(frame), unit, le))
                    return false;
                written += static_cast<uint64_t>(frame.size());
            }
        }
        // An odd byte count gets one zero byte so the value ends on an even length.
        if (written & 1)
        {
            const char pad = 0;
            if (!WriteBytes(out, &pad, 1))
                return false;
        }
        return true;
    }
    // Other values are swapped by the width their VR gives, which applies only in big endian.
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
    // A defined length has to fit in 32 bits, so only undefined-length forms may exceed 0xFFFFFFFF
    // bytes.
    if (size > 0xFFFFFFFFu && !openEnded)
        return false;
    return WriteElement(*element, out, encoding);
}

bool CDicomHeader::WriteBytesAfterPixelData(QIODevice& out)
{
    const QByteArray& after = m_bytesAfterPixelData;
    if (after.isEmpty())
        return true;
    // When the encoding is unchanged the bytes are copied exactly as read.
    if (m_afterExplicitVR == IsExplicitVR() && m_afterLittleEndian == IsLittleEndian())
        return WriteBytes(out, after.constData(), after.size());
    // The data set is written in another encoding than it was read in: read the elements that
    // followed the pixel data in their own encoding and write them in the new one.
    CDicomHeader trailing;
    bool parsed = false;
    try
    {
        // The temporary header is set up to parse the bare elements in the encoding they were read
        // in, with no meta group.
        trailing.m_hasMetaGroup = false;
        trailing.m_explicitVR = m_afterExplicitVR;
        trailing.m_littleEndian = m_afterLittleEndian;
        trailing.m_readBuffer = after;
        trailing.m_fileSize = uint64_t(after.size());
        trailing.m_loadBudget = LoadMemoryBudget(trailing.m_fileSize);
        parsed = trailing.ReadDataSetElements();
    }
    catch (const LoadBudgetExceeded&)
    {
    }
    catch (const std::bad_alloc&)
    {
    }
    // Read state is cleared on every path, including after a caught exception.
    trailing.ClearReadState();
    if (!parsed)
        return WriteBytes(out, after.constData(), after.size());  // not elements: kept as they were
    // Switching the encoding after parsing makes WriteTag write the parsed elements in the data
    // set's current encoding.
    trailing.m_explicitVR = IsExplicitVR();
    trailing.m_littleEndian = IsLittleEndian();
    for (const auto& tag : trailing.GetTags())
        if (!trailing.WriteTag(tag.get(), out))
            return false;
    return true;
}

bool CDicomHeader::WriteDataSet(QIODevice& out)
{
    // An empty data set is refused rather than written as a header with no elements.
    if (GetTagCount() == 0)
        return false;
    // A preview read holds the first frame of native pixel data only, and of encapsulated data the
    // first frame's fragments: writing it would drop the rest of the value.
    if (const CDicomTag* pixel = FindTag(0x7FE0, 0x0010); pixel && GetFirstFrameOnly())
    {
        // Native pixel data counts as partial outright; for encapsulated data, a fragment after
        // the first that has a non-zero length but no value marks the read as partial.
        bool partial = IsNativePixelData(*pixel);
        for (size_t k = 1; k < pixel->GetChildCount() && !partial; ++k)
            partial = pixel->GetChild(k)->GetLength() != 0 && pixel->GetChild(k)->GetValue() == nullptr;
        if (partial)
            return false;
    }
    // Existing group lengths are brought in line once, before anything is written: item group
    // lengths below every sequence (each item once), then the top-level ones.
    const WriteEncoding encoding{IsExplicitVR(), IsLittleEndian()};
    // A generic lambda that recurses by passing itself as self; encapsulated elements are skipped
    // because their fragments hold no group lengths.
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
    // Group numbers are collected first and only then refreshed, once per group-length element
    // found at the top level.
    std::vector<uint16_t> groups;
    for (const auto& tag : GetTags())
        if (tag->GetElement() == 0x0000 && tag->GetGroup() != kItemGroup)
            groups.push_back(tag->GetGroup());
    for (uint16_t group : groups)
        RefreshGroupLength(group);

    // The 128-byte preamble and the marker are written only when the data set has a meta group.
    if (HasMetaGroup())
    {
        const auto& preamble = GetPreamble();
        if (!WriteBytes(out, preamble.data(), static_cast<qint64>(preamble.size())) || !WriteBytes(out, "DICM", 4))
            return false;
    }
    for (const auto& tag : GetTags())
        if (!WriteTag(tag.get(), out))
            return false;
    // Elements after the pixel data go last, after every top-level tag.
    return WriteBytesAfterPixelData(out);
}

bool CDicomHeader::WriteFile(const QString& path)
{
    if (GetTagCount() == 0)
        return false;  // nothing to write: an existing file is never replaced by an empty one
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves an existing file unchanged.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (!WriteDataSet(file))
    {
        // The temporary file is discarded and the target is not touched.
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
