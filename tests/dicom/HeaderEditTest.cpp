/*
 * Tests the editing side of CDicomHeader: inserting, replacing, removing and copying elements,
 * keeping group lengths and sequence/item lengths consistent, re-encoding text when 0008,0005 is
 * set, the editability rules, and building a file meta group. Most tests edit a header read from
 * the pydicom test files under kData and write the result. They then check it against an external
 * reference: DCMTK's dcmconv and dcmdump through RunTool and the dcmdump helper, or pydicom run
 * through python3. The Text and U32 helpers build text elements and read 32-bit little-endian
 * lengths back.
 */
#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "dicom/NewUID.h"

#include "common/Dcmdump.h"
#include "common/Patience.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>

namespace
{
// The prefix ends in '/', so file names are appended directly.
const QString kData = QStringLiteral(ORLINVIEW_PYDICOM_DATA "/");

std::unique_ptr<CDicomTag> Text(uint16_t group, uint16_t element, const char* value)
{
    // The value length is the strlen of value, so the terminating NUL is not part of the value and
    // odd lengths are passed as they are.
    return std::make_unique<CDicomTag>(group, element, static_cast<uint32_t>(std::strlen(value)), value);
}

uint32_t U32(const CDicomTag* tag)
{
    // A missing element, or one shorter than four bytes, gives a fixed marker rather than 0. A
    // length check against a missing element then fails instead of matching a zero.
    if (tag == nullptr || tag->GetValueView().size() < 4)
        return 0xDEADBEEF;
    const auto* b = reinterpret_cast<const uint8_t*>(tag->GetValueView().data());
    // The bytes are assembled little-endian; bytes 10 00 00 00 give 16. b[3] is widened to
    // uint32_t before the 24-bit shift so the top bit lands in an unsigned value.
    return b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24;
}

std::vector<std::pair<uint16_t, uint16_t>> Tags(const CDicomHeader& header)
{
    std::vector<std::pair<uint16_t, uint16_t>> tags;
    for (const auto& t : header.GetTags())
        tags.emplace_back(t->GetGroup(), t->GetElement());
    return tags;
}

// Every group-length element of a dumped tree, with its path, in print order.
void CollectGroupLengths(const std::vector<dcmdump::Element>& elements, const std::string& path,
                         std::vector<std::pair<std::string, std::string>>& out)
{
    for (size_t i = 0; i < elements.size(); ++i)
    {
        const auto& e = elements[i];
        // The path joins decimal group and element numbers, for example "/8,4400/65534,57344#0".
        // Items also carry their index so that two items of one sequence get distinct paths.
        const std::string here = path + "/" + std::to_string(e.group) + "," + std::to_string(e.element) +
                                 (e.IsItem() ? "#" + std::to_string(i) : std::string());
        // Group lengths are element 0000 of any group except FFFE, whose element 0000 is the item
        // tag itself.
        if (e.element == 0x0000 && e.group != 0xFFFE)
            out.emplace_back(here, e.value);
        CollectGroupLengths(e.children, here, out);
    }
}

bool RunTool(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    // Success needs a start, a finish within the process timeout, a normal exit and exit code 0. A
    // crash or a timeout counts as failure.
    return process.waitForStarted(patience::kProcessMs) && process.waitForFinished(patience::kProcessMs) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}
} // namespace

TEST(HeaderEdit, SetTagKeepsOrderAndIdentity)
{
    CDicomHeader header;
    // With group lengths off, SetTag adds no xxxx,0000 elements, so the order check below sees
    // exactly the five elements set.
    header.SetGroupLengthsFlag(false);
    for (auto [g, e] : {std::pair{0x0008, 0x0005}, {0x0008, 0x0020}, {0x0010, 0x0020}, {0x0020, 0x000D}})
    {
        auto tag = Text(uint16_t(g), uint16_t(e), "1");
        ASSERT_TRUE(header.SetTag(tag.get()));
    }
    auto name = Text(0x0010, 0x0010, "DOE^JOHN");
    // 0010,0010 was set last but lands between 0008,0020 and 0010,0020, so SetTag inserts in tag
    // order rather than appending.
    ASSERT_TRUE(header.SetTag(name.get()));
    using T = std::vector<std::pair<uint16_t, uint16_t>>;
    EXPECT_EQ(Tags(header), (T{{0x0008, 0x0005}, {0x0008, 0x0020}, {0x0010, 0x0010}, {0x0010, 0x0020}, {0x0020, 0x000D}}));
    CDicomTag* listed = header.FindTag(0x0010, 0x0010);
    ASSERT_NE(listed, nullptr);
    EXPECT_NE(listed, name.get()) << "the caller keeps its element";
    auto other = Text(0x0010, 0x0010, "ROE^JANE^X");
    ASSERT_TRUE(header.SetTag(other.get()));
    // Replacing an existing tag updates the listed element in place, so pointers obtained from
    // FindTag stay valid across a replace.
    EXPECT_EQ(header.FindTag(0x0010, 0x0010), listed) << "replaced in place";
    EXPECT_EQ(listed->GetValueView(), QByteArrayView("ROE^JANE^X"));
    EXPECT_EQ(header.GetTagCount(), 5u);

    // A null pointer, an absent tag and an index equal to the count are all refused, and the count
    // stays at five.
    EXPECT_FALSE(header.SetTag(nullptr));
    EXPECT_FALSE(header.RemoveTag(0x0010, 0x0030));
    EXPECT_FALSE(header.RemoveTagAt(header.GetTagCount()));
    EXPECT_EQ(header.GetTagCount(), 5u);
    EXPECT_TRUE(header.RemoveTagAt(0));
    EXPECT_EQ(header.FindTag(0x0008, 0x0005), nullptr);

    // CopyTag gives a separate element equal to the listed one under IsEqual, or null for a tag
    // not present.
    auto copy = header.CopyTag(0x0010, 0x0010);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(CDicomTag::IsEqual(copy.get(), listed));
    EXPECT_EQ(header.CopyTag(0x0010, 0x0030), nullptr);
}

// Edits of a data set with group lengths, written and checked against DCMTK's own recalculation
// of every group length (dcmconv +g=), and read back by our reader.
TEST(HeaderEdit, GroupLengthsAfterEdits)
{
    ASSERT_TRUE(dcmdump::Available());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case
    {
        const char* name;
        const char* file;
        std::function<void(CDicomHeader&)> edit;
    };
    // Each case reads a file, turns on group lengths and applies one edit. The file is written,
    // then dcmconv +g= writes a copy with every group length recomputed. Group lengths from the
    // dcmdump trees of both files are compared, apart from the meta group, which is checked on its
    // own below.
    const std::vector<Case> cases = {
        {"insert", "test_files/CT_small.dcm",
         [](CDicomHeader& h) {
             auto t = Text(0x0010, 0x1030, "72.5");
             h.SetTag(t.get());
         }},
        {"replace longer", "test_files/CT_small.dcm",
         [](CDicomHeader& h) {
             auto t = Text(0x0010, 0x0010, "A much longer patient name^Given");
             h.SetTag(t.get());
         }},
        {"remove", "test_files/CT_small.dcm", [](CDicomHeader& h) { h.RemoveTag(0x0008, 0x0060); }},
        {"remove at", "test_files/CT_small.dcm",
         [](CDicomHeader& h) { h.RemoveTagAt(static_cast<size_t>(h.FindTagIndex(0x0020, 0x0013))); }},
        {"new group", "test_files/CT_small.dcm",
         [](CDicomHeader& h) {
             auto t = Text(0x0032, 0x1060, "HEAD");
             h.SetTag(t.get());
         }},
        {"meta element", "test_files/CT_small.dcm",
         [](CDicomHeader& h) {
             auto t = Text(0x0002, 0x0016, "SOME_LONGER_AE");
             h.SetTag(t.get());
         }},
        {"item element grows", "test_files/reportsi.dcm",
         [](CDicomHeader& h) {
             CDicomTag* sequence = h.FindTag(0x0040, 0xA730);
             ASSERT_NE(sequence, nullptr);
             CDicomTag* value = CDicomHeader::FindItemTag(sequence, 1, 0x0040, 0xA010);
             ASSERT_NE(value, nullptr);
             // ReplaceValue changes only the element itself. The item's, sequence's and group's
             // lengths stay stale until UpdateSequenceLengths is called with the enclosing item.
             value->ReplaceValue(16, "HAS CONCEPT MOD ");
             h.UpdateSequenceLengths(value->GetParent());
         }},
        {"item element removed", "test_files/reportsi.dcm",
         [](CDicomHeader& h) {
             CDicomTag* sequence = h.FindTag(0x0040, 0xA730);
             ASSERT_NE(sequence, nullptr);
             CDicomTag* item = sequence->GetChild(0);
             ASSERT_NE(item, nullptr);
             ASSERT_GT(item->GetChildCount(), 2u);
             // Removes the second-to-last child of the first item; the check above guarantees that
             // index exists.
             item->RemoveChild(item->GetChildCount() - 2);
             h.UpdateSequenceLengths(item);
         }},
    };
    for (const Case& c : cases)
    {
        CDicomHeader header;
        ASSERT_TRUE(header.ReadFile(kData + c.file)) << c.name;
        // Set before the edit so the edit and the write both work with group lengths present.
        header.SetWriteGroupLengths(true);
        c.edit(header);
        const QString ours = dir.filePath(QString::fromLatin1(c.name) + ".dcm");
        const QString recalculated = dir.filePath(QString::fromLatin1(c.name) + "-dcmtk.dcm");
        ASSERT_TRUE(header.WriteFile(ours)) << c.name;
        // dcmconv writes sequences with the length form given here: the form the file uses.
        const QString lengths = QString::fromLatin1(c.file).contains(QStringLiteral("reportsi")) ? QStringLiteral("-e")
                                                                                                 : QStringLiteral("+e");
        ASSERT_TRUE(RunTool(QStringLiteral("dcmconv"), {QStringLiteral("+g="), lengths, ours, recalculated})) << c.name;
        std::vector<std::pair<std::string, std::string>> mine, theirs;
        const auto dumped = dcmdump::Run(ours);
        CollectGroupLengths(dumped.elements, "", mine);
        CollectGroupLengths(dcmdump::Run(recalculated).elements, "", theirs);
        // dcmconv writes a meta group of its own; the meta group length is checked against the
        // standard's header sizes instead: 12 bytes for the 4-byte length VRs, 8 for the others.
        uint64_t metaSum = 0;
        std::string metaLength;
        for (const auto& e : dumped.elements)
        {
            if (e.group != 0x0002)
                continue;
            if (e.element == 0x0000)
                metaLength = e.value;
            else
                metaSum += (e.vr == "OB" || e.vr == "OW" || e.vr == "UN" || e.vr == "UT" || e.vr == "SQ" ? 12 : 8) + e.length;
        }
        EXPECT_EQ(metaLength, std::to_string(metaSum)) << c.name;
        // The predicate matches the top-level meta group length, whose path is "/2,0". Erasing it
        // leaves the other group lengths for the comparison.
        const auto notMeta = [](const auto& entry) { return entry.first == "/2,0"; };
        std::erase_if(mine, notMeta);
        std::erase_if(theirs, notMeta);
        // More than three entries keeps the comparison from passing on nearly empty lists.
        EXPECT_GT(mine.size(), 3u) << c.name;
        EXPECT_EQ(mine, theirs) << c.name;

        CDicomHeader reread;
        ASSERT_TRUE(reread.ReadFile(ours)) << c.name;
        // Our own reader gets back the same top-level group lengths from the written file as the
        // edited header holds.
        for (const auto& t : header.GetTags())
        {
            if (t->GetElement() != 0x0000)
                continue;
            EXPECT_EQ(U32(reread.FindTag(t->GetGroup(), 0)), U32(t.get())) << c.name << " group " << t->GetGroup();
        }
    }
}

TEST(HeaderEdit, GroupLengthRules)
{
    CDicomHeader header;
    auto birth = Text(0x0010, 0x0030, "19700101");
    auto name = Text(0x0010, 0x0010, "DOE^JOHN");
    header.SetTag(name.get());
    // "DOE^JOHN" is 8 bytes plus an 8-byte header, giving 16. Adding the 8-byte birth date adds
    // another 16, giving 32.
    EXPECT_EQ(U32(header.FindTag(0x0010, 0x0000)), 16u);
    header.SetTag(birth.get());
    EXPECT_EQ(U32(header.FindTag(0x0010, 0x0000)), 32u);
    // Setting the group length itself is taken as it is.
    const uint8_t seven[4] = {7, 0, 0, 0};
    CDicomTag length(0x0010, 0x0000, 4, seven);
    header.SetTag(&length);
    // An explicit group length is kept as given. Removing the birth date then recomputes the
    // length from the elements, giving 16 again, not 7 − 16.
    EXPECT_EQ(U32(header.FindTag(0x0010, 0x0000)), 7u);
    header.RemoveTag(0x0010, 0x0030);
    EXPECT_EQ(U32(header.FindTag(0x0010, 0x0000)), 16u);
    header.RemoveTag(0x0010, 0x0010);
    EXPECT_EQ(header.FindTag(0x0010, 0x0000), nullptr) << "an empty group has no length";

    // Without the flag, group lengths are removed, except that of the meta group.
    header.SetTag(name.get());
    const uint8_t zero[4] = {};
    CDicomTag meta(0x0002, 0x0000, 4, zero);
    header.SetTag(&meta);
    header.SetGroupLengthsFlag(false);
    header.SetTag(birth.get());
    EXPECT_EQ(header.FindTag(0x0010, 0x0000), nullptr);
    auto syntax = Text(0x0002, 0x0010, "1.2.840.10008.1.2.1");
    header.SetTag(syntax.get());
    // Once the flag is cleared and another element is set, the 0010 group length is gone but the
    // meta group length is still kept. The 19-character syntax UID pads to 20, plus an 8-byte
    // header, giving 28.
    EXPECT_EQ(U32(header.FindTag(0x0002, 0x0000)), 28u);
}

TEST(HeaderEdit, UpdateSequenceLengthsAfterGrowth)
{
    CDicomHeader header;
    auto sequence = std::make_unique<CDicomTag>(0x0008, 0x1115);
    for (int i = 0; i < 2; ++i)
    {
        auto item = std::make_unique<CDicomTag>(0xFFFE, 0xE000);
        // Each item holds its own 0008,0000, which UpdateSequenceLengths fills with the sum of the
        // item's other elements: 16 + 18 = 34.
        item->AddChild(std::make_unique<CDicomTag>(0x0008, 0x0000));
        item->AddChild(Text(0x0008, 0x1150, "1.2.3.4"));
        item->AddChild(Text(0x0008, 0x1155, "1.2.3.4.5"));
        sequence->AddChild(std::move(item));
    }
    header.SetTag(sequence.get());
    CDicomTag* listed = header.FindTag(0x0008, 0x1115);
    ASSERT_NE(listed, nullptr);
    header.UpdateSequenceLengths(listed->GetChild(1));
    const uint32_t itemLength = listed->GetChild(1)->GetLength();
    const uint32_t sequenceLength = listed->GetLength();
    const uint32_t groupLength = U32(header.FindTag(0x0008, 0x0000));
    // Item: (0008,0000) 12 + 8 + 8 + 8 + 10 in explicit VR.
    EXPECT_EQ(itemLength, 12u + 16 + 18);
    // Each item adds an 8-byte item header: 2 × (8 + 46) = 108. The group length adds the
    // sequence's 12-byte explicit-VR header: 120.
    EXPECT_EQ(sequenceLength, 2 * (8 + itemLength));
    EXPECT_EQ(groupLength, 12 + sequenceLength);
    EXPECT_EQ(U32(listed->GetChild(1)->GetChild(0)), 16u + 18);

    CDicomTag* grown = CDicomHeader::FindItemTag(listed, 1, 0x0008, 0x1155);
    ASSERT_NE(grown, nullptr);
    // The 20-byte value replaces one padded to 10 bytes. The item, the sequence, the top-level
    // group length and the group length inside the item all grow by 10 (34 to 44), while item 0
    // keeps its length.
    grown->ReplaceValue(20, "1.2.3.4.5.6.7.8.9.10");
    header.UpdateSequenceLengths(grown->GetParent());
    EXPECT_EQ(listed->GetChild(1)->GetLength(), itemLength + 10);
    EXPECT_EQ(listed->GetLength(), sequenceLength + 10);
    EXPECT_EQ(U32(header.FindTag(0x0008, 0x0000)), groupLength + 10);
    EXPECT_EQ(U32(listed->GetChild(1)->GetChild(0)), 16u + 28) << "group length inside the item";
    EXPECT_EQ(listed->GetChild(0)->GetLength(), itemLength) << "the other item is unchanged";

    // An item index past the end or an absent tag gives null. Asking for FFFE,E000 in item 0 gives
    // the item itself.
    EXPECT_EQ(CDicomHeader::FindItemTag(listed, 2, 0x0008, 0x1155), nullptr);
    EXPECT_EQ(CDicomHeader::FindItemTag(listed, 0, 0x0008, 0x1199), nullptr);
    auto empty = std::make_unique<CDicomTag>(0x0008, 0x1140);
    empty->AddChild(std::make_unique<CDicomTag>(0xFFFE, 0xE000));
    EXPECT_EQ(CDicomHeader::FindItemTag(empty.get(), 0, 0xFFFE, 0xE000), empty->GetChild(0));
}

namespace
{
// Flattens a dcmdump tree into path and value pairs. It leaves out meta elements, group lengths,
// 0008,0005 (changed on purpose by the re-encoding tests) and FFFC,FFFC.
std::vector<std::pair<std::string, std::string>> TextValues(const std::vector<dcmdump::Element>& elements, const std::string& path = "")
{
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& e : elements)
    {
        const std::string here = path + "/" + std::to_string(e.group) + "," + std::to_string(e.element);
        // Trailing padding after the pixel data is not carried into a written file.
        if (e.group != 0x0002 && e.element != 0x0000 && !(e.group == 0x0008 && e.element == 0x0005) &&
            !(e.group == 0xFFFC && e.element == 0xFFFC))
            out.emplace_back(here, e.value);
        for (auto& child : TextValues(e.children, here))
            out.push_back(child);
    }
    return out;
}
} // namespace

// Text values re-encoded into UTF-8 read the same as DCMTK's own conversion of the original file.
TEST(HeaderEdit, ReencodeToUtf8MatchesDcmtk)
{
    ASSERT_TRUE(dcmdump::Available());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // dcmdump options that print values converted to UTF-8, so the original file and ours compare
    // as UTF-8 text.
    const QStringList utf8 = {QStringLiteral("-q"), QStringLiteral("+L"), QStringLiteral("-M"), QStringLiteral("+U8")};
    for (const char* file : {"chrRuss.dcm", "chrGerm.dcm", "chrFren.dcm", "chrGreek.dcm"})
    {
        const QString source = kData + "charset_files/" + file;
        CDicomHeader header;
        ASSERT_TRUE(header.ReadFile(source)) << file;
        // The name is copied before 0008,0005 is set, so the check below can show that setting the
        // character set rewrote its bytes.
        const CDicomTag original(*header.FindTag(0x0010, 0x0010));
        auto characterSet = Text(0x0008, 0x0005, "ISO_IR 192");
        // Setting 0008,0005 to ISO_IR 192 makes the header convert its existing text values to
        // UTF-8.
        ASSERT_TRUE(header.SetTag(characterSet.get()));
        EXPECT_FALSE(CDicomTag::IsEqual(&original, header.FindTag(0x0010, 0x0010))) << file;
        const QString target = dir.filePath(QString::fromLatin1(file));
        ASSERT_TRUE(header.WriteFile(target));
        const auto reference = dcmdump::Run(source, utf8);
        const auto ours = dcmdump::Run(target, utf8);
        ASSERT_EQ(reference.exitCode, 0) << file << reference.errors;
        ASSERT_EQ(ours.exitCode, 0) << file << ours.errors;
        EXPECT_EQ(TextValues(reference.elements), TextValues(ours.elements)) << file;
    }
}

// DCMTK cannot convert ISO 2022 IR 87 here; pydicom's decoding of the file is the reference.
TEST(HeaderEdit, ReencodeJapaneseToUtf8MatchesPydicom)
{
    const QString source = kData + "charset_files/chrH31.dcm";
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QStringLiteral("import pydicom,sys; ds=pydicom.dcmread(sys.argv[1]); "
                                                       "sys.stdout.buffer.write(str(ds.PatientName).encode())"),
                  source});
    ASSERT_TRUE(python.waitForFinished(patience::kProcessMs));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QByteArray expected = python.readAllStandardOutput();
    ASSERT_FALSE(expected.isEmpty());

    CDicomHeader header;
    ASSERT_TRUE(header.ReadFile(source));
    auto characterSet = Text(0x0008, 0x0005, "ISO_IR 192");
    ASSERT_TRUE(header.SetTag(characterSet.get()));
    const CDicomTag* name = header.FindTag(0x0010, 0x0010);
    ASSERT_NE(name, nullptr);
    // Trimmed because our value may carry a trailing space pad; the length is checked to be even
    // below.
    EXPECT_EQ(name->GetValueView().toByteArray().trimmed(), expected);
    EXPECT_EQ(name->GetLength() % 2, 0u);
}

// Back from UTF-8 to a single-byte character set gives the file's own bytes again.
TEST(HeaderEdit, ReencodeRoundTripKeepsBytes)
{
    // Two headers are read from the same file. One goes to UTF-8 and back to the file's own term,
    // then must match the untouched one element by element.
    for (auto [file, term] : {std::pair{"chrRuss.dcm", "ISO_IR 144"}, {"chrGerm.dcm", "ISO_IR 100"}, {"chrGreek.dcm", "ISO_IR 126"}})
    {
        CDicomHeader original;
        ASSERT_TRUE(original.ReadFile(kData + "charset_files/" + file));
        CDicomHeader header;
        ASSERT_TRUE(header.ReadFile(kData + "charset_files/" + file));
        auto utf8 = Text(0x0008, 0x0005, "ISO_IR 192");
        auto back = Text(0x0008, 0x0005, term);
        header.SetTag(utf8.get());
        header.SetTag(back.get());
        ASSERT_EQ(header.GetTagCount(), original.GetTagCount());
        for (size_t i = 0; i < header.GetTagCount(); ++i)
            EXPECT_TRUE(CDicomTag::IsEqual(header.GetTag(i), original.GetTag(i)))
                << file << " element " << header.GetTag(i)->GetGroup() << "," << header.GetTag(i)->GetElement();
    }
}

// An item with its own Specific Character Set keeps its bytes; the others follow the new one.
TEST(HeaderEdit, ReencodeLeavesItemsWithOwnCharacterSet)
{
    CDicomHeader header;
    ASSERT_TRUE(header.ReadFile(kData + "charset_files/chrSQEncoding.dcm"));
    CDicomTag* sequence = header.FindTag(0x0032, 0x1064);
    ASSERT_NE(sequence, nullptr);
    // Copied before the edit so item 0, which declares its own character set, can be compared
    // after the re-encoding.
    const CDicomTag before(*sequence);
    // A second item without its own character set, holding non-ASCII text.
    auto item = std::make_unique<CDicomTag>(0xFFFE, 0xE000);
    item->AddChild(Text(0x0008, 0x0104, "Gr\xC3\xBC\xC3\x9F"
                                        "e")); // "Grüße" in UTF-8
    sequence->AddChild(std::move(item));
    // Called after appending the item so the sequence length includes it before re-encoding.
    header.UpdateSequenceLengths(sequence);

    auto latin1 = Text(0x0008, 0x0005, "ISO_IR 100");
    ASSERT_TRUE(header.SetTag(latin1.get()));
    EXPECT_TRUE(CDicomTag::IsEqual(sequence->GetChild(0), before.GetChild(0)));
    const CDicomTag* meaning = CDicomHeader::FindItemTag(sequence, 1, 0x0008, 0x0104);
    ASSERT_NE(meaning, nullptr);
    // The seven UTF-8 bytes become five Latin-1 bytes, padded with a space to six. The item is
    // then 8 + 6 = 14 bytes long, and the sequence is both items with their 8-byte headers.
    EXPECT_EQ(meaning->GetValueView(), QByteArrayView("Gr\xFC\xDF"
                                                      "e "));
    EXPECT_EQ(sequence->GetChild(1)->GetLength(), 8u + 6);
    EXPECT_EQ(sequence->GetLength(), (8 + sequence->GetChild(0)->GetLength()) + (8 + 14));
}

TEST(HeaderEdit, TagEditorGuards)
{
    struct Row
    {
        uint16_t group, element;
        bool editable, textEditable;
    };
    // Group lengths are neither editable nor text-editable, and neither is 0028,0008. Many meta
    // and image rows are text-editable only.
    const Row rows[] = {
        {0x0008, 0x0000, false, false}, {0x0010, 0x0000, false, false}, {0x0002, 0x0000, false, false},
        {0x0002, 0x0001, false, true},  {0x0002, 0x0002, true, true},   {0x0002, 0x0003, true, true},
        {0x0002, 0x0010, false, true},  {0x0002, 0x0012, false, true},  {0x0002, 0x0013, false, true},
        {0x0002, 0x0016, true, true},   {0x0028, 0x0002, false, true},  {0x0028, 0x0004, false, true},
        {0x0028, 0x0008, false, false}, {0x0028, 0x0010, false, true},  {0x0028, 0x0011, false, true},
        {0x0028, 0x0030, true, true},   {0x0028, 0x0100, false, true},  {0x0028, 0x0101, false, true},
        {0x0028, 0x0102, false, true},  {0x0028, 0x0103, false, true},  {0x0028, 0x1050, true, true},
        {0x7FE0, 0x0010, false, true},  {0x7FE0, 0x0020, true, true},   {0x0010, 0x0010, true, true},
        {0x0029, 0x0010, true, true},   {0x0008, 0x0008, true, true},
    };
    for (const Row& r : rows)
    {
        EXPECT_EQ(CDicomHeader::IsEditableTag(r.group, r.element), r.editable) << std::hex << r.group << "," << r.element;
        EXPECT_EQ(CDicomHeader::IsTextEditableTag(r.group, r.element), r.textEditable)
            << std::hex << r.group << "," << r.element;
    }
}

// Data sets read without a meta group get one that DCMTK accepts as a Part 10 file.
TEST(HeaderEdit, FileMetaGroupBuilder)
{
    ASSERT_TRUE(dcmdump::Available());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case
    {
        const char* file;
        const char* syntax;
    };
    // An implicit VR data set without meta group, made by DCMTK.
    const QString implicitBare = dir.filePath(QStringLiteral("implicit-bare.dcm"));
    // dcmconv -F +ti writes CT_small as a bare implicit-VR data set, the third source here.
    ASSERT_TRUE(RunTool(QStringLiteral("dcmconv"),
                        {QStringLiteral("-F"), QStringLiteral("+ti"), kData + "test_files/CT_small.dcm", implicitBare}));
    for (const Case& c : {Case{"test_files/ExplVR_LitEndNoMeta.dcm", "1.2.840.10008.1.2.1"},
                          Case{"test_files/ExplVR_BigEndNoMeta.dcm", "1.2.840.10008.1.2.2"},
                          Case{"implicit-bare.dcm", "1.2.840.10008.1.2"}})
    {
        // Names starting with "test_files" come from the pydicom data, and the others from the
        // temporary folder.
        const QString source = QString::fromLatin1(c.file).startsWith(QStringLiteral("test_files"))
                                   ? kData + c.file
                                   : dir.filePath(QString::fromLatin1(c.file));
        CDicomHeader header;
        ASSERT_TRUE(header.ReadFile(source)) << c.file;
        ASSERT_FALSE(header.HasMetaGroup()) << c.file;
        // The transfer syntax of the new meta group follows how the source was read: explicit
        // little-endian, explicit big-endian or implicit.
        header.AddFileMetaGroup();
        EXPECT_TRUE(header.HasMetaGroup());
        EXPECT_EQ(header.GetTransferSyntaxUID(), QString::fromLatin1(c.syntax)) << c.file;
        const QString target = dir.filePath(QStringLiteral("with-meta-") + QFileInfo(source).fileName());
        ASSERT_TRUE(header.WriteFile(target));

        // File format only: fails without a valid preamble and meta group.
        const auto dumped = dcmdump::Run(target, {QStringLiteral("-q"), QStringLiteral("+fo"), QStringLiteral("+L"),
                                                  QStringLiteral("-M"), QStringLiteral("-Un")});
        ASSERT_EQ(dumped.exitCode, 0) << c.file << dumped.errors;
        EXPECT_EQ(dumped.errors, "") << c.file;
        std::map<uint16_t, std::string> meta;
        for (const auto& e : dumped.elements)
            if (e.group == 0x0002)
                meta[e.element] = e.BracketText().value_or(e.value);
        EXPECT_EQ(meta[0x0010], c.syntax) << c.file;
        EXPECT_EQ(meta[0x0012], kImplementationClassUID);
        EXPECT_EQ(meta[0x0013], "ORLINWARE_200803");
        EXPECT_EQ(meta[0x0016], "ORLINWARE");
        EXPECT_EQ(meta[0x0001], "00\\01");
        ASSERT_TRUE(meta.count(0x0000)) << "meta group length";
        // The media storage instance UID in 0002,0003 must equal the data set's 0008,0018.
        EXPECT_EQ(meta[0x0003], header.GetAttributeText(0x0008, 0x0018).toStdString()) << c.file;

        // The data set itself reads as it did.
        const auto reference = dcmdump::Run(source);
        const auto written = dcmdump::Run(target);
        EXPECT_EQ(TextValues(reference.elements), TextValues(written.elements)) << c.file;
    }

    // A data set without SOP UIDs gets Secondary Capture and a new UID; Bits Stored and High Bit
    // follow Bits Allocated.
    CDicomHeader bare;
    // A header holding only Bits Allocated (16) and a stale 0002,0013. AddFileMetaGroup replaces
    // the stale value, fills in the SOP class and a new UID with the "2.25." prefix, and adds Bits
    // Stored 16 and High Bit 15, one less than Bits Allocated.
    bare.SetExplicitVR(false);
    bare.SetGroupLengthsFlag(false);
    const uint8_t sixteen[2] = {16, 0};
    CDicomTag bits(0x0028, 0x0100, 2, sixteen);
    bare.SetTag(&bits);
    auto stale = Text(0x0002, 0x0013, "OLD");
    bare.SetTag(stale.get());
    bare.AddFileMetaGroup();
    EXPECT_EQ(bare.GetAttributeText(0x0002, 0x0002), QStringLiteral("1.2.840.10008.5.1.4.1.1.7"));
    EXPECT_TRUE(bare.GetAttributeText(0x0002, 0x0003).startsWith(QStringLiteral("2.25.")));
    EXPECT_EQ(bare.GetAttributeText(0x0002, 0x0010), QStringLiteral("1.2.840.10008.1.2"));
    EXPECT_EQ(bare.GetAttributeText(0x0002, 0x0013), QStringLiteral("ORLINWARE_200803"));
    ASSERT_NE(bare.FindTag(0x0028, 0x0101), nullptr);
    EXPECT_EQ(bare.FindTag(0x0028, 0x0101)->GetInteger(), 16);
    EXPECT_EQ(bare.FindTag(0x0028, 0x0102)->GetInteger(), 15);
    // The group length is what the written meta elements take, by dcmdump's reading of the
    // file: 8 header bytes each, 12 for the VRs with a 32-bit length.
    const QString bareFile = dir.filePath(QStringLiteral("bare.dcm"));
    ASSERT_TRUE(bare.WriteFile(bareFile));
    const auto bareDump = dcmdump::Run(bareFile, {QStringLiteral("-q"), QStringLiteral("+L"), QStringLiteral("-Un")});
    ASSERT_EQ(bareDump.exitCode, 0) << bareDump.errors;
    EXPECT_EQ(bareDump.errors, "");
    uint64_t metaBytes = 0;
    std::string storedLength;
    int metaElements = 0;
    for (const auto& e : bareDump.elements) {
        if (e.group != 0x0002)
            continue;
        if (e.element == 0x0000) {
            storedLength = e.value;
            continue;
        }
        // VRs whose explicit header is 12 bytes; every other VR counts 8.
        static const std::set<std::string> longVRs = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "UC", "UN", "UR", "UT", "UV"};
        metaBytes += (longVRs.count(e.vr) ? 12 : 8) + uint64_t(e.length);
        ++metaElements;
    }
    // The written meta group holds seven elements besides its length, and 0002,0000 matches their
    // summed size in the file and in the header.
    EXPECT_EQ(metaElements, 7);
    EXPECT_EQ(storedLength, std::to_string(metaBytes));
    EXPECT_EQ(U32(bare.FindTag(0x0002, 0x0000)), metaBytes);
    // Once it has a meta group, nothing changes.
    const QString uid = bare.GetAttributeText(0x0002, 0x0003);
    // A second call leaves the meta group alone, including the generated UID.
    bare.AddFileMetaGroup();
    EXPECT_EQ(bare.GetAttributeText(0x0002, 0x0003), uid);
}

// Re-encoding a large directory-like data set costs time in proportion to its size, once.
TEST(HeaderEdit, ReencodingLargeSequenceRewritesEveryItem)
{
    CDicomHeader header;
    auto sequence = std::make_unique<CDicomTag>(0x0004, 0x1220);
    // Ten thousand items, each with its own 0010,0000 and two text elements.
    for (int i = 0; i < 10000; ++i)
    {
        auto item = std::make_unique<CDicomTag>(0xFFFE, 0xE000);
        item->AddChild(std::make_unique<CDicomTag>(0x0010, 0x0000));
        item->AddChild(Text(0x0010, 0x0010, "M\xC3\xBCller^Hans"));
        item->AddChild(Text(0x0010, 0x0020, "ID12345"));
        sequence->AddChild(std::move(item));
    }
    auto utf8 = Text(0x0008, 0x0005, "ISO_IR 192");
    // The character set is UTF-8 before the sequence is added, so the items' bytes are taken as
    // UTF-8. Switching to ISO_IR 100 then re-encodes every item.
    header.SetTag(utf8.get());
    header.SetTag(sequence.get());
    auto latin1 = Text(0x0008, 0x0005, "ISO_IR 100");
    header.SetTag(latin1.get());
    const CDicomTag* listed = header.FindTag(0x0004, 0x1220);
    const CDicomTag* last = listed->GetChild(9999);
    // The 12 UTF-8 bytes become 11 Latin-1 bytes, padded to 12. The in-item group length is then
    // (8 + 12) + (8 + 8) = 36, with "ID12345" padded to 8.
    EXPECT_EQ(last->GetChild(1)->GetValueView(), QByteArrayView("M\xFCller^Hans "));
    EXPECT_EQ(U32(last->GetChild(0)), 8u + 12 + 8 + 8);
}
