/*
 * Tests for CTagArray: sorted insertion that copies its argument, encoded-length arithmetic for
 * explicit and implicit VR, group-length upkeep, attribute and transfer-syntax accessors,
 * photometric checks and VOI LUT extraction. The helpers build small in-memory trees. Item makes a
 * bare item, SmallSequence a one-item sequence with hand-set lengths, GroupLengthValue reads a
 * group's (gggg,0000) value and ExpectSorted checks list order. Each test builds its own
 * CTagArray, so no state passes between tests. Some tests mutate a set step by step, so within a
 * test each expectation depends on the calls made before it.
 */
#include "common/InMemoryElements.h"
#include "dicom/CDicomTag7FE0.h"
#include "dicom/CTagArray.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <cstring>

namespace {

using testdata::Element;
using testdata::Pack;

// Only the item header is made here. Callers that add children must set the item's real length
// themselves, because nothing here computes it from the children.
std::unique_ptr<CDicomTag> Item(bool undefined)
{
    auto item = std::make_unique<CDicomTag>(0xFFFE, 0xE000);
    item->SetLength(undefined ? CDicomTag::UndefinedLength : 0);
    return item;
}

// A sequence holding one item with one US element of 2 bytes.
std::unique_ptr<CDicomTag> SmallSequence(bool undefined, uint16_t group = 0x0008, uint16_t element = 0x1115)
{
    auto sequence = std::make_unique<CDicomTag>(group, element);
    sequence->SetVR("SQ");
    auto item = Item(undefined);
    item->AddChild(Element(0x0028, 0x0010, "US", Pack<uint16_t>({512})));
    // 10 is the US element's 8-byte explicit header plus its 2 value bytes. The 18 below adds the
    // item's own 8-byte header. With undefined lengths, the delimiters are counted by the measurer
    // instead.
    if (!undefined)
        item->SetLength(10);
    sequence->SetLength(undefined ? CDicomTag::UndefinedLength : 18);
    sequence->AddChild(std::move(item));
    return sequence;
}

// Returns a sentinel that no test expects when the element is missing, is not 4 bytes long or has
// no value. That way an absent group length fails the comparison instead of passing as 0. The
// value is read in host byte order.
uint32_t GroupLengthValue(const CTagArray& set, uint16_t group)
{
    const CDicomTag* tag = set.FindTag(group, 0x0000);
    if (!tag || tag->GetLength() != 4 || !tag->GetValue())
        return 0xDEADBEEF;
    uint32_t value;
    std::memcpy(&value, tag->GetValue(), 4);
    return value;
}

void ExpectSorted(const CTagArray& set)
{
    for (size_t i = 1; i < set.GetTagCount(); ++i) {
        // The key packs group above element, so (0010,0020) becomes 0x00100020. A strict less-than
        // also fails on a duplicate tag.
        const uint32_t a = (uint32_t(set.GetTag(i - 1)->GetGroup()) << 16) | set.GetTag(i - 1)->GetElement();
        const uint32_t b = (uint32_t(set.GetTag(i)->GetGroup()) << 16) | set.GetTag(i)->GetElement();
        EXPECT_LT(a, b);
    }
}

} // namespace

TEST(TagArray, SortedInsertionAndReplacement)
{
    CTagArray set;
    EXPECT_FALSE(set.InsertTag(nullptr));
    // Each temporary unique_ptr dies at the end of its statement, so the list must keep its own
    // copy for later lookups to work.
    set.InsertTag(Element(0x0020, 0x000D, "UI", "1.2.3").get());
    set.InsertTag(Element(0x0008, 0x0060, "CS", "MR").get());
    set.InsertTag(Element(0x0010, 0x0010, "PN", "Doe").get());
    set.InsertTag(Element(0x0010, 0x0020, "LO", "ID1").get());
    ASSERT_EQ(set.GetTagCount(), 4u);
    ExpectSorted(set);
    // The sorted order is (0008,0060), (0010,0010), (0010,0020), (0020,000D), which puts element
    // 0x0020 at index 2.
    EXPECT_EQ(set.GetTag(2)->GetElement(), 0x0020);

    // A tag already listed is replaced rather than added, so the count stays at 4 and the name
    // reads as the new value.
    set.InsertTag(Element(0x0010, 0x0010, "PN", "Roe").get());
    EXPECT_EQ(set.GetTagCount(), 4u);
    EXPECT_EQ(set.GetPatientName(), "Roe");

    // The caller keeps its element; the list holds a copy.
    auto mine = Element(0x0008, 0x0070, "LO", "ACME");
    set.InsertTag(mine.get());
    EXPECT_NE(set.FindTag(0x0008, 0x0070), mine.get());

    // A pixel element is stored with its frames; a plain one for that tag gets none.
    CDicomTag7FE0 pixel(0x7FE0, 0x0010);
    pixel.AddFrame(QByteArray(16, 'p'));
    // The element is passed as a plain CDicomTag pointer, yet the test expects the listed copy to
    // stay a pixel element with its frame.
    set.InsertTag(&pixel);
    ASSERT_NE(set.FindTag(0x7FE0, 0x0010)->AsPixelTag(), nullptr);
    EXPECT_EQ(set.FindTag(0x7FE0, 0x0010)->GetFrameCount(), 1u);
    // Copying onto the listed pixel element keeps its frames.
    set.InsertTag(Element(0x7FE0, 0x0010, "OW", QByteArray(4, 'x')).get());
    EXPECT_EQ(set.FindTag(0x7FE0, 0x0010)->GetFrameCount(), 1u);
    EXPECT_EQ(set.FindTag(0x7FE0, 0x0010)->GetLength(), 4u);

    // An element of the list inserted again onto itself.
    set.InsertTag(set.FindTag(0x0008, 0x0060));
    EXPECT_EQ(set.GetModality(), "MR");
    ExpectSorted(set);

    // Deep copy of the whole set.
    CTagArray copy(set);
    ASSERT_EQ(copy.GetTagCount(), set.GetTagCount());
    for (size_t i = 0; i < set.GetTagCount(); ++i) {
        EXPECT_TRUE(CDicomTag::IsEqual(copy.GetTag(i), set.GetTag(i)));
        EXPECT_NE(copy.GetTag(i), set.GetTag(i));
    }
    EXPECT_EQ(copy.FindTag(0x7FE0, 0x0010)->GetFrameCount(), 1u);
}

TEST(TagArray, EncodedLengths)
{
    // Explicit VR: 8-byte header for the short-length VRs, 12 for the long ones (reserved bytes
    // + 32-bit length); implicit VR: always 8.
    CTagArray set;
    struct Case { uint16_t group; const char* vr; uint32_t length; uint32_t explicitLength; uint32_t implicitLength; };
    // Worked numbers: CS 16 gives 8+16=24 either way. OB, UT, OF, UC and an empty VR in group 0009
    // give 12+16=28 explicit and 8+16=24 implicit. The 0002 OB row stays 28 when implicit, so the
    // meta group is always measured as explicit VR.
    const Case cases[] = {
        {0x0008, "CS", 16, 24, 24}, {0x0009, "OB", 16, 28, 24}, {0x0009, "", 16, 28, 24},
        {0x0009, "UT", 16, 28, 24}, {0x0009, "OF", 16, 28, 24}, {0x0009, "UC", 16, 28, 24},
        {0x0002, "OB", 16, 28, 28}, {0x0002, "UI", 16, 24, 24},
    };
    for (const Case& c : cases) {
        auto tag = Element(c.group, 0x1000, c.vr, QByteArray(int(c.length), 'a'));
        set.SetExplicitVR(true);
        EXPECT_EQ(set.GetEncodedLength(tag.get()), c.explicitLength) << c.vr;
        set.SetExplicitVR(false);
        EXPECT_EQ(set.GetEncodedLength(tag.get()), c.implicitLength) << c.vr;
    }
    set.SetExplicitVR(true);
    // A null element measures as 0 bytes.
    EXPECT_EQ(set.GetEncodedLength(nullptr), 0u);
    // Sequence of one item with one US of 2 bytes: 12 + (8 + 10); undefined adds both delimiters.
    EXPECT_EQ(set.GetEncodedLength(SmallSequence(false).get()), 30u);
    // 46 = 30 + 8 for the item delimiter + 8 for the sequence delimiter.
    EXPECT_EQ(set.GetEncodedLength(SmallSequence(true).get()), 46u);
    set.SetExplicitVR(false);
    // In implicit VR the sequence header shrinks to 8 bytes: 8 + 8 for the item header + 10 for
    // its contents.
    EXPECT_EQ(set.GetEncodedLength(SmallSequence(false).get()), 8u + 8 + 10);
    EXPECT_EQ(set.GetEncodedLength(SmallSequence(true).get()), 8u + 8 + 10 + 8 + 8);

    // Encapsulated pixel data: empty offset table and two fragments of 100 and 200 bytes.
    set.SetExplicitVR(true);
    CDicomTag7FE0 pixel(0x7FE0, 0x0010);
    pixel.SetVR("OB");
    pixel.SetLength(CDicomTag::UndefinedLength);
    // The zero-length item is the empty offset table and costs only its 8-byte header.
    pixel.AddChild(Item(false));
    for (int size : {100, 200}) {
        auto fragment = std::make_unique<CDicomTag>(0xFFFE, 0xE000);
        QByteArray bytes(size, '\x55');
        fragment->SetValue(uint32_t(size), bytes.constData());
        pixel.AddChild(std::move(fragment));
    }
    // 12 for the OB header, 8 for the empty table, 100+8 and 200+8 for the two fragments, and 8
    // for the sequence delimiter, 344 bytes in all.
    EXPECT_EQ(set.GetEncodedLength(&pixel), 12u + 8 + 108 + 208 + 8);
    // The flag is unchanged by measuring.
    EXPECT_TRUE(set.IsExplicitVR());

    // An undefined-length UN element: its contents are measured as implicit VR.
    auto un = std::make_unique<CDicomTag>(0x0009, 0x1010);
    un->SetVR("UN");
    un->SetLength(CDicomTag::UndefinedLength);
    auto item = Item(true);
    item->AddChild(Element(0x0009, 0x0010, "OB", QByteArray(4, 'z')));
    un->AddChild(std::move(item));
    // Inside, the 4-byte OB costs 8+4 as implicit instead of 12+4 as explicit. Then 12 for the UN
    // header, plus item header and item delimiter of 8 each, plus the sequence delimiter: 48 bytes
    // in total.
    EXPECT_EQ(set.GetEncodedLength(un.get()), 12u + (8 + (4 + 8) + 8) + 8);
}

TEST(TagArray, GroupLengths)
{
    CTagArray set;
    // AppendTag takes ownership and adds at the end, so the tags are given here already in sorted
    // order.
    set.AppendTag(Element(0x0008, 0x0060, "CS", "MR"));
    set.AppendTag(Element(0x0010, 0x0010, "PN", "Doe^J"));
    set.AppendTag(Element(0x0010, 0x0020, "LO", "12"));
    // The 5-character name counts as 6, an even length. The new group-length element is not
    // counted in its own group's total.
    set.UpdateGroupLength(0x0010);
    // 8 + 6 and 8 + 2 in explicit VR.
    EXPECT_EQ(GroupLengthValue(set, 0x0010), 24u);
    EXPECT_EQ(set.FindTag(0x0010, 0x0000)->GetVR(), "UL");
    // The created length element is placed in sorted order, straight after (0008,0060).
    EXPECT_EQ(set.GetTag(1)->GetElement(), 0x0000);
    set.UpdateGroupLength(0x0008);
    // 10 = 8 + 2 for "MR".
    EXPECT_EQ(GroupLengthValue(set, 0x0008), 10u);

    // Removing the last element of a group removes its group length.
    set.RemoveTagAt(size_t(set.FindTagIndex(0x0008, 0x0060)));
    set.UpdateGroupLength(0x0008);
    // With (0008,0060) gone the group is empty, so a group length that stayed would describe
    // nothing.
    EXPECT_EQ(set.FindTag(0x0008, 0x0000), nullptr);

    // With the flag off: other groups lose theirs, the meta group is kept up to date where listed.
    set.SetGroupLengthsFlag(false);
    set.UpdateGroupLength(0x0010);
    EXPECT_EQ(set.FindTag(0x0010, 0x0000), nullptr);
    set.AppendTag(Element(0x0002, 0x0010, "UI", "1.2.840.10008.1.2.1"));
    set.UpdateGroupLength(0x0002);
    // With the flag off, a meta group length is not created when none is listed.
    EXPECT_EQ(set.FindTag(0x0002, 0x0000), nullptr);
    set.InsertTag(std::make_unique<CDicomTag>(0x0002, 0x0000).get());
    set.UpdateGroupLength(0x0002);
    // The 19-character UID counts as 20, so the length is 8 + 20. A listed meta group length is
    // updated even with the flag off.
    EXPECT_EQ(GroupLengthValue(set, 0x0002), 8u + 20);
    // This returns false because group 0010's length was already removed at the update with the
    // flag off.
    EXPECT_FALSE(set.RemoveGroupLength(0x0010));
    EXPECT_TRUE(set.RemoveGroupLength(0x0002));

    // Switching the flag on creates the lengths of every group, inside items too.
    set.InsertTag(SmallSequence(false, 0x0040, 0xA730).get());
    // Turning the flag on recreates the lengths removed above, so 0002 comes back as 28 = 8 + 20.
    set.SetWriteGroupLengths(true);
    EXPECT_EQ(GroupLengthValue(set, 0x0010), 24u);
    EXPECT_EQ(GroupLengthValue(set, 0x0002), 28u);
    const CDicomTag* item = set.FindTag(0x0040, 0xA730)->GetChild(0);
    ASSERT_EQ(item->GetChildCount(), 2u);
    EXPECT_EQ(item->GetChild(0)->GetElement(), 0x0000);
    uint32_t itemGroupLength;
    std::memcpy(&itemGroupLength, item->GetChild(0)->GetValue(), 4);
    // 10 covers only the item's US element (8 + 2), not the new length element.
    EXPECT_EQ(itemGroupLength, 10u);
    // The sequence's length counts the item's new group-length element (8 + 4).
    EXPECT_EQ(GroupLengthValue(set, 0x0040), 12u + 8 + 12 + 10);
}

TEST(TagArray, AttributeAccessors)
{
    CTagArray set;
    set.InsertTag(Element(0x0008, 0x0005, "CS", "ISO_IR 100").get());
    // \xFC is ü in ISO_IR 100 (Latin-1), so decoding the name depends on (0008,0005).
    set.InsertTag(Element(0x0010, 0x0010, "PN", "M\xFCller^Hans").get());
    set.InsertTag(Element(0x0008, 0x0008, "CS", "ORIGINAL\\PRIMARY\\AXIAL").get());
    // The lowercase code still counts as ultrasound, so the modality check ignores case.
    set.InsertTag(Element(0x0008, 0x0060, "CS", "us").get());
    set.InsertTag(Element(0x0010, 0x0040, "CS", "M").get());
    set.InsertTag(Element(0x0008, 0x0021, "DA", "20240102").get());
    set.InsertTag(Element(0x0008, 0x0031, "TM", "101010").get());
    set.InsertTag(Element(0x0008, 0x0032, "TM", "").get());
    // The leading space of the IS value is dropped.
    set.InsertTag(Element(0x0020, 0x0011, "IS", " 7").get());

    EXPECT_EQ(set.GetSpecificCharacterSet(), "ISO_IR 100");
    EXPECT_EQ(set.GetPatientName(), QStringLiteral("Müller^Hans"));
    EXPECT_EQ(set.GetImageType(), "ORIGINAL\\PRIMARY\\AXIAL");
    EXPECT_EQ(set.GetPatientSex(), "M");
    EXPECT_TRUE(set.IsUltrasound());
    EXPECT_EQ(set.GetAcquisitionDate(), "20240102");   // falls back to the series date
    EXPECT_EQ(set.GetAcquisitionTime(), "");           // listed but empty: no fallback
    EXPECT_EQ(set.GetSeriesNumber(), "7");
    EXPECT_EQ(set.GetStudyDescription(), "");
    set.InsertTag(Element(0x0010, 0x0040, "CS", "MALE").get());
    // A sex value other than a recognised code reads as "O".
    EXPECT_EQ(set.GetPatientSex(), "O");
    set.InsertTag(Element(0x0008, 0x0005, "CS", "").get());
    EXPECT_EQ(set.GetPatientName(), QStringLiteral("Müller^Hans"));  // the default 8-bit set
}

TEST(TagArray, TransferSyntax)
{
    struct Case {
        QByteArray uid;
        bool uncompressed, rle, jpegLossy, jpegLossless, lsLossy, lsLossless, j2k, j2kLossless;
    };
    const Case cases[] = {
        {QByteArray("1.2.840.10008.1.2.4.70\0", 23), false, false, false, true, false, false, false, false},
        {"1.2.840.10008.1.2.4.70 ", false, false, false, true, false, false, false, false},
        {"1.2.840.10008.1.2.1", true, false, false, false, false, false, false, false},
        {QByteArray("1.2.840.10008.1.2\0", 18), true, false, false, false, false, false, false, false},
        {"1.2.840.10008.1.2.5", false, true, false, false, false, false, false, false},
        {"1.2.840.10008.1.2.4.50", false, false, true, false, false, false, false, false},
        {"1.2.840.10008.1.2.4.64", false, false, true, false, false, false, false, false},
        {"1.2.840.10008.1.2.4.57", false, false, false, true, false, false, false, false},
        {"1.2.840.10008.1.2.4.80", false, false, false, false, false, true, false, false},
        {"1.2.840.10008.1.2.4.81", false, false, false, false, true, false, false, false},
        {"1.2.840.10008.1.2.4.90", false, false, false, false, false, false, false, true},
        {"1.2.840.10008.1.2.4.91", false, false, false, false, false, false, true, false},
        {"1.2.840.10008.1.2.4.100", true, false, false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        CTagArray set;
        set.InsertTag(Element(0x0002, 0x0010, "UI", c.uid).get());
        const std::string name = c.uid.toStdString();
        EXPECT_EQ(set.IsUncompressed(), c.uncompressed) << name;
        EXPECT_EQ(set.IsRleTransferSyntax(), c.rle) << name;
        EXPECT_EQ(set.IsJpegLossyTransferSyntax(), c.jpegLossy) << name;
        EXPECT_EQ(set.IsJpegLosslessTransferSyntax(), c.jpegLossless) << name;
        EXPECT_EQ(set.IsJpegLsLossyTransferSyntax(), c.lsLossy) << name;
        EXPECT_EQ(set.IsJpegLsLosslessTransferSyntax(), c.lsLossless) << name;
        EXPECT_EQ(set.IsJpeg2000TransferSyntax(), c.j2k) << name;
        EXPECT_EQ(set.IsJpeg2000LosslessTransferSyntax(), c.j2kLossless) << name;
        // A big-endian data set counts as uncompressed.
        set.SetLittleEndian(false);
        EXPECT_TRUE(set.IsUncompressed()) << name;
    }
    CTagArray none;
    // With no transfer syntax element, the set counts as uncompressed and as no compressed kind.
    EXPECT_TRUE(none.IsUncompressed());
    EXPECT_FALSE(none.IsRleTransferSyntax());
}

TEST(TagArray, PhotometricInterpretation)
{
    CTagArray set;
    set.InsertTag(Element(0x0028, 0x0004, "CS", "monochrome2").get());
    // The lowercase value is not matched, while the trailing space in "MONOCHROME1 " is. The
    // comparison is case-sensitive but ignores padding.
    EXPECT_FALSE(set.IsMonochrome2());
    set.InsertTag(Element(0x0028, 0x0004, "CS", "MONOCHROME1 ").get());
    EXPECT_TRUE(set.IsMonochrome1());
    EXPECT_TRUE(set.IsMonochrome());
    set.InsertTag(Element(0x0028, 0x0004, "CS", "YBR_FULL_422").get());
    EXPECT_TRUE(set.IsYBRFull422());
    // YBR_FULL_422 does not also count as YBR_FULL, so names are matched whole, not by prefix.
    EXPECT_FALSE(set.IsYBRFull());
    EXPECT_FALSE(set.IsRGB());
    set.InsertTag(Element(0x0028, 0x0004, "CS", "PALETTE COLOR").get());
    EXPECT_TRUE(set.IsPaletteColor());

    // Without the element the pixel description decides.
    CTagArray bare;
    // These lines write the members directly to mimic a set with no (0028,0004). Here 16 bits
    // means MONOCHROME2, 3 samples means RGB, and a blue palette table means PALETTE COLOR.
    bare.m_bitsAllocated = 16;
    EXPECT_TRUE(bare.IsMonochrome2());
    bare.m_bitsAllocated = 8;
    bare.m_samplesPerPixel = 3;
    EXPECT_TRUE(bare.IsRGB());
    EXPECT_FALSE(bare.IsMonochrome2());
    bare.m_samplesPerPixel = 1;
    EXPECT_TRUE(bare.IsMonochrome2());
    bare.m_blueTable = QByteArray(256, 'b');
    EXPECT_TRUE(bare.IsPaletteColor());
    EXPECT_FALSE(bare.IsMonochrome2());
    EXPECT_FALSE(bare.IsHSV());
}

TEST(TagArray, VoiLut)
{
    auto makeItem = [](const char* descriptorVR, int16_t firstMapped, bool withData) {
        auto item = Item(false);
        // The descriptor holds entry count, first mapped value and bit depth. With VR SS, the
        // first mapped value -1024, stored as the uint16 64512, reads back negative.
        item->AddChild(Element(0x0028, 0x3002, descriptorVR,
                               Pack<uint16_t>({4, uint16_t(firstMapped), 16})));
        if (withData)
            item->AddChild(Element(0x0028, 0x3006, "US", Pack<uint16_t>({0, 100, 40000, 65535})));
        return item;
    };
    CTagArray set;
    std::vector<int32_t> values{42};
    int32_t first = 7;
    EXPECT_FALSE(set.HasVoiLut());
    // On failure the outputs are left as they were, so values keeps its single 42.
    EXPECT_FALSE(set.GetVoiLut(0, values, first));
    EXPECT_EQ(values.size(), 1u);

    auto sequence = std::make_unique<CDicomTag>(0x0028, 0x3010);
    sequence->AddChild(makeItem("US", 0, false));
    set.InsertTag(sequence.get());
    // An item with a descriptor but no (0028,3006) data does not count as a LUT.
    EXPECT_FALSE(set.HasVoiLut());

    sequence->RemoveAllChildren();
    sequence->AddChild(makeItem("US", 10, true));
    sequence->AddChild(makeItem("SS", -1024, true));
    // The list holds a copy, so the changed sequence has to be inserted again to replace it.
    set.InsertTag(sequence.get());
    ASSERT_TRUE(set.HasVoiLut());
    ASSERT_TRUE(set.GetVoiLut(0, values, first));
    EXPECT_EQ(first, 10);
    // 40000 and 65535 come back as unsigned because the data's VR is US.
    EXPECT_EQ(values, (std::vector<int32_t>{0, 100, 40000, 65535}));
    ASSERT_TRUE(set.GetVoiLut(1, values, first));
    EXPECT_EQ(first, -1024);
    // Index 2 is past the two items.
    EXPECT_FALSE(set.GetVoiLut(2, values, first));
}
