// What the TIFF reader walks of a JPEG-in-TIFF before libtiff decodes any of it, and which short
// lists it takes from the directory entries themselves. Each file is written here byte by byte and
// opened as File > Open opens it; libtiff's own RGBA read and tiff2rgba are the references where a
// file is read or refused.
//
// - The pieces of a YCbCr picture whose planes lie apart (read through libtiff's RGBA conversion)
//   are walked as the pieces of any other JPEG-in-TIFF.
// - A stream's scans are walked however far they lie past its first bytes.
// - One stream over its own bound refuses the picture though all its streams together are within.
// - The coefficients weighed are those of the largest stream, wherever it lies.
// - Old-style JPEG is walked where its interchange format offset points.
// - Two SHORT values fill the 4 bytes of their entry: they are the values, not an offset (strip
//   offsets and byte counts, a grey and alpha picture's depth); lists that do not fit end exactly
//   at the end of the file or one byte past it.
#include "common/CraftedTiffPieces.h"
#include "common/LibtiffRgba.h"
#include "common/ReferenceTools.h"
#include "imaging/JpegScans.h"
#include "imaging/MCImage.h"
#include "imaging/PictureFiles.h"
#include "imaging/TiffReader.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace
{
// A classic little-endian TIFF of one directory (at byte 8, its entries in the order given), then
// `body`, then the values that do not fit in their entries, in the entries' order. Offsets into the
// body count from BodyAt().
struct Field
{
    uint16_t tag, type;
    std::vector<uint32_t> values;
};

struct Tiff
{
    std::vector<Field> fields;
    QByteArray body;

    uint32_t BodyAt() const { return 8 + 2 + 12 * uint32_t(fields.size()) + 4; }
    QByteArray Bytes() const
    {
        const auto put = [](QByteArray& out, uint32_t v, int bytes) {
            for (int i = 0; i < bytes; ++i)
                out += char((v >> (8 * i)) & 0xFF);
        };
        QByteArray directory, tail;
        put(directory, uint32_t(fields.size()), 2);
        for (const Field& f : fields) {
            const int each = f.type == 1 ? 1 : f.type == 3 ? 2 : 4;
            QByteArray value;
            for (uint32_t v : f.values)
                put(value, v, each);
            put(directory, f.tag, 2);
            put(directory, f.type, 2);
            put(directory, uint32_t(f.values.size()), 4);
            if (value.size() <= 4) {
                directory += value + QByteArray(4 - value.size(), '\0');
            } else {
                put(directory, BodyAt() + uint32_t(body.size() + tail.size()), 4);
                tail += value;
            }
        }
        put(directory, 0, 4);
        QByteArray out("II*\0\x08\0\0\0", 8);
        return out + directory + body + tail;
    }
};

// The directory of a width x height picture in strips, its pieces' offsets and counts to be filled.
// Tags ascend as TIFF wants them.
std::vector<Field> StripFields(uint32_t width, uint32_t height, uint32_t rows, std::vector<uint16_t> bits,
                               uint16_t compression, uint16_t photometric, bool planesApart = false)
{
    std::vector<Field> f = {{256, 4, {width}},
                            {257, 4, {height}},
                            {258, 3, std::vector<uint32_t>(bits.begin(), bits.end())},
                            {259, 3, {compression}},
                            {262, 3, {photometric}},
                            {273, 4, {}},
                            {277, 3, {uint32_t(bits.size())}},
                            {278, 4, {rows}},
                            {279, 4, {}},
                            {284, 3, {planesApart ? 2u : 1u}}};
    if (photometric == 6)
        f.push_back({530, 3, {1, 1}});
    return f;
}

Field* FieldOf(Tiff& t, uint16_t tag)
{
    for (Field& f : t.fields)
        if (f.tag == tag)
            return &f;
    return nullptr;
}

// The streams one after another in the body, each piece at its own stream.
void PlacePieces(Tiff& t, const std::vector<QByteArray>& streams)
{
    std::vector<uint32_t> offsets, counts;
    for (const QByteArray& s : streams) {
        offsets.push_back(t.BodyAt() + uint32_t(t.body.size()));
        counts.push_back(uint32_t(s.size()));
        t.body += s;
    }
    FieldOf(t, 273)->values = offsets;
    FieldOf(t, 279)->values = counts;
}

QByteArray Pgm(int width, int height, int seed)
{
    QByteArray pgm = "P5\n" + QByteArray::number(width) + " " + QByteArray::number(height) + "\n255\n";
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pgm += char((x * (seed + 1) + y * 3 + seed * 40) & 0xFF);
    return pgm;
}

// cjpeg's grey stream of a ramp: sequential, or libjpeg's own progression.
QByteArray Cjpeg(const QString& folder, int width, int height, int seed, bool progressive)
{
    const QString in = folder + "/in.pgm", out = folder + "/out.jpg";
    QStringList arguments{"-grayscale", "-quality", "95"};
    if (progressive)
        arguments << "-progressive";
    if (!reftools::WriteAll(in, Pgm(width, height, seed)) || !reftools::Run("cjpeg", arguments << "-outfile" << out << in))
        return {};
    return reftools::ReadAll(out);
}

// cjpeg's sequential and progressive streams of the same ramp.
struct PlainStreams
{
    QByteArray sequential, progressive;
    bool Made() const { return !sequential.isEmpty() && !progressive.isEmpty(); }
};

PlainStreams CjpegBoth(const QString& folder, int side, int seed)
{
    return {Cjpeg(folder, side, side, seed, false), Cjpeg(folder, side, side, seed, true)};
}

// A progressive grey stream of a DC scan and `refinements` scans of coefficients 1-63, with a
// comment of `gap` bytes between the DC scan and the refinements.
QByteArray ScansAfterAGap(int side, int refinements, int gap)
{
    crafted::JpegFramePlan f;
    f.width = f.height = side;
    const uint64_t blocks = uint64_t(side / 8) * uint64_t(side / 8);
    const crafted::JpegScanPlan dc{{1}, 0, 0, 0, 1, crafted::ZeroDcData(blocks)};
    QByteArray out = crafted::JpegFrameHeader(f) + crafted::JpegScanHeader(dc) + dc.data;
    if (gap > 0)
        out += crafted::JpegSegment(0xFE, QByteArray(gap, 'c'));
    const crafted::JpegScanPlan refine{{1}, 1, 63, 1, 0, crafted::EndOfBandRunData(blocks)};
    for (int i = 0; i < refinements; ++i)
        out += crafted::JpegScanHeader(refine) + refine.data;
    return out + QByteArray("\xFF\xD9", 2);
}

struct Opened
{
    PictureFile picture;      // as File > Open reads it
    TiffReadResult read;      // what the reader walked and weighed
};

Opened Open(const QString& path, const QByteArray& bytes)
{
    Opened o;
    if (!reftools::WriteAll(path, bytes))
        return o;
    o.picture = ReadPictureFile(path);
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        o.read = ReadTiffPicture(file);
    return o;
}

std::vector<uint8_t> PixelsOf(const MCImage& image)
{
    const MCImageBlock* b = image.GetBlock();
    return std::vector<uint8_t>(b->pixels.begin(), b->pixels.end());
}

QString ScansRefusal(const QString& pieces, int width, int height)
{
    return QStringLiteral("the scans of %1 would ask far more of the decoder than its %2 x %3 picture needs")
        .arg(pieces)
        .arg(width)
        .arg(height);
}

// The picture File > Open read is libtiff's own RGBA read of the file (its grey, or its colours).
::testing::AssertionResult ReadAsLibtiffReads(const Opened& o, const QString& path, bool colour)
{
    if (!o.picture.image)
        return ::testing::AssertionFailure() << "refused: " << o.picture.refusal.toStdString();
    const std::vector<uint8_t> reference = libtiffref::RgbaOf(path, colour);
    if (reference.empty())
        return ::testing::AssertionFailure() << "libtiff did not read it";
    if (PixelsOf(*o.picture.image) != reference)
        return ::testing::AssertionFailure() << "not libtiff's samples";
    return ::testing::AssertionSuccess();
}
} // namespace

// A YCbCr JPEG-in-TIFF whose three planes lie apart goes through libtiff's RGBA conversion: its
// pieces are walked as any other's. Plain planes read as libtiff reads them, one scan walked for each
// plane; planes of scans far beyond their picture are refused before any is decoded.
TEST(TiffWalk, YCbCrPlanesReadThroughTheColourConversionAreWalked)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    constexpr int kSide = 256;
    std::vector<QByteArray> plain;
    for (int plane = 0; plane < 3; ++plane)
        plain.push_back(Cjpeg(dir.path(), kSide, kSide, plane, false));
    ASSERT_FALSE(plain[0].isEmpty() || plain[1].isEmpty() || plain[2].isEmpty()) << "cjpeg";
    // 160 scans of a 256 x 256 plane are far more than its 1,024 blocks ask for.
    const QByteArray heavy = crafted::ManyScansStream(kSide, kSide, 160);
    ASSERT_FALSE(JpegScansWithinBound(reinterpret_cast<const uint8_t*>(heavy.constData()), size_t(heavy.size())));

    const auto file = [&](const std::vector<QByteArray>& planes) {
        Tiff t;
        t.fields = StripFields(kSide, kSide, kSide, {8, 8, 8}, 7, 6, true);
        PlacePieces(t, planes);
        return t.Bytes();
    };
    const Opened read = Open(dir.filePath("planes.tif"), file(plain));
    EXPECT_TRUE(ReadAsLibtiffReads(read, dir.filePath("planes.tif"), true));
    EXPECT_EQ(read.read.jpegScans, 3u);

    // The heavy stream in each plane: the last planes are read beside the first's pieces.
    for (int plane = 0; plane < 3; ++plane) {
        SCOPED_TRACE(plane);
        std::vector<QByteArray> planes = plain;
        planes[size_t(plane)] = heavy;
        const Opened refused = Open(dir.filePath(QStringLiteral("heavy-%1.tif").arg(plane)), file(planes));
        EXPECT_FALSE(refused.picture.image);
        // (how the strips are named is the words' own matter)
        EXPECT_TRUE(refused.picture.refusal.startsWith("the scans of its ")
                    && refused.picture.refusal.endsWith(" would ask far more of the decoder than its 256 x 256 picture needs"))
            << refused.picture.refusal.toStdString();
        EXPECT_EQ(refused.read.decodes, 0u);
        EXPECT_GT(refused.read.jpegScans, uint64_t(plane));
    }
}

// A stream whose refinement scans come after a comment larger than the first look at it: its scans
// are walked wherever they lie. Beyond the bound it is refused as the same stream without the comment
// is; within it, it reads as libtiff reads it.
TEST(TiffWalk, ScansPastTheFirstBytesOfAStreamAreWalked)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    constexpr int kSide = 512;
    const auto strip = [&](const QByteArray& stream) {
        Tiff t;
        t.fields = StripFields(kSide, kSide, kSide, {8}, 7, 1);
        PlacePieces(t, {stream});
        return t.Bytes();
    };
    for (const int gap : {0, 5000, 20000}) {
        SCOPED_TRACE(gap);
        const QByteArray over = ScansAfterAGap(kSide, 60, gap);
        ASSERT_FALSE(JpegScansWithinBound(reinterpret_cast<const uint8_t*>(over.constData()), size_t(over.size())));
        const Opened refused = Open(dir.filePath(QStringLiteral("over-%1.tif").arg(gap)), strip(over));
        EXPECT_FALSE(refused.picture.image);
        EXPECT_EQ(refused.picture.refusal, ScansRefusal("its JPEG strip", kSide, kSide));
        EXPECT_EQ(refused.read.decodes, 0u);

        const QByteArray within = ScansAfterAGap(kSide, 4, gap);
        const QString path = dir.filePath(QStringLiteral("within-%1.tif").arg(gap));
        const Opened read = Open(path, strip(within));
        EXPECT_TRUE(ReadAsLibtiffReads(read, path, false));
        EXPECT_EQ(read.read.jpegScans, 5u);
    }
}

// 40 tiles: 39 sequential ones and, last, one of far more scans than its own blocks ask for. Counted
// with the other tiles' blocks the scans would be within the picture's allowance; the one stream
// still refuses the picture. With that tile a plain progressive one, the picture reads.
TEST(TiffWalk, OneStreamOverItsOwnBoundRefusesThePicture)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    constexpr int kTile = 256;
    const PlainStreams plain = CjpegBoth(dir.path(), kTile, 1);
    ASSERT_TRUE(plain.Made()) << "cjpeg";
    const QByteArray& sequential = plain.sequential;
    const QByteArray& progressive = plain.progressive;
    const QByteArray heavy = crafted::ManyScansStream(kTile, kTile, 160);
    const auto walk = [](const QByteArray& s) {
        return WalkJpegScans(reinterpret_cast<const uint8_t*>(s.constData()), size_t(s.size()));
    };
    // The file as the fixture means it: the heavy stream alone is over its bound, all 40 together not.
    JpegScansTally all;
    for (int i = 0; i < 39; ++i)
        all.Add(walk(sequential));
    const JpegScanWork last = walk(heavy);
    ASSERT_TRUE(last.overBound);
    all.Add(last);
    ASSERT_LT(all.Work(), all.Bound());

    crafted::TiffPiecesPlan p;
    p.width = 8 * kTile;
    p.height = 5 * kTile;
    p.pieceWidth = p.pieceHeight = kTile;
    p.tiled = true;
    for (const bool overOwn : {true, false}) {
        SCOPED_TRACE(overOwn ? "the last tile over its own bound" : "the last tile plain progressive");
        std::vector<QByteArray> tiles(39, sequential);
        tiles.push_back(overOwn ? heavy : progressive);
        const QString path = dir.filePath(overOwn ? "over.tif" : "plain.tif");
        const Opened o = Open(path, crafted::TiffOfPieces(p, tiles));
        if (overOwn) {
            EXPECT_FALSE(o.picture.image);
            EXPECT_EQ(o.picture.refusal, ScansRefusal("its 40 JPEG tiles of 256 x 256", p.width, p.height));
            EXPECT_EQ(o.read.decodes, 0u);
            continue;
        }
        EXPECT_TRUE(ReadAsLibtiffReads(o, path, false));
    }
}

// Three tiles whose progressive streams differ in size (64, 256 and 128 pixels square), padded to
// the same length: the picture is weighed with the coefficients of the largest, 1,024 blocks of 64
// two-byte coefficients, wherever it lies; the same tiles of sequential streams weigh none.
TEST(TiffWalk, TheCoefficientsWeighedAreTheLargestStreams)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto stream = [](int side, bool progressive) {
        crafted::JpegFramePlan f;
        f.width = f.height = side;
        const uint64_t blocks = uint64_t(side / 8) * uint64_t(side / 8);
        if (!progressive) {
            f.marker = 0xC0;
            return crafted::JpegStream(f, {{{1}, 0, 63, 0, 0, crafted::ZeroDcData(blocks)}});
        }
        return crafted::JpegStream(f, {{{1}, 0, 0, 0, 1, crafted::ZeroDcData(blocks)},
                                       {{1}, 1, 63, 1, 0, crafted::EndOfBandRunData(blocks)}});
    };
    const auto padded = [](QByteArray s) { return s + QByteArray(1200 - s.size(), '\0'); };
    crafted::TiffPiecesPlan p;
    p.width = 3 * 256;
    p.height = 256;
    p.pieceWidth = p.pieceHeight = 256;
    p.tiled = true;
    constexpr uint64_t kLargest = 32 * 32 * 64 * 2;
    const std::vector<std::vector<int>> orders = {{256, 64, 128}, {64, 256, 128}, {64, 128, 256}};
    int made = 0;
    for (const std::vector<int>& sides : orders) {
        SCOPED_TRACE(QStringLiteral("tiles of %1, %2, %3").arg(sides[0]).arg(sides[1]).arg(sides[2]).toStdString());
        uint64_t weighed[2] = {};
        for (const bool progressive : {false, true}) {
            std::vector<QByteArray> tiles;
            for (const int side : sides)
                tiles.push_back(padded(stream(side, progressive)));
            const Opened o = Open(dir.filePath(QStringLiteral("tiles-%1.tif").arg(made++)), crafted::TiffOfPieces(p, tiles));
            EXPECT_EQ(o.read.jpegScans, progressive ? 6u : 3u);
            weighed[progressive] = o.read.weighedBytes;
        }
        ASSERT_GT(weighed[0], 0u);
        EXPECT_EQ(weighed[1] - weighed[0], kLargest);
    }
}

// Old-style JPEG whose interchange format points at a progressive stream after its strip (which
// holds a sequential stream of its own): the stream walked is the one pointed at, refused as libtiff
// refuses it. Pointed at a sequential stream, the picture reads as libtiff reads it.
TEST(TiffWalk, OldStyleJpegIsWalkedWhereItsInterchangeFormatPoints)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    constexpr int kSide = 32;
    const PlainStreams plain = CjpegBoth(dir.path(), kSide, 1);
    ASSERT_TRUE(plain.Made()) << "cjpeg";
    const QByteArray& sequential = plain.sequential;
    const QByteArray& progressive = plain.progressive;
    for (const bool pointedProgressive : {true, false}) {
        SCOPED_TRACE(pointedProgressive ? "pointed at a progressive stream" : "pointed at a sequential stream");
        Tiff t;
        t.fields = StripFields(kSide, kSide, kSide, {8}, 6, 1);
        t.fields.push_back({513, 4, {}});
        t.fields.push_back({514, 4, {}});
        // The strip's own bytes say nothing of progression: a sequential stream.
        PlacePieces(t, {sequential});
        const QByteArray& pointed = pointedProgressive ? progressive : sequential;
        FieldOf(t, 513)->values = {t.BodyAt() + uint32_t(t.body.size())};
        FieldOf(t, 514)->values = {uint32_t(pointed.size())};
        t.body += pointed;
        const QString path = dir.filePath(pointedProgressive ? "ojpeg-p.tif" : "ojpeg-s.tif");
        const Opened o = Open(path, t.Bytes());
        QString said;
        const bool libtiffRead = reftools::RunSaying("tiff2rgba", {path, dir.filePath("out.tif")}, said);
        if (pointedProgressive) {
            EXPECT_FALSE(libtiffRead);
            EXPECT_FALSE(o.picture.image);
            EXPECT_EQ(o.picture.refusal, "its old-style JPEG coding holds a progressive JPEG stream, which the TIFF "
                                         "library reads only in the new style");
            continue;
        }
        EXPECT_TRUE(libtiffRead) << said.toStdString();
        EXPECT_TRUE(ReadAsLibtiffReads(o, path, false));
    }
}

// 16-bit grey with alpha: its BitsPerSample, 16 and 16, fills its entry and is the depth, not an
// offset. The picture opens, as libtiff reads it, and the 16-bit reader keeps the grey words as
// stored (the alpha words left aside).
TEST(TiffWalk, TwoBitsPerSampleInTheirEntryAreTheDepth)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    constexpr uint32_t kSide = 64;
    Tiff t;
    t.fields = StripFields(kSide, kSide, kSide, {16, 16}, 1, 1);
    t.fields.push_back({338, 3, {2}});  // the second sample is alpha
    QByteArray samples;
    std::vector<uint8_t> grey;
    for (uint32_t i = 0; i < kSide * kSide; ++i) {
        const uint16_t v = uint16_t(i * 977 + 5);
        samples += char(v & 0xFF);
        samples += char(v >> 8);
        samples += QByteArray("\xFF\xFF", 2);
        grey.push_back(uint8_t(v & 0xFF));
        grey.push_back(uint8_t(v >> 8));
    }
    PlacePieces(t, {samples});
    const QString path = dir.filePath("grey-alpha.tif");
    const Opened o = Open(path, t.Bytes());
    ASSERT_TRUE(o.picture.image) << o.picture.refusal.toStdString();
    const std::vector<uint8_t> reference = libtiffref::RgbaOf(path, false);
    ASSERT_EQ(reference.size(), size_t(kSide) * kSide) << "libtiff did not read it";
    std::vector<uint8_t> top;
    for (size_t i = 1; i < grey.size(); i += 2)
        top.push_back(grey[i]);
    EXPECT_TRUE(top == reference) << "libtiff's RGBA read gives the top eight bits";

    ASSERT_EQ(o.picture.image->GetBitsPerPixel(), 16);
    EXPECT_TRUE(PixelsOf(*o.picture.image) == grey);

    const std::unique_ptr<MCImage> stored = ReadTiff16File(path);
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->GetBitsPerPixel(), 16);
    EXPECT_TRUE(PixelsOf(*stored) == grey);
}

// Two strips of 8-bit grey whose offsets and byte counts are SHORT values: two of them fill the 4
// bytes of their entry and are the values themselves. Lists that do not fit (LONG values) are the
// last bytes of the file: ending exactly at its end they are read, one byte past it the file is
// refused with the list named, as libtiff's tiff2rgba cannot read the list either.
TEST(TiffWalk, TwoShortValuesInTheirEntryAreTheValues)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    constexpr uint32_t kWidth = 16, kRows = 4;
    QByteArray samples;
    for (uint32_t i = 0; i < kWidth * 2 * kRows; ++i)
        samples += char(i * 7 + 3);
    // type of the offsets, of the counts; bytes cut from the end of the file
    const struct
    {
        const char* name;
        uint16_t offsetsType, countsType;
        int cut;
        const char* refusedList;  // null: read
        const char* libtiffSays;
    } cases[] = {
        {"both lists in their entries", 3, 3, 0, nullptr, nullptr},
        {"offsets in their entry, counts ending at the end of the file", 3, 4, 0, nullptr, nullptr},
        {"offsets in their entry, counts one byte past the end", 3, 4, 1, "byte counts",
         "IO error during reading of \"StripByteCounts\""},
        {"counts in their entry, offsets ending at the end of the file", 4, 3, 0, nullptr, nullptr},
        {"counts in their entry, offsets one byte past the end", 4, 3, 1, "offsets",
         "IO error during reading of \"StripOffsets\""},
    };
    int made = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tiff t;
        t.fields = StripFields(kWidth, 2 * kRows, kRows, {8}, 1, 1);
        FieldOf(t, 273)->type = c.offsetsType;
        FieldOf(t, 279)->type = c.countsType;
        PlacePieces(t, {samples.left(kWidth * kRows), samples.mid(kWidth * kRows)});
        QByteArray bytes = t.Bytes();
        // The one list that does not fit is the last thing in the file.
        ASSERT_EQ(bytes.size(), qsizetype(t.BodyAt()) + samples.size() + (c.offsetsType == c.countsType ? 0 : 8));
        bytes.chop(c.cut);
        const QString path = dir.filePath(QStringLiteral("shorts-%1.tif").arg(made++));
        const Opened o = Open(path, bytes);
        QString said;
        const bool libtiffRead = reftools::RunSaying("tiff2rgba", {path, dir.filePath("out.tif")}, said);
        if (c.refusedList != nullptr) {
            // (tiff2rgba's exit status says little: its words)
            EXPECT_TRUE(said.contains(QLatin1String(c.libtiffSays))) << said.toStdString();
            EXPECT_FALSE(o.picture.image);
            EXPECT_EQ(o.picture.refusal, QStringLiteral("the %1 of its 2 strips lie past the end of its %2 bytes")
                                             .arg(c.refusedList)
                                             .arg(bytes.size()));
            continue;
        }
        EXPECT_TRUE(libtiffRead && said.isEmpty()) << said.toStdString();
        ASSERT_TRUE(o.picture.image) << o.picture.refusal.toStdString();
        EXPECT_TRUE(PixelsOf(*o.picture.image) == std::vector<uint8_t>(samples.begin(), samples.end()));
    }
}
