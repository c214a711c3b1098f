#pragma once

#include "imaging/DecodeCount.h"
#include "imaging/FrameLayout.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

// What the frame header of a JPEG stream says, read from the bytes without the
// library, so the right library build (8, 12 or 16-bit samples) can be chosen.
struct JpegStreamInfo
{
    int sofMarker = 0;      // 0xC0..0xCF (not C4, C8, CC)
    int precision = 0;
    int width = 0;
    int height = 0;
    int components = 0;
    bool lossless = false;  // SOF3, SOF7, SOF11, SOF15
    bool arithmetic = false;
    bool hierarchical = false;
};

// Scans the markers up to the first start-of-frame. False when there is none
// inside the bytes given or the segment is malformed.
bool ReadJpegStreamInfo(const std::uint8_t* stream, std::size_t length, JpegStreamInfo& info);

// Library build that decodes a stream: 8, 12 or 16; 0 when none can.
int SelectJpegBuild(const JpegStreamInfo& info);

// True when the stream's frame header describes exactly the layout, a library build can decode
// it, and the data after its first scan header holds enough bytes to fill the frame (Huffman
// coding spends at least one bit on every sample of a lossless stream and on every 8 x 8 block of
// a DCT stream), so a decoder may allocate the frame. Reads only the headers.
bool JpegStreamCanFill(const std::uint8_t* stream, std::size_t length, const FrameLayout& layout);

// How three-component data is turned into RGB.
enum class JpegColorTransform
{
    FromStream,  // JFIF / Adobe markers and component identifiers decide
    YbrToRgb,    // the data is YCbCr: convert
    None,        // the data is already RGB (or kept as coded)
};

// Decodes one JPEG stream into the frame layout (interleaved samples, 8-bit
// samples as bytes, deeper samples as little-endian words when the layout
// has 16 bits allocated). The stream's size, component count and precision
// must fit the layout. On failure the output is zero-filled (unless onFailure says to leave it)
// and false returned.
bool DecodeJpegStream(const std::uint8_t* stream, std::size_t length, const FrameLayout& layout,
                      JpegColorTransform transform, std::uint8_t* output, std::size_t outputSize,
                      OnDecodeFailure onFailure = OnDecodeFailure::ZeroFill);
// The same for a caller that may give the frame up: the decoder looks at stop (null: never set)
// before each row it gives and each piece of a scan it reads, and once it is set leaves the frame
// (Stopped; the output is then left as it is). progress (null: none) is told of the pieces, bands
// of 64 rows, as they are written.
DecodeEnd DecodeJpegStream(const std::uint8_t* stream, std::size_t length, const FrameLayout& layout,
                           JpegColorTransform transform, std::uint8_t* output, std::size_t outputSize,
                           OnDecodeFailure onFailure, const std::atomic<bool>* stop, DecodeCount* progress = nullptr);

// One build of the adapter each (JpegCodec8.cpp, JpegCodec12.cpp, JpegCodec16.cpp).
// Rows are written as width x components samples of sampleBytes each; the caller
// has checked the stream header against the layout and the output size.
DecodeEnd DecodeJpeg8(const std::uint8_t* stream, std::size_t length, const FrameLayout& layout,
                      JpegColorTransform transform, std::uint8_t* output, std::size_t outputSize,
                      const std::atomic<bool>* stop, DecodeCount* progress);
DecodeEnd DecodeJpeg12(const std::uint8_t* stream, std::size_t length, const FrameLayout& layout,
                       JpegColorTransform transform, std::uint8_t* output, std::size_t outputSize,
                       const std::atomic<bool>* stop, DecodeCount* progress);
DecodeEnd DecodeJpeg16(const std::uint8_t* stream, std::size_t length, const FrameLayout& layout,
                       JpegColorTransform transform, std::uint8_t* output, std::size_t outputSize,
                       const std::atomic<bool>* stop, DecodeCount* progress);
