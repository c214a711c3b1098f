// Native grey frames of a file opened with every frame decoded are read from the file straight
// into their images and masked there. The values must follow the sample rules (written out here),
// and equal what the same bytes give when opened from memory, where the value is read whole first.
#include "common/InMemoryElements.h"
#include "dicom/CDicomHeader.h"
#include "imaging/CDicomFile.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

namespace
{
using namespace testdata;

struct Form : GreyPixelModule
{
    Form() { declaredFrames = 1; }
};

// The file's bytes: a header for the form and `value` as its pixel data.
QByteArray WriteFile(const QTemporaryDir& dir, const Form& f, int w, int h, const QByteArray& value, QString& path)
{
    CDicomHeader header;
    AppendGreyPixelModule(header, f, w, h);
    Append(header, Element(0x7FE0, 0x0010, f.bitsAllocated == 8 ? "OB" : "OW", value));
    header.AddFileMetaElements("1.2.840.10008.5.1.4.1.1.7", "2.25.3", "1.2.840.10008.1.2.1");
    path = dir.filePath("frames.dcm");
    if (!header.WriteFile(path))
        return {};
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::vector<uint16_t> StoredWords(size_t count, uint32_t seed)
{
    std::vector<uint16_t> words(count);
    for (size_t i = 0; i < count; ++i)
        words[i] = uint16_t(i * 40503u + seed * 7919u + 17);
    words[3] = 0x8000;
    words[4] = 0x200u << 3;
    return words;
}

uint16_t Word(const MCImageBlock& block, size_t i)
{
    return uint16_t(block.pixels[2 * i] | (block.pixels[2 * i + 1] << 8));
}

// Opened from the file and from the same bytes in memory, the frames and windows are the same.
void ExpectSameAsFromMemory(CDicomFile& fromFile, const QByteArray& bytes)
{
    CDicomFile fromMemory;
    ASSERT_TRUE(fromMemory.OpenFromMemory(bytes, true));
    ASSERT_EQ(fromFile.GetFrameCount(), fromMemory.GetFrameCount());
    EXPECT_EQ(fromFile.GetMinPixelValue(), fromMemory.GetMinPixelValue());
    EXPECT_EQ(fromFile.GetMaxPixelValue(), fromMemory.GetMaxPixelValue());
    EXPECT_EQ(fromFile.FindTag(0x7FE0, 0x0010) == nullptr, fromMemory.FindTag(0x7FE0, 0x0010) == nullptr);
    for (uint32_t k = 0; k < fromMemory.GetFrameCount(); ++k) {
        const MCImage* a = fromFile.GetFrame(k);
        const MCImage* b = fromMemory.GetFrame(k);
        ASSERT_EQ(a == nullptr, b == nullptr) << "frame " << k;
        if (a == nullptr)
            continue;
        const MCImageHeader& ha = *a->GetHeader();
        const MCImageHeader& hb = *b->GetHeader();
        EXPECT_EQ(ha.width, hb.width);
        EXPECT_EQ(ha.height, hb.height);
        EXPECT_EQ(ha.bitsPerPixel, hb.bitsPerPixel);
        EXPECT_EQ(ha.isSigned, hb.isSigned);
        EXPECT_EQ(ha.isMonochrome1, hb.isMonochrome1);
        EXPECT_EQ(ha.minValue, hb.minValue);
        EXPECT_EQ(ha.maxValue, hb.maxValue);
        EXPECT_EQ(ha.windowCentre, hb.windowCentre);
        EXPECT_EQ(ha.windowWidth, hb.windowWidth);
        EXPECT_TRUE(a->GetBlock()->pixels == b->GetBlock()->pixels) << "frame " << k;
    }
}
}

// Frames large enough to be read straight into their images, three to a file: each one masked to
// Bits Stored at High Bit and sign-extended, clamped to Smallest/Largest Image Pixel Value when no
// padding is given, its range leaving the padding out.
TEST(NativeFrameRead, FramesFollowTheSampleRules)
{
    struct Case
    {
        int bitsStored, highBit;
        bool isSigned;
        bool padded;
        int32_t padding;
        bool clamped;
        int32_t smallest, largest;
        const char* photometric;
    };
    const Case cases[] = {
        {12, 11, false, false, 0, false, 0, 0, "MONOCHROME2 "},   // garbage above bit 11
        {12, 15, false, false, 0, false, 0, 0, "MONOCHROME2 "},   // values in the high bits
        {12, 11, true, false, 0, false, 0, 0, "MONOCHROME1 "},    // sign bit 11, low values bright
        {16, 15, true, true, -32768, false, 0, 0, "MONOCHROME2 "}, // padding left out of the range
        {16, 15, false, false, 0, true, 100, 3000, "MONOCHROME2 "},
        {16, 15, true, false, 0, true, -500, 500, "MONOCHROME2 "},
        {10, 12, true, true, -512, false, 0, 0, "MONOCHROME2 "},  // padding compared as stored
    };
    const int w = 151, h = 37, frames = 3;  // 11,174 bytes a frame: odd sizes, whole pages and a tail
    const size_t n = size_t(w) * h;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "stored " << c.bitsStored << " high bit " << c.highBit << " signed "
                                        << c.isSigned << " padded " << c.padded << " clamped " << c.clamped);
        Form f;
        f.bitsStored = c.bitsStored;
        f.highBit = c.highBit;
        f.isSigned = c.isSigned;
        f.padded = c.padded;
        f.padding = c.padding;
        f.clamped = c.clamped;
        f.smallest = c.smallest;
        f.largest = c.largest;
        f.photometric = c.photometric;
        f.declaredFrames = frames;
        std::vector<std::vector<uint16_t>> stored;
        QByteArray value;
        for (int k = 0; k < frames; ++k) {
            stored.push_back(StoredWords(n, uint32_t(k)));
            value.append(reinterpret_cast<const char*>(stored.back().data()), qsizetype(n * 2));
        }
        QTemporaryDir dir;
        QString path;
        const QByteArray bytes = WriteFile(dir, f, w, h, value, path);
        ASSERT_FALSE(bytes.isEmpty());

        CDicomFile file;
        ASSERT_TRUE(file.Open(path, true));
        ASSERT_EQ(file.GetFrameCount(), uint64_t(frames));
        EXPECT_EQ(file.FindTag(0x7FE0, 0x0010), nullptr);  // every frame decoded: the value is not kept
        for (int k = 0; k < frames; ++k) {
            const MCImage* frame = file.GetFrame(uint32_t(k));
            ASSERT_NE(frame, nullptr);
            const MCImageBlock& block = *frame->GetBlock();
            ASSERT_EQ(block.pixels.size(), n * 2);
            EXPECT_EQ(block.header.isMonochrome1, c.photometric[10] == '1' ? 1 : 0);
            int32_t mn = INT32_MAX, mx = INT32_MIN;
            const int shift = c.highBit + 1 - c.bitsStored;
            for (size_t i = 0; i < n; ++i) {
                int32_t v = int32_t((stored[size_t(k)][i] >> shift) & ((1u << c.bitsStored) - 1));
                if (c.isSigned && v >= (1 << (c.bitsStored - 1)))
                    v -= 1 << c.bitsStored;
                if (c.clamped)
                    v = std::clamp(v, c.smallest, c.largest);
                if (!(c.padded && uint16_t(v) == uint16_t(c.padding))) {
                    mn = std::min(mn, v);
                    mx = std::max(mx, v);
                }
                ASSERT_EQ(Word(block, i), uint16_t(v)) << "frame " << k << " pixel " << i;
            }
            if (!c.isSigned && mx < 255)
                mn = 0, mx = 255;
            EXPECT_EQ(block.header.minValue, mn);
            EXPECT_EQ(block.header.maxValue, mx);
        }
        ExpectSameAsFromMemory(file, bytes);
    }
}

// Values that hold fewer frames than declared, and forms that are read the ordinary way (8-bit
// samples, frames too small to gain), give the same frames from the file as from memory.
TEST(NativeFrameRead, ShortValuesAndOtherFormsMatchTheOrdinaryRead)
{
    struct Case
    {
        const char* name;
        Form form;
        int w, h;
        size_t valueBytes;
    };
    Form declaredThree;
    declaredThree.declaredFrames = 3;
    declaredThree.bitsStored = 12;
    declaredThree.highBit = 11;
    Form eightBit;
    eightBit.bitsAllocated = 8;
    eightBit.bitsStored = 8;
    eightBit.highBit = 7;
    Form eightBitInverted = eightBit;
    eightBitInverted.photometric = "MONOCHROME1 ";
    eightBitInverted.declaredFrames = 2;
    Form small;
    small.isSigned = true;
    const Case cases[] = {
        {"two and a half of three frames", declaredThree, 128, 64, 128 * 64 * 2 * 5 / 2},
        {"one byte short of one frame", declaredThree, 128, 64, 128 * 64 * 2 - 2},
        {"8-bit samples", eightBit, 200, 100, 200 * 100},
        {"8-bit MONOCHROME1 samples, two frames", eightBitInverted, 200, 100, 2 * 200 * 100},
        {"small frame", small, 8, 8, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint16_t> words = StoredWords(c.valueBytes / 2 + 1, 5);
        const QByteArray value(reinterpret_cast<const char*>(words.data()), qsizetype(c.valueBytes));
        QTemporaryDir dir;
        QString path;
        const QByteArray bytes = WriteFile(dir, c.form, c.w, c.h, value, path);
        ASSERT_FALSE(bytes.isEmpty());
        CDicomFile file;
        const size_t frameBytes = size_t(c.w) * size_t(c.h) * size_t(c.form.bitsAllocated / 8);
        if (c.valueBytes < frameBytes) {
            // Not one frame whole: refused, from the file as from memory, for its pixel data.
            ASSERT_EQ(c.form.declaredFrames, 3);
            const QString said = QStringLiteral("its pixel data holds %1 bytes, fewer than the %2 bytes its 3 frames need")
                                     .arg(c.valueBytes)
                                     .arg(frameBytes * 3);
            EXPECT_FALSE(file.Open(path, true));
            EXPECT_EQ(file.GetOpenRefusal(), said);
            CDicomFile fromMemory;
            EXPECT_FALSE(fromMemory.OpenFromMemory(bytes, true));
            EXPECT_EQ(fromMemory.GetOpenRefusal(), said);
            continue;
        }
        ASSERT_TRUE(file.Open(path, true));
        ExpectSameAsFromMemory(file, bytes);
        // Low values bright: the brightness and contrast work the other way round.
        for (uint32_t k = 0; k < file.GetFrameCount(); ++k)
            if (const MCImage* frame = file.GetFrame(k)) {
                EXPECT_EQ(frame->GetHeader()->isMonochrome1, c.form.photometric[10] == '1' ? 1 : 0) << "frame " << k;
            }
    }
}
