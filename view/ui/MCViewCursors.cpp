#include "view/ui/MCViewCursors.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace
{
constexpr int kSide = 32;

// Black lines with a white rim, so each picture shows on dark and light images alike.
void Outlined(QPainter& painter, const QPainterPath& path, bool filled)
{
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(path);
    painter.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(filled ? QBrush(Qt::black) : QBrush(Qt::NoBrush));
    painter.drawPath(path);
}

// A magnifier whose glass is centred at (12, 12), with a mark inside: + zoom in, - zoom out, a
// slash for the limit.
QCursor Magnifier(MCViewCursors::Kind kind)
{
    QPixmap picture(kSide, kSide);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath glass;
    glass.addEllipse(QPointF(12, 12), 8, 8);
    glass.moveTo(18, 18);
    glass.lineTo(28, 28);
    Outlined(painter, glass, false);
    QPainterPath mark;
    if (kind == MCViewCursors::ZoomLimit) {
        mark.moveTo(8, 16);
        mark.lineTo(16, 8);
    } else {
        mark.moveTo(8, 12);
        mark.lineTo(16, 12);
        if (kind == MCViewCursors::ZoomIn) {
            mark.moveTo(12, 8);
            mark.lineTo(12, 16);
        }
    }
    painter.setPen(QPen(Qt::black, 2));
    painter.drawPath(mark);
    painter.end();
    return QCursor(picture, 12, 12);
}

// An eraser tilted to the left, its tip at the hot spot; filled over an object, hollow elsewhere.
QCursor Eraser(bool overObject)
{
    QPixmap picture(kSide, kSide);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath body;
    body.moveTo(3, 20);
    body.lineTo(17, 6);
    body.lineTo(27, 16);
    body.lineTo(13, 30);
    body.closeSubpath();
    Outlined(painter, body, false);
    QPainterPath tip;
    tip.moveTo(3, 20);
    tip.lineTo(10, 13);
    tip.lineTo(20, 23);
    tip.lineTo(13, 30);
    tip.closeSubpath();
    Outlined(painter, tip, overObject);
    painter.end();
    return QCursor(picture, 3, 20);
}

// A circle half black, half white: the window's contrast.
QCursor Contrast()
{
    QPixmap picture(kSide, kSide);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(6, 6, 20, 20);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(circle);
    painter.setBrush(Qt::black);
    painter.drawPie(circle, 90 * 16, 180 * 16);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::black, 2));
    painter.drawEllipse(circle);
    painter.end();
    return QCursor(picture, 16, 16);
}

// A film frame with a play mark: the click that stops the cine.
QCursor Film()
{
    QPixmap picture(kSide, kSide);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath frame;
    frame.addRect(4, 7, 24, 18);
    Outlined(painter, frame, false);
    QPainterPath play;
    play.moveTo(13, 11);
    play.lineTo(21, 16);
    play.lineTo(13, 21);
    play.closeSubpath();
    Outlined(painter, play, true);
    painter.end();
    return QCursor(picture, 16, 16);
}
} // namespace

QCursor MCViewCursors::Cursor(Kind kind)
{
    switch (kind) {
    case None:
    case Arrow:
        return QCursor(Qt::ArrowCursor);
    case Cross:
        return QCursor(Qt::CrossCursor);
    case Panning:
        return QCursor(Qt::ClosedHandCursor);
    case LevelWindow:
        return Contrast();
    case DynamicZoom:
        return QCursor(Qt::SizeVerCursor);
    case ZoomIn:
    case ZoomOut:
    case ZoomLimit:
        return Magnifier(kind);
    case Text:
        return QCursor(Qt::IBeamCursor);
    case Move:
        return QCursor(Qt::SizeAllCursor);
    case Erase:
        return Eraser(true);
    case EraseNothing:
        return Eraser(false);
    case Cine:
        return Film();
    }
    return QCursor(Qt::ArrowCursor);
}
