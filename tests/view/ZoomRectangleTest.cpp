// The rubber band of the zoom window as an exact small picture.
#include "view/ViewPainting.h"

#include <gtest/gtest.h>

#include <QImage>

TEST(ZoomRectangle, DashesRunAroundKeepingTheirPhase)
{
    QImage image(24, 14, QImage::Format_RGB32);
    image.fill(0xFF808080u);
    DrawZoomRectangle(image, QRect(2, 3, 20, 10)); // outline from (2, 3) to (21, 12)
    const QRgb W = 0xFFFFFFFFu, B = 0xFF000000u, G = 0xFF808080u;
    // Along the path: top 20 pixels (0..19), right 9 (20..28), bottom 19 (29..47), left 8 (48..55);
    // pixel n of the path is white when n / 6 is even.
    const struct
    {
        int x, y;
        QRgb colour;
    } pixels[] = {
        {2, 3, W},   {7, 3, W},   {8, 3, B},    {13, 3, B},  {14, 3, W},  {20, 3, B},  {21, 3, B}, // top
        {21, 4, B},  {21, 6, B},  {21, 8, W},   {21, 11, W}, {21, 12, W},             // right: 20, 22, 24, 27, 28
        {20, 12, W}, {16, 12, B}, {15, 12, B},  {3, 12, B},  {2, 12, B},              // bottom: 29, 33, 34, 46, 47
        {2, 11, W},  {2, 9, W},   {2, 6, W},    {2, 5, B},   {2, 4, B},               // left: 48, 50, 53, 54, 55
        {3, 4, G},   {20, 11, G}, {1, 3, G},    {22, 12, G}, {12, 8, G},                            // inside and outside
    };
    for (const auto& p : pixels)
        EXPECT_EQ(image.pixel(p.x, p.y), p.colour) << p.x << "," << p.y;
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            drawn += image.pixel(x, y) != G;
    EXPECT_EQ(drawn, 56);
}
