#include "imaging/TiffGreyReader.h"

#include "imaging/DecodeWeight.h"
#include "imaging/MCImage.h"
#include "imaging/PictureWeight.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace
{
constexpr std::uint32_t kNone = 1, kLzw = 5, kDeflate = 8, kAdobeDeflate = 32946, kPackBits = 32773;

// A TIFF held in memory, every read checked against its size.
class TiffView
{
public:
    TiffView(const std::uint8_t* bytes, std::uint64_t size, bool little) : m_bytes(bytes), m_size(size), m_little(little)
    {
    }
    std::uint64_t Size() const { return m_size; }
    bool Little() const { return m_little; }
    bool Has(std::uint64_t offset, std::uint64_t count) const { return offset <= m_size && count <= m_size - offset; }
    const std::uint8_t* At(std::uint64_t offset) const { return m_bytes + offset; }
    bool U16(std::uint64_t offset, std::uint32_t& v) const
    {
        if (!Has(offset, 2))
            return false;
        const std::uint8_t* p = m_bytes + offset;
        v = m_little ? std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 : std::uint32_t(p[0]) << 8 | std::uint32_t(p[1]);
        return true;
    }
    bool U32(std::uint64_t offset, std::uint32_t& v) const
    {
        if (!Has(offset, 4))
            return false;
        const std::uint8_t* p = m_bytes + offset;
        v = 0;
        for (int i = 0; i < 4; ++i)
            v |= std::uint32_t(p[i]) << (m_little ? 8 * i : 8 * (3 - i));
        return true;
    }

private:
    const std::uint8_t* m_bytes;
    std::uint64_t m_size;
    bool m_little;
};

struct Entry
{
    bool present = false;
    std::uint32_t type = 0;
    std::uint32_t count = 0;
    std::uint64_t field = 0;  // where the entry's value field sits
};

// Element i of a SHORT or LONG entry, inline when the values fit the field's four bytes; a single
// value of another type is read as a LONG.
bool Element(const TiffView& tiff, const Entry& e, std::uint64_t i, std::uint32_t& v)
{
    if (!e.present || i >= e.count)
        return false;
    const std::uint64_t size = e.type == 3 ? 2 : 4;
    std::uint64_t base = e.field;
    if (size * e.count > 4) {
        if (e.type != 3 && e.type != 4)
            return false;
        std::uint32_t pointer = 0;
        if (!tiff.U32(e.field, pointer))
            return false;
        base = pointer;
    }
    return size == 2 ? tiff.U16(base + 2 * i, v) : tiff.U32(base + 4 * i, v);
}

std::uint32_t NumberOr(const TiffView& tiff, const Entry& e, std::uint32_t fallback)
{
    std::uint32_t v = 0;
    return e.present && Element(tiff, e, 0, v) ? v : fallback;
}

// TIFF's LZW: codes of 9 to 12 bits, most significant bit first, the width growing one code early.
// Fills `want` bytes; false when the data ends before, is broken, or is of the old bit order.
bool DecodeLzw(const std::uint8_t* in, std::uint64_t length, std::uint8_t* out, std::uint64_t want)
{
    if (length >= 2 && in[0] == 0 && (in[1] & 1) != 0)
        return false;
    constexpr int kClear = 256, kEnd = 257, kFirstFree = 258, kCodes = 4096;
    struct Code
    {
        std::uint16_t prefix;
        std::uint16_t length;
        std::uint8_t last;
        std::uint8_t first;
    };
    std::vector<Code> table(kCodes);
    for (int i = 0; i < 256; ++i)
        table[std::size_t(i)] = {0, 1, std::uint8_t(i), std::uint8_t(i)};
    std::uint32_t bits = 0;
    int held = 0;
    std::uint64_t at = 0, pos = 0;
    int width = 9, next = kFirstFree, previous = -1;
    while (pos < want) {
        while (held < width) {
            if (at >= length)
                return false;
            bits = bits << 8 | in[at++];
            held += 8;
        }
        const int code = int(bits >> (held - width)) & ((1 << width) - 1);
        held -= width;
        bits &= (std::uint32_t(1) << held) - 1;
        if (code == kEnd)
            return false;
        if (code == kClear) {
            width = 9;
            next = kFirstFree;
            previous = -1;
            continue;
        }
        if (previous < 0) {
            if (code > 255)
                return false;
            out[pos++] = std::uint8_t(code);
            previous = code;
            continue;
        }
        if (code > next || (code == next && next >= kCodes))
            return false;
        if (next < kCodes) {
            const Code& before = table[std::size_t(previous)];
            const std::uint8_t first = code < next ? table[std::size_t(code)].first : before.first;
            table[std::size_t(next)] = {std::uint16_t(previous), std::uint16_t(before.length + 1), first, before.first};
            ++next;
            if (next >= (1 << width) - 1 && width < 12)
                ++width;
        }
        // The string of the code, written from its end; what lies beyond the strip is dropped.
        const Code* entry = &table[std::size_t(code)];
        const std::uint64_t count = entry->length;
        for (std::uint64_t k = count; k-- > 0;) {
            if (pos + k < want)
                out[pos + k] = entry->last;
            entry = &table[entry->prefix];
        }
        pos += std::min(count, want - pos);
        previous = code;
    }
    return true;
}

// zlib's stream (Deflate); fills `want` bytes.
bool DecodeDeflate(const std::uint8_t* in, std::uint64_t length, std::uint8_t* out, std::uint64_t want)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return false;
    std::uint64_t taken = 0, given = 0;
    bool ended = false;
    while (given < want && !ended) {
        const uInt inChunk = uInt(std::min<std::uint64_t>(length - taken, UINT_MAX));
        const uInt outChunk = uInt(std::min<std::uint64_t>(want - given, UINT_MAX));
        z.next_in = const_cast<Bytef*>(in + taken);
        z.avail_in = inChunk;
        z.next_out = out + given;
        z.avail_out = outChunk;
        const int result = inflate(&z, Z_NO_FLUSH);
        taken += inChunk - z.avail_in;
        given += outChunk - z.avail_out;
        if (result == Z_STREAM_END)
            ended = true;
        else if (result != Z_OK || (z.avail_in == inChunk && z.avail_out == outChunk))
            break;
    }
    inflateEnd(&z);
    return given == want;
}

// PackBits runs; fills `want` bytes.
bool DecodePackBits(const std::uint8_t* in, std::uint64_t length, std::uint8_t* out, std::uint64_t want)
{
    std::uint64_t at = 0, pos = 0;
    while (pos < want && at < length) {
        const int n = int(std::int8_t(in[at++]));
        if (n >= 0) {
            const std::uint64_t count = std::uint64_t(n) + 1;
            if (count > length - at || count > want - pos)
                return false;
            std::memcpy(out + pos, in + at, std::size_t(count));
            at += count;
            pos += count;
        } else if (n != -128) {
            const std::uint64_t count = std::uint64_t(1 - n);
            if (at >= length || count > want - pos)
                return false;
            std::memset(out + pos, in[at++], std::size_t(count));
            pos += count;
        }
    }
    return pos == want;
}

// Horizontal differencing undone: each 16-bit sample of a row after the first adds the one before.
void UndoPredictor16(std::uint8_t* data, std::uint64_t rows, std::uint64_t rowBytes, std::uint64_t width, bool little)
{
    const int lo = little ? 0 : 1, hi = little ? 1 : 0;
    for (std::uint64_t y = 0; y < rows; ++y) {
        std::uint8_t* row = data + y * rowBytes;
        std::uint32_t sum = std::uint32_t(row[lo]) | std::uint32_t(row[hi]) << 8;
        for (std::uint64_t x = 1; x < width; ++x) {
            std::uint8_t* p = row + 2 * x;
            sum = (sum + (std::uint32_t(p[lo]) | std::uint32_t(p[hi]) << 8)) & 0xFFFF;
            p[lo] = std::uint8_t(sum & 0xFF);
            p[hi] = std::uint8_t(sum >> 8);
        }
    }
}

// How the picture's pixels lie in the file: pieces (strips or tiles) of pieceWidth x pieceHeight,
// across x down of them, each row of a piece from a whole byte.
struct Pieces
{
    bool tiled = false;
    std::uint64_t pieceWidth = 0, pieceHeight = 0, across = 1, down = 0, rowBytes = 0;
    Entry offsets, counts;
    bool afterDirectory = false;  // no offsets: one strip right after the directory
    std::uint64_t directoryEnd = 0;
};

QString PiecesRefusal(const Pieces& pieces, std::uint64_t width, std::uint64_t height, std::uint64_t decoded,
                      std::uint64_t fileBytes)
{
    const QString what = pieces.tiled
        ? QStringLiteral("its %1 x %2 tiles").arg(pieces.pieceWidth).arg(pieces.pieceHeight)
        : QStringLiteral("its strips of %1 rows").arg(pieces.pieceHeight);
    return QStringLiteral("%1 would take %2 MB in memory beside its %3 x %4 picture, far more than its %5 bytes can "
                          "hold")
        .arg(what)
        .arg(QString::number(double(decoded) / (1024.0 * 1024.0), 'f', 1))
        .arg(width)
        .arg(height)
        .arg(fileBytes);
}

std::uint64_t AddCapped(std::uint64_t a, std::uint64_t b)
{
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Writes the rows of one decoded piece whose top left pixel is (left, top) into the 16-bit
// little-endian picture rows `out`, cut at the picture's edges.
void PlacePiece(const std::uint8_t* data, const Pieces& pieces, std::uint32_t bits, bool little, std::uint64_t left,
                std::uint64_t top, std::uint64_t width, std::uint64_t height, std::uint8_t* out)
{
    const std::uint64_t rows = std::min(pieces.pieceHeight, height - top);
    const std::uint64_t columns = std::min(pieces.pieceWidth, width - left);
    for (std::uint64_t y = 0; y < rows; ++y) {
        const std::uint8_t* in = data + y * pieces.rowBytes;
        std::uint8_t* d = out + ((top + y) * width + left) * 2;
        if (bits == 16 && little) {
            std::memcpy(d, in, std::size_t(columns * 2));
        } else if (bits == 16) {
            for (std::uint64_t x = 0; x < columns; ++x) {
                d[2 * x] = in[2 * x + 1];
                d[2 * x + 1] = in[2 * x];
            }
        } else {
            // 12-bit samples are packed most significant bit first, whatever the byte order.
            for (std::uint64_t x = 0; x < columns; ++x) {
                const std::uint8_t* p = in + x * 3 / 2;
                const std::uint32_t v = (x & 1) == 0 ? (std::uint32_t(p[0]) << 4 | p[1] >> 4)
                                                     : (std::uint32_t(p[0] & 0x0F) << 8 | p[1]);
                d[2 * x] = std::uint8_t(v & 0xFF);
                d[2 * x + 1] = std::uint8_t(v >> 8);
            }
        }
    }
}
} // namespace

bool TiffGreyReaderTakes(const TiffGreyKind& kind)
{
    const bool compression = kind.compression == kNone || kind.compression == kLzw || kind.compression == kDeflate
        || kind.compression == kAdobeDeflate || kind.compression == kPackBits;
    return kind.samples == 1 && kind.photometric <= 1 && (kind.bits == 12 || kind.bits == 16) && compression;
}

TiffGreyResult ReadTiffGrey(const std::uint8_t* bytes, std::uint64_t size, TiffGreyScope scope, std::uint64_t maxPixels)
{
    TiffGreyResult result;
    if (size < 8 || bytes == nullptr)
        return result;
    const bool little = bytes[0] == 'I' && bytes[1] == 'I';
    if (!little && !(bytes[0] == 'M' && bytes[1] == 'M'))
        return result;
    if (!little && scope == TiffGreyScope::LittleEndianUncompressed)
        return result;
    const TiffView tiff(bytes, size, little);
    std::uint32_t magic = 0, ifd = 0, entries = 0;
    if (!tiff.U16(2, magic) || !tiff.U32(4, ifd) || magic != 42)
        return result;
    const std::uint64_t directory = ifd != 0 ? ifd : 8;
    if (!tiff.U16(directory, entries) || entries == 0)
        return result;
    Entry width, height, bitsPerSample, compression, photometric, samplesPerPixel, rowsPerStrip, predictor;
    Entry stripOffsets, stripCounts, tileWidth, tileHeight, tileOffsets, tileCounts;
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::uint64_t at = directory + 2 + 12 * std::uint64_t(i);
        Entry e;
        std::uint32_t tag = 0;
        if (!tiff.U16(at, tag) || !tiff.U16(at + 2, e.type) || !tiff.U32(at + 4, e.count) || !tiff.Has(at + 8, 4))
            return result;
        e.present = true;
        e.field = at + 8;
        switch (tag) {
        case 256: width = e; break;
        case 257: height = e; break;
        case 258: bitsPerSample = e; break;
        case 259: compression = e; break;
        case 262: photometric = e; break;
        case 273: stripOffsets = e; break;
        case 277: samplesPerPixel = e; break;
        case 278: rowsPerStrip = e; break;
        case 279: stripCounts = e; break;
        case 317: predictor = e; break;
        case 322: tileWidth = e; break;
        case 323: tileHeight = e; break;
        case 324: tileOffsets = e; break;
        case 325: tileCounts = e; break;
        default: break;
        }
    }
    const std::uint64_t directoryEnd = directory + 2 + 12 * std::uint64_t(entries);
    std::uint32_t nextIfd = 0;
    if (!tiff.U32(directoryEnd, nextIfd))
        return result;

    const std::uint64_t w = NumberOr(tiff, width, 0);
    const std::uint64_t h = NumberOr(tiff, height, 0);
    TiffGreyKind kind;
    kind.bits = NumberOr(tiff, bitsPerSample, 1);
    kind.compression = NumberOr(tiff, compression, kNone);
    kind.samples = NumberOr(tiff, samplesPerPixel, 1);
    kind.photometric = NumberOr(tiff, photometric, 0);
    if (w == 0 || h == 0 || w > std::uint64_t(INT32_MAX) || h > std::uint64_t(INT32_MAX) || !TiffGreyReaderTakes(kind))
        return result;
    if (scope == TiffGreyScope::LittleEndianUncompressed && kind.compression != kNone)
        return result;
    const bool compressed = kind.compression != kNone;
    // Differencing belongs to the LZW and Deflate coders; the others ignore the field.
    const std::uint32_t differencing =
        kind.compression == kLzw || kind.compression == kDeflate || kind.compression == kAdobeDeflate
        ? NumberOr(tiff, predictor, 1)
        : 1;
    if (differencing != 1 && !(differencing == 2 && kind.bits == 16)) {
        result.refusal = QStringLiteral("its %1-bit TIFF samples are read with no predictor%2, not with predictor %3")
                             .arg(kind.bits)
                             .arg(kind.bits == 16 ? QStringLiteral(" or horizontal differencing") : QString())
                             .arg(differencing);
        return result;
    }

    Pieces pieces;
    pieces.tiled = tileWidth.present && tileHeight.present && tileOffsets.present;
    if (pieces.tiled) {
        pieces.pieceWidth = NumberOr(tiff, tileWidth, 0);
        pieces.pieceHeight = NumberOr(tiff, tileHeight, 0);
        if (pieces.pieceWidth == 0 || pieces.pieceHeight == 0)
            return result;
        pieces.across = (w + pieces.pieceWidth - 1) / pieces.pieceWidth;
        pieces.down = (h + pieces.pieceHeight - 1) / pieces.pieceHeight;
        pieces.offsets = tileOffsets;
        pieces.counts = tileCounts;
    } else {
        pieces.pieceWidth = w;
        // No strip offsets: the pixels follow the directory, in one strip.
        pieces.afterDirectory = !stripOffsets.present || stripOffsets.count == 0;
        pieces.directoryEnd = directoryEnd;
        std::uint64_t rows = NumberOr(tiff, rowsPerStrip, std::uint32_t(h));
        if (rows == 0 || rows > h || pieces.afterDirectory || stripOffsets.count == 1)
            rows = h;
        pieces.pieceHeight = rows;
        pieces.down = (h + rows - 1) / rows;
        pieces.offsets = stripOffsets;
        pieces.counts = stripCounts;
        if (pieces.afterDirectory && compressed)
            return result;
    }
    // 12-bit samples are packed: a row takes a byte and a half a sample, rounded up.
    pieces.rowBytes = kind.bits == 16 ? pieces.pieceWidth * 2 : (pieces.pieceWidth * 12 + 7) / 8;
    const std::uint64_t pieceCount = pieces.across * pieces.down;
    if (!pieces.afterDirectory && pieces.offsets.count < pieceCount)
        return result;

    // Weighed as every picture file is, then with the buffer a piece is decoded into beside it.
    const PictureWeight weight = WeighPicture(w, h, 2, size);
    if (!weight.Answers()) {
        result.refusal = weight.Refusal();
        return result;
    }
    const std::uint64_t pieceBytes = pieces.rowBytes > std::numeric_limits<std::uint64_t>::max() / pieces.pieceHeight
        ? std::numeric_limits<std::uint64_t>::max()
        : pieces.rowBytes * pieces.pieceHeight;
    // A tile of more bytes than any file holds.
    if (pieceBytes > size && !compressed)
        return result;
    // Compressed pieces are decoded one at a time into a buffer of a piece's size.
    if (compressed) {
        const std::uint64_t decoded = AddCapped(weight.decodedBytes, pieceBytes);
        if (!FileAnswersForDecoded(decoded, size)) {
            result.refusal = PiecesRefusal(pieces, w, h, decoded, size);
            return result;
        }
    }
    result.refusal = PixelBudgetRefusal(w, h, maxPixels);
    if (!result.refusal.isEmpty())
        return result;

    // Where a piece's bytes lie: the rows an uncompressed strip holds (the last strip fewer) or a
    // whole tile, inside the file.
    struct Span
    {
        std::uint64_t offset, count, rows;
    };
    const auto spanOf = [&](std::uint64_t i, Span& span) {
        const std::uint64_t top = (i / pieces.across) * pieces.pieceHeight;
        span.rows = pieces.tiled ? pieces.pieceHeight : std::min(pieces.pieceHeight, h - top);
        span.offset = pieces.directoryEnd + 4;
        span.count = span.rows * pieces.rowBytes;
        if (!pieces.afterDirectory) {
            std::uint32_t offset = 0, count = 0;
            if (!Element(tiff, pieces.offsets, i, offset))
                return false;
            span.offset = offset;
            if (compressed)
                span.count = Element(tiff, pieces.counts, i, count) ? count : size - std::min<std::uint64_t>(offset, size);
        }
        return tiff.Has(span.offset, span.count);
    };
    // Every piece is found in the file before anything is allocated for the picture.
    for (std::uint64_t i = 0; i < pieceCount; ++i) {
        Span span{};
        if (!spanOf(i, span))
            return result;
    }
    std::vector<std::uint8_t> buffer;
    try {
        if (compressed)
            buffer.resize(std::size_t(pieceBytes));
    } catch (const std::bad_alloc&) {
        return result;
    }

    bool whole = true;
    MCImage image = MCImage::FromPixelWriter(16, std::int32_t(w), std::int32_t(h), false, [&](std::uint8_t* out) {
        for (std::uint64_t i = 0; i < pieceCount && whole; ++i) {
            Span span{};
            whole = spanOf(i, span);
            if (!whole)
                break;
            const std::uint8_t* in = tiff.At(span.offset);
            const std::uint8_t* data = in;
            if (compressed) {
                const std::uint64_t want = span.rows * pieces.rowBytes;
                switch (kind.compression) {
                case kLzw: whole = DecodeLzw(in, span.count, buffer.data(), want); break;
                case kPackBits: whole = DecodePackBits(in, span.count, buffer.data(), want); break;
                default: whole = DecodeDeflate(in, span.count, buffer.data(), want); break;
                }
                if (whole && differencing == 2)
                    UndoPredictor16(buffer.data(), span.rows, pieces.rowBytes, pieces.pieceWidth, little);
                data = buffer.data();
            }
            if (whole)
                PlacePiece(data, pieces, kind.bits, little, (i % pieces.across) * pieces.pieceWidth,
                           (i / pieces.across) * pieces.pieceHeight, w, h, out);
        }
        // The writer leaves no byte unwritten, even of a picture given up.
        if (!whole)
            std::memset(out, 0, std::size_t(w * h * 2));
    });
    if (image.IsEmpty() || !whole)
        return result;
    result.image = std::make_unique<MCImage>(std::move(image));
    return result;
}
