#include "imaging/RleCodec.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
constexpr std::size_t kHeaderSize = 64;
constexpr std::uint32_t kMaxSegments = 15;

std::uint32_t ReadLE32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16)
        | (std::uint32_t(p[3]) << 24);
}
}

bool DecodeRleSegment(const std::uint8_t* input, std::size_t inputLength,
                      std::uint8_t* output, std::size_t outputSize)
{
    std::size_t in = 0;
    std::size_t out = 0;
    while (out < outputSize && in < inputLength) {
        const int n = static_cast<std::int8_t>(input[in++]);
        if (n >= 0) {
            const std::size_t count = std::size_t(n) + 1;
            if (count > inputLength - in)
                return false;
            const std::size_t take = std::min(count, outputSize - out);
            std::memcpy(output + out, input + in, take);
            in += count;
            out += take;
        } else if (n != -128) {
            if (in >= inputLength)
                return false;
            const std::size_t count = std::size_t(1 - n);
            const std::size_t take = std::min(count, outputSize - out);
            std::memset(output + out, input[in++], take);
            out += take;
        }
    }
    return out == outputSize;
}

bool RleFragmentCanFill(const std::uint8_t* fragment, std::size_t fragmentLength, const FrameLayout& layout)
{
    if (!layout.IsValid() || fragment == nullptr || fragmentLength < kHeaderSize)
        return false;
    const std::uint64_t segments = ReadLE32(fragment);
    if (segments == 0 || segments > kMaxSegments || segments != layout.samples * layout.BytesPerSample())
        return false;
    const std::uint64_t plane = layout.PixelCount();
    for (std::uint32_t s = 0; s < segments; ++s) {
        const std::uint64_t start = ReadLE32(fragment + 4 + 4 * s);
        const std::uint64_t end = s + 1 < segments ? ReadLE32(fragment + 8 + 4 * s) : fragmentLength;
        if (start < kHeaderSize || start >= fragmentLength || end <= start || end > fragmentLength)
            return false;
        // Each byte pair gives at most 128 bytes of output.
        if ((end - start) * 64 < plane)
            return false;
    }
    return true;
}

bool DecodeRleFragment(const std::uint8_t* fragment, std::size_t fragmentLength,
                       const FrameLayout& layout, std::uint8_t* output, std::size_t outputSize, OnDecodeFailure onFailure)
{
    if (output == nullptr)
        return false;
    const std::uint64_t frameBytes = layout.FrameBytes();
    auto fail = [&] {
        if (onFailure == OnDecodeFailure::ZeroFill)
            std::memset(output, 0, outputSize);
        return false;
    };
    if (!layout.IsValid() || frameBytes > outputSize || fragment == nullptr || fragmentLength < kHeaderSize)
        return fail();

    const std::uint64_t bytesPerSample = layout.BytesPerSample();
    const std::uint64_t segments = ReadLE32(fragment);
    if (segments == 0 || segments > kMaxSegments || segments != layout.samples * bytesPerSample)
        return fail();

    std::uint64_t offsets[kMaxSegments + 1] = {};
    for (std::uint32_t s = 0; s < segments; ++s) {
        offsets[s] = ReadLE32(fragment + 4 + 4 * s);
        if (offsets[s] < kHeaderSize || offsets[s] >= fragmentLength)
            return fail();
        if (s > 0 && offsets[s] <= offsets[s - 1])
            return fail();
    }
    offsets[segments] = fragmentLength;

    const std::uint64_t plane = layout.PixelCount();
    // Plane fits: plane <= frameBytes <= outputSize, a size_t.
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(plane));
    for (std::uint32_t s = 0; s < segments; ++s) {
        if (!DecodeRleSegment(fragment + offsets[s], static_cast<std::size_t>(offsets[s + 1] - offsets[s]),
                              buffer.data(), buffer.size()))
            return fail();
        const std::uint64_t sample = s / bytesPerSample;
        // Segment order is most significant byte first; the output is little endian.
        const std::uint64_t byteInSample = bytesPerSample - 1 - s % bytesPerSample;
        std::uint64_t pos, step;
        if (layout.planar) {
            pos = sample * plane * bytesPerSample + byteInSample;
            step = bytesPerSample;
        } else {
            pos = sample * bytesPerSample + byteInSample;
            step = layout.samples * bytesPerSample;
        }
        if (step == 1 && layout.planar) {
            std::memcpy(output + pos, buffer.data(), buffer.size());
        } else {
            for (std::uint64_t i = 0; i < plane; ++i, pos += step)
                output[pos] = buffer[i];
        }
    }
    if (outputSize > frameBytes)
        std::memset(output + frameBytes, 0, outputSize - frameBytes);
    return true;
}
