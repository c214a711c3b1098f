/*
 * Checks MCRegion's coverage and ownership rules. A default or reset region without a mask admits
 * every point, even one off the image. A mask of exactly width times height bytes admits only the
 * pixels marked 255 or 128, and it shuts out everything off the image. Added points restrict a
 * reset region until the next Reset, and owned objects are deleted on ReleaseObjects, Reset and
 * destruction.
 */
#include "imaging/MCRegion.h"

#include <gtest/gtest.h>

namespace {

// Adds one to a counter held by reference each time it is destroyed, so the test can count the
// region's deletions; the counter must outlive the object.
struct CountingObject : MCRegionObject
{
    explicit CountingObject(int& deleted) : deleted(deleted) {}
    ~CountingObject() override { ++deleted; }
    int& deleted;
};

TEST(MCRegionTest, FreshAndResetRegionsCoverEverything)
{
    MCRegion fresh;
    EXPECT_EQ(fresh.pixelCount(), 1);
    EXPECT_EQ(fresh.scale(), 1.0);
    EXPECT_EQ(fresh.currentObject(), -1);
    MCRegion reset;
    reset.Reset(4, 3);
    EXPECT_EQ(reset.pixelCount(), 0);
    EXPECT_EQ(reset.width(), 4);
    EXPECT_EQ(reset.height(), 3);
    for (const MCRegion* r : {&fresh, &reset}) {
        for (const auto& [x, y] : {std::pair{0, 0}, {3, 2}, {-1, 0}, {100, -7}})
            EXPECT_TRUE(r->IsInside(x, y)) << x << "," << y;
    }
}

TEST(MCRegionTest, MaskMarksOnly255And128)
{
    MCRegion r;
    r.Reset(3, 3);
    // The mask is read row by row, so pixel (x, y) sits at index y times 3 plus x, and index 4 is
    // (1, 1).
    std::vector<std::uint8_t> mask(9, 0);
    mask[4] = 128; // centre
    ASSERT_TRUE(r.SetMask(mask));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(r.IsInside(x, y), x == 1 && y == 1) << x << "," << y;

    // 254 does not mark, so the centre drops out, while the 255 at index 0 marks (0, 0).
    mask[4] = 254;
    mask[0] = 255;
    ASSERT_TRUE(r.SetMask(mask));
    EXPECT_FALSE(r.IsInside(1, 1));
    EXPECT_TRUE(r.IsInside(0, 0));
    // Outside the image is outside once there is a mask.
    EXPECT_FALSE(r.IsInside(-1, 0));
    EXPECT_FALSE(r.IsInside(3, 0));
    EXPECT_FALSE(r.IsInside(0, 3));
}

TEST(MCRegionTest, MaskOfWrongSizeIsRefused)
{
    MCRegion r;
    r.Reset(3, 3);
    EXPECT_FALSE(r.SetMask(std::vector<std::uint8_t>(8, 255)));
    EXPECT_FALSE(r.hasMask());
    EXPECT_TRUE(r.IsInside(5, 5));
}

TEST(MCRegionTest, PointsWithoutMaskRestrictUnlessAllPixelsCount)
{
    MCRegion r;
    r.Reset(2, 2);
    r.AddPoint({0, 0});
    // pixelCount 0 after reset is not the 4 pixels of the image.
    EXPECT_FALSE(r.IsInside(0, 0));
    r.Reset(2, 2);
    EXPECT_TRUE(r.IsInside(0, 0));
    EXPECT_EQ(r.pointCount(), 0);
}

TEST(MCRegionTest, ObjectsAreDeletedOnReleaseResetAndDestruction)
{
    // Declared outside the block so that the last destructor, run when r leaves scope, still has a
    // counter to write to.
    int deleted = 0;
    {
        MCRegion r;
        r.ReleaseObjects();
        EXPECT_EQ(r.objectCount(), 0);
        EXPECT_EQ(r.currentObject(), -1);

        r.AddObject(std::make_unique<CountingObject>(deleted));
        r.AddObject(std::make_unique<CountingObject>(deleted));
        EXPECT_EQ(r.objectCount(), 2);
        r.ReleaseObjects();
        EXPECT_EQ(deleted, 2);
        EXPECT_EQ(r.objectCount(), 0);

        r.AddObject(std::make_unique<CountingObject>(deleted));
        r.Reset(1, 1);
        EXPECT_EQ(deleted, 3);
        r.AddObject(std::make_unique<CountingObject>(deleted));
    }
    EXPECT_EQ(deleted, 4);
}

} // namespace
