// Pixel memory: large blocks from regions, kept apart, reused and given back, the regions mapped and
// unmapped outside the pool's lock and advised for large pages only while the system has them free.
#include "imaging/PixelMemory.h"
#include "imaging/PixelMemoryPages.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QString>

#include <cctype>
#include <cstdint>
#include <string>
#include <thread>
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

// The free 2 MiB blocks the regions' large-page advice waits for, from the system's own table:
// the counts of orders 9 and 10 (2 and 4 MiB) on every zone's line, the smaller ones left out.
TEST(PixelMemory, FreeLargePagesAreCountedFromTheSystemsTable)
{
    constexpr std::uint64_t MiB = std::uint64_t(1) << 20;
    const struct
    {
        const char* name;
        const char* text;
        std::uint64_t bytes;
    } cases[] = {
        {"one machine's table",
         "Node 0, zone      DMA      0      0      0      0      0      0      0      0      1      1      3 \n"
         "Node 0, zone    DMA32      4      2      4      2      3      5      2      0      2      1    752 \n"
         "Node 0, zone   Normal  45960  32646  14519   5074   1250    290    589     51      5      4     21 \n",
         (1 + 1 + 4) * 2 * MiB + (3 + 752 + 21) * 4 * MiB},
        {"memory in small blocks only",
         "Node 0, zone   Normal  45960  32646  14519   5074   1250    290    589     51      0      0      0\n", 0},
        {"two nodes", "Node 0, zone Normal 0 0 0 0 0 0 0 0 0 7 1\nNode 1, zone Normal 0 0 0 0 0 0 0 0 0 2 0\n",
         9 * 2 * MiB + 4 * MiB},
        {"no last line end", "Node 0, zone Normal 1 1 1 1 1 1 1 1 1 1 1", 2 * MiB + 4 * MiB},
        {"a count that is no number ends its line", "Node 0, zone Normal 0 0 0 0 0 0 0 0 0 x 5\n", 0},
        {"no zone", "nothing here\n", 0},
        {"empty", "", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FreeLargePageBytes(c.text), c.bytes) << c.name;
}

// A region is advised for 2 MiB pages when the system holds at least twice its size free in such
// blocks, and not when it holds less (it would compact memory at the first touch of each page).
TEST(PixelMemory, RegionsAreAdvisedForLargePagesWhileTheSystemHasThemFree)
{
    QFile thp(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled"));
    if (!thp.open(QIODevice::ReadOnly) || thp.readAll().contains("[never]"))
        GTEST_SKIP() << "no transparent large pages on this system";
    // A block of its own: its region is mapped for it and unmapped when it goes.
    constexpr std::size_t kBlock = std::size_t(12) << 20;
    const auto table = [](std::uint64_t freeFourMiBBlocks) {
        return "Node 0, zone   Normal  100 100 100 100 100 100 100 100 0 0 " + std::to_string(freeFourMiBBlocks) + "\n";
    };
    const struct
    {
        const char* name;
        std::string buddyinfo;
        bool advised;
    } cases[] = {
        {"plenty free", table(1000), true},
        {"exactly twice the region free", table(6), true},
        {"a little less than twice", table(5), false},
        {"none free", table(0), false},
        {"a table that says nothing", std::string(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PixelMemoryBuddyInfoSource previous =
            SetPixelMemoryBuddyInfoSource([text = c.buddyinfo] { return text; });
        PixelVector block(kBlock);
        SetPixelMemoryBuddyInfoSource(previous);
        const QString flags = MappingFlags(block.data());
        ASSERT_FALSE(flags.isEmpty());
        EXPECT_EQ(flags.split(' ').contains(QStringLiteral("hg")), c.advised) << flags.toStdString();
    }
}

// The window's thread makes pictures from this memory while a reader maps a few hundred megabytes
// or gives them back: no region is mapped or unmapped while the pool's lock is held.
TEST(PixelMemory, RegionsAreMappedAndUnmappedWithTheLockLetGo)
{
    std::vector<bool> idle;
    const PixelMemorySystemCallHook previous = SetPixelMemorySystemCallHook([&idle] {
        // Asked from another thread: the thread making the call might hold the lock itself.
        bool free = false;
        std::thread([&free] { free = PixelMemoryPoolIdle(); }).join();
        idle.push_back(free);
    });
    {
        // A region of its own, mapped and unmapped.
        PixelVector own(std::size_t(24) << 20);
        own.back() = 1;
    }
    {
        // Three shared regions of sizes no other test uses, emptied in turn: the oldest empty one
        // beyond the two kept is unmapped.
        std::vector<PixelVector> blocks;
        for (const std::size_t size : {std::size_t(300) << 10, std::size_t(332) << 10, std::size_t(364) << 10})
            blocks.emplace_back(size);
    }
    SetPixelMemorySystemCallHook(previous);
    // Four mappings, the own region's unmapping and at least one empty region's.
    ASSERT_GE(idle.size(), 6u);
    for (std::size_t k = 0; k < idle.size(); ++k)
        EXPECT_TRUE(idle[k]) << "system call " << k << " made under the pool's lock";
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
