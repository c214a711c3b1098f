// The presets file "custwin.dat" as untrusted input, its writing, the built-in presets and the
// reorder of the presets list.
#include "services/MCWindowPresets.h"

#include "common/PythonReference.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Writes the low byte first. The cast wraps negatives to 32 bits, so -3 is written as FD FF FF FF,
// and 0x7FFFFFFF stays positive.
void PutInt32(QByteArray& out, std::int64_t value)
{
    const auto u = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        out.append(char((u >> (8 * i)) & 0xFF));
}

// A file as a writer would lay it out: maker word, kind, version, count, then the records. A
// record name longer than 256 bytes is cut; shorter ones are padded with NUL.
QByteArray FileBytes(const char* maker, std::int32_t version, std::int64_t count,
                     const std::vector<std::tuple<QByteArray, int, int>>& records)
{
    // The header is the 9-byte maker word, the 7-byte kind, version and count: 24 bytes. Each
    // record is 256 + 4 + 4 = 264 bytes, which is the layout the Python reader below uses.
    QByteArray out(maker);
    out.append("CUSTWIN");
    PutInt32(out, version);
    PutInt32(out, count);
    for (const auto& [name, level, width] : records) {
        QByteArray field = name.left(256);
        // Padding fills a short name up to exactly 256 bytes; a 256-byte name gets no NUL at all.
        field.append(QByteArray(256 - field.size(), '\0'));
        out.append(field);
        PutInt32(out, level);
        PutInt32(out, width);
    }
    return out;
}

std::vector<std::tuple<QByteArray, int, int>> Triples(const std::vector<MCWindowPreset>& presets)
{
    std::vector<std::tuple<QByteArray, int, int>> out;
    for (const MCWindowPreset& p : presets)
        out.emplace_back(p.name, p.level, p.width);
    return out;
}

// These are what Parse returns when it rejects the bytes or reads no record, and what Load gives
// when the file is missing.
const std::vector<std::tuple<QByteArray, int, int>> kBuiltIn = {
    {"CT - Abdomen", 40, 400},          {"CT - Lung", -500, 1500},      {"CT - Bone", 750, 3500},
    {"CT - Brain", 40, 80},             {"CT - Pelvis", 50, 250},       {"CT - Mediastinum", 50, 300},
    {"CT - Posterior fossa", 80, 250},  {"CT - Cerebrum", 40, 120},     {"US - Low Contrast", 80, 190},
};

} // namespace

TEST(WindowPresetsFile, BytesGiveTheListOrTheBuiltInPresets)
{
    // Parse reads "CT - Lang" back as "CT - Lung", as twoRead shows. Levels and widths are kept
    // even far outside the built-in values.
    const std::vector<std::tuple<QByteArray, int, int>> two = {{"Wide", 100000, 70000}, {"CT - Lang", -1, 2}};
    const std::vector<std::tuple<QByteArray, int, int>> twoRead = {{"Wide", 100000, 70000}, {"CT - Lung", -1, 2}};
    const QByteArray good = FileBytes("ORLINWARE", 2, 2, two);
    const QByteArray longName = FileBytes("ORLINWARE", 2, 1, {{QByteArray(256, 'n'), 5, 6}});
    QByteArray badKind = good;
    // Bytes 9 to 15 are the kind, right after the 9-byte maker word.
    badKind.replace(9, 7, "CUSTWAN");
    // A wrong version or kind, a count of zero or less, or a file too short for one whole record
    // gives the built-in list. Otherwise Parse keeps only the whole records present: a huge count
    // reads the two that exist, and cutting one byte drops the last record. 24 + 263 bytes is one
    // byte short of the first record.
    const struct
    {
        const char* what;
        QByteArray bytes;
        std::vector<std::tuple<QByteArray, int, int>> expected;
    } cases[] = {
        {"good version 2", good, twoRead},
        {"lower-case maker word and kind", FileBytes("orlinware", 2, 2, two).replace(9, 7, "custwin"), twoRead},
        {"version 1", FileBytes("ORLINWARE", 1, 2, two), kBuiltIn},
        {"count 0", FileBytes("ORLINWARE", 2, 0, two), kBuiltIn},
        {"negative count", FileBytes("ORLINWARE", 2, -3, two), kBuiltIn},
        {"huge count on a short file", FileBytes("ORLINWARE", 2, 0x7FFFFFFF, two), twoRead},
        {"truncated record", good.left(good.size() - 1), {twoRead[0]}},
        {"count 2 without any record", good.left(24 + 263), kBuiltIn},
        {"name without NUL ends at 255 bytes", longName, {{QByteArray(255, 'n'), 5, 6}}},
        {"other kind", badKind, kBuiltIn},
        {"shorter than the header", good.left(23), kBuiltIn},
        {"empty", QByteArray(), kBuiltIn},
    };
    // The case name is streamed so a failure shows which case broke.
    for (const auto& c : cases)
        EXPECT_EQ(Triples(windowpresets::Parse(c.bytes)), c.expected) << c.what;
}

TEST(WindowPresetsFile, SaveLoadRoundTripReadByAnIndependentReader)
{
    QTemporaryDir dir;
    // The settings folder does not exist yet: the first save makes it.
    const QString path = dir.filePath("Orlinview (OEM)/custwin.dat");
    MCWindowPresetList list;
    list.Load(path);  // missing: the built-in presets
    EXPECT_EQ(Triples(list.Items()), kBuiltIn);
    std::vector<MCWindowPreset> items = list.Items();
    std::swap(items[0], items[3]);
    items.push_back({MCWindowPreset::EncodeName(QStringLiteral("Gr\u00fcn ") + QString(300, u'x')), 40000, -7});
    list.SetItems(items);
    ASSERT_TRUE(list.Save(path));

    MCWindowPresetList again;
    again.Load(path);
    // The stored item already holds the cut name, since it comes out of the reload unchanged.
    EXPECT_EQ(again.Items(), items);
    EXPECT_EQ(again.Items().back().DisplayName(), QStringLiteral("Gr\u00fcn ") + QString(250, u'x'));

    // Python's struct reads the same file: header, count, each name up to its NUL and two int32.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // pyref::Run passes the file on standard input and returns what the script prints. Spaces in
    // names become underscores so that each line still splits into three words.
    const QByteArray out = pyref::Run(QStringLiteral(R"PY(
import struct, sys
b = sys.stdin.buffer.read()
maker, kind, version, count = struct.unpack_from('<9s7sii', b, 0)
print(maker.decode(), kind.decode(), version, count, len(b))
for i in range(count):
    name, level, width = struct.unpack_from('<256sii', b, 24 + 264 * i)
    print(name.split(b'\0')[0].decode('cp1252').replace(' ', '_'), level, width)
)PY"),
                                      file.readAll());
    const QStringList lines = QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts);
    // One header line plus ten records: the nine built-in presets and the added one.
    ASSERT_EQ(lines.size(), 11);
    // The file size is 24 + 10 * 264 = 2664 bytes, so nothing follows the last record.
    EXPECT_EQ(lines[0], QStringLiteral("ORLINWARE CUSTWIN 2 10 %1").arg(24 + 10 * 264));
    EXPECT_EQ(lines[1], QStringLiteral("CT_-_Brain 40 80"));
    EXPECT_EQ(lines[4], QStringLiteral("CT_-_Abdomen 40 400"));
    EXPECT_EQ(lines[10], QStringLiteral("Gr\u00fcn_%1 40000 -7").arg(QString(250, u'x')));
}

TEST(WindowPresetsFile, FailedSaveKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("custwin.dat");
    MCWindowPresetList list;
    list.SetItems({{"Only", 1, 2}});
    ASSERT_TRUE(list.Save(path));
    QFile before(path);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    // The bytes of the first successful save are kept so that they can be compared after the
    // failing saves.
    const QByteArray old = before.readAll();
    before.close();

    // The file's folder is a regular file: nothing can be written below it.
    const QString blocked = dir.filePath("notAFolder");
    QFile blocker(blocked);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    list.SetItems({{"Other", 3, 4}});
    // Saving below a regular file cannot create the folder, so Save reports false.
    EXPECT_FALSE(list.Save(blocked + "/custwin.dat"));

    // The target itself is a folder: the save fails and the folder stays.
    const QString folderTarget = dir.filePath("folder.dat");
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.dat"));
    EXPECT_FALSE(list.Save(folderTarget));
    EXPECT_TRUE(QFileInfo(folderTarget).isDir());

    QFile after(path);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    // The earlier file at path is byte for byte unchanged after both failed saves.
    EXPECT_EQ(after.readAll(), old);
}

// ReorderAfterDrop takes the row count, the dragged row indices and the drop row, and returns the
// new order as old indices. By default the dragged rows land after the target: {0} onto row 3 of
// five gives {1, 2, 3, 0, 4}. A target of -1 means the end, and dragged rows outside the list are
// ignored.
TEST(WindowPresetsList, ReorderAfterDrop)
{
    const struct
    {
        const char* what;
        int count;
        std::vector<int> dragged;
        int target;
        std::vector<int> expected;
    } cases[] = {
        {"first of five onto the fourth", 5, {0}, 3, {1, 2, 3, 0, 4}},
        {"first onto the last", 5, {0}, 4, {1, 2, 3, 4, 0}},
        {"past the end", 5, {1}, -1, {0, 2, 3, 4, 1}},
        {"onto itself", 5, {2}, 2, {0, 1, 2, 3, 4}},
        {"last onto the first", 5, {4}, 0, {0, 4, 1, 2, 3}},
        {"two rows keep their order", 5, {0, 2}, 3, {1, 3, 0, 2, 4}},
        {"nothing dragged", 3, {}, 1, {0, 1, 2}},
        {"dragged row outside the list", 3, {7}, 0, {0, 1, 2}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReorderAfterDrop(c.count, c.dragged, c.target), c.expected) << c.what;
}

// Dropped on a row's upper half, the rows land directly above it: so a row can become the first.
TEST(WindowPresetsList, ReorderAfterDropAbove)
{
    const struct
    {
        const char* what;
        std::vector<int> dragged;
        int target;
        std::vector<int> expected;
    } cases[] = {
        {"last above the first", {4}, 0, {4, 0, 1, 2, 3}},
        {"first above the fourth", {0}, 3, {1, 2, 0, 3, 4}},
        {"first above the last", {0}, 4, {1, 2, 3, 0, 4}},
        {"above the row below itself", {1}, 2, {0, 1, 2, 3, 4}},
        {"above itself", {2}, 2, {0, 1, 2, 3, 4}},
        {"two rows keep their order", {1, 3}, 0, {1, 3, 0, 2, 4}},
        {"outside the list: the end", {0}, 5, {1, 2, 3, 4, 0}},
    };
    // The fourth argument, true, places the rows above the target. A target past the last row,
    // here 5, puts them at the end.
    for (const auto& c : cases)
        EXPECT_EQ(ReorderAfterDrop(5, c.dragged, c.target, true), c.expected) << c.what;
}
