#pragma once

// Little-endian TIFF files written byte by byte around given coded pieces: the JPEG-in-TIFF whose
// pieces each hold a stream of many scans, told apart only by their byte counts (so that none is
// decoded once for all), and the CIE L*a*b* picture of thousands of one-row strips at one Deflate
// stream whose offsets and counts are a byte each. For the tests and benchmarks of what a TIFF
// read costs.

#include "common/CraftedJpegScans.h"

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include <zlib.h>

namespace crafted
{
struct TiffPiecesPlan
{
    uint32_t width = 0, height = 0;
    uint32_t pieceWidth = 0, pieceHeight = 0;  // strips (of pieceHeight rows) unless tiled
    bool tiled = false;
    uint16_t compression = 7;  // new-style JPEG
    uint16_t photometric = 1;  // grey, zero black
    uint16_t samples = 1;
    uint16_t bits = 8;
    // Pieces of the same bytes get byte counts one byte apart (the stream's end left in place),
    // else they share their offset and count.
    bool apartByCounts = true;
    // The offsets and byte counts as arrays of one byte each (the pieces then sit below byte 256).
    bool byteArrays = false;
    // Old-style JPEG's interchange format tags, naming the first piece's stream.
    bool interchangeFormat = false;
    // Zeros after the rest make the file this long (the bytes its picture is weighed against).
    uint32_t padTo = 0;
    // New-style JPEG's tables (JPEGTables), when not empty.
    QByteArray jpegTables;
    // YCbCrSubsampling, horizontal and vertical, when not 0.
    uint16_t subsampleH = 0, subsampleV = 0;
    // Each sample in planes of its own (PlanarConfiguration 2): the pieces of the first plane, then
    // the second's, and so on.
    bool separatePlanes = false;
};

inline QByteArray DeflatedBytes(const QByteArray& raw)
{
    uLongf length = compressBound(uLong(raw.size()));
    QByteArray out(qsizetype(length), '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(raw.constData()),
                  uLong(raw.size()), 9) != Z_OK)
        return {};
    out.truncate(qsizetype(length));
    return out;
}

// A TIFF whose pieces (left to right, top to bottom) are `pieces`, each distinct stream written
// once; the bytes after a stream that the counts reach are zeros.
inline QByteArray TiffOfPieces(const TiffPiecesPlan& p, const std::vector<QByteArray>& pieces)
{
    struct Entry
    {
        uint16_t tag, type;
        std::vector<uint32_t> values;
    };
    const uint16_t offsetsTag = p.tiled ? 324 : 273, countsTag = p.tiled ? 325 : 279;
    const uint16_t arrayType = p.byteArrays ? 1 : 4;
    std::vector<Entry> entries = {{256, 4, {p.width}}, {257, 4, {p.height}},
                                  {258, 3, std::vector<uint32_t>(p.samples, p.bits)}, {259, 3, {p.compression}},
                                  {262, 3, {p.photometric}}, {offsetsTag, arrayType, {}}, {277, 3, {p.samples}},
                                  {countsTag, arrayType, {}}, {284, 3, {p.separatePlanes ? 2u : 1u}}};
    if (p.tiled) {
        entries.push_back({322, 4, {p.pieceWidth}});
        entries.push_back({323, 4, {p.pieceHeight}});
    } else {
        entries.push_back({278, 4, {p.pieceHeight}});
    }
    if (!p.jpegTables.isEmpty()) {
        std::vector<uint32_t> table;
        for (const char c : p.jpegTables)
            table.push_back(uint8_t(c));
        entries.push_back({347, 7, table});
    }
    if (p.subsampleH != 0)
        entries.push_back({530, 3, {p.subsampleH, p.subsampleV}});
    if (p.interchangeFormat) {
        entries.push_back({513, 4, {0}});
        entries.push_back({514, 4, {0}});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    const auto typeBytes = [](uint16_t type) { return type == 1 || type == 7 ? 1u : type == 3 ? 2u : 4u; };
    const auto put = [](QByteArray& out, uint32_t v, unsigned bytes) {
        for (unsigned i = 0; i < bytes; ++i)
            out += char((v >> (8 * i)) & 0xFF);
    };

    // The streams right after the directory, each distinct one once.
    const uint32_t directoryEnd = 8 + 2 + 12 * uint32_t(entries.size()) + 4;
    QByteArray data;
    std::map<QByteArray, std::pair<uint32_t, uint32_t>> placed;  // stream: offset, pieces given so far
    std::vector<uint32_t> offsets, counts;
    for (const QByteArray& piece : pieces) {
        auto at = placed.find(piece);
        if (at == placed.end()) {
            at = placed.emplace(piece, std::make_pair(directoryEnd + uint32_t(data.size()), 0u)).first;
            data += piece;
        }
        const uint32_t extra = p.apartByCounts ? at->second.second++ : 0;
        offsets.push_back(at->second.first);
        counts.push_back(uint32_t(piece.size()) + extra);
    }
    // The bytes the largest count reaches past its stream.
    uint32_t reach = 0;
    for (size_t i = 0; i < offsets.size(); ++i)
        reach = std::max(reach, offsets[i] + counts[i]);
    if (reach > directoryEnd + uint32_t(data.size()))
        data += QByteArray(qsizetype(reach - directoryEnd - uint32_t(data.size())), '\0');
    for (Entry& e : entries) {
        if (e.tag == offsetsTag)
            e.values = offsets;
        if (e.tag == countsTag)
            e.values = counts;
        if (e.tag == 513 && !pieces.empty())
            e.values = {offsets[0]};
        if (e.tag == 514 && !pieces.empty())
            e.values = {uint32_t(pieces[0].size())};
    }

    // Values that do not fit in their entry follow the streams.
    QByteArray directory;
    put(directory, uint32_t(entries.size()), 2);
    QByteArray tail;
    for (const Entry& e : entries) {
        put(directory, e.tag, 2);
        put(directory, e.type, 2);
        put(directory, uint32_t(e.values.size()), 4);
        QByteArray value;
        for (uint32_t v : e.values)
            put(value, v, typeBytes(e.type));
        if (value.size() <= 4) {
            directory += value + QByteArray(4 - value.size(), '\0');
        } else {
            put(directory, directoryEnd + uint32_t(data.size()) + uint32_t(tail.size()), 4);
            tail += value;
            if (tail.size() % 2 != 0)
                tail += '\0';
        }
    }
    put(directory, 0, 4);
    QByteArray out("II*\0", 4);
    put(out, 8, 4);
    out += directory + data + tail;
    if (out.size() < qsizetype(p.padTo))
        out += QByteArray(qsizetype(p.padTo) - out.size(), '\0');
    return out;
}

// A new-style JPEG-in-TIFF of 8-bit grey, pieceWidth x pieceHeight pieces over width x height,
// every piece holding `stream` (told apart by their byte counts), padded to padTo bytes.
inline QByteArray JpegPiecesTiff(uint32_t width, uint32_t height, uint32_t pieceWidth, uint32_t pieceHeight, bool tiled,
                                 const QByteArray& stream, uint32_t padTo = 0)
{
    TiffPiecesPlan p;
    p.padTo = padTo;
    p.width = width;
    p.height = height;
    p.pieceWidth = tiled ? pieceWidth : width;
    p.pieceHeight = pieceHeight;
    p.tiled = tiled;
    const uint64_t across = tiled ? (width + pieceWidth - 1) / pieceWidth : 1;
    const uint64_t down = (height + pieceHeight - 1) / pieceHeight;
    return TiffOfPieces(p, std::vector<QByteArray>(size_t(across * down), stream));
}

// A progressive grey stream of width x height whose first scan codes every DC coefficient and whose
// other `scans` - 1 refine coefficients 1 to bandEnd, each one end-of-band run over the picture.
inline QByteArray ManyScansStream(int width, int height, int scans, int bandEnd = 63)
{
    JpegFramePlan f;
    f.width = width;
    f.height = height;
    const uint64_t blocks = uint64_t((width + 7) / 8) * uint64_t((height + 7) / 8);
    std::vector<JpegScanPlan> plans;
    plans.push_back({{1}, 0, 0, 0, 1, ZeroDcData(blocks)});
    const QByteArray run = EndOfBandRunData(blocks);
    for (int i = 1; i < scans; ++i)
        plans.push_back({{1}, 1, bandEnd, 1, 0, run});
    return JpegStream(f, plans);
}

// CIE L*a*b* of 8 bits, width x rows in strips of one row, every strip at one Deflate stream of one
// row (a ramp of lightness), offsets and counts a byte each.
inline QByteArray LabStripsTiff(uint32_t width, uint32_t rows)
{
    QByteArray row;
    for (uint32_t x = 0; x < width; ++x)
        row += QByteArray(1, char(x * 255 / std::max<uint32_t>(width - 1, 1))) + char(20) + char(-30);
    const QByteArray stream = DeflatedBytes(row);
    TiffPiecesPlan p;
    p.width = width;
    p.height = rows;
    p.pieceWidth = width;
    p.pieceHeight = 1;
    p.compression = 8;
    p.photometric = 8;
    p.samples = 3;
    p.apartByCounts = false;
    p.byteArrays = true;
    return TiffOfPieces(p, std::vector<QByteArray>(rows, stream));
}
} // namespace crafted
