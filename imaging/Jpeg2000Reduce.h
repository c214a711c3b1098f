#pragma once

// A JPEG 2000 picture decoded at a lower resolution for a preview: the decoder leaves out the
// finest wavelet levels (opj_set_decoded_resolution_factor), so a preview of an 8000-square frame
// decodes a few hundred samples a side instead of the whole picture.

#include "imaging/Jpeg2000Header.h"

#include <cstdint>

// The levels to leave out so that the picture still covers itself fitted into maxWidth x maxHeight
// (its aspect kept): the most that keep both sides at least that size, fewer than the resolutions
// of every tile-component. 0 when no bound is given
// (a side of 0) or the picture is no larger.
unsigned Jpeg2000ReduceFor(const Jpeg2000Geometry& geometry, const Jpeg2000Coding& coding, std::uint32_t maxWidth,
                           std::uint32_t maxHeight);

// The size of the picture decoded with `reduce` levels left out, as the decoder sizes it.
std::uint64_t Jpeg2000ReducedSide(std::uint32_t from, std::uint32_t to, unsigned reduce);
