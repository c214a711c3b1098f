// The thumbnail list's icon draws its kept picture as Qt's own pixmap icon of the same picture
// would: the same pixels at the list's size and smaller, in the normal and the selected look.
#include "shell/ui/ThumbnailIcon.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QPixmap>

namespace {

QImage Paint(const QIcon& icon, const QSize& size, QIcon::Mode mode)
{
    QImage out(size, QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter painter(&out);
    icon.paint(&painter, QRect(QPoint(0, 0), size), Qt::AlignCenter, mode);
    return out;
}

TEST(ThumbnailIcon, DrawsLikeAPixmapIconOfThePicture)
{
    QImage picture(96, 96, QImage::Format_Grayscale8);
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 96; ++x)
            picture.scanLine(y)[x] = uchar((x * 5 + y * 11) % 256);
    const QIcon ours = ThumbnailIcon(picture);
    const QIcon reference(QPixmap::fromImage(picture));
    for (const QSize size : {QSize(96, 96), QSize(48, 48), QSize(120, 96)})
        for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Selected, QIcon::Disabled}) {
            EXPECT_EQ(ours.actualSize(size, mode), reference.actualSize(size, mode)) << size.width() << " " << mode;
            EXPECT_EQ(Paint(ours, size, mode), Paint(reference, size, mode)) << size.width() << " " << mode;
        }
    EXPECT_TRUE(ThumbnailIcon(QImage()).isNull());
}

} // namespace
