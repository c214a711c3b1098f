// Pixel memory: large blocks from regions advised for large pages, kept apart, reused and given back.
#include "imaging/PixelMemory.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QString>

#include <cctype>
#include <cstdint>
#include <vector>

namespace
{
constexpr std::size_t kFrame = 512 * 512 * 2;

// The VmFlags line of the mapping holding address, from /proc/self/smaps; empty when not found.
QString MappingFlags(const void* address)
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return {};
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    bool inside = false;
    for (const QByteArray& raw : smaps.readAll().split('\n')) {
        const QByteArray line = raw.trimmed();
        const qsizetype dash = line.indexOf('-');
        const qsizetype space = line.indexOf(' ');
        if (dash > 0 && space > dash && line.size() > 0 && std::isxdigit(static_cast<unsigned char>(line[0]))) {
            bool ok1 = false, ok2 = false;
            const std::uintptr_t start = line.left(dash).toULongLong(&ok1, 16);
            const std::uintptr_t end = line.mid(dash + 1, space - dash - 1).toULongLong(&ok2, 16);
            inside = ok1 && ok2 && at >= start && at < end;
        } else if (inside && line.startsWith("VmFlags:")) {
            return QString::fromLatin1(line);
        }
    }
    return {};
}
}

TEST(PixelMemory, FrameBlocksStayApartAndAreGivenBack)
{
    const PixelMemoryStats before = GetPixelMemoryStats();
    {
        // More frames than one region holds, each filled with its own pattern.
        std::vector<PixelVector> frames(70);
        for (std::size_t k = 0; k < frames.size(); ++k) {
            frames[k].resize(kFrame);
            for (std::size_t i = 0; i < kFrame; i += 64)
                frames[k][i] = std::uint8_t(k * 7 + i / 64);
        }
        const PixelMemoryStats during = GetPixelMemoryStats();
        EXPECT_EQ(during.blocksInUse, before.blocksInUse + frames.size());
        EXPECT_GE(during.regionBytes, before.regionBytes + frames.size() * kFrame);
        for (std::size_t k = 0; k < frames.size(); ++k) {
            for (std::size_t i = 0; i < kFrame; i += 64)
                ASSERT_EQ(frames[k][i], std::uint8_t(k * 7 + i / 64)) << "frame " << k << " byte " << i;
        }
        // A block freed in the middle is the next one handed out: its pages are already in.
        const std::uint8_t* middle = frames[40].data();
        frames[40] = PixelVector();
        PixelVector again(kFrame);
        EXPECT_EQ(again.data(), middle);
    }
    // With every block freed at most the two most recent empty regions stay mapped.
    const PixelMemoryStats after = GetPixelMemoryStats();
    EXPECT_EQ(after.blocksInUse, before.blocksInUse);
    EXPECT_LE(after.regions, before.regions + 2);
    EXPECT_LE(after.regionBytes, before.regionBytes + 2 * (std::size_t(40) << 20));
}

TEST(PixelMemory, LargeBlocksHaveTheirOwnRegionAndSmallOnesStayOnTheHeap)
{
    const PixelMemoryStats before = GetPixelMemoryStats();
    {
        PixelVector big(std::size_t(24) << 20);
        big.back() = 9;
        const PixelMemoryStats during = GetPixelMemoryStats();
        EXPECT_EQ(during.regions, before.regions + 1);
        EXPECT_EQ(during.regionBytes, before.regionBytes + (std::size_t(24) << 20));
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(big.data()) % (std::size_t(2) << 20), 0u);

        PixelVector small(1000);
        EXPECT_EQ(GetPixelMemoryStats().blocksInUse, during.blocksInUse);
    }
    const PixelMemoryStats after = GetPixelMemoryStats();
    EXPECT_EQ(after.regions, before.regions);
    EXPECT_EQ(after.blocksInUse, before.blocksInUse);
}

TEST(PixelMemory, RegionsAreAdvisedForLargePages)
{
    QFile thp(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled"));
    if (!thp.open(QIODevice::ReadOnly) || thp.readAll().contains("[never]"))
        GTEST_SKIP() << "no transparent large pages on this system";
    PixelVector frame(kFrame);
    const QString flags = MappingFlags(frame.data());
    ASSERT_FALSE(flags.isEmpty());
    EXPECT_TRUE(flags.split(' ').contains(QStringLiteral("hg"))) << flags.toStdString();
}

TEST(PixelMemory, ComparesWithPlainBytes)
{
    PixelVector pixels(300000, 5);
    std::vector<std::uint8_t> plain(300000, 5);
    EXPECT_TRUE(pixels == plain);
    plain[299999] = 6;
    EXPECT_FALSE(pixels == plain);
    plain.pop_back();
    EXPECT_FALSE(pixels == plain);
}
