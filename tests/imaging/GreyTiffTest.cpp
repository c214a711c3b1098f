// Grey TIFF of 12 and 16 bits: every layout libtiff's tiffcp writes from a picture of known samples
// (signed and unsigned, white as zero or as the largest value, extra samples, FillOrder 2, BigTIFF,
// ZSTD and LZMA) read to those samples; work bounded by the picture and weighed before it is done;
// sizes and sample kinds refused in words; a read stopped between pieces; the TIFF library's own
// messages kept off the terminal.
#include "common/AllocatedBytes.h"
#include "common/ReferenceTools.h"
#include "imaging/DecodeWeight.h"
#include "imaging/MCImage.h"
#include "imaging/PictureFiles.h"
#include "imaging/TiffGreyReader.h"

#include <gtest/gtest.h>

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
// the offsets may be SHORT ones). `type` is that of both arrays (3 SHORT, 4 LONG).
QByteArray SharedStreamTiles(uint32_t width, uint32_t height, uint32_t tileWidth, uint32_t tileHeight,
                             uint32_t compression, const QByteArray& stream, uint32_t type = 4)
{
    const uint32_t tiles = ((width + tileWidth - 1) / tileWidth) * ((height + tileHeight - 1) / tileHeight);
    const uint32_t entries = 11;
    const uint32_t streamAt = 8 + 2 + 12 * entries + 4;
    const uint32_t offsetsAt = streamAt + uint32_t(stream.size());
    const uint32_t elementBytes = type == 3 ? 2 : 4;
    QByteArray offsets, counts;
    for (uint32_t i = 0; i < tiles; ++i) {
        offsets += type == 3 ? Le16(streamAt) : Le32(streamAt);
        counts += type == 3 ? Le16(uint32_t(stream.size())) : Le32(uint32_t(stream.size()));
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
    TiffGreyResult grey;
};

// The file read as an open reads it, and by the grey reader itself for its figures.
Read Both(const QString& path, const QByteArray& bytes)
{
    Read read;
    EXPECT_TRUE(WriteBytes(path, bytes));
    read.picture = ReadPictureFile(path);
    read.grey = ReadTiffGrey(reinterpret_cast<const uint8_t*>(bytes.constData()), uint64_t(bytes.size()),
                             TiffGreyScope::Any);
    EXPECT_LE(read.grey.decodedBytes, read.grey.weighedBytes);
    return read;
}
} // namespace

// Tiles far larger than the picture, every one pointing at one stream that expands to 7.6 MB: each
// is decoded only through the last pixel the picture takes from it. A one-row picture in 2,000 tiles
// of 16 x 250,000 decodes 32 bytes a tile. Its transpose (tiles of 250,000 x 16 over a picture one
// pixel wide) must go through 15 rows of each tile to reach its last pixel: one tile is decoded that
// far, a hundred are refused in words before any is decoded.
TEST(GreyTiff, TilesAreDecodedOnlyAsFarAsThePictureReaches)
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
    EXPECT_EQ(wide.grey.decodedBytes, 2000u * 32);
    const std::vector<uint16_t> values = Values(*wide.picture.image);
    EXPECT_TRUE(std::all_of(values.begin(), values.end(), [](uint16_t v) { return v == 0; }));

    const uint64_t throughLastPixel = 15 * 250000 * 2 + 2;
    const Read one = Both(path, SharedStreamTiles(1, 16, 250000, 16, 5, stream));
    ASSERT_TRUE(one.picture.image) << one.picture.refusal.toStdString();
    EXPECT_EQ(one.grey.decodedBytes, throughLastPixel);

    const QByteArray tall = SharedStreamTiles(1, 1600, 250000, 16, 5, stream);
    const Read hundred = Both(path, tall);
    EXPECT_FALSE(hundred.picture.image);
    EXPECT_EQ(hundred.grey.decodedBytes, 0u);
    EXPECT_GE(hundred.grey.weighedBytes, 100 * throughLastPixel);
    EXPECT_TRUE(hundred.picture.refusal.startsWith("its 250000 x 16 tiles would take ")) << hundred.picture.refusal.toStdString();
    EXPECT_TRUE(hundred.picture.refusal.endsWith(
        QStringLiteral(" MB to decode for its 1 x 1600 picture, far more than its %1 bytes can hold").arg(tall.size())))
        << hundred.picture.refusal.toStdString();
}

// Forty thousand LZW tiles of one pixel, all pointing at one stream of 0x1234: every pixel is read,
// two bytes decoded each, and the LZW table is made once for the picture, not once a tile.
TEST(GreyTiff, ManySmallTilesShareOneDecoder)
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
    EXPECT_EQ(read.grey.decodedBytes, 80000u);
    if (allocated) {
        // Two reads of a 80 KB picture from a 160 KB file: far less than a table a tile.
        EXPECT_LT(*allocated, 8u << 20);
    }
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
        EXPECT_EQ(read.grey.refusal, c.refusal);
        EXPECT_EQ(read.grey.decodedBytes, 0u);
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
// A TIFF in memory, read as from a file, that sets the stop flag once `readsBeforeStop` reads have
// reached the picture's rows.
class StoppingSource : public TiffSource
{
public:
    StoppingSource(const QByteArray& bytes, uint64_t rowsAt, int readsBeforeStop, std::atomic<bool>& stop)
        : m_bytes(bytes), m_rowsAt(rowsAt), m_left(readsBeforeStop), m_stop(stop)
    {
    }
    uint64_t Size() const override { return uint64_t(m_bytes.size()); }
    bool Read(uint64_t offset, uint64_t count, uint8_t* out) override
    {
        if (offset > Size() || count > Size() - offset)
            return false;
        std::memcpy(out, m_bytes.constData() + offset, size_t(count));
        if (offset >= m_rowsAt && --m_left == 0)
            m_stop = true;
        return true;
    }

private:
    QByteArray m_bytes;
    uint64_t m_rowsAt;
    int m_left;
    std::atomic<bool>& m_stop;
};
} // namespace

// A read whose stop flag is set gives up before its next strip: three strips of one row read, the
// rest not, and no picture.
TEST(GreyTiff, AStoppedReadEndsBeforeItsNextPiece)
{
    const Kind kind{16, 1, 1, 1};
    const QByteArray bytes = KnownPicture(kind, 1);
    const uint32_t rowsAt = FieldOf(bytes, 273) + 8 * kHeight;
    std::atomic<bool> stop{false};
    StoppingSource source(bytes, rowsAt, 3, stop);
    const TiffGreyResult result = ReadTiffGrey(source, TiffGreyScope::Any, 0, &stop);
    EXPECT_TRUE(result.stopped);
    EXPECT_FALSE(result.image);
    EXPECT_EQ(result.decodedBytes, 3u * kWidth * 2);

    std::atomic<bool> never{false};
    StoppingSource whole(bytes, rowsAt, 1000, never);
    const TiffGreyResult read = ReadTiffGrey(whole, TiffGreyScope::Any, 0, &never);
    EXPECT_FALSE(read.stopped);
    ASSERT_TRUE(read.image);
    EXPECT_EQ(read.decodedBytes, uint64_t(kWidth) * kHeight * 2);
}

// The TIFF library that reads 8-bit pictures for the image library warns of fields it does not know
// on the terminal, naming every file "foo": an open says nothing there.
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
