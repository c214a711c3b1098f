/*
 * Tests CDicomHeader's reading of the ultrasound region sequence (0018,6011) into
 * CUltrasoundRegion records. It covers the modality gate, one record per non-empty item,
 * coded-name tables, pixel-aspect-ratio scaling, table reading with exact byte sizes, GetRect
 * checks and header copies. AddRegionItem writes one item's elements and TwoRegionHeader builds a
 * two-region header from it. ReadUltrasoundRegions must run after the elements are in place. When
 * the aspect ratio matters, Fill must run first so that m_pixelAspectRatio is set before the
 * regions are read.
 */
#include "common/InMemoryElements.h"
#include "dicom/CDicomHeader.h"
#include "dicom/CUltrasoundRegion.h"

#include <gtest/gtest.h>

using namespace testdata;

namespace
{
// One item of (0018,6011) per call, with the elements a scanner writes for a region.
struct RegionFields
{
    uint32_t x0, y0, x1, y1;
    uint16_t spatialFormat, dataType, unitsX, unitsY;
    double deltaX, deltaY;
    int32_t referenceX, referenceY;
};

CDicomTag* AddRegionItem(CDicomTag& sequence, const RegionFields& r)
{
    // Add hands the new child to its parent and returns a pointer into the tree, which the later
    // calls fill in.
    CDicomTag* item = Add(sequence, OpenItem());
    Add(*item, NumberElement<uint16_t>(0x0018, 0x6012, {r.spatialFormat}));
    Add(*item, NumberElement<uint16_t>(0x0018, 0x6014, {r.dataType}));
    // The flags are always written as 2, which the first region reads back as regionFlags.
    Add(*item, NumberElement<uint32_t>(0x0018, 0x6016, {2}));
    Add(*item, NumberElement<uint32_t>(0x0018, 0x6018, {r.x0}));
    Add(*item, NumberElement<uint32_t>(0x0018, 0x601A, {r.y0}));
    Add(*item, NumberElement<uint32_t>(0x0018, 0x601C, {r.x1}));
    Add(*item, NumberElement<uint32_t>(0x0018, 0x601E, {r.y1}));
    Add(*item, NumberElement<int32_t>(0x0018, 0x6020, {r.referenceX}));
    Add(*item, NumberElement<int32_t>(0x0018, 0x6022, {r.referenceY}));
    Add(*item, NumberElement<uint16_t>(0x0018, 0x6024, {r.unitsX}));
    Add(*item, NumberElement<uint16_t>(0x0018, 0x6026, {r.unitsY}));
    Add(*item, NumberElement<double>(0x0018, 0x602C, {r.deltaX}));
    Add(*item, NumberElement<double>(0x0018, 0x602E, {r.deltaY}));
    return item;
}

// An ultrasound header with a 2D colour-flow region above a PW Doppler strip.
std::unique_ptr<CDicomHeader> TwoRegionHeader(const char* modality = "US")
{
    auto header = std::make_unique<CDicomHeader>();
    Append(*header, BytesElement(0x0008, 0x0060, modality));
    CDicomTag* sequence = Append(*header, OpenSequence(0x0018, 0x6011));
    // The first region has format 1, type 2 and unit 3 on both axes (2D, Color Flow, cm). The
    // second has 3, 3, 4 and 7 (Spectral, PW, sec, cm/sec).
    AddRegionItem(*sequence, {10, 20, 630, 300, 1, 2, 3, 3, 0.02, 0.03, 320, 20});
    AddRegionItem(*sequence, {0, 310, 639, 479, 3, 3, 4, 7, 0.005, 1.5, 0, 400});
    // This empty third item is why two records are read, not three.
    Add(*sequence, OpenItem()); // an empty item gives no record
    return header;
}
} // namespace

TEST(UltrasoundRegion, TwoRegionsGiveTheirRecordsAndNames)
{
    auto header = TwoRegionHeader();
    header->ReadUltrasoundRegions();
    ASSERT_EQ(header->GetUltrasoundRegionCount(), 2u);
    // An index equal to the count gives null, not a record.
    EXPECT_EQ(header->GetUltrasoundRegion(2), nullptr);

    const CUltrasoundRegion* first = header->GetUltrasoundRegion(0);
    ASSERT_NE(first, nullptr);
    // The record keeps a pointer to the item it was read from.
    EXPECT_EQ(first->item, header->FindTag(0x0018, 0x6011)->GetChild(0));
    EXPECT_EQ(first->regionLocationMinX0, 10);
    EXPECT_EQ(first->regionLocationMinY0, 20);
    EXPECT_EQ(first->regionLocationMaxX1, 630);
    EXPECT_EQ(first->regionLocationMaxY1, 300);
    EXPECT_EQ(first->referencePixelX0, 320);
    EXPECT_EQ(first->referencePixelY0, 20);
    EXPECT_EQ(first->regionFlags, 2u);
    EXPECT_DOUBLE_EQ(first->physicalDeltaX, 0.02);
    EXPECT_DOUBLE_EQ(first->physicalDeltaY, 0.03);
    EXPECT_EQ(first->SpatialFormatName(), "2D(tissue or flow)");
    EXPECT_EQ(first->DataTypeName(), "Color Flow");
    EXPECT_EQ(first->PhysicalUnitsXName(), "cm");
    EXPECT_EQ(first->PhysicalUnitsYName(), "cm");
    QRect rect;
    // Right and bottom equal x1 and y1, so the rectangle includes the max corner.
    ASSERT_TRUE(first->GetRect(rect));
    EXPECT_EQ(rect.left(), 10);
    EXPECT_EQ(rect.top(), 20);
    EXPECT_EQ(rect.right(), 630);
    EXPECT_EQ(rect.bottom(), 300);

    const CUltrasoundRegion* second = header->GetUltrasoundRegion(1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->item, header->FindTag(0x0018, 0x6011)->GetChild(1));
    EXPECT_EQ(second->SpatialFormatName(), "Spectral(CW or PW Doppler)");
    EXPECT_EQ(second->DataTypeName(), "PW Spectral Doppler");
    EXPECT_EQ(second->PhysicalUnitsXName(), "sec");
    EXPECT_EQ(second->PhysicalUnitsYName(), "cm/sec");
    EXPECT_EQ(second->referencePixelY0, 400);

    // The current index starts at 0 and is not touched by a re-read.
    EXPECT_EQ(header->GetCurrentUltrasoundRegion(), first);
    header->SetCurrentRegion(1);
    header->ReadUltrasoundRegions();
    EXPECT_EQ(header->GetCurrentRegion(), 1u);
    header->SetCurrentRegion(5);
    // Setting an out-of-range index is accepted, but the current region then reads as null.
    EXPECT_EQ(header->GetCurrentUltrasoundRegion(), nullptr);
    EXPECT_TRUE(header->GetShowAllRegions());
}

TEST(UltrasoundRegion, ModalityDecides)
{
    // Each of these spellings gives two records, so the modality is compared ignoring case and
    // surrounding spaces.
    for (const char* modality : {"us", "US ", " Us"})
    {
        auto header = TwoRegionHeader(modality);
        header->ReadUltrasoundRegions();
        EXPECT_EQ(header->GetUltrasoundRegionCount(), 2u) << modality;
    }
    auto ct = TwoRegionHeader("CT");
    ct->ReadUltrasoundRegions();
    // A CT modality gives no records even though the sequence is present.
    EXPECT_EQ(ct->GetUltrasoundRegionCount(), 0u);

    auto without = std::make_unique<CDicomHeader>();
    Append(*without, BytesElement(0x0008, 0x0060, "US"));
    // A US modality without the sequence also gives zero records.
    without->ReadUltrasoundRegions();
    EXPECT_EQ(without->GetUltrasoundRegionCount(), 0u);
}

TEST(UltrasoundRegion, CodedNames)
{
    // The whole tables, as the DICOM ultrasound region module defines the codes.
    const char16_t* units[] = {u"None", u"%", u"dB", u"cm", u"sec", u"Hz", u"dB/sec", u"cm/sec",
                               u"cm\u00B2", u"cm\u00B2/sec", u"cm\u00B3", u"cm\u00B3/sec", u"\u00B0"};
    // A table code is the index into the names, from 0 through 12.
    for (uint32_t i = 0; i < std::size(units); ++i)
        EXPECT_EQ(CUltrasoundRegion::PhysicalUnitsName(i), QString::fromUtf16(units[i])) << i;
    EXPECT_EQ(CUltrasoundRegion::RegionSpatialFormatName(4), "Wave form");
    EXPECT_EQ(CUltrasoundRegion::RegionSpatialFormatName(5), "Graphics");
    EXPECT_EQ(CUltrasoundRegion::RegionDataTypeName(0), "None");
    EXPECT_EQ(CUltrasoundRegion::RegionDataTypeName(9), "d(volume)/dt Trace");
    EXPECT_EQ(CUltrasoundRegion::RegionDataTypeName(18), "Other Physiological (Amplitude vs. Time) input");

    // Codes past the end of a table come from the file and have no name.
    EXPECT_EQ(CUltrasoundRegion::PhysicalUnitsName(13), QString());
    EXPECT_EQ(CUltrasoundRegion::RegionSpatialFormatName(6), QString());
    EXPECT_EQ(CUltrasoundRegion::RegionDataTypeName(19), QString());
    EXPECT_EQ(CUltrasoundRegion::RegionDataTypeName(0xFFFF), QString());
    EXPECT_EQ(CUltrasoundRegion::PhysicalUnitsName(0xFFFFFFFFu), QString());

    auto header = std::make_unique<CDicomHeader>();
    Append(*header, BytesElement(0x0008, 0x0060, "US"));
    CDicomTag* sequence = Append(*header, OpenSequence(0x0018, 0x6011));
    // These codes are each out of range: format 40000, type 19, X unit 13 and Y unit 65535.
    AddRegionItem(*sequence, {0, 0, 10, 10, 40000, 19, 13, 65535, 1, 1, 0, 0});
    header->ReadUltrasoundRegions();
    ASSERT_EQ(header->GetUltrasoundRegionCount(), 1u);
    const CUltrasoundRegion* region = header->GetUltrasoundRegion(0);
    EXPECT_EQ(region->regionSpatialFormat, 40000); // kept as read
    EXPECT_EQ(region->SpatialFormatName(), QString());
    EXPECT_EQ(region->DataTypeName(), QString());
    EXPECT_EQ(region->PhysicalUnitsXName(), QString());
    EXPECT_EQ(region->PhysicalUnitsYName(), QString());
}

TEST(UltrasoundRegion, NonSquarePixelsStretchTheRegion)
{
    // (0028,0034) is the pixel's height over its width; tall pixels stretch the frame along y.
    CDicomTag item(0xFFFE, 0xE000);
    Add(item, NumberElement<uint32_t>(0x0018, 0x6018, {10}));
    Add(item, NumberElement<uint32_t>(0x0018, 0x601A, {11}));
    Add(item, NumberElement<uint32_t>(0x0018, 0x601C, {100}));
    Add(item, NumberElement<uint32_t>(0x0018, 0x601E, {101}));
    Add(item, NumberElement<int32_t>(0x0018, 0x6020, {7}));
    Add(item, NumberElement<int32_t>(0x0018, 0x6022, {9}));
    Add(item, NumberElement<double>(0x0018, 0x602C, {0.02}));
    Add(item, NumberElement<double>(0x0018, 0x602E, {0.04}));
    // These four are read back as TM line positions X0=3, Y0=5, X1=30 and Y1=50.
    Add(item, NumberElement<int32_t>(0x0018, 0x603D, {3}));
    Add(item, NumberElement<int32_t>(0x0018, 0x603F, {5}));
    Add(item, NumberElement<int32_t>(0x0018, 0x6041, {30}));
    Add(item, NumberElement<int32_t>(0x0018, 0x6043, {50}));

    for (double ratio : {0.0, 1.0})
    {
        // A ratio of 0 or 1 leaves every value as read.
        CUltrasoundRegion square(&item);
        square.Read(ratio);
        EXPECT_EQ(square.regionLocationMinY0, 11);
        EXPECT_EQ(square.regionLocationMaxY1, 101);
        EXPECT_DOUBLE_EQ(square.physicalDeltaY, 0.04);
    }

    CUltrasoundRegion tall(&item);
    // With r = 2, y values double: 11→22, 101→202 and TM Y 5→10, 50→100. DeltaY halves from 0.04
    // to 0.02, and x is unchanged.
    tall.Read(2.0);
    EXPECT_EQ(tall.regionLocationMinX0, 10);
    EXPECT_EQ(tall.regionLocationMaxX1, 100);
    EXPECT_DOUBLE_EQ(tall.physicalDeltaX, 0.02);
    EXPECT_EQ(tall.regionLocationMinY0, 22);
    EXPECT_EQ(tall.regionLocationMaxY1, 202);
    EXPECT_EQ(tall.tmLinePositionY0, 10);
    EXPECT_EQ(tall.tmLinePositionY1, 100);
    EXPECT_EQ(tall.tmLinePositionX0, 3);
    EXPECT_DOUBLE_EQ(tall.physicalDeltaY, 0.02);
    EXPECT_EQ(tall.referencePixelY0, 9); // reference pixels stay

    // Wide pixels stretch the frame along x by 1/r instead.
    CUltrasoundRegion wide(&item);
    // With r = 0.5, x values divide by 0.5: 10→20, 100→200 and TM X 3→6, 30→60. DeltaX becomes
    // 0.02 × 0.5 = 0.01.
    wide.Read(0.5);
    EXPECT_EQ(wide.regionLocationMinX0, 20);
    EXPECT_EQ(wide.regionLocationMaxX1, 200);
    EXPECT_EQ(wide.tmLinePositionX0, 6);
    EXPECT_EQ(wide.tmLinePositionX1, 60);
    EXPECT_DOUBLE_EQ(wide.physicalDeltaX, 0.01);
    EXPECT_EQ(wide.regionLocationMinY0, 11);
    EXPECT_EQ(wide.regionLocationMaxY1, 101);
    EXPECT_DOUBLE_EQ(wide.physicalDeltaY, 0.04);
    EXPECT_EQ(wide.referencePixelX0, 7);

    CUltrasoundRegion wider(&item);
    wider.Read(0.4); // 10 / 0.4 = 25, 100 / 0.4 = 250, 3 / 0.4 = 7.5 -> 8
    EXPECT_EQ(wider.regionLocationMinX0, 25);
    EXPECT_EQ(wider.regionLocationMaxX1, 250);
    EXPECT_EQ(wider.tmLinePositionX0, 8);
    // 0.02 × 0.4 = 0.008. Positions are rounded, while deltas keep their fraction.
    EXPECT_DOUBLE_EQ(wider.physicalDeltaX, 0.008);
}

TEST(UltrasoundRegion, TablesNeedTheirExactLength)
{
    CDicomTag item(0xFFFE, 0xE000);
    // The counts 2 (break points) and 3 (entries) decide the byte size each table must have.
    Add(item, NumberElement<uint32_t>(0x0018, 0x6050, {2}));
    Add(item, NumberElement<uint32_t>(0x0018, 0x6052, {5, 9}));
    Add(item, NumberElement<double>(0x0018, 0x6054, {0.25, -1.5}));
    Add(item, NumberElement<uint32_t>(0x0018, 0x6056, {3}));
    // The pixel-value table needs 3 × 4 = 12 bytes but has 8, so it is dropped. The 12-byte float
    // table is kept.
    Add(item, NumberElement<uint32_t>(0x0018, 0x6058, {1, 2}));           // 8 bytes for 3 entries
    Add(item, NumberElement<float>(0x0018, 0x605A, {0.5f, 1.5f, 2.5f}));
    CUltrasoundRegion region(&item);
    region.Read(0);
    EXPECT_EQ(region.tableOfXBreakPoints, (std::vector<uint32_t>{5, 9}));
    EXPECT_EQ(region.tableOfYBreakPoints, (std::vector<double>{0.25, -1.5}));
    EXPECT_TRUE(region.tableOfPixelValues.empty());
    EXPECT_EQ(region.tableOfParameterValues, (std::vector<float>{0.5f, 1.5f, 2.5f}));

    // Three break points but 8 bytes of X table; a table before its count is ignored too.
    CDicomTag shortTable(0xFFFE, 0xE000);
    Add(shortTable, NumberElement<uint32_t>(0x0018, 0x6050, {3}));
    Add(shortTable, NumberElement<uint32_t>(0x0018, 0x6052, {5, 9}));
    Add(shortTable, NumberElement<uint32_t>(0x0018, 0x6058, {1, 2}));
    // The entry count comes after the pixel table, so that table was checked against no count and
    // dropped. The count itself is still stored.
    Add(shortTable, NumberElement<uint32_t>(0x0018, 0x6056, {2}));
    CUltrasoundRegion shortRegion(&shortTable);
    shortRegion.Read(0);
    EXPECT_TRUE(shortRegion.tableOfXBreakPoints.empty());
    EXPECT_TRUE(shortRegion.tableOfPixelValues.empty());
    EXPECT_EQ(shortRegion.numberOfTableEntries, 2u);

    // A count whose byte size wraps around 32 bits must not match an empty table.
    CDicomTag hostile(0xFFFE, 0xE000);
    // 0x40000000 × 4 bytes for the X table and × 8 for the Y table are both multiples of 2^32. In
    // 32-bit arithmetic each product would be 0 and equal to the empty element's length.
    Add(hostile, NumberElement<uint32_t>(0x0018, 0x6050, {0x40000000u}));
    Add(hostile, BytesElement(0x0018, 0x6052, QByteArray()));
    Add(hostile, NumberElement<uint32_t>(0x0018, 0x6056, {0x20000000u}));
    Add(hostile, BytesElement(0x0018, 0x6054, QByteArray()));
    Add(hostile, BytesElement(0x0018, 0x6058, QByteArray()));
    CUltrasoundRegion hostileRegion(&hostile);
    hostileRegion.Read(0);
    EXPECT_TRUE(hostileRegion.tableOfXBreakPoints.empty());
    EXPECT_TRUE(hostileRegion.tableOfYBreakPoints.empty());
    EXPECT_TRUE(hostileRegion.tableOfPixelValues.empty());
}

TEST(UltrasoundRegion, RectangleNeedsWidthAndHeight)
{
    struct Case
    {
        int32_t x0, y0, x1, y1;
        bool ok;
    };
    // A region with zero width or height fails, as does a reversed one. The extreme pair passes
    // even though its width does not fit in int32.
    const Case cases[] = {
        {10, 10, 10, 50, false}, {10, 10, 11, 11, true}, {10, 10, 50, 10, false}, {50, 10, 10, 50, false},
        {INT32_MIN, 0, INT32_MAX, 1, true},
    };
    for (const Case& c : cases)
    {
        CUltrasoundRegion region;
        region.regionLocationMinX0 = c.x0;
        region.regionLocationMinY0 = c.y0;
        region.regionLocationMaxX1 = c.x1;
        region.regionLocationMaxY1 = c.y1;
        QRect rect;
        EXPECT_EQ(region.GetRect(rect), c.ok) << c.x0 << " " << c.x1;
        // Left and bottom are checked for every case, so the rectangle is filled in even when
        // GetRect returns false.
        EXPECT_EQ(rect.left(), c.x0);
        EXPECT_EQ(rect.bottom(), c.y1);
    }
}

TEST(UltrasoundRegion, HeaderCopyRereadsItsOwnItems)
{
    auto header = TwoRegionHeader();
    header->ReadUltrasoundRegions();
    // The copy reads its regions again. Once the source is destroyed, the copy's records still
    // give the right values.
    CDicomHeader copy(header.get());
    ASSERT_EQ(copy.GetUltrasoundRegionCount(), 2u);
    // The records point into the copy's own tree, not the source's.
    EXPECT_EQ(copy.GetUltrasoundRegion(0)->item, copy.FindTag(0x0018, 0x6011)->GetChild(0));
    EXPECT_EQ(copy.GetCurrentRegion(), 0u);
    header.reset();
    EXPECT_EQ(copy.GetUltrasoundRegion(1)->regionLocationMinY0, 310);
}

TEST(UltrasoundRegion, HeaderUsesItsPixelAspectRatio)
{
    auto header = TwoRegionHeader();
    // The value "2\\1" gives an aspect ratio of 2.0. Fill must run first, or the regions would be
    // read with the default ratio.
    Append(*header, BytesElement(0x0028, 0x0034, "2\\1"));
    header->Fill(header->GetTags());
    ASSERT_DOUBLE_EQ(header->m_pixelAspectRatio, 2.0);
    header->ReadUltrasoundRegions();
    ASSERT_EQ(header->GetUltrasoundRegionCount(), 2u);
    EXPECT_EQ(header->GetUltrasoundRegion(0)->regionLocationMinX0, 10);
    // 20 × 2 = 40, 300 × 2 = 600 and 0.03 / 2 = 0.015, while x stays 10.
    EXPECT_EQ(header->GetUltrasoundRegion(0)->regionLocationMinY0, 40);
    EXPECT_EQ(header->GetUltrasoundRegion(0)->regionLocationMaxY1, 600);
    EXPECT_DOUBLE_EQ(header->GetUltrasoundRegion(0)->physicalDeltaY, 0.015);
}
