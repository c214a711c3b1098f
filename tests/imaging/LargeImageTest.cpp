#include "imaging/LargeImage.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace
{
// The same drawing on any picture: the painter must not care whose memory it writes.
void DrawScene(QImage& image)
{
    image.fill(QColor(10, 20, 30));
    QPainter painter(&image);
    painter.setPen(QPen(QColor(200, 100, 50), 3));
    painter.drawLine(0, 0, image.width() - 1, image.height() - 1);
    painter.fillRect(QRect(image.width() / 3, image.height() / 4, image.width() / 2, 7), QColor(0, 255, 0));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawEllipse(QRect(2, 3, image.width() / 2 + 1, image.height() / 3 + 1));
}

TEST(LargeImage, DrawsAsAnOrdinaryPictureOfTheSameSize)
{
    // Below and above the size that takes huge pages, odd widths included.
    const QSize sizes[] = {{1, 1}, {512, 512}, {1023, 1025}, {1400, 1000}, {2049, 1031}};
    for (const QSize size : sizes) {
        QImage image = NewRgb32Image(size.width(), size.height());
        ASSERT_FALSE(image.isNull()) << size.width() << "x" << size.height();
        EXPECT_EQ(image.size(), size);
        EXPECT_EQ(image.format(), QImage::Format_RGB32);
        EXPECT_EQ(image.bytesPerLine(), qsizetype(size.width()) * 4);
        // The last byte is ours to write.
        image.scanLine(size.height() - 1)[size.width() * 4 - 1] = 0xFF;

        QImage reference(size, QImage::Format_RGB32);
        DrawScene(image);
        DrawScene(reference);
        EXPECT_EQ(image, reference) << size.width() << "x" << size.height();
    }
}

TEST(LargeImage, CopiesShareUntilWrittenAndOutliveTheOriginal)
{
    QImage image = NewRgb32Image(1400, 1000);
    ASSERT_FALSE(image.isNull());
    image.fill(QColor(1, 2, 3));
    EXPECT_TRUE(image.isDetached());
    const uchar* memory = image.constBits();

    QImage copy = image;
    EXPECT_EQ(copy.constBits(), memory);
    copy.setPixel(7, 9, qRgb(250, 0, 0));
    EXPECT_NE(copy.constBits(), memory);
    EXPECT_EQ(image.pixel(7, 9), qRgb(1, 2, 3));
    EXPECT_EQ(copy.pixel(7, 9), qRgb(250, 0, 0));

    // The memory goes with the last picture that uses it, not with the first.
    QImage shared = image;
    image = QImage();
    EXPECT_EQ(shared.constBits(), memory);
    EXPECT_EQ(shared.pixel(1399, 999), qRgb(1, 2, 3));
    shared.setPixel(0, 0, qRgb(4, 5, 6));
    EXPECT_EQ(shared.constBits(), memory) << "the only holder writes in place";
}

TEST(LargeImage, MappingInLeavesThePixelsAsTheyWere)
{
    // Pictures whose memory starts and ends inside a page as well as on whole pages.
    QImage pictures[] = {QImage(3, 5, QImage::Format_RGB32), QImage(700, 333, QImage::Format_RGB32),
                         NewRgb32Image(1400, 1000), NewRgb32Image(2049, 1031)};
    for (QImage& picture : pictures) {
        ASSERT_FALSE(picture.isNull());
        DrawScene(picture);
        const QImage before = picture.copy();
        MapInImageMemory(picture);
        EXPECT_EQ(picture, before) << picture.width() << "x" << picture.height();
        // Still ours to write after the advice.
        picture.setPixel(picture.width() - 1, picture.height() - 1, qRgb(9, 8, 7));
        EXPECT_EQ(picture.pixel(picture.width() - 1, picture.height() - 1), qRgb(9, 8, 7));
    }
    MapInImageMemory(QImage());
}

TEST(LargeImage, NoPictureForSizesThatCannotBe)
{
    const QSize sizes[] = {{0, 10}, {10, 0}, {-1, 5}, {5, -1}, {INT_MAX, INT_MAX}};
    for (const QSize size : sizes)
        EXPECT_TRUE(NewRgb32Image(size.width(), size.height()).isNull()) << size.width() << "x" << size.height();
}
} // namespace
