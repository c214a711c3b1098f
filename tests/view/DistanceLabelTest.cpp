// Distance labels in every unit, region units from an ultrasound header written by pydicom.
#include "common/GuiApp.h"
#include "common/PydicomFixtures.h"
#include "dicom/CDicomHeader.h"
#include "document/MCOverlayObject.h"
#include "view/ViewPainting.h"
#include "view/ui/ViewFixtures.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>

namespace
{
// Builds a distance from the origin to (x1, y1), tagged with the ultrasound region that unit 3
// uses.
MCOverlayObject Distance(int x1, int y1, int region)
{
    MCOverlayObject o(MCOverlayObject::TypeDistance, MCOverlayDefaults{});
    o.SetPoint(0, 0, 0);
    o.SetPoint(1, x1, y1);
    o.ultrasoundRegion = region;
    return o;
}

// Expected strings are built with the same fixed decimals the label prints.
QString Fixed(double v, int decimals)
{
    return QString::number(v, 'f', decimals);
}
} // namespace

TEST(DistanceLabel, EveryUnit)
{
    guiapp::Ensure();
    // 10 x 10 pixels at 0.5 mm per pixel: sqrt(50) mm.
    const MCOverlayObject d = Distance(10, 10, 0);
    // Each line has a space on both sides. Millimetres take two decimals: sqrt(50) = 7.071 prints
    // as 7.07.
    EXPECT_EQ(DistanceLabelLines(d, 0, 0.5, 0.5), QStringList{" " + Fixed(std::sqrt(50.0), 2) + "mm "});
    EXPECT_EQ(DistanceLabelLines(d, 0, 0.5, 0.5), QStringList{" 7.07mm "});
    // Unit 1 is centimetres: 7.07 mm / 10 gives 0.71.
    EXPECT_EQ(DistanceLabelLines(d, 1, 0.5, 0.5), QStringList{" 0.71cm "});
    // Unit 2 counts pixels with no decimals: hypot(10, 10) = 14.14 prints as 14.
    EXPECT_EQ(DistanceLabelLines(d, 2, 0.5, 0.5), QStringList{" 14px "});
    // A spacing of 0 counts as 1 on both axes; region units off an ultrasound image read pixels.
    EXPECT_EQ(DistanceLabelLines(Distance(3, 4, 0), 0, 0.0, 2.0), QStringList{" 5.00mm "});
    EXPECT_EQ(DistanceLabelLines(d, 3, 0.5, 0.5), QStringList{" 14px "});

    QTemporaryDir dir;
    const QString path = dir.path() + "/us.dcm";
    ASSERT_TRUE(viewfix::WriteUltrasoundFile(path));
    CDicomHeader us;
    ASSERT_TRUE(us.ReadHeader(path));
    // Regions are read in a separate step after the header. The count check guards the region
    // indexes used below.
    us.ReadUltrasoundRegions();
    ASSERT_EQ(us.GetUltrasoundRegionCount(), 2u);
    // Region 1 scales both axes by 0.05 cm, giving one diagonal line with four decimals. Region 2
    // gives cm across and seconds down, one line for each axis whose length is not zero. Region 5
    // does not exist, so it falls back to pixels with two decimals.
    const struct
    {
        int x, y, region;
        QStringList lines;
    } cases[] = {
        {10, 10, 1, {" " + Fixed(std::hypot(10 * 0.05, 10 * 0.05), 4) + "cm "}},
        {10, 20, 2, {" " + Fixed(10 * 0.1, 4) + "cm ", " " + Fixed(20 * 0.01, 4) + "sec "}},
        {-10, 0, 2, {" " + Fixed(10 * 0.1, 4) + "cm "}},
        {0, 30, 2, {" " + Fixed(30 * 0.01, 4) + "sec "}},
        {10, 10, 5, {" " + Fixed(std::hypot(10.0, 10.0), 2) + "px "}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DistanceLabelLines(Distance(c.x, c.y, c.region), 3, 1, 1, &us), c.lines) << c.x << "," << c.y << " region " << c.region;
}
