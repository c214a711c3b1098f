#pragma once

#include <cstdint>

// JPEG 2000 codes an empty picture of any size in a few bytes, and the decoder then allocates and
// works through its buffers for the whole size: beyond an allowance, a picture (or frame) must
// come with one byte of stream per 4096 bytes of the samples it decodes to.
constexpr std::uint64_t kJpeg2000FreeDecodedBytes = 64ull * 1024 * 1024;
constexpr std::uint64_t kJpeg2000DecodedBytesPerStreamByte = 4096;

constexpr bool Jpeg2000StreamAnswersFor(std::uint64_t decodedBytes, std::uint64_t streamBytes)
{
    return decodedBytes <= kJpeg2000FreeDecodedBytes || decodedBytes / kJpeg2000DecodedBytesPerStreamByte <= streamBytes;
}
