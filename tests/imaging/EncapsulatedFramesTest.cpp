// Frames of encapsulated pixel data: frames spread over several fragments without a Basic Offset
// Table (found from stream boundaries or the Extended Offset Table), compared with DCMTK's and
// GDCM's decoders; and a frame count bounded by the data a file holds.
#include "common/ReferenceTools.h"
#include "dicom/CDicomTag.h"
#include "imaging/CDicomFile.h"
#include "imaging/Jpeg2000Encoder.h"
#include "imaging/JpegEncoder.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <vector>

#include <sys/resource.h>

namespace
{
constexpr const char* kExplicitLE = "1.2.840.10008.1.2.1";
constexpr const char* kJpegLossless = "1.2.840.10008.1.2.4.70";
constexpr const char* kJpeg2000 = "1.2.840.10008.1.2.4.90";

// Writes the lowest `bytes` bytes of v, low byte first. For example, LE(0x7FE0, 2) gives E0 7F.
QByteArray LE(uint64_t v, int bytes)
{
    QByteArray out;
    for (int b = 0; b < bytes; ++b)
        out.append(char((v >> (8 * b)) & 0xFF));
    return out;
}

// One explicit VR little endian element; values are padded to even length.
QByteArray Element(uint16_t group, uint16_t element, const char* vr, QByteArray value)
{
    // DICOM values must have even length. UI and OB are padded with a NUL byte and every other VR
    // with a space, so "2.25.1" stays as is, while "2.25.2x" would get a NUL.
    const QByteArray v(vr);
    if (value.size() % 2)
        value.append(v == "UI" || v == "OB" ? '\0' : ' ');
    QByteArray out = LE(group, 2) + LE(element, 2) + v;
    // These VRs take two reserved zero bytes followed by a 4-byte length. All other VRs, including
    // UI, US and UL, take a 2-byte length.
    static const QList<QByteArray> longForms = {"OB", "OW", "OV", "SQ", "UN", "UT"};
    if (longForms.contains(v))
        out += LE(0, 2) + LE(uint64_t(value.size()), 4);
    else
        out += LE(uint64_t(value.size()), 2);
    return out + value;
}

QByteArray Part10(const char* transferSyntax, const QByteArray& dataSet)
{
    // The meta group follows a 128-byte zero preamble and "DICM". Its group length element
    // (0002,0000) counts the bytes of the meta elements that follow it, and the data set comes
    // straight after the meta group.
    const QByteArray meta = Element(0x0002, 0x0001, "OB", QByteArray("\0\1", 2))
        + Element(0x0002, 0x0002, "UI", "1.2.840.10008.5.1.4.1.1.7")
        + Element(0x0002, 0x0003, "UI", "2.25.1") + Element(0x0002, 0x0010, "UI", transferSyntax);
    return QByteArray(128, '\0') + "DICM" + Element(0x0002, 0x0000, "UL", LE(uint64_t(meta.size()), 4)) + meta
        + dataSet;
}

// Grey image elements up to (0028,0103).
QByteArray ImageElements(uint32_t rows, uint32_t columns, int bits, int stored, uint64_t frames)
{
    // Builds one unsigned sample per pixel, with high bit one below bits stored. The frame count
    // is written as a decimal IS string, so very large declared counts fit.
    return Element(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.7") + Element(0x0008, 0x0018, "UI", "2.25.2")
        + Element(0x0028, 0x0002, "US", LE(1, 2)) + Element(0x0028, 0x0004, "CS", "MONOCHROME2")
        + Element(0x0028, 0x0008, "IS", QByteArray::number(qulonglong(frames)))
        + Element(0x0028, 0x0010, "US", LE(rows, 2)) + Element(0x0028, 0x0011, "US", LE(columns, 2))
        + Element(0x0028, 0x0100, "US", LE(uint64_t(bits), 2)) + Element(0x0028, 0x0101, "US", LE(uint64_t(stored), 2))
        + Element(0x0028, 0x0102, "US", LE(uint64_t(stored - 1), 2)) + Element(0x0028, 0x0103, "US", LE(0, 2));
}

// 0xE000FFFE written little endian gives the bytes of the item tag (FFFE,E000), followed by a
// 4-byte value length.
QByteArray Item(const QByteArray& value) { return LE(0xE000FFFEu, 4) + LE(uint64_t(value.size()), 4) + value; }

QByteArray EncapsulatedPixelData(const QByteArray& table, const std::vector<QByteArray>& fragments)
{
    // Pixel data has undefined length (FFFFFFFF). The first item is the Basic Offset Table, which
    // is empty when `table` is empty, and a sequence delimitation item of length 0 closes the
    // data.
    QByteArray out = LE(0x7FE0, 2) + LE(0x0010, 2) + "OB" + LE(0, 2) + LE(0xFFFFFFFFu, 4) + Item(table);
    for (const QByteArray& f : fragments)
        out += Item(f);
    return out + LE(0xE0DDFFFEu, 4) + LE(0, 4);
}

long PeakResidentKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // On Linux ru_maxrss is in kilobytes. Because it is a peak it never goes down, so a difference
    // between two readings is growth of the peak only.
    return usage.ru_maxrss;
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // Succeeds only when every byte is written.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The fragments of a file written by a reference encoder (one per frame).
std::vector<QByteArray> Fragments(const QString& path)
{
    CDicomFile file;
    std::vector<QByteArray> out;
    if (!file.Open(path, false))
        return out;
    const CDicomTag* pixel = file.FindTag(0x7FE0, 0x0010);
    // Child 0 is the Basic Offset Table item, so the fragments start at child 1.
    for (size_t k = 1; pixel && k < pixel->GetChildCount(); ++k)
        out.push_back(pixel->GetChild(k)->GetValueCopy());
    return out;
}

// A frame's stream cut into three fragments of even length.
std::vector<QByteArray> Split(const QByteArray& stream)
{
    // The cuts fall at one third and two thirds, rounded down to even, so the first two pieces
    // have even length and the last piece takes the rest. For example, 1001 bytes give cuts at 332
    // and 666, so the pieces are 332, 334 and 335 bytes long.
    const qsizetype a = (stream.size() / 3) & ~qsizetype(1);
    const qsizetype b = (2 * stream.size() / 3) & ~qsizetype(1);
    return {stream.left(a), stream.mid(a, b - a), stream.mid(b)};
}

struct SplitData
{
    std::vector<QByteArray> fragments;
    QByteArray offsets;  // Extended Offset Table values
    QByteArray lengths;
};

// Extended Offset Table offsets count from the first fragment item, and each piece adds its 8-byte
// item header plus its length. With the 1001-byte frame above, frame 1 starts at 3*8 + 1001 =
// 1025, and each length is that of the whole frame's stream.
SplitData SplitFrames(const std::vector<QByteArray>& frames)
{
    SplitData d;
    uint64_t offset = 0;
    for (const QByteArray& frame : frames) {
        d.offsets += LE(offset, 8);
        d.lengths += LE(uint64_t(frame.size()), 8);
        for (const QByteArray& piece : Split(frame)) {
            d.fragments.push_back(piece);
            offset += 8 + uint64_t(piece.size());
        }
    }
    return d;
}

constexpr uint32_t kRows = 48, kColumns = 40, kFrames = 3;

// A native 3-frame 12-bit noise image: lossless codecs keep it exactly.
QByteArray NativeSource()
{
    QByteArray pixels;
    uint32_t state = 12345;
    // A fixed linear congruential generator gives the same noise on every run. Bits 16 to 27 are
    // used, so each value fits in 12 bits and is stored in a 16-bit word.
    for (uint32_t i = 0; i < kRows * kColumns * kFrames; ++i) {
        state = state * 1103515245u + 12345u;
        pixels += LE((state >> 16) & 0x0FFF, 2);
    }
    return Part10(kExplicitLE, ImageElements(kRows, kColumns, 16, 12, kFrames)
                                   + Element(0x7FE0, 0x0010, "OW", pixels));
}

struct Encoder
{
    const char* name;
    const char* transferSyntax;
    QString program;
    QStringList arguments;  // source and target are appended
    // Also decides whether frames can still be found when the offset table is missing or wrong.
    bool hasMarkers;        // JPEG / JPEG 2000 streams; RLE has none
};

const std::vector<Encoder>& Encoders()
{
    static const std::vector<Encoder> encoders = {
        {"JPEG lossless (dcmcjpeg)", kJpegLossless, "dcmcjpeg", {"+e1"}, true},
        {"JPEG 2000 lossless (gdcmconv)", kJpeg2000, "gdcmconv", {"--j2k"}, true},
        {"RLE (dcmcrle)", "1.2.840.10008.1.2.5", "dcmcrle", {}, false},
    };
    return encoders;
}
}

TEST(EncapsulatedFrames, FramesOverSeveralFragmentsMatchTheReferenceDecoders)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = dir.filePath("native.dcm");
    ASSERT_TRUE(WriteFile(source, NativeSource()));
    // 48 × 40 × 2 = 3840 bytes per 16-bit frame.
    const uint64_t frameBytes = uint64_t(kRows) * kColumns * 2;

    for (const Encoder& enc : Encoders()) {
        SCOPED_TRACE(enc.name);
        const QString encoded = dir.filePath(QString("encoded-%1.dcm").arg(enc.program));
        ASSERT_TRUE(reftools::Run(enc.program, enc.arguments + QStringList{source, encoded}));
        const std::vector<QByteArray> frames = Fragments(encoded);
        // The split cases below depend on each reference encoder writing exactly one fragment per
        // frame.
        ASSERT_EQ(frames.size(), kFrames);
        // The reference decoders' pixels of the same streams.
        const QString decoded = dir.filePath(QString("decoded-%1.dcm").arg(enc.program));
        // GDCM's decompressed output, dumped raw, is the expected pixel data for all three frames.
        ASSERT_TRUE(reftools::Run("gdcmconv", {"--raw", encoded, decoded}));
        const QByteArray reference = reftools::DumpPixelData(decoded, dir.filePath("dump-" + enc.program));
        ASSERT_EQ(uint64_t(reference.size()), frameBytes * kFrames);
        // For JPEG, DCMTK's decoder must give exactly the same bytes as GDCM.
        if (enc.program == "dcmcjpeg") {
            const QString viaDcmtk = dir.filePath("dcmdjpeg.dcm");
            ASSERT_TRUE(reftools::Run("dcmdjpeg", {encoded, viaDcmtk}));
            ASSERT_EQ(reftools::DumpPixelData(viaDcmtk, dir.filePath("dump-dcmdjpeg")), reference);
        }

        if (enc.program == "dcmcjpeg") {
            // DCMTK's own split: fragments of at most 1 KB, empty offset table.
            const QString fragmented = dir.filePath("dcmcjpeg-fs.dcm");
            ASSERT_TRUE(reftools::Run("dcmcjpeg", {"+e1", "+fs", "1", "-ot", source, fragmented}));
            CDicomFile file;
            ASSERT_TRUE(file.Open(fragmented, false));
            // More than 7 children means the 3 frames are spread over more than 6 fragments, so
            // the test sees frames that span several fragments without a table.
            ASSERT_GT(file.FindTag(0x7FE0, 0x0010)->GetChildCount(), 1 + 2 * kFrames);
            ASSERT_EQ(file.GetFrameCount(), kFrames);
            for (uint32_t i = 0; i < kFrames; ++i) {
                FrameLayout layout;
                // Frame i must equal bytes i*3840 to (i+1)*3840 of the reference dump.
                EXPECT_EQ(file.GetStoredFrame(i, layout), reference.mid(qsizetype(i * frameBytes), qsizetype(frameBytes)))
                    << "dcmcjpeg +fs 1, frame " << i;
            }
        }

        const SplitData split = SplitFrames(frames);
        QByteArray badLength = split.lengths;
        // Byte 8 is the low byte of frame 1's 8-byte entry, so only frame 1's value changes.
        badLength[8] = char(uint8_t(badLength[8]) + 4);  // frame 1 said to be 4 bytes longer
        QByteArray badOffset = split.offsets;
        badOffset[8] = char(uint8_t(badOffset[8]) + 2);  // frame 1 said to start inside a fragment
        struct Case
        {
            const char* name;
            QByteArray offsets, lengths;
            bool decodes;  // every frame as the reference
        };
        // Streams with markers can be regrouped from their stream boundaries even when the table
        // is missing or wrong. RLE has no markers, so only a correct extended table lets it match.
        const std::vector<Case> cases = {
            {"no offset table", {}, {}, enc.hasMarkers},
            {"extended offset table", split.offsets, split.lengths, true},
            {"extended table with a wrong length", split.offsets, badLength, enc.hasMarkers},
            {"extended table pointing inside a fragment", badOffset, split.lengths, enc.hasMarkers},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            QByteArray dataSet = ImageElements(kRows, kColumns, 16, 12, kFrames);
            if (!c.offsets.isEmpty())
                dataSet += Element(0x7FE0, 0x0001, "OV", c.offsets) + Element(0x7FE0, 0x0002, "OV", c.lengths);
            // The Basic Offset Table is always left empty, so any offsets come only from
            // (7FE0,0001) and (7FE0,0002).
            dataSet += EncapsulatedPixelData({}, split.fragments);
            const QString path = dir.filePath("split.dcm");
            ASSERT_TRUE(WriteFile(path, Part10(enc.transferSyntax, dataSet)));

            CDicomFile file;
            ASSERT_TRUE(file.Open(path, false));
            // One table item plus three pieces for each of the 3 frames gives 10 children.
            ASSERT_EQ(file.FindTag(0x7FE0, 0x0010)->GetChildCount(), 1 + 3 * kFrames);
            // allMatch turns false at the first frame that differs, or at once when the frame
            // count is wrong.
            bool allMatch = file.GetFrameCount() == kFrames;
            for (uint32_t i = 0; i < kFrames && allMatch; ++i) {
                FrameLayout layout;
                const QByteArray frame = file.GetStoredFrame(i, layout);
                allMatch = frame == reference.mid(qsizetype(i * frameBytes), qsizetype(frameBytes));
            }
            EXPECT_EQ(allMatch, c.decodes);
            // The full open is checked only for cases expected to decode, where every frame image
            // must exist.
            if (c.decodes) {
                // The frames that decode are what the whole-file open shows.
                CDicomFile all;
                ASSERT_TRUE(all.Open(path, true));
                ASSERT_EQ(all.GetFrameImageCount(), kFrames);
                for (uint32_t i = 0; i < kFrames; ++i)
                    EXPECT_NE(all.GetFrame(i), nullptr) << i;
            }
        }
    }
}

TEST(EncapsulatedFrames, RewrittenFrameReplacesTheExtendedOffsetTable)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = dir.filePath("native.dcm");
    ASSERT_TRUE(WriteFile(source, NativeSource()));
    const QString encoded = dir.filePath("rle.dcm");
    ASSERT_TRUE(reftools::Run("dcmcrle", {source, encoded}));
    const SplitData split = SplitFrames(Fragments(encoded));
    const QString path = dir.filePath("split.dcm");
    ASSERT_TRUE(WriteFile(path, Part10("1.2.840.10008.1.2.5",
                                       ImageElements(kRows, kColumns, 16, 12, kFrames)
                                           + Element(0x7FE0, 0x0001, "OV", split.offsets)
                                           + Element(0x7FE0, 0x0002, "OV", split.lengths)
                                           + EncapsulatedPixelData({}, split.fragments))));
    CDicomFile file;
    ASSERT_TRUE(file.Open(path, false));
    FrameLayout layout;
    // Frame 2 is read before the rewrite so that it can be compared afterwards.
    const QByteArray frame2 = file.GetStoredFrame(2, layout);
    ASSERT_FALSE(frame2.isEmpty());
    const MCImage image = file.DecodeFrameImage(0);
    ASSERT_FALSE(image.IsEmpty());
    // Frame 0 written back: the table that no longer fits the fragments goes, the others stay.
    ASSERT_TRUE(file.EncodeFrame(0, image));
    EXPECT_EQ(file.FindTag(0x7FE0, 0x0001), nullptr);
    EXPECT_EQ(file.FindTag(0x7FE0, 0x0002), nullptr);
    EXPECT_EQ(file.GetStoredFrame(2, layout), frame2);
    FrameLayout l0;
    CDicomFile original;
    ASSERT_TRUE(original.Open(path, false));
    // A fresh open of the unchanged file gives frame 0's bytes before the rewrite. Since RLE is
    // lossless, the rewritten frame must equal them.
    EXPECT_EQ(file.GetStoredFrame(0, layout), original.GetStoredFrame(0, l0));
}

TEST(FrameCountBound, DeclaredFramesBeyondTheDataAreNotPresent)
{
    // Declares far more frames than any pixel data in these cases holds.
    constexpr uint64_t kDeclared = 268435638;
    // A 512 x 512 frame of one grey value, in each codec's smallest form.
    std::vector<uint8_t> flat(512 * 512, 77);
    std::vector<uint8_t> j2k, jpeg;
    Jpeg2000EncodeInput input;
    input.pixels = flat.data();
    input.width = input.height = 512;
    ASSERT_TRUE(EncodeJpeg2000(input, false, 0, j2k));
    ASSERT_TRUE(EncodeJpegStream(flat.data(), 512, 512, 8, 0, jpeg));
    const QByteArray j2kStream(reinterpret_cast<const char*>(j2k.data()), qsizetype(j2k.size()));
    const QByteArray jpegStream(reinterpret_cast<const char*>(jpeg.data()), qsizetype(jpeg.size()));
    // Three table entries: 0 for the first fragment, then 8 bytes of item header plus the stream
    // padded to even for the second, then 1<<30, which lies past the data. For example, a 600-byte
    // stream gives a second offset of 608.
    const QByteArray bot = LE(0, 4) + LE(8 + uint64_t(jpegStream.size() + jpegStream.size() % 2), 4) + LE(1u << 30, 4);

    struct Case
    {
        const char* name;
        const char* transferSyntax;
        QByteArray pixelData;
        uint64_t present;
    };
    // Each 512 × 512 8-bit frame takes 262144 bytes, so four whole frames fit, and the 100 extra
    // bytes do not make a fifth.
    const QByteArray native4 = QByteArray(4 * 512 * 512 + 100, '\x4D');  // 4 frames and a bit
    const std::vector<Case> cases = {
        {"JPEG 2000, one fragment, empty table", kJpeg2000, EncapsulatedPixelData({}, {j2kStream}), 1},
        {"JPEG, one fragment, empty table", kJpegLossless, EncapsulatedPixelData({}, {jpegStream}), 1},
        {"JPEG, two fragments, table of three with one outside the data", kJpegLossless,
         EncapsulatedPixelData(bot, {jpegStream, jpegStream}), 2},
        {"native, four frames present", kExplicitLE, Element(0x7FE0, 0x0010, "OB", native4), 4},
        {"no pixel data", kExplicitLE, {}, 0},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Opening costs a few megabytes at most: the peak resident size grows by less than 64 MB
        // (a slot per declared frame alone would take gigabytes).
        const long peakBefore = PeakResidentKb();
        const QString path = dir.filePath("many.dcm");
        ASSERT_TRUE(WriteFile(path, Part10(c.transferSyntax, ImageElements(512, 512, 8, 8, kDeclared) + c.pixelData)));
        CDicomFile file;
        ASSERT_TRUE(file.Open(path, true));
        EXPECT_EQ(file.GetDeclaredFrameCount(), kDeclared);
        EXPECT_EQ(file.GetFrameCount(), c.present);
        EXPECT_EQ(file.GetFrameImageCount(), c.present);
        // The count is marked as clamped in every case, including the case with no pixel data,
        // where 0 frames are present.
        EXPECT_TRUE(file.IsFrameCountClamped());
        for (uint32_t i = 0; i < file.GetFrameCount(); ++i) {
            const MCImage* frame = file.GetFrame(i);
            ASSERT_NE(frame, nullptr) << i;
            EXPECT_EQ(frame->GetWidth(), 512);
        }
        CDicomFile lazy;
        // The lazy open, a header copy and the preview open must each apply the same bound as the
        // full open.
        ASSERT_TRUE(lazy.OpenLazy(path, true));
        EXPECT_EQ(lazy.GetFrameImageCount(), c.present);
        // A header copy keeps the bound.
        EXPECT_EQ(CDicomFile(&lazy).GetFrameCount(), c.present);
        CDicomFile preview;
        ASSERT_TRUE(preview.OpenPreview(path));
        EXPECT_EQ(preview.GetFrameCount(), c.present);
        // 64 × 1024 KB is 64 MB.
        EXPECT_LT(PeakResidentKb() - peakBefore, 64 * 1024);
    }
}
