// The navigation pane on a real view: the slider and buttons set the view's zoom within 25 to
// 800 percent, the pane shows the view's zoom, and dragging the miniature's frame pans the view
// by the miniature distance over scale and zoom, also in one-pixel steps.
#include <QStringList>

#include "common/RecordingMessages.h"
#include "common/ScopedServices.h"
#include "view/ui/ViewFixtures.h"

#include "dicom/CDicomDir.h"
#include "document/COrlinDICOMDoc.h"
#include "view/ui/COrlinDICOMView.h"
#include "view/ui/MCDlgNavigation.h"

#include <gtest/gtest.h>

#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace viewfix;

namespace
{
class NavigationPane : public testing::Test
{
protected:
    ScopedServices services;
    RecordingMessages messages;
    QTemporaryDir dir;
    CDicomDir tree;
    COrlinDICOMDoc doc;
    void Load(QSize size)
    {
        ASSERT_TRUE(LoadGreySeries(doc, tree, dir.path(), {size}));
    }
};
} // namespace

TEST_F(NavigationPane, ZoomSliderAndButtons)
{
    Load(QSize(200, 200));
    COrlinDICOMView view(&doc);
    ShowView(view, 240, 220);
    view.SetZoom(true, 1.234);
    MCDlgNavigation pane;
    std::vector<double> shown;
    pane.SetShowZoom([&](double z) { shown.push_back(z); });
    pane.SetDocument(&doc);
    EXPECT_EQ(pane.GetZoomPercent(), 123);
    pane.SetZoom(10.0);
    EXPECT_EQ(pane.Slider()->value(), 800);

    struct Step
    {
        const char* what;
        int start, percent;
    };
    const Step steps[] = {{"slider", 10, 25}, {"slider", 300, 300}, {"minus", 30, 25}, {"plus", 795, 800}, {"minus", 200, 190}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        const std::string what = s.what;
        if (what == "slider") {
            emit pane.Slider()->sliderMoved(s.start);
        } else {
            pane.Slider()->setValue(s.start);
            QTest::mouseClick(what == "minus" ? pane.MinusButton() : pane.PlusButton(), Qt::LeftButton);
        }
        EXPECT_EQ(pane.Slider()->value(), s.percent);
        EXPECT_DOUBLE_EQ(view.GetCurrentZoom(), s.percent / 100.0);
        ASSERT_FALSE(shown.empty());
        EXPECT_DOUBLE_EQ(shown.back(), s.percent / 100.0);
    }
}

TEST_F(NavigationPane, MiniatureDragPans)
{
    Load(QSize(200, 200));
    COrlinDICOMView view(&doc);
    ShowView(view, 240, 220);
    view.SetZoom(true, 4.0);
    MCDlgNavigation pane;
    pane.SetDocument(&doc);
    MCBtnNavigator* mini = pane.Miniature();
    mini->setFixedSize(102, 102);
    pane.show();
    QRect image, visible;
    double scale = 0;
    ASSERT_TRUE(mini->ComputeRects(image, visible, scale));
    // Zoomed image 800 x 800 is the larger: 100 / 800.
    EXPECT_DOUBLE_EQ(scale, 100.0 / 800.0);
    ASSERT_FALSE(mini->VisibleCoversImage());
    const int before = view.Model().Tile(view.CurrentTileIndex())->visible.left;
    const QPoint press = visible.center();
    QTest::mousePress(mini, Qt::LeftButton, {}, press);
    // Ten one-pixel moves right: 10 / 0.125 / 4 = 20 image pixels, none lost.
    for (int i = 1; i <= 10; ++i)
        QTest::mouseMove(mini, press + QPoint(i, 0));
    QTest::mouseRelease(mini, Qt::LeftButton, {}, press + QPoint(10, 0));
    EXPECT_EQ(view.Model().Tile(view.CurrentTileIndex())->visible.left, before + 20);

    // At the fitted zoom the frame covers the image: no drag.
    view.OnFitOnScreen();
    ASSERT_TRUE(mini->VisibleCoversImage());
    const MCViewRect fitted = view.Model().Tile(view.CurrentTileIndex())->visible;
    QTest::mousePress(mini, Qt::LeftButton, {}, QPoint(50, 50));
    QTest::mouseMove(mini, QPoint(70, 50));
    QTest::mouseRelease(mini, Qt::LeftButton, {}, QPoint(70, 50));
    EXPECT_EQ(view.Model().Tile(view.CurrentTileIndex())->visible, fitted);
}
