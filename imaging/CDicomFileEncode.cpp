// Writing an edited frame back into the pixel data of its file.
#include "imaging/FrameReencode.h"

#include "dicom/CDicomTag.h"
#include "dicom/CDicomTag7FE0.h"
#include "imaging/CDicomFile.h"
#include "imaging/FragmentFrames.h"
#include "imaging/Jpeg2000Encoder.h"
#include "imaging/JpegEncoder.h"
#include "imaging/PhotometricForms.h"
#include "imaging/RleEncoder.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace
{
// (FFFE,E000) is the DICOM Item tag; the Basic Offset Table and every fragment of encapsulated
// pixel data are items with this tag.
constexpr uint16_t kItemGroup = 0xFFFE;
constexpr uint16_t kItemElement = 0xE000;

// Gives the value length of a fragment item, or 0 for a missing child, so a lookup past the last
// child counts as an empty fragment.
uint64_t FragmentBytes(const CDicomTag* fragment)
{
    return fragment == nullptr ? 0 : uint64_t(fragment->GetValueView().size());
}

// Child 0 gets one little-endian offset per frame start.
bool WriteOffsetTable(CDicomTag& pixel, const std::vector<size_t>& frameStarts)
{
    // Child 0 is the offset table item and children 1 onward are fragments. offsets[k] is where
    // fragment k's item starts, measured from the first fragment item, and offsets[fragments] is
    // just past the last one.
    const size_t fragments = pixel.GetChildCount() > 0 ? pixel.GetChildCount() - 1 : 0;
    std::vector<uint64_t> offsets(fragments + 1, 0);
    // Each item takes 8 bytes of tag and length before its value, so fragments of 100 and 200
    // bytes give offsets 0, 108 and 316.
    for (size_t k = 0; k < fragments; ++k)
        offsets[k + 1] = offsets[k] + 8 + FragmentBytes(pixel.GetChild(k + 1));
    std::vector<uint8_t> table;
    table.reserve(frameStarts.size() * 4);
    for (size_t start : frameStarts) {
        // A start index equal to the fragment count (a frame with no fragments after the last one)
        // maps to the end of the data rather than past the vector.
        const uint64_t v = offsets[std::min(start, fragments)];
        if (v > 0xFFFFFFFFu)
            return false;  // not expressible: leave the table as it is
        for (int b = 0; b < 4; ++b)
            table.push_back(uint8_t((v >> (8 * b)) & 0xFF));
    }
    // The table becomes one item value with a 32-bit length, held to the same bound
    // ReplaceFrameFragment puts on a fragment.
    if (table.size() > 0xFFFFFFF0u)
        return false;
    CDicomTag* bot = pixel.GetChild(0);
    if (bot == nullptr)
        return false;
    // With no frame starts, the offset table item is left empty, which DICOM allows.
    if (table.empty())
        bot->GetTagData().Free();
    else
        bot->SetValue(uint32_t(table.size()), table.data());
    return true;
}

// Samples per pixel, with 0 read as one sample.
uint64_t SamplesOf(const CDicomHeader& header)
{
    return header.m_samplesPerPixel > 0 ? uint64_t(header.m_samplesPerPixel) : 1;
}

// Palette colour data is stored as single-sample indices, so it takes the grey path.
bool IsGrayData(const CDicomHeader& header)
{
    return header.IsMonochrome() || header.IsPaletteColor();
}
}

// Returns the image at the frame size the header declares, resized when its width or height
// differs. An empty image, a size of zero or beyond int32, or a failed resize gives an empty
// image, which callers treat as a refusal.
MCImage FrameSizedCopy(const MCImage& image, const CDicomHeader& header)
{
    MCImage copy(image);
    if (copy.IsEmpty())
        return copy;
    const uint64_t columns = header.m_columns;
    const uint64_t rows = header.m_rows;
    if (columns == 0 || rows == 0 || columns > uint64_t(INT32_MAX) || rows > uint64_t(INT32_MAX))
        return MCImage();
    if (uint64_t(copy.GetWidth()) != columns || uint64_t(copy.GetHeight()) != rows) {
        if (!copy.Resize(int32_t(columns), int32_t(rows), 1))
            return MCImage();
    }
    return copy;
}

// Derives how one sample sits in its stored word. Bits Allocated other than 8 counts as 16, and a
// Bits Stored of 0 or above Bits Allocated falls back to Bits Allocated. The shift puts the top
// stored bit at High Bit: allocated 16, stored 12 and high bit 15 give shift 4. A High Bit that
// cannot hold the stored bits gives shift 0.
StoredBits StoredBitsOf(const CDicomHeader& header)
{
    StoredBits b;
    b.allocated = header.m_bitsAllocated == 8 ? 8 : 16;
    const int stored = header.m_bitsStored > 0 && header.m_bitsStored <= header.m_bitsAllocated
        ? header.m_bitsStored : header.m_bitsAllocated;
    b.bits = std::clamp(stored, 1, b.allocated);
    const int highBit = header.m_highBit;
    b.shift = (highBit + 1 - b.bits >= 0 && highBit < b.allocated) ? highBit + 1 - b.bits : 0;
    // Palette indices are taken as unsigned, whatever Pixel Representation says.
    b.isSigned = header.m_pixelRepresentation >= 1 && !header.IsPaletteColor();
    return b;
}

// Clamps a value to the stored range, places it at the shift and, for a negative value, fills
// every bit above High Bit with ones. For signed 12 bits at shift 0 in 16, -1 becomes 0x0FFF and
// then 0xFFFF, and 5000 clamps to 2047, giving 0x07FF.
uint32_t StoredBits::Encode(int32_t value) const
{
    const int64_t lo = isSigned ? -(int64_t(1) << (bits - 1)) : 0;
    const int64_t hi = isSigned ? (int64_t(1) << (bits - 1)) - 1 : (int64_t(1) << bits) - 1;
    const int64_t v = std::clamp<int64_t>(value, lo, hi);
    uint64_t word = (uint64_t(v) & ((uint64_t(1) << bits) - 1)) << shift;
    if (v < 0)
        word |= ~uint64_t(0) << (shift + bits);  // the sign repeated above High Bit
    // Bits above the allocated width are dropped, so the sign fill never spills past the word.
    return uint32_t(word & ((uint64_t(1) << allocated) - 1));
}

// Brings the image to the depth of the stored word, then rewrites every pixel as its stored word
// in a new block. Returns false when a conversion fails or the pixel buffer is shorter than width
// times height samples.
bool ToGrayStoredForm(MCImage& image, const CDicomHeader& header)
{
    const StoredBits b = StoredBitsOf(header);
    // Palette data goes through the palette form and unsigned 8-bit data through 8-bit monochrome.
    // Everything else goes through 16 bits, where signed values survive.
    if (header.IsPaletteColor()) {
        if (ToPaletteColorForm(image) == 0)
            return false;
    } else if (b.allocated == 8 && !b.isSigned) {
        if (image.ConvertTo8Bit() == 0 || ToMonochromeForm(image) == 0)
            return false;
    } else if (image.ConvertTo16Bit() == 0) {
        return false;
    }
    // The values shown are the stored values moved down from High Bit and sign-extended:
    // put them back where the file keeps them.
    const MCImageBlock* source = image.GetBlock();
    const uint8_t* src = image.GetPixels();
    if (source == nullptr || src == nullptr)
        return false;
    const int depth = source->header.bitsPerPixel;
    const int32_t w = image.GetWidth(), h = image.GetHeight();
    const uint64_t n = uint64_t(w) * uint64_t(h);
    if ((depth != 8 && depth != 16) || uint64_t(source->pixels.size()) < n * uint64_t(depth / 8))
        return false;
    // Only 16-bit blocks carry a sign; 8-bit values are read as unsigned.
    const bool sourceSigned = depth == 16 && source->header.isSigned != 0;
    MCImageBlockPtr block = b.allocated == 8 ? AllocImageBlock8(w, h) : AllocImageBlock16(w, h);
    if (!block)
        return false;
    uint8_t* dst = block->pixels.data();
    for (uint64_t i = 0; i < n; ++i) {
        int32_t v;
        if (depth == 8) {
            v = src[i];
        } else {
            // Pixel words are read little-endian, low byte first.
            const uint16_t word = uint16_t(src[2 * i] | (src[2 * i + 1] << 8));
            v = sourceSigned ? int32_t(int16_t(word)) : int32_t(word);
        }
        const uint32_t stored = b.Encode(v);
        if (b.allocated == 8) {
            dst[i] = uint8_t(stored);
        } else {
            dst[2 * i] = uint8_t(stored & 0xFF);
            dst[2 * i + 1] = uint8_t(stored >> 8);
        }
    }
    // The new block's sign flag follows the header's Pixel Representation rather than the source
    // block's flag.
    block->header.isSigned = b.isSigned ? 1 : 0;
    image = MCImage::FromBlock(std::move(block));
    return !image.IsEmpty();
}

// Converts to the colour form that the header's photometric interpretation names, passing the
// planar configuration on. Returns the bytes per pixel, 3 or 4; 0 means a conversion failed or the
// interpretation matched none of these.
int ToColorStoredForm(MCImage& image, const CDicomHeader& header, uint8_t planar, bool allow422)
{
    auto form24 = [&](auto form) { return image.ConvertTo24Bit() != 0 && form(image, planar) != 0 ? 3 : 0; };
    auto form32 = [&](auto form) { return image.ConvertTo32Bit() != 0 && form(image, planar) != 0 ? 4 : 0; };
    if (header.IsRGB())
        return form24(ToRgbForm);
    if (header.IsARGB())
        return form32(ToArgbForm);
    if (header.IsRGBA())
        return form32(ToRgbaForm);
    if (header.IsCMYK())
        return form32(ToCmykForm);
    // Without allow422, the 4:2:2 interpretations are written as full YBR, as YBR_ICT data always
    // is.
    if (header.IsYBRFull422())
        return form24(allow422 ? ToYbrFull422Form : ToYbrFullForm);
    if (header.IsYBRPartial422())
        return form24(allow422 ? ToYbrPartial422Form : ToYbrFullForm);
    if (header.IsYBRFull() || header.IsYBRICT())
        return form24(ToYbrFullForm);
    return 0;
}

// Packs 16-bit little-endian words two samples to three bytes, keeping the low 12 bits of each: a
// = 0xABC and b = 0x123 give 0xBC, 0x3A, 0x12. The output is exactly frameSize bytes, zero-filled
// where the samples run out.
QByteArray Pack12Bit(const uint8_t* words, uint64_t sampleCount, uint64_t frameSize)
{
    if (frameSize > uint64_t(std::numeric_limits<qsizetype>::max()))
        return {};
    QByteArray out(qsizetype(frameSize), '\0');
    auto* dst = reinterpret_cast<uint8_t*>(out.data());
    auto sample = [&](uint64_t i) -> unsigned { return unsigned(words[2 * i]) | (unsigned(words[2 * i + 1]) << 8); };
    uint64_t pos = 0;
    // Bytes past frameSize are counted but not written, so an odd last pair cannot overrun the
    // buffer.
    auto put = [&](unsigned byte) {
        if (pos < frameSize)
            dst[pos] = uint8_t(byte & 0xFF);
        ++pos;
    };
    for (uint64_t i = 0; i < sampleCount && pos < frameSize; i += 2) {
        const unsigned a = sample(i);
        const unsigned b = i + 1 < sampleCount ? sample(i + 1) : 0;
        put(a & 0xFF);
        put(((a >> 8) & 0x0F) | ((b & 0x0F) << 4));
        // An odd last sample ends after its high nibble, half a byte, matching the reader's frame
        // size.
        if (i + 1 < sampleCount)
            put((b >> 4) & 0xFF);
    }
    return out;
}

// For each frame, ranges hold the first fragment index and one past its last (fragment k is child
// k + 1). A single frame owns every fragment, even when there are none. With several frames, a
// mapping that is short or guessed is refused and ranges is left empty.
bool GetFrameFragmentRanges(const CDicomTag& pixel, uint64_t frameCount,
                            std::vector<std::pair<size_t, size_t>>& ranges)
{
    const size_t fragments = pixel.GetChildCount() > 0 ? pixel.GetChildCount() - 1 : 0;
    if (frameCount == 1) {
        ranges.assign(1, {0, fragments});  // also a single frame not written yet
        return true;
    }
    bool guessed = false;
    ranges = MapFragmentsToFrames(pixel, frameCount, {}, {}, &guessed);
    if (ranges.size() == frameCount && !guessed)
        return true;
    ranges.clear();
    return false;
}

// Puts an encoded frame in place of its fragments and rewrites the offset table. Returns false for
// an index out of range, an empty or oversized stream, or frames whose fragments cannot be told
// apart.
bool ReplaceFrameFragment(CDicomTag& pixel, uint64_t frameCount, uint32_t index, std::vector<uint8_t> stream)
{
    if (index >= frameCount || stream.empty())
        return false;
    // DICOM item values have even length, so an odd stream gets one zero byte.
    if (stream.size() & 1)
        stream.push_back(0);
    if (stream.size() > 0xFFFFFFF0u)
        return false;
    // When there are no children at all, an empty offset table item is made first so that
    // fragments start at child 1, as the ranges assume.
    if (pixel.GetChildCount() == 0)
        pixel.AddChild(std::make_unique<CDicomTag>(kItemGroup, kItemElement));
    std::vector<std::pair<size_t, size_t>> ranges;
    if (!GetFrameFragmentRanges(pixel, frameCount, ranges))
        return false;
    const auto [first, last] = ranges[index];
    // The frame's first fragment item takes the stream; any further fragments of it go.
    if (last > first) {
        CDicomTag* fragment = pixel.GetChild(first + 1);
        fragment->SetValue(uint32_t(stream.size()), stream.data());
        // Children are removed from the highest index down, so the indices still to be removed do
        // not shift.
        for (size_t k = last; k > first + 1; --k)
            pixel.RemoveChild(k);
    } else {
        auto fragment = std::make_unique<CDicomTag>(kItemGroup, kItemElement);
        fragment->SetValue(uint32_t(stream.size()), stream.data());
        fragment->SetParent(&pixel);
        pixel.InsertChildAt(first + 1, std::move(fragment));
    }
    // Frames after the replaced one start earlier by the number of fragments removed, or one later
    // if a fragment was inserted. With ranges {0,3} and {3,4}, replacing frame 0 gives starts 0
    // and 1.
    const size_t removed = last > first ? last - first - 1 : 0;
    const bool inserted = last == first;
    std::vector<size_t> starts;
    starts.reserve(ranges.size());
    for (size_t i = 0; i < ranges.size(); ++i) {
        size_t s = ranges[i].first;
        if (i > index)
            s = s - removed + (inserted ? 1 : 0);
        starts.push_back(s);
    }
    WriteOffsetTable(pixel, starts);
    return true;
}

// Counts each fragment as the start of a frame: starts 0, 1, ..., n - 1.
void RebuildBasicOffsetTable(CDicomTag& pixel)
{
    const size_t fragments = pixel.GetChildCount() > 0 ? pixel.GetChildCount() - 1 : 0;
    std::vector<size_t> starts(fragments);
    for (size_t k = 0; k < fragments; ++k)
        starts[k] = k;
    WriteOffsetTable(pixel, starts);
}

namespace
{
// Writes one frame of uncompressed data. The image is sized to the frame and converted to its
// stored form, then copied or 12-bit packed to exactly the reader's frame size before it replaces
// the frame.
bool EncodeNativeFrame(CDicomFile& file, CDicomTag7FE0& pixel, uint32_t index, const MCImage& image)
{
    MCImage work = FrameSizedCopy(image, file);
    if (work.IsEmpty())
        return false;
    const uint64_t samples = SamplesOf(file);
    // A Bits Allocated of 0 or less makes bits 0, which keeps the frame off the 12-bit packing
    // path.
    const uint64_t bits = file.m_bitsAllocated > 0 ? uint64_t(file.m_bitsAllocated) : 0;
    const uint64_t pixels = uint64_t(file.m_rows) * file.m_columns;
    // The reader's own frame size (12-bit frames of an odd pixel count end in half a byte).
    const uint64_t frameSize = CPixelModule::BytesForBits(file.GetNativeFrameBits());
    if (frameSize == 0 || frameSize > uint64_t(std::numeric_limits<qsizetype>::max()))
        return false;

    if (IsGrayData(file)) {
        if (!ToGrayStoredForm(work, file))
            return false;
    } else if (ToColorStoredForm(work, file, file.m_planarConfiguration, true) == 0) {
        return false;
    }

    const MCImageBlock* block = work.GetBlock();
    const uint8_t* src = work.GetPixels();
    if (block == nullptr || src == nullptr)
        return false;
    const uint64_t available = uint64_t(block->pixels.size());
    QByteArray frame;
    // For one sample of 12 allocated bits, the grey form holds the samples as 16-bit words
    // (StoredBitsOf counts 12 as 16), and these are packed back to 12 bits.
    if (samples * bits == 12) {
        if (work.GetBitsPerPixel() != 16 || available < 2 * pixels)
            return false;
        frame = Pack12Bit(src, pixels, frameSize);
    } else {
        // Photometric forms say how many bytes they hold; never read past them.
        uint64_t formBytes = available;
        if (block->header.pixelBytes > 0)
            formBytes = std::min<uint64_t>(formBytes, uint64_t(block->header.pixelBytes));
        if (formBytes < frameSize)
            return false;
        // Only frameSize bytes are copied; any further bytes of the form stay out of the frame.
        frame = QByteArray(reinterpret_cast<const char*>(src), qsizetype(frameSize));
    }
    if (uint64_t(frame.size()) != frameSize)
        return false;
    pixel.SetFrame(index, std::move(frame));
    return true;
}
}

namespace
{
// The encoders keep the Basic Offset Table up to date; an Extended Offset Table would go stale,
// so its frames move into the basic one (when they fit in 32 bits) and it is dropped.
void MoveExtendedOffsetsToBasic(CDicomFile& file, CDicomTag& pixel)
{
    // (7FE0,0001) and (7FE0,0002) are the Extended Offset Table and its lengths. When neither is
    // present, there is nothing to move.
    if (file.FindTag(0x7FE0, 0x0001) == nullptr && file.FindTag(0x7FE0, 0x0002) == nullptr)
        return;
    const std::vector<FragmentRange> ranges = file.GetFrameFragments();
    std::vector<size_t> starts;
    starts.reserve(ranges.size());
    for (const FragmentRange& range : ranges)
        starts.push_back(range.first);
    // If the fragment map does not give one start per frame, or an offset exceeds 32 bits, both
    // extended tags stay.
    if (ranges.size() != file.GetFrameCount() || !WriteOffsetTable(pixel, starts))
        return;
    file.RemoveTag(0x7FE0, 0x0001);
    file.RemoveTag(0x7FE0, 0x0002);
}
}

// Checks the frame index and the Pixel Data element (7FE0,0010). It then hands the frame to the
// encoder for the file's transfer syntax or, for native data, writes the frame in place.
bool EncodeDicomFrame(CDicomFile& file, uint32_t index, const MCImage& image)
{
    if (uint64_t(index) >= file.GetFrameCount())
        return false;
    CDicomTag* pixel = file.FindTag(0x7FE0, 0x0010);
    if (pixel == nullptr || image.IsEmpty())
        return false;
    if (!file.IsUncompressed()) {
        // Encapsulated pixel data needs undefined length. The extended table is folded into the
        // basic one before any encoder changes the fragments.
        pixel->SetLength(CDicomTag::UndefinedLength);
        MoveExtendedOffsetsToBasic(file, *pixel);
    }

    if (file.IsJpegLossyTransferSyntax())
        return EncodeJpegLossyFrame(image, file, pixel, index);
    if (file.IsJpegLosslessTransferSyntax())
        return EncodeJpegLosslessFrame(image, file, pixel, index);
    if (file.IsJpeg2000TransferSyntax())
        return EncodeJpeg2000LossyFrame(index, file, pixel, image);
    if (file.IsJpeg2000LosslessTransferSyntax())
        return EncodeJpeg2000LosslessFrame(index, file, pixel, image);
    if (file.IsRleTransferSyntax())
        return EncodeRleFrame(index, file, pixel, image);
    if (!file.IsUncompressed())
        return false;  // JPEG-LS and other encodings have no encoder
    // Native data must be a frame-holding pixel element with no item children.
    CDicomTag7FE0* frames = pixel->AsPixelTag();
    if (frames == nullptr || pixel->GetChildCount() != 0)
        return false;
    return EncodeNativeFrame(file, *frames, index, image);
}

bool CDicomFile::EncodeFrame(uint32_t index, const MCImage& image)
{
    const bool ok = EncodeDicomFrame(*this, index, image);
    if (ok) {
        // The fragment map is rebuilt from the changed fragments.
        RefreshFragmentMap();
        // New bytes: the frame may be decoded again.
        if (index < m_slots.size())
            m_slots[index].failed = false;
    }
    return ok;
}
