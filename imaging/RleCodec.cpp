/*
 * Decodes frames stored as PackBits-compressed segments behind a 64-byte header of little-endian
 * words: a segment count, then each segment's start offset. Each segment holds one byte of one
 * sample for every pixel. DecodeRleFragment checks the header and writes each segment straight
 * into its strided bytes of the output frame. RleFragmentCanFill makes the same header checks
 * without decoding, and DecodeRleSegment decodes one plain segment.
 */
#include "imaging/RleCodec.h"

#include <algorithm>
#include <cstring>

namespace
{
// One count word plus kMaxSegments offset words, 4 bytes each: 4 + 15 * 4 = 64.
constexpr std::size_t kHeaderSize = 64;
constexpr std::uint32_t kMaxSegments = 15;

std::uint32_t ReadLE32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16)
        | (std::uint32_t(p[3]) << 24);
}
}

namespace
{
// Rows of a plane counted as one piece of a decode that tells how far it has gone.
constexpr std::uint64_t kRowsPerPiece = 64;

// One PackBits segment into count samples `step` bytes apart from output on; each time the output
// passes the next mark (every markBytes samples) the count is told of a piece done.
bool DecodeSegmentInto(const std::uint8_t* input, std::size_t inputLength, std::uint8_t* output, std::size_t count,
                       std::size_t step, std::size_t markBytes, DecodeCount* progress)
{
    std::size_t in = 0;
    std::size_t out = 0;
    // With no progress, or no mark size, the mark is count + 1, which out never reaches, so
    // passed() never calls PieceDone.
    std::size_t mark = progress != nullptr && markBytes > 0 ? std::min(markBytes, count) : count + 1;
    auto passed = [&] {
        while (out >= mark) {
            progress->PieceDone();
            // After the last mark, which is count itself, the mark moves past count so no piece is
            // told twice; count 100 and markBytes 64 give pieces at 64 and 100.
            mark = mark == count ? count + 1 : std::min(mark + markBytes, count);
        }
    };
    while (out < count && in < inputLength) {
        // The header byte is signed: 0 to 127 starts a literal run, -1 to -127 a repeat, and -128
        // does nothing.
        const int n = static_cast<std::int8_t>(input[in++]);
        if (n >= 0) {
            const std::size_t run = std::size_t(n) + 1;
            // A literal run cut short by the end of the input fails rather than decoding only part
            // of it.
            if (run > inputLength - in)
                return false;
            // Output past count is dropped, but the whole run is still stepped over in the input.
            const std::size_t take = std::min(run, count - out);
            if (step == 1) {
                std::memcpy(output + out, input + in, take);
            } else {
                for (std::size_t k = 0; k < take; ++k)
                    output[(out + k) * step] = input[in + k];
            }
            in += run;
            out += take;
        } else if (n != -128) {
            if (in >= inputLength)
                return false;
            // A repeat of n < 0 gives 1 - n copies of the next byte: -127 gives 128.
            const std::size_t run = std::size_t(1 - n);
            const std::size_t take = std::min(run, count - out);
            const std::uint8_t value = input[in++];
            if (step == 1) {
                std::memset(output + out, value, take);
            } else {
                for (std::size_t k = 0; k < take; ++k)
                    output[(out + k) * step] = value;
            }
            out += take;
        }
        passed();
    }
    // Input that runs out before count samples fails; bytes left over after count is reached are
    // ignored.
    return out == count;
}
}

bool DecodeRleSegment(const std::uint8_t* input, std::size_t inputLength,
                      std::uint8_t* output, std::size_t outputSize)
{
    return DecodeSegmentInto(input, inputLength, output, outputSize, 1, 0, nullptr);
}

bool RleFragmentCanFill(const std::uint8_t* fragment, std::size_t fragmentLength, const FrameLayout& layout)
{
    if (!layout.IsValid() || fragment == nullptr || fragmentLength < kHeaderSize)
        return false;
    const std::uint64_t segments = ReadLE32(fragment);
    // Each byte of each sample must have a segment: 16-bit RGB needs 3 * 2 = 6.
    if (segments == 0 || segments > kMaxSegments || segments != layout.samples * layout.BytesPerSample())
        return false;
    const std::uint64_t plane = layout.PixelCount();
    for (std::uint32_t s = 0; s < segments; ++s) {
        const std::uint64_t start = ReadLE32(fragment + 4 + 4 * s);
        // A segment ends where the next begins; the last ends at the fragment's end, so an offset
        // not above the one before fails through end <= start.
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
                       const FrameLayout& layout, std::uint8_t* output, std::size_t outputSize, OnDecodeFailure onFailure,
                       DecodeCount* progress)
{
    if (output == nullptr)
        return false;
    const std::uint64_t frameBytes = layout.FrameBytes();
    auto fail = [&] {
        // With ZeroFill a failed frame is left all zero rather than half decoded.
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

    // One slot more than segments, so the last segment's end can be read like the others.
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
    // Each segment goes straight to its bytes of the output: no plane is held beside the frame.
    const std::uint64_t bands = (std::uint64_t(layout.rows) + kRowsPerPiece - 1) / kRowsPerPiece;
    // A piece is 64 rows of one segment: 100 rows of 512 columns give marks at 32768 and 51200,
    // the two bands counted at Begin.
    const std::uint64_t markBytes = std::min<std::uint64_t>(plane, kRowsPerPiece * layout.columns);
    if (progress != nullptr)
        progress->Begin(segments * bands);
    for (std::uint32_t s = 0; s < segments; ++s) {
        const std::uint64_t sample = s / bytesPerSample;
        // Segment order is most significant byte first; the output is little endian.
        const std::uint64_t byteInSample = bytesPerSample - 1 - s % bytesPerSample;
        std::uint64_t pos, step;
        // Planar output keeps each sample's plane whole. Otherwise samples interleave per pixel,
        // so 8-bit RGB writes from offsets 0, 1 and 2 with step 3.
        if (layout.planar) {
            pos = sample * plane * bytesPerSample + byteInSample;
            step = bytesPerSample;
        } else {
            pos = sample * bytesPerSample + byteInSample;
            step = layout.samples * bytesPerSample;
        }
        // Plane fits: plane <= frameBytes <= outputSize, a size_t.
        if (!DecodeSegmentInto(fragment + offsets[s], static_cast<std::size_t>(offsets[s + 1] - offsets[s]),
                               output + pos, static_cast<std::size_t>(plane), static_cast<std::size_t>(step),
                               static_cast<std::size_t>(markBytes), progress))
            return fail();
    }
    // Output beyond the frame is zeroed so the whole buffer is defined.
    if (outputSize > frameBytes)
        std::memset(output + frameBytes, 0, outputSize - frameBytes);
    return true;
}
