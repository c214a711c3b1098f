#pragma once

#include <QByteArrayView>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

class CDicomTag;

// Which fragments of encapsulated pixel data make up each frame.
//
// Ranges are [first, last) fragment indexes (0 = the first fragment after the offset table).
// The frames found never exceed the fragments present, so a small file declaring a huge
// Number of Frames maps to no more frames than it holds. In order of trust:
// - one declared frame: all fragments;
// - the Basic Offset Table, when its entries fall on fragment starts in increasing order
//   (frames past its last entry are not present);
// - the Extended Offset Table (64-bit offsets and lengths, little endian), checked the same way
//   and each length against the bytes of its frame's fragments;
// - as many fragments as frames or fewer: one fragment each;
// - more fragments than frames: a new frame starts at a fragment that opens a JPEG (SOI) or
//   JPEG 2000 (SOC, or the JP2 signature) stream right after a fragment that closed one
//   (EOI/EOC); data without such markers keeps one fragment per frame, a guess that sets
//   *guessed (a writer must not replace fragments on a guess).
// Offsets are measured with the fragments' lengths; a fragment whose value is not held (a preview
// read leaves it in the file) has no markers.
using FragmentRange = std::pair<std::size_t, std::size_t>;
std::vector<FragmentRange> MapFragmentsToFrames(const CDicomTag& pixel, std::uint64_t declaredFrames,
                                                QByteArrayView extendedOffsets = {},
                                                QByteArrayView extendedLengths = {}, bool* guessed = nullptr);
