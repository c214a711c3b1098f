// The reader holds one stretch of the file at a time: over a file of many small values it moves on
// rather than grow to the file's size, and a load that starts over at an earlier offset once the
// stretch has moved past it reads those bytes again as they are in the file.

#include "dicom/CDicomHeader.h"

#include "common/CraftedFiles.h"
#include "common/PeakHeapBytes.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace
{
using Mode = CDicomHeader::LoadMode;

constexpr uint64_t kMB = 1024 * 1024;

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Bytes of value k: each differs from the same byte of its neighbours.
QByteArray Placed(int size, int k)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + k * 29 + (i >> 8) * 7) & 0xFF);
    return bytes;
}

// A reader that notes every piece it reads from the file: (offset, count), in order.
class RecordingReader : public CDicomHeader
{
public:
    std::vector<std::pair<uint64_t, uint64_t>> reads;

protected:
    bool MayReadOn(uint64_t offset, uint64_t count) override
    {
        reads.emplace_back(offset, count);
        return true;
    }
};
} // namespace

// 24 MB of values of 6 to 9 KB (each below what is read straight into its element): read by path
// and from a device, every value is as written, every byte of the file is read once, in order, and
// the load holds little beyond the values (a buffer grown to the file's size would be 24 MB over).
TEST(ReadBuffer, MovesOnOverAFileOfManySmallValues)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    crafted::Stream s;
    s.Element(0x0008, 0x0060, "CS", "OT").Element(0x0009, 0x0010, "LO", "PLACED");
    std::vector<QByteArray> values;
    uint64_t valueBytes = 0;
    for (int k = 0; valueBytes < 24 * kMB; ++k) {
        values.push_back(Placed(6000 + 2 * ((k * 373) % 1500), k));
        valueBytes += uint64_t(values.back().size());
        s.Element(0x0011 + uint16_t(2 * (k / 0x1000)), uint16_t(0x1000 + k % 0x1000), "OB", values.back());
    }
    s.Element(0x0020, 0x0010, "SH", "LAST^VALUE");
    const QString path = dir.filePath("many.dcm");
    const QByteArray file = crafted::Part10(crafted::kExplicitLE, s.bytes);
    ASSERT_TRUE(WriteFile(path, file));

    for (const bool byDevice : {false, true}) {
        SCOPED_TRACE(byDevice ? "device" : "path");
        RecordingReader h;
        QFile device(path);
        ASSERT_TRUE(device.open(QIODevice::ReadOnly));
        bool read = false;
        const std::optional<uint64_t> peak =
            heap::PeakBytesDuring([&] { read = byDevice ? h.LoadFromDevice(device, Mode::File) : h.ReadFile(path); });
        ASSERT_TRUE(read);
        size_t found = 0;
        for (const auto& tag : h.GetTags()) {
            if (tag->GetGroup() < 0x0011 || tag->GetGroup() % 2 == 0)
                continue;
            const size_t k = size_t(tag->GetGroup() - 0x0011) / 2 * 0x1000 + (tag->GetElement() - 0x1000);
            ASSERT_LT(k, values.size());
            ASSERT_TRUE(tag->GetValueView() == values[k]) << "value " << k;
            ++found;
        }
        EXPECT_EQ(found, values.size());
        ASSERT_NE(h.FindTag(0x0020, 0x0010), nullptr);
        EXPECT_TRUE(h.FindTag(0x0020, 0x0010)->GetValueView() == QByteArrayView("LAST^VALUE"));
        // Piece after piece from the start to the end: nothing read twice, nothing skipped.
        uint64_t next = 0;
        for (const auto& [offset, count] : h.reads) {
            ASSERT_EQ(offset, next);
            next += count;
        }
        EXPECT_EQ(next, uint64_t(file.size()));
        if (peak) {
            EXPECT_LT(*peak, valueBytes + 6 * kMB);
        }
    }
}

// A file without a meta group whose first element reads as explicit VR (its implicit length's
// bytes are "LO" and a zero length) and is implicit: read as explicit, it holds 2.4 MB of small
// values (inside one large implicit value) and then an element no data set holds, so the load
// starts over at the file's first byte as implicit VR, long after the stretch held moved past it.
// The implicit elements are the bytes written there.
TEST(ReadBuffer, AnEarlierOffsetIsReadAgainAfterTheStretchMovedPastIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Implicit: (0009,0002) of 0x4F4C bytes from 8; explicit: (0009,0002) LO of none, then
    // (0009,1010) OB whose value runs from 20 to the explicit run of small values.
    constexpr uint32_t kFirstLength = 'L' | ('O' << 8);
    constexpr uint32_t kSecondAt = 8 + kFirstLength;  // the large implicit value's element
    constexpr uint32_t kRunAt = kSecondAt + 12;        // where the explicit run begins
    QByteArray run;
    {
        crafted::Stream e;
        for (int k = 0; k < 300; ++k)
            e.Element(0x0009, uint16_t(0x1100 + k), "OB", Placed(8000, k));
        // No data set holds group 8000: the explicit reading stops here.
        e.U16(0x8000).U16(0x0001).U32(0);
        run = e.bytes;
    }
    crafted::Stream f;
    f.explicitVR = false;
    f.U16(0x0009).U16(0x0002).U32(kFirstLength);
    QByteArray first = Placed(int(kFirstLength), 1000);
    // The explicit view of the first value's start: (0009,1010) OB up to the run.
    crafted::Stream skip;
    skip.Header(0x0009, 0x1010, "OB", kRunAt - 20);
    first.replace(0, skip.bytes.size(), skip.bytes);
    f.Raw(first);
    ASSERT_EQ(uint32_t(f.bytes.size()), kSecondAt);
    const QByteArray second = Placed(4, 2000) + run;
    f.U16(0x0009).U16(0x1011).U32(uint32_t(second.size())).Raw(second);
    // Enough elements after it for a data set read from a file.
    f.U16(0x0010).U16(0x0010).U32(8).Raw("TWIN^ONE").U16(0x0010).U16(0x0020).U32(4).Raw("PAT1");
    f.U16(0x0020).U16(0x0010).U32(2).Raw("S1").U16(0x0020).U16(0x0011).U32(2).Raw("1 ");
    ASSERT_EQ(f.bytes.mid(4, 4), QByteArray("LO\0\0", 4));
    const QString path = dir.filePath("twin.dcm");
    ASSERT_TRUE(WriteFile(path, f.bytes));

    RecordingReader h;
    ASSERT_TRUE(h.ReadFile(path));
    EXPECT_FALSE(h.IsExplicitVR());
    ASSERT_EQ(h.GetTagCount(), 6u);
    ASSERT_NE(h.FindTag(0x0009, 0x0002), nullptr);
    EXPECT_TRUE(h.FindTag(0x0009, 0x0002)->GetValueView() == first);
    ASSERT_NE(h.FindTag(0x0009, 0x1011), nullptr);
    EXPECT_TRUE(h.FindTag(0x0009, 0x1011)->GetValueView() == second);
    ASSERT_NE(h.FindTag(0x0010, 0x0010), nullptr);
    EXPECT_TRUE(h.FindTag(0x0010, 0x0010)->GetValueView() == QByteArrayView("TWIN^ONE"));
    ASSERT_NE(h.FindTag(0x0020, 0x0011), nullptr);
    EXPECT_TRUE(h.FindTag(0x0020, 0x0011)->GetValueView() == QByteArrayView("1 "));

    // The case holds: the explicit reading went megabytes on before the file's start was read
    // again.
    bool far = false, again = false;
    for (const auto& [offset, count] : h.reads) {
        far = far || offset > kMB;
        again = again || (far && offset == 0);
    }
    EXPECT_TRUE(again);
}
