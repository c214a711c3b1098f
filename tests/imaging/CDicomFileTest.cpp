// CDicomFile: slots and modes, rescale helpers, default window, header reads, the frame budget of
// opens that list every frame.
#include "imaging/CDicomFile.h"

#include "common/InMemoryElements.h"
#include "common/PydicomFixtures.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <thread>

namespace
{
const QString kTestFiles = QStringLiteral(ORLINVIEW_PYDICOM_DATA "/test_files");
}

TEST(CDicomFile, RescaleHelpers)
{
    CDicomFile file;
    int32_t width = 400, centre = 1064;
    file.StoredToModalityWindow(width, centre);  // no rescale: unchanged
    EXPECT_EQ(centre, 1064);
    EXPECT_EQ(width, 400);
    EXPECT_EQ(file.StoredToModalityValue(7), 7);

    file.m_rescale.present = true;
    file.m_rescale.slope = 1.0;
    file.m_rescale.intercept = -1024.0;
    file.StoredToModalityWindow(width, centre);
    EXPECT_EQ(centre, 40);
    EXPECT_EQ(width, 400);
    file.ModalityToStoredWindow(width, centre);
    EXPECT_EQ(centre, 1064);
    EXPECT_EQ(width, 400);

    file.m_rescale.slope = 0.0;  // taken as 1
    EXPECT_EQ(file.StoredToModalityValue(1064), 40);
    file.m_rescale.slope = 2.0;
    file.m_rescale.intercept = 0.0;
    EXPECT_EQ(file.StoredToModalityValue(10), 20);
    EXPECT_EQ(file.StoredToModalityWidth(100), 200);
}

TEST(CDicomFile, DefaultWindow)
{
    CDicomFile file;
    file.InitDefaultWindow(30, 200);  // 8-bit ranges widen to 0..255
    EXPECT_EQ(file.m_levelWindow.windowCenter, 127);
    EXPECT_EQ(file.m_levelWindow.windowWidth, 256);
    EXPECT_EQ(file.m_levelWindow.maxPixelValueDoubled, 510);
    EXPECT_EQ(file.m_levelWindow.valueRangeDoubled, 512);
    file.InitDefaultWindow(0, 4095);
    EXPECT_EQ(file.m_levelWindow.windowCenter, 2047);
    EXPECT_EQ(file.m_levelWindow.windowWidth, 4096);
    EXPECT_EQ(file.m_levelWindow.defaultWindowCenter, 2047);
    EXPECT_EQ(file.m_levelWindow.minPixelValue, 0);
}

// A window from the file that is not a finite number in range gives way to the default window
// of the pixel range, value by value, as a huge one does; numbers keep their truncated value.
TEST(CDicomFile, WindowTextsThatAreNotNumbersTakeTheDefault)
{
    // Pixel range 0..4095: the default window is its middle, 2047, and its size, 4096.
    constexpr int32_t kMiddle = 2047, kRange = 4096;
    struct Case
    {
        const char* centre;
        const char* width;
        int32_t wantCentre;
        int32_t wantWidth;
    };
    const Case cases[] = {
        {"NaN", "400", kMiddle, 400},
        {"40", "NaN", 40, kRange},
        {"nan", "nan", kMiddle, kRange},
        {"inf", "-inf", kMiddle, kRange},
        {"-inf", "inf", kMiddle, kRange},
        {"-Infinity", "Infinity", kMiddle, kRange},
        {"1e308", "1e308", kMiddle, kRange},
        {"-1e308", "-1e308", kMiddle, kRange},
        {"1e999", "1e999", kMiddle, kRange},
        {"", "", kMiddle, kRange},
        {"  ", "abc", kMiddle, kRange},
        {".", "-", kMiddle, kRange},
        {"NaN\\40", "400\\NaN", kMiddle, 400},
        {"40.9", "400.7", 40, 400},
        {" -40 ", "1", -40, 1},
        {"+.5e3", "8192", 500, 8192},
        {"-.9", "0", 0, kRange},
        {"100", "-5", 100, kRange},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.centre) + " / " + c.width);
        CDicomFile file;
        file.InsertTag(testdata::Element(0x0028, 0x1050, "DS", c.centre).get());
        file.InsertTag(testdata::Element(0x0028, 0x1051, "DS", c.width).get());
        file.Fill(file.GetTags());
        ASSERT_TRUE(file.m_levelWindow.windowFromFile);
        file.InitDefaultWindow(0, 4095);
        EXPECT_EQ(file.m_levelWindow.windowCenter, c.wantCentre);
        EXPECT_EQ(file.m_levelWindow.windowWidth, c.wantWidth);
        EXPECT_EQ(file.m_levelWindow.defaultWindowCenter, c.wantCentre);
        EXPECT_EQ(file.m_levelWindow.defaultWindowWidth, c.wantWidth);
    }
}

// An enhanced multi-frame file that gives its window in the Frame VOI LUT functional group: each
// frame takes the window of its own item, else the shared one, unless the top level has one; the
// first of several values counts, and the default-window rules then hold frame by frame. Frame k
// holds the pixel values 0..1000 (k + 1): its middle is 500 (k + 1), its range 1000 (k + 1) + 1
// wide; a window without a value from the file is that middle and range. The same windows come
// out when every frame is decoded on opening, when each is decoded on demand, and from the
// decoder that leaves the file alone.
TEST(CDicomFile, EnhancedFileWindowsFrameByFrame)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case
    {
        const char* name;
        // Window Center / Width at the top level, in the shared item and in frame 1's own item
        // ("-" for none); then the rescale slope and intercept, at the top level or ("s" before the
        // slope) in the shared item.
        const char* top[2];
        const char* shared[2];
        const char* frame1[2];
        const char* rescale[2];
        int32_t centre[3];
        int32_t width[3];
    };
    const Case cases[] = {
        // Frame 0 (range 0..1000): 1500 is just within hi + range / 2; 3000 is above twice the range.
        {"shared", {"-", "-"}, {"1500", "3000"}, {"-", "-"}, {"-", "-"}, {1500, 1500, 1500}, {1001, 3000, 3000}},
        {"frame's own centre", {"-", "-"}, {"1500", "3000"}, {"700", "-"}, {"-", "-"}, {1500, 700, 1500}, {1001, 3000, 3000}},
        {"frame's own only", {"-", "-"}, {"-", "-"}, {"700", "900"}, {"-", "-"}, {500, 700, 1500}, {1001, 900, 3001}},
        {"top level wins", {"400", "800"}, {"1500", "3000"}, {"700", "900"}, {"-", "-"}, {400, 400, 400}, {800, 800, 800}},
        {"empty top level", {"", ""}, {"1500", "3000"}, {"-", "-"}, {"-", "-"}, {1500, 1500, 1500}, {1001, 3000, 3000}},
        {"several values", {"-", "-"}, {"1500\\40", "3000\\80"}, {"900\\20", "1000\\30"}, {"-", "-"}, {1500, 900, 1500}, {1001, 1000, 3000}},
        // A centre out of range for frame 0 (above 1000 + 1001 / 2), not for frames 1 and 2; a width
        // above twice the range of frames 0 and 1 (2002, 4002), not of frame 2 (6002).
        {"out of range", {"-", "-"}, {"2600", "5000"}, {"-", "-"}, {"-", "-"}, {500, 2600, 2600}, {1001, 2001, 5000}},
        // Modality values: stored = (value + 1000) / 2, width / 2.
        {"rescaled", {"-", "-"}, {"1000", "2000"}, {"-", "-"}, {"2", "-1000"}, {1000, 1000, 1000}, {1000, 1000, 1000}},
        // The same rescale kept in the shared Pixel Value Transformation item ("s" before the slope).
        {"rescaled in the shared item", {"-", "-"}, {"1000", "2000"}, {"-", "-"}, {"s2", "-1000"}, {1000, 1000, 1000}, {1000, 1000, 1000}},
        {"none", {"-", "-"}, {"-", "-"}, {"-", "-"}, {"-", "-"}, {500, 1000, 1500}, {1001, 2001, 3001}},
    };
    QStringList args{dir.path()};
    for (const Case& c : cases)
        args << QStringList{c.name, c.top[0], c.top[1], c.shared[0], c.shared[1], c.frame1[0], c.frame1[1],
                            c.rescale[0], c.rescale[1]}
                    .join(QLatin1Char('|'));
    ASSERT_TRUE(pyfixture::Run(R"PY(
def window(centre, width):
    item = Dataset()
    if centre != '-':
        item.add_new(0x00281050, 'DS', centre)
    if width != '-':
        item.add_new(0x00281051, 'DS', width)
    return item
for index, entry in enumerate(sys.argv[2:]):
    name, topC, topW, sharedC, sharedW, ownC, ownW, slope, intercept = entry.split('|')
    ds = base(64, 64, 16, 0)
    ds.Modality = 'MR'
    ds.NumberOfFrames = 3
    top = window(topC, topW)
    for element in top:
        ds.add(element)
    shared = Dataset()
    if slope.startswith('s'):
        transformation = Dataset()
        transformation.RescaleSlope = slope[1:]
        transformation.RescaleIntercept = intercept
        transformation.RescaleType = 'US'
        shared.PixelValueTransformationSequence = Sequence([transformation])
    elif slope != '-':
        ds.RescaleSlope = slope
        ds.RescaleIntercept = intercept
    if sharedC != '-' or sharedW != '-':
        shared.FrameVOILUTSequence = Sequence([window(sharedC, sharedW)])
    ds.SharedFunctionalGroupsSequence = Sequence([shared])
    frames = []
    for k in range(3):
        item = Dataset()
        if k == 1 and (ownC != '-' or ownW != '-'):
            item.FrameVOILUTSequence = Sequence([window(ownC, ownW)])
        frames.append(item)
    ds.PerFrameFunctionalGroupsSequence = Sequence(frames)
    a = np.zeros((3, 64, 64), dtype=np.uint16)
    for k in range(3):
        a[k, 5, 7] = 1000 * (k + 1)
    ds.PixelData = a.tobytes()
    save(ds, '%s/%d.dcm' % (sys.argv[1], index))
)PY", args));

    auto windowOf = [](const MCImage* image) {
        return image && image->GetHeader() ? std::pair{image->GetHeader()->windowCentre, image->GetHeader()->windowWidth}
                                           : std::pair{-1, -1};
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("%1.dcm").arg(i));
        CDicomFile all, lazy, kept;
        ASSERT_TRUE(all.Open(path, true));
        ASSERT_TRUE(lazy.OpenLazy(path, false));
        ASSERT_TRUE(kept.Open(path, false));
        ASSERT_EQ(all.GetFrameImageCount(), 3u);
        for (uint32_t k = 0; k < 3; ++k) {
            SCOPED_TRACE(k);
            const std::pair want{c.centre[k], c.width[k]};
            EXPECT_EQ(windowOf(all.GetFrame(k)), want);
            EXPECT_EQ(windowOf(lazy.GetFrame(k)), want);
            EXPECT_EQ(lazy.m_levelWindow.defaultWindowCenter, want.first);
            EXPECT_EQ(lazy.m_levelWindow.defaultWindowWidth, want.second);
            const MCImage image = kept.DecodeFrameImage(k);
            EXPECT_EQ(windowOf(&image), want);
        }
    }
}

TEST(CDicomFile, Unpack12Bit)
{
    // Two values per three bytes: b0 + 256 * (b1 & 15), then 16 * b2 + (b1 >> 4).
    const uint8_t bytes[6] = {0x34, 0x12, 0x56, 0xFF, 0x0F, 0x00};
    const std::vector<uint16_t> words = Unpack12Bit(4, bytes, 6);
    EXPECT_EQ(words, (std::vector<uint16_t>{0x234, 0x561, 0xFFF, 0x000}));
    EXPECT_EQ(Unpack12Bit(3, bytes, 5).size(), 3u);       // odd count: final two bytes
    EXPECT_TRUE(Unpack12Bit(4, bytes, 5).empty());         // too short
}

TEST(CDicomFile, DecodeAllDropsPixelDataAndKeepsRange)
{
    CDicomFile file;
    ASSERT_TRUE(file.Open(kTestFiles + "/CT_small.dcm", true));
    EXPECT_EQ(file.FindTag(0x7FE0, 0x0010), nullptr);
    ASSERT_NE(file.GetFrame(0), nullptr);
    EXPECT_EQ(file.GetFrame(1), nullptr);  // index == frame count
    int32_t padding = 0;
    ASSERT_TRUE(file.GetPixelPaddingValue(padding));
    EXPECT_EQ(padding, -2000);  // SS
    EXPECT_EQ(file.GetFrame(0)->GetHeader()->isSigned, 1);
    EXPECT_GT(file.GetMaxPixelValue(), file.GetMinPixelValue());
    EXPECT_GT(file.GetMinPixelValue(), -2000);  // padding left out of the range
}

TEST(CDicomFile, LazyOpenReadsNativeDataAgain)
{
    CDicomFile all;
    ASSERT_TRUE(all.Open(kTestFiles + "/MR_small.dcm", true));
    CDicomFile lazy;
    ASSERT_TRUE(lazy.OpenLazy(kTestFiles + "/MR_small.dcm", false));
    EXPECT_TRUE(lazy.IsOnDemand());
    EXPECT_EQ(lazy.FindTag(0x7FE0, 0x0010), nullptr);
    const MCImage* frame = lazy.GetFrame(0);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetBlock()->pixels, all.GetFrame(0)->GetBlock()->pixels);
    EXPECT_EQ(lazy.FindTag(0x7FE0, 0x0010), nullptr);
    lazy.ReleaseFrame(0);
    EXPECT_NE(lazy.GetFrame(0), nullptr);

    CDicomFile jpeg;
    ASSERT_TRUE(jpeg.OpenLazy(kTestFiles + "/JPGExtended.dcm", false));
    EXPECT_NE(jpeg.FindTag(0x7FE0, 0x0010), nullptr);  // compressed data stays
}

TEST(CDicomFile, SetFrameOwnership)
{
    CDicomFile file;
    ASSERT_TRUE(file.Open(kTestFiles + "/MR_small.dcm", true));
    MCImage* current = file.GetFrame(0);
    ASSERT_NE(current, nullptr);
    // Setting the slot's own image again deletes nothing.
    std::unique_ptr<MCImage> same = file.TakeFrame(0);
    EXPECT_EQ(file.GetFrame(0), current);
    EXPECT_FALSE(file.GetOwnsImages());
    EXPECT_EQ(file.SetFrame(0, std::move(same)), nullptr);
    EXPECT_EQ(file.GetFrame(0), current);
    EXPECT_TRUE(file.GetOwnsImages());

    // A caller that took the image keeps it when the file goes away.
    std::unique_ptr<MCImage> taken = file.TakeFrame(0);
    file.Clear();
    EXPECT_FALSE(taken->IsEmpty());

    CDicomFile lazy;
    ASSERT_TRUE(lazy.OpenLazy(kTestFiles + "/MR_small.dcm", true));
    auto image = std::make_unique<MCImage>(*taken);
    MCImage* raw = image.get();
    std::unique_ptr<MCImage> back = lazy.SetFrame(0, std::move(image));
    EXPECT_EQ(back.get(), raw);  // on-demand: left with the caller
}

TEST(CDicomFile, FromHeaderHasNoPixelData)
{
    CDicomFile file;
    ASSERT_TRUE(file.Open(kTestFiles + "/JPGExtended.dcm", false));
    CDicomFile copy(&file);
    EXPECT_EQ(copy.FindTag(0x7FE0, 0x0010), nullptr);
    EXPECT_EQ(copy.GetFrameImageCount(), 0u);
    EXPECT_EQ(copy.m_rows, file.m_rows);
}

TEST(CDicomFile, JpegLsFramesStayEmpty)
{
    CDicomFile file;
    ASSERT_TRUE(file.Open(kTestFiles + "/MR_small_jpeg_ls_lossless.dcm", true));
    EXPECT_EQ(file.GetFrame(0), nullptr);
    EXPECT_TRUE(file.IsFrameFailed(0));
}

TEST(CDicomFile, FramesDecodeAlikeOnSeveralThreads)
{
    for (const char* name : {"MR_small_RLE.dcm", "JPGExtended.dcm", "MR_small_jp2klossless.dcm", "SC_rgb_jpeg_dcmtk.dcm"}) {
        CDicomFile file;
        ASSERT_TRUE(file.Open(kTestFiles + "/" + name, false));
        const MCImage expected = file.DecodeFrameImage(0);
        ASSERT_FALSE(expected.IsEmpty()) << name;
        std::vector<MCImage> results(4);
        std::vector<std::thread> threads;
        for (size_t t = 0; t < results.size(); ++t)
            threads.emplace_back([&, t] { results[t] = file.DecodeFrameImage(0); });
        for (std::thread& t : threads)
            t.join();
        for (const MCImage& r : results) {
            ASSERT_FALSE(r.IsEmpty()) << name;
            EXPECT_EQ(r.GetBlock()->pixels, expected.GetBlock()->pixels) << name;
        }
    }
}

#include "common/InMemoryElements.h"
#include "dicom/CUltrasoundRegion.h"

#include <QTemporaryDir>

TEST(CDicomFile, AspectCorrectionScalesUltrasoundRegionsOnce)
{
    using namespace testdata;
    // 4 x 4 8-bit frame whose pixels are twice as tall as wide, with one region 20..30 in y.
    CDicomHeader header;
    Append(header, BytesElement(0x0008, 0x0060, "US"));
    CDicomTag* sequence = Append(header, OpenSequence(0x0018, 0x6011));
    CDicomTag* item = Add(*sequence, OpenItem());
    Add(*item, NumberElement<uint32_t>(0x0018, 0x6018, {1}));
    Add(*item, NumberElement<uint32_t>(0x0018, 0x601A, {20}));
    Add(*item, NumberElement<uint32_t>(0x0018, 0x601C, {3}));
    Add(*item, NumberElement<uint32_t>(0x0018, 0x601E, {30}));
    Append(header, NumberElement<uint16_t>(0x0028, 0x0002, {1}));
    Append(header, BytesElement(0x0028, 0x0004, "MONOCHROME2 "));
    Append(header, NumberElement<uint16_t>(0x0028, 0x0010, {4}));
    Append(header, NumberElement<uint16_t>(0x0028, 0x0011, {4}));
    Append(header, BytesElement(0x0028, 0x0034, "2\\1 "));
    Append(header, NumberElement<uint16_t>(0x0028, 0x0100, {8}));
    Append(header, NumberElement<uint16_t>(0x0028, 0x0101, {8}));
    Append(header, NumberElement<uint16_t>(0x0028, 0x0102, {7}));
    Append(header, NumberElement<uint16_t>(0x0028, 0x0103, {0}));
    Append(header, BytesElement(0x7FE0, 0x0010, QByteArray(16, '\x40')));
    header.AddFileMetaElements("1.2.840.10008.5.1.4.1.1.6.1", "2.25.1", "1.2.840.10008.1.2.1");
    QTemporaryDir dir;
    const QString path = dir.filePath("us.dcm");
    ASSERT_TRUE(header.WriteFile(path));

    CDicomFile file;
    ASSERT_TRUE(file.Open(path, true));
    ASSERT_NE(file.GetFrame(0), nullptr);
    EXPECT_EQ(file.GetFrame(0)->GetWidth(), 4);
    EXPECT_EQ(file.GetFrame(0)->GetHeight(), 8);
    ASSERT_EQ(file.GetUltrasoundRegionCount(), 1u);
    // The region follows the frame: y doubles once, x stays.
    EXPECT_EQ(file.GetUltrasoundRegion(0)->regionLocationMinY0, 40);
    EXPECT_EQ(file.GetUltrasoundRegion(0)->regionLocationMaxY1, 60);
    EXPECT_EQ(file.GetUltrasoundRegion(0)->regionLocationMinX0, 1);
}

// A native 16-bit frame decodes to the stored values masked to Bits Stored at High Bit and
// sign-extended, clamped to Smallest/Largest Image Pixel Value when no padding is given, with the
// value range leaving the padding out. Expected values come from those rules written out here.
TEST(CDicomFile, NativeFrameMaskClampAndRange)
{
    using namespace testdata;
    struct Case
    {
        int bitsStored, highBit;
        bool isSigned;
        bool padded;
        int32_t padding;
        bool clamped;
        int32_t smallest, largest;
    };
    const Case cases[] = {
        {12, 11, false, false, 0, false, 0, 0},   // garbage above bit 11
        {12, 15, false, false, 0, false, 0, 0},   // values in the high bits
        {12, 11, true, false, 0, false, 0, 0},    // sign bit 11
        {16, 15, true, true, -32768, false, 0, 0}, // padding (the smallest value) left out of the range
        {16, 15, false, false, 0, true, 100, 3000},
        {16, 15, true, false, 0, true, -500, 500},
        {10, 12, true, true, -512, false, 0, 0},  // padding compared as stored
    };
    const int w = 13, h = 7;
    std::vector<uint16_t> stored(size_t(w) * h);
    for (size_t i = 0; i < stored.size(); ++i)
        stored[i] = uint16_t(i * 40503u + 17);
    stored[3] = 0x8000;
    stored[4] = 0x200u << 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "stored " << c.bitsStored << " high bit " << c.highBit << " signed "
                                        << c.isSigned << " padded " << c.padded << " clamped " << c.clamped);
        CDicomHeader header;
        GreyPixelModule module;
        module.bitsStored = c.bitsStored;
        module.highBit = c.highBit;
        module.isSigned = c.isSigned;
        module.padded = c.padded;
        module.padding = c.padding;
        module.clamped = c.clamped;
        module.smallest = c.smallest;
        module.largest = c.largest;
        AppendGreyPixelModule(header, module, w, h);
        QByteArray pixels(reinterpret_cast<const char*>(stored.data()), qsizetype(stored.size() * 2));
        Append(header, Element(0x7FE0, 0x0010, "OW", pixels));
        header.AddFileMetaElements("1.2.840.10008.5.1.4.1.1.7", "2.25.2", "1.2.840.10008.1.2.1");
        QTemporaryDir dir;
        const QString path = dir.filePath("frame.dcm");
        ASSERT_TRUE(header.WriteFile(path));

        CDicomFile file;
        ASSERT_TRUE(file.Open(path, true));
        const MCImage* frame = file.GetFrame(0);
        ASSERT_NE(frame, nullptr);
        const MCImageBlock* block = frame->GetBlock();
        ASSERT_EQ(block->pixels.size(), stored.size() * 2);

        int32_t mn = INT32_MAX, mx = INT32_MIN;
        const int shift = c.highBit + 1 - c.bitsStored;
        for (size_t i = 0; i < stored.size(); ++i) {
            int32_t v = int32_t((stored[i] >> shift) & ((1u << c.bitsStored) - 1));
            if (c.isSigned && v >= (1 << (c.bitsStored - 1)))
                v -= 1 << c.bitsStored;
            if (c.clamped)
                v = std::clamp(v, c.smallest, c.largest);
            const bool isPadding = c.padded && uint16_t(v) == uint16_t(c.padding);
            if (!isPadding) {
                mn = std::min(mn, v);
                mx = std::max(mx, v);
            }
            const uint16_t got = uint16_t(block->pixels[2 * i] | (block->pixels[2 * i + 1] << 8));
            ASSERT_EQ(got, uint16_t(v)) << "pixel " << i;
        }
        if (!c.isSigned && mx < 255)
            mn = 0, mx = 255;
        EXPECT_EQ(block->header.minValue, mn);
        EXPECT_EQ(block->header.maxValue, mx);
    }
}

#include "common/CraftedFiles.h"
#include "imaging/JpegEncoder.h"

#include <cstring>

namespace
{
// The file of the data set `s` followed by `frames` copies of `frame` in the pixel data element:
// native (one value) or encapsulated (one fragment a frame). Built in place: the files are large.
QByteArray FramesFile(const char* transferSyntax, const crafted::Stream& s, uint32_t frames, QByteArray frame,
                      bool encapsulated)
{
    if (frame.size() % 2)
        frame.append('\0');
    crafted::Stream element;
    const qsizetype step = frame.size() + (encapsulated ? 8 : 0);
    if (encapsulated)
        element.Header(0x7FE0, 0x0010, "OB", 0xFFFFFFFFu).Item(0);
    else
        element.Header(0x7FE0, 0x0010, "OB", uint32_t(uint64_t(frames) * uint64_t(step)));
    const QByteArray head = crafted::Part10(transferSyntax, s.bytes + element.bytes);
    const QByteArray tail = encapsulated ? crafted::Stream().SequenceEnd().bytes : QByteArray();
    QByteArray file(head.size() + qsizetype(frames) * step + tail.size(), Qt::Uninitialized);
    char* out = file.data();
    std::memcpy(out, head.constData(), size_t(head.size()));
    crafted::Stream item;
    item.Item(uint32_t(frame.size()));
    qsizetype at = head.size();
    for (uint32_t i = 0; i < frames; ++i, at += step) {
        if (encapsulated)
            std::memcpy(out + at, item.bytes.constData(), 8);
        std::memcpy(out + at + (encapsulated ? 8 : 0), frame.constData(), size_t(frame.size()));
    }
    std::memcpy(out + at, tail.constData(), size_t(tail.size()));
    return file;
}

// `frames` native 8-bit frames of rows x columns pixels of `samples` samples (MONOCHROME2 or RGB),
// each a ramp over its samples.
QByteArray NativeFramesFile(uint32_t frames, uint32_t rows, uint32_t columns, uint16_t samples)
{
    crafted::Stream s;
    s.Element(0x0008, 0x0060, "CS", "OT")
        .US(0x0028, 0x0002, samples)
        .Element(0x0028, 0x0004, "CS", samples == 1 ? "MONOCHROME2" : "RGB");
    if (samples > 1)
        s.US(0x0028, 0x0006, 0);
    s.Element(0x0028, 0x0008, "IS", QByteArray::number(frames))
        .US(0x0028, 0x0010, uint16_t(rows))
        .US(0x0028, 0x0011, uint16_t(columns))
        .US(0x0028, 0x0100, 8)
        .US(0x0028, 0x0101, 8)
        .US(0x0028, 0x0102, 7)
        .US(0x0028, 0x0103, 0);
    QByteArray frame(qsizetype(rows * columns * samples), Qt::Uninitialized);
    for (qsizetype i = 0; i < frame.size(); ++i)
        frame[i] = char(i * 37 + 11);
    return FramesFile(crafted::kExplicitLE, s, frames, frame, false);
}

// A cine of `frames` copies of one baseline JPEG frame of 64 x 64 grey pixels.
QByteArray JpegCineFile(uint32_t frames, const std::vector<uint8_t>& jpeg)
{
    const QByteArray frame(reinterpret_cast<const char*>(jpeg.data()), qsizetype(jpeg.size()));
    return FramesFile("1.2.840.10008.1.2.4.50", crafted::ImageModule(64, 64, 8, 8, frames), frames, frame, true);
}

// A file of `frames` native 1 x 1 grey frames of `bits` (16: no palette in their images, 8: one of
// 256 entries), grown to `size` bytes (give or take two) by a private value before the pixel data.
QByteArray SizedTinyFramesFile(uint32_t frames, uint64_t size, uint16_t bits = 16)
{
    const auto build = [&](uint32_t padding) {
        crafted::Stream s = crafted::ImageModule(1, 1, bits, bits, frames);
        s.Element(0x0029, 0x0010, "LO", "PADDING").Header(0x0029, 0x1000, "OB", padding).Raw(QByteArray(padding, '\0'));
        QByteArray pixels(qsizetype(frames) * (bits / 8), Qt::Uninitialized);
        for (qsizetype i = 0; i < pixels.size(); ++i)
            pixels[i] = char(i * 29);
        if (pixels.size() % 2 != 0)
            pixels.append('\0');
        s.Header(0x7FE0, 0x0010, bits == 8 ? "OB" : "OW", uint32_t(pixels.size())).Raw(pixels);
        return crafted::Part10(crafted::kExplicitLE, s.bytes);
    };
    const uint64_t bare = uint64_t(build(0).size());
    return build(size > bare ? uint32_t((size - bare) & ~uint64_t(1)) : 0);
}
} // namespace

// A document lists every frame: its frame state and entries (3 KiB) count beside the frame's slot,
// image and palette in the weighing of the file (8 MiB free, then a byte of file for 2,048 bytes),
// and no thumbnail does, as the document makes thumbnails only for the items its pane shows. A
// small file of thousands of 1 x 1 frames is still refused; colour frames cost no more than grey
// ones, and long cines of small compressed frames (64 x 64 at under 1 KB a frame, as nuclear
// medicine dynamics are) open. The same bytes opened for anything else (a preview, a fuzzer) keep
// the budget of their images.
TEST(CDicomFile, ListedFramesCountTheirEntriesAndNoThumbnail)
{
    // 64 x 64 grey: a smooth blob at low quality, about 600 bytes a frame; and shading with some
    // texture at quality 75, about 2 KB.
    const auto jpegOf = [](bool smooth, int quality) {
        std::vector<uint8_t> samples(64 * 64);
        for (size_t i = 0; i < samples.size(); ++i) {
            const int x = int(i % 64) - 30, y = int(i / 64) - 34;
            samples[i] = smooth ? uint8_t(std::max(0, 200 - (x * x + y * y) / 4))
                                : uint8_t(64 + (i % 64) + (i / 64) + ((i * 2654435761u) >> 28));
        }
        JpegEncodeInput input;
        input.pixels = samples.data();
        input.width = 64;
        input.height = 64;
        input.quality = quality;
        std::vector<uint8_t> jpeg;
        EXPECT_TRUE(EncodeJpeg8(input, jpeg));
        return jpeg;
    };
    const std::vector<uint8_t> small = jpegOf(true, 50);
    ASSERT_LT(small.size(), 900u);
    const std::vector<uint8_t> textured = jpegOf(false, 75);

    struct Case
    {
        const char* name;
        QByteArray bytes;
        uint64_t frames;
        bool opensListed;
    };
    const Case cases[] = {
        {"25,000 1x1 grey frames in 25 KB", crafted::TinyFramesFile(25000), 25000, false},
        {"100,000 1x1 grey frames in 100 KB", crafted::TinyFramesFile(100000), 100000, false},
        {"50,000 1x1 16-bit frames in 120 KB", SizedTinyFramesFile(50000, 120000), 50000, true},
        {"2,000 1x1 grey frames", crafted::TinyFramesFile(2000), 2000, true},
        {"2,000 1x1 RGB frames", NativeFramesFile(2000, 1, 1, 3), 2000, true},
        {"a 10,000-frame cine of 64x64 grey (41 MB)", NativeFramesFile(10000, 64, 64, 1), 10000, true},
        {"a 10,000-frame JPEG cine of 64x64 grey at 2 KB a frame", JpegCineFile(10000, textured), 10000, true},
        {"a 20,000-frame JPEG cine of 64x64 grey at under 900 bytes a frame", JpegCineFile(20000, small), 20000, true},
    };
    // At most what a frame's slot and image objects take beside its entries and palette.
    constexpr uint64_t kEntries = 3 * 1024;
    constexpr uint64_t kObjects = 512;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case lies clear of the rule's edge: refused ones hold more entries alone than the
        // file answers for; opened ones fit with their entries, a 256-colour palette and the objects.
        const uint64_t budget = 8 * 1024 * 1024 + 2048 * uint64_t(c.bytes.size());
        if (c.opensListed) {
            ASSERT_LE(c.frames * (kEntries + 1024 + kObjects), budget);
        } else {
            ASSERT_GT(c.frames * kEntries, budget);
        }

        if (!c.opensListed && c.frames * (kObjects + 1024) < 8 * uint64_t(c.bytes.size()) + 32 * 1024 * 1024) {
            // Refused for the entries alone.
            CDicomFile plain;
            ASSERT_TRUE(plain.OpenFromMemory(c.bytes, false));
            EXPECT_EQ(plain.GetFrameCount(), c.frames);
        }
        CDicomFile listed;
        listed.SetFramesListed(true);
        const bool opened = listed.OpenFromMemory(c.bytes, false);
        EXPECT_EQ(opened, c.opensListed);
        if (!opened) {
            // Refused like any file beyond its budget: nothing kept, and the open says why.
            EXPECT_EQ(listed.GetTagCount(), 0u);
            EXPECT_EQ(listed.GetFrameCount(), 0u);
            EXPECT_TRUE(listed.GetOpenRefusal().startsWith(QStringLiteral("its %1 frames would take ").arg(c.frames)))
                << listed.GetOpenRefusal().toStdString();
            continue;
        }
        EXPECT_EQ(listed.GetFrameCount(), c.frames);
        for (uint32_t frame : {0u, uint32_t(c.frames - 1)}) {
            const MCImage image = listed.DecodeFrameImage(frame);
            EXPECT_FALSE(image.IsEmpty()) << frame;
        }
    }
}

// The listed frames' weight at its edge, with the rule's numbers stated here: 8 MiB free, then a
// byte of file for 2,048 bytes, against 3 KiB of entries and a 256-colour palette (1 KiB) a listed
// 8-bit frame and at most 512 bytes of slot and image objects. The same 20,000 8-bit 1 x 1 frames
// open in the smallest file that holds them at the highest charge and are refused in the largest
// file that cannot hold them at the lowest, 12% smaller. Doubling the ratio, the allowance or the
// charge moves the edge past one of them.
TEST(CDicomFile, FrameBudgetHoldsItsFactorAtTheEdge)
{
    constexpr uint64_t kFrames = 20000;
    constexpr uint64_t kAllowance = 8 * 1024 * 1024;
    constexpr uint64_t kLowest = 3 * 1024 + 1024;
    constexpr uint64_t kHighest = kLowest + 512;
    const uint64_t fits = (kFrames * kHighest - kAllowance + 2047) / 2048 + 2;
    const uint64_t short_ = (kFrames * kLowest - kAllowance) / 2048 - 2;
    for (const auto& [size, opens] : {std::pair{fits, true}, std::pair{short_, false}}) {
        SCOPED_TRACE(size);
        const QByteArray bytes = SizedTinyFramesFile(uint32_t(kFrames), size, 8);
        ASSERT_LE(uint64_t(std::llabs(qint64(bytes.size()) - qint64(size))), 2u);
        CDicomFile listed;
        listed.SetFramesListed(true);
        ASSERT_EQ(listed.OpenFromMemory(bytes, false), opens);
        if (opens) {
            EXPECT_EQ(listed.GetFrameCount(), kFrames);
            ASSERT_FALSE(listed.DecodeFrameImage(uint32_t(kFrames - 1)).IsEmpty());
        }
        // Unlisted, the frames' objects alone fit either file.
        CDicomFile plain;
        EXPECT_TRUE(plain.OpenFromMemory(bytes, false));
    }
}
