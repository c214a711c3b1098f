/*
 * Tests how CTagArray turns pixel-description elements into fields, sizes and 8-bit palettes. Each
 * case builds a tag set with Put or AppendTag, then calls Fill or ReadPalette on the set's own
 * GetTags(). The m_ fields, frame sizes and VR changes are checked only after Fill. The palette
 * getters are read only after ReadPalette. The cases cover frame totals held in 64 bits,
 * transfer-syntax names, aspect-ratio parsing, rescale defaults, and palettes whose descriptors
 * and table sizes must agree whatever the element order.
 */
#include "common/InMemoryElements.h"
#include "dicom/CTagArray.h"

#include <gtest/gtest.h>

#include <QByteArray>

namespace {

using testdata::Element;
using testdata::Pack;

// Keeps each case to one line of group, element, VR and raw value bytes, all routed through
// InsertTag.
void Put(CTagArray& set, uint16_t group, uint16_t element, const char* vr, const QByteArray& value)
{
    set.InsertTag(Element(group, element, vr, value).get());
}

// Builds count 16-bit values start, start+step, and so on, each cut to uint16_t. Words(256, 255,
// -1) counts 255 down to 0, and Words(256, 0, 256) gives 0, 256, …, 65280, whose high byte is the
// index.
QByteArray Words(int count, int start, int step)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i) {
        const uint16_t v = uint16_t(start + i * step);
        // Appends the two bytes of v as they lie in memory, so they come out in the host's byte
        // order.
        bytes.append(reinterpret_cast<const char*>(&v), 2);
    }
    return bytes;
}

} // namespace

TEST(PixelModule, FillBasicDescription)
{
    CTagArray set;
    // The trailing space pads the UID to even length, and the name is still found.
    Put(set, 0x0002, 0x0010, "UI", "1.2.840.10008.1.2.4.70 ");
    Put(set, 0x0018, 0x1063, "DS", "33.3");
    Put(set, 0x0020, 0x0013, "IS", "12");
    Put(set, 0x0028, 0x0002, "US", Pack<uint16_t>({1}));
    Put(set, 0x0028, 0x0008, "IS", "10");
    Put(set, 0x0028, 0x0010, "US", Pack<uint16_t>({40000}));
    Put(set, 0x0028, 0x0011, "US", Pack<uint16_t>({256}));
    Put(set, 0x0028, 0x0100, "US", Pack<uint16_t>({16}));
    Put(set, 0x0028, 0x0101, "US", Pack<uint16_t>({12}));
    Put(set, 0x0028, 0x0102, "US", Pack<uint16_t>({11}));
    Put(set, 0x0028, 0x0103, "US", Pack<uint16_t>({1}));
    // Given as US, but with pixel representation 1 the test expects Fill to change the VR to SS.
    Put(set, 0x0028, 0x0106, "US", Pack<uint16_t>({0xFC00}));
    // Only the first of the two values is used, and 40.7 is expected as 40, so the fraction is
    // dropped.
    Put(set, 0x0028, 0x1050, "DS", "40.7\\400");
    Put(set, 0x0028, 0x1051, "DS", "350");
    Put(set, 0x0028, 0x1052, "DS", "-1024");
    // A zero slope is expected to read back as 1.0, yet the rescale counts as present because of
    // the -1024 intercept.
    Put(set, 0x0028, 0x1053, "DS", "0");
    Put(set, 0x0028, 0x1054, "LO", "HU");
    Put(set, 0x0029, 0x0010, "IS", "99");  // after group 0028: not read
    set.Fill(set.GetTags());

    EXPECT_EQ(set.m_compressionName, "JPEG Lossless");
    EXPECT_DOUBLE_EQ(set.m_frameTime, 33.3);
    EXPECT_EQ(set.m_instanceNumber, 12);
    EXPECT_EQ(set.m_numberOfFrames, 10);
    EXPECT_EQ(set.m_rows, 40000u);  // US above 32767 read unsigned
    EXPECT_EQ(set.m_columns, 256u);
    EXPECT_EQ(set.m_bitsAllocated, 16);
    EXPECT_EQ(set.m_bitsStored, 12);
    EXPECT_EQ(set.m_highBit, 11);
    EXPECT_EQ(set.m_pixelRepresentation, 1);
    EXPECT_EQ(set.FindTag(0x0028, 0x0106)->GetVR(), "SS");
    EXPECT_TRUE(set.m_levelWindow.windowFromFile);
    EXPECT_EQ(set.m_levelWindow.windowCenter, 40);
    EXPECT_EQ(set.m_levelWindow.windowWidth, 350);
    EXPECT_DOUBLE_EQ(set.m_rescale.intercept, -1024.0);
    EXPECT_DOUBLE_EQ(set.m_rescale.slope, 1.0);
    EXPECT_TRUE(set.m_rescale.present);
    EXPECT_EQ(set.m_rescale.typeCode, 0);
    EXPECT_EQ(CPixelModule::ReadWindowCenter(set.GetTags()), 40);
    EXPECT_EQ(CPixelModule::ReadWindowWidth(set.GetTags()), 350);

    // Frame size and totals from the definition rows x columns x samples x bytes, in 64 bits.
    EXPECT_EQ(set.GetFrameCount(), 10u);
    // Bits allocated 16 gives 2 bytes per value, so 40000 × 256 × 1 sample × 2 = 20,480,000 bytes
    // per frame.
    EXPECT_EQ(set.GetFrameByteSize(), 40000ull * 256 * 2);
    // Ten frames of 20,480,000 bytes each make 204,800,000 bytes.
    EXPECT_EQ(set.GetPixelDataByteSize(), 40000ull * 256 * 2 * 10);

    // Clear sets the slope back to its neutral 1.0, not to 0.
    set.Clear();
    EXPECT_EQ(set.m_rows, 0u);
    EXPECT_DOUBLE_EQ(set.m_rescale.slope, 1.0);
    EXPECT_FALSE(set.m_levelWindow.windowFromFile);
}

TEST(PixelModule, FramesAndSizes)
{
    {
        CTagArray set;
        Put(set, 0x0028, 0x0010, "US", Pack<uint16_t>({512}));
        set.Fill(set.GetTags());
        // With no frame-count element but other pixel elements present, the count is expected to
        // be 1.
        EXPECT_EQ(set.m_numberOfFrames, 1);
        EXPECT_EQ(set.m_compressionName, "NONE");
    }
    {
        CTagArray set;
        set.Fill(set.GetTags());
        // An empty set reports no frames at all, not the default of 1.
        EXPECT_EQ(set.m_numberOfFrames, 0);
        EXPECT_EQ(set.GetFrameCount(), 0u);
    }
    {
        // Rows 0 with a huge frame count: no frames, no size.
        CTagArray set;
        // The frame count is huge, but with zero rows the frame size is 0, and the test expects
        // both the frame count and the total to be 0.
        Put(set, 0x0028, 0x0008, "IS", "2147483647");
        Put(set, 0x0028, 0x0010, "US", Pack<uint16_t>({0}));
        Put(set, 0x0028, 0x0011, "US", Pack<uint16_t>({512}));
        Put(set, 0x0028, 0x0100, "US", Pack<uint16_t>({16}));
        set.Fill(set.GetTags());
        EXPECT_EQ(set.GetFrameCount(), 0u);
        EXPECT_EQ(set.GetPixelDataByteSize(), 0u);
    }
    {
        // Largest description: totals do not wrap.
        CTagArray set;
        Put(set, 0x0028, 0x0002, "US", Pack<uint16_t>({3}));
        Put(set, 0x0028, 0x0008, "IS", "100000000");
        Put(set, 0x0028, 0x0010, "US", Pack<uint16_t>({65535}));
        Put(set, 0x0028, 0x0011, "US", Pack<uint16_t>({65535}));
        Put(set, 0x0028, 0x0100, "US", Pack<uint16_t>({16}));
        set.Fill(set.GetTags());
        // 65535 × 65535 = 4,294,836,225, and times 3 samples × 2 bytes gives 25,769,017,350 bytes.
        const uint64_t frame = 65535ull * 65535 * 3 * 2;
        EXPECT_EQ(set.GetFrameByteSize(), frame);
        // 25,769,017,350 × 100,000,000 is about 2.58e18, which is under 2^64 (about 1.84e19).
        EXPECT_EQ(set.GetPixelDataByteSize(), frame * 100000000ull);  // beyond 32 bits, below 2^64
        // Set directly, without Fill. INT32_MAX × 25,769,017,350 is about 5.5e19, so the total is
        // expected to saturate.
        set.m_numberOfFrames = INT32_MAX;
        EXPECT_EQ(set.GetPixelDataByteSize(), UINT64_MAX);  // would need more than 64 bits
    }
    {
        // 12-bit packed frames: 3 bytes per 2 values.
        CTagArray set;
        Put(set, 0x0028, 0x0010, "US", Pack<uint16_t>({3}));
        Put(set, 0x0028, 0x0011, "US", Pack<uint16_t>({3}));
        // With no samples element, one sample per pixel: 9 values × 12 bits = 108 bits, which is
        // 13.5 bytes and rounds up.
        Put(set, 0x0028, 0x0100, "US", Pack<uint16_t>({12}));
        set.Fill(set.GetTags());
        EXPECT_EQ(set.GetFrameByteSize(), 14u);  // ceil(9 x 12 / 8)
    }
}

TEST(PixelModule, CompressionNamesAndAspect)
{
    struct Case { QByteArray uid; const char* name; };
    // Trailing padding, whether a space or a NUL, is ignored. An unlisted UID and an empty value
    // both give UNKNOWN, while a missing element gives NONE.
    const Case names[] = {{"1.2.840.10008.1.2.4.70 ", "JPEG Lossless"}, {"1.2.840.10008.1.2.4.100", "UNKNOWN"},
                          {"1.2.840.10008.1.2.1", "NONE"},           {"1.2.840.10008.1.2.4.91", "JPEG2000 Lossy"},
                          {"1.2.840.10008.1.2.4.55", "JPEG"},          {"1.2.840.10008.1.2.5", "RLE"},
                          {QByteArray("1.2.840.10008.1.2.4.80\0", 23), "JPEG-LS Lossless"}, {"", "UNKNOWN"}};
    for (const Case& c : names) {
        CTagArray set;
        Put(set, 0x0002, 0x0010, "UI", c.uid);
        set.Fill(set.GetTags());
        EXPECT_EQ(set.m_compressionName, QByteArray(c.name)) << c.uid.toStdString();
    }
    // Vertical \ horizontal; refused outside (0.1, 10), with a zero, or written with "/".
    struct Aspect { QByteArray text; double ratio; };
    // The ratio is the first value over the second, and 0.0 means refused. The bound 1\10 = 0.1 is
    // excluded, while 1\9.5 ≈ 0.105 passes.
    const Aspect aspects[] = {{"4\\3", 4.0 / 3.0}, {"1\\10", 0.0}, {"0\\1", 0.0}, {"4/3", 0.0},
                              {"\\3", 0.0},        {"1\\9.5", 1.0 / 9.5}, {"1", 0.0}, {"5\\0", 0.0}};
    for (const Aspect& a : aspects) {
        CTagArray set;
        Put(set, 0x0028, 0x0034, "IS", a.text);
        set.Fill(set.GetTags());
        EXPECT_DOUBLE_EQ(set.m_pixelAspectRatio, a.ratio) << a.text.toStdString();
    }
}

TEST(PixelModule, RescaleAndPixelValueVR)
{
    CTagArray set;
    // Pixel representation 0 is expected to turn the OW value of (0028,0107) into US.
    Put(set, 0x0028, 0x0103, "US", Pack<uint16_t>({0}));
    Put(set, 0x0028, 0x0107, "OW", Pack<uint16_t>({4095}));
    Put(set, 0x0028, 0x1052, "DS", "0");
    Put(set, 0x0028, 0x1053, "DS", "0");
    set.Fill(set.GetTags());
    EXPECT_EQ(set.FindTag(0x0028, 0x0107)->GetVR(), "US");
    // A zero intercept with a zero slope is expected to leave no rescale present, the slope being
    // read back as 1.0.
    EXPECT_FALSE(set.m_rescale.present);
    EXPECT_DOUBLE_EQ(set.m_rescale.slope, 1.0);
    // Replaces the earlier slope before Fill runs again. The text overflows a double, and the
    // slope is expected to stay 1.0.
    Put(set, 0x0028, 0x1053, "DS", "1e999");  // not a finite slope
    set.Fill(set.GetTags());
    EXPECT_DOUBLE_EQ(set.m_rescale.slope, 1.0);
}

TEST(PixelModule, Palettes)
{
    // 256 entries of 16 bits whose values are all below 256: the 8-bit table takes the low bytes.
    {
        CTagArray set;
        // Descriptor values are entry count, first mapped value and bits per entry.
        Put(set, 0x0028, 0x1101, "US", Pack<uint16_t>({256, 0, 16}));
        Put(set, 0x0028, 0x1102, "US", Pack<uint16_t>({256, 0, 16}));
        Put(set, 0x0028, 0x1103, "US", Pack<uint16_t>({256, 0, 16}));
        // Red climbs 0 to 255, green falls 255 to 0, and blue is 7 throughout.
        Put(set, 0x0028, 0x1201, "OW", Words(256, 0, 1));
        Put(set, 0x0028, 0x1202, "OW", Words(256, 255, -1));
        Put(set, 0x0028, 0x1203, "OW", Words(256, 7, 0));
        ASSERT_TRUE(set.ReadPalette(set.GetTags()));
        const QByteArray red = set.GetRedPalette8();
        const QByteArray green = set.GetGreenPalette8();
        ASSERT_EQ(red.size(), 256);
        for (int i = 0; i < 256; ++i) {
            EXPECT_EQ(uint8_t(red[i]), i);
            EXPECT_EQ(uint8_t(green[i]), 255 - i);
        }
        EXPECT_EQ(set.GetBluePalette8(), QByteArray(256, 7));
        EXPECT_TRUE(set.IsPaletteColor());  // no photometric element: the blue table decides
    }
    // 16-bit values: the high byte of each entry.
    {
        CTagArray set;
        for (uint16_t e : {0x1101, 0x1102, 0x1103})
            Put(set, 0x0028, e, "US", Pack<uint16_t>({4, 0, 16}));
        for (uint16_t e : {0x1201, 0x1202, 0x1203})
            Put(set, 0x0028, e, "OW", Pack<uint16_t>({0x0000, 0x4000, 0x8000, 0xFFFF}));
        ASSERT_TRUE(set.ReadPalette(set.GetTags()));
        EXPECT_EQ(set.GetRedPalette8(), QByteArray("\x00\x40\x80\xFF", 4));
    }
    // A descriptor of 0 entries with 16 bits and 512 bytes: 256 entries.
    {
        CTagArray set;
        for (uint16_t e : {0x1101, 0x1102, 0x1103})
            Put(set, 0x0028, e, "US", Pack<uint16_t>({0, 0, 16}));
        for (uint16_t e : {0x1201, 0x1202, 0x1203})
            Put(set, 0x0028, e, "OW", Words(256, 0, 256));
        ASSERT_TRUE(set.ReadPalette(set.GetTags()));
        EXPECT_EQ(set.m_redEntries, 256);
        EXPECT_EQ(set.GetRedPalette8().size(), 256);
        // Entry 3 is 768, or 0x0300, whose high byte is 3.
        EXPECT_EQ(uint8_t(set.GetRedPalette8()[3]), 3);
    }
    // Descriptor says 8 bits but each entry is a 16-bit word: the table's size decides.
    {
        CTagArray set;
        for (uint16_t e : {0x1101, 0x1102, 0x1103})
            Put(set, 0x0028, e, "US", Pack<uint16_t>({256, 0, 8}));
        for (uint16_t e : {0x1201, 0x1202, 0x1203})
            Put(set, 0x0028, e, "OW", Words(256, 0, 1));
        ASSERT_TRUE(set.ReadPalette(set.GetTags()));
        EXPECT_EQ(set.m_redEntryBits, 16);
        // Entry 200 holds 200, which is below 256, so the low byte is kept.
        EXPECT_EQ(uint8_t(set.GetRedPalette8()[200]), 200);
    }
}

TEST(PixelModule, PaletteMismatchesAreRefused)
{
    // Each case is checked with the elements in sorted order and in file order with every table
    // before its descriptor (as a reader appends them).
    struct Case { const char* name; QByteArray descriptor; int tableBytes; bool ok; };
    // 256 entries of 16 bits need 512 bytes. 256 bytes is too few, 768 bytes means 3-byte entries,
    // and a descriptor must hold exactly three values.
    const Case cases[] = {
        {"matching", Pack<uint16_t>({256, 0, 16}), 512, true},
        {"table shorter than descriptor", Pack<uint16_t>({256, 0, 16}), 256, false},
        {"table size gives 24-bit entries", Pack<uint16_t>({256, 0, 8}), 768, false},
        {"descriptor not 6 bytes", Pack<uint16_t>({256, 0}), 512, false},
    };
    for (const Case& c : cases) {
        for (bool tablesFirst : {false, true}) {
            CTagArray set;
            auto addTables = [&]() {
                for (uint16_t e : {0x1201, 0x1202, 0x1203})
                    set.AppendTag(Element(0x0028, e, "OW", QByteArray(c.tableBytes, '\x11')));
            };
            auto addDescriptors = [&]() {
                for (uint16_t e : {0x1101, 0x1102, 0x1103})
                    set.AppendTag(Element(0x0028, e, "US", c.descriptor));
            };
            if (tablesFirst) {
                addTables();
                addDescriptors();
            } else {
                addDescriptors();
                addTables();
            }
            EXPECT_EQ(set.ReadPalette(set.GetTags()), c.ok) << c.name << (tablesFirst ? " tables first" : "");
            // A refused palette leaves the red table empty.
            EXPECT_EQ(set.GetRedPalette8().isEmpty(), !c.ok) << c.name;
            if (c.ok) {
                EXPECT_EQ(set.GetRedPalette8().size(), 256);
            }
        }
    }
    // Entry counts that differ between the colours.
    CTagArray set;
    Put(set, 0x0028, 0x1101, "US", Pack<uint16_t>({256, 0, 8}));
    // Green declares 128 entries against 256 for red and blue, so the three tables cannot be read
    // together.
    Put(set, 0x0028, 0x1102, "US", Pack<uint16_t>({128, 0, 8}));
    Put(set, 0x0028, 0x1103, "US", Pack<uint16_t>({256, 0, 8}));
    Put(set, 0x0028, 0x1201, "OB", QByteArray(256, 'r'));
    Put(set, 0x0028, 0x1202, "OB", QByteArray(128, 'g'));
    Put(set, 0x0028, 0x1203, "OB", QByteArray(256, 'b'));
    EXPECT_FALSE(set.ReadPalette(set.GetTags()));
    // After the refusal, even the blue table, which matched its own descriptor, is expected to be
    // empty.
    EXPECT_TRUE(set.GetBluePalette8().isEmpty());
    // A table without any descriptor is refused.
    CTagArray orphan;
    Put(orphan, 0x0028, 0x1201, "OW", QByteArray(512, 'r'));
    EXPECT_FALSE(orphan.ReadPalette(orphan.GetTags()));
    // No palette elements at all: nothing to refuse.
    CTagArray plain;
    // With no palette elements, ReadPalette succeeds and leaves the tables empty.
    EXPECT_TRUE(plain.ReadPalette(plain.GetTags()));
    EXPECT_TRUE(plain.GetRedPalette8().isEmpty());
}
