#pragma once

#include "imaging/MCImage.h"

#include <QByteArray>
#include <cstdint>
#include <utility>
#include <vector>

class CDicomFile;
class CDicomHeader;
class CDicomTag;

// Writing an edited frame back into the pixel data of a file, in the file's own
// transfer syntax and stored form. Shared by the native writer and the RLE, JPEG
// and JPEG 2000 encoders.

// CDicomFile::EncodeFrame: the image (never changed; a copy is encoded) becomes
// frame index of the pixel data. Encapsulated data gets an undefined length, the
// frame's fragments are replaced by one new fragment and the Basic Offset Table
// is rebuilt. False, with the frame unchanged, for an index past the frames, a
// missing pixel data element or image, or a failed conversion or encoder.
bool EncodeDicomFrame(CDicomFile& file, std::uint32_t index, const MCImage& image);

// A copy of the image at the frame's columns x rows (bilinear when the size
// differs); empty on failure.
MCImage FrameSizedCopy(const MCImage& image, const CDicomHeader& header);

// Where a file keeps the bits of a grey or palette sample: Bits Stored wide with its
// top bit at High Bit (from bit 0 when High Bit leaves no room), inside 8 or 16
// allocated bits (12-bit packed samples are handled as 16).
struct StoredBits
{
    int allocated = 16;
    int bits = 16;
    int shift = 0;
    bool isSigned = false;
    // A shown value as stored: clamped to what Bits Stored holds, moved up to High
    // Bit, a negative value's sign repeated over the bits above it.
    std::uint32_t Encode(std::int32_t value) const;
};
StoredBits StoredBitsOf(const CDicomHeader& header);

// Grey (and palette index) data as stored samples: 8 bits allocated give an 8-bit
// block of the stored bytes, anything else 16-bit stored words (High Bit and sign
// as the file keeps them). False when a conversion fails.
bool ToGrayStoredForm(MCImage& image, const CDicomHeader& header);

// Colour data in the output form of the file's photometric interpretation with
// the planar flag given (the two 4:2:2 forms are made only when allow422; YBR_ICT
// and, without allow422, the 4:2:2 interpretations give YBR_FULL). Returns the
// samples per pixel of the form (3 or 4), 0 on failure or for grey data.
int ToColorStoredForm(MCImage& image, const CDicomHeader& header, std::uint8_t planar, bool allow422);

// 16-bit samples (little-endian words) packed two into three bytes, frameSize
// bytes in all (an odd last sample keeps its low 8 bits when only one byte is left).
QByteArray Pack12Bit(const std::uint8_t* words, std::uint64_t sampleCount, std::uint64_t frameSize);

// Fragment index ranges [first, last) (0 = the first fragment after the offset
// table) of every frame: one fragment per frame, all fragments for a single
// frame, or as the Basic Offset Table says. False when that cannot be told.
bool GetFrameFragmentRanges(const CDicomTag& pixel, std::uint64_t frameCount,
                            std::vector<std::pair<std::size_t, std::size_t>>& ranges);

// The fragments of frame index replaced by one fragment holding stream (padded
// to even length with a zero byte), and the offset table rebuilt with one entry
// per frame. False, with nothing changed, when the frames cannot be told apart.
bool ReplaceFrameFragment(CDicomTag& pixel, std::uint64_t frameCount, std::uint32_t index,
                          std::vector<std::uint8_t> stream);

// The offset table (child 0) with entry k = distance from the first fragment's
// item tag to the first item of frame k, one fragment per frame assumed.
void RebuildBasicOffsetTable(CDicomTag& pixel);
