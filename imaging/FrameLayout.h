#pragma once

#include <cstddef>
#include <cstdint>

// What a decoder must produce for one frame: the stored sample layout that a
// native (uncompressed) frame of the same description would have, samples of
// one or more bytes in little-endian order, interleaved unless planar is set.
struct FrameLayout
{
    std::uint32_t rows = 0;
    std::uint32_t columns = 0;
    std::uint16_t samples = 1;        // samples per pixel
    std::uint16_t bitsAllocated = 8;  // 8, 16 or 32 for encapsulated data
    std::uint16_t bitsStored = 8;
    bool isSigned = false;
    bool planar = false;              // colour-by-plane output

    std::uint64_t PixelCount() const { return std::uint64_t(rows) * columns; }
    std::uint64_t BytesPerSample() const { return (std::uint64_t(bitsAllocated) + 7) / 8; }
    // Bytes of one decoded frame in this layout (64-bit, never overflows for 32-bit dimensions).
    std::uint64_t FrameBytes() const { return PixelCount() * samples * BytesPerSample(); }
    bool IsValid() const
    {
        return rows > 0 && columns > 0 && samples >= 1 && samples <= 4 && bitsAllocated >= 1
            && bitsAllocated <= 32 && bitsStored >= 1 && bitsStored <= bitsAllocated;
    }
};

// What a failed decode leaves in the caller's output: zeros, or whatever the decoder wrote, for a
// caller that drops the buffer anyway (a large frame is then not touched once more to clear it).
enum class OnDecodeFailure { ZeroFill, Leave };

// How a decode that may be stopped ended: a frame stopped by its caller's flag was left undone and
// is neither decoded nor failed (it may be decoded later).
enum class DecodeEnd { Decoded, Failed, Stopped };
