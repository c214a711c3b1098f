// The tiles-layout pane: each preset's button hands its grid to the main window and is stored;
// the stored preset is pressed when the pane opens again; the spin steps hold rows and columns
// to 1..8 and the first tile to both.
#include "common/ScopedServices.h"

#include "services/Profile.h"
#include "view/ui/MCDlgTilesLayout.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTest>
#include <QToolButton>

#include <tuple>
#include <vector>

namespace
{
struct Applied
{
    std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> grids;
    int all = 0;
};
void Wire(MCDlgTilesLayout& pane, Applied& log)
{
    pane.SetApplyGrid([&log](std::uint32_t r, std::uint32_t c, std::uint32_t s) { log.grids.emplace_back(r, c, s); });
    pane.SetShowAllImages([&log] { ++log.all; });
}
} // namespace

TEST(TilesLayoutPane, EveryPresetByItsButton)
{
    ScopedServices services;
    // Rows, columns, span of each fixed preset, and its tip.
    const std::tuple<int, std::uint32_t, std::uint32_t, std::uint32_t, const char*> table[] = {
        {0, 1, 1, 1, ""},       {1, 1, 2, 1, "1x2"},    {2, 2, 1, 1, "2x1"},    {3, 2, 2, 1, "2x2"},
        {4, 2, 3, 1, "2x3"},    {5, 3, 2, 1, "3x2"},    {6, 3, 3, 1, "3x3"},    {7, 3, 3, 2, "3x3x2"},
        {8, 4, 4, 1, "4x4"},    {9, 4, 4, 2, "4x4x2"},  {10, 4, 4, 3, "4x4x3"}, {11, 5, 5, 1, "5x5"},
        {12, 5, 5, 2, "5x5x2"}, {13, 5, 5, 3, "5x5x3"}, {14, 5, 5, 4, "5x5x4"},
    };
    for (const auto& [layout, rows, columns, span, tip] : table) {
        SCOPED_TRACE(layout);
        MCDlgTilesLayout pane;
        Applied log;
        Wire(pane, log);
        QTest::mouseClick(pane.Button(layout), Qt::LeftButton);
        ASSERT_EQ(log.grids.size(), 1u);
        EXPECT_EQ(log.grids[0], std::make_tuple(rows, columns, span));
        EXPECT_EQ(pane.Button(layout)->toolTip(), QString::fromUtf8(tip));
        EXPECT_EQ(GetProfileInt(QStringLiteral("Tiles Layout"), QStringLiteral("Layout"), -1), layout);
        // Opened again: that button is the pressed one.
        MCDlgTilesLayout again;
        EXPECT_EQ(again.GetPreset(), layout);
        for (int other = 0; other < MCDlgTilesLayout::kPresetCount; ++other)
            EXPECT_EQ(again.Button(other)->isChecked(), other == layout);
    }
    // All images and user defined.
    MCDlgTilesLayout pane;
    Applied log;
    Wire(pane, log);
    QTest::mouseClick(pane.Button(MCDlgTilesLayout::kAllImages), Qt::LeftButton);
    EXPECT_EQ(log.all, 1);
    EXPECT_TRUE(log.grids.empty());
    QTest::mouseClick(pane.Button(MCDlgTilesLayout::kUserDefined), Qt::LeftButton);
    ASSERT_EQ(log.grids.size(), 1u);
    EXPECT_EQ(log.grids[0], std::make_tuple(4u, 4u, 3u)); // the defaults
    // A stored layout out of range leaves every button up.
    WriteProfileInt(QStringLiteral("Tiles Layout"), QStringLiteral("Layout"), 20);
    MCDlgTilesLayout unknown;
    EXPECT_EQ(unknown.GetPreset(), -1);
}

TEST(TilesLayoutPane, SpinStepsFollowTheGrid)
{
    ScopedServices services;
    MCDlgTilesLayout pane;
    Applied log;
    Wire(pane, log);
    struct Step
    {
        int which, step;
        std::uint32_t rows, columns, size;
    };
    const Step steps[] = {
        {0, 1, 5, 4, 3}, {0, 1, 6, 4, 3}, {0, 1, 7, 4, 3}, {0, 1, 8, 4, 3}, {0, 1, 8, 4, 3}, // rows stop at 8
        {0, -6, 2, 4, 2},                                                                    // size follows rows
        {0, -1, 1, 4, 1}, {0, -1, 1, 4, 1},                                                  // rows stop at 1
        {0, 2, 3, 4, 1}, {1, 1, 3, 5, 1}, {2, 1, 3, 5, 2}, {2, 1, 3, 5, 3}, {2, 1, 3, 5, 3}, // size stops at rows
        {1, -4, 3, 1, 1},
    };
    for (const Step& s : steps) {
        pane.Spin(s.which, s.step);
        EXPECT_EQ(pane.GetRows(), s.rows);
        EXPECT_EQ(pane.GetColumns(), s.columns);
        EXPECT_EQ(pane.GetSize(), s.size);
        EXPECT_EQ(pane.GetPreset(), MCDlgTilesLayout::kUserDefined);
        ASSERT_FALSE(log.grids.empty());
        EXPECT_EQ(log.grids.back(), std::make_tuple(s.rows, s.columns, s.size));
    }
    EXPECT_EQ(GetProfileInt(QStringLiteral("Tiles Layout"), QStringLiteral("Rows"), 0), 3);
    EXPECT_EQ(GetProfileInt(QStringLiteral("Tiles Layout"), QStringLiteral("Columns"), 0), 1);
    EXPECT_EQ(GetProfileInt(QStringLiteral("Tiles Layout"), QStringLiteral("Size"), 0), 1);
    // The arrow buttons are the same steps.
    QTest::mouseClick(pane.findChild<QToolButton*>(QStringLiteral("spin0Up")), Qt::LeftButton);
    EXPECT_EQ(pane.GetRows(), 4u);
}
