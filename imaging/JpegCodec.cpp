#include "imaging/JpegCodec.h"

#include "imaging/JpegScans.h"

#include <cstring>

namespace {

enum class JpegWalk { Stopped, Ended, Malformed };

// Walks the marker segments after SOI: visit(marker, position of its 0xFF, segment length)
// for each marker that has a length, until visit returns true (Stopped), the stream ends
// (Ended) or a segment breaks the syntax or runs past the end (Malformed).
template <class Visit>
JpegWalk WalkJpegSegments(const std::uint8_t* stream, std::size_t length, Visit&& visit)
{
    std::size_t pos = 2;
    while (pos + 4 <= length) {
        if (stream[pos] != 0xFF)
            return JpegWalk::Malformed;
        const int marker = stream[pos + 1];
        if (marker == 0xFF) {  // fill byte
            ++pos;
            continue;
        }
        if (marker == 0xD8 || marker == 0xD9 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            pos += 2;
            continue;
        }
        const std::size_t segLength = (std::size_t(stream[pos + 2]) << 8) | stream[pos + 3];
        if (segLength < 2 || segLength > length - pos - 2)
            return JpegWalk::Malformed;
        if (visit(marker, pos, segLength))
            return JpegWalk::Stopped;
        pos += 2 + segLength;
    }
    return JpegWalk::Ended;
}

} // namespace

bool ReadJpegStreamInfo(const std::uint8_t* stream, std::size_t length, JpegStreamInfo& info)
{
    info = JpegStreamInfo{};
    if (stream == nullptr || length < 4 || stream[0] != 0xFF || stream[1] != 0xD8)
        return false;
    bool complete = false;
    const JpegWalk walk = WalkJpegSegments(stream, length, [&](int marker, std::size_t pos, std::size_t segLength) {
        const bool isSof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (!isSof)
            return false;
        if (segLength < 8)
            return true;
        const std::uint8_t* p = stream + pos + 4;
        info.sofMarker = marker;
        info.precision = p[0];
        info.height = (p[1] << 8) | p[2];
        info.width = (p[3] << 8) | p[4];
        info.components = p[5];
        const int process = marker & 0x03;
        info.lossless = process == 3;
        info.arithmetic = marker >= 0xC9;
        info.hierarchical = (marker & 0x04) != 0;
        complete = segLength >= 8 + 3 * std::size_t(info.components);
        return true;
    });
    return walk == JpegWalk::Stopped && complete;
}

int SelectJpegBuild(const JpegStreamInfo& info)
{
    if (info.arithmetic || info.hierarchical || info.precision < 2 || info.precision > 16)
        return 0;
    if (info.precision <= 8)
        return 8;
    if (info.precision <= 12 && !info.lossless)
        return 12;
    return 16;
}

bool JpegStreamCanFill(const std::uint8_t* stream, std::size_t length, const FrameLayout& layout)
{
    JpegStreamInfo info;
    if (!layout.IsValid() || !ReadJpegStreamInfo(stream, length, info))
        return false;
    if (std::uint32_t(info.width) != layout.columns || std::uint32_t(info.height) != layout.rows
        || info.components != layout.samples || SelectJpegBuild(info) == 0)
        return false;
    // Checked again by the decode; here so that such a frame is never allocated.
    if (!JpegScansWithinBound(stream, length))
        return false;
    // The entropy-coded data: everything after the first scan header.
    std::size_t scanStart = 0;
    const JpegWalk walk = WalkJpegSegments(stream, length, [&](int marker, std::size_t pos, std::size_t segLength) {
        if (marker == 0xDA)
            scanStart = pos + 2 + segLength;
        return marker == 0xDA;
    });
    if (walk != JpegWalk::Stopped)
        return false;
    // Not counted: the end-of-image marker and the padding of an odd-length fragment.
    std::size_t end = length;
    while (end > scanStart && stream[end - 1] == 0x00)
        --end;
    if (end >= scanStart + 2 && stream[end - 2] == 0xFF && stream[end - 1] == 0xD9)
        end -= 2;
    const std::uint64_t bits = std::uint64_t(end - scanStart) * 8;
    if (info.lossless)
        return bits >= layout.PixelCount() * layout.samples;
    const std::uint64_t blocks = ((std::uint64_t(layout.columns) + 7) / 8) * ((std::uint64_t(layout.rows) + 7) / 8);
    return bits >= blocks;
}

bool DecodeJpegStream(const std::uint8_t* stream, std::size_t length, const FrameLayout& layout,
                      JpegColorTransform transform, std::uint8_t* output, std::size_t outputSize, OnDecodeFailure onFailure)
{
    return DecodeJpegStream(stream, length, layout, transform, output, outputSize, onFailure, nullptr)
        == DecodeEnd::Decoded;
}

DecodeEnd DecodeJpegStream(const std::uint8_t* stream, std::size_t length, const FrameLayout& layout,
                           JpegColorTransform transform, std::uint8_t* output, std::size_t outputSize,
                           OnDecodeFailure onFailure, const std::atomic<bool>* stop, DecodeCount* progress)
{
    if (output == nullptr)
        return DecodeEnd::Failed;
    JpegStreamInfo info;
    auto fail = [&] {
        if (onFailure == OnDecodeFailure::ZeroFill)
            std::memset(output, 0, outputSize);
        return DecodeEnd::Failed;
    };
    if (!layout.IsValid() || layout.FrameBytes() > outputSize || !ReadJpegStreamInfo(stream, length, info))
        return fail();
    // The stream must describe exactly the frame it stands for.
    if (std::uint32_t(info.width) != layout.columns || std::uint32_t(info.height) != layout.rows
        || info.components != layout.samples)
        return fail();
    // Every scan makes the decoder go over the blocks of its components: the scans' work must
    // stay near what a plain picture of this size takes, whichever build decodes it.
    if (!JpegScansWithinBound(stream, length))
        return fail();
    const int build = SelectJpegBuild(info);
    const std::uint64_t bytesPerSample = layout.BytesPerSample();
    if (build == 0 || bytesPerSample > 2 || (info.precision > 8 && bytesPerSample < 2))
        return fail();
    DecodeEnd end = DecodeEnd::Failed;
    switch (build) {
    case 8: end = DecodeJpeg8(stream, length, layout, transform, output, outputSize, stop, progress); break;
    case 12: end = DecodeJpeg12(stream, length, layout, transform, output, outputSize, stop, progress); break;
    case 16: end = DecodeJpeg16(stream, length, layout, transform, output, outputSize, stop, progress); break;
    default: break;
    }
    return end == DecodeEnd::Failed ? fail() : end;
}
