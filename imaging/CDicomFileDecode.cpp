// Frame decoding of CDicomFile: stored samples (native or through a codec) to one
// MCImage per frame, with the value range and the default window.
#include "imaging/CDicomFile.h"

#include "dicom/CDicomTag.h"
#include "dicom/ImageGeometry.h"
#include "dicom/CDicomTag7FE0.h"
#include "imaging/BigEndianBytes.h"
#include "imaging/DecodeWeight.h"
#include "imaging/Jpeg2000Codec.h"
#include "imaging/Jpeg2000Header.h"
#include "imaging/Jpeg2000Sampling.h"
#include "imaging/Jpeg2000Tiles.h"
#include "imaging/JpegCodec.h"
#include "imaging/JpegScans.h"
#include "imaging/RleCodec.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

namespace
{
enum class Codec { Native, Jpeg, Jpeg2000, Rle, None };

enum class Photometric { Mono1, Mono2, Palette, Rgb, Argb, Cmyk, YbrFull, YbrPartial, YbrFull422, YbrPartial422, Unsupported };

Codec CodecOf(const QByteArray& name)
{
    auto is = [&](const char* text) { return name.compare(text, Qt::CaseInsensitive) == 0; };
    if (is("NONE") || is("UNKNOWN"))
        return Codec::Native;
    if (is("JPEG") || is("JPEG Lossless"))
        return Codec::Jpeg;
    if (is("JPEG2000 Lossless") || is("JPEG2000 Lossy"))
        return Codec::Jpeg2000;
    if (is("RLE"))
        return Codec::Rle;
    return Codec::None;  // JPEG-LS and unknown names: no decoder
}

uint8_t Clamp255(double v)
{
    const int i = static_cast<int>(v);  // toward zero
    return static_cast<uint8_t>(std::clamp(i, 0, 255));
}

void YbrToRgb(int y, int cb, int cr, uint8_t* out)
{
    const double cbp = cb - 128.0;
    const double crp = cr - 128.0;
    out[0] = Clamp255(y + 1.402 * crp);
    out[1] = Clamp255(y - 0.34414 * cbp - 0.71414 * crp);
    out[2] = Clamp255(y + 1.772 * cbp);
}

// Studio swing: Y 16..235 and Cb, Cr 16..240 span the full 0..255 output.
void YbrPartialToRgb(int y, int cb, int cr, uint8_t* out)
{
    const double yp = 1.1644 * (y - 16);
    const double cbp = cb - 128.0;
    const double crp = cr - 128.0;
    out[0] = Clamp255(yp + 1.5960 * crp + 0.5);
    out[1] = Clamp255(yp - 0.3918 * cbp - 0.8130 * crp + 0.5);
    out[2] = Clamp255(yp + 2.0172 * cbp + 0.5);
}

// The bytes of the fragments [first, last) of one frame; no copy for a single fragment.
QByteArray FrameFragments(const CDicomTag& pixel, FragmentRange range)
{
    const size_t children = pixel.GetChildCount();
    const auto [first, last] = range;
    if (children < 2 || first >= last || last > children - 1)
        return {};
    auto bytesOf = [&](size_t k) {
        const CDicomTag* f = pixel.GetChild(k + 1);
        if (f == nullptr || f->GetValue() == nullptr)
            return QByteArrayView();
        return f->GetValueView();
    };
    if (last == first + 1) {
        const QByteArrayView v = bytesOf(first);
        return QByteArray::fromRawData(v.data(), v.size());
    }
    QByteArray joined;
    for (size_t k = first; k < last; ++k)
        joined.append(bytesOf(k));
    return joined;
}

// Unpacked, masked and sign-extended 16-bit values. raw is one stored sample.
struct SampleMask
{
    int shift = 0;
    uint32_t mask = 0xFFFF;
    bool isSigned = false;
    int bits = 16;
    int32_t Apply(uint32_t raw) const
    {
        uint32_t v = (raw >> shift) & mask;
        if (isSigned && bits < 32 && (v & (1u << (bits - 1))) != 0)
            return static_cast<int32_t>(v) - (int32_t(1) << bits);
        return static_cast<int32_t>(v);
    }
};

// Where the stored bits of a sample lie: below High Bit, Bits Stored wide. A High Bit
// that leaves no room for them (or lies past the allocated bits) reads from bit 0.
SampleMask MaskFor(const FrameLayout& l, int highBit)
{
    SampleMask m;
    const int allocated = l.bitsAllocated == 8 ? 8 : 16;
    m.bits = std::clamp<int>(l.bitsStored, 1, allocated);
    m.mask = (1u << m.bits) - 1;
    m.shift = (highBit + 1 - m.bits >= 0 && highBit < allocated) ? highBit + 1 - m.bits : 0;
    m.isSigned = l.isSigned;
    return m;
}

// Which values of a 16-bit grey frame count in its value range.
enum class RangeRule
{
    All,
    SkipPadding,   // values equal to the padding value (as stored) are left out
    Clamp,         // values are clamped to [smallest, largest] first, in the range and the pixels
};

// Samples read from the output itself: the stored 16-bit words were read straight into the image
// and are masked where they lie.
struct InPlace16
{
};

// Masks n samples (rawAt(i) gives the stored sample i) into little-endian 16-bit words at `out`
// (2 n bytes), and finds their range by `Rule`. The output memory is written once and never
// zero-filled first.
// The pass is most of a native frame's decoding: where the compiler can, it is built twice and
// the processor's own choice made once at load time (AVX2 has the 32-bit minimum and maximum the
// baseline lacks). Both builds compute the same values.
// Not under ThreadSanitizer: the choice runs at load time, before its runtime is up.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__linux__) \
    && !defined(__SANITIZE_THREAD__)
#define ORLINVIEW_MASK_PASS_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ORLINVIEW_MASK_PASS_CLONES
#endif

template <RangeRule Rule, typename RawAt>
ORLINVIEW_MASK_PASS_CLONES void MaskPass(uint64_t n, RawAt rawAt, const SampleMask m, uint16_t pad, int32_t smallest, int32_t largest,
              uint8_t* out, int32_t& mnOut, int32_t& mxOut)
{
    int32_t mn = mnOut, mx = mxOut;
    const bool isSigned = m.isSigned;
    for (uint64_t i = 0; i < n; ++i) {
        uint32_t raw = 0;
        if constexpr (std::is_same_v<RawAt, InPlace16>)
            raw = uint32_t(out[2 * i]) | (uint32_t(out[2 * i + 1]) << 8);
        else
            raw = rawAt(i);
        uint16_t word = static_cast<uint16_t>(m.Apply(raw));
        int32_t v = isSigned ? int32_t(int16_t(word)) : int32_t(word);
        if constexpr (Rule == RangeRule::Clamp) {
            if (v < smallest)
                v = smallest;
            else if (v > largest)
                v = largest;
            word = uint16_t(v & 0xFFFF);
        }
        if constexpr (Rule == RangeRule::SkipPadding) {
            if (word != pad) {
                mn = std::min(mn, v);
                mx = std::max(mx, v);
            }
        } else {
            mn = std::min(mn, v);
            mx = std::max(mx, v);
        }
        out[2 * i] = uint8_t(word & 0xFF);
        out[2 * i + 1] = uint8_t(word >> 8);
    }
    mnOut = mn;
    mxOut = mx;
}
}

std::vector<uint16_t> Unpack12Bit(uint64_t pixelCount, const uint8_t* bytes, uint64_t byteCount)
{
    std::vector<uint16_t> words;
    if (bytes == nullptr || pixelCount > UINT64_MAX / 12 || CPixelModule::BytesForBits(pixelCount * 12) > byteCount)
        return words;
    words.resize(static_cast<size_t>(pixelCount));
    uint64_t k = 0;
    const uint8_t* p = bytes;
    for (; k + 1 < pixelCount; k += 2, p += 3) {
        words[k] = static_cast<uint16_t>(p[0] + 256 * (p[1] & 0x0F));
        words[k + 1] = static_cast<uint16_t>(16 * p[2] + (p[1] >> 4));
    }
    if (k < pixelCount)
        words[k] = static_cast<uint16_t>(p[0] + 256 * (p[1] & 0x0F));
    return words;
}

namespace
{
struct FrameSetup
{
    Codec codec = Codec::None;
    Photometric photometric = Photometric::Unsupported;
    FrameLayout layout;   // what the stored (or decoded) frame holds
    uint64_t nativeBytes = 0;  // bytes a native frame needs
    int depth = 0;
};
}

int CDicomFile::GetImageDepth() const
{
    if (m_bitsAllocated == 12)
        return 16;
    if (m_bitsAllocated == 8) {
        // Signed grey bytes keep their sign in a 16-bit image.
        if (IsMonochrome() && m_pixelRepresentation >= 1)
            return 16;
        if (IsPaletteColor() || IsMonochrome())
            return 8;
        if (IsARGB() || IsCMYK())
            return 32;
        return 24;
    }
    return m_bitsAllocated;
}

namespace
{
FrameSetup Describe(const CDicomFile& file)
{
    FrameSetup s;
    s.codec = CodecOf(file.m_compressionName);
    s.depth = file.GetImageDepth();
    const bool gray = file.IsMonochrome() || file.IsPaletteColor();
    FrameLayout& l = s.layout;
    l.rows = file.m_rows;
    l.columns = file.m_columns;
    l.samples = static_cast<uint16_t>(file.m_samplesPerPixel > 0 ? file.m_samplesPerPixel : (gray ? 1 : 3));
    l.bitsAllocated = static_cast<uint16_t>(std::max<int16_t>(file.m_bitsAllocated, 0));
    l.bitsStored = static_cast<uint16_t>(std::max<int16_t>(file.m_bitsStored, 0));
    if (l.bitsStored == 0 || l.bitsStored > l.bitsAllocated)
        l.bitsStored = l.bitsAllocated;
    l.isSigned = file.m_pixelRepresentation >= 1;
    l.planar = file.m_planarConfiguration == 1;

    if (file.IsMonochrome1())
        s.photometric = Photometric::Mono1;
    else if (file.IsMonochrome2())
        s.photometric = Photometric::Mono2;
    else if (file.IsPaletteColor())
        s.photometric = Photometric::Palette;
    else if (file.IsRGB())
        s.photometric = Photometric::Rgb;
    else if (file.IsARGB())
        s.photometric = Photometric::Argb;
    else if (file.IsCMYK())
        s.photometric = Photometric::Cmyk;
    else if (file.IsYBRFull())
        s.photometric = Photometric::YbrFull;
    else if (file.IsYBRFull422())
        s.photometric = Photometric::YbrFull422;
    else if (file.IsYBRPartial422())
        s.photometric = Photometric::YbrPartial422;
    else if ((file.IsYBRICT() || file.IsYBRRCT()) && s.codec == Codec::Jpeg2000)
        s.photometric = Photometric::Rgb;  // the codestream's own transform gives RGB

    if (s.codec == Codec::Jpeg && l.samples == 3)
        s.photometric = Photometric::Rgb;  // the decoder delivers RGB
    if (s.codec != Codec::Native) {
        l.planar = false;  // codecs deliver interleaved samples
        if (s.photometric == Photometric::YbrFull422)
            s.photometric = Photometric::YbrFull;
        else if (s.photometric == Photometric::YbrPartial422)
            s.photometric = Photometric::YbrPartial;
    }

    if (l.bitsAllocated == 12 || l.bitsAllocated == 1)
        s.nativeBytes = CPixelModule::BytesForBits(file.GetNativeFrameBits());
    else if ((s.photometric == Photometric::YbrFull422 || s.photometric == Photometric::YbrPartial422)
             && l.bitsAllocated == 8)
        s.nativeBytes = l.PixelCount() * 2;
    else
        s.nativeBytes = l.FrameBytes();

    const bool grayPhoto = s.photometric == Photometric::Mono1 || s.photometric == Photometric::Mono2
        || s.photometric == Photometric::Palette;
    const bool ok4 = s.photometric == Photometric::Argb || s.photometric == Photometric::Cmyk;
    // A description whose sample count does not fit its photometric interpretation is refused.
    if ((grayPhoto && l.samples != 1) || (ok4 && l.samples != 4)
        || (!grayPhoto && !ok4 && s.photometric != Photometric::Unsupported && l.samples != 3))
        s.photometric = Photometric::Unsupported;
    return s;
}

JpegColorTransform JpegTransformFor(const CDicomFile& file)
{
    if (file.IsYBRFull() || file.IsYBRFull422() || file.IsYBRPartial422() || file.IsYBRICT() || file.IsYBRRCT())
        return JpegColorTransform::YbrToRgb;
    if (file.IsRGB())
        return JpegColorTransform::None;
    return JpegColorTransform::FromStream;
}
}

namespace
{
// Whether a compressed frame of this form is decoded straight into its image's pixels: the codec's
// samples are the image's own layout (8-bit grey, 8-bit colour interleaved, 16-bit grey), turned
// into the image where they lie. Other forms are decoded into a frame of their own first.
bool StoredIntoImage(const FrameSetup& s)
{
    const FrameLayout& l = s.layout;
    if ((s.codec != Codec::Jpeg && s.codec != Codec::Jpeg2000 && s.codec != Codec::Rle) || l.planar)
        return false;
    const bool grey = s.photometric == Photometric::Mono1 || s.photometric == Photometric::Mono2;
    switch (s.depth) {
    case 8: return l.bitsAllocated == 8 && l.samples == 1 && (grey || s.photometric == Photometric::Palette);
    case 16: return l.bitsAllocated == 16 && l.samples == 1 && grey;
    case 24:
        return l.bitsAllocated == 8 && l.samples == 3
            && (s.photometric == Photometric::Rgb || s.photometric == Photometric::YbrFull
                || s.photometric == Photometric::YbrPartial);
    case 32:
        return l.bitsAllocated == 8 && l.samples == 4
            && (s.photometric == Photometric::Argb || s.photometric == Photometric::Cmyk);
    default: return false;
    }
}

// The image block a frame of this form and size is decoded into (StoredIntoImage), null when the
// memory cannot hold it.
MCImageBlockPtr StoredImageBlock(const FrameSetup& s, const FrameLayout& l)
{
    const auto w = int32_t(l.columns), h = int32_t(l.rows);
    switch (s.depth) {
    case 8: return AllocImageBlock8(w, h);
    case 16: return AllocImageBlock16Unfilled(w, h);
    case 24: return AllocImageBlock24(w, h);
    case 32: return AllocImageBlock32(w, h);
    default: return nullptr;
    }
}

CDicomFile::FrameDecodeHook& DecodeHook()
{
    static CDicomFile::FrameDecodeHook hook;
    return hook;
}
}

CDicomFile::FrameDecodeHook CDicomFile::SetFrameDecodeHook(FrameDecodeHook hook)
{
    return std::exchange(DecodeHook(), std::move(hook));
}

QByteArray CDicomFile::GetStoredFrame(uint32_t index, FrameLayout& layout, const std::atomic<bool>* stop,
                                      bool* stopped) const
{
    bool madeRgb = false;
    return ReadStoredFrame(index, layout, madeRgb, stop, stopped);
}

QByteArray CDicomFile::ReadStoredFrame(uint32_t index, FrameLayout& layout, bool& madeRgb,
                                       const std::atomic<bool>* stop, bool* stopped, const StoredTarget* into,
                                       bool* decodedInto) const
{
    madeRgb = false;
    if (decodedInto != nullptr)
        *decodedInto = false;
    if (stopped != nullptr)
        *stopped = false;
    const FrameSetup s = Describe(*this);
    layout = s.layout;
    if (!layout.IsValid() || index >= GetFrameCount())
        return {};
    const CDicomTag* pixel = FindTag(0x7FE0, 0x0010);
    if (pixel == nullptr)
        return {};
    if (DecodeHook())
        DecodeHook()(index);
    if (s.codec == Codec::Native) {
        const CDicomTag7FE0* frames = pixel->AsPixelTag();
        if (frames == nullptr || index >= frames->GetFrameCount())
            return {};
        QByteArray frame = frames->GetFrame(index);
        if (uint64_t(frame.size()) < s.nativeBytes)
            return {};
        return frame;
    }
    if (s.codec == Codec::None || !DecodedWithinFile())
        return {};
    // Encapsulated: 8 or 16 bits allocated only, and an output size that fits memory.
    if (layout.bitsAllocated != 8 && layout.bitsAllocated != 16)
        return {};
    const uint64_t size = layout.FrameBytes();
    if (size > uint64_t(std::numeric_limits<qsizetype>::max()) || size > (uint64_t(1) << 32))
        return {};
    FragmentRange range;
    if (!GetFrameFragmentRange(index, range))
        return {};
    const QByteArray stream = FrameFragments(*pixel, range);
    if (stream.isEmpty())
        return {};
    const auto* src = reinterpret_cast<const uint8_t*>(stream.constData());
    // The stream's own header must describe this frame, and its bytes be able to fill it, before
    // the frame is allocated: a tiny file never costs the memory its header claims.
    bool fits = false;
    switch (s.codec) {
    case Codec::Jpeg: fits = JpegStreamCanFill(src, size_t(stream.size()), layout); break;
    case Codec::Jpeg2000: fits = Jpeg2000StreamFits(src, size_t(stream.size()), layout); break;
    case Codec::Rle: fits = RleFragmentCanFill(src, size_t(stream.size()), layout); break;
    default: break;
    }
    if (!fits)
        return {};
    // A preview's JPEG 2000 frame is decoded at the resolution the preview needs.
    const FrameLayout full = layout;
    unsigned reduce = 0;
    if (s.codec == Codec::Jpeg2000 && m_previewWidth > 0 && m_previewHeight > 0)
        reduce = Jpeg2000FramePreviewReduce(src, size_t(stream.size()), full, m_previewWidth, m_previewHeight, layout);
    const uint64_t outSize = layout.FrameBytes();
    QByteArray out;
    // Straight into the caller's image when it has one for this layout; else a frame of its own.
    uint8_t* dst = nullptr;
    try {
        if (into != nullptr && *into)
            dst = (*into)(layout, outSize);
        if (dst == nullptr) {
            out = QByteArray(static_cast<qsizetype>(outSize), Qt::Uninitialized);
            dst = reinterpret_cast<uint8_t*>(out.data());
        }
    } catch (const std::bad_alloc&) {
        return {};  // a frame the memory cannot hold is a frame that cannot be decoded
    }
    const std::shared_ptr<DecodeCount> count = m_decodeCount;
    bool ok = false;
    switch (s.codec) {
    case Codec::Jpeg: {
        const DecodeEnd end = DecodeJpegStream(src, size_t(stream.size()), layout, JpegTransformFor(*this), dst,
                                               size_t(size), OnDecodeFailure::Leave, stop, count.get());
        ok = end == DecodeEnd::Decoded;
        if (stopped != nullptr)
            *stopped = end == DecodeEnd::Stopped;
        break;
    }
    case Codec::Jpeg2000: {
        ok = DecodeJpeg2000Stream(src, size_t(stream.size()), full, dst, size_t(outSize), OnDecodeFailure::Leave, &madeRgb,
                                  GetDecodeThreads(), count.get(), reduce);
        break;
    }
    case Codec::Rle:
        ok = DecodeRleFragment(src, size_t(stream.size()), layout, dst, size_t(size), OnDecodeFailure::Leave,
                               count.get());
        break;
    default: break;
    }
    if (!ok)
        return {};
    if (out.isEmpty() && decodedInto != nullptr)
        *decodedInto = true;
    return out;
}

namespace
{
struct Range
{
    int32_t lo = 0;
    int32_t hi = 255;
};

// 8-bit forms: grey with palette, or colour converted straight into the image. made: the image's
// block made already, its pixels the stored samples themselves (StoredIntoImage), converted where
// they lie; null: one is made here.
MCImage Build8(const CDicomFile& file, const FrameSetup& s, const uint8_t* src, MCImageBlockPtr made = nullptr)
{
    const FrameLayout& l = s.layout;
    const uint64_t n = l.PixelCount();
    const int32_t w = static_cast<int32_t>(l.columns);
    const int32_t h = static_cast<int32_t>(l.rows);
    MCImageBlockPtr block = std::move(made);
    switch (s.photometric) {
    case Photometric::Mono1:
    case Photometric::Mono2:
    case Photometric::Palette: {
        if (!block)
            block = AllocImageBlock8(w, h);
        if (!block)
            return {};
        uint8_t* dst = block->pixels.data();
        SampleMask m = MaskFor(l, file.m_highBit);
        m.isSigned = false;  // signed grey bytes take the 16-bit path
        for (uint64_t i = 0; i < n; ++i)
            dst[i] = uint8_t(m.Apply(src[i]));
        break;
    }
    case Photometric::Rgb:
    case Photometric::YbrFull:
    case Photometric::YbrPartial: {
        // In place too: each pixel's samples are read before its own are written.
        if (!block)
            block = AllocImageBlock24(w, h);
        if (!block)
            return {};
        uint8_t* dst = block->pixels.data();
        const bool ybr = s.photometric == Photometric::YbrFull;
        const bool partial = s.photometric == Photometric::YbrPartial;
        for (uint64_t i = 0; i < n; ++i, dst += 3) {
            uint8_t a, b, c;
            if (l.planar) {
                a = src[i];
                b = src[n + i];
                c = src[2 * n + i];
            } else {
                a = src[3 * i];
                b = src[3 * i + 1];
                c = src[3 * i + 2];
            }
            if (ybr) {
                YbrToRgb(a, b, c, dst);
            } else if (partial) {
                YbrPartialToRgb(a, b, c, dst);
            } else {
                dst[0] = a;
                dst[1] = b;
                dst[2] = c;
            }
        }
        break;
    }
    case Photometric::YbrFull422:
    case Photometric::YbrPartial422: {
        block = AllocImageBlock24(w, h);
        if (!block)
            return {};
        uint8_t* dst = block->pixels.data();
        const bool partial = s.photometric == Photometric::YbrPartial422;
        const uint64_t rowBytes = uint64_t(l.columns) * 2;
        const uint64_t total = s.nativeBytes;
        for (uint64_t y = 0; y < l.rows; ++y) {
            const uint8_t* row = src + y * rowBytes;
            for (uint64_t x = 0; x < l.columns; ++x, dst += 3) {
                const uint64_t g = (x / 2) * 4;
                const uint64_t base = y * rowBytes + g;
                const int yv = row[g + (x & 1)];
                const int cb = base + 2 < total ? row[g + 2] : 128;
                const int cr = base + 3 < total ? row[g + 3] : 128;
                if (partial)
                    YbrPartialToRgb(yv, cb, cr, dst);
                else
                    YbrToRgb(yv, cb, cr, dst);
            }
        }
        break;
    }
    case Photometric::Argb:
    case Photometric::Cmyk: {
        if (!block)
            block = AllocImageBlock32(w, h);
        if (!block)
            return {};
        uint8_t* dst = block->pixels.data();
        const bool cmyk = s.photometric == Photometric::Cmyk;
        for (uint64_t i = 0; i < n; ++i, dst += 4) {
            uint8_t v[4];
            for (int k = 0; k < 4; ++k)
                v[k] = l.planar ? src[uint64_t(k) * n + i] : src[4 * i + uint64_t(k)];
            if (cmyk) {
                dst[0] = uint8_t(255 - v[0] - v[3]);
                dst[1] = uint8_t(255 - v[1] - v[3]);
                dst[2] = uint8_t(255 - v[2] - v[3]);
                dst[3] = 0;
            } else {
                dst[0] = v[1];
                dst[1] = v[2];
                dst[2] = v[3];
                dst[3] = v[0];
            }
        }
        break;
    }
    case Photometric::Unsupported: return {};
    }
    MCImage image = MCImage::FromBlock(std::move(block));
    if (image.IsEmpty())
        return image;
    if (s.photometric == Photometric::Palette) {
        const QByteArray red = file.GetRedPalette8();
        const QByteArray green = file.GetGreenPalette8();
        const QByteArray blue = file.GetBluePalette8();
        uint8_t palette[1024] = {};
        for (int i = 0; i < 256; ++i) {
            // Entry 0 maps the descriptor's first mapped value: values below it take the
            // first entry, values past the table its last (grey ramp when a table is absent).
            auto entry = [i](const QByteArray& t, int32_t first) {
                if (t.isEmpty())
                    return uint8_t(i);
                return uint8_t(t[qsizetype(std::clamp<int64_t>(int64_t(i) - first, 0, int64_t(t.size()) - 1))]);
            };
            palette[4 * i] = entry(red, file.m_redFirstMapped);
            palette[4 * i + 1] = entry(green, file.m_greenFirstMapped);
            palette[4 * i + 2] = entry(blue, file.m_blueFirstMapped);
        }
        if (image.SetPalette256(palette))
            image.SetPaletteIndex(-1);
    }
    return image;
}
}

QString CDicomFile::GetRefusedPixelsReason() const
{
    // The same tests as the decoding below, in its order, put in words.
    if (FindTag(0x7FE0, 0x0010) == nullptr || GetFrameCount() == 0)
        return QString();
    const FrameSetup s = Describe(*this);
    const FrameLayout& l = s.layout;
    if (s.photometric == Photometric::Unsupported) {
        QString term;
        if (!GetPhotometricTerm(term) || term.isEmpty())
            term = QStringLiteral("(none)");
        return QStringLiteral("the photometric interpretation %1 with %2 sample(s) per pixel cannot be shown")
            .arg(term, QString::number(l.samples));
    }
    if (s.codec == Codec::None)
        return QStringLiteral("pixels compressed as %1 cannot be decoded").arg(QString::fromLatin1(m_compressionName));
    if (l.PixelCount() > uint64_t(INT32_MAX) || l.rows > uint32_t(INT32_MAX) || l.columns > uint32_t(INT32_MAX))
        return QStringLiteral("the image is too large to be shown");
    const bool colour = l.samples != 1;
    const bool eightBitForm = s.depth == 8 || s.depth == 24 || s.depth == 32;
    const bool sizeRefused = eightBitForm ? l.bitsAllocated != 8
                                          : colour || (l.bitsAllocated != 8 && l.bitsAllocated != 12 && l.bitsAllocated != 16);
    if (sizeRefused && colour)
        return QStringLiteral("colour pixels of %1 bits per sample cannot be shown (8 bits only)").arg(l.bitsAllocated);
    if (sizeRefused)
        return QStringLiteral("grey pixels of %1 bits cannot be shown (8, 12 or 16 bits only)").arg(l.bitsAllocated);
    if (s.codec != Codec::Native && l.bitsAllocated != 8 && l.bitsAllocated != 16)
        return QStringLiteral("compressed pixels of %1 bits cannot be decoded (8 or 16 bits only)").arg(l.bitsAllocated);
    if (const uint64_t said = DecodedRefusedBytes())
        return DecodedBeyondBytesReason(l.columns, l.rows, GetFrameCount(), said, GetFileSize());
    if (!m_decoderWorkRefusal.isEmpty())
        return m_decoderWorkRefusal;
    return QString();
}

uint64_t CDicomFile::DecodedRefusedBytes() const
{
    const uint64_t weighed = GetWeighedBytes();
    if (FileAnswersForDecoded(weighed, GetFileSize()))
        return 0;
    // The frames' own figure when they alone are beyond; with their list when it tips them.
    const uint64_t decoded = GetDecodedBytes();
    return FileAnswersForDecoded(decoded, GetFileSize()) ? weighed : decoded;
}

uint64_t CDicomFile::GetDecodedBytes() const
{
    const FrameSetup s = Describe(*this);
    const uint64_t bytesPerPixel = uint64_t(std::max(s.depth, 8)) / 8;
    const uint64_t kept = DecodedBytesOf(s.layout.columns, s.layout.rows, bytesPerPixel, GetFrameCount(), m_pixelAspectRatio);
    return kept > UINT64_MAX - m_decoderBytes ? UINT64_MAX : kept + m_decoderBytes;
}

uint64_t CDicomFile::GetWeighedBytes() const
{
    const uint64_t decoded = GetDecodedBytes();
    const uint64_t listed = GetListedBytes();
    return decoded > UINT64_MAX - listed ? UINT64_MAX : decoded + listed;
}

bool CDicomFile::DecodedWithinFile() const
{
    return FileAnswersForDecoded(GetWeighedBytes(), GetFileSize()) && m_decoderWorkRefusal.isEmpty();
}

bool CDicomFile::WeighDecoderWork()
{
    m_decoderWorkRefusal.clear();
    m_decoderBytes = 0;
    m_framesAtOnce = 0;
    m_firstFrameSamplingRefused = false;
    m_firstFrameStreamRefusal.clear();
    const CDicomTag* pixel = FindTag(0x7FE0, 0x0010);
    const Codec codec = CodecOf(m_compressionName);
    if (pixel == nullptr || pixel->GetChildCount() == 0
        || (codec != Codec::Jpeg2000 && codec != Codec::Jpeg && codec != Codec::Rle))
        return true;
    const uint64_t frames = std::min<uint64_t>(GetFrameCount(), m_fragmentFrames.size());
    // What one decoder holds beside the frames kept while it decodes a frame (JPEG 2000's 32-bit
    // samples, the largest frame's); it lets them go when the frame is done.
    uint64_t each = 0;
    // A read for the weighing left the streams in the file: each is read from its start, as far as
    // the walk over it looks (at first a little, then twice as much each time), and walked again
    // until the walk found all it looked at. Every other open holds them whole.
    const bool inFile = GetReadForWeight();
    constexpr uint64_t kFirstLook = 4096;
    auto streamStart = [&](uint64_t i, uint64_t want, QByteArray& stream, uint64_t& length) {
        if (inFile)
            return ReadStreamStart(*pixel, m_fragmentFrames[size_t(i)], want, stream, length);
        stream = FrameFragments(*pixel, m_fragmentFrames[size_t(i)]);
        length = uint64_t(stream.size());
        return true;
    };
    if (codec == Codec::Jpeg) {
        // Each frame of several scans is decoded into its coefficients first, as a picture is.
        for (uint64_t i = 0; i < frames; ++i) {
            QByteArray stream;
            uint64_t length = 0;
            JpegScanWork scans;
            for (uint64_t want = kFirstLook;; want = 2 * uint64_t(stream.size())) {
                if (!streamStart(i, want, stream, length))
                    return false;
                scans = WalkJpegScans(reinterpret_cast<const uint8_t*>(stream.constData()), size_t(stream.size()));
                if (!scans.bytesEnded || uint64_t(stream.size()) >= length)
                    break;
            }
            const uint64_t bytes = JpegCoefficientBytes(scans);
            m_decoderBytes = bytes > UINT64_MAX - m_decoderBytes ? UINT64_MAX : m_decoderBytes + bytes;
            if (!FileAnswersForDecoded(GetDecodedBytes(), GetFileSize()))
                return true;  // refused already
        }
    } else if (codec == Codec::Jpeg2000) {
        Jpeg2000FileWork work;
        const uint64_t samples = Describe(*this).layout.samples;
        // Every frame, so that the refusal says what the whole file asks for.
        for (uint64_t i = 0; i < frames; ++i) {
            QByteArray stream;
            uint64_t length = 0;
            // The library's 32-bit samples are many times the frame kept (4 bytes for each 8-bit one).
            uint64_t held = 0;
            for (uint64_t want = kFirstLook;;) {
                if (!streamStart(i, want, stream, length))
                    return false;
                const auto* data = reinterpret_cast<const uint8_t*>(stream.constData());
                if (uint64_t(stream.size()) >= length) {
                    held = Jpeg2000DecoderHeldBytes(data, size_t(length), samples);
                    break;
                }
                const HeldStreamStart start(data, uint64_t(stream.size()), length);
                held = Jpeg2000DecoderHeldBytes(data, size_t(length), samples);
                if (start.Reached() <= uint64_t(stream.size()))
                    break;
                want = std::max(start.Reached(), 2 * uint64_t(stream.size()));
            }
            each = std::max(each, held);
            // The weighing's figure is what the decoder holds; what it does, and a sampling no frame
            // is made of, only put a refusal or a failure in words.
            if (inFile)
                continue;
            const auto* data = reinterpret_cast<const uint8_t*>(stream.constData());
            work.Add(data, size_t(stream.size()));
            if (i == 0) {
                m_firstFrameSamplingRefused = Jpeg2000SamplingRefused(data, size_t(stream.size()), Describe(*this).layout);
                m_firstFrameStreamRefusal =
                    Jpeg2000StreamFaultReason(Jpeg2000StreamFaultOf(data, size_t(stream.size())), frames,
                                              frames <= 1 ? GetFileSize() : uint64_t(stream.size()));
            }
        }
        uint64_t count = 0;
        if (const char* what = work.PastWhat(count))
            m_decoderWorkRefusal = DecoderWorkBeyondBytesReason(frames, QString::fromLatin1(what), count, GetFileSize());
    }
    // Frames decode side by side, a decoder each, and a decoder of a form not decoded straight into
    // its image also holds the stored frame it decodes into: as many at once as the file's bytes
    // answer for with every decoder counted, one a core at most; one decoder always.
    const auto capped = [](uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; };
    const uint64_t base = m_decoderBytes;
    const FrameSetup setup = Describe(*this);
    const uint64_t one = capped(each, StoredIntoImage(setup) ? 0 : setup.layout.FrameBytes());
    const uint64_t most = std::min<uint64_t>(std::max<uint64_t>(frames, 1), uint64_t(Jpeg2000AllowedThreads(0)));
    m_decoderBytes = capped(base, one);
    m_framesAtOnce = 1;
    for (uint64_t k = 2; k <= most; ++k) {
        const uint64_t held = capped(base, one > UINT64_MAX / k ? UINT64_MAX : one * k);
        const uint64_t kept = m_decoderBytes;
        m_decoderBytes = held;
        if (!FileAnswersForDecoded(GetWeighedBytes(), GetFileSize())) {
            m_decoderBytes = kept;
            break;
        }
        m_framesAtOnce = uint32_t(k);
    }
    return true;
}

QString CDicomFile::GetUnshownPixelsReason() const
{
    QString reason = GetRefusedPixelsReason();
    if (reason.isEmpty() && GetFrameCount() > 0 && IsFrameFailed(0) && m_firstFrameSamplingRefused)
        reason = Jpeg2000SamplingRefusal();
    if (reason.isEmpty() && GetFrameCount() > 0 && IsFrameFailed(0))
        reason = m_firstFrameStreamRefusal;
    if (reason.isEmpty() && GetFrameCount() > 0 && IsFrameFailed(0)) {
        const FrameLayout& l = Describe(*this).layout;
        reason = QStringLiteral("the pixel data does not give the %1 x %2 frame the header declares")
                     .arg(l.columns)
                     .arg(l.rows);
    }
    return reason;
}

namespace
{
// The 16-bit grey image of one frame in `block` (its pixel bytes not filled yet, or holding the
// stored words for InPlace16): one pass over the frame in which each sample is masked, clamped,
// written once and counted in the value range [lo, hi].
template <typename RawAt>
MCImage MaskGrey16(const CDicomFile& file, const FrameSetup& s, MCImageBlockPtr block, RawAt rawAt, int32_t& lo, int32_t& hi)
{
    const FrameLayout& l = s.layout;
    const uint64_t n = l.PixelCount();
    const SampleMask m = MaskFor(l, file.m_highBit);
    uint8_t* pixels = block->pixels.data();
    int32_t mn = 0x0FFFFFFF, mx = -0x0FFFFFFF;
    int32_t padding = 0, smallest = 0, largest = 0;
    const bool padded = file.GetPixelPaddingValue(padding);
    const uint16_t pad = uint16_t(padding & 0xFFFF);
    const bool clamp = !padded && file.GetSmallestPixelValue(smallest) && file.GetLargestPixelValue(largest)
        && (smallest != 0 || largest != 0);
    if (clamp && !l.isSigned) {
        if (smallest < 0)
            smallest = (smallest % 65536 + 65536) % 65536;
        if (largest < 0)
            largest = (largest % 65536 + 65536) % 65536;
    }
    if (padded)
        MaskPass<RangeRule::SkipPadding>(n, rawAt, m, pad, smallest, largest, pixels, mn, mx);
    else if (clamp)
        MaskPass<RangeRule::Clamp>(n, rawAt, m, pad, smallest, largest, pixels, mn, mx);
    else
        MaskPass<RangeRule::All>(n, rawAt, m, pad, smallest, largest, pixels, mn, mx);
    if (!l.isSigned) {
        if (mx < 255) {
            mn = 0;
            mx = 255;
        } else if (mx == 255 || mn > mx) {
            mn = 0;
        }
    }
    MCImageHeader& hd = block->header;
    hd.isSigned = l.isSigned ? 1 : 0;
    hd.minValue = mn;
    hd.maxValue = mx;
    hd.isMonochrome1 = s.photometric == Photometric::Mono1 ? 1 : 0;
    lo = mn;
    hi = mx;
    return MCImage::FromBlock(std::move(block));
}
}

namespace
{
// The colour tables a 16-bit palette colour frame keeps with its stored values: each table is
// moved up to its first mapped value by copies of its first entry, and the lookup holds values
// past the end at the last entry.
struct PaletteLut
{
    QByteArray red, green, blue;
    int32_t entries = 0;
};

PaletteLut PaletteLutOf(const CDicomFile& file)
{
    PaletteLut lut{file.GetRedPalette8(), file.GetGreenPalette8(), file.GetBluePalette8(), 0};
    const std::pair<QByteArray*, int32_t> tables[] = {
        {&lut.red, file.m_redFirstMapped}, {&lut.green, file.m_greenFirstMapped}, {&lut.blue, file.m_blueFirstMapped}};
    lut.entries = std::clamp(file.m_redEntries, 0, 65536);
    for (const auto& [t, first] : tables) {
        const int32_t lead = std::clamp(first, 0, 65535);
        if (lead > 0 && !t->isEmpty())
            t->prepend(QByteArray(lead, t->front()));
        lut.entries = std::max<int32_t>(lut.entries, int32_t(std::min<qsizetype>(t->size(), 65536)));
    }
    for (const auto& [t, first] : tables) {
        if (t->size() < lut.entries)
            t->append(QByteArray(lut.entries - t->size(), t->isEmpty() ? '\0' : t->back()));
    }
    return lut;
}
}

namespace
{
bool SharedPaletteFrames(const FrameSetup& s)
{
    const FrameLayout& l = s.layout;
    return s.codec != Codec::None && s.depth == 16 && s.photometric == Photometric::Palette && l.samples == 1
        && (l.bitsAllocated == 8 || l.bitsAllocated == 12 || l.bitsAllocated == 16);
}
}

uint64_t CDicomFile::GetFramePaletteBytes() const
{
    const FrameSetup s = Describe(*this);
    if (s.photometric == Photometric::Unsupported || s.codec == Codec::None)
        return 0;
    // Every 8-bit image holds a palette of 256 entries.
    return s.depth == 8 ? uint64_t(kPalette256Bytes) : 0;
}

uint64_t CDicomFile::GetSharedPaletteBytes() const
{
    // The lookup table of 16-bit palette colour frames, up to 65536 entries whatever the size of
    // the tables in the file: one for all the frames.
    return SharedPaletteFrames(Describe(*this)) ? uint64_t(PaletteLutOf(*this).entries) * 4 : 0;
}

MCPalette CDicomFile::GetSharedPalette() const
{
    const int32_t description[9] = {m_redEntries,     m_greenEntries,     m_blueEntries,
                                    m_redEntryBits,   m_greenEntryBits,   m_blueEntryBits,
                                    m_redFirstMapped, m_greenFirstMapped, m_blueFirstMapped};
    // The tables' bytes are shared with the copies kept here, so the same data is the same table.
    auto same = [](const QByteArray& a, const QByteArray& b) { return a.constData() == b.constData() && a.size() == b.size(); };
    SharedPalette& c = m_sharedPalette;
    std::lock_guard lock(c.mutex);
    if (c.made && same(c.red, m_redTable) && same(c.green, m_greenTable) && same(c.blue, m_blueTable)
        && std::equal(std::begin(description), std::end(description), std::begin(c.description)))
        return c.table;
    const PaletteLut lut = PaletteLutOf(*this);
    std::vector<uint8_t> table(size_t(lut.entries) * 4, 0);
    for (int32_t i = 0; i < lut.entries; ++i) {
        table[size_t(i) * 4 + 0] = uint8_t(lut.red[i]);
        table[size_t(i) * 4 + 1] = uint8_t(lut.green[i]);
        table[size_t(i) * 4 + 2] = uint8_t(lut.blue[i]);
    }
    c.table = table.empty() ? MCPalette() : MCPalette(std::move(table));
    c.red = m_redTable;
    c.green = m_greenTable;
    c.blue = m_blueTable;
    std::copy(std::begin(description), std::end(description), std::begin(c.description));
    c.made = true;
    return c.table;
}

void CDicomFile::AdoptDecodedFrame(uint32_t index, MCImage image)
{
    if (MCImageBlock* block = image.GetBlock(); block && block->header.bitsPerPixel == 16 && !block->palette.empty()) {
        const MCPalette shared = GetSharedPalette();
        if (!block->palette.SharesWith(shared) && block->palette == shared)
            block->palette = shared;
    }
    StoreImage(index, std::move(image));
}

MCImage CDicomFile::BuildFrame(uint32_t index, int32_t& lo, int32_t& hi, const std::atomic<bool>* stop,
                               bool* stopped) const
{
    FrameSetup s = Describe(*this);
    if (s.photometric == Photometric::Unsupported || s.codec == Codec::None)
        return {};
    if (s.layout.PixelCount() > uint64_t(INT32_MAX) || s.layout.rows > uint32_t(INT32_MAX)
        || s.layout.columns > uint32_t(INT32_MAX) || !DecodedWithinFile())
        return {};
    FrameLayout layout;
    bool madeRgb = false;
    // The image's block made before the decode, its pixels the decoder's output, where the form
    // allows: the frame is never held twice.
    MCImageBlockPtr made;
    const StoredTarget into = [&](const FrameLayout& stored, uint64_t bytes) -> uint8_t* {
        if (!StoredIntoImage(s) || stored.PixelCount() > uint64_t(INT32_MAX))
            return nullptr;
        made = StoredImageBlock(s, stored);
        if (made && uint64_t(made->pixels.size()) == bytes)
            return made->pixels.data();
        made.reset();
        return nullptr;
    };
    bool decodedInto = false;
    const QByteArray frame = ReadStoredFrame(index, layout, madeRgb, stop, stopped, &into, &decodedInto);
    if (!decodedInto)
        made.reset();
    if (frame.isEmpty() && !made)
        return {};
    // A preview's frame may come at a lower resolution.
    s.layout.rows = layout.rows;
    s.layout.columns = layout.columns;
    // The codec's RGB is shown as it is, whatever colour form the header names.
    if (madeRgb)
        s.photometric = Photometric::Rgb;
    const auto* src = made ? made->pixels.data() : reinterpret_cast<const uint8_t*>(frame.constData());
    const FrameLayout& l = s.layout;
    const uint64_t n = l.PixelCount();
    MCImage image;

    if (made && s.depth == 16) {
        image = MaskGrey16(*this, s, std::move(made), InPlace16{}, lo, hi);
    } else if (s.depth == 8 || s.depth == 24 || s.depth == 32) {
        if (l.bitsAllocated != 8)
            return {};
        image = Build8(*this, s, src, std::move(made));
        lo = 0;
        hi = 255;
    } else {
        // One sample per pixel, 8, 12 (packed) or 16 bits allocated.
        if (l.samples != 1 || (l.bitsAllocated != 8 && l.bitsAllocated != 12 && l.bitsAllocated != 16))
            return {};
        std::vector<uint16_t> unpacked;
        if (l.bitsAllocated == 12) {
            unpacked = Unpack12Bit(n, src, uint64_t(frame.size()));
            if (unpacked.empty())
                return {};
        }
        auto raw = [&](uint64_t i) -> uint32_t {
            if (l.bitsAllocated == 12)
                return unpacked[i];
            if (l.bitsAllocated == 8)
                return src[i];
            return uint32_t(src[2 * i]) | (uint32_t(src[2 * i + 1]) << 8);
        };
        const SampleMask m = MaskFor(l, m_highBit);

        if (s.photometric == Photometric::Palette) {
            std::vector<uint16_t> words(static_cast<size_t>(n));
            for (uint64_t i = 0; i < n; ++i)
                words[i] = static_cast<uint16_t>(m.Apply(raw(i)));
            // Every frame shares the file's one table.
            MCPalette palette = GetSharedPalette();
            image = palette.empty() ? MCImage::FromPixelsWithLut(words.data(), int32_t(l.columns), int32_t(l.rows), 0,
                                                                 nullptr, nullptr, nullptr)
                                    : MCImage::FromPixelsWithPalette(words.data(), int32_t(l.columns), int32_t(l.rows),
                                                                     std::move(palette));
            lo = 0;
            hi = 255;
        } else {
            MCImageBlockPtr block = AllocImageBlock16Unfilled(int32_t(l.columns), int32_t(l.rows));
            if (!block)
                return {};
            if (l.bitsAllocated == 12)
                image = MaskGrey16(*this, s, std::move(block), [u = unpacked.data()](uint64_t i) -> uint32_t { return u[i]; }, lo, hi);
            else if (l.bitsAllocated == 8)
                image = MaskGrey16(*this, s, std::move(block), [src](uint64_t i) -> uint32_t { return src[i]; }, lo, hi);
            else
                image = MaskGrey16(*this, s, std::move(block),
                                   [src](uint64_t i) -> uint32_t { return uint32_t(src[2 * i]) | (uint32_t(src[2 * i + 1]) << 8); },
                                   lo, hi);
        }
    }
    if (!image.IsEmpty()) {
        if (MCImageHeader* hd = image.GetHeader())
            hd->isMonochrome1 = s.photometric == Photometric::Mono1 ? 1 : 0;
    }
    return image;
}

namespace
{
CPixelModule::LevelWindow ComputeWindow(const CDicomFile& file, uint32_t frame, int32_t lo, int32_t hi)
{
    if (lo >= 0 && hi <= 255) {
        lo = 0;
        hi = 255;
    }
    CPixelModule::LevelWindow lw = file.m_levelWindow;
    lw.windowSpare = 0;
    lw.minPixelValue = lo;
    const int64_t range = int64_t(hi) - lo + 1;
    const int64_t middle = lo + (int64_t(hi) - lo) / 2;
    int64_t centre = middle, width = range;
    // The file's window for this frame: the top-level elements, else (an enhanced multi-frame
    // file) the frame's own or the shared Frame VOI LUT. A value that is missing, not a number,
    // or out of range (a width below 1 too) leaves the default in its place.
    const std::optional<int32_t> fileCentre = CPixelModule::ReadWindowValue(file.FindFrameWindowTag(frame, 0x1050));
    const std::optional<int32_t> fileWidth = CPixelModule::ReadWindowValue(file.FindFrameWindowTag(frame, 0x1051));
    if (fileCentre || fileWidth) {
        int32_t c = fileCentre.value_or(0);
        int32_t w = fileWidth.value_or(0);
        file.ModalityToStoredWindow(w, c);
        if (fileCentre && c <= hi + range / 2 && c >= lo - range / 2)
            centre = c;
        if (fileWidth && *fileWidth >= 1 && w <= 2 * range)
            width = w;
    }
    auto i32 = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    lw.windowCenter = lw.defaultWindowCenter = i32(centre);
    lw.windowWidth = lw.defaultWindowWidth = i32(width);
    lw.maxPixelValueDoubled = i32(2 * int64_t(hi));
    lw.valueRangeDoubled = i32(2 * range);
    return lw;
}
}

void CDicomFile::InitDefaultWindow(int32_t lo, int32_t hi, uint32_t frame)
{
    m_levelWindow = ComputeWindow(*this, frame, lo, hi);
}

void CDicomFile::ApplyWindow(MCImage& image, uint32_t frame, int32_t lo, int32_t hi)
{
    m_minPixelValue = lo;
    m_maxPixelValue = hi;
    InitDefaultWindow(lo, hi, frame);
    if (MCImageHeader* h = image.GetHeader()) {
        if (h->bitsPerPixel == 16 && h->paletteCount == 0) {
            h->windowCentre = m_levelWindow.windowCenter;
            h->windowWidth = m_levelWindow.windowWidth;
        } else if (h->bitsPerPixel != 16) {
            h->windowCentre = m_levelWindow.windowCenter;
            h->windowWidth = m_levelWindow.windowWidth;
        }
    }
}

MCImage CDicomFile::DecodeFrameImage(uint32_t index) const
{
    if (IsFrameFailed(index))
        return {};
    int32_t lo = 0, hi = 255;
    MCImage image = BuildFrame(index, lo, hi);
    SetFrameWindow(image, index, lo, hi);
    return image;
}

void CDicomFile::SetFrameWindow(MCImage& image, uint32_t index, int32_t lo, int32_t hi) const
{
    // The frame's window as ApplyWindow sets it, without the file's own block.
    MCImageHeader* h = image.GetHeader();
    if (h == nullptr || (h->bitsPerPixel == 16 && h->paletteCount > 0))
        return;
    const CPixelModule::LevelWindow lw = ComputeWindow(*this, index, lo, hi);
    h->windowCentre = lw.windowCenter;
    h->windowWidth = lw.windowWidth;
}

void CDicomFile::ApplyAspectRatio()
{
    for (Slot& slot : m_slots) {
        MCImage* image = slot.image;
        if (image == nullptr || slot.owned.get() != image)
            continue;
        StretchForAspectRatio(*image);
    }
    // The ultrasound regions were already scaled to the stretched frame when they were read.
}

void CDicomFile::StretchForAspectRatio(MCImage& image) const
{
    // Vertical over horizontal pixel size (the DICOM order).
    const double r = m_pixelAspectRatio;
    if (r == 0.0 || r == 1.0 || !(r > 0.1 && r < 10.0))
        return;
    // A stretch the image cannot hold leaves the frame as stored.
    const StretchedSize shown = StretchForAspect(uint64_t(image.GetWidth()), uint64_t(image.GetHeight()), r);
    if (shown.width > uint64_t(INT32_MAX) || shown.height > uint64_t(INT32_MAX)
        || shown.width * shown.height > uint64_t(INT32_MAX))
        return;
    image.Resize(int32_t(shown.width), int32_t(shown.height), IsPaletteColor() ? 0 : 1);
}

MCImage CDicomFile::TakeOrBuildFrame(uint32_t index, int32_t& lo, int32_t& hi, const std::atomic<bool>* stop,
                                     bool* stopped)
{
    // A frame decoded while the file was read is taken, not decoded again.
    if (index < m_framesRead.size()) {
        lo = m_framesRead[index].lo;
        hi = m_framesRead[index].hi;
        return std::move(m_framesRead[index].image);
    }
    return BuildFrame(index, lo, hi, stop, stopped);
}

bool CDicomFile::DecodeFrameInto(uint32_t index, int32_t& lo, int32_t& hi, const std::atomic<bool>* stop)
{
    // Touches only this frame's slot and its frame read: other frames may be decoded meanwhile.
    if (!m_hasSlots || index >= m_slots.size())
        return false;
    lo = 0;
    hi = 255;
    bool stopped = false;
    MCImage image = TakeOrBuildFrame(index, lo, hi, stop, &stopped);
    // Given up, not failed: the frame may be decoded again.
    if (stopped)
        return false;
    if (image.GetHeader() != nullptr) {
        SetFrameWindow(image, index, lo, hi);
        StretchForAspectRatio(image);
    }
    StoreImage(index, std::move(image));
    return m_slots[index].image != nullptr;
}

void CDicomFile::FinishFrames(std::optional<DecodedRange> lastDecoded)
{
    if (lastDecoded) {
        m_minPixelValue = lastDecoded->lo;
        m_maxPixelValue = lastDecoded->hi;
        InitDefaultWindow(lastDecoded->lo, lastDecoded->hi, lastDecoded->frame);
    }
    m_framesRead.clear();
    bool all = !m_slots.empty();
    for (const Slot& slot : m_slots)
        all = all && slot.image != nullptr;
    if (all)
        RemoveTag(0x7FE0, 0x0010);
    else
        m_keepPixelData = true;
}

bool CDicomFile::DecodeAllFrames(const std::atomic<bool>* stop)
{
    const uint64_t frames = GetFrameCount();
    MakeSlots(frames);
    // A preview read holds the first frame's bytes alone: that frame is the one decoded.
    const uint64_t n = GetFirstFrameOnly() ? std::min<uint64_t>(1, frames) : frames;
    const Codec codec = CodecOf(m_compressionName);
    if (codec != Codec::None) {
        for (uint64_t i = 0; i < n && i < m_slots.size(); ++i) {
            int32_t lo = 0, hi = 255;
            bool stopped = false;
            if (stop != nullptr && stop->load(std::memory_order_relaxed))
                return false;
            MCImage image = TakeOrBuildFrame(uint32_t(i), lo, hi, stop, &stopped);
            // Given up, not failed.
            if (stopped)
                return false;
            if (!image.IsEmpty())
                ApplyWindow(image, uint32_t(i), lo, hi);
            StoreImage(uint32_t(i), std::move(image));
        }
    } else {
        for (Slot& slot : m_slots)
            slot.failed = true;
    }
    m_framesRead.clear();
    ApplyAspectRatio();

    if (m_decodeAll) {
        bool all = !m_slots.empty();
        for (const Slot& slot : m_slots)
            all = all && slot.image != nullptr;
        if (all)
            RemoveTag(0x7FE0, 0x0010);
        else
            m_keepPixelData = true;  // frames that decoded stay; the pixel data stays with the others
    }
    return true;
}

bool CDicomFile::BorrowPixelData()
{
    CDicomFile source;
    if (!source.Open(GetFilePath(), false))
        return false;
    const int64_t at = source.FindTagIndex(0x7FE0, 0x0010);
    if (at < 0)
        return false;
    std::unique_ptr<CDicomTag> pixel = source.TakeTag(size_t(at));
    return pixel && AppendTag(std::move(pixel));
}

bool CDicomFile::DecodeFrame(uint32_t index)
{
    if (!m_hasSlots || index >= m_slots.size() || index >= GetFrameCount() || m_slots[index].failed)
        return false;
    const Codec codec = CodecOf(m_compressionName);
    if (codec == Codec::None) {
        m_slots[index].failed = true;
        return false;
    }
    bool borrowed = false;
    if (codec == Codec::Native && m_onDemand && !m_keepPixelData && FindTag(0x7FE0, 0x0010) == nullptr)
        borrowed = BorrowPixelData();
    int32_t lo = 0, hi = 255;
    MCImage image = BuildFrame(index, lo, hi);
    if (!image.IsEmpty())
        ApplyWindow(image, index, lo, hi);
    StoreImage(index, std::move(image));
    if (borrowed)
        RemoveTag(0x7FE0, 0x0010);
    return m_slots[index].image != nullptr;
}

bool CDicomFile::ReadNativePixelsItself(uint64_t offset, uint64_t count, uint64_t frameBits, size_t frames)
{
    // Frames below a page gain nothing, and a file of many tiny frames is left to the budget
    // checks of the ordinary read.
    constexpr uint64_t kMinFrameBytes = 4096;
    if (GetReadForWeight()) {
        // The weighing counts the frames and has no use for their bytes.
        m_framesNotRead = frames;
        return true;
    }
    if (!m_decodeWhileReading || frames == 0 || !IsLittleEndian())
        return false;
    const FrameSetup s = Describe(*this);
    const FrameLayout& l = s.layout;
    // Grey frames of 16 bits, or of 8 read as 8 (signed bytes take the 16-bit road), go straight
    // into their images: the element itself is never held whole beside them.
    const bool bytes = s.depth == 8 && l.bitsAllocated == 8;
    if (s.codec != Codec::Native || (s.photometric != Photometric::Mono1 && s.photometric != Photometric::Mono2)
        || (s.depth != 16 && !bytes) || l.samples != 1 || (l.bitsAllocated != 16 && !bytes) || !l.IsValid())
        return false;
    if (l.PixelCount() > uint64_t(INT32_MAX) || l.rows > uint32_t(INT32_MAX) || l.columns > uint32_t(INT32_MAX))
        return false;
    const uint64_t frameBytes = l.FrameBytes();
    if (frameBytes < kMinFrameBytes || frameBits != frameBytes * 8 || frames > count / frameBytes)
        return false;
    std::vector<FrameRead> read;
    read.reserve(frames);
    SampleMask byteMask = MaskFor(l, m_highBit);
    byteMask.isSigned = false;
    for (size_t k = 0; k < frames; ++k) {
        MCImageBlockPtr block = bytes ? AllocImageBlock8(int32_t(l.columns), int32_t(l.rows))
                                      : AllocImageBlock16Unfilled(int32_t(l.columns), int32_t(l.rows));
        if (!block || !ReadFileBytes(offset + k * frameBytes, frameBytes, block->pixels.data()))
            return false;  // read the ordinary way, which fails or succeeds for itself
        FrameRead frame;
        if (bytes) {
            // As Build8 makes them.
            for (uint8_t& value : block->pixels)
                value = uint8_t(byteMask.Apply(value));
            frame.image = MCImage::FromBlock(std::move(block));
            if (MCImageHeader* hd = frame.image.GetHeader())
                hd->isMonochrome1 = s.photometric == Photometric::Mono1 ? 1 : 0;
            frame.lo = 0;
            frame.hi = 255;
        } else {
            frame.image = MaskGrey16(*this, s, std::move(block), InPlace16{}, frame.lo, frame.hi);
        }
        if (frame.image.IsEmpty())
            return false;
        read.push_back(std::move(frame));
    }
    m_framesRead = std::move(read);
    return true;
}
