#include "imaging/TiffGreyReader.h"

#include "imaging/DecodeWeight.h"
#include "imaging/MCImage.h"
#include "imaging/PictureWeight.h"

#include <libdeflate.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace
{
constexpr std::uint32_t kNone = 1, kLzw = 5, kDeflate = 8, kAdobeDeflate = 32946, kPackBits = 32773, kZstd = 50000,
                        kLzma = 34925;
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::uint64_t AddCapped(std::uint64_t a, std::uint64_t b)
{
    return a > kMax - b ? kMax : a + b;
}

std::uint64_t MulCapped(std::uint64_t a, std::uint64_t b)
{
    return b != 0 && a > kMax / b ? kMax : a * b;
}

std::uint64_t CeilBytes(std::uint64_t bits)
{
    return bits / 8 + (bits % 8 != 0 ? 1 : 0);
}

QString Megabytes(std::uint64_t bytes)
{
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1);
}

class MemorySource : public TiffSource
{
public:
    MemorySource(const std::uint8_t* bytes, std::uint64_t size) : m_bytes(bytes), m_size(size) {}
    std::uint64_t Size() const override { return m_size; }
    bool Read(std::uint64_t offset, std::uint64_t count, std::uint8_t* out) override
    {
        if (!Holds(offset, count))
            return false;
        if (count > 0)
            std::memcpy(out, m_bytes + offset, std::size_t(count));
        return true;
    }
    const std::uint8_t* InPlace(std::uint64_t offset, std::uint64_t count) const override
    {
        return Holds(offset, count) ? m_bytes + offset : nullptr;
    }

private:
    bool Holds(std::uint64_t offset, std::uint64_t count) const { return offset <= m_size && count <= m_size - offset; }
    const std::uint8_t* m_bytes;
    std::uint64_t m_size;
};

// Numbers of `bytes` bytes in the file's byte order.
std::uint64_t Number(const std::uint8_t* p, int bytes, bool little)
{
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= std::uint64_t(p[i]) << (little ? 8 * i : 8 * (bytes - 1 - i));
    return v;
}

// Bytes of one value of a TIFF field type that holds whole numbers; 0 for the rest.
int TypeBytes(std::uint32_t type)
{
    switch (type) {
    case 1: return 1;   // BYTE
    case 3: return 2;   // SHORT
    case 4: return 4;   // LONG
    case 13: return 4;  // IFD
    case 16: return 8;  // LONG8
    case 18: return 8;  // IFD8
    default: return 0;
    }
}

struct Entry
{
    bool present = false;
    std::uint32_t type = 0;
    std::uint64_t count = 0;
    std::array<std::uint8_t, 8> field{};  // the value field as stored: 4 bytes, or 8 in a BigTIFF
};

// The first `n` elements of a whole-number entry, as stored, inline or where the field points:
// false when the entry holds fewer or its values lie outside the file.
bool ReadElements(TiffSource& source, const Entry& e, bool little, int fieldBytes, std::uint64_t n,
                  std::vector<std::uint8_t>& raw, int& size)
{
    size = TypeBytes(e.type);
    if (!e.present || size == 0 || n > e.count)
        return false;
    const std::uint64_t bytes = MulCapped(n, std::uint64_t(size));
    if (bytes > source.Size())
        return false;
    try {
        raw.resize(std::size_t(bytes));
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (MulCapped(e.count, std::uint64_t(size)) <= std::uint64_t(fieldBytes)) {
        std::memcpy(raw.data(), e.field.data(), std::size_t(bytes));
        return true;
    }
    return source.Read(Number(e.field.data(), fieldBytes, little), bytes, raw.data());
}

// The first value of a whole-number entry, or the fallback when it has none.
std::uint64_t FirstOr(TiffSource& source, const Entry& e, bool little, int fieldBytes, std::uint64_t fallback)
{
    std::vector<std::uint8_t> raw;
    int size = 0;
    return e.present && e.count > 0 && ReadElements(source, e, little, fieldBytes, 1, raw, size)
        ? Number(raw.data(), size, little)
        : fallback;
}

// Each byte's bits in the other order, for pictures stored least significant bit first.
constexpr std::array<std::uint8_t, 256> kReversedBits = [] {
    std::array<std::uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        int r = 0;
        for (int b = 0; b < 8; ++b)
            r |= ((i >> b) & 1) << (7 - b);
        table[std::size_t(i)] = std::uint8_t(r);
    }
    return table;
}();

void ReverseBits(std::uint8_t* data, std::uint64_t count)
{
    for (std::uint64_t i = 0; i < count; ++i)
        data[i] = kReversedBits[data[i]];
}

// TIFF's LZW: codes of 9 to 12 bits, most significant bit first, the width growing one code early.
// Each code's string lies in what was already decoded (the string before it and the first byte
// after), so the table holds where, and one table serves every piece of a picture.
class LzwDecoder
{
public:
    LzwDecoder() : m_table(kCodes) {}

    // Fills `want` bytes; false when the data ends before, is broken, or is of the old bit order.
    bool Decode(const std::uint8_t* in, std::uint64_t length, std::uint8_t* out, std::uint64_t want)
    {
        if (length >= 2 && in[0] == 0 && (in[1] & 1) != 0)
            return false;
        std::uint64_t bits = 0;
        int held = 0;
        std::uint64_t at = 0, pos = 0;
        int width = 9, next = kFirstFree;
        bool first = true;
        std::uint64_t previousAt = 0, previousLength = 0;
        while (pos < want) {
            if (held < width) {
                while (held <= 56 && at < length) {
                    bits = bits << 8 | in[at++];
                    held += 8;
                }
                if (held < width)
                    return false;
            }
            const int code = int(bits >> (held - width)) & ((1 << width) - 1);
            held -= width;
            if (code == kClear) {
                width = 9;
                next = kFirstFree;
                first = true;
                continue;
            }
            if (code == kEnd)
                return false;
            if (first) {
                if (code > 255)
                    return false;
                out[pos] = std::uint8_t(code);
                previousAt = pos++;
                previousLength = 1;
                first = false;
                continue;
            }
            if (code > next)
                return false;
            const std::uint64_t room = want - pos;
            std::uint64_t length1 = 1;
            if (code < 256) {
                out[pos] = std::uint8_t(code);
            } else if (code < next) {
                const Code& c = m_table[std::size_t(code)];
                length1 = c.length;
                if (room >= kCodes + 16)
                    CopyWithSlack(out + pos, out + c.at, length1);
                else
                    Copy(out + pos, out + c.at, std::min<std::uint64_t>(length1, room));
            } else {
                // The string before and its own first byte, which the copy reaches as it goes.
                length1 = previousLength + 1;
                const std::uint64_t n = std::min<std::uint64_t>(length1, room);
                for (std::uint64_t k = 0; k < n; ++k)
                    out[pos + k] = out[previousAt + k];
            }
            if (next < kCodes) {
                m_table[std::size_t(next)] = {previousAt, std::uint32_t(previousLength + 1)};
                ++next;
                if (next >= (1 << width) - 1 && width < 12)
                    ++width;
            }
            previousAt = pos;
            previousLength = length1;
            pos += std::min(length1, room);
        }
        return true;
    }

private:
    static constexpr int kClear = 256, kEnd = 257, kFirstFree = 258, kCodes = 4096;
    struct Code
    {
        std::uint64_t at = 0;
        std::uint32_t length = 0;
    };
    static void Copy(std::uint8_t* to, const std::uint8_t* from, std::uint64_t n)
    {
        if (n <= 8) {
            for (std::uint64_t k = 0; k < n; ++k)
                to[k] = from[k];
        } else {
            std::memcpy(to, from, std::size_t(n));
        }
    }
    // The string in steps of 16 bytes, the last step running past its end into bytes that later
    // codes write (the caller leaves room for it). Each step is read whole before it is written: a
    // step that reaches the string being written reads only what lies beyond the string's end.
    static void CopyWithSlack(std::uint8_t* to, const std::uint8_t* from, std::uint64_t n)
    {
        for (std::uint64_t k = 0; k < n; k += 16) {
            std::uint8_t step[16];
            std::memcpy(step, from + k, 16);
            std::memcpy(to + k, step, 16);
        }
    }
    std::vector<Code> m_table;
};

// zlib's stream (Deflate); fills `want` bytes. A stream that makes exactly that many is decoded
// whole by libdeflate, at twice zlib's speed; one that makes more (a piece the picture does not
// reach through) by zlib, which stops there. One of each serves every piece.
class DeflateDecoder
{
public:
    ~DeflateDecoder()
    {
        if (m_ready)
            inflateEnd(&m_z);
        if (m_whole != nullptr)
            libdeflate_free_decompressor(m_whole);
    }
    bool Decode(const std::uint8_t* in, std::uint64_t length, std::uint8_t* out, std::uint64_t want)
    {
        if (m_whole == nullptr)
            m_whole = libdeflate_alloc_decompressor();
        if (m_whole != nullptr) {
            std::size_t made = 0;
            const libdeflate_result result =
                libdeflate_zlib_decompress(m_whole, in, std::size_t(length), out, std::size_t(want), &made);
            if (result == LIBDEFLATE_SUCCESS)
                return made == want;
            if (result != LIBDEFLATE_INSUFFICIENT_SPACE)
                return false;
        }
        if (!m_ready) {
            m_z = z_stream{};
            if (inflateInit(&m_z) != Z_OK)
                return false;
            m_ready = true;
        } else if (inflateReset(&m_z) != Z_OK) {
            return false;
        }
        std::uint64_t taken = 0, given = 0;
        while (given < want) {
            const uInt inChunk = uInt(std::min<std::uint64_t>(length - taken, UINT_MAX));
            const uInt outChunk = uInt(std::min<std::uint64_t>(want - given, UINT_MAX));
            m_z.next_in = const_cast<Bytef*>(in + taken);
            m_z.avail_in = inChunk;
            m_z.next_out = out + given;
            m_z.avail_out = outChunk;
            const int result = inflate(&m_z, Z_NO_FLUSH);
            taken += inChunk - m_z.avail_in;
            given += outChunk - m_z.avail_out;
            if (result == Z_STREAM_END || result != Z_OK || (m_z.avail_in == inChunk && m_z.avail_out == outChunk))
                break;
        }
        return given == want;
    }

private:
    z_stream m_z{};
    bool m_ready = false;
    libdeflate_decompressor* m_whole = nullptr;
};

// PackBits runs; fills `want` bytes, a run beyond them cut short.
bool DecodePackBits(const std::uint8_t* in, std::uint64_t length, std::uint8_t* out, std::uint64_t want)
{
    std::uint64_t at = 0, pos = 0;
    while (pos < want && at < length) {
        const int n = int(std::int8_t(in[at++]));
        if (n >= 0) {
            const std::uint64_t count = std::uint64_t(n) + 1;
            if (count > length - at)
                return false;
            const std::uint64_t kept = std::min(count, want - pos);
            std::memcpy(out + pos, in + at, std::size_t(kept));
            at += count;
            pos += kept;
        } else if (n != -128) {
            if (at >= length)
                return false;
            const std::uint64_t kept = std::min(std::uint64_t(1 - n), want - pos);
            std::memset(out + pos, in[at++], std::size_t(kept));
            pos += kept;
        }
    }
    return pos == want;
}

// ZSTD frames, decoded as a stream so that it stops at `want` bytes. One context serves every piece;
// its window is held to 64 MiB.
class ZstdDecoder
{
public:
    ~ZstdDecoder() { ZSTD_freeDCtx(m_context); }
    bool Decode(const std::uint8_t* in, std::uint64_t length, std::uint8_t* out, std::uint64_t want)
    {
        if (m_context == nullptr) {
            m_context = ZSTD_createDCtx();
            if (m_context == nullptr || ZSTD_isError(ZSTD_DCtx_setParameter(m_context, ZSTD_d_windowLogMax, 26)))
                return false;
        } else if (ZSTD_isError(ZSTD_DCtx_reset(m_context, ZSTD_reset_session_only))) {
            return false;
        }
        ZSTD_inBuffer input{in, std::size_t(length), 0};
        ZSTD_outBuffer output{out, std::size_t(want), 0};
        while (output.pos < output.size) {
            const std::size_t before = input.pos + output.pos;
            const std::size_t result = ZSTD_decompressStream(m_context, &output, &input);
            if (ZSTD_isError(result) || result == 0 || input.pos + output.pos == before)
                break;
        }
        return output.pos == output.size;
    }

private:
    ZSTD_DCtx* m_context = nullptr;
};

// LZMA in the .xz container, as TIFF stores it; fills `want` bytes. One stream serves every piece
// (its dictionary is kept while pieces ask for the same size); the decoder may use 80 MiB at most.
class LzmaDecoder
{
public:
    static constexpr std::uint64_t kMemoryLimit = std::uint64_t(80) << 20;
    ~LzmaDecoder() { lzma_end(&m_stream); }
    // False when the data is broken or short; `tooLarge` when it asks for more memory than the limit.
    bool Decode(const std::uint8_t* in, std::uint64_t length, std::uint8_t* out, std::uint64_t want, bool& tooLarge)
    {
        if (lzma_stream_decoder(&m_stream, kMemoryLimit, 0) != LZMA_OK)
            return false;
        m_stream.next_in = in;
        m_stream.avail_in = std::size_t(length);
        m_stream.next_out = out;
        m_stream.avail_out = std::size_t(want);
        while (m_stream.avail_out > 0) {
            const lzma_ret result = lzma_code(&m_stream, LZMA_FINISH);
            if (result == LZMA_MEMLIMIT_ERROR)
                tooLarge = true;
            if (result != LZMA_OK)
                break;
        }
        return m_stream.avail_out == 0;
    }

private:
    lzma_stream m_stream = LZMA_STREAM_INIT;
};

// Horizontal differencing undone: each 16-bit sample of a row after the first of its channel adds
// the one before it in the channel, for the first `samples` samples of each row.
template <bool Little>
void UndoPredictor16Of(std::uint8_t* data, std::uint64_t rows, std::uint64_t rowBytes, std::uint64_t samples,
                       std::uint64_t channels)
{
    for (std::uint64_t y = 0; y < rows; ++y) {
        std::uint8_t* row = data + y * rowBytes;
        for (std::uint64_t s = channels; s < samples; ++s) {
            std::uint8_t* p = row + 2 * s;
            const std::uint8_t* q = p - 2 * channels;
            const std::uint32_t sum = Little ? (std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8)
                    + (std::uint32_t(q[0]) | std::uint32_t(q[1]) << 8)
                                             : (std::uint32_t(p[1]) | std::uint32_t(p[0]) << 8)
                    + (std::uint32_t(q[1]) | std::uint32_t(q[0]) << 8);
            p[Little ? 0 : 1] = std::uint8_t(sum & 0xFF);
            p[Little ? 1 : 0] = std::uint8_t((sum >> 8) & 0xFF);
        }
    }
}

void UndoPredictor16(std::uint8_t* data, std::uint64_t rows, std::uint64_t rowBytes, std::uint64_t samples,
                     std::uint64_t channels, bool little)
{
    if (little)
        UndoPredictor16Of<true>(data, rows, rowBytes, samples, channels);
    else
        UndoPredictor16Of<false>(data, rows, rowBytes, samples, channels);
}

// How the picture's pixels lie in the file and how its samples become the picture's values.
struct Layout
{
    std::uint64_t width = 0, height = 0;
    std::uint32_t bits = 16;
    std::uint64_t pixelBits = 16;  // of a pixel in a row of a piece: its samples of the first plane
    std::uint64_t channels = 1;    // samples a pixel in a row of a piece
    bool tiled = false;
    std::uint64_t pieceWidth = 0, pieceHeight = 0, across = 1, down = 0, rowBytes = 0;
    bool little = true, compressed = false, reverseBits = false, isSigned = false, invert = false;
    std::uint32_t compression = kNone;
    std::uint32_t predictor = 1;
    // Where each piece starts and, for compressed ones, how many bytes it takes.
    std::vector<std::uint8_t> offsets, counts;
    int offsetSize = 4, countSize = 4;
    bool afterDirectory = false;  // no offsets: one strip right after the directory
    std::uint64_t afterDirectoryAt = 0;

    std::uint64_t Pieces() const { return across * down; }
    // Pieces of the picture's width whose samples are one 16-bit value a pixel: their inside rows
    // are the picture's rows as they stand.
    bool Direct() const { return pieceWidth == width && pixelBits == 16; }
};

// One piece's place in the picture and how far its decoding goes: through the last pixel the
// picture takes from it.
struct Piece
{
    std::uint64_t left = 0, top = 0, rows = 0, columns = 0;
    std::uint64_t stopBytes = 0;
};

Piece PieceAt(const Layout& layout, std::uint64_t i)
{
    Piece piece;
    piece.left = (i % layout.across) * layout.pieceWidth;
    piece.top = (i / layout.across) * layout.pieceHeight;
    piece.rows = std::min(layout.pieceHeight, layout.height - piece.top);
    piece.columns = std::min(layout.pieceWidth, layout.width - piece.left);
    piece.stopBytes = AddCapped(MulCapped(piece.rows - 1, layout.rowBytes),
                                CeilBytes(MulCapped(piece.columns, layout.pixelBits)));
    return piece;
}

struct Span
{
    std::uint64_t offset = 0, count = 0;
};

// Where piece i's bytes lie in the file: the stream of a compressed piece (cut at the file's end),
// the rows of an uncompressed strip, or a whole uncompressed tile. False when they are not there.
bool SpanOf(const Layout& layout, std::uint64_t i, const Piece& piece, std::uint64_t fileSize, Span& span)
{
    span.offset = layout.afterDirectory ? layout.afterDirectoryAt
                                        : Number(layout.offsets.data() + i * std::uint64_t(layout.offsetSize),
                                                 layout.offsetSize, layout.little);
    if (span.offset > fileSize)
        return false;
    if (layout.compressed) {
        const std::uint64_t left = fileSize - span.offset;
        span.count = layout.counts.empty()
            ? left
            : std::min(left, Number(layout.counts.data() + i * std::uint64_t(layout.countSize), layout.countSize,
                                    layout.little));
        return true;
    }
    span.count = MulCapped(layout.tiled ? layout.pieceHeight : piece.rows, layout.rowBytes);
    return span.count <= fileSize - span.offset;
}

// The samples of rows of a piece as the picture's 16-bit little-endian values: the first sample of
// each pixel, white as white, the sign carried into 16 bits.
template <int Bits, bool Little>
void PlaceRowsOf(const std::uint8_t* data, std::uint64_t rowBytes, std::uint64_t rows, std::uint64_t columns,
                 const Layout& layout, std::uint8_t* out, std::uint64_t outStride)
{
    const std::uint32_t flip = layout.invert ? (Bits == 16 ? 0xFFFFu : 0xFFFu) : 0u;
    const bool extend = Bits == 12 && layout.isSigned;
    const std::uint64_t step = layout.pixelBits;
    for (std::uint64_t y = 0; y < rows; ++y) {
        const std::uint8_t* in = data + y * rowBytes;
        std::uint8_t* d = out + y * outStride;
        if (Bits == 16 && Little && flip == 0 && step == 16) {
            std::memcpy(d, in, std::size_t(columns * 2));
            continue;
        }
        for (std::uint64_t x = 0; x < columns; ++x) {
            std::uint32_t v;
            if (Bits == 16) {
                const std::uint8_t* p = in + x * (step / 8);
                v = Little ? std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 : std::uint32_t(p[0]) << 8 | p[1];
            } else {
                // 12-bit samples are packed most significant bit first, whatever the byte order.
                const std::uint64_t bit = x * step;
                const std::uint8_t* p = in + bit / 8;
                v = bit % 8 == 0 ? (std::uint32_t(p[0]) << 4 | p[1] >> 4) : (std::uint32_t(p[0] & 0x0F) << 8 | p[1]);
            }
            v ^= flip;
            if (extend && (v & 0x800) != 0)
                v |= 0xF000;
            d[2 * x] = std::uint8_t(v & 0xFF);
            d[2 * x + 1] = std::uint8_t((v >> 8) & 0xFF);
        }
    }
}

void PlaceRows(const std::uint8_t* data, std::uint64_t rowBytes, std::uint64_t rows, std::uint64_t columns,
               const Layout& layout, std::uint8_t* out, std::uint64_t outStride)
{
    if (layout.bits == 12)
        PlaceRowsOf<12, true>(data, rowBytes, rows, columns, layout, out, outStride);
    else if (layout.little)
        PlaceRowsOf<16, true>(data, rowBytes, rows, columns, layout, out, outStride);
    else
        PlaceRowsOf<16, false>(data, rowBytes, rows, columns, layout, out, outStride);
}

// Rows that already stand in the picture in the file's 16-bit form made its values, in place.
void FixInPlace(std::uint8_t* data, std::uint64_t count, const Layout& layout, bool reverseBits)
{
    if (reverseBits)
        ReverseBits(data, count);
    if (!layout.little || layout.invert) {
        const std::uint16_t flip = layout.invert ? 0xFFFF : 0x0000;
        const bool swap = !layout.little;
        for (std::uint64_t i = 0; i + 1 < count; i += 2) {
            std::uint16_t v;
            std::memcpy(&v, data + i, 2);
            v = std::uint16_t((swap ? std::uint16_t(v << 8 | v >> 8) : v) ^ flip);
            std::memcpy(data + i, &v, 2);
        }
    }
}

QString PiecesName(const Layout& layout)
{
    return layout.tiled ? QStringLiteral("its %1 x %2 tiles").arg(layout.pieceWidth).arg(layout.pieceHeight)
                        : QStringLiteral("its strips of %1 rows").arg(layout.pieceHeight);
}

// Uncompressed rows read from a file are taken in batches of about this many bytes.
constexpr std::uint64_t kRowBatchBytes = std::uint64_t(1) << 20;
} // namespace

bool TiffGreyReaderTakes(const TiffGreyKind& kind)
{
    const bool compression = kind.compression == kNone || kind.compression == kLzw || kind.compression == kDeflate
        || kind.compression == kAdobeDeflate || kind.compression == kPackBits || kind.compression == kZstd
        || kind.compression == kLzma;
    return kind.samples >= 1 && kind.photometric <= 1 && (kind.bits == 12 || kind.bits == 16) && compression;
}

TiffGreyResult ReadTiffGrey(const std::uint8_t* bytes, std::uint64_t size, TiffGreyScope scope,
                            std::uint64_t maxPixels, const std::atomic<bool>* stop)
{
    if (bytes == nullptr)
        return {};
    MemorySource source(bytes, size);
    return ReadTiffGrey(source, scope, maxPixels, stop);
}

TiffGreyResult ReadTiffGrey(TiffSource& source, TiffGreyScope scope, std::uint64_t maxPixels,
                            const std::atomic<bool>* stop)
{
    TiffGreyResult result;
    const std::uint64_t size = source.Size();
    std::uint8_t header[16] = {};
    if (size < 8 || !source.Read(0, std::min<std::uint64_t>(size, 16), header))
        return result;
    const bool little = header[0] == 'I' && header[1] == 'I';
    if (!little && !(header[0] == 'M' && header[1] == 'M'))
        return result;
    const std::uint64_t version = Number(header + 2, 2, little);
    const bool big = version == 43;
    if (version != 42 && !(big && size >= 16 && Number(header + 4, 2, little) == 8 && Number(header + 6, 2, little) == 0))
        return result;
    if (scope == TiffGreyScope::LittleEndianUncompressed && (!little || big))
        return result;
    const int fieldBytes = big ? 8 : 4;
    const std::uint64_t ifd = big ? Number(header + 8, 8, little) : Number(header + 4, 4, little);
    const std::uint64_t directory = ifd != 0 ? ifd : 8;
    std::uint8_t countBytes[8] = {};
    if (!source.Read(directory, big ? 8 : 2, countBytes))
        return result;
    const std::uint64_t entries = Number(countBytes, big ? 8 : 2, little);
    const std::uint64_t entryBytes = big ? 20 : 12;
    if (entries == 0 || entries > 65535)
        return result;
    const std::uint64_t entriesAt = directory + (big ? 8 : 2);
    std::vector<std::uint8_t> table(std::size_t(entries * entryBytes + std::uint64_t(fieldBytes)));
    // The entries and the next directory's offset after them.
    if (!source.Read(entriesAt, table.size(), table.data()))
        return result;
    Entry width, height, bitsPerSample, compression, photometric, samplesPerPixel, rowsPerStrip, predictor;
    Entry stripOffsets, stripCounts, tileWidth, tileHeight, tileOffsets, tileCounts, sampleFormat, fillOrder, planar;
    for (std::uint64_t i = 0; i < entries; ++i) {
        const std::uint8_t* at = table.data() + i * entryBytes;
        Entry e;
        e.present = true;
        e.type = std::uint32_t(Number(at + 2, 2, little));
        e.count = Number(at + 4, big ? 8 : 4, little);
        std::memcpy(e.field.data(), at + (big ? 12 : 8), std::size_t(fieldBytes));
        switch (Number(at, 2, little)) {
        case 256: width = e; break;
        case 257: height = e; break;
        case 258: bitsPerSample = e; break;
        case 259: compression = e; break;
        case 262: photometric = e; break;
        case 266: fillOrder = e; break;
        case 273: stripOffsets = e; break;
        case 277: samplesPerPixel = e; break;
        case 278: rowsPerStrip = e; break;
        case 279: stripCounts = e; break;
        case 284: planar = e; break;
        case 317: predictor = e; break;
        case 322: tileWidth = e; break;
        case 323: tileHeight = e; break;
        case 324: tileOffsets = e; break;
        case 325: tileCounts = e; break;
        case 339: sampleFormat = e; break;
        default: break;
        }
    }
    const auto first = [&](const Entry& e, std::uint64_t fallback) {
        return FirstOr(source, e, little, fieldBytes, fallback);
    };
    const auto small = [](std::uint64_t v) { return std::uint32_t(std::min<std::uint64_t>(v, UINT32_MAX)); };

    const std::uint64_t w = first(width, 0);
    const std::uint64_t h = first(height, 0);
    TiffGreyKind kind;
    kind.bits = small(first(bitsPerSample, 1));
    kind.compression = small(first(compression, kNone));
    kind.samples = small(first(samplesPerPixel, 1));
    kind.photometric = small(first(photometric, 0));
    kind.sampleFormat = small(first(sampleFormat, 1));
    if (w == 0 || h == 0 || !TiffGreyReaderTakes(kind))
        return result;
    const bool asStored = scope == TiffGreyScope::LittleEndianUncompressed;
    if (asStored && kind.compression != kNone)
        return result;

    Layout layout;
    layout.width = w;
    layout.height = h;
    layout.bits = kind.bits;
    layout.little = little;
    layout.compression = kind.compression;
    layout.compressed = kind.compression != kNone;
    // Integers, signed or not (a sample of no stated kind is read as unsigned).
    if (kind.sampleFormat == 3) {
        result.refusal = QStringLiteral("its %1-bit floating-point TIFF samples cannot be read: whole-number samples "
                                        "can")
                             .arg(kind.bits);
        return result;
    }
    if (kind.sampleFormat != 1 && kind.sampleFormat != 2 && kind.sampleFormat != 4) {
        result.refusal = QStringLiteral("its %1-bit TIFF samples of sample format %2 cannot be read: whole-number "
                                        "samples can")
                             .arg(kind.bits)
                             .arg(kind.sampleFormat);
        return result;
    }
    layout.isSigned = kind.sampleFormat == 2 && !asStored;
    layout.invert = kind.photometric == 0 && !asStored;
    layout.reverseBits = first(fillOrder, 1) == 2 && !asStored;
    // Differencing belongs to the coders that take a predictor; the others ignore the field.
    layout.predictor = kind.compression == kLzw || kind.compression == kDeflate || kind.compression == kAdobeDeflate
            || kind.compression == kZstd || kind.compression == kLzma
        ? small(first(predictor, 1))
        : 1;
    if (layout.predictor != 1 && !(layout.predictor == 2 && kind.bits == 16)) {
        result.refusal = QStringLiteral("its %1-bit TIFF samples are read with no predictor%2, not with predictor %3")
                             .arg(kind.bits)
                             .arg(kind.bits == 16 ? QStringLiteral(" or horizontal differencing") : QString())
                             .arg(layout.predictor);
        return result;
    }
    // Samples of one pixel side by side, or each in a plane of its own (only the first is read).
    const bool separate = kind.samples > 1 && first(planar, 1) == 2;
    layout.channels = separate ? 1 : kind.samples;
    layout.pixelBits = std::uint64_t(kind.bits) * layout.channels;

    // The picture as kept, weighed before anything else is reckoned of it.
    const std::uint64_t pictureBytes = DecodedBytesOf(w, h, 2);
    const PictureWeight weight = WeighPicture(w, h, 2, size);
    if (!weight.Answers()) {
        result.refusal = weight.Refusal();
        return result;
    }
    if (w > std::uint64_t(INT32_MAX) || h > std::uint64_t(INT32_MAX)) {
        result.refusal = QStringLiteral("its %1 x %2 picture is beyond the largest the viewer keeps").arg(w).arg(h);
        return result;
    }
    result.refusal = PixelBudgetRefusal(w, h, maxPixels);
    if (!result.refusal.isEmpty())
        return result;

    const std::uint64_t directoryEnd = entriesAt + entries * entryBytes;
    layout.tiled = tileWidth.present && tileHeight.present && tileOffsets.present;
    Entry offsets, counts;
    if (layout.tiled) {
        layout.pieceWidth = first(tileWidth, 0);
        layout.pieceHeight = first(tileHeight, 0);
        if (layout.pieceWidth == 0 || layout.pieceHeight == 0)
            return result;
        layout.across = w / layout.pieceWidth + (w % layout.pieceWidth != 0 ? 1 : 0);
        layout.down = h / layout.pieceHeight + (h % layout.pieceHeight != 0 ? 1 : 0);
        offsets = tileOffsets;
        counts = tileCounts;
    } else {
        layout.pieceWidth = w;
        // No strip offsets: the pixels follow the directory, in one strip.
        layout.afterDirectory = !stripOffsets.present || stripOffsets.count == 0;
        layout.afterDirectoryAt = directoryEnd + std::uint64_t(fieldBytes);
        std::uint64_t rows = first(rowsPerStrip, h);
        if (rows == 0 || rows > h || layout.afterDirectory || stripOffsets.count == 1)
            rows = h;
        layout.pieceHeight = rows;
        layout.down = h / rows + (h % rows != 0 ? 1 : 0);
        offsets = stripOffsets;
        counts = stripCounts;
        if (layout.afterDirectory && layout.compressed)
            return result;
    }
    // A row of a piece starts at a whole byte: 12-bit samples take a byte and a half, rounded up.
    layout.rowBytes = CeilBytes(MulCapped(layout.pieceWidth, layout.pixelBits));
    const std::uint64_t pieceCount = layout.Pieces();
    if (!layout.afterDirectory) {
        if (!ReadElements(source, offsets, little, fieldBytes, pieceCount, layout.offsets, layout.offsetSize))
            return result;
        if (layout.compressed && counts.present
            && !ReadElements(source, counts, little, fieldBytes, pieceCount, layout.counts, layout.countSize))
            return result;
    }

    // An uncompressed tile is its samples as they stand: one larger than the whole file is a size
    // no file of these bytes holds.
    const std::uint64_t tileBytes = MulCapped(layout.pieceHeight, layout.rowBytes);
    if (!layout.compressed && layout.tiled && tileBytes > size) {
        result.refusal = QStringLiteral("its uncompressed %1 x %2 tiles would take %3 MB each, far more than its %4 "
                                        "bytes can hold")
                             .arg(layout.pieceWidth)
                             .arg(layout.pieceHeight)
                             .arg(Megabytes(tileBytes))
                             .arg(size);
        return result;
    }

    // What decoding every piece makes (through the last pixel the picture takes from it) and takes
    // in, and what is held beside the picture for it, all weighed before any piece is decoded.
    const bool direct = layout.Direct();
    const bool inPlace = source.InPlace(0, size) != nullptr;
    std::uint64_t made = 0, taken = 0, largestBuffer = 0, largestStream = 0;
    for (std::uint64_t i = 0; i < pieceCount; ++i) {
        const Piece piece = PieceAt(layout, i);
        Span span;
        if (!SpanOf(layout, i, piece, size, span))
            return result;
        made = AddCapped(made, piece.stopBytes);
        if (layout.compressed) {
            taken = AddCapped(taken, span.count);
            if (!inPlace || layout.reverseBits)
                largestStream = std::max(largestStream, span.count);
            if (!direct)
                largestBuffer = std::max(largestBuffer, piece.stopBytes);
        } else if (!direct && (!inPlace || layout.reverseBits)) {
            largestBuffer = std::max(largestBuffer, std::min(piece.stopBytes, std::max(kRowBatchBytes, layout.rowBytes)));
        }
    }
    const std::uint64_t held =
        AddCapped(AddCapped(layout.offsets.size(), layout.counts.size()), AddCapped(largestBuffer, largestStream));
    result.weighedBytes =
        AddCapped(AddCapped(std::max(pictureBytes, made), taken > size ? taken - size : 0), held);
    if (!FileAnswersForDecoded(result.weighedBytes, size)) {
        result.refusal = QStringLiteral("%1 would take %2 MB to decode for its %3 x %4 picture, far more than its %5 "
                                        "bytes can hold")
                             .arg(PiecesName(layout))
                             .arg(Megabytes(result.weighedBytes))
                             .arg(w)
                             .arg(h)
                             .arg(size);
        return result;
    }

    std::vector<std::uint8_t> buffer, stream;
    try {
        buffer.resize(std::size_t(largestBuffer));
        stream.resize(std::size_t(largestStream));
    } catch (const std::bad_alloc&) {
        return result;
    }
    LzwDecoder lzw;
    DeflateDecoder deflate;
    ZstdDecoder zstd;
    LzmaDecoder lzma;
    bool lzmaTooLarge = false;

    const std::uint64_t outStride = w * 2;
    bool whole = true;
    MCImage image = MCImage::FromPixelWriter(16, std::int32_t(w), std::int32_t(h), layout.isSigned, [&](std::uint8_t* out) {
        for (std::uint64_t i = 0; i < pieceCount && whole; ++i) {
            if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
                result.stopped = true;
                whole = false;
                break;
            }
            const Piece piece = PieceAt(layout, i);
            Span span;
            whole = SpanOf(layout, i, piece, size, span);
            if (!whole)
                break;
            std::uint8_t* place = out + piece.top * outStride + piece.left * 2;
            if (!layout.compressed) {
                if (direct) {
                    whole = source.Read(span.offset, piece.stopBytes, place);
                    if (whole)
                        FixInPlace(place, piece.stopBytes, layout, layout.reverseBits);
                } else if (inPlace && !layout.reverseBits) {
                    PlaceRows(source.InPlace(span.offset, piece.stopBytes), layout.rowBytes, piece.rows, piece.columns,
                              layout, place, outStride);
                } else {
                    // Rows in batches, each read only through the last pixel the picture takes.
                    const std::uint64_t batch = std::max<std::uint64_t>(1, kRowBatchBytes / layout.rowBytes);
                    for (std::uint64_t y = 0; y < piece.rows && whole; y += batch) {
                        const std::uint64_t rows = std::min(batch, piece.rows - y);
                        const std::uint64_t bytes = (rows - 1) * layout.rowBytes
                            + CeilBytes(piece.columns * layout.pixelBits);
                        whole = source.Read(span.offset + y * layout.rowBytes, bytes, buffer.data());
                        if (!whole)
                            break;
                        if (layout.reverseBits)
                            ReverseBits(buffer.data(), bytes);
                        PlaceRows(buffer.data(), layout.rowBytes, rows, piece.columns, layout, place + y * outStride,
                                  outStride);
                    }
                }
                result.decodedBytes += piece.stopBytes;
                continue;
            }
            // The stream, its bits put in order first when it was stored least significant bit first.
            const std::uint8_t* in = layout.reverseBits ? nullptr : source.InPlace(span.offset, span.count);
            if (in == nullptr) {
                whole = source.Read(span.offset, span.count, stream.data());
                if (!whole)
                    break;
                if (layout.reverseBits)
                    ReverseBits(stream.data(), span.count);
                in = stream.data();
            }
            std::uint8_t* into = direct ? place : buffer.data();
            const std::uint64_t want = piece.stopBytes;
            switch (layout.compression) {
            case kLzw: whole = lzw.Decode(in, span.count, into, want); break;
            case kPackBits: whole = DecodePackBits(in, span.count, into, want); break;
            case kZstd: whole = zstd.Decode(in, span.count, into, want); break;
            case kLzma: whole = lzma.Decode(in, span.count, into, want, lzmaTooLarge); break;
            default: whole = deflate.Decode(in, span.count, into, want); break;
            }
            if (!whole)
                break;
            result.decodedBytes += want;
            if (layout.predictor == 2)
                UndoPredictor16(into, piece.rows, layout.rowBytes, piece.columns * layout.channels, layout.channels,
                                little);
            if (direct)
                FixInPlace(into, want, layout, false);
            else
                PlaceRows(into, layout.rowBytes, piece.rows, piece.columns, layout, place, outStride);
        }
        // The writer leaves no byte unwritten, even of a picture given up.
        if (!whole)
            std::memset(out, 0, std::size_t(w * h * 2));
    });
    if (lzmaTooLarge)
        result.refusal = QStringLiteral("its LZMA coding asks for more than the %1 MB the viewer gives its decoder")
                             .arg(LzmaDecoder::kMemoryLimit >> 20);
    if (image.IsEmpty() || !whole)
        return result;
    result.image = std::make_unique<MCImage>(std::move(image));
    return result;
}
