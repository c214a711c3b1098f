// The median filters' min/max networks on every input of zeros and ones. A network of minimums and
// maximums picks element k of its sorted inputs for all values exactly when it does so for every
// input of zeros and ones (the 0-1 principle), and there the answer is a count: element k of n
// zeros and ones is 1 when at least n - k of them are 1.

#include "EngineFixtures.h"

#include "processing/RankNetworks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

using namespace enginetest;

namespace {

// The 25-value network on 64 inputs at once: word k holds input k of each of the 64 lanes, and on
// zeros and ones the smaller of two values is their AND, the larger their OR.
TEST(RankNetworksTest, TwentyFiveValueSelectionLeavesTheMiddleForEveryInputOfZerosAndOnes)
{
    // Lane j of a block holds the input whose bits 0..5 are those of j; bits 6..24 are the block
    // number's, the same in every lane.
    std::array<std::uint64_t, 6> laneBits{};
    for (int j = 0; j < 64; ++j)
        for (int k = 0; k < 6; ++k)
            if ((j >> k) & 1)
                laneBits[std::size_t(k)] |= std::uint64_t(1) << j;
    // The sorted 25 values' element 12 is 1 when at least 13 of them are: lanes whose own six bits
    // hold at least 13 - c ones, for c ones among the block's bits.
    std::array<std::uint64_t, 20> expectedFor{};
    for (int c = 0; c < 20; ++c)
        for (int j = 0; j < 64; ++j)
            if (std::popcount(unsigned(j)) >= 13 - c)
                expectedFor[std::size_t(c)] |= std::uint64_t(1) << j;

    std::uint32_t wrongBlocks = 0, firstWrong = 0;
    std::uint64_t firstLanes = 0;
    for (std::uint32_t block = 0; block < (1u << 19); ++block) {
        std::uint64_t p[25];
        for (int k = 0; k < 6; ++k)
            p[k] = laneBits[std::size_t(k)];
        for (int k = 6; k < 25; ++k)
            p[k] = ((block >> (k - 6)) & 1) ? ~std::uint64_t(0) : 0;
#define EXCHANGE(a, b)                        \
    {                                         \
        const std::uint64_t low = p[a] & p[b]; \
        p[b] |= p[a];                         \
        p[a] = low;                           \
    }
        ORLINVIEW_SELECT25(EXCHANGE)
#undef EXCHANGE
        const std::uint64_t wrong = p[12] ^ expectedFor[std::size_t(std::popcount(block))];
        if (wrong != 0 && wrongBlocks++ == 0) {
            firstWrong = block;
            firstLanes = wrong;
        }
    }
    EXPECT_EQ(wrongBlocks, 0u) << "first wrong input: " << std::hex
                               << ((std::uint64_t(firstWrong) << 6) | std::uint64_t(std::countr_zero(firstLanes)));
}

// Element n / 2 of the sorted clipped window of radius 1 at (x, y).
std::int64_t WindowMedian(const std::vector<std::int64_t>& v, int w, int h, int x, int y)
{
    std::vector<std::int64_t> window;
    for (int j = std::max(0, y - 1); j <= std::min(h - 1, y + 1); ++j)
        for (int i = std::max(0, x - 1); i <= std::min(w - 1, x + 1); ++i)
            window.push_back(v[std::size_t(j) * std::size_t(w) + std::size_t(i)]);
    std::sort(window.begin(), window.end());
    return window[window.size() / 2];
}

// Zeros and ones in a 16-bit grey frame whose header range is 0 .. 1.
MCImage ZeroOneFrame(const std::vector<std::int32_t>& values, int w, int h, bool isSigned)
{
    MCImage image = Image16(values, w, h, isSigned);
    image.GetHeader()->minValue = 0;
    image.GetHeader()->maxValue = 1;
    return image;
}

// The 3 x 3 median's networks where they run: inside, along the top and bottom rows (two rows of
// a window), at the side columns (two columns) and at the corners. Every 3 x 3 frame of zeros and
// ones gives each of them all its inputs one sample at a time; a frame of the 512 such blocks side by
// side gives the inside and the top and bottom rows all theirs 16 samples at a time.
TEST(RankNetworksTest, ThreeByThreeMedianIsRightForEveryInputOfZerosAndOnes)
{
    for (const bool isSigned : {false, true}) {
        SCOPED_TRACE(isSigned ? "signed" : "unsigned");
        const int blocks = 512, wideW = 3 * blocks;
        std::vector<std::int32_t> wide(std::size_t(wideW) * 3);
        for (int bits = 0; bits < blocks; ++bits) {
            std::vector<std::int32_t> block(9);
            for (int k = 0; k < 9; ++k) {
                block[std::size_t(k)] = (bits >> k) & 1;
                wide[std::size_t(k / 3) * std::size_t(wideW) + std::size_t(3 * bits + k % 3)] = (bits >> k) & 1;
            }
            const MCImage frame = ZeroOneFrame(block, 3, 3, isSigned);
            const auto result = MCImageProc::MedianFilter(MCImageProc::MakeSource(&frame), 1);
            ASSERT_TRUE(result) << bits;
            const auto source = Samples(frame), got = Samples(*result);
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 3; ++x)
                    ASSERT_EQ(got[std::size_t(y * 3 + x)], WindowMedian(source, 3, 3, x, y))
                        << "block " << bits << " at " << x << "," << y;
        }
        const MCImage frame = ZeroOneFrame(wide, wideW, 3, isSigned);
        const auto result = MCImageProc::MedianFilter(MCImageProc::MakeSource(&frame), 1);
        ASSERT_TRUE(result);
        const auto source = Samples(frame), got = Samples(*result);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < wideW; ++x)
                ASSERT_EQ(got[std::size_t(y) * std::size_t(wideW) + std::size_t(x)], WindowMedian(source, wideW, 3, x, y))
                    << "wide frame at " << x << "," << y;
    }
}

} // namespace
