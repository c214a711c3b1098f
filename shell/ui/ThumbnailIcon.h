#pragma once

#include <QIcon>
#include <QImage>

#include <functional>

// An icon that shows a kept picture (shared, not copied) and makes its pixmap only while it is
// painted: a list of hundreds of thumbnails then holds each picture once, in the picture's own
// (possibly 8-bit grey) format, instead of a screen-format pixmap beside it. Drawn like a
// pixmap icon: scaled down to fit, the style's selected and disabled looks.
QIcon ThumbnailIcon(const QImage& picture);

// The same for a picture asked of `picture` each time the icon is painted, and never before: a
// list of thousands of frames makes the thumbnails of the items it shows only. The icon gives its
// size as side x side without asking (the list lays its items out from it); a null picture
// paints nothing.
QIcon ThumbnailIcon(std::function<QImage()> picture, int side);
