#pragma once

#include <QIcon>
#include <QImage>

// An icon that shows a kept picture (shared, not copied) and makes its pixmap only while it is
// painted: a list of hundreds of thumbnails then holds each picture once, in the picture's own
// (possibly 8-bit grey) format, instead of a screen-format pixmap beside it. Drawn like a
// pixmap icon: scaled down to fit, the style's selected and disabled looks.
QIcon ThumbnailIcon(const QImage& picture);
