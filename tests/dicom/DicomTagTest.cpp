/*
 * Checks the DICOM element class, its VR codes, the pixel element's frames and the value buffer
 * under them, all on elements built in memory. Small helpers build free elements and a fixed
 * two-item sequence, and copy stored bytes out (padding included) for comparison. Tests then act
 * through copying, insertion, padding and Pack/Unpack, and walk the resulting subtrees to check
 * both values and parent links. The value buffer is driven by a seeded random sequence of
 * operations, checked after every step against a plain length-plus-vector model. Each test builds
 * its own elements, so no state passes between tests.
 */
#include "dicom/CDicomTag.h"
#include "dicom/CDicomTag7FE0.h"
#include "dicom/CDicomVR.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include <QByteArray>
#include <functional>
#include <string>

namespace {

// Copies the view out so stored bytes, pad included, compare as a QByteArray; e.g. a CS value
// "ABC" comes back as "ABC ".
QByteArray Bytes(const CDicomTag& tag)
{
    const QByteArrayView view = tag.GetValueView();
    return QByteArray(view.data(), view.size());
}

// SetValue pads odd values, so the stored length may be one more than value.size(); callers
// compare against the padded form.
std::unique_ptr<CDicomTag> Element(uint16_t group, uint16_t element, const char* vr, const QByteArray& value)
{
    auto tag = std::make_unique<CDicomTag>(group, element);
    tag->SetVR(QString::fromLatin1(vr));
    tag->SetValue(uint32_t(value.size()), value.constData());
    return tag;
}

// A sequence with two items of three elements each.
std::unique_ptr<CDicomTag> TwoItemSequence()
{
    // Undefined lengths on the sequence and its items mean no byte counts have to agree with the
    // children.
    auto sequence = std::make_unique<CDicomTag>(0x0040, 0x0260);
    sequence->SetLength(CDicomTag::UndefinedLength);
    for (int i = 0; i < 2; ++i) {
        auto item = std::make_unique<CDicomTag>(0xFFFE, 0xE000);
        item->SetLength(CDicomTag::UndefinedLength);
        // The first code differs per item (CODE0, CODE1), so the two items are not equal and the
        // overlap copies can tell them apart.
        item->AddChild(Element(0x0008, 0x0100, "SH", QByteArray("CODE") + char('0' + i)));
        item->AddChild(Element(0x0008, 0x0102, "SH", "DCM"));
        item->AddChild(Element(0x0008, 0x0104, "LO", "Meaning"));
        sequence->AddChild(std::move(item));
    }
    return sequence;
}

// Every element below node names its owner as parent.
void ExpectParentsInside(const CDicomTag* node)
{
    // Recursion covers every depth, so a copy that left a grandchild pointing into the old tree is
    // caught.
    for (const auto& child : node->GetChildren()) {
        EXPECT_EQ(child->GetParent(), node);
        ExpectParentsInside(child.get());
    }
}

} // namespace

TEST(DicomTag, DictionaryConstruction)
{
    // Tags found in the dictionary get their VR and name at construction; a group length also
    // starts with a 4-byte zero value.
    CDicomTag groupLength(0x0028, 0x0000);
    EXPECT_EQ(groupLength.GetVR(), "UL");
    EXPECT_EQ(groupLength.GetStoredName(), "Group Length");
    EXPECT_EQ(Bytes(groupLength), QByteArray(4, '\0'));

    // Overlay groups fold onto 6000; curve groups after 5000 do not fold.
    CDicomTag overlay(0x6002, 0x3000);
    EXPECT_EQ(overlay.GetVR(), "OW");
    EXPECT_EQ(overlay.GetName(), CDicomTag::GetDictionaryName(0x6000, 0x3000));
    EXPECT_FALSE(overlay.GetName().isEmpty());
    // A group in the curve range and a private creator have no dictionary entry, so VR and name
    // stay empty.
    for (auto [g, e] : {std::pair<uint16_t, uint16_t>{0x5002, 0x3000}, {0x0009, 0x0010}}) {
        CDicomTag unknown(g, e);
        EXPECT_TRUE(unknown.GetVR().isEmpty());
        EXPECT_TRUE(unknown.GetName().isEmpty());
    }
    EXPECT_EQ(CDicomTag(0x0010, 0x0010).GetVR(), "PN");
    EXPECT_EQ(CDicomTag(0x0028, 0x0010).GetName(), "Rows");
}

// The name kept with the element (an index into the dictionary's table, or a name of its own)
// reads back as pydicom's dictionary names the tag, through copies, swaps and packing.
TEST(DicomTag, StoredNamesFollowTheDictionary)
{
    // Ten tags covering plain, repeating-group, group-length and private cases; the private
    // creator expects an empty name.
    const struct
    {
        uint16_t group, element;
        const char* name;  // pydicom's dictionary_description
    } cases[] = {
        {0x0008, 0x0018, "SOP Instance UID"},  {0x0010, 0x0010, "Patient's Name"},
        {0x0020, 0x000D, "Study Instance UID"}, {0x0028, 0x0010, "Rows"},
        {0x0028, 0x0030, "Pixel Spacing"},      {0x0040, 0x0260, "Performed Protocol Code Sequence"},
        {0x6002, 0x3000, "Overlay Data"},       {0x0018, 0x0050, "Slice Thickness"},
        {0x0018, 0x0000, "Group Length"},       {0x0009, 0x0010, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.group << "," << c.element);
        CDicomTag tag(c.group, c.element);
        EXPECT_EQ(tag.GetStoredName(), QString::fromLatin1(c.name));
        // The copy constructor, and below a Pack/Unpack round trip, must each keep the same stored
        // name.
        CDicomTag copy(tag);
        EXPECT_EQ(copy.GetStoredName(), QString::fromLatin1(c.name));
        QByteArray packed;
        ASSERT_TRUE(tag.Pack(packed));
        const char* at = packed.constData();
        // Unpack advances the pointer past what it read and gives null when it cannot build an
        // element.
        const std::unique_ptr<CDicomTag> back = CDicomTag::Unpack(&at, at + packed.size());
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->GetStoredName(), QString::fromLatin1(c.name));

        // A name of its own replaces the dictionary's, and goes with the element it was given to.
        CDicomTag named(c.group, c.element);
        named.SetName(QStringLiteral("Own Name"));
        // CopyFrom replaces the target's own name with the source's, here the dictionary one.
        named.CopyFrom(tag);
        EXPECT_EQ(named.GetStoredName(), QString::fromLatin1(c.name));
        tag.SetName(QStringLiteral("Own Name"));
        EXPECT_EQ(tag.GetStoredName(), "Own Name");
        // The earlier copy is independent: naming tag afterwards leaves copy on the dictionary
        // name until it copies again.
        EXPECT_EQ(copy.GetStoredName(), QString::fromLatin1(c.name));
        copy.CopyFrom(tag);
        EXPECT_EQ(copy.GetStoredName(), "Own Name");
        // Setting the tag number, even to the same one, drops the own name and looks the
        // dictionary up again.
        tag.SetTagNumber(c.group, c.element);
        EXPECT_EQ(tag.GetStoredName(), QString::fromLatin1(c.name));
    }
}

TEST(DicomTag, LengthFormByVR)
{
    struct Case { uint16_t group, element; const char* vr; bool longForm; };
    // The explicit-VR long forms of the current standard, items and delimiters.
    const Case cases[] = {
        {0xFFFE, 0xE000, "", true},   {0xFFFE, 0xE0DD, "", true},   {0x0009, 0x1000, "OB", true},
        {0x0009, 0x1000, "OD", true}, {0x0009, 0x1000, "OF", true}, {0x0009, 0x1000, "OL", true},
        {0x0009, 0x1000, "OV", true}, {0x0009, 0x1000, "OW", true}, {0x0009, 0x1000, "SQ", true},
        {0x0009, 0x1000, "SV", true}, {0x0009, 0x1000, "UC", true}, {0x0009, 0x1000, "UN", true},
        {0x0009, 0x1000, "UR", true}, {0x0009, 0x1000, "UT", true}, {0x0009, 0x1000, "UV", true},
        {0x0009, 0x1000, "US", false}, {0x0009, 0x1000, "CS", false}, {0x0009, 0x1000, "LT", false},
        {0x0009, 0x1000, "", false},  {0x0009, 0x1000, "XX", false},
    };
    // Items and delimiters in group FFFE take the long form with no VR; other tags follow their
    // VR, and an empty or unknown VR takes the short form.
    for (const Case& c : cases) {
        CDicomTag tag(c.group, c.element);
        tag.SetVR(QString::fromLatin1(c.vr));
        EXPECT_EQ(tag.HasLongLength(), c.longForm) << c.vr << " " << std::hex << c.group;
    }
    CDicomTag item(0xFFFE, 0xE000);
    // UndefinedLength is stored as given, not treated as a byte count.
    item.SetLength(CDicomTag::UndefinedLength);
    EXPECT_EQ(item.GetLength(), CDicomTag::UndefinedLength);
    // A value far beyond 65535 bytes keeps its length in a short-form VR too.
    QByteArray big(70000, 'A');
    CDicomTag text(0x0009, 0x1000);
    text.SetVR("LO");
    text.SetValue(uint32_t(big.size()), big.constData());
    // 70000 is even, so no pad byte is added and the stored length equals the input size exactly.
    EXPECT_EQ(text.GetLength(), 70000u);
}

TEST(DicomTag, PaddingToEvenLength)
{
    struct Case { const char* vr; QByteArray in; QByteArray out; };
    // Text VRs gain a trailing space, UI and the binary OB, OW and AT a NUL, while UN, US and an
    // empty VR leave odd values odd; even inputs such as "http" or "2024" are unchanged.
    const Case cases[] = {
        {"CS", "ABC", "ABC "},
        {"PN", "Doe^J", "Doe^J "},
        {"UT", "x", "x "},
        {"UR", "http", "http"},
        {"DA", "2024010", "2024010 "},   // dates are never cut or grown beyond one pad byte
        {"DA", "20240101\\20240102", "20240101\\20240102 "},
        {"DA", "2024", "2024"},
        {"UI", "1.2.3", QByteArray("1.2.3\0", 6)},
        {"UI", "1.2.A", QByteArray("1.2.A\0", 6)},  // content is kept as given
        {"OB", QByteArray("\x01\x02\x03", 3), QByteArray("\x01\x02\x03\0", 4)},
        {"OW", QByteArray("\x01", 1), QByteArray("\x01\0", 2)},
        {"AT", QByteArray("\x28\x00\x10", 3), QByteArray("\x28\x00\x10\0", 4)},
        {"UN", "abc", "abc"},
        {"US", "abc", "abc"},
        {"", "abc", "abc"},
    };
    for (const Case& c : cases) {
        auto tag = Element(0x0009, 0x1000, c.vr, c.in);
        EXPECT_EQ(Bytes(*tag), c.out) << c.vr << " " << c.in.toStdString();
        // The stored length must equal the padded byte count, e.g. 3 bytes of CS give length 4.
        EXPECT_EQ(tag->GetLength(), uint32_t(c.out.size())) << c.vr;
    }
}

TEST(DicomTag, StoringValues)
{
    // SetTagAndValue with a null value keeps the tag and holds no value.
    CDicomTag tag;
    // Returns true even though the stated length 4 has no bytes behind it; the stored length ends
    // at 0.
    EXPECT_TRUE(tag.SetTagAndValue(0x0010, 0x0010, 4, nullptr));
    EXPECT_EQ(tag.GetGroup(), 0x0010);
    EXPECT_EQ(tag.GetLength(), 0u);

    // SetValue: null bytes do nothing, length 0 empties.
    auto cs = Element(0x0008, 0x0060, "CS", "MR");
    cs->SetValue(2, nullptr);
    EXPECT_EQ(Bytes(*cs), "MR");
    cs->SetValue(0, "xx");
    EXPECT_EQ(cs->GetLength(), 0u);
    // An emptied value has no data pointer at all, not a zero-length buffer.
    EXPECT_EQ(cs->GetValue(), nullptr);

    // ReplaceValue refuses empty input and leaves the value.
    cs->SetValue(2, "CT");
    EXPECT_FALSE(cs->ReplaceValue(0, "x"));
    EXPECT_FALSE(cs->ReplaceValue(2, nullptr));
    EXPECT_EQ(Bytes(*cs), "CT");
    EXPECT_TRUE(cs->ReplaceValue(3, "PET"));
    // Three bytes are padded to four like any odd CS value.
    EXPECT_EQ(Bytes(*cs), "PET ");

    // LoadValue uses the length already stored.
    CDicomTag loaded(0x0008, 0x0070);
    loaded.SetLength(5);
    // Only the first 5 bytes of the input are read; the odd result is padded to "ACME! ".
    EXPECT_TRUE(loaded.LoadValue("ACME!xyz"));
    EXPECT_EQ(Bytes(loaded), "ACME! ");
    CDicomTag undefined(0x0008, 0x0070);
    undefined.SetLength(CDicomTag::UndefinedLength);
    // With undefined length there is no byte count to read, so it refuses and keeps the length.
    EXPECT_FALSE(undefined.LoadValue("abc"));
    EXPECT_EQ(undefined.GetLength(), CDicomTag::UndefinedLength);

    // The text constructor trims, encodes and pads.
    CDicomTag name(0x0010, 0x0010, QStringLiteral("  Doe^John "), QString());
    // Trimming both ends leaves 8 characters, an even count, so no pad is added.
    EXPECT_EQ(Bytes(name), "Doe^John");
    CDicomTag blanks(0x0010, 0x0010, QStringLiteral("  "), QString());
    // A value of only blanks is kept as given rather than trimmed to nothing.
    EXPECT_EQ(Bytes(blanks), "  ");
    CDicomTag latin(0x0010, 0x0010, QStringLiteral("Müller"), QStringLiteral("ISO_IR 100"));
    // ISO_IR 100 is Latin-1, so ü becomes the single byte 0xFC.
    EXPECT_EQ(Bytes(latin), "M\xFCller");
}

TEST(DicomTag, CopiesIncludingOverlaps)
{
    // Each case copies a source chosen inside a tree onto a target in the same tree (or the
    // root onto a fresh element) and compares the result with a snapshot of the source taken
    // before the copy.
    struct Case {
        const char* name;
        std::function<CDicomTag*(CDicomTag&)> target;
        std::function<CDicomTag*(CDicomTag&)> source;
    };
    // The pickers choose the first item, the second element of the first item, or the root itself.
    auto item0 = [](CDicomTag& root) { return root.GetChild(0); };
    auto leaf = [](CDicomTag& root) { return root.GetChild(0)->GetChild(1); };
    auto self = [](CDicomTag& root) { return &root; };
    const Case cases[] = {
        {"onto itself", self, self},
        {"leaf onto itself", leaf, leaf},
        {"descendant onto ancestor", self, leaf},
        {"item onto root", self, item0},
        {"ancestor onto descendant", leaf, self},
        {"root onto item", item0, self},
    };
    for (const Case& c : cases) {
        // A new tree per case, since each copy rewrites part of it.
        std::unique_ptr<CDicomTag> root = TwoItemSequence();
        CDicomTag* target = c.target(*root);
        const CDicomTag* source = c.source(*root);
        // Taken first because, when the target contains the source, the copy rewrites the source
        // itself and comparing with it afterwards would check nothing.
        const CDicomTag snapshot(*source);
        // Recorded before copying, so the check below sees whether CopyFrom moved the target out
        // of its tree.
        CDicomTag* targetParent = target->GetParent();
        target->CopyFrom(*source);
        EXPECT_TRUE(CDicomTag::IsEqual(target, &snapshot)) << c.name;
        // An element that sits in a tree keeps its place there.
        EXPECT_EQ(target->GetParent(), targetParent) << c.name;
        ExpectParentsInside(root.get());
    }
}

TEST(DicomTag, DeepCopyStructureAndParents)
{
    std::unique_ptr<CDicomTag> sequence = TwoItemSequence();
    CDicomTag holder(0x0008, 0x1111);
    holder.SetVR("SQ");
    // The sequence sits under an SQ holder so the copied element has a parent to report.
    holder.AddChild(std::move(sequence));
    const CDicomTag* source = holder.GetChild(0);

    CDicomTag copy(*source);
    EXPECT_TRUE(CDicomTag::IsEqual(&copy, source));
    ASSERT_EQ(copy.GetChildCount(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        ASSERT_EQ(copy.GetChild(i)->GetChildCount(), 3u);
        // Children of the copy are new objects, not shared pointers.
        EXPECT_NE(copy.GetChild(i), source->GetChild(i));
        // Value bytes live at different addresses, so the copy owns its own storage.
        EXPECT_NE(copy.GetChild(i)->GetChild(0)->GetValue(), source->GetChild(i)->GetChild(0)->GetValue());
    }
    ExpectParentsInside(&copy);
    EXPECT_EQ(copy.GetParent(), &holder);  // a free-standing copy takes the source's parent

    // A change to the copy leaves the source alone.
    copy.GetChild(0)->GetChild(0)->SetValue(4, "ZZZZ");
    EXPECT_FALSE(CDicomTag::IsEqual(&copy, source));
}

TEST(DicomTag, Equality)
{
    auto a = Element(0x0008, 0x0070, "LO", "ACME");
    auto b = Element(0x0008, 0x0070, "LO", "ACMF");
    // The two values differ only in their last byte.
    EXPECT_FALSE(CDicomTag::IsEqual(a.get(), b.get()));
    b->SetValue(4, "ACME");
    b->SetName("Something else");
    // Equality ignores the name: a different name with equal bytes still compares equal.
    EXPECT_TRUE(CDicomTag::IsEqual(a.get(), b.get()));
    b->SetVR("SH");
    // The VR takes part in equality.
    EXPECT_FALSE(CDicomTag::IsEqual(a.get(), b.get()));
    EXPECT_FALSE(CDicomTag::IsEqual(a.get(), nullptr));
    // Null on either side is never equal, even two nulls.
    EXPECT_FALSE(CDicomTag::IsEqual(nullptr, nullptr));

    auto s1 = TwoItemSequence();
    auto s2 = TwoItemSequence();
    EXPECT_TRUE(CDicomTag::IsEqual(s1.get(), s2.get()));
    // Removing one element inside the second item makes the trees differ, so the comparison
    // descends into children.
    s2->GetChild(1)->RemoveChild(2);
    EXPECT_FALSE(CDicomTag::IsEqual(s1.get(), s2.get()));
}

TEST(DicomTag, ChildList)
{
    CDicomTag item(0xFFFE, 0xE000);
    // An empty child list gives null for index 0, and a null insert is refused.
    EXPECT_EQ(item.GetChild(0), nullptr);
    EXPECT_FALSE(item.InsertChild(nullptr));
    // Unsorted tag numbers; insertion must place them in order.
    const std::pair<uint16_t, uint16_t> order[] = {{0x0020, 0x000D}, {0x0008, 0x0060}, {0x0010, 0x0020},
                                                   {0x0010, 0x0010}, {0x0008, 0x0016}};
    for (auto [g, e] : order) {
        auto tag = Element(g, e, "LO", "v");
        // InsertChild copies the element: tag is destroyed at the end of each pass, yet the item
        // ends up holding five children.
        EXPECT_TRUE(item.InsertChild(tag.get()));
    }
    ASSERT_EQ(item.GetChildCount(), 5u);
    for (size_t i = 1; i < item.GetChildCount(); ++i) {
        const CDicomTag* p = item.GetChild(i - 1);
        const CDicomTag* c = item.GetChild(i);
        // Order is by group then element, compared as one 32-bit key, e.g. (0008,0060) is
        // 0x00080060 and precedes (0010,0010) at 0x00100010.
        EXPECT_LT((uint32_t(p->GetGroup()) << 16) | p->GetElement(), (uint32_t(c->GetGroup()) << 16) | c->GetElement());
        EXPECT_EQ(c->GetParent(), &item);
    }
    // An index equal to the count is out of range and gives null.
    EXPECT_EQ(item.GetChild(item.GetChildCount()), nullptr);
    // Same tag again: the listed child takes the new value.
    auto replacement = Element(0x0010, 0x0010, "PN", "Doe");
    EXPECT_TRUE(item.InsertChild(replacement.get()));
    EXPECT_EQ(item.GetChildCount(), 5u);
    // Sorted order is (0008,0016), (0008,0060), (0010,0010), (0010,0020), (0020,000D), so index 2
    // is the replaced name, "Doe" padded to "Doe ".
    EXPECT_EQ(Bytes(*item.GetChild(2)), "Doe ");
    EXPECT_EQ(item.GetChild(2)->GetParent(), &item);
    // Inserting the item into itself is a copy of its earlier state.
    const CDicomTag snapshot(item);
    // Inserting the item into itself adds one child, which must equal the snapshot taken before.
    EXPECT_TRUE(item.InsertChild(&item));
    ASSERT_EQ(item.GetChildCount(), 6u);
    const CDicomTag* nested = item.GetChild(item.GetChildCount() - 1);  // group FFFE sorts last
    EXPECT_EQ(nested->GetChildCount(), 5u);
    EXPECT_TRUE(CDicomTag::IsEqual(nested, &snapshot));
    ExpectParentsInside(&item);
}

TEST(DicomTag, PixelElementFrames)
{
    CDicomTag7FE0 pixel(0x7FE0, 0x0010);
    EXPECT_EQ(pixel.GetFrameCount(), 0u);
    pixel.AddFrame(QByteArray(10, 'a'));
    pixel.AddFrame(QByteArray(20, 'b'));
    pixel.SetFrame(2, QByteArray(30, 'c'));  // index == count appends
    ASSERT_EQ(pixel.GetFrameCount(), 3u);
    pixel.SetFrame(0, QByteArray(5, 'z'));   // lower index replaces
    // Sizes report the current bytes of each frame; an index past the last frame gives 0 instead
    // of failing.
    EXPECT_EQ(pixel.GetFrameSize(0), 5);
    EXPECT_EQ(pixel.GetFrameSize(2), 30);
    EXPECT_EQ(pixel.GetFrameSize(3), 0);
    EXPECT_EQ(pixel.GetFrame(0), QByteArray(5, 'z'));

    // Clone keeps the pixel class and the frames; the copy constructor of the base gives none.
    std::unique_ptr<CDicomTag> clone = pixel.Clone();
    // A non-null AsPixelTag on the clone shows Clone kept the derived class.
    ASSERT_NE(clone->AsPixelTag(), nullptr);
    EXPECT_EQ(clone->GetFrameCount(), 3u);
    EXPECT_EQ(clone->AsPixelTag()->GetFrame(1), QByteArray(20, 'b'));
    // The base-class copy constructor makes a plain element, and frames are not part of it.
    CDicomTag plain(static_cast<const CDicomTag&>(pixel));
    EXPECT_EQ(plain.AsPixelTag(), nullptr);
    EXPECT_EQ(plain.GetFrameCount(), 0u);

    // CopyFrom a plain element gives no frames; from itself keeps them.
    CDicomTag7FE0 other(0x7FE0, 0x0010);
    other.AddFrame(QByteArray(4, 'q'));
    // Copying from a plain element clears the target's frames.
    other.CopyFrom(plain);
    EXPECT_EQ(other.GetFrameCount(), 0u);
    // Copying from itself must not clear the frames it reads from.
    pixel.CopyFrom(pixel);
    EXPECT_EQ(pixel.GetFrameCount(), 3u);
    other.CopyFrom(pixel);
    EXPECT_EQ(other.GetFrameCount(), 3u);
    EXPECT_EQ(other.GetFrame(2), QByteArray(30, 'c'));
}

TEST(DicomVR, Tests)
{
    struct Case { const char* vr; bool text, integer, i16, i32, flt; };
    // Each row gives the expected answers of the five VR predicates for one text.
    const Case cases[] = {
        {"US", false, true, true, false, false}, {"SS", false, true, true, false, false},
        {"UL", false, true, false, true, false}, {"SL", false, true, false, true, false},
        {"FL", false, false, false, false, true}, {"FD", false, false, false, false, true},
        {"AT", false, false, false, false, false}, {"OB", false, false, false, false, false},
        {"OW", false, false, false, false, false}, {"SQ", false, false, false, false, false},
        {"UN", true, false, false, false, false}, {"", true, false, false, false, false},
        {"ZZ", true, false, false, false, false}, {"PN", true, false, false, false, false},
        {"us", true, true, true, false, false},  // IsTextVR compares as given
    };
    // The integer predicates accept the lower-case "us" like "US".
    for (const Case& c : cases) {
        const QString vr = QString::fromLatin1(c.vr);
        EXPECT_EQ(CDicomVR::IsTextVR(vr), c.text) << c.vr;
        EXPECT_EQ(CDicomVR::IsIntegerVR(vr), c.integer) << c.vr;
        EXPECT_EQ(CDicomVR::Is16BitIntegerVR(vr), c.i16) << c.vr;
        EXPECT_EQ(CDicomVR::Is32BitIntegerVR(vr), c.i32) << c.vr;
        EXPECT_EQ(CDicomVR::IsFloatVR(vr), c.flt) << c.vr;
    }
    // The single-VR tests ignore case too.
    EXPECT_TRUE(CDicomVR::IsDA("da"));
    EXPECT_TRUE(CDicomVR::IsPN("PN"));
    EXPECT_FALSE(CDicomVR::IsTM("DT"));

    CDicomVR vr;
    // SetVR stores upper case, and Equals compares without case.
    vr.SetVR("sq");
    EXPECT_EQ(vr.GetVR(), "SQ");
    EXPECT_TRUE(vr.Equals("sq"));
    CDicomVR alternative;
    // With no VR set, GetVR falls back to the alternative VR.
    alternative.SetAlternativeVR("AT");
    EXPECT_EQ(alternative.GetVR(), "AT");
    EXPECT_TRUE(alternative.IsAT());
    // Copying keeps the alternative VR as well.
    CDicomVR copy(alternative);
    EXPECT_EQ(copy.GetAlternativeVR(), "AT");
}

// Values of every size around the in-object capacity behave like a plain byte vector with a
// length beside it: random operations on both, compared after every step.
TEST(TagData, BehavesLikeAByteVector)
{
    // The reference; its length may differ from bytes.size(), as after SetLength without data.
    struct Model
    {
        uint32_t length = 0;
        std::vector<uint8_t> bytes;
    };
    // Besides the bytes, the buffer flag and the null data pointer must both follow whether the
    // model holds any byte.
    auto expectSame = [](const CTagData& data, const Model& model, int step) {
        ASSERT_EQ(data.GetLength(), model.length) << "step " << step;
        ASSERT_EQ(data.HasBuffer(), !model.bytes.empty()) << "step " << step;
        const QByteArrayView view = data.GetView();
        ASSERT_EQ(size_t(view.size()), model.bytes.size()) << "step " << step;
        ASSERT_TRUE(std::equal(model.bytes.begin(), model.bytes.end(), reinterpret_cast<const uint8_t*>(view.data())))
            << "step " << step;
        ASSERT_EQ(data.GetData() == nullptr, model.bytes.empty()) << "step " << step;
    };
    // Fixed seed 7 makes every run take the same 4000 steps, so a failing step number reproduces.
    std::mt19937 random(7);
    auto below = [&random](uint32_t n) { return uint32_t(random() % n); };
    CTagData data, other;
    Model model, otherModel;
    for (int step = 0; step < 4000; ++step)
    {
        // Sizes run from 0 to 3 × InlineCapacity − 1, crossing the point where a value no longer
        // fits inside the object.
        const uint32_t size = below(3 * CTagData::InlineCapacity);
        std::vector<uint8_t> source(size);
        for (uint8_t& b : source)
            b = uint8_t(random());
        switch (below(9))
        {
        case 0:
            ASSERT_TRUE(data.Assign(source.data(), size));
            model.length = size;
            model.bytes = source;
            break;
        case 1:
            // Assigning from its own data: part is between 1 and the current length, so the source
            // range lies inside the old bytes.
            if (data.HasBuffer())
            {
                // From its own bytes: a part of the value becomes the value.
                const uint32_t part = below(data.GetLength()) + 1;
                ASSERT_TRUE(data.Assign(data.GetData(), part));
                model.bytes.resize(part);
                model.length = part;
            }
            break;
        case 2:
        {
            // Append must succeed only while the bytes match the length and the length is below
            // UndefinedLength − 1; e.g. SetLength(10) on 6 bytes drops them, leaving length 10
            // with no bytes, so the append fails.
            const bool ok = model.length < CTagData::UndefinedLength - 1 && model.bytes.size() == model.length;
            ASSERT_EQ(data.AppendByte(uint8_t(size)), ok);
            if (ok)
            {
                model.bytes.push_back(uint8_t(size));
                ++model.length;
            }
            break;
        }
        case 3:
            ASSERT_TRUE(data.Resize(size, 0xAB));
            model.bytes.resize(size, 0xAB);
            model.length = size;
            break;
        case 4:
            // SetLength keeps the bytes only when their count equals the new length; otherwise it
            // drops them and keeps just the length.
            data.SetLength(size);
            model.length = size;
            if (!model.bytes.empty() && model.bytes.size() != size)
                model.bytes.clear();
            break;
        case 5:
            // Free resets to length 0 with no bytes.
            data.Free();
            model = Model();
            break;
        case 6:
            // Copy assignment: other becomes an independent copy of data.
            other = data;
            otherModel = model;
            break;
        case 7:
            data.Swap(other);
            std::swap(model, otherModel);
            break;
        case 8:
        {
            // Move-construct, copy-construct, then move-assign: data and other end up exchanged,
            // going through the move paths instead of Swap.
            CTagData moved(std::move(other));
            other = CTagData(data);
            data = std::move(moved);
            std::swap(model, otherModel);
            break;
        }
        }
        expectSame(data, model, step);
        expectSame(other, otherModel, step);
    }
    // Assign refuses a null source with a nonzero length, and a length equal to UndefinedLength.
    EXPECT_FALSE(data.Assign(nullptr, 3));
    EXPECT_FALSE(data.Assign("x", CTagData::UndefinedLength));
}

// Any VR text is kept as its upper-case form, whether or not it is two ASCII letters; its facts
// follow the upper-case code.
TEST(DicomVR, AnyTextKeptUpperCased)
{
    // Lower, mixed and unknown codes, a non-ASCII letter, two NULs, three letters, one letter and
    // an empty string.
    const QString texts[] = {QStringLiteral("sq"), QStringLiteral("Ow"), QStringLiteral("ZZ"), QString::fromUtf8("\xC3\xA9x"),
                             QString(2, QChar(0)), QStringLiteral("ABC"), QStringLiteral("u"), QString()};
    for (const QString& text : texts)
    {
        CDicomVR vr;
        // AT is set first so the empty text shows the fallback: an empty VR leaves GetVR on the
        // alternative.
        vr.SetAlternativeVR(QStringLiteral("AT"));
        vr.SetVR(text);
        const QString expected = text.isEmpty() ? QStringLiteral("AT") : text.toUpper();
        EXPECT_EQ(vr.GetVR(), expected) << text.toStdString();
        // Equals matches the original text whatever its case.
        EXPECT_TRUE(vr.Equals(text)) << text.toStdString();
        // Two bytes as a file gives them: the same result for Latin-1 text.
        if (text.size() == 2 && text[0].unicode() < 256 && text[1].unicode() < 256)
        {
            CDicomVR fromBytes;
            fromBytes.SetVR(char(text[0].unicode()), char(text[1].unicode()));
            EXPECT_EQ(fromBytes.GetVR(), expected) << text.toStdString();
            // The long-length fact from the bytes must match the string test on the original text.
            EXPECT_EQ(fromBytes.GetFacts().longLength, CDicomVR::IsLongLengthVR(text)) << text.toStdString();
        }
    }
    CDicomVR ow;
    // Lower-case bytes still give the OW facts: long length and a byte-swap width of 2, as for
    // 16-bit words.
    ow.SetVR('o', 'w');
    EXPECT_TRUE(ow.GetFacts().longLength);
    EXPECT_EQ(ow.GetFacts().swapWidth, 2);
    EXPECT_TRUE(ow.Is('O', 'W'));
}

namespace {

// Every field Pack carries, through the subtree.
void ExpectSameTree(const CDicomTag& a, const CDicomTag& b, const CDicomTag* parent)
{
    // Beyond IsEqual it compares name, VR object, value position and whether bytes exist, and
    // requires each unpacked child to point at its unpacked parent; the top element expects null.
    EXPECT_TRUE(CDicomTag::IsEqual(&a, &b));
    EXPECT_EQ(a.GetStoredName(), b.GetStoredName());
    EXPECT_EQ(a.GetVR(), b.GetVR());
    EXPECT_EQ(a.GetVRObject(), b.GetVRObject());
    EXPECT_EQ(a.GetValuePosition(), b.GetValuePosition());
    EXPECT_EQ(a.GetTagData().HasBuffer(), b.GetTagData().HasBuffer());
    EXPECT_EQ(b.GetParent(), parent);
    ASSERT_EQ(a.GetChildCount(), b.GetChildCount());
    for (size_t i = 0; i < a.GetChildCount(); ++i)
        ExpectSameTree(*a.GetChild(i), *b.GetChild(i), &b);
}

} // namespace

// A kept header waits packed and is unpacked on use: every element comes back whole, whatever
// its name, VR form, value form or nesting; bytes cut short give no element.
TEST(DicomTag, PackedElementsUnpackWhole)
{
    // Each element covers one variant of name, VR, value storage or nesting, as the trailing
    // comments mark.
    std::vector<std::unique_ptr<CDicomTag>> tags;
    tags.push_back(std::make_unique<CDicomTag>(0x0008, 0x0000));  // group length, its own name
    tags.push_back(Element(0x0010, 0x0010, "PN", "Doe^Jane"));    // dictionary name, inline value
    // A value position is not part of the bytes, yet must survive packing.
    tags.back()->SetValuePosition(812);
    tags.push_back(Element(0x0020, 0x000D, "UI", "2.25.91782647386521003310492781203945.77"));  // heap value
    tags.push_back(Element(0x0009, 0x1001, "LO", "private"));
    tags.back()->SetName(QStringLiteral("Vendor Thing"));
    tags.push_back(std::make_unique<CDicomTag>(0x0011, 0x1010));
    tags.back()->GetVRObject().SetVR(QStringLiteral("abc"));       // a VR text without a code
    tags.back()->GetVRObject().SetAlternativeVR(QStringLiteral("OB"));
    tags.back()->SetLength(400);                                    // a length without bytes
    auto sequence = std::make_unique<CDicomTag>(0x0008, 0x1032);
    sequence->SetLength(CDicomTag::UndefinedLength);
    for (int i = 0; i < 2; ++i) {
        // MakeItemNode builds the item elements of the sequence.
        std::unique_ptr<CDicomTag> item = CDicomTag::MakeItemNode(0xFFFE, 0xE000);
        item->SetLength(CDicomTag::UndefinedLength);
        item->AddChild(Element(0x0008, 0x0100, "SH", i == 0 ? "CTCHESTC" : "X"));
        auto inner = std::make_unique<CDicomTag>(0x0040, 0xA730);
        // An empty item two levels down, inside (0040,A730), which has no length set.
        inner->AddChild(CDicomTag::MakeItemNode(0xFFFE, 0xE000));
        item->AddChild(std::move(inner));
        sequence->AddChild(std::move(item));
    }
    tags.push_back(std::move(sequence));

    // Elements are packed back to back into one buffer; Unpack must find the end of each on its
    // own.
    QByteArray packed;
    for (const auto& tag : tags)
        ASSERT_TRUE(tag->Pack(packed));
    const char* at = packed.constData();
    const char* end = at + packed.size();
    for (const auto& tag : tags) {
        std::unique_ptr<CDicomTag> back = CDicomTag::Unpack(&at, end);
        ASSERT_NE(back, nullptr) << tag->GetGroup() << "," << tag->GetElement();
        ExpectSameTree(*tag, *back, nullptr);
    }
    // After the last element the pointer stands exactly at the end: nothing left over, nothing
    // read past it.
    EXPECT_EQ(at, end);

    // Every cut of the last element's bytes is refused.
    QByteArray last;
    ASSERT_TRUE(tags.back()->Pack(last));
    // Every prefix of the sequence's packed form, from 0 up to one byte short, must give null.
    for (qsizetype size = 0; size < last.size(); ++size) {
        const char* from = last.constData();
        EXPECT_EQ(CDicomTag::Unpack(&from, from + size), nullptr) << size;
    }

    // Frames have no packed form.
    CDicomTag7FE0 pixel(0x7FE0, 0x0010);
    QByteArray none;
    // Pack fails for the pixel element and writes nothing into the output.
    EXPECT_FALSE(pixel.Pack(none));
    EXPECT_TRUE(none.isEmpty());
}
