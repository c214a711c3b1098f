// The stream reader: DICOM files and bare data sets into the element tree of a CDicomHeader.
// Small reads go through a read buffer holding one stretch of the file, which grows on demand
// and, once large, moves on with the read; large values go from the file straight into their own
// buffers. Every length from the stream is checked against the end of its enclosing value before
// it is used.

#include "dicom/CDicomHeader.h"

#include "dicom/CDicomTag7FE0.h"
#include "platform/MapInPages.h"

#include <QIODevice>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <utility>

namespace {

constexpr uint32_t kUndefined = CDicomTag::UndefinedLength;
// The first read: a header scan mostly ends within it, and a smaller one copies less.
constexpr uint64_t kMinGrowth = 16 * 1024;
// From this size on the read buffer stops growing once its first half has been read: what lies
// ahead of the read offset moves to its front. A file of many small values is then never held
// whole a second time.
constexpr uint64_t kMovingBuffer = 1024 * 1024;
// Values from this size on are read from the file straight into their own buffer (in the pieces
// MayReadOn is asked for), not through the read buffer.
constexpr uint64_t kStraightValue = 64 * 1024;

// Has the pages under [at, at + count) mapped in by this thread before a read fills them: pages the
// read faults in itself are cleared with the process's memory map held (platform/MapInPages.h),
// and a fault at a time costs several times the read itself.
void MapInForReading(char* at, uint64_t count)
{
    MapInPagesHere(at, size_t(count));
}

uint16_t Load16(const uint8_t* p, bool littleEndian)
{
    return littleEndian ? uint16_t(p[0] | (p[1] << 8)) : uint16_t((p[0] << 8) | p[1]);
}

uint32_t Load32(const uint8_t* p, bool littleEndian)
{
    return littleEndian ? uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24)
                        : (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

void SwapGroups(uint8_t* data, size_t size, size_t width)
{
    if (width < 2)
        return;
    for (size_t i = 0; i + width <= size; i += width)
        std::reverse(data + i, data + i + width);
}

bool IsSequenceElement(const CDicomTag& tag, uint32_t length, bool explicitVR)
{
    const CDicomVR::Code vr = tag.GetVRCode();
    if (vr == vrfacts::Code('S', 'Q'))
        return true;
    if (length != kUndefined)
        return false;
    return !explicitVR || vr == vrfacts::Code('U', 'N');
}

// Where a defined length starting at `offset` ends. One running past the end of the file (seen
// in DICOMDIRs) is cut there, the elements inside must still be whole; past any other limit the
// length is broken.
bool DefinedLengthEnd(uint64_t offset, uint32_t length, uint64_t limit, uint64_t fileSize, uint64_t& end)
{
    if (offset <= limit && length <= limit - offset)
        end = offset + length;
    else if (limit == fileSize && offset < limit)
        end = limit;
    else
        return false;
    return true;
}

} // namespace

bool IsVRName(const QString& text)
{
    static const char* const kNames[] = {"AS", "CS", "DA", "DS", "DT", "IS", "LO", "LT", "PN",
                                         "SH", "ST", "TM", "UI", "UN", "UT", "AT", "FL", "FD",
                                         "SL", "SS", "UL", "US", "OB", "OW", "SQ"};
    if (text.size() != 2)
        return false;
    for (const char* name : kNames)
        if (text.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// ---- buffered stream ----

bool CDicomHeader::InBuffer(uint64_t offset, uint64_t count) const
{
    const uint64_t have = uint64_t(m_readBuffer.size());
    return offset >= m_bufferStart && offset - m_bufferStart <= have && count <= have - (offset - m_bufferStart);
}

bool CDicomHeader::GrowReadBuffer(uint64_t end)
{
    const uint64_t start = m_bufferStart;
    const uint64_t have = uint64_t(m_readBuffer.size());
    if (m_readOffset >= start && end >= m_readOffset && end <= start + have)
        return true;
    if (!HasFileSource() || end > m_fileSize || end < m_readOffset)
        return false;
    // Bytes held from the buffer's start that stay.
    uint64_t keep = have;
    uint64_t least = 0;
    if (m_readOffset < start || m_readOffset > start + have)
    {
        // The read went past the buffer (over a value read straight into its element) or back
        // before it: the buffer starts over at the read offset.
        m_bufferStart = m_readOffset;
        keep = 0;
    }
    else if (have >= kMovingBuffer && m_readOffset - start >= have / 2)
    {
        keep = start + have - m_readOffset;
        std::memmove(m_readBuffer.data(), m_readBuffer.constData() + (m_readOffset - start), size_t(keep));
        m_bufferStart = m_readOffset;
        least = have;
    }
    uint64_t target = std::max({end - m_bufferStart, keep * 2, keep + kMinGrowth, least});
    target = std::min(target, m_fileSize - m_bufferStart);
    m_readBuffer.resize(qsizetype(target));
    if (!ReadSourceBytes(m_bufferStart + keep, target - keep, m_readBuffer.data() + keep))
    {
        m_readBuffer.resize(qsizetype(keep));
        return false;
    }
    return true;
}

bool CDicomHeader::ReadSourceBytes(uint64_t offset, uint64_t count, char* out)
{
    // A large value is read in pieces, each asked for first, so that a load given up stops soon.
    constexpr uint64_t kPiece = 1024 * 1024;
    while (count > 0)
    {
        const uint64_t piece = std::min(count, kPiece);
        if (!MayReadOn(offset, piece))
            return false;
        if (piece >= kStraightValue)
            MapInForReading(out, piece);
        if (!ReadSourcePiece(offset, piece, out))
            return false;
        out += piece;
        offset += piece;
        count -= piece;
    }
    return true;
}

bool CDicomHeader::ReadSourcePiece(uint64_t offset, uint64_t count, char* out)
{
    if (m_fd >= 0)
    {
        // Positioned reads: no seek, and the descriptor's own offset is never used.
        while (count > 0)
        {
            const ssize_t got = ::pread(m_fd, out, size_t(count), off_t(offset));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            out += got;
            offset += uint64_t(got);
            count -= uint64_t(got);
        }
        return true;
    }
    if (!m_device || (m_device->pos() != qint64(offset) && !m_device->seek(qint64(offset))))
        return false;
    while (count > 0)
    {
        const qint64 got = m_device->read(out, qint64(count));
        if (got <= 0)
            return false;
        out += got;
        count -= uint64_t(got);
    }
    return true;
}

bool CDicomHeader::EnsureAvailable(uint64_t count)
{
    if (m_readOffset > m_fileSize || count > m_fileSize - m_readOffset)
        return false;
    return InBuffer(m_readOffset, count) || GrowReadBuffer(m_readOffset + count);
}

const uint8_t* CDicomHeader::Current() const
{
    return reinterpret_cast<const uint8_t*>(m_readBuffer.constData()) + (m_readOffset - m_bufferStart);
}

bool CDicomHeader::Fits(uint64_t count, uint64_t limit) const
{
    return m_readOffset <= limit && count <= limit - m_readOffset;
}

bool CDicomHeader::ReadTag(uint16_t& group, uint16_t& element, uint64_t limit)
{
    if (!Fits(4, limit) || !EnsureAvailable(4))
        return false;
    group = Load16(Current(), m_littleEndian);
    element = Load16(Current() + 2, m_littleEndian);
    m_readOffset += 4;
    return true;
}

bool CDicomHeader::PeekTag(uint16_t group, uint16_t element, uint64_t limit)
{
    if (!Fits(4, limit) || !EnsureAvailable(4))
        return false;
    return Load16(Current(), m_littleEndian) == group && Load16(Current() + 2, m_littleEndian) == element;
}

bool CDicomHeader::SkipDelimiter(uint64_t limit)
{
    if (!Fits(8, limit) || !EnsureAvailable(8))
        return false;
    m_readOffset += 8;
    return true;
}

bool CDicomHeader::ReadU16(uint16_t& value, uint64_t limit)
{
    if (!Fits(2, limit) || !EnsureAvailable(2))
        return false;
    value = Load16(Current(), m_littleEndian);
    m_readOffset += 2;
    return true;
}

bool CDicomHeader::ReadU32(uint32_t& value, uint64_t limit)
{
    if (!Fits(4, limit) || !EnsureAvailable(4))
        return false;
    value = Load32(Current(), m_littleEndian);
    m_readOffset += 4;
    return true;
}

bool CDicomHeader::ByteOrderTest(bool littleEndian)
{
    uint8_t b[4] = {0, 0, 0, 0};
    const uint64_t left = m_readOffset <= m_fileSize ? m_fileSize - m_readOffset : 0;
    const uint64_t n = std::min<uint64_t>(4, left);
    if (n > 0 && EnsureAvailable(n))
        std::memcpy(b, Current(), size_t(n));
    const uint32_t group = littleEndian ? uint32_t(b[0] + 256 * b[1]) : uint32_t(256 * b[0] + b[1]);
    const uint32_t element = littleEndian ? uint32_t(b[2] + 256 * b[3]) : uint32_t(256 * b[2] + b[3]);
    return group <= 0x0028 && element <= 0x0028;
}

void CDicomHeader::NoteShortPixelData(uint64_t held, uint64_t valueStart, bool undefinedLength)
{
    // Only where it runs to the end of the file: held bytes past it are not there.
    held = std::min(held, m_fileSize - std::min(valueStart, m_fileSize));
    const uint64_t frameBits = GetNativeFrameBits();
    if (frameBits == 0 || frameBits == UINT64_MAX || m_numberOfFrames <= 0)
        return;
    const uint64_t frames = uint64_t(m_numberOfFrames);
    const uint64_t bits = frames > UINT64_MAX / frameBits ? UINT64_MAX : frames * frameBits;
    const uint64_t needed = bits == UINT64_MAX ? UINT64_MAX : BytesForBits(bits);
    if (held < needed || undefinedLength)
        m_shortPixelData = ShortPixelData{held, needed, frames, undefinedLength};
}

bool CDicomHeader::FirstGroupTest(bool littleEndian)
{
    // A header read goes on past an element number beyond the test above, but only with a group a
    // data set begins with: a picture or any other file's first bytes make no such group, and
    // read on as lengths they would have the whole file read.
    uint8_t b[2] = {0, 0};
    if (m_readOffset > m_fileSize || m_fileSize - m_readOffset < 2 || !EnsureAvailable(2))
        return false;
    std::memcpy(b, Current(), 2);
    const uint32_t group = littleEndian ? uint32_t(b[0] + 256 * b[1]) : uint32_t(256 * b[0] + b[1]);
    return group <= 0x0028;
}

std::unique_ptr<CDicomTag> CDicomHeader::MakeElement(uint16_t group, uint16_t element)
{
    // The node, its slot in the parent's list and the allocator's own share.
    ChargeLoad(sizeof(CDicomTag) + 32);
    ++m_elementCount;
    if (group == 0xFFFE)
        return CDicomTag::MakeItemNode(group, element);
    return std::make_unique<CDicomTag>(group, element);
}

void CDicomHeader::ChargeLoad(uint64_t bytes)
{
    if (bytes > m_loadBudget || m_loadCharge > m_loadBudget - bytes)
    {
        const uint64_t wanted = bytes > UINT64_MAX - m_loadCharge ? UINT64_MAX : m_loadCharge + bytes;
        m_readRefusal =
            QStringLiteral("its first %1 elements would take %2 MB in memory, far more than its %3 bytes can hold")
                .arg(m_elementCount)
                .arg(double(wanted) / (1024.0 * 1024.0), 0, 'f', 1)
                .arg(m_fileSize);
        throw LoadBudgetExceeded();
    }
    m_loadCharge += bytes;
}

void CDicomHeader::DropElements()
{
    RemoveAllTags();
    m_loadCharge = 0;
    m_elementCount = 0;
    m_bytesAfterPixelData = QByteArray();
}

bool CDicomHeader::KeepBytesAfterPixelData()
{
    if (m_readOffset >= m_fileSize)
        return true;
    m_afterExplicitVR = m_explicitVR;
    m_afterLittleEndian = m_littleEndian;
    const uint64_t count = m_fileSize - m_readOffset;
    QByteArray bytes(qsizetype(count), Qt::Uninitialized);
    if (!ReadBytesAt(m_readOffset, count, bytes.data()))
        return false;
    m_bytesAfterPixelData = std::move(bytes);
    m_readOffset = m_fileSize;
    return true;
}

bool CDicomHeader::IsDeflatedTransferSyntax() const
{
    return GetTransferSyntaxUID() == QLatin1String("1.2.840.10008.1.2.1.99");
}

bool CDicomHeader::DefinedOrRefused(const CDicomTag& tag)
{
    if (tag.GetLength() != kUndefined)
        return true;
    const auto hex = [](uint16_t v) { return QString::number(v, 16).rightJustified(4, QLatin1Char('0')).toUpper(); };
    m_readRefusal = QStringLiteral("its element (%1,%2) of VR %3 has an undefined length, which only a sequence or "
                                   "the pixel data may have")
                        .arg(hex(tag.GetGroup()), hex(tag.GetElement()), tag.GetVR());
    return false;
}

bool CDicomHeader::RefusesTransferSyntax()
{
    if (!IsDeflatedTransferSyntax())
        return false;
    // Said as pixels without a decoder are: what they are compressed as, and that it cannot be read.
    m_readRefusal = QStringLiteral("its data set compressed as Deflated Explicit VR Little Endian cannot be read");
    return true;
}

// ---- file level ----

bool CDicomHeader::Parse()
{
    if (m_fileSize < 132)
    {
        // Too short for a preamble: a bare implicit-VR data set.
        m_hasMetaGroup = false;
        m_explicitVR = false;
        m_readOffset = 0;
        if (ByteOrderTest(true))
            m_littleEndian = true;
        else if (ByteOrderTest(false))
            m_littleEndian = false;
        else
            return false;
        return ReadDataSetElements();
    }

    m_readOffset = 0;
    if (!EnsureAvailable(132))
        return false;
    std::memcpy(m_preamble.data(), Current(), 128);
    std::memcpy(m_magic.data(), Current() + 128, 4);
    if (QByteArray(reinterpret_cast<const char*>(Current()), 7).compare("PAPYRUS", Qt::CaseInsensitive) == 0)
        return false;

    if (std::memcmp(m_magic.data(), "DICM", 4) == 0)
    {
        m_readOffset = 132;
        m_hasMetaGroup = true;
        if (!ByteOrderTest(true) && !ByteOrderTest(false))
            return false;
        // The meta group is always explicit VR little endian.
        m_explicitVR = true;
        m_littleEndian = true;
        if (!ReadMetaGroup())
            return false;
        UpdateTransferSyntaxFlags();
        if (RefusesTransferSyntax())
            return false;
        return ReadDataSetElements();
    }

    // No meta group: guess the encoding from the first element.
    m_hasMetaGroup = false;
    m_readOffset = 0;
    const QString vr = QString::fromLatin1(reinterpret_cast<const char*>(Current()) + 4, 2);
    m_explicitVR = vr.compare(QLatin1String("AE"), Qt::CaseInsensitive) == 0 || IsVRName(vr);
    if (ByteOrderTest(true))
        m_littleEndian = true;
    else if (ByteOrderTest(false))
        m_littleEndian = false;
    else if (m_stopAtPixelData && FirstGroupTest(true))
        m_littleEndian = true;
    else if (m_stopAtPixelData && FirstGroupTest(false))
        m_littleEndian = false;
    else
        return false;  // no DICOM: nothing more of it is read

    if (!m_explicitVR)
        return ReadDataSetElements();
    if (ReadDataSetElements())
        return true;

    // The explicit guess failed somewhere: start over once as implicit VR.
    DropElements();
    CPixelModule::Clear();
    m_rescale.slope = 1.0;
    m_readOffset = 0;
    m_explicitVR = false;
    if (ByteOrderTest(true))
        m_littleEndian = true;
    else if (ByteOrderTest(false))
        m_littleEndian = false;
    else
        return false;
    return ReadDataSetElements();
}

bool CDicomHeader::ReadMetaGroup()
{
    for (;;)
    {
        uint16_t group = 0;
        uint16_t element = 0;
        if (!ReadTag(group, element, m_fileSize))
            return false;
        if (group != 0x0002)
        {
            m_readOffset -= 4;
            return true;
        }
        std::unique_ptr<CDicomTag> tag = MakeElement(group, element);
        if (!ReadVRAndLength(*tag, m_fileSize))
            return false;
        const uint32_t length = tag->GetLength();
        if (!DefinedOrRefused(*tag) || !Fits(length, m_fileSize))
            return false;
        if (length != 0 && !ReadValue(*tag, length))
            return false;
        AppendTag(std::move(tag));
        m_readOffset += length;
    }
}

void CDicomHeader::UpdateTransferSyntaxFlags()
{
    for (const auto& tag : Tags())
    {
        if (!tag)
            continue;
        if (tag->GetGroup() > 0x0002)
            break;
        if (tag->GetGroup() != 0x0002 || tag->GetElement() != 0x0010)
            continue;
        m_littleEndian = true;
        QByteArray uid = tag->GetValueView().toByteArray();
        const qsizetype nul = uid.indexOf('\0');
        if (nul >= 0)
            uid.truncate(nul);
        uid = uid.trimmed();
        auto is = [&uid](const char* text) { return uid.compare(text, Qt::CaseInsensitive) == 0; };
        if (is("1.2.840.10008.1.2.1"))
        {
            m_explicitVR = true;
        }
        else if (is("1.2.840.10008.1.2.2"))
        {
            m_explicitVR = true;
            m_littleEndian = false;
        }
        else if (is("1.2.840.10008.1.2") || is("1.2.840.10008.1.20"))
        {
            m_explicitVR = false;
        }
        else
        {
            m_explicitVR = uid.contains("1.2.840.10008");
        }
        break;
    }
}

// ---- elements ----

bool CDicomHeader::ReadDataSetElements()
{
    m_groupLengths = false;
    for (;;)
    {
        uint16_t group = 0;
        uint16_t element = 0;
        if (!ReadTag(group, element, m_fileSize))
            return false;
        if (element == 0x0000)
            m_groupLengths = true;
        const bool isPixelData = group == 0x7FE0 && element == 0x0010;
        if (isPixelData && m_stopAtPixelData)
            return true;
        if ((GetTagCount() > 50 && group == 0x0000) || group == 0x8000)
            return false;

        std::unique_ptr<CDicomTag> tag;
        if (isPixelData)
        {
            Fill(Tags());
            tag = std::make_unique<CDicomTag7FE0>(group, element);
        }
        else
        {
            tag = MakeElement(group, element);
        }
        if (!ReadVRAndLength(*tag, m_fileSize))
            return false;
        const uint32_t length = tag->GetLength();

        if (IsSequenceElement(*tag, length, m_explicitVR))
        {
            if (!ReadSequence(*tag, m_fileSize, 0))
                return false;
            AppendTag(std::move(tag));
            if (m_readOffset == m_fileSize)
                return true;
            continue;
        }

        if (isPixelData && (length == kUndefined || !IsUncompressed()))
        {
            const uint64_t valueStart = m_readOffset;
            const bool read = m_firstFrameOnly || m_readForWeight ? ReadFirstFrameFragments(*tag, m_fileSize)
                                                                  : ReadEncapsulatedPixelData(*tag, m_fileSize);
            if (!read)
            {
                // Native pixels of no length: what follows them to the end of the file.
                if (IsUncompressed())
                    NoteShortPixelData(UINT64_MAX, valueStart, true);
                return false;
            }
            AppendTag(std::move(tag));
            if (m_readOffset == m_fileSize)
                return true;
            if (m_readOffset > m_fileSize)
                return false;
            return m_readForWeight || KeepBytesAfterPixelData();
        }

        if (!DefinedOrRefused(*tag))
            return false;
        if (!Fits(length, m_fileSize))
        {
            if (isPixelData)
                NoteShortPixelData(m_fileSize - std::min(m_readOffset, m_fileSize), m_readOffset);
            return false;
        }
        if (isPixelData && !m_explicitVR)
        {
            // The dictionary says OB; 16-bit samples are words (and swapped as such).
            const CDicomTag* bitsAllocated = FindTag(0x0028, 0x0100);
            if (bitsAllocated && bitsAllocated->GetInteger() > 8)
                tag->SetVRCode(vrfacts::Code('O', 'W'));
        }
        if (length != 0)
        {
            const bool ok = isPixelData ? ReadNativePixelData(*tag, length) : ReadValue(*tag, length);
            if (!ok)
                return false;
        }
        const bool isTransferSyntax = group == 0x0002 && element == 0x0010;
        AppendTag(std::move(tag));
        if (isTransferSyntax && !m_hasMetaGroup)
        {
            UpdateTransferSyntaxFlags();
            if (RefusesTransferSyntax())
                return false;
        }
        m_readOffset += length;
        if (m_readOffset == m_fileSize)
            return true;
        if (isPixelData)
            return m_readForWeight || KeepBytesAfterPixelData();
    }
}

bool CDicomHeader::ReadVRAndLength(CDicomTag& tag, uint64_t limit)
{
    uint32_t length = 0;
    if (m_explicitVR)
    {
        if (!Fits(2, limit) || !EnsureAvailable(2))
            return false;
        const uint8_t* vr = Current();
        tag.GetVRObject().SetVR(char(vr[0]), char(vr[1]));
        m_readOffset += 2;
        if (tag.GetVRFacts().longLength)
        {
            uint16_t reserved = 0;
            if (!ReadU16(reserved, limit) || !ReadU32(length, limit))
                return false;
        }
        else
        {
            uint16_t shortLength = 0;
            if (!ReadU16(shortLength, limit))
                return false;
            length = shortLength;
        }
    }
    else if (!ReadU32(length, limit))
    {
        return false;
    }
    tag.SetLength(length);
    tag.SetValuePosition(uint32_t(m_readOffset));
    return true;
}

bool CDicomHeader::ReadValue(CDicomTag& tag, uint32_t length)
{
    if (m_readOffset > m_fileSize || length > m_fileSize - m_readOffset)
        return false;
    ChargeLoad(uint64_t(length) + 16);
    if (!ReadValueAt(tag, m_readOffset, length))
        return false;
    m_heldValueBytes += CTagData::HeldBytes(tag.GetLength());
    if (!m_littleEndian)
        SwapGroups(tag.GetValue(), length, tag.GetVRFacts().swapWidth);
    return true;
}

bool CDicomHeader::ReadNativePixelData(CDicomTag& tag, uint32_t length)
{
    CDicomTag7FE0* pixel = tag.AsPixelTag();
    if (!pixel)
        return false;
    // The value is kept whole, in one buffer, with the frames as bit offsets into it: a file of
    // many small frames costs its bytes, and bit-packed frames are never cut at a byte boundary.
    const uint64_t frameBits = GetNativeFrameBits();
    int64_t frames = m_firstFrameOnly ? 1 : m_numberOfFrames;
    if (frameBits == 0 || frameBits == UINT64_MAX || frames < 0)
        frames = 0;
    else
        frames = int64_t(std::min<uint64_t>(uint64_t(frames), uint64_t(length) * 8 / frameBits));
    if (frameBits != 0 && frameBits != UINT64_MAX && m_numberOfFrames > 0
        && uint64_t(length) * 8 / frameBits < (m_firstFrameOnly ? 1 : uint64_t(m_numberOfFrames)))
        NoteShortPixelData(length, m_readOffset);
    // A preview reads the first frame only; every other load the whole value.
    uint64_t count = length;
    if (m_firstFrameOnly)
        count = frames > 0 ? std::min<uint64_t>(length, BytesForBits(frameBits)) : 0;
    if (!Fits(count, m_fileSize))
        return false;
    ChargeLoad(count);
    QByteArray value;
    // Bytes not yet in the buffer go straight from the file into the value, so a large file is
    // not held twice.
    if (HasFileSource() && !InBuffer(m_readOffset, count))
    {
        if (!m_firstFrameOnly && count > 0 && ReadNativePixelsItself(m_readOffset, count, frameBits, size_t(frames)))
            return true;
        if (!ReadDirect(m_readOffset, count, value))
            return false;
    }
    else
    {
        if (!EnsureAvailable(count))
            return false;
        value = QByteArray(reinterpret_cast<const char*>(Current()), qsizetype(count));
    }
    if (!m_littleEndian && tag.IsVR('O', 'W'))
        SwapGroups(reinterpret_cast<uint8_t*>(value.data()), size_t(value.size()), 2);
    pixel->SetNativeValue(std::move(value), frameBits, size_t(frames));
    return true;
}

bool CDicomHeader::ReadDirect(uint64_t offset, uint64_t count, QByteArray& out)
{
    if (!HasFileSource() || offset > m_fileSize || count > m_fileSize - offset)
        return false;
    out = QByteArray(qsizetype(count), Qt::Uninitialized);
    return ReadBytesAt(offset, count, out.data());
}

bool CDicomHeader::ReadFileBytes(uint64_t offset, uint64_t count, void* out)
{
    if (!HasFileSource() || offset > m_fileSize || count > m_fileSize - offset)
        return false;
    return ReadSourceBytes(offset, count, static_cast<char*>(out));
}

// ---- sequences, items, fragments ----

bool CDicomHeader::ReadSequence(CDicomTag& sequence, uint64_t limit, int depth)
{
    if (depth >= MaxSequenceDepth)
    {
        m_readRefusal = QStringLiteral("its sequences are nested more than %1 deep").arg(MaxSequenceDepth);
        return false;
    }
    sequence.SetValuePosition(uint32_t(m_readOffset));
    const uint32_t length = sequence.GetLength();
    if (length == kUndefined)
    {
        // The content of an undefined-length UN element is implicit VR little endian, whatever
        // the file's encoding (its items and delimiters too).
        const bool savedExplicit = m_explicitVR;
        const bool savedLittleEndian = m_littleEndian;
        if (sequence.IsVR('U', 'N'))
        {
            m_explicitVR = false;
            m_littleEndian = true;
        }
        const bool ok = ReadUndefinedLengthItems(sequence, limit, depth);
        m_explicitVR = savedExplicit;
        m_littleEndian = savedLittleEndian;
        return ok;
    }

    if (length == 0)
        return true;
    // A length cut at the end of the file keeps its stated value, as other readers show it;
    // writing measures lengths anew.
    uint64_t end = 0;
    if (!DefinedLengthEnd(m_readOffset, length, limit, m_fileSize, end))
        return false;

    if (length == 8 && EnsureAvailable(8))
    {
        // An empty sequence written with a delimiter inside.
        const uint16_t group = Load16(Current(), m_littleEndian);
        const uint16_t element = Load16(Current() + 2, m_littleEndian);
        if (group == 0xFFFE && (element == 0xE00D || element == 0xE0DD) && Load32(Current() + 4, m_littleEndian) == 0)
        {
            m_readOffset += 8;
            sequence.SetLength(0);
            return true;
        }
    }

    while (m_readOffset < end)
    {
        uint16_t group = 0;
        uint16_t element = 0;
        uint32_t itemLength = 0;
        if (!ReadTag(group, element, end) || group != 0xFFFE || element != 0xE000 || !ReadU32(itemLength, end))
            return false;
        std::unique_ptr<CDicomTag> item = MakeElement(group, element);
        item->SetLength(itemLength);
        item->SetValuePosition(uint32_t(m_readOffset));
        if (itemLength != 0 && !ReadItem(*item, end, depth))
            return false;
        sequence.AddChild(std::move(item));
    }
    return m_readOffset == end;
}

bool CDicomHeader::ReadUndefinedLengthItems(CDicomTag& sequence, uint64_t limit, int depth)
{
    for (;;)
    {
        if (PeekTag(0xFFFE, 0xE0DD, limit))
            return SkipDelimiter(limit);
        uint16_t group = 0;
        uint16_t element = 0;
        uint32_t itemLength = 0;
        if (!ReadTag(group, element, limit) || !ReadU32(itemLength, limit))
            return false;
        std::unique_ptr<CDicomTag> item = MakeElement(group, element);
        item->SetLength(itemLength);
        item->SetValuePosition(uint32_t(m_readOffset));
        if (!ReadItem(*item, limit, depth))
            return false;
        sequence.AddChild(std::move(item));
    }
}

bool CDicomHeader::ReadItem(CDicomTag& item, uint64_t limit, int depth)
{
    const uint32_t length = item.GetLength();
    if (length == 0)
        return true;
    bool atEnd = false;
    if (length == kUndefined)
    {
        for (;;)
        {
            if (PeekTag(0xFFFE, 0xE00D, limit))
                return SkipDelimiter(limit);
            if (!ReadItemElement(item, limit, depth, atEnd))
                return false;
            if (atEnd)
                return true;
        }
    }
    uint64_t end = 0;
    if (!DefinedLengthEnd(m_readOffset, length, limit, m_fileSize, end))
        return false;
    while (m_readOffset < end)
    {
        if (!ReadItemElement(item, end, depth, atEnd))
            return false;
        if (atEnd)
            return true;
    }
    return true;
}

bool CDicomHeader::ReadItemElement(CDicomTag& item, uint64_t limit, int depth, bool& atEnd)
{
    atEnd = false;
    uint16_t group = 0;
    uint16_t element = 0;
    if (!ReadTag(group, element, limit))
        return false;
    std::unique_ptr<CDicomTag> tag = MakeElement(group, element);
    if (!ReadVRAndLength(*tag, limit))
        return false;
    const uint32_t length = tag->GetLength();

    if (group == 0x7FE0 && element == 0x0010 && length == kUndefined)
    {
        if (!ReadEncapsulatedPixelData(*tag, limit))
            return false;
        item.AddChild(std::move(tag));
        atEnd = m_readOffset == m_fileSize;
        return true;
    }
    if (IsSequenceElement(*tag, length, m_explicitVR))
    {
        if (!ReadSequence(*tag, limit, depth + 1))
            return false;
        item.AddChild(std::move(tag));
        atEnd = m_readOffset == m_fileSize;
        return true;
    }
    if (!DefinedOrRefused(*tag) || !Fits(length, limit))
        return false;
    if (length != 0 && !ReadValue(*tag, length))
        return false;
    item.AddChild(std::move(tag));
    m_readOffset += length;
    return true;
}

bool CDicomHeader::ReadBytesAt(uint64_t offset, uint64_t count, char* out)
{
    if (offset > m_fileSize || count > m_fileSize - offset)
        return false;
    // What the buffer holds from offset on is taken from it, the rest from the source.
    const uint64_t bufferEnd = m_bufferStart + uint64_t(m_readBuffer.size());
    if (offset >= m_bufferStart && offset < bufferEnd)
    {
        const uint64_t held = std::min(count, bufferEnd - offset);
        std::memcpy(out, m_readBuffer.constData() + (offset - m_bufferStart), size_t(held));
        out += held;
        offset += held;
        count -= held;
    }
    return count == 0 || (HasFileSource() && ReadSourceBytes(offset, count, out));
}

bool CDicomHeader::ReadValueAt(CDicomTag& tag, uint64_t offset, uint32_t count)
{
    if (offset > m_fileSize || count > m_fileSize - offset)
        return false;
    if (count == 0)
        return true;
    if (InBuffer(offset, count))
        return tag.ReplaceValue(count, m_readBuffer.constData() + (offset - m_bufferStart));
    if (offset == m_readOffset && count < kStraightValue)
        return EnsureAvailable(count) && tag.ReplaceValue(count, Current());
    // One buffer of the value's size, filled from the file: no pass through the read buffer.
    uint8_t* value = tag.AllocateValue(count);
    if (value == nullptr || !ReadBytesAt(offset, count, reinterpret_cast<char*>(value)))
        return false;
    tag.PadValue();
    return true;
}

bool CDicomHeader::ReadFirstFrameFragments(CDicomTag& pixelData, uint64_t limit)
{
    pixelData.SetValuePosition(uint32_t(m_readOffset));
    const uint32_t length = pixelData.GetLength();
    uint64_t end = limit;
    if (length != kUndefined)
    {
        if (length == 0)
            return true;
        if (!Fits(length, limit))
            return false;
        end = m_readOffset + length;
    }

    // Item headers come through a window of their own, so that the read buffer never takes in
    // the values between them: one read takes in the headers of many small fragments, and no
    // more than the header of a large one.
    constexpr uint64_t kWindow = 64 * 1024;
    QByteArray window;
    uint64_t windowStart = 0;
    uint64_t lastLength = 0;
    auto readItemHeader = [&](uint16_t& group, uint16_t& element, uint32_t& itemLength) {
        if (!Fits(8, end))
            return false;
        const uint8_t* p = nullptr;
        if (InBuffer(m_readOffset, 8))
        {
            p = Current();
        }
        else
        {
            if (m_readOffset < windowStart || m_readOffset + 8 > windowStart + uint64_t(window.size()))
            {
                const uint64_t want = lastLength + 8 <= kWindow / 16 ? kWindow : 8;
                const uint64_t count = std::min(want, end - m_readOffset);
                window.resize(qsizetype(count));
                windowStart = m_readOffset;
                if (!ReadBytesAt(windowStart, count, window.data()))
                {
                    window.clear();
                    return false;
                }
            }
            p = reinterpret_cast<const uint8_t*>(window.constData()) + (m_readOffset - windowStart);
        }
        group = Load16(p, m_littleEndian);
        element = Load16(p + 2, m_littleEndian);
        itemLength = Load32(p + 4, m_littleEndian);
        lastLength = itemLength;
        m_readOffset += 8;
        return true;
    };
    auto readValue = [this](CDicomTag& item, uint64_t at, uint32_t count) {
        if (count == 0)
            return true;
        ChargeLoad(count);
        return ReadValueAt(item, at, count);
    };

    uint16_t group = 0;
    uint16_t element = 0;
    uint32_t itemLength = 0;
    // The basic offset table comes first, as an item, and is read whole.
    if (!readItemHeader(group, element, itemLength) || group != 0xFFFE || element != 0xE000 || !Fits(itemLength, end))
        return false;
    {
        std::unique_ptr<CDicomTag> table = MakeElement(group, element);
        table->SetLength(itemLength);
        table->SetValuePosition(uint32_t(m_readOffset));
        ChargeLoad(16);
        if (!readValue(*table, m_readOffset, itemLength))
            return false;
        pixelData.AddChild(std::move(table));
        m_readOffset += itemLength;
    }
    for (;;)
    {
        if (length != kUndefined && m_readOffset >= end)
            break;
        if (!readItemHeader(group, element, itemLength))
            return false;
        // As a whole read takes them: up to the delimiter any item, within a defined length any tag.
        if (length == kUndefined && (group != 0xFFFE || element == 0xE0DD))
        {
            if (group != 0xFFFE)
                return false;
            break;
        }
        if ((length == kUndefined && element != 0xE000) || !Fits(itemLength, end))
            return false;
        std::unique_ptr<CDicomTag> fragment = MakeElement(group, element);
        fragment->SetLength(itemLength);
        fragment->SetValuePosition(uint32_t(m_readOffset));
        ChargeLoad(16);
        pixelData.AddChild(std::move(fragment));
        m_readOffset += itemLength;
    }

    const size_t fragments = pixelData.GetChildCount() - 1;
    const size_t keep = std::min(FirstFrameFragmentCount(pixelData), fragments);
    for (size_t k = 0; k < keep; ++k)
    {
        CDicomTag& fragment = *pixelData.GetChild(k + 1);
        if (!readValue(fragment, fragment.GetValuePosition(), fragment.GetLength()))
            return false;
    }
    // The values left in the file cost what a whole read of them would.
    for (size_t k = keep; k < fragments && m_readForWeight; ++k)
        ChargeLoad(pixelData.GetChild(k + 1)->GetLength());
    return true;
}

bool CDicomHeader::ReadEncapsulatedPixelData(CDicomTag& pixelData, uint64_t limit)
{
    pixelData.SetValuePosition(uint32_t(m_readOffset));
    const uint32_t length = pixelData.GetLength();
    uint64_t end = limit;
    if (length != kUndefined)
    {
        if (length == 0)
            return true;
        if (!Fits(length, limit))
            return false;
        end = m_readOffset + length;
    }

    // Item headers are read 8 bytes at a time. After a large fragment, which went straight from
    // the file into its value, the next header is read on its own: the read buffer then never
    // takes in the start of the next value.
    bool afterLarge = false;
    auto readItemHeader = [this, end, &afterLarge](uint16_t& group, uint16_t& element, uint32_t& itemLength) {
        if (!Fits(8, end))
            return false;
        uint8_t header[8];
        if (afterLarge && !InBuffer(m_readOffset, 8))
        {
            if (!ReadBytesAt(m_readOffset, 8, reinterpret_cast<char*>(header)))
                return false;
        }
        else
        {
            if (!EnsureAvailable(8))
                return false;
            std::memcpy(header, Current(), 8);
        }
        group = Load16(header, m_littleEndian);
        element = Load16(header + 2, m_littleEndian);
        itemLength = Load32(header + 4, m_littleEndian);
        m_readOffset += 8;
        return true;
    };
    // One item's bytes into a new child.
    auto readFragment = [this, &pixelData, end, &afterLarge](uint16_t group, uint16_t element, uint32_t fragmentLength) {
        std::unique_ptr<CDicomTag> fragment = MakeElement(group, element);
        fragment->SetLength(fragmentLength);
        fragment->SetValuePosition(uint32_t(m_readOffset));
        if (!Fits(fragmentLength, end))
            return false;
        ChargeLoad(uint64_t(fragmentLength) + 16);
        if (fragmentLength != 0 && !ReadValueAt(*fragment, m_readOffset, fragmentLength))
            return false;
        pixelData.AddChild(std::move(fragment));
        m_readOffset += fragmentLength;
        afterLarge = fragmentLength >= kStraightValue;
        return true;
    };

    uint16_t group = 0;
    uint16_t element = 0;
    uint32_t itemLength = 0;
    // The basic offset table comes first, as an item.
    if (!readItemHeader(group, element, itemLength) || group != 0xFFFE || element != 0xE000
        || !readFragment(group, element, itemLength))
        return false;

    if (length == kUndefined)
    {
        for (;;)
        {
            if (!readItemHeader(group, element, itemLength) || group != 0xFFFE)
                return false;
            if (element == 0xE0DD)
                return true;
            if (element != 0xE000 || !readFragment(group, element, itemLength))
                return false;
        }
    }
    while (m_readOffset < end)
    {
        if (!readItemHeader(group, element, itemLength) || !readFragment(group, element, itemLength))
            return false;
    }
    return true;
}
