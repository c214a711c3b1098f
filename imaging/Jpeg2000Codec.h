#pragma once

#include "imaging/FrameLayout.h"

#include <cstddef>
#include <cstdint>

// Decodes one JPEG 2000 codestream (raw J2K; a JP2 file is accepted too) from
// memory into the frame layout: interleaved samples, one byte each for 8 bits
// allocated, little-endian words for 16. The image must have exactly the
// layout's component count, size and no sub-sampling, and a precision that
// fits the bits allocated; otherwise, and for any decoding error, the output
// is zero-filled (unless onFailure says to leave it) and false returned.
bool DecodeJpeg2000Stream(const std::uint8_t* stream, std::size_t length, const FrameLayout& layout,
                          std::uint8_t* output, std::size_t outputSize,
                      OnDecodeFailure onFailure = OnDecodeFailure::ZeroFill);

// True when the codestream's header describes exactly the layout (read with the library, nothing
// decoded) and, for a frame above 64 MiB, the stream holds at least one byte per 4096 bytes of
// the frame, so a decoder may allocate the frame.
bool Jpeg2000StreamFits(const std::uint8_t* stream, std::size_t length, const FrameLayout& layout);
