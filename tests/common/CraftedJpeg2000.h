#pragma once

// JPEG 2000 code streams written marker by marker, for the tests and the benchmarks of what the
// decoder is asked to do: every coding parameter chosen, the tile-parts holding one empty byte of
// packets each (the decoder reads them as cut-off data).

#include "common/CraftedFiles.h"
#include "imaging/Jpeg2000Encoder.h"

#include <QByteArray>
#include <algorithm>
#include <cstdint>
#include <vector>

namespace crafted
{
struct Jpeg2000Coding
{
    uint32_t width = 256, height = 256;
    uint32_t tileWidth = 0, tileHeight = 0;  // 0: one tile
    uint16_t components = 1;
    uint8_t dx = 1, dy = 1;
    std::vector<uint8_t> sampling;  // each component's sub-sampling across and down, or dx and dy for all
    uint8_t order = 0;  // LRCP, RLCP, RPCL, PCRL, CPRL
    uint16_t layers = 1;
    uint8_t decompositions = 5;
    uint8_t blockWidth = 2, blockHeight = 2;  // exponents, 2 to 10 (4 x 4 to 1024 x 1024)
    // One byte a resolution, the height's exponent in the high nibble; none: the largest precincts.
    std::vector<uint8_t> precincts;
    QByteArray mainMarkers;      // marker segments after COD and QCD
    QByteArray tilePartMarkers;  // marker segments in each tile-part header
    uint32_t tilesWritten = 1;   // tile-parts written, one for each of the first tiles
};

// Big-endian words, and a .jp2 box of `type` around `payload`.
inline QByteArray Be16(uint32_t v)
{
    QByteArray b;
    b.append(char((v >> 8) & 0xFF)).append(char(v & 0xFF));
    return b;
}

inline QByteArray Be32(uint32_t v)
{
    return Be16(v >> 16) + Be16(v & 0xFFFF);
}

inline QByteArray Jp2Box(const char* type, const QByteArray& payload)
{
    return Be32(uint32_t(8 + payload.size())) + QByteArray(type, 4) + payload;
}

// A .jp2 file: signature, file type, a header box (an image header, a colour box of the
// enumerated colour space, then `extra` boxes) and the code stream.
inline QByteArray Jp2FileWith(const QByteArray& codeStream, uint32_t width, uint32_t height, uint16_t components,
                              uint32_t colourSpace, const QByteArray& extra)
{
    const QByteArray header = Jp2Box("ihdr", Be32(height) + Be32(width) + Be16(components) + QByteArray("\x07\x07\x00\x00", 4))
        + Jp2Box("colr", QByteArray("\x01\x00\x00", 3) + Be32(colourSpace)) + extra;
    return Jp2Box("jP  ", Be32(0x0D0A870A)) + Jp2Box("ftyp", QByteArray("jp2 \0\0\0\0jp2 ", 12)) + Jp2Box("jp2h", header)
        + Jp2Box("jp2c", codeStream);
}

// A palette ("pclr") of `entries` entries in `columns` columns of `bits` bits, entry k of column j
// being value(k, j), and the mapping ("cmap") that takes every column through it from component 0.
inline QByteArray Jp2PaletteBoxes(uint32_t entries, uint32_t columns, uint32_t bits, uint32_t (*value)(uint32_t, uint32_t))
{
    QByteArray p = Be16(entries) + QByteArray(1, char(columns)) + QByteArray(int(columns), char(bits - 1));
    for (uint32_t k = 0; k < entries; ++k)
        for (uint32_t j = 0; j < columns; ++j)
            p += bits > 8 ? Be16(value(k, j)) : QByteArray(1, char(value(k, j)));
    QByteArray map;
    for (uint32_t j = 0; j < columns; ++j)
        map += Be16(0) + QByteArray(1, '\x01') + QByteArray(1, char(j));
    return Jp2Box("pclr", p) + Jp2Box("cmap", map);
}

// A marker segment: the marker, its length and the bytes.
inline QByteArray Jpeg2000Marker(uint16_t marker, const QByteArray& body)
{
    Stream s;
    s.littleEndian = false;
    s.U16(marker).U16(uint16_t(body.size() + 2)).Raw(body);
    return s.bytes;
}

// COD's body with the given parameters.
inline QByteArray Jpeg2000CodingStyleBody(const Jpeg2000Coding& c)
{
    Stream s;
    s.littleEndian = false;
    s.Raw(QByteArray(1, char(c.precincts.empty() ? 0 : 1))).Raw(QByteArray(1, char(c.order))).U16(c.layers);
    s.Raw(QByteArray(1, '\0')).Raw(QByteArray(1, char(c.decompositions)));
    s.Raw(QByteArray(1, char(c.blockWidth - 2))).Raw(QByteArray(1, char(c.blockHeight - 2)));
    s.Raw(QByteArray("\x00\x01", 2));
    for (const uint8_t p : c.precincts)
        s.Raw(QByteArray(1, char(p)));
    return s.bytes;
}

// A progression change of one entry (component indices of one byte).
inline QByteArray Jpeg2000ProgressionEntry(uint8_t resolution0, uint8_t component0, uint16_t layer1, uint8_t resolution1,
                                           uint8_t component1, uint8_t order)
{
    Stream s;
    s.littleEndian = false;
    s.Raw(QByteArray(1, char(resolution0))).Raw(QByteArray(1, char(component0))).U16(layer1);
    s.Raw(QByteArray(1, char(resolution1))).Raw(QByteArray(1, char(component1))).Raw(QByteArray(1, char(order)));
    return s.bytes;
}

inline QByteArray Jpeg2000CodeStream(const Jpeg2000Coding& c)
{
    Stream s;
    s.littleEndian = false;
    s.U16(0xFF4F);
    Stream siz;
    siz.littleEndian = false;
    siz.U16(0).U32(c.width).U32(c.height).U32(0).U32(0);
    siz.U32(c.tileWidth ? c.tileWidth : c.width).U32(c.tileHeight ? c.tileHeight : c.height).U32(0).U32(0);
    siz.U16(c.components);
    for (uint16_t i = 0; i < c.components; ++i)
        siz.Raw(QByteArray(1, '\x07'))
            .Raw(QByteArray(1, char(i < c.sampling.size() ? c.sampling[i] : c.dx)))
            .Raw(QByteArray(1, char(i < c.sampling.size() ? c.sampling[i] : c.dy)));
    s.Raw(Jpeg2000Marker(0xFF51, siz.bytes));
    s.Raw(Jpeg2000Marker(0xFF52, Jpeg2000CodingStyleBody(c)));
    s.Raw(Jpeg2000Marker(0xFF5C, QByteArray(1, '\x40') + QByteArray(1 + 3 * c.decompositions, '\x40')));
    s.Raw(c.mainMarkers);
    for (uint32_t t = 0; t < c.tilesWritten; ++t) {
        s.U16(0xFF90).U16(10).U16(uint16_t(t)).U32(uint32_t(12 + c.tilePartMarkers.size() + 2 + 1));
        s.Raw(QByteArray("\x00\x01", 2)).Raw(c.tilePartMarkers).U16(0xFF93).Raw(QByteArray(1, '\0'));
    }
    s.U16(0xFFD9);
    return s.bytes;
}

// Two 2048 x 2048 streams of one tile the decoder is not given: `costly`, whose tile-part asks for
// code-blocks of 4 x 4 in 9,844 bytes (a comment brings it to what its frame's weighing asks for),
// and `cut`, a plain one cut right after its tile-part, without its end marker (a frame's fragment
// pads it with a byte, which still ends it there).
struct Jpeg2000RefusedStreams
{
    QByteArray costly;
    QByteArray cut;
};

inline Jpeg2000RefusedStreams Jpeg2000StreamsNotDecoded()
{
    Jpeg2000Coding plain;
    plain.width = plain.height = 2048;
    plain.blockWidth = plain.blockHeight = 6;
    plain.mainMarkers = Jpeg2000Marker(0xFF64, Be16(1) + QByteArray(9700, 'c'));
    Jpeg2000Coding smallBlocks = plain;
    smallBlocks.blockWidth = smallBlocks.blockHeight = 2;
    Jpeg2000Coding costly = plain;
    costly.tilePartMarkers = Jpeg2000Marker(0xFF52, Jpeg2000CodingStyleBody(smallBlocks));
    costly.mainMarkers = Jpeg2000Marker(0xFF64, Be16(1) + QByteArray(16, 'c'));
    const qsizetype comment = 9844 - Jpeg2000CodeStream(costly).size();
    costly.mainMarkers = Jpeg2000Marker(0xFF64, Be16(1) + QByteArray(16 + comment, 'c'));
    Jpeg2000RefusedStreams streams{Jpeg2000CodeStream(costly), Jpeg2000CodeStream(plain)};
    streams.cut.chop(2);
    return streams;
}

// 1024 x 1024 in precincts of 2 x 2 above resolution 0 and of one sample at it (code-blocks of one
// sample), 103 bytes.
inline QByteArray Jpeg2000PrecinctsOfTwoSamples(uint32_t side = 1024)
{
    Jpeg2000Coding c;
    c.width = c.height = side;
    c.decompositions = 5;
    c.precincts.assign(6, 0x11);
    c.precincts[0] = 0x00;
    return Jpeg2000CodeStream(c);
}

// 256 x 256 without decomposition in precincts of one sample, in `layers` quality layers, 83 bytes.
inline QByteArray Jpeg2000LayersOfOneSamplePrecincts(uint16_t layers = 4096, uint32_t side = 256)
{
    Jpeg2000Coding c;
    c.width = c.height = side;
    c.layers = layers;
    c.decompositions = 0;
    c.precincts.assign(1, 0x00);
    return Jpeg2000CodeStream(c);
}

// A side x side 8-bit code stream in tiles of `tile`, holding an empty packet for each tile listed,
// with a comment of `comment` bytes (for the bytes the picture's weight asks for).
inline QByteArray Jpeg2000EmptyPacketTiles(uint32_t side, uint32_t tile, const std::vector<uint16_t>& present,
                                           int comment = 0)
{
    Jpeg2000Coding coding;
    if (comment > 0)
        coding.mainMarkers = Jpeg2000Marker(0xFF64, QByteArray("\x00\x01", 2) + QByteArray(comment, 'c'));
    coding.width = coding.height = side;
    coding.tileWidth = coding.tileHeight = tile;
    coding.blockWidth = coding.blockHeight = 6;
    coding.tilesWritten = 0;
    QByteArray stream = Jpeg2000CodeStream(coding);
    stream.chop(2);
    for (const uint16_t t : present)
        stream += Be16(0xFF90) + Be16(10) + Be16(t) + Be32(15) + QByteArray("\x00\x01\xFF\x93\x00", 5);
    return stream + Be16(0xFFD9);
}

// `frames` blank grey frames of side x side and `bits`, each coded whole (one tile) by the
// encoder, in a file padded by a private OB element to about `total` bytes.
inline QByteArray EncodedJpeg2000FramesFile(uint32_t side, uint32_t frames, uint16_t bits, qsizetype total)
{
    const std::vector<uint8_t> pixels(size_t(side) * side * (bits / 8), 0);
    Jpeg2000EncodeInput in;
    in.pixels = pixels.data();
    in.width = int32_t(side);
    in.height = int32_t(side);
    in.precision = bits;
    in.bytesPerPixel = bits / 8;
    std::vector<uint8_t> stream;
    if (!EncodeJpeg2000(in, false, 0.0, stream))
        return {};
    QByteArray fragment(reinterpret_cast<const char*>(stream.data()), qsizetype(stream.size()));
    if (fragment.size() % 2)
        fragment.append('\0');
    const auto build = [&](qsizetype padding) {
        Stream s = ImageModule(side, side, bits, bits, frames);
        s.Header(0x0029, 0x1010, "OB", uint32_t(padding)).Raw(QByteArray(padding, '\0'));
        s.Header(0x7FE0, 0x0010, "OB", 0xFFFFFFFFu).Item(0);
        for (uint32_t k = 0; k < frames; ++k)
            s.Item(uint32_t(fragment.size())).Raw(fragment);
        s.SequenceEnd();
        return Part10("1.2.840.10008.1.2.4.90", s.bytes);
    };
    return build(std::max<qsizetype>(0, (total - build(0).size()) / 2 * 2));
}

// A DICOM file of JPEG 2000 frames of rows x columns 8-bit samples (16 allocated for more bits
// stored), one stream a frame (each its own fragment): grey (one sample) or colour (three,
// interleaved) named by `photometric`. Other transfer syntaxes' frames the same way.
inline QByteArray Jpeg2000FramesFile(const std::vector<QByteArray>& streams, uint32_t rows, uint32_t columns,
                                     uint16_t samples, const char* photometric,
                                     const char* transferSyntax = "1.2.840.10008.1.2.4.90", uint16_t bitsStored = 8)
{
    const uint16_t allocated = bitsStored > 8 ? 16 : 8;
    Stream s;
    s.Element(0x0008, 0x0060, "CS", "OT").US(0x0028, 0x0002, samples);
    s.Element(0x0028, 0x0004, "CS", photometric);
    if (samples > 1)
        s.US(0x0028, 0x0006, 0);
    s.Element(0x0028, 0x0008, "IS", QByteArray::number(qsizetype(streams.size())));
    s.US(0x0028, 0x0010, uint16_t(rows)).US(0x0028, 0x0011, uint16_t(columns));
    s.US(0x0028, 0x0100, allocated).US(0x0028, 0x0101, bitsStored).US(0x0028, 0x0102, uint16_t(bitsStored - 1));
    s.US(0x0028, 0x0103, 0);
    return Part10(transferSyntax, s.bytes + EncapsulatedFragments(streams));
}

// A DICOM file of one JPEG 2000 frame of rows x columns 8-bit samples: grey (one sample) or RGB
// (three, interleaved).
inline QByteArray Jpeg2000FrameFile(const QByteArray& stream, uint32_t rows, uint32_t columns, uint16_t samples = 1)
{
    return Jpeg2000FramesFile({stream}, rows, columns, samples, samples == 3 ? "RGB" : "MONOCHROME2");
}

// A 1024 x 1024 grey frame whose stream is a .jp2 file with a palette of 255 channels (of four
// entries) over its one component: the decoder would expand it into 255 planes of the frame's size.
inline QByteArray Jp2PaletteOf255ChannelsFrameFile()
{
    const QByteArray stream = Jpeg2000Declaring(SmallJpeg2000CodeStream(), 1024, 1024, 1024, 1024);
    const auto value = [](uint32_t k, uint32_t j) { return (k * 64 + j) & 0xFFu; };
    return Jpeg2000FrameFile(Jp2FileWith(stream, 1024, 1024, 1, 17, Jp2PaletteBoxes(4, 255, 8, value)), 1024, 1024);
}
} // namespace crafted
