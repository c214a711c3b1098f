#pragma once

#include "imaging/FrameLayout.h"

#include <cstddef>
#include <cstdint>

class DecodeCount;

// The values a frame's samples may take: Bits Stored wide, signed as the decoder's component is.
// A lossy decoder's values past them (a bright edge overshooting the top of a 12-bit CT) are
// brought to the nearest one rather than let wrap when the stored bits are masked.
struct Jpeg2000SampleRange
{
    std::int32_t lowest = 0;
    std::int32_t highest = 0;
    std::int32_t Clamp(std::int32_t v) const { return v < lowest ? lowest : v > highest ? highest : v; }
};
Jpeg2000SampleRange Jpeg2000StoredRange(unsigned bitsStored, bool isSigned);

// Decodes one JPEG 2000 codestream (raw J2K; a JP2 file is accepted too) from
// memory into the frame layout: interleaved samples, one byte each for 8 bits
// allocated, little-endian words for 16. The decoder's channels (the components,
// or what a JP2 file's palette and channel boxes make of them) must be exactly
// the layout's samples, of its size, with a precision that fits the bits
// allocated; each sample is held to the range Bits Stored gives (Jpeg2000StoredRange).
// Otherwise, and for any decoding error, the output is zero-filled
// (unless onFailure says to leave it) and false returned. The one sub-sampling
// taken is that of an interleaved 8-bit colour frame whose colour components are
// sampled 4:2:2 or 4:2:0 (imaging/Jpeg2000Sampling.h): the frame is then RGB, as
// opj_decompress converts it, and madeRgb (when given) says so; so is an 8-bit colour frame of a
// .jp2 file whose colour box names sYCC. `threads`: how many the decode may
// use (0: one per core): the library's own for a big picture in big tiles, bands of tiles for a
// raw code stream of many (imaging/Jpeg2000Tiles.h), as for picture files. count, when given, is
// told the tiles of a decode in bands as they are done, and a whole decode as one piece.
// `reduce` > 0 (a preview): that many of the finest levels are left out, and the output is the frame
// at that resolution (Jpeg2000FramePreviewReduce), its rows and columns as the decoder sizes them.
bool DecodeJpeg2000Stream(const std::uint8_t* stream, std::size_t length, const FrameLayout& layout,
                          std::uint8_t* output, std::size_t outputSize,
                          OnDecodeFailure onFailure = OnDecodeFailure::ZeroFill, bool* madeRgb = nullptr,
                          int threads = 1, DecodeCount* count = nullptr, unsigned reduce = 0);

// For a preview of at most maxWidth x maxHeight: the levels the frame's stream may be decoded
// without (imaging/Jpeg2000Reduce.h), and the frame's layout at that resolution. 0 (the layout as
// given) for a stream of sub-sampled components or one whose markers do not read.
unsigned Jpeg2000FramePreviewReduce(const std::uint8_t* stream, std::size_t length, const FrameLayout& layout,
                                    std::uint32_t maxWidth, std::uint32_t maxHeight, FrameLayout& reduced);

// Whether the stream's components are sampled in a way no frame is made of: sub-sampled otherwise
// than the 4:2:2 or 4:2:0 colour a frame of the layout takes (read from the bytes alone).
bool Jpeg2000SamplingRefused(const std::uint8_t* stream, std::size_t length, const FrameLayout& layout);

// True when the codestream's header describes exactly the layout (read from the bytes, then with
// the library, nothing decoded), a JP2 file's boxes pass the rules JP2 pictures are held to, and
// the stream's tile grid and coding style ask no more of the decoder than its bytes and picture
// answer for. What the frame decodes to is weighed with the whole file, not here.
bool Jpeg2000StreamFits(const std::uint8_t* stream, std::size_t length, const FrameLayout& layout);

// The most the decoder holds beyond the frame of `samples` samples a pixel while it decodes this
// stream, read from the size marker alone: a raw code stream of several tiles at full sampling
// whose components are the frame's goes in bands of tiles, a tile at a time, and holds what the
// bands hold at once; any other is decoded whole, with the library's 32-bit samples of every
// component (a .jp2 file's palette makes further planes of them) and of one tile more when the
// picture has several. 0 for a stream whose size marker the decoder would not reach.
std::uint64_t Jpeg2000DecoderHeldBytes(const std::uint8_t* stream, std::size_t length, std::uint64_t samples);
