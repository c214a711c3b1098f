#pragma once

#include "imaging/DecodeCount.h"
#include "imaging/FrameLayout.h"

#include <cstddef>
#include <cstdint>

// DICOM RLE: a 64-byte header (segment count and up to 15 segment offsets,
// little endian) followed by PackBits-compressed segments. Segment s*B + b
// holds byte b (most significant first) of sample s, B = bytes per sample.

// Decodes one PackBits segment into exactly outputSize bytes. Returns false
// when the input ends before the output is full. Input past a full output is
// ignored (encoders may pad a segment).
bool DecodeRleSegment(const std::uint8_t* input, std::size_t inputLength,
                      std::uint8_t* output, std::size_t outputSize);

// Decodes a whole RLE fragment into the frame layout (little-endian samples,
// interleaved unless layout.planar). The output must hold layout.FrameBytes().
// False for a malformed header (segment count other than samples x bytes per
// sample, more than 15, offsets not increasing or outside the fragment), a
// segment too short for its plane, or an output too small; the output is then
// fully written with zeros (unless onFailure says to leave it). Each segment is decoded straight
// into its bytes of the output. progress (null: none) is told of the pieces, bands of 64 rows of
// each segment, as they are done.
bool DecodeRleFragment(const std::uint8_t* fragment, std::size_t fragmentLength,
                       const FrameLayout& layout, std::uint8_t* output, std::size_t outputSize,
                       OnDecodeFailure onFailure = OnDecodeFailure::ZeroFill, DecodeCount* progress = nullptr);

// True when the fragment's header is well formed for the layout and its segments hold enough
// bytes to fill a frame (a PackBits byte pair repeats a byte at most 128 times), so a decoder
// may allocate the frame. Reads only the header.
bool RleFragmentCanFill(const std::uint8_t* fragment, std::size_t fragmentLength, const FrameLayout& layout);
