/*
 * Builds, measures and draws one-line overlay texts with Qt, so one QFont serves both measuring
 * and painting. The requested family is used only when a QGuiApplication exists and HasFamily
 * knows it; otherwise the font falls back to sans-serif. HasFamily caches its answers until the
 * font database changes. Measuring and drawing both take a line as ascent plus descent below its
 * top-left corner, so a measured box sits where the text is painted.
 */
#include "document/OverlayFont.h"

#include <QColor>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHash>
#include <QMutex>
#include <QPainter>

#include <algorithm>

namespace
{
// Whether the font database knows a family. Asking Qt costs a fontconfig match and a list of
// every family each time (about a million instructions), and rulers and overlays ask on every
// layout and paint: the answers are kept until the font database changes.
bool HasFamily(const QString& face)
{
    static QMutex mutex;
    static QHash<QString, bool> known;
    // Runs once, on the first call. HasFamily is only reached after OverlayFontsAvailable
    // succeeded, so qApp exists when the connection is made.
    static const bool watching = [] {
        QObject::connect(qApp, &QGuiApplication::fontDatabaseChanged, qApp, [] {
            const QMutexLocker lock(&mutex);
            known.clear();
        });
        return true;
    }();
    Q_UNUSED(watching);
    {
        const QMutexLocker lock(&mutex);
        const auto found = known.constFind(face);
        if (found != known.constEnd())
            return *found;
    }
    // Asked outside the lock, so a slow lookup does not hold up other callers. Two threads asking
    // about the same new face both insert the same answer.
    const bool has = QFontDatabase::hasFamily(face);
    const QMutexLocker lock(&mutex);
    known.insert(face, has);
    return has;
}
} // namespace

bool OverlayFontsAvailable()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

QFont MakeOverlayFont(const QString& face, int32_t pixelHeight, int32_t weight, bool italic, bool underline)
{
    QFont font;
    if (!face.isEmpty() && OverlayFontsAvailable() && HasFamily(face)) {
        font.setFamily(face);
    } else {
        font.setStyleHint(QFont::SansSerif);
        font.setFamily(QStringLiteral("sans-serif"));
    }
    font.setPixelSize(std::clamp<int32_t>(pixelHeight, 1, 4096));
    // Only two weights come out: 400 and a Light 300 give Normal, and 401 and up give Bold.
    font.setWeight(weight > 400 ? QFont::Bold : QFont::Normal);
    font.setItalic(italic);
    font.setUnderline(underline);
    font.setKerning(false);
    font.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::NoSubpixelAntialias));
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

QSize MeasureOverlayText(const QFont& font, const QString& text)
{
    if (!OverlayFontsAvailable())
        return {0, 0};
    const QFontMetrics metrics(font);
    return {metrics.horizontalAdvance(text), metrics.ascent() + metrics.descent()};
}

QSize MeasureOverlayTextReach(const QFont& font, const QString& text)
{
    QSize size = MeasureOverlayText(font, text);
    // QFontMetrics::rightBearing takes one QChar, so a last letter made of a surrogate pair keeps
    // the plain advance. A (0, 0) size from a missing QGuiApplication is also returned as it is.
    if (text.isEmpty() || size.isEmpty() || text.back().isSurrogate())
        return size;
    // A negative right bearing is ink past the advance.
    size.rwidth() += std::max(0, -QFontMetrics(font).rightBearing(text.back()));
    return size;
}

void DrawOverlayString(QPainter& painter, const QFont& font, QPoint topLeft, const QString& text, const QColor& color)
{
    if (text.isEmpty() || !OverlayFontsAvailable())
        return;
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    painter.setRenderHint(QPainter::TextAntialiasing, false);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QFontMetrics metrics(font);
    // drawText with a point places the baseline, hence the ascent added to the top edge.
    painter.drawText(QPoint(topLeft.x(), topLeft.y() + metrics.ascent()), text);
    painter.restore();
}
