#include "imaging/JpegScans.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// The work a stream may cost, in units of one block visited by the decoder.
//
// Measured with callgrind on libjpeg-turbo 2.1.5's djpeg (1000 x 1000 colour, and the 2200 x 2200
// frame of 600 refinement scans): a block visited by a scan whose data is spent costs about 57
// instructions in a DC scan (2 units below) and 592 in a refinement of coefficients 1-63 whose
// end-of-band run covers it (9 units): about 30-65 instructions a unit. A whole plain progressive
// decode costs 2,200-2,500 instructions a block (a baseline one 1,140), 35-80 units. libjpeg's
// own progression (the one ImageMagick and jpegtran write) spends 33 units on a grey or luminance
// block and 22 on a chroma block; the encoders that tune their scans stay near it. 64 units a
// block lets twice that through and keeps the scans' own work within about twice the cost of
// decoding a plain picture of the size; the allowance (about 20 ms of work) lets tiny pictures
// have any reasonable progression, and every scan pays for the tables the decoder builds for it
// (5,300 instructions for a scan of one tiny block).
constexpr std::uint64_t kUnitsPerBlock = 64;
constexpr std::uint64_t kAllowance = std::uint64_t(1) << 20;
constexpr std::uint64_t kUnitsPerScan = 128;

struct Component
{
    int id = 0;
    int h = 1;
    int v = 1;
};

struct Frame
{
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    int unit = 8;  // samples a block is wide: 1 in a lossless stream
    int hMax = 1;
    int vMax = 1;
    std::vector<Component> components;

    std::uint64_t GridWidth(const Component& c) const
    {
        return (width * std::uint64_t(c.h) + std::uint64_t(hMax) * unit - 1) / (std::uint64_t(hMax) * unit);
    }
    std::uint64_t GridHeight(const Component& c) const
    {
        return (height * std::uint64_t(c.v) + std::uint64_t(vMax) * unit - 1) / (std::uint64_t(vMax) * unit);
    }
    std::uint64_t Mcus() const
    {
        const std::uint64_t across = (width + std::uint64_t(hMax) * unit - 1) / (std::uint64_t(hMax) * unit);
        const std::uint64_t down = (height + std::uint64_t(vMax) * unit - 1) / (std::uint64_t(vMax) * unit);
        return across * down;
    }
};

bool IsRestart(int code) { return code >= 0xD0 && code <= 0xD7; }

// The next marker the decoder acts on, at or after pos: the position of the 0xFF before its code
// (the last of a run of fill bytes), or length when the bytes end first. Like the decoder, it
// passes over anything else: bytes between segments, stuffed zeros, restart markers and the
// codes below 0xC0 (the decoder skips those between restarts, or stops on them).
std::size_t NextMarker(const std::uint8_t* s, std::size_t length, std::size_t pos, int& code)
{
    while (pos < length) {
        const void* found = std::memchr(s + pos, 0xFF, length - pos);
        if (found == nullptr)
            return length;
        std::size_t next = std::size_t(static_cast<const std::uint8_t*>(found) - s) + 1;
        while (next < length && s[next] == 0xFF)
            ++next;
        if (next >= length)
            return length;
        code = s[next];
        if (code >= 0xC0 && !IsRestart(code))
            return next - 1;
        pos = next + 1;
    }
    return length;
}

bool IsFrameHeader(int code)
{
    // Sequential, progressive and lossless, Huffman or arithmetic; not the hierarchical kinds.
    switch (code) {
    case 0xC0: case 0xC1: case 0xC2: case 0xC3: case 0xC9: case 0xCA: case 0xCB: return true;
    default: return false;
    }
}

// Segments the decoder reads and steps over by their length.
bool IsSteppedSegment(int code)
{
    return code == 0xC4 || code == 0xCC || code == 0xDB || code == 0xDC || code == 0xDD
        || (code >= 0xE0 && code <= 0xEF) || code == 0xFE;
}

// Segments whose length the decoder skips without reading them (a length below 2 skips nothing).
bool IsSkippedSegment(int code) { return code == 0xDC || (code >= 0xE0 && code <= 0xEF) || code == 0xFE; }

bool ReadFrame(const std::uint8_t* p, std::size_t segLength, int code, Frame& frame)
{
    if (segLength < 8)
        return false;
    const int count = p[5];
    if (count == 0 || segLength != 8 + 3 * std::size_t(count))
        return false;
    frame.height = (std::uint64_t(p[1]) << 8) | p[2];
    frame.width = (std::uint64_t(p[3]) << 8) | p[4];
    // A height given later by a DNL marker is refused by the decoders, as is an empty picture.
    if (frame.height == 0 || frame.width == 0)
        return false;
    frame.unit = (code & 0x03) == 0x03 ? 1 : 8;
    frame.components.resize(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        Component& c = frame.components[std::size_t(i)];
        c.id = p[6 + 3 * i];
        c.h = p[7 + 3 * i] >> 4;
        c.v = p[7 + 3 * i] & 0x0F;
        if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4)
            return false;
        frame.hMax = std::max(frame.hMax, c.h);
        frame.vMax = std::max(frame.vMax, c.v);
    }
    return true;
}

// Blocks the decoder visits in one scan. A component is found by its identifier; where two share
// one (the decoders pick them differently), the larger is counted. False when a component is not
// in the frame (the decoder stops there) or the header is malformed.
bool ScanBlocks(const std::uint8_t* p, std::size_t segLength, const Frame& frame, std::uint64_t& blocks,
                int& bandStart, int& bandEnd)
{
    if (segLength < 3)
        return false;
    const int count = p[0];
    if (count < 1 || count > 4 || segLength != 6 + 2 * std::size_t(count))
        return false;
    std::uint64_t grid = 0;       // the largest own grid, for a scan of one component
    std::uint64_t perMcu = 0;     // blocks in one MCU, for an interleaved scan
    for (int i = 0; i < count; ++i) {
        const int id = p[1 + 2 * i];
        bool found = false;
        std::uint64_t largestGrid = 0;
        std::uint64_t largestShare = 0;
        for (const Component& c : frame.components) {
            if (c.id != id)
                continue;
            found = true;
            largestGrid = std::max(largestGrid, frame.GridWidth(c) * frame.GridHeight(c));
            largestShare = std::max(largestShare, std::uint64_t(c.h) * std::uint64_t(c.v));
        }
        if (!found)
            return false;
        grid = std::max(grid, largestGrid);
        perMcu += largestShare;
    }
    blocks = count == 1 ? grid : frame.Mcus() * perMcu;
    bandStart = p[1 + 2 * count];
    bandEnd = p[2 + 2 * count];
    return true;
}

// Units a block visit costs in a scan: one for the visit, and one more for every eight
// coefficients the scan's band covers (a refinement goes over each of them in every block its
// end-of-band run covers; a sequential scan decodes the whole block).
std::uint64_t VisitUnits(const Frame& frame, bool progressive, int start, int end)
{
    int band = 64;
    if (frame.unit == 1)
        band = 1;
    else if (progressive && start <= end && end < 64)
        band = end - start + 1;
    return 1 + std::uint64_t(band + 7) / 8;
}

} // namespace

JpegScanWork WalkJpegScans(const std::uint8_t* stream, std::size_t length)
{
    JpegScanWork work;
    if (stream == nullptr || length < 2 || stream[0] != 0xFF || stream[1] != 0xD8)
        return work;
    Frame frame;
    bool sawFrame = false;
    std::size_t pos = 2;
    for (;;) {
        int code = 0;
        const std::size_t at = NextMarker(stream, length, pos, code);
        // The decoder ends at the end-of-image marker, or meets the end of the bytes.
        if (at >= length || code == 0xD9) {
            work.bytesEnded = at >= length;
            break;
        }
        // A second start of image, a second frame, a marker the decoders do not read: the
        // decoders stop with an error, or do what the walk cannot follow.
        if (code == 0xD8)
            return work;
        if (at + 4 > length) {
            work.bytesEnded = true;
            break;
        }
        const std::size_t segLength = (std::size_t(stream[at + 2]) << 8) | stream[at + 3];
        const std::uint8_t* body = stream + at + 4;
        const bool whole = segLength >= 2 && segLength <= length - at - 2;
        const bool cut = segLength >= 2 && !whole;
        if (IsFrameHeader(code)) {
            if (sawFrame)
                return work;
            if (!whole) {
                work.bytesEnded = cut;
                break;
            }
            if (!ReadFrame(body, segLength, code, frame))
                return work;
            sawFrame = true;
            work.width = int(frame.width);
            work.height = int(frame.height);
            work.components = int(frame.components.size());
            work.progressive = code == 0xC2 || code == 0xCA;
            work.lossless = frame.unit == 1;
            for (const Component& c : frame.components)
                work.passBlocks += frame.GridWidth(c) * frame.GridHeight(c);
            work.bound = kUnitsPerBlock * work.passBlocks + kAllowance;
        } else if (code == 0xDA) {
            if (!sawFrame)
                return work;
            if (!whole) {
                work.bytesEnded = cut;
                break;
            }
            std::uint64_t blocks = 0;
            int start = 0;
            int end = 0;
            if (!ScanBlocks(body, segLength, frame, blocks, start, end))
                return work;
            ++work.scans;
            work.work += blocks * VisitUnits(frame, work.progressive, start, end) + kUnitsPerScan;
            if (work.work > work.bound) {
                work.overBound = true;
                work.readable = true;
                return work;
            }
            // A sequential first scan of every component is the whole picture: the decoders stop
            // with an error at any scan after it, so the rest of the bytes (most of a large
            // photograph) need no walk.
            if (work.scans == 1 && !work.progressive && std::size_t(body[0]) >= frame.components.size())
                break;
            // The entropy-coded data that follows is passed over by NextMarker.
        } else if (IsSteppedSegment(code)) {
            if (segLength < 2 && !IsSkippedSegment(code))
                return work;
        } else {
            return work;
        }
        pos = at + 2 + std::max<std::size_t>(segLength, 2);
    }
    work.readable = true;
    return work;
}

bool JpegScansWithinBound(const std::uint8_t* stream, std::size_t length)
{
    const JpegScanWork work = WalkJpegScans(stream, length);
    return work.readable && !work.overBound;
}

extern "C" int JpegScansToDecode(const std::uint8_t* stream, std::size_t length)
{
    const JpegScanWork work = WalkJpegScans(stream, length);
    return work.readable && !work.overBound ? work.scans : -1;
}

namespace
{
std::uint64_t AddCapped(std::uint64_t a, std::uint64_t b)
{
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}
}

void JpegScansTally::Add(const JpegScanWork& work)
{
    if (!work.readable)
        return;
    ++m_streams;
    m_scans = AddCapped(m_scans, std::uint64_t(work.scans));
    m_work = AddCapped(m_work, work.work);
    m_blocks = AddCapped(m_blocks, work.passBlocks);
    m_streamOver = m_streamOver || work.overBound;
}

std::uint64_t JpegScansTally::Bound() const
{
    return m_blocks > (std::numeric_limits<std::uint64_t>::max() - kAllowance) / kUnitsPerBlock
               ? std::numeric_limits<std::uint64_t>::max()
               : kUnitsPerBlock * m_blocks + kAllowance;
}

bool JpegScansTally::OverBound() const
{
    return m_streamOver || m_work > Bound();
}

std::uint64_t JpegCoefficientBytes(const JpegScanWork& work)
{
    if ((!work.progressive && work.scans <= 1) || work.lossless)
        return 0;
    constexpr std::uint64_t kBytesPerBlock = 64 * 2;
    return work.passBlocks > std::numeric_limits<std::uint64_t>::max() / kBytesPerBlock
               ? std::numeric_limits<std::uint64_t>::max()
               : work.passBlocks * kBytesPerBlock;
}
