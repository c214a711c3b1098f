// The built-in data dictionary against the registry shipped with pydicom, and the modality table.

#include "common/Patience.h"
#include "dicom/CDicomDictionary.h"
#include "dicom/CDicomModality.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{
// The registry as pydicom ships it: every tag with its VR text and name (UTF-8, in hex), the
// registry proper first and then its repeaters with the mask digits set to 0.
const char* kRegistryScript = R"PY(
from pydicom._dicom_dict import DicomDictionary, RepeatersDictionary
for tag, e in DicomDictionary.items():
    print('%08x\t%s\t%s' % (tag, e[0], e[2].encode('utf-8').hex()))
for mask, e in RepeatersDictionary.items():
    print('%08x\t%s\t%s' % (int(mask.lower().replace('x', '0'), 16), e[0], e[2].encode('utf-8').hex()))
)PY";

// One tag of the registry. Both VR strings stay empty when the registry gives NONE.
struct RegistryEntry
{
    std::string vr;    // first VR
    std::string vr2;   // second VR, "" when one
    QString name;
};

// Runs the script with python3 and keys each record by (group << 16) | element. If python3 fails,
// the map comes back empty and the caller's size check fails; the result of waitForFinished is not
// checked.
std::map<uint32_t, RegistryEntry> LoadRegistry()
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(kRegistryScript)});
    python.waitForFinished(patience::kProcessMs);
    std::map<uint32_t, RegistryEntry> registry;
    // Latin-1 decoding is enough here because the script hex-encodes the names, which keeps every
    // line ASCII.
    const QStringList lines = QString::fromLatin1(python.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() != 3)
            continue;
        const uint32_t tag = fields[0].toUInt(nullptr, 16);
        // The registry proper is printed before the repeaters, so a repeater whose mask, with its
        // x digits set to 0, equals a listed tag (for example 60xx3000 becomes 0x60003000) does
        // not replace the listed record.
        if (registry.count(tag))
            continue;  // first record wins
        RegistryEntry entry;
        // A VR text such as "OB or OW" becomes vr "OB" and vr2 "OW".
        const QStringList vrs = fields[1].split(QStringLiteral(" or "));
        if (vrs[0] != QLatin1String("NONE")) {
            entry.vr = vrs[0].toStdString();
            entry.vr2 = vrs.size() > 1 ? vrs[1].toStdString() : std::string();
        }
        entry.name = QString::fromUtf8(QByteArray::fromHex(fields[2].toLatin1()));
        registry[tag] = entry;
    }
    return registry;
}

// A tag whose name or VRs, as our table shows them, are expected to differ from the registry.
struct Difference
{
    uint32_t tag;
    const char* name;  // UTF-8
    const char* vr;
    const char* vr2;
};

// Where our table shows users something other than the current registry.
const Difference kDifferences[] = {
    {0x7FE00010, "Frame Data", "OB", "OW"},
    {0x00200013, "Image Number", "IS", ""},
    {0x00080023, "Image Date", "DA", ""},
    {0x00080033, "Image Time", "TM", ""},
    {0x0040A043, "Concept-name Code Sequence", "SQ", ""},
    {0x52009229, "Functional Groups Sequence Shared", "SQ", ""},
    {0x00203401, "Modifying Device", "ID", ""},
    {0x00203402, "Modified Image", "ID", ""},
    {0x00280104, "Smallest Valid Pixel Value", "SS", "US"},
    {0x5000200C, "Audio Sample Data", "OW", "OB"},
    {0x50003000, "Curve Data", "OW", "OB"},
    {0x60003000, "Overlay Data", "OW", ""},
    {0x00188150, "Exposure Time in \u00b5S", "DS", ""},
    {0x00188151, "X-Ray Tube Current in \u00b5A", "DS", ""},
    {0x00020000, "Group Length", "UL", ""},
};

// Groups with their own "Group Length" record that the registry does not have.
const uint16_t kGroupLengthGroups[] = {
    0x0002, 0x0004, 0x0008, 0x0010, 0x0018, 0x0020, 0x0028, 0x0032, 0x0038, 0x0040, 0x0050, 0x0054, 0x0088, 0x0100,
    0x0400, 0x2000, 0x2010, 0x2020, 0x2030, 0x2040, 0x2050, 0x2100, 0x2110, 0x4008, 0x4FFE, 0x5000, 0x6000, 0x7FE0,
};

// Maps a null VR pointer to an empty string, so it compares with RegistryEntry's std::string,
// where "" stands for no VR.
std::string Vr(const char* text)
{
    return text ? std::string(text) : std::string();
}
}

// Three passes check the table against the registry: the shared tags match, the listed differences
// and added group lengths hold, and the last loop checks the reverse direction, that the table has
// nothing beyond those.
TEST(DicomDictionary, MatchesTheRegistryExceptTheListedDifferences)
{
    const std::map<uint32_t, RegistryEntry> registry = LoadRegistry();
    // A failed python3 run yields an empty map, which this bound rejects before the loops could
    // pass vacuously.
    ASSERT_GT(registry.size(), 4000u);

    // The pointers refer into the static kDifferences array, so they stay valid for the whole
    // test.
    std::map<uint32_t, const Difference*> differences;
    for (const Difference& d : kDifferences)
        differences[d.tag] = &d;
    std::set<uint32_t> groupLengths;
    for (uint16_t group : kGroupLengthGroups)
        groupLengths.insert(uint32_t(group) << 16);

    for (const auto& [tag, entry] : registry) {
        // Every registry tag must be found, including those exempted from the name and VR
        // comparison below.
        const CDictionaryEntry* found = CDicomDictionary::Find(uint16_t(tag >> 16), uint16_t(tag));
        ASSERT_NE(found, nullptr) << std::hex << tag;
        const QString name = CDicomDictionary::GetName(uint16_t(tag >> 16), uint16_t(tag));
        if (differences.count(tag) || groupLengths.count(tag))
            continue;
        EXPECT_EQ(name.toStdString(), entry.name.toStdString()) << std::hex << tag;
        EXPECT_EQ(Vr(found->vr), entry.vr) << std::hex << tag;
        EXPECT_EQ(Vr(found->vr2), entry.vr2) << std::hex << tag;
    }

    // GetVR is compared with the first VR; the second VR is read from the table record itself.
    for (const Difference& d : kDifferences) {
        const uint16_t group = uint16_t(d.tag >> 16), element = uint16_t(d.tag);
        const CDictionaryEntry* found = CDicomDictionary::Find(group, element);
        ASSERT_NE(found, nullptr) << std::hex << d.tag;
        EXPECT_EQ(CDicomDictionary::GetName(group, element), QString::fromUtf8(d.name)) << std::hex << d.tag;
        EXPECT_EQ(CDicomDictionary::GetVR(group, element), QString::fromLatin1(d.vr)) << std::hex << d.tag;
        EXPECT_EQ(Vr(found->vr2), std::string(d.vr2)) << std::hex << d.tag;
    }

    for (uint32_t tag : groupLengths) {
        EXPECT_EQ(CDicomDictionary::GetName(uint16_t(tag >> 16), 0), QStringLiteral("Group Length")) << std::hex << tag;
        EXPECT_EQ(CDicomDictionary::GetVR(uint16_t(tag >> 16), 0), QStringLiteral("UL")) << std::hex << tag;
    }

    // Nothing beyond the registry and the added group lengths.
    for (size_t i = 0; i < CDicomDictionary::EntryCount(); ++i) {
        const CDictionaryEntry& e = CDicomDictionary::Entries()[i];
        const uint32_t tag = (uint32_t(e.group) << 16) | e.element;
        EXPECT_TRUE(registry.count(tag) || groupLengths.count(tag)) << std::hex << tag;
    }
}

// ASSERT_LT on the combined (group << 16) | element key requires a strict increase, so it rules
// out duplicates as well as disorder.
TEST(DicomDictionary, TableIsSortedWithoutDuplicates)
{
    const CDictionaryEntry* entries = CDicomDictionary::Entries();
    ASSERT_GT(CDicomDictionary::EntryCount(), 4000u);
    for (size_t i = 1; i < CDicomDictionary::EntryCount(); ++i) {
        const uint32_t previous = (uint32_t(entries[i - 1].group) << 16) | entries[i - 1].element;
        const uint32_t current = (uint32_t(entries[i].group) << 16) | entries[i].element;
        ASSERT_LT(previous, current) << i;
        ASSERT_NE(entries[i].name, nullptr);
        ASSERT_NE(entries[i].vr, nullptr);
        ASSERT_NE(entries[i].vr2, nullptr);
    }
    // The first and the last tag of the table are found as well.
    EXPECT_EQ(CDicomDictionary::Find(entries[0].group, entries[0].element), &entries[0]);
    const CDictionaryEntry& last = entries[CDicomDictionary::EntryCount() - 1];
    EXPECT_EQ(CDicomDictionary::Find(last.group, last.element), &last);
}

TEST(DicomDictionary, LookupsInAnyOrderOnManyThreadsGiveTheTableRecord)
{
    // Every record of the table and a tag beside each one that the table lacks, asked for in a
    // shuffled order, twice (the second round finds the answers of the first one remembered, or
    // pushed out by other tags), on several threads at once.
    const CDictionaryEntry* entries = CDicomDictionary::Entries();
    const size_t count = CDicomDictionary::EntryCount();
    std::set<uint32_t> listed;
    for (size_t i = 0; i < count; ++i)
        listed.insert((uint32_t(entries[i].group) << 16) | entries[i].element);
    struct Query
    {
        uint16_t group, element;
        const CDictionaryEntry* expected;
    };
    std::vector<Query> queries;
    for (size_t i = 0; i < count; ++i) {
        queries.push_back({entries[i].group, entries[i].element, &entries[i]});
        // Every tag gets two neighbours, its group with the low bit set and its element plus one
        // (wrapping to 0 after 0xFFFF). For (0x0008, 0x0020) these are (0x0009, 0x0020) and
        // (0x0008, 0x0021); each neighbour is queried only if the table lacks it, and must then
        // give nullptr.
        const uint16_t oddGroup = uint16_t(entries[i].group | 1);
        const uint16_t nextElement = uint16_t(entries[i].element + 1);
        for (const auto& [group, element] : {std::pair{oddGroup, entries[i].element}, std::pair{entries[i].group, nextElement}})
            if (!listed.count((uint32_t(group) << 16) | element))
                queries.push_back({group, element, nullptr});
    }
    // Four threads increment this counter at the same time, hence the atomic.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (unsigned seed = 1; seed <= 4; ++seed) {
        // Each thread shuffles its own copy of the queries with a fixed seed from 1 to 4, so the
        // orders differ between threads but repeat from run to run.
        threads.emplace_back([&queries, &wrong, seed] {
            std::vector<Query> order = queries;
            std::shuffle(order.begin(), order.end(), std::mt19937(seed));
            for (int round = 0; round < 2; ++round)
                for (const Query& q : order)
                    if (CDicomDictionary::Find(q.group, q.element) != q.expected)
                        ++wrong;
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // The threads have all been joined, so every miss is counted by the time the total is read.
    EXPECT_EQ(wrong.load(), 0);
    // The same tags, now in table order as a reader asks for them.
    for (size_t i = 0; i < count; ++i)
        ASSERT_EQ(CDicomDictionary::Find(entries[i].group, entries[i].element), &entries[i]) << i;
}

// Row 0x6002,0x3000 shows that Find does not fold repeating groups. Group 0x0012 is missing from
// kGroupLengthGroups, so its element 0 has no name, while 0x0008's element 0 does.
TEST(DicomDictionary, Lookups)
{
    const struct
    {
        uint16_t group, element;
        const char* name;  // UTF-8
        const char* vr;
    } cases[] = {
        {0x7FE0, 0x0010, "Frame Data", "OB"},
        {0x6000, 0x3000, "Overlay Data", "OW"},
        {0x6002, 0x3000, "", ""},  // folding repeating groups is the caller's
        {0x5000, 0x3000, "Curve Data", "OW"},
        {0x5400, 0x1010, "Waveform Data", "OB"},
        {0x0028, 0x0106, "Smallest Image Pixel Value", "US"},
        {0x0028, 0x0104, "Smallest Valid Pixel Value", "SS"},
        {0x0028, 0x0400, "Transform Label", "LO"},
        {0x0028, 0x0401, "Transform Version Number", "LO"},
        {0x0028, 0x0402, "Number of Transform Steps", "US"},
        {0x0028, 0x0403, "Sequence of Compressed Data", "LO"},
        {0x0018, 0x9022, "Blood Signal Nulling", "CS"},
        {0x0002, 0x0001, "File Meta Information Version", "OB"},
        {0x0010, 0x2203, "Patient's Sex Neutered", "CS"},
        {0x6000, 0x1100, "Overlay Descriptor - Gray", "US"},
        {0x0009, 0x0010, "", ""},
        {0x0012, 0x0000, "", ""},
        {0x0008, 0x0000, "Group Length", "UL"},
        {0xFFFF, 0xFFFF, "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CDicomDictionary::GetName(c.group, c.element), QString::fromUtf8(c.name)) << std::hex << c.group << "," << c.element;
        EXPECT_EQ(CDicomDictionary::GetVR(c.group, c.element), QString::fromLatin1(c.vr)) << std::hex << c.group << "," << c.element;
    }
}

TEST(DicomModality, TableOrderCodesAndUids)
{
    const char* codes[] = {"", "CR", "CT", "MR", "NM", "US", "OT", "SC", "SR", "PR", "BI", "CD", "DD", "DG",
                           "ES", "LS", "MA", "MS", "PT", "RG", "ST", "TG", "XA", "RF", "RT", "RTIMAGE", "RTDOSE", "RTSTRUCT",
                           "RTPLAN", "RTRECORD", "HC", "DX", "MG", "IO", "PX", "GM", "SM", "XC", "AU", "ECG", "EPS", "HD",
                           "SR", "IVUS", "DS", "CF", "DF", "VF", "AS", "CS", "EC", "LP", "FA", "CP", "DM", "FS"};
    // An id is not a position in the table: index 8 ("SR") has id 41, index 9 ("PR") has id 36,
    // and the ids then continue from 8 at index 10.
    const int ids[] = {0, 1, 2, 3, 4, 5, 6, 7, 41, 36, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
                       26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52,
                       53, 54};
    // Keeps both arrays in step with the 56 records the loop walks.
    static_assert(sizeof(codes) / sizeof(codes[0]) == 56 && sizeof(ids) / sizeof(ids[0]) == 56);
    ASSERT_EQ(CDicomModality::Count(), 56u);
    const CDicomModality::CDicomModalityData* table = CDicomModality::Table();
    for (size_t i = 0; i < 56; ++i) {
        EXPECT_STREQ(table[i].code, codes[i]) << i;
        EXPECT_EQ(table[i].id, ids[i]) << i;
    }
    EXPECT_STREQ(table[0].name, "");
    EXPECT_STREQ(table[0].sopClassUID, "");

    const struct
    {
        const char* code;
        const char* name;
        const char* uid;
    } withUids[] = {
        {"CR", "Computed Radiography", "1.2.840.10008.5.1.4.1.1.1"},
        {"CT", "Computed Tomography", "1.2.840.10008.5.1.4.1.1.2"},
        {"MR", "Magnetic Resonance", "1.2.840.10008.5.1.4.1.1.4"},
        {"NM", "Nuclear Medicine", "1.2.840.10008.5.1.4.1.1.20"},
        {"US", "Ultrasound", "1.2.840.10008.5.1.4.1.1.6.1"},
        {"OT", "Other", "1.2.840.10008.5.1.4.1.1.7"},
        {"SC", "Secondary Capture", "1.2.840.10008.5.1.4.1.1.7"},
        {"SR", "Structured Reports", "1.2.840.10008.5.1.4.1.1.88.22"},
        {"PR", "Presentation State", "1.2.840.10008.5.1.4.1.1.11.1"},
        {"XA", "X-Ray Angiography", "1.2.840.10008.5.1.4.1.1.12.1"},
        {"RT", "Radiotherapy Image", "1.2.840.10008.5.1.4.1.1.481.1"},
        {"RTIMAGE", "Radiotherapy Image", "1.2.840.10008.5.1.4.1.1.481.1"},
        {"RTDOSE", "Radiotherapy Dose", "1.2.840.10008.5.1.4.1.1.481.2"},
        {"RTSTRUCT", "Radiotherapy Structure Set", "1.2.840.10008.5.1.4.1.1.481.3"},
        {"RTPLAN", "Radiotherapy Plan", "1.2.840.10008.5.1.4.1.1.481.5"},
        {"MG", "Mammography", "1.2.840.10008.5.1.4.1.1.1.2.1"},
    };
    // Exactly 16 records carry a UID, the same number as the entries in withUids, so the list
    // below covers every record that has one.
    int recordsWithUid = 0;
    for (size_t i = 0; i < 56; ++i)
        recordsWithUid += table[i].sopClassUID[0] != '\0';
    EXPECT_EQ(recordsWithUid, 16);
    for (const auto& w : withUids) {
        // "SR" appears at both index 8 and index 42. This lookup must give the record named
        // "Structured Reports", so it cannot return index 42, whose name is "SR Document".
        const CDicomModality::CDicomModalityData* record = CDicomModality::FindByCode(QString::fromLatin1(w.code));
        ASSERT_NE(record, nullptr) << w.code;
        EXPECT_STREQ(record->name, w.name);
        EXPECT_STREQ(record->sopClassUID, w.uid);
    }
    // The second SR record is the plain document, with the same id.
    EXPECT_STREQ(table[42].name, "SR Document");
    EXPECT_EQ(table[42].id, 41);
    for (const char* code : {"RTSTRUCT", "ECG", "IVUS"})
        EXPECT_NE(CDicomModality::FindByCode(QString::fromLatin1(code)), nullptr) << code;
    // The first record's code is "", yet an empty code finds nothing. The lookup is
    // case-sensitive, so "ct" fails too.
    EXPECT_EQ(CDicomModality::FindByCode(u""), nullptr);
    EXPECT_EQ(CDicomModality::FindByCode(u"ct"), nullptr);
    EXPECT_STREQ(CDicomModality::FindByCode(u"CP")->name, "Culposcopy (retired)");
    EXPECT_STREQ(CDicomModality::FindByCode(u"FS")->name, "Fundoscopy (retired)");
    EXPECT_STREQ(CDicomModality::FindByCode(u"PT")->name, "Positron emission tomography (PET)");
}
