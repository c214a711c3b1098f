/*
 * Builds icons that make their pixmap from a picture only when Qt asks for one. PictureIconEngine
 * holds a function that returns the picture and a fixed size it reports. Each ThumbnailIcon
 * overload wraps a kept image, or a caller's function with a side x side size, in that engine.
 * actualSize answers from the stored size without calling the function; pixmap and paint call it,
 * scale the result down and apply the style's mode look.
 */
#include "shell/ui/ThumbnailIcon.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>

#include <utility>

namespace
{
class PictureIconEngine final : public QIconEngine
{
public:
    PictureIconEngine(std::function<QImage()> picture, QSize size) : m_picture(std::move(picture)), m_size(size) {}

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        QSize actual = m_size;
        // Only shrinks, keeping the aspect: a 256 x 128 size asked for 64 x 64 gives 64 x 32,
        // while a smaller size is kept as it is.
        if (actual.width() > size.width() || actual.height() > size.height())
            actual.scale(size, Qt::KeepAspectRatio);
        return actual;
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override
    {
        const QImage picture = m_picture();
        if (picture.isNull())
            return QPixmap();
        QPixmap pm = QPixmap::fromImage(picture);
        QSize actual = picture.size();
        if (actual.width() > size.width() || actual.height() > size.height())
            actual.scale(size, Qt::KeepAspectRatio);
        // The target size already keeps the aspect ratio, so ignoring the ratio here loses
        // nothing.
        if (pm.size() != actual)
            pm = pm.scaled(actual, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // The selected and disabled looks come from the application's style, so without an
        // application the plain pixmap is returned.
        if (mode != QIcon::Normal && QApplication::instance() != nullptr) {
            QStyleOption option;
            option.palette = QGuiApplication::palette();
            const QPixmap generated = QApplication::style()->generatedIconPixmap(mode, pm, &option);
            if (!generated.isNull())
                pm = generated;
        }
        return pm;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        // Asks for device pixels: a 32 x 32 rect at ratio 2 asks for 64 x 64, which is then drawn
        // into the 32 x 32 rect.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        const QPixmap pm = pixmap(rect.size() * ratio, mode, state);
        if (!pm.isNull())
            painter->drawPixmap(rect, pm);
    }

    QIconEngine* clone() const override { return new PictureIconEngine(m_picture, m_size); }
    QString key() const override { return QStringLiteral("PictureIconEngine"); }
    // Answers from the size alone, so asking never calls the picture function.
    bool isNull() override { return m_size.isEmpty(); }

private:
    std::function<QImage()> m_picture;
    QSize m_size;
};
} // namespace

QIcon ThumbnailIcon(const QImage& picture)
{
    if (picture.isNull())
        return QIcon();
    // The lambda holds its own QImage, which shares the image's data rather than keeping a second
    // pixmap.
    return QIcon(new PictureIconEngine([picture] { return picture; }, picture.size()));
}

QIcon ThumbnailIcon(std::function<QImage()> picture, int side)
{
    if (!picture || side <= 0)
        return QIcon();
    return QIcon(new PictureIconEngine(std::move(picture), QSize(side, side)));
}
