/*
 * Holds the frames of a pixel element in one of two forms: one packed buffer with a fixed bit
 * count per frame (set by SetNativeValue), or a list of separate byte arrays. Reads such as
 * GetFrame and GetFrameSize work on either form. AddFrame, TakeFrame and a SetFrame that cannot
 * write in place first call MakeList, which splits the packed buffer into the list form until
 * SetNativeValue packs it again. Copying carries both forms' state alongside the base element's
 * tree.
 */
#include "dicom/CDicomTag7FE0.h"

#include "dicom/CPixelModule.h"

#include <cstring>

namespace
{
// Copies count bits from src (starting at bit srcBit) to dst (starting at bit dstBit), least
// significant bit of each byte first; the other bits of dst are kept.
void CopyBits(uint8_t* dst, uint64_t dstBit, const uint8_t* src, uint64_t srcBit, uint64_t count)
{
    // When both starts lie on a byte boundary, whole bytes go by memcpy and only the last count %
    // 8 bits take the bit loop. Example: 20 bits copy 2 bytes, then 4 bits one at a time.
    if (dstBit % 8 == 0 && srcBit % 8 == 0) {
        const uint64_t whole = count / 8;
        std::memcpy(dst + dstBit / 8, src + srcBit / 8, size_t(whole));
        dstBit += whole * 8;
        srcBit += whole * 8;
        count -= whole * 8;
    }
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t s = srcBit + i;
        const uint64_t d = dstBit + i;
        const uint8_t bit = uint8_t((src[s / 8] >> (s % 8)) & 1u);
        // Clears bit d % 8 of the destination byte and ORs in the source bit, so neighbouring bits
        // in the same byte stay as they were.
        dst[d / 8] = uint8_t((dst[d / 8] & ~(1u << (d % 8))) | (unsigned(bit) << (d % 8)));
    }
}
}

CDicomTag7FE0::CDicomTag7FE0(const CDicomTag7FE0& source)
    : CDicomTag(source),
      m_value(source.m_value),
      m_frameBits(source.m_frameBits),
      m_wholeFrames(source.m_wholeFrames),
      m_whole(source.m_whole),
      m_frames(source.m_frames)
{
}

CDicomTag7FE0& CDicomTag7FE0::operator=(const CDicomTag7FE0& source)
{
    CopyFrom(source);
    return *this;
}

CDicomTag7FE0::~CDicomTag7FE0() = default;

std::unique_ptr<CDicomTag> CDicomTag7FE0::Clone() const
{
    return std::make_unique<CDicomTag7FE0>(*this);
}

void CDicomTag7FE0::SetNativeValue(QByteArray value, uint64_t frameBits, size_t frameCount)
{
    m_frames.clear();
    m_value = std::move(value);
    m_frameBits = frameBits;
    // A frame size of 0 bits forces the frame count to 0, so no index counts as a frame.
    m_wholeFrames = frameBits == 0 ? 0 : frameCount;
    m_whole = true;
}

uint64_t CDicomTag7FE0::GetNativeLength() const
{
    if (m_whole)
        return uint64_t(m_value.size());
    uint64_t total = 0;
    for (const QByteArray& frame : m_frames)
        total += uint64_t(frame.size());
    return total;
}

void CDicomTag7FE0::MakeList()
{
    if (!m_whole)
        return;
    std::vector<QByteArray> frames;
    frames.reserve(m_wholeFrames);
    // Frames are taken through GetFrame while the packed form is still in place, before the buffer
    // is dropped below.
    for (size_t i = 0; i < m_wholeFrames; ++i)
        frames.push_back(GetFrame(i));
    m_frames = std::move(frames);
    m_value = QByteArray();
    m_frameBits = 0;
    m_wholeFrames = 0;
    m_whole = false;
}

void CDicomTag7FE0::AddFrame(QByteArray frame)
{
    MakeList();
    m_frames.push_back(std::move(frame));
}

void CDicomTag7FE0::SetFrame(size_t index, QByteArray frame)
{
    // Writes in place only when the packed form has that frame and the new bytes are exactly
    // BytesForBits(m_frameBits) long. Copying just m_frameBits bits keeps other frames' bits in
    // shared boundary bytes.
    if (m_whole && index < m_wholeFrames && uint64_t(frame.size()) == CPixelModule::BytesForBits(m_frameBits)) {
        CopyBits(reinterpret_cast<uint8_t*>(m_value.data()), uint64_t(index) * m_frameBits,
                 reinterpret_cast<const uint8_t*>(frame.constData()), 0, m_frameBits);
        return;
    }
    MakeList();
    // An index past the end appends, so the frame lands at size(), not at index.
    if (index < m_frames.size())
        m_frames[index] = std::move(frame);
    else
        m_frames.push_back(std::move(frame));
}

qint64 CDicomTag7FE0::GetFrameSize(size_t index) const
{
    if (m_whole)
        return index < m_wholeFrames ? qint64(CPixelModule::BytesForBits(m_frameBits)) : 0;
    return index < m_frames.size() ? m_frames[index].size() : 0;
}

QByteArray CDicomTag7FE0::GetFrame(size_t index) const
{
    if (!m_whole)
        return index < m_frames.size() ? m_frames[index] : QByteArray();
    if (index >= m_wholeFrames)
        return QByteArray();
    const uint64_t bytes = CPixelModule::BytesForBits(m_frameBits);
    if (index == 0 && uint64_t(m_value.size()) == bytes)
        return m_value;  // the whole value is the frame: shared, not copied
    const uint64_t start = uint64_t(index) * m_frameBits;
    // A byte-aligned start needs only a slice. Example: with 16-bit frames, index 3 starts at bit
    // 48, which is byte 6.
    if (start % 8 == 0)
        return QByteArray(m_value.constData() + start / 8, qsizetype(bytes));
    QByteArray frame(qsizetype(bytes), '\0');
    CopyBits(reinterpret_cast<uint8_t*>(frame.data()), 0, reinterpret_cast<const uint8_t*>(m_value.constData()),
             start, m_frameBits);
    return frame;
}

QByteArrayView CDicomTag7FE0::GetFrameView(size_t index) const
{
    if (!m_whole)
        return index < m_frames.size() ? QByteArrayView(m_frames[index]) : QByteArrayView();
    const uint64_t start = uint64_t(index) * m_frameBits;
    // A view cannot start mid-byte, so an unaligned frame gives an empty view even though GetFrame
    // can return it.
    if (index >= m_wholeFrames || start % 8 != 0)
        return QByteArrayView();
    return QByteArrayView(m_value.constData() + start / 8, qsizetype(CPixelModule::BytesForBits(m_frameBits)));
}

QByteArray CDicomTag7FE0::TakeFrame(size_t index)
{
    MakeList();
    if (index >= m_frames.size())
        return QByteArray();
    // Leaves an empty array in the slot, so the indices of later frames do not shift.
    return std::exchange(m_frames[index], QByteArray());
}

void CDicomTag7FE0::ClearFrames()
{
    m_frames.clear();
    m_value = QByteArray();
    m_frameBits = 0;
    m_wholeFrames = 0;
    m_whole = false;
}

void CDicomTag7FE0::CopyFrom(const CDicomTag& source)
{
    // Take the frames first: the source may be this element.
    CDicomTag7FE0 frames;
    if (const CDicomTag7FE0* pixel = source.AsPixelTag()) {
        frames.m_value = pixel->m_value;
        frames.m_frameBits = pixel->m_frameBits;
        frames.m_wholeFrames = pixel->m_wholeFrames;
        frames.m_whole = pixel->m_whole;
        frames.m_frames = pixel->m_frames;
    }
    // The base copy's temporary is a plain element, so it does not touch these frame fields; they
    // are then replaced with the ones saved above. A source that is not a pixel element leaves
    // this element with no frames.
    CDicomTag::CopyFrom(source);
    m_value = std::move(frames.m_value);
    m_frameBits = frames.m_frameBits;
    m_wholeFrames = frames.m_wholeFrames;
    m_whole = frames.m_whole;
    m_frames = std::move(frames.m_frames);
}
