// Grey TIFF of 12 and 16 bits: every layout libtiff's tiffcp writes from a picture of known samples
// (signed and unsigned, white as zero or as the largest value, extra samples, FillOrder 2, BigTIFF,
// ZSTD and LZMA) read to those samples; work bounded by the picture and weighed before it is done,
// a stream that many pieces share decoded once; sizes and sample kinds refused in words; a read
// stopped between pieces and inside a piece; the TIFF library's own messages kept off the terminal.
#include "common/AllocatedBytes.h"
#include "common/PeakHeapBytes.h"
#include "common/ReferenceTools.h"
#include "imaging/DecodeWeight.h"
#include "imaging/MCImage.h"
#include "imaging/PictureFiles.h"
#include "imaging/TiffReader.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <optional>
#include <ostream>
#include <vector>

// Words of a refusal as text when a check fails.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace
{
QByteArray Le16(uint32_t v)
{
    return QByteArray(1, char(v & 0xFF)) + char((v >> 8) & 0xFF);
}

QByteArray Le32(uint32_t v)
{
    return Le16(v & 0xFFFF) + Le16(v >> 16);
}

bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile::remove(path);
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A little-endian TIFF: header, one directory of the given entries (tag, type, count, value; sorted
// by tag), then `data`. Strip or tile offsets of the value kAt are given the offset of `data`.
constexpr uint32_t kAt = 0xFFFFFFFF;
QByteArray Tiff(const std::vector<std::array<uint32_t, 4>>& entries, const QByteArray& data)
{
    const uint32_t dataAt = 8 + 2 + 12 * uint32_t(entries.size()) + 4;
    QByteArray out = QByteArray("II*\0", 4) + Le32(8) + Le16(uint32_t(entries.size()));
    for (const auto& e : entries) {
        const uint32_t value = e[3] == kAt && (e[0] == 273 || e[0] == 324) ? dataAt : e[3];
        out += Le16(e[0]) + Le16(e[1]) + Le32(e[2]);
        out += e[1] == 3 && e[2] == 1 ? Le16(value) + Le16(0) : Le32(value);
    }
    return out + Le32(0) + data;
}

// What the picture of a kind holds: samples of `bits` bits, the first of each pixel the grey (its
// value below), the second, when there is one, another pattern.
struct Kind
{
    uint32_t bits, samples, photometric, sampleFormat;
    bool separate = false;  // each sample in a plane of its own
};

constexpr int kWidth = 37, kHeight = 23;

uint32_t Stored(int x, int y, int sample, uint32_t bits)
{
    const uint32_t mask = (1u << bits) - 1;
    if (sample > 0)
        return uint32_t(x * 5 + y * 3) & mask;
    // The first pixel is -32567 as a signed 16-bit sample, its mirror for 12 bits.
    if (x == 0 && y == 0)
        return bits == 16 ? 0x80C9u : 0x849u;
    return uint32_t(x * 1103 + y * 7919 + x * y * 31) & mask;
}

// The picture's value of a stored sample, as 16 bits: white as white (the largest value for a
// picture of photometric 0, whose zero is white), a signed sample's sign carried into 16 bits.
uint16_t Shown(uint32_t v, const Kind& kind)
{
    const uint32_t mask = (1u << kind.bits) - 1;
    if (kind.photometric == 0)
        v = mask - v;
    if (kind.sampleFormat == 2 && kind.bits == 12 && (v & 0x800) != 0)
        v |= 0xF000;
    return uint16_t(v);
}

// The kind's picture, uncompressed, in strips of `rowsPerStrip` rows.
QByteArray KnownPicture(const Kind& kind, uint32_t rowsPerStrip = kHeight)
{
    const uint32_t planes = kind.separate ? kind.samples : 1;
    const uint32_t inRow = kind.samples / planes;
    const uint32_t rowBytes = (kWidth * kind.bits * inRow + 7) / 8;
    QByteArray rows(int(rowBytes * kHeight * planes), '\0');
    for (uint32_t plane = 0; plane < planes; ++plane)
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                for (uint32_t s = 0; s < inRow; ++s) {
                    const uint32_t v = Stored(x, y, int(plane + s), kind.bits);
                    const uint32_t bit = (uint32_t(x) * inRow + s) * kind.bits;
                    char* row = rows.data() + (plane * kHeight + uint32_t(y)) * rowBytes;
                    if (kind.bits == 16) {
                        row[bit / 8] = char(v & 0xFF);
                        row[bit / 8 + 1] = char(v >> 8);
                    } else if (kind.bits == 8) {
                        row[bit / 8] = char(v);
                    } else if (bit % 8 == 0) {
                        row[bit / 8] = char(v >> 4);
                        row[bit / 8 + 1] = char((uint8_t(row[bit / 8 + 1]) & 0x0F) | ((v & 0x0F) << 4));
                    } else {
                        row[bit / 8] = char((uint8_t(row[bit / 8]) & 0xF0) | (v >> 8));
                        row[bit / 8 + 1] = char(v & 0xFF);
                    }
                }
    const uint32_t strips = (kHeight + rowsPerStrip - 1) / rowsPerStrip;
    const uint32_t pieces = strips * planes;
    // Strip offsets and counts as two arrays before the rows, when there is more than one strip.
    const uint32_t entries = kind.samples > 1 ? 13 : 12;
    const uint32_t dataAt = 8 + 2 + 12 * entries + 4;
    const uint32_t rowsAt = dataAt + (pieces > 1 ? 8 * pieces : 0);
    QByteArray offsets, counts;
    for (uint32_t plane = 0; plane < planes; ++plane)
        for (uint32_t i = 0; i < strips; ++i) {
            const uint32_t top = i * rowsPerStrip;
            offsets += Le32(rowsAt + (plane * kHeight + top) * rowBytes);
            counts += Le32(std::min(rowsPerStrip, uint32_t(kHeight) - top) * rowBytes);
        }
    const uint32_t two = kind.samples > 1 ? 2 : 1;
    const auto pair = [two](uint32_t v) { return two == 2 ? v | v << 16 : v; };
    std::vector<std::array<uint32_t, 4>> tags = {
        {256, 3, 1, kWidth},
        {257, 3, 1, kHeight},
        {258, 3, two, pair(kind.bits)},
        {259, 3, 1, 1},
        {262, 3, 1, kind.photometric},
        {273, 4, pieces, pieces > 1 ? dataAt : rowsAt},
        {277, 3, 1, kind.samples},
        {278, 3, 1, rowsPerStrip},
        {279, 4, pieces, pieces > 1 ? dataAt + 4 * pieces : rowBytes * kHeight},
        {284, 3, 1, planes},
    };
    if (kind.samples > 1)
        tags.push_back({338, 3, 1, 2});  // an alpha, unassociated
    tags.push_back({339, 3, two, pair(kind.sampleFormat)});
    tags.push_back({65000, 3, 1, 7});  // a field of no one's
    return Tiff(tags, (pieces > 1 ? offsets + counts : QByteArray()) + rows);
}

const MCImageBlock* BlockOf(const PictureFile& picture)
{
    return picture.image ? picture.image->GetBlock() : nullptr;
}

std::vector<uint16_t> Values(const MCImage& image)
{
    const MCImageBlock* b = image.GetBlock();
    std::vector<uint16_t> values(b->pixels.size() / 2);
    std::memcpy(values.data(), b->pixels.data(), values.size() * 2);
    return values;
}
} // namespace

// A picture of known samples, written plainly here, then laid out by libtiff's tiffcp in each way it
// writes: LZW with and without horizontal differencing, Deflate, PackBits, ZSTD, LZMA, tiles cut at
// the picture's edges, strips, big-endian, BigTIFF, bits stored least significant first, samples in
// planes of their own. Each file opens as 16-bit grey of those samples: signed ones keep their sign
// (-32567 stays -32567), a picture whose zero is white shows white as white, an alpha is left out.
TEST(GreyTiff, EveryLayoutGivesTheSamplesWritten)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Kind kinds[] = {
        {16, 1, 1, 2}, {16, 1, 1, 1}, {16, 1, 0, 1}, {16, 1, 0, 2}, {12, 1, 0, 1}, {12, 1, 1, 2}, {16, 2, 1, 1},
        {12, 2, 0, 1}, {16, 2, 1, 2, true}, {12, 2, 1, 1, true},
    };
    const QStringList layouts[] = {
        {},
        {"-c", "lzw:2"},
        {"-c", "zip", "-B"},
        {"-t", "-w", "16", "-l", "16", "-c", "zip:2"},
        {"-t", "-w", "32", "-l", "16", "-B"},
        {"-r", "5", "-c", "packbits", "-B"},
        {"-8"},
        {"-8", "-c", "lzw", "-t", "-w", "16", "-l", "32", "-B"},
        {"-c", "zstd:2", "-r", "7"},
        {"-c", "zstd", "-t", "-w", "16", "-l", "16"},
        {"-c", "lzma:2", "-B"},
        {"-c", "lzma", "-r", "4"},
        {"-f", "lsb2msb"},
        {"-f", "lsb2msb", "-c", "lzw", "-r", "3"},
        {"-f", "lsb2msb", "-c", "zip", "-B", "-t", "-w", "16", "-l", "16"},
    };
    int made = 0, kindIndex = 0;
    for (const Kind& kind : kinds) {
        ++kindIndex;
        const QString source = dir.filePath(QStringLiteral("known-%1.tif").arg(made));
        ASSERT_TRUE(WriteBytes(source, KnownPicture(kind)));
        std::vector<uint16_t> expected;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                expected.push_back(Shown(Stored(x, y, 0, kind.bits), kind));
        int layoutIndex = 0;
        for (const QStringList& layout : layouts) {
            const QString joined = layout.join(' ');
            // The first kind in every layout, the others each in a third of them, in turn.
            if (kindIndex > 1 && layoutIndex++ % 3 != kindIndex % 3)
                continue;
            // libtiff differences 16-bit samples only, and tiffcp's tiles of planes of their own keep
            // only 8-bit samples whole.
            if ((kind.bits == 12 && joined.contains(":2")) || (kind.separate && joined.contains("-t")))
                continue;
            SCOPED_TRACE(QStringLiteral("%1-bit, %2 samples%6, photometric %3, sample format %4; tiffcp %5")
                             .arg(kind.bits)
                             .arg(kind.samples)
                             .arg(kind.photometric)
                             .arg(kind.sampleFormat)
                             .arg(joined)
                             .arg(kind.separate ? QStringLiteral(" in planes") : QString())
                             .toStdString());
            QString path = source;
            if (!layout.isEmpty()) {
                path = dir.filePath(QStringLiteral("layout-%1.tif").arg(made++));
                ASSERT_TRUE(reftools::Run("tiffcp", QStringList(layout) << source << path));
            }
            const PictureFile picture = ReadPictureFile(path);
            ASSERT_TRUE(picture.image) << picture.refusal.toStdString();
            EXPECT_EQ(picture.kind, PictureKind::Tiff);
            ASSERT_EQ(picture.image->GetBitsPerPixel(), 16);
            ASSERT_EQ(picture.image->GetWidth(), kWidth);
            ASSERT_EQ(picture.image->GetHeight(), kHeight);
            EXPECT_EQ(BlockOf(picture)->header.isSigned, kind.sampleFormat == 2 ? 1 : 0);
            const std::vector<uint16_t> values = Values(*picture.image);
            EXPECT_EQ(values, expected);
            if (kind.bits == 16 && kind.sampleFormat == 2 && kind.photometric == 1) {
                EXPECT_EQ(int16_t(values[0]), -32567);
            }
        }
    }
}

namespace
{
// A TIFF of 16-bit grey in tiles of tileWidth x tileHeight over a width x height picture, every
// tile's offset and count pointing at the one stream, which lies right after the directory (so that
// the offsets may be SHORT ones). `type` is that of both arrays (3 SHORT, 4 LONG). With `overlapping`,
// tile i's count is the stream's size + i: every tile a stream of its own, all of them the same
// picture (the decoder stops at the stream's end); with `sharing`, the size + i / sharing: each
// stream shared by that many tiles in turn.
QByteArray SharedStreamTiles(uint32_t width, uint32_t height, uint32_t tileWidth, uint32_t tileHeight,
                             uint32_t compression, const QByteArray& stream, uint32_t type = 4, bool overlapping = false,
                             uint32_t sharing = 0)
{
    const uint32_t tiles = ((width + tileWidth - 1) / tileWidth) * ((height + tileHeight - 1) / tileHeight);
    const uint32_t entries = 11;
    const uint32_t streamAt = 8 + 2 + 12 * entries + 4;
    const uint32_t offsetsAt = streamAt + uint32_t(stream.size());
    const uint32_t elementBytes = type == 3 ? 2 : 4;
    QByteArray offsets, counts;
    for (uint32_t i = 0; i < tiles; ++i) {
        const uint32_t count = uint32_t(stream.size()) + (overlapping ? i : sharing > 0 ? i / sharing : 0);
        offsets += type == 3 ? Le16(streamAt) : Le32(streamAt);
        counts += type == 3 ? Le16(count) : Le32(count);
    }
    const bool inlineArrays = tiles == 1;
    const QByteArray file = Tiff({{256, 4, 1, width},
                                  {257, 4, 1, height},
                                  {258, 3, 1, 16},
                                  {259, 3, 1, compression},
                                  {262, 3, 1, 1},
                                  {277, 3, 1, 1},
                                  {284, 3, 1, 1},
                                  {322, 4, 1, tileWidth},
                                  {323, 4, 1, tileHeight},
                                  {324, type, tiles, inlineArrays ? streamAt : offsetsAt},
                                  {325, type, tiles, inlineArrays ? uint32_t(stream.size()) : offsetsAt + tiles * elementBytes}},
                                 stream + (inlineArrays ? QByteArray() : offsets + counts));
    return file;
}

// The value of a whole-number entry of a classic little-endian TIFF's first directory, inline.
uint32_t FieldOf(const QByteArray& tiff, uint32_t tag)
{
    const auto u16 = [&](qsizetype at) { return uint32_t(uint8_t(tiff[at])) | uint32_t(uint8_t(tiff[at + 1])) << 8; };
    const auto u32 = [&](qsizetype at) { return u16(at) | u16(at + 2) << 16; };
    const qsizetype directory = qsizetype(u32(4));
    for (uint32_t i = 0; i < u16(directory); ++i) {
        const qsizetype entry = directory + 2 + 12 * qsizetype(i);
        if (u16(entry) == tag)
            return u16(entry + 2) == 3 ? u16(entry + 8) : u32(entry + 8);
    }
    return 0;
}

// tiffcp's LZW stream of 8,000,000 zero bytes (16 x 250,000 blank 16-bit samples): about 5.7 KB.
QByteArray BlankLzwStream(const QString& folder)
{
    const QString plain = folder + "/blank.tif", coded = folder + "/blank-lzw.tif";
    const QByteArray rows(16 * 250000 * 2, '\0');
    if (!WriteBytes(plain, Tiff({{256, 4, 1, 16}, {257, 4, 1, 250000}, {258, 3, 1, 16}, {259, 3, 1, 1}, {262, 3, 1, 1},
                                 {273, 4, 1, kAt}, {277, 3, 1, 1}, {278, 4, 1, 250000}, {279, 4, 1, uint32_t(rows.size())}},
                                rows))
        || !reftools::Run("tiffcp", {"-c", "lzw", "-r", "250000", plain, coded}))
        return {};
    const QByteArray tiff = reftools::ReadAll(coded);
    return tiff.mid(qsizetype(FieldOf(tiff, 273)), qsizetype(FieldOf(tiff, 279)));
}

// TIFF LZW codes of 9 bits, most significant bit first.
QByteArray NineBitCodes(const std::vector<uint32_t>& codes)
{
    QByteArray out;
    uint32_t bits = 0;
    int held = 0;
    for (const uint32_t code : codes) {
        bits = bits << 9 | code;
        held += 9;
        while (held >= 8) {
            out += char((bits >> (held - 8)) & 0xFF);
            held -= 8;
        }
    }
    if (held > 0)
        out += char((bits << (8 - held)) & 0xFF);
    return out;
}

struct Read
{
    PictureFile picture;
    TiffReadResult tiff;
};

// The file read as an open reads it, and by the TIFF reader itself for its figures.
Read Both(const QString& path, const QByteArray& bytes)
{
    Read read;
    EXPECT_TRUE(WriteBytes(path, bytes));
    read.picture = ReadPictureFile(path);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    read.tiff = ReadTiffPicture(file);
    EXPECT_LE(read.tiff.decodedBytes, read.tiff.weighedBytes);
    return read;
}
} // namespace

// Tiles far larger than the picture, every one pointing at one stream that expands to 7.6 MB: each
// is decoded only through the rows the picture takes from it, and a stream that all tiles share
// is decoded once. A one-row picture in 2,000 tiles of 16 x 250,000 decodes one row of one tile. Its
// transpose (tiles of 250,000 x 16 over a picture one pixel wide) goes through all 16 rows of a
// tile: two tiles or a hundred that share the stream decode it once; a hundred whose streams
// overlap but differ (each its own) are refused in words before any is decoded.
TEST(GreyTiff, TilesAreDecodedOnlyAsFarAsThePictureReachesAndASharedStreamOnce)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray stream = BlankLzwStream(dir.path());
    ASSERT_GT(stream.size(), 4000);
    ASSERT_LT(stream.size(), 8000);
    const QString path = dir.filePath("tiles.tif");

    const QByteArray row = SharedStreamTiles(16 * 2000, 1, 16, 250000, 5, stream, 3);
    const Read wide = Both(path, row);
    ASSERT_TRUE(wide.picture.image) << wide.picture.refusal.toStdString();
    EXPECT_EQ(wide.picture.image->GetWidth(), 32000);
    EXPECT_EQ(wide.tiff.decodes, 1u);
    EXPECT_EQ(wide.tiff.decodedBytes, 32u);
    const std::vector<uint16_t> values = Values(*wide.picture.image);
    EXPECT_TRUE(std::all_of(values.begin(), values.end(), [](uint16_t v) { return v == 0; }));

    const uint64_t tileRows = 16 * 250000 * 2;
    for (const uint32_t tiles : {2u, 100u}) {
        SCOPED_TRACE(tiles);
        const Read shared = Both(path, SharedStreamTiles(1, 16 * tiles, 250000, 16, 5, stream));
        ASSERT_TRUE(shared.picture.image) << shared.picture.refusal.toStdString();
        EXPECT_EQ(shared.picture.image->GetHeight(), int(16 * tiles));
        EXPECT_EQ(shared.tiff.decodes, 1u);
        EXPECT_EQ(shared.tiff.decodedBytes, tileRows);
        // Decoded once and held beside the picture while its tiles are taken from it: weighed as
        // both.
        EXPECT_GE(shared.tiff.weighedBytes, 2 * tileRows);
    }

    // Two streams, each shared by two tiles in turn (and 16 KB more of the file's bytes to answer
    // for both): each is decoded once and let go after its last tile, never both held at once.
    {
        const QByteArray pairs = SharedStreamTiles(1, 64, 250000, 16, 5, stream, 4, false, 2) + QByteArray(16000, '\0');
        Read read;
        const std::optional<uint64_t> peak = heap::PeakBytesDuring([&] { read = Both(path, pairs); });
        ASSERT_TRUE(read.picture.image) << read.picture.refusal.toStdString();
        EXPECT_EQ(read.tiff.decodes, 2u);
        EXPECT_EQ(read.tiff.decodedBytes, 2 * tileRows);
        if (peak) {
            EXPECT_LT(*peak, tileRows + tileRows / 2);
        }
    }

    const QByteArray tall = SharedStreamTiles(1, 1600, 250000, 16, 5, stream, 4, true);
    const Read hundred = Both(path, tall);
    EXPECT_FALSE(hundred.picture.image);
    EXPECT_EQ(hundred.tiff.decodes, 0u);
    EXPECT_GE(hundred.tiff.weighedBytes, 100 * tileRows);
    EXPECT_TRUE(hundred.picture.refusal.startsWith("its 250000 x 16 tiles would take ")) << hundred.picture.refusal.toStdString();
    EXPECT_TRUE(hundred.picture.refusal.endsWith(
        QStringLiteral(" MB to decode for its 1 x 1600 picture, far more than its %1 bytes can hold").arg(tall.size())))
        << hundred.picture.refusal.toStdString();
    EXPECT_EQ(hundred.tiff.refusal, hundred.picture.refusal);
}

// Forty thousand LZW tiles of one pixel, all pointing at one stream of 0x1234: every pixel is
// 0x1234, the stream decoded once, not once a tile.
TEST(GreyTiff, ManySmallTilesSharingAStreamDecodeItOnce)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray stream = NineBitCodes({256, 0x34, 0x12, 257});
    const QByteArray bytes = SharedStreamTiles(200, 200, 1, 1, 5, stream, 3);
    const QString path = dir.filePath("pixels.tif");
    Read read;
    const std::optional<uint64_t> allocated = alloc::BytesAllocatedDuring([&] { read = Both(path, bytes); });
    ASSERT_TRUE(read.picture.image) << read.picture.refusal.toStdString();
    const std::vector<uint16_t> values = Values(*read.picture.image);
    ASSERT_EQ(values.size(), 40000u);
    EXPECT_TRUE(std::all_of(values.begin(), values.end(), [](uint16_t v) { return v == 0x1234; }));
    EXPECT_EQ(read.tiff.decodes, 1u);
    EXPECT_EQ(read.tiff.decodedBytes, 2u);
    if (allocated) {
        // Two reads of a 80 KB picture from a 160 KB file.
        EXPECT_LT(*allocated, 16u << 20);
    }
}

namespace
{
// The entry of `tag` in the first directory of a TIFF or BigTIFF, of either byte order, becomes a
// field of no one's (65000); false when there is none.
bool HideField(QByteArray& tiff, uint16_t tag)
{
    const bool little = tiff.startsWith("II");
    const auto number = [&](qsizetype at, int bytes) {
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v = v << 8 | uint8_t(tiff[at + (little ? bytes - 1 - i : i)]);
        return v;
    };
    const bool big = number(2, 2) == 43;
    const qsizetype directory = qsizetype(big ? number(8, 8) : number(4, 4));
    const uint64_t entries = number(directory, big ? 8 : 2);
    for (uint64_t i = 0; i < entries; ++i) {
        const qsizetype entry = directory + (big ? 8 : 2) + qsizetype(i) * (big ? 20 : 12);
        if (number(entry, 2) == tag) {
            tiff[entry + (little ? 0 : 1)] = char(0xE8);
            tiff[entry + (little ? 1 : 0)] = char(0xFD);
            return true;
        }
    }
    return false;
}
} // namespace

// Compressed tiles or strips without byte counts are not read by libtiff: the words say so and
// how many there are (not what each would cost if every one ran to the file's end), in a classic
// TIFF and in a BigTIFF, whose fields take 8 bytes.
TEST(GreyTiff, PiecesWithoutByteCountsAreNamed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = dir.filePath("known.tif");
    ASSERT_TRUE(WriteBytes(source, KnownPicture({16, 1, 1, 1})));
    const struct
    {
        const char* name;
        QStringList layout;  // tiffcp's; none: 60,000 tiles of one pixel on one stream
        uint16_t tag;
        QString refusal;
    } cases[] = {
        {"tiles of one pixel", {}, 325,
         "its 60000 tiles of 1 x 1 come without their byte counts, which the TIFF library needs to read them"},
        {"BigTIFF tiles", {"-8", "-c", "lzw", "-t", "-w", "16", "-l", "16"}, 325,
         "its 6 tiles of 16 x 16 come without their byte counts, which the TIFF library needs to read them"},
        {"BigTIFF big-endian tiles", {"-8", "-B", "-c", "zip", "-t", "-w", "16", "-l", "16"}, 325,
         "its 6 tiles of 16 x 16 come without their byte counts, which the TIFF library needs to read them"},
        // 37 x 23 in tiles not square: across first, as tiffcp's -w and -l give them.
        {"tiles wider than tall", {"-c", "lzw", "-t", "-w", "32", "-l", "16"}, 325,
         "its 4 tiles of 32 x 16 come without their byte counts, which the TIFF library needs to read them"},
        {"BigTIFF tiles taller than wide", {"-8", "-c", "zip", "-t", "-w", "16", "-l", "32"}, 325,
         "its 3 tiles of 16 x 32 come without their byte counts, which the TIFF library needs to read them"},
        {"strips", {"-c", "zip", "-r", "5"}, 279,
         "its 5 strips come without their byte counts, which the TIFF library needs to read them"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes;
        if (c.layout.isEmpty()) {
            bytes = SharedStreamTiles(300, 200, 1, 1, 5, NineBitCodes({256, 0x34, 0x12, 257}), 4);
        } else {
            const QString path = dir.filePath("laid-out.tif");
            QFile::remove(path);
            ASSERT_TRUE(reftools::Run("tiffcp", QStringList(c.layout) << source << path));
            bytes = reftools::ReadAll(path);
        }
        ASSERT_TRUE(HideField(bytes, c.tag));
        const Read read = Both(dir.filePath("counts.tif"), bytes);
        EXPECT_FALSE(read.picture.image);
        EXPECT_EQ(read.picture.refusal, c.refusal);
    }
}

namespace
{
// A zlib stream of `blocks` empty dynamic Deflate blocks (a code table built for each, and nothing
// made), then `data` in a stored block.
QByteArray EmptyBlocksThen(const QByteArray& data, int blocks)
{
    QByteArray out("\x78\x9c", 2);
    uint32_t acc = 0;
    int held = 0;
    const auto field = [&](uint32_t value, int count) {
        acc |= value << held;
        held += count;
        while (held >= 8) {
            out += char(acc & 0xFF);
            acc >>= 8;
            held -= 8;
        }
    };
    // Huffman codes go most significant bit first.
    const auto code = [&](uint32_t value, int length) {
        for (int i = length - 1; i >= 0; --i)
            field((value >> i) & 1, 1);
    };
    const int order[18] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1};
    for (int b = 0; b < blocks; ++b) {
        field(0, 1);   // not the last block
        field(2, 2);   // dynamic codes
        field(0, 5);   // 257 literal/length codes
        field(0, 5);   // one distance code
        field(14, 4);  // 18 code length codes: 18 of one bit, 0 and 1 of two (0 -> 10, 1 -> 11)
        for (const int symbol : order)
            field(symbol == 18 ? 1 : symbol == 0 || symbol == 1 ? 2 : 0, 3);
        code(3, 2);  // literal 0: one bit
        code(0, 1);
        field(138 - 11, 7);
        code(0, 1);
        field(117 - 11, 7);  // 255 zeros
        code(3, 2);          // end of block: one bit
        code(2, 2);          // no distance code
        code(1, 1);          // the end of the block
    }
    field(1, 1);  // the last block, stored
    field(0, 2);
    if (held > 0)
        field(0, 8 - held);
    out += Le16(uint32_t(data.size())) + Le16(uint32_t(data.size()) ^ 0xFFFF) + data;
    const uint32_t adler = [&] {
        uint32_t a = 1, b = 0;
        for (const char c : data) {
            a = (a + uint8_t(c)) % 65521;
            b = (b + a) % 65521;
        }
        return b << 16 | a;
    }();
    for (int i = 3; i >= 0; --i)
        out += char((adler >> (8 * i)) & 0xFF);
    return out;
}

// 16-bit grey of 16 x 2800 in strips of one row, every strip at `stream`; with `overlapping`, strip
// i's count is the stream's size + i.
QByteArray StripsOnOneStream(const QByteArray& stream, bool overlapping)
{
    constexpr uint32_t kStrips = 2800;
    const uint32_t arraysAt = 8 + 2 + 12 * 10 + 4;
    const uint32_t streamAt = arraysAt + 8 * kStrips;
    QByteArray offsets, counts;
    for (uint32_t i = 0; i < kStrips; ++i) {
        offsets += Le32(streamAt);
        counts += Le32(uint32_t(stream.size()) + (overlapping ? i : 0));
    }
    return Tiff({{256, 3, 1, 16},
                 {257, 3, 1, kStrips},
                 {258, 3, 1, 16},
                 {259, 3, 1, 8},
                 {262, 3, 1, 1},
                 {273, 4, kStrips, arraysAt},
                 {277, 3, 1, 1},
                 {278, 3, 1, 1},
                 {279, 4, kStrips, arraysAt + 4 * kStrips},
                 {284, 3, 1, 1}},
                offsets + counts + stream + QByteArray(kStrips, '\0'));
}
} // namespace

// 2,800 strips that all point at one Deflate stream of 620 empty blocks before its row decode it
// once: every row is the stream's. The same strips each with a count of its own (2,800 streams
// that overlap) would make the decoder go through the blocks 2,800 times: refused in words before
// any is decoded.
TEST(GreyTiff, StripsOnOneStreamOfEmptyBlocksDecodeItOnceAndOverlappingOnesAreRefused)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QByteArray row;
    for (int i = 0; i < 16; ++i)
        row += Le16(uint32_t(1000 + 37 * i));
    const QByteArray stream = EmptyBlocksThen(row, 620);
    const Read shared = Both(dir.filePath("shared.tif"), StripsOnOneStream(stream, false));
    ASSERT_TRUE(shared.picture.image) << shared.picture.refusal.toStdString();
    EXPECT_EQ(shared.tiff.decodes, 1u);
    const QByteArray pixels(reinterpret_cast<const char*>(shared.picture.image->GetPixels()), 16 * 2800 * 2);
    EXPECT_EQ(pixels, row.repeated(2800));

    const QByteArray overlapping = StripsOnOneStream(stream, true);
    const Read each = Both(dir.filePath("overlapping.tif"), overlapping);
    EXPECT_FALSE(each.picture.image);
    EXPECT_EQ(each.tiff.decodes, 0u);
    EXPECT_TRUE(each.picture.refusal.startsWith("its strips of 1 rows would take ")) << each.picture.refusal.toStdString();
    EXPECT_TRUE(each.picture.refusal.endsWith(
        QStringLiteral(" MB to decode for its 16 x 2800 picture, far more than its %1 bytes can hold").arg(overlapping.size())))
        << each.picture.refusal.toStdString();
}

// Sizes no file of these bytes holds name themselves: a picture of 4294967295 x 4294967295, an
// uncompressed tile of 65535 x 65535 over a small picture, and a 65535 x 65535 picture in one LZW
// tile as in one uncompressed tile.
TEST(GreyTiff, SizesBeyondTheBytesAreNamed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto strip = [](uint32_t width, uint32_t height) {
        return Tiff({{256, 4, 1, width}, {257, 4, 1, height}, {258, 3, 1, 16}, {259, 3, 1, 1}, {262, 3, 1, 1},
                     {273, 4, 1, kAt}, {277, 3, 1, 1}, {278, 4, 1, height}, {279, 4, 1, 64}},
                    QByteArray(64, '\0'));
    };
    const QByteArray huge = strip(4294967295u, 4294967295u);
    const QByteArray bigTile = SharedStreamTiles(16, 16, 65535, 65535, 1, QByteArray(64, '\0'));
    const QByteArray lzwTile = SharedStreamTiles(65535, 65535, 65535, 65535, 5, NineBitCodes({256, 0, 257}));
    const QByteArray plainTile = SharedStreamTiles(65535, 65535, 65535, 65535, 1, QByteArray(64, '\0'));
    const uint64_t side = 65535;
    const struct
    {
        const char* name;
        QByteArray bytes;
        QString refusal;
    } cases[] = {
        {"4294967295 x 4294967295", huge,
         DecodedBeyondBytesReason(4294967295u, 4294967295u, 1, DecodedBytesOf(4294967295u, 4294967295u, 2),
                                  uint64_t(huge.size()))},
        {"uncompressed tile", bigTile,
         QStringLiteral("its uncompressed 65535 x 65535 tiles would take %1 MB each, far more than its %2 bytes can "
                        "hold")
             .arg(QString::number(double(side * side * 2) / 1048576.0, 'f', 1))
             .arg(bigTile.size())},
        {"LZW picture", lzwTile, DecodedBeyondBytesReason(side, side, 1, side * side * 2, uint64_t(lzwTile.size()))},
        {"uncompressed picture", plainTile,
         DecodedBeyondBytesReason(side, side, 1, side * side * 2, uint64_t(plainTile.size()))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Read read = Both(dir.filePath("size.tif"), c.bytes);
        EXPECT_FALSE(read.picture.image);
        EXPECT_EQ(read.picture.kind, PictureKind::Tiff);
        EXPECT_EQ(read.picture.refusal, c.refusal);
        EXPECT_EQ(read.tiff.refusal, c.refusal);
        EXPECT_EQ(read.tiff.decodes, 0u);
    }
}

// Samples that are not whole numbers are refused in words: half-floats (1.0 would show as 15360)
// and complex ones.
TEST(GreyTiff, SamplesThatAreNoWholeNumbersAreRefusedInWords)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct
    {
        uint32_t sampleFormat;
        QString refusal;
    } cases[] = {
        {3, "its 16-bit floating-point TIFF samples cannot be read: whole-number samples can"},
        {6, "its 16-bit TIFF samples of sample format 6 cannot be read: whole-number samples can"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sampleFormat);
        const QString path = dir.filePath("samples.tif");
        ASSERT_TRUE(WriteBytes(path, KnownPicture({16, 1, 1, c.sampleFormat})));
        const PictureFile picture = ReadPictureFile(path);
        EXPECT_FALSE(picture.image);
        EXPECT_EQ(picture.refusal, c.refusal);
    }
}

namespace
{
// A TIFF in memory, read as from a file (unbuffered: each read of the reader is one read here),
// that sets the stop flag once `bytesBeforeStop` bytes from `from` on have been read, and counts
// what is read after it was set.
class StoppingDevice : public QIODevice
{
public:
    StoppingDevice(const QByteArray& bytes, qint64 from, qint64 bytesBeforeStop, std::atomic<bool>& stop)
        : m_bytes(bytes), m_from(from), m_left(bytesBeforeStop), m_stop(stop)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_bytes.size(); }
    qint64 readAfterStop = 0;

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 at = pos();
        const qint64 n = std::max<qint64>(0, std::min(maxSize, m_bytes.size() - at));
        std::memcpy(data, m_bytes.constData() + at, size_t(n));
        if (m_stop)
            readAfterStop += n;
        if (at + n > m_from && (m_left -= std::min(n, at + n - m_from)) <= 0)
            m_stop = true;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    qint64 m_from;
    qint64 m_left;
    std::atomic<bool>& m_stop;
};

// A picture of 1500 x 1000 16-bit grey samples in strips of `rowsPerStrip` rows, laid out by
// tiffcp, and where its first strip starts.
QByteArray BigPicture(const QString& folder, uint32_t rowsPerStrip, const QStringList& layout, uint32_t& rowsAt)
{
    const uint32_t width = 1500, height = 1000;
    QByteArray rows(int(width * height * 2), '\0');
    for (uint32_t i = 0; i < width * height; ++i) {
        rows[int(2 * i)] = char(i * 7);
        rows[int(2 * i + 1)] = char(i >> 9);
    }
    const QString plain = folder + "/big.tif", coded = folder + "/big-coded.tif";
    if (!WriteBytes(plain, Tiff({{256, 4, 1, width}, {257, 4, 1, height}, {258, 3, 1, 16}, {259, 3, 1, 1},
                                 {262, 3, 1, 1}, {273, 4, 1, kAt}, {277, 3, 1, 1}, {278, 4, 1, height},
                                 {279, 4, 1, uint32_t(rows.size())}},
                                rows))
        || !reftools::Run("tiffcp", QStringList(layout) << "-r" << QString::number(rowsPerStrip) << plain << coded))
        return {};
    const QByteArray tiff = reftools::ReadAll(coded);
    const uint32_t offsets = FieldOf(tiff, 273);
    const auto u32 = [&](uint32_t at) {
        return uint32_t(uint8_t(tiff[at])) | uint32_t(uint8_t(tiff[at + 1])) << 8 | uint32_t(uint8_t(tiff[at + 2])) << 16
            | uint32_t(uint8_t(tiff[at + 3])) << 24;
    };
    rowsAt = height / rowsPerStrip > 1 ? u32(offsets) : offsets;
    return tiff;
}
} // namespace

// A read whose stop flag is set gives up at once: in strips, before its next strip (three of one
// row read, the rest not); in one uncompressed strip of 3 MB, before its next megabyte; in LZW
// strips, inside libtiff's read of the next strip's bytes. No picture and no words after a stop;
// the same files read whole without one.
TEST(GreyTiff, AStoppedReadEndsAtOnce)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Kind kind{16, 1, 1, 1};
    const QByteArray strips = KnownPicture(kind, 1);
    const uint32_t stripsAt = FieldOf(strips, 273) + 8 * kHeight;
    {
        std::atomic<bool> stop{false};
        StoppingDevice device(strips, stripsAt, 3 * kWidth * 2, stop);
        const TiffReadResult result = ReadTiffPicture(device, TiffReadScope::Any, 0, &stop);
        EXPECT_TRUE(result.stopped);
        EXPECT_FALSE(result.image);
        EXPECT_TRUE(result.refusal.isEmpty());
        EXPECT_EQ(result.decodedBytes, 3u * kWidth * 2);
        EXPECT_EQ(device.readAfterStop, 0);
    }
    const struct
    {
        const char* name;
        uint32_t rowsPerStrip;
        QStringList layout;
    } cases[] = {
        {"one uncompressed strip", 1000, {"-c", "none"}},
        {"LZW strips of 100 rows", 100, {"-c", "lzw"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t rowsAt = 0;
        const QByteArray big = BigPicture(dir.path(), c.rowsPerStrip, c.layout, rowsAt);
        ASSERT_GT(big.size(), 200000);
        std::atomic<bool> stop{false};
        StoppingDevice device(big, rowsAt, 100000, stop);
        const TiffReadResult result = ReadTiffPicture(device, TiffReadScope::Any, 0, &stop);
        EXPECT_TRUE(result.stopped);
        EXPECT_FALSE(result.image);
        EXPECT_TRUE(result.refusal.isEmpty());
        EXPECT_EQ(device.readAfterStop, 0);
        EXPECT_LT(device.pos(), big.size() / 2);

        std::atomic<bool> never{false};
        StoppingDevice whole(big, big.size(), 1, never);
        const TiffReadResult read = ReadTiffPicture(whole, TiffReadScope::Any, 0, &never);
        EXPECT_FALSE(read.stopped);
        ASSERT_TRUE(read.image);
        EXPECT_EQ(read.image->GetWidth(), 1500);
    }
    // An open with its stop flag set gives no picture and no words.
    const QString path = dir.filePath("strips.tif");
    ASSERT_TRUE(WriteBytes(path, strips));
    std::atomic<bool> stopped{true};
    const PictureFile picture = ReadPictureFile(path, {}, 0, &stopped);
    EXPECT_FALSE(picture.image);
    EXPECT_TRUE(picture.refusal.isEmpty());
}

// The TIFF library warns of fields it does not know on the terminal: an open says nothing there.
TEST(GreyTiff, TheTiffLibrarySaysNothingOnTheTerminal)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("grey8.tif");
    ASSERT_TRUE(WriteBytes(path, KnownPicture({8, 1, 1, 1})));
    testing::internal::CaptureStderr();
    const PictureFile picture = ReadPictureFile(path);
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(picture.image) << picture.refusal.toStdString();
    EXPECT_EQ(picture.image->GetBitsPerPixel(), 8);
    EXPECT_EQ(said, "");
}
