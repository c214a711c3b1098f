// The C library's heap thresholds as the program sets them where the C library's allocator is the
// one in use (builds without AddressSanitizer or ThreadSanitizer, whose own allocators replace
// it): a block of 4 MiB and more is a mapping of its own, given back when freed, however large a
// block was freed before (the C library would otherwise raise its threshold up to 32 MiB after
// such a free); a smaller one comes from the arena; an arena top above 8 MiB is trimmed when a
// free leaves it so, one below is kept for the next blocks. Read back through mallinfo2, the
// library's own figures.
#include "common/CraftedJpeg2000.h"
#include "imaging/CDicomFile.h"
#include "imaging/Jpeg2000Encoder.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORLINVIEW_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ORLINVIEW_OWN_ALLOCATOR 1
#endif
#endif

namespace
{
constexpr std::size_t kMiB = std::size_t(1) << 20;

// A JPEG 2000 frame decoded as the program decodes one: the process is the program's, its
// decoding layer linked and at work, before the thresholds are read back.
[[maybe_unused]] void DecodeAFrame()
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    constexpr int kSide = 64;
    std::vector<std::uint8_t> plane(kSide * kSide);
    for (std::size_t i = 0; i < plane.size(); ++i)
        plane[i] = std::uint8_t(i * 3);
    Jpeg2000EncodeInput in;
    in.pixels = plane.data();
    in.width = in.height = kSide;
    std::vector<std::uint8_t> stream;
    ASSERT_TRUE(EncodeJpeg2000(in, false, 0.0, stream));
    const QString path = dir.filePath(QStringLiteral("frame.dcm"));
    QFile f(path);
    const QByteArray file =
        crafted::Jpeg2000FrameFile(QByteArray(reinterpret_cast<const char*>(stream.data()), qsizetype(stream.size())),
                                   kSide, kSide);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(file) == file.size());
    f.close();
    CDicomFile dicom;
    ASSERT_TRUE(dicom.Open(path, true));
    ASSERT_NE(dicom.GetFrame(0), nullptr);
}

#if defined(__GLIBC__) && !defined(ORLINVIEW_OWN_ALLOCATOR)
// A block of `bytes` written through, so that the compiler keeps it.
void* Block(std::size_t bytes)
{
    auto* p = static_cast<volatile char*>(std::malloc(bytes));
    if (p != nullptr) {
        p[0] = 1;
        p[bytes - 1] = 1;
    }
    return const_cast<char*>(p);
}

// The C library would raise its thresholds on this free were they not fixed.
void FreeABigMappedBlock()
{
    std::free(Block(24 * kMiB));
}
#endif
} // namespace

TEST(HeapThresholds, BlocksOfFourMiBAndMoreAreMappedApartAndSmallerOnesComeFromTheArena)
{
#if !defined(__GLIBC__) || defined(ORLINVIEW_OWN_ALLOCATOR)
    GTEST_SKIP() << "the C library's allocator is not the one in use";
#else
    DecodeAFrame();
    FreeABigMappedBlock();
    const struct
    {
        const char* name;
        std::size_t bytes;
        bool mapped;
    } cases[] = {
        {"4 MiB", 4 * kMiB, true},
        {"6 MiB", 6 * kMiB, true},
        {"a page less than 4 MiB", 4 * kMiB - 4096, false},
        {"1 MiB", kMiB, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const struct mallinfo2 before = mallinfo2();
        void* block = Block(c.bytes);
        ASSERT_NE(block, nullptr);
        const struct mallinfo2 during = mallinfo2();
        EXPECT_EQ(during.hblks, before.hblks + (c.mapped ? 1 : 0));
        if (c.mapped) {
            EXPECT_GE(during.hblkhd, before.hblkhd + c.bytes);
        } else {
            EXPECT_EQ(during.hblkhd, before.hblkhd);
        }
        std::free(block);
        // A mapped block goes back to the system as it is freed.
        const struct mallinfo2 after = mallinfo2();
        EXPECT_EQ(after.hblks, before.hblks);
        EXPECT_EQ(after.hblkhd, before.hblkhd);
        FreeABigMappedBlock();
    }
#endif
}

// Blocks of 3 MiB (below the mapping threshold) made on the main thread and freed last first, so
// that each joins the arena's top: a top that grows past 8 MiB is given back at that free, down to
// little; one of 6 MiB stays for the blocks to come.
TEST(HeapThresholds, ArenaTopsAboveEightMiBAreTrimmedAndSmallerOnesKept)
{
#if !defined(__GLIBC__) || defined(ORLINVIEW_OWN_ALLOCATOR)
    GTEST_SKIP() << "the C library's allocator is not the one in use";
#else
    DecodeAFrame();
    constexpr std::size_t kBlock = 3 * kMiB;
    const struct
    {
        const char* name;
        int blocks;
        bool trimmed;
    } cases[] = {
        {"a top of 6 MiB", 2, false},
        {"a top of 18 MiB", 6, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FreeABigMappedBlock();
        // Whatever the top held before is given back first, as a top above the threshold is.
        malloc_trim(0);
        std::vector<void*> blocks;
        for (int k = 0; k < c.blocks; ++k) {
            blocks.push_back(Block(kBlock));
            ASSERT_NE(blocks.back(), nullptr);
        }
        const struct mallinfo2 during = mallinfo2();
        while (!blocks.empty()) {
            std::free(blocks.back());
            blocks.pop_back();
        }
        const struct mallinfo2 after = mallinfo2();
        if (c.trimmed) {
            // Given back: the arena is smaller than it was with the blocks, its top little.
            EXPECT_LT(after.arena + kBlock * std::size_t(c.blocks) / 2, during.arena);
            EXPECT_LT(after.keepcost, kMiB);
        } else {
            // Kept: the arena is as large, its top holds the blocks' memory.
            EXPECT_EQ(after.arena, during.arena);
            EXPECT_GE(after.keepcost, kBlock * std::size_t(c.blocks));
        }
    }
#endif
}
