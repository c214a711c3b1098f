// What the panes show: the zoom combo, the frame combos, the order of the document lists, item texts.

#include "shell/MCLayoutFile.h"
#include "shell/PaneRefresh.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

TEST(PaneRefresh, ZoomComboKeepsAtMostOneExtraEntry)
{
    // The initial list has 14 fixed entries, from 25% to 800%, with 100% selected.
    MCZoomComboState combo = MCZoomComboState::Initial();
    ASSERT_EQ(combo.entries.size(), 14);
    EXPECT_EQ(combo.entries[combo.selected], QStringLiteral("100.00 %"));
    EXPECT_EQ(combo.entries.front(), QStringLiteral("25.00 %"));
    EXPECT_EQ(combo.entries.back(), QStringLiteral("800.00 %"));

    // Each row is a zoom, the expected entry count and the selected text. 1.5 is a fixed entry, so
    // the count stays 14. 1.37 adds one extra entry (15), and 1.2 replaces it (still 15). 8.0
    // removes it again. 0.08, below the fixed range, adds an extra entry, and 0.25 removes it.
    const std::tuple<double, int, QString> steps[] = {
        {1.5, 14, "150.00 %"}, {1.37, 15, "137.00 %"}, {1.2, 15, "120.00 %"}, {8.0, 14, "800.00 %"},
        {0.08, 15, "8.00 %"}, {0.25, 14, "25.00 %"},
    };
    for (const auto& [zoom, size, shown] : steps) {
        combo.ShowZoom(zoom);
        EXPECT_EQ(combo.entries.size(), size) << zoom;
        EXPECT_EQ(combo.entries[combo.selected], shown) << zoom;
    }
    // The extra entry asks for nothing; the fixed ones for their factor.
    EXPECT_LT(MCZoomComboState::FactorOfEntry(14), 0.0);
    EXPECT_EQ(MCZoomComboState::FactorOfEntry(4), 1.5);
    EXPECT_LT(MCZoomComboState::FactorOfEntry(-1), 0.0);
}

TEST(PaneRefresh, FrameCombos)
{
    // A single frame still gets one entry, but nothing is selected (-1). With three frames, index
    // 2 is selected, and zero frames give no entries.
    const MCFrameComboState one = MCFrameComboState::Fill(1, 0);
    EXPECT_EQ(one.entries, QStringList{"1"});
    EXPECT_EQ(one.selected, -1);
    const MCFrameComboState three = MCFrameComboState::Fill(3, 2);
    EXPECT_EQ(three.entries, (QStringList{"1", "2", "3"}));
    EXPECT_EQ(three.selected, 2);
    EXPECT_TRUE(MCFrameComboState::Fill(0, 0).entries.isEmpty());
}

TEST(PaneRefresh, DocumentListsKeepTheOrderFirstSeen)
{
    // Trace: {A} gives A. {B,A} appends B, which is new, and {C,B,A} appends C. Items already
    // present keep their place whatever the walk order is, and items missing from a walk are
    // removed.
    std::vector<char> order;
    // Opened A, B, C: the walk from the active window finds them newest first.
    UpdateStableOrder(order, {'A'});
    UpdateStableOrder(order, {'B', 'A'});
    UpdateStableOrder(order, {'C', 'B', 'A'});
    EXPECT_EQ(order, (std::vector<char>{'A', 'B', 'C'}));
    // B activated: nothing moves.
    UpdateStableOrder(order, {'B', 'C', 'A'});
    EXPECT_EQ(order, (std::vector<char>{'A', 'B', 'C'}));
    // B closed.
    UpdateStableOrder(order, {'C', 'A'});
    EXPECT_EQ(order, (std::vector<char>{'A', 'C'}));
    UpdateStableOrder(order, {});
    EXPECT_TRUE(order.empty());
}

TEST(PaneRefresh, ItemTexts)
{
    // The frame number shown is the zero-based index plus one.
    EXPECT_EQ(ThumbnailText(0), QStringLiteral("Frame: 1"));
    EXPECT_EQ(ThumbnailText(41), QStringLiteral("Frame: 42"));
    // Results: with the second argument false the text is "Document: " and the number. Otherwise
    // it is the last string when the fourth argument is true and that string is non-empty, and the
    // third string in all other cases.
    EXPECT_EQ(DocumentItemText(3, false, "t", true, "p"), QStringLiteral("Document: 3"));
    EXPECT_EQ(DocumentItemText(0, true, "title", true, "Doe^J"), QStringLiteral("Doe^J"));
    EXPECT_EQ(DocumentItemText(0, true, "title", true, ""), QStringLiteral("title"));
    EXPECT_EQ(DocumentItemText(0, true, "title", false, "Doe^J"), QStringLiteral("title"));
}

TEST(LayoutFile, SectionsAndFailures)
{
    const QByteArray state("window state bytes");
    // The shortcut with a non-numeric command "x" is expected to be dropped, and the unknown
    // element to be ignored without failing the parse.
    const QByteArray good = "<Settings><NormalLayout><CommandBars>" + state.toBase64()
                            + "</CommandBars><Shortcuts><Shortcut Command=\"33460\" Keys=\"F11\"/>"
                              "<Shortcut Command=\"x\" Keys=\"F1\"/></Shortcuts><Options a=\"1\"/>"
                              "<Unknown/></NormalLayout><FullScreenLayout><DockingPane>"
                            + state.toBase64() + "</DockingPane></FullScreenLayout></Settings>";
    const std::optional<MCLayoutFile> layout = MCLayoutFile::Parse(good);
    ASSERT_TRUE(layout.has_value());
    ASSERT_TRUE(layout->normal.has_value());
    EXPECT_TRUE(layout->normal->hasCommandBars);
    EXPECT_EQ(layout->normal->commandBars, state);
    EXPECT_TRUE(layout->normal->hasShortcuts);
    ASSERT_EQ(layout->normal->shortcuts.size(), 1u);
    EXPECT_EQ(layout->normal->shortcuts[0], (std::pair<int, QString>{33460, "F11"}));
    EXPECT_TRUE(layout->normal->hasOptions);
    EXPECT_FALSE(layout->normal->hasDockingPane);
    ASSERT_TRUE(layout->fullScreen.has_value());
    EXPECT_FALSE(layout->fullScreen->hasCommandBars);
    EXPECT_EQ(layout->fullScreen->dockingPane, state);

    // A wrong root element, unclosed tags or an empty text give no layout. A bare "<Settings/>"
    // parses but has no normal section.
    EXPECT_FALSE(MCLayoutFile::Parse("<Other/>").has_value());
    EXPECT_FALSE(MCLayoutFile::Parse("<Settings><NormalLayout>").has_value());
    EXPECT_FALSE(MCLayoutFile::Parse("").has_value());
    const std::optional<MCLayoutFile> bare = MCLayoutFile::Parse("<Settings/>");
    ASSERT_TRUE(bare.has_value());
    EXPECT_FALSE(bare->normal.has_value());
    QTemporaryDir folder;
    // A file that does not exist gives no layout.
    EXPECT_FALSE(MCLayoutFile::Read(folder.path() + "/config02.xml").has_value());
    // A folder where the file is expected reads as no file.
    EXPECT_FALSE(MCLayoutFile::Read(folder.path()).has_value());
}
